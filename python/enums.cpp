/*
 * Gives Python the library's enumerations, each as a type of the module with a fixed list of named
 * values. Every function hands BindEnum the Python type name and pairs of a value's name and the
 * value itself. The functions share no state and do not depend on each other's order. They do have
 * to run before any binding that uses one of their values as a default argument, and a value must
 * be registered before a call can pass or return it. A value added to the library gets no name in
 * Python until a pair is added here.
 */
#include "enums.h"

#include <zelk/device_types.h>
#include <zelk/duet.h>
#include <zelk/solo.h>
#include <zelk/system.h>
#include <zelk/types.h>

namespace PyZelk {

void BindCameraID(py::module_& m) {
  // 1 and 2 carry two names each; the first one registered is the name read back.
  BindEnum<Zelk::CameraID>(m, "CameraID",
                           {{"CameraID_NONE", Zelk::CameraID_NONE},
                            {"CameraID_0", Zelk::CameraID_0},
                            {"CameraID_1", Zelk::CameraID_1},
                            {"CameraID_2", Zelk::CameraID_2},
                            {"CameraID_Left", Zelk::CameraID_Left},
                            {"CameraID_Right", Zelk::CameraID_Right},
                            {"CameraID_Both", Zelk::CameraID_Both}});
}

void BindPortType(py::module_& m) {
  // These are plain enums of the namespace, so the type's prefix is part of each value's name in
  // Python too: PortType_USB, not USB.
  BindEnum<Zelk::PortType>(m, "PortType",
                           {{"PortType_NONE", Zelk::PortType_NONE},
                            {"PortType_USB", Zelk::PortType_USB},
                            {"PortType_GIGE", Zelk::PortType_GIGE}});
}

void BindProjectorColor(py::module_& m) {
  // The compiler checks the value in each pair but not the string beside it; a misspelt name
  // builds and shows up only in Python.
  BindEnum<Zelk::ProjectorColor>(m, "ProjectorColor",
                                 {{"ProjectorColor_None", Zelk::ProjectorColor_None},
                                  {"ProjectorColor_Red", Zelk::ProjectorColor_Red},
                                  {"ProjectorColor_Green", Zelk::ProjectorColor_Green},
                                  {"ProjectorColor_Blue", Zelk::ProjectorColor_Blue},
                                  {"ProjectorColor_White", Zelk::ProjectorColor_White}});
}

void BindNetworkType(py::module_& m) {
  // Device.SetNetworkConfig takes this type and Device.GetNetworkConfig returns it as the first
  // item of its tuple. Both convert at call time, so this may run after BindDevice but must run
  // before either is called.
  BindEnum<Zelk::NetworkType>(
      m, "NetworkType",
      {{"NetworkType_DHCP", Zelk::NetworkType_DHCP}, {"NetworkType_STATIC", Zelk::NetworkType_STATIC}});
}

void BindNetworkDevice(py::module_& m) {
  // Tells Device's two network calls which part of the device they address.
  BindEnum<Zelk::NetworkDevice>(m, "NetworkDevice",
                                {{"NetworkDevice_LightMachine", Zelk::NetworkDevice_LightMachine},
                                 {"NetworkDevice_LeftCamera", Zelk::NetworkDevice_LeftCamera},
                                 {"NetworkDevice_RightCamera", Zelk::NetworkDevice_RightCamera}});
}

void BindSystemListDeviceType(py::module_& m) {
  // The library's None (0) has no name here: Python lists USB, GigE or both.
  using Type = Zelk::SystemListDeviceType;
  // The suffix Enum marks types that are nested as Enum inside a struct in C++. All is 3, the sum
  // of USB (1) and GigE (2).
  BindEnum<Type::Enum>(m, "SystemListDeviceTypeEnum", {{"USB", Type::USB}, {"GigE", Type::GigE}, {"All", Type::All}});
}

void BindPointMapUnit(py::module_& m) {
  using Unit = Zelk::PointMapUnit;
  // Must run before BindPointMapAndNormals, where Save and SaveWithImage take Millimeter as their
  // default unit. Meter is 0, so zero is a real unit here and not an absent one.
  BindEnum<Unit::Enum>(m, "PointMapUnitEnum", {{"Meter", Unit::Meter}, {"Millimeter", Unit::Millimeter}});
}

void BindImageType(py::module_& m) {
  using Type = Zelk::ImageType;
  // RGB8 and BGR8 both take 3 bytes per pixel and give views of the same shape, so this value is
  // what tells the two channel orders apart. None is a Python keyword; scripts reach that member
  // with getattr rather than with a dot.
  BindEnum<Type::Enum>(m, "ImageTypeEnum",
                       {{"None", Type::None}, {"Mono8", Type::Mono8}, {"RGB8", Type::RGB8}, {"BGR8", Type::BGR8}});
}

void BindPointMapType(py::module_& m) {
  using Type = Zelk::PointMapType;
  // The values PointMapCreate and PointMapTypeToString take. As with ImageTypeEnum, the member
  // None cannot be written after a dot in Python.
  BindEnum<Type::Enum>(
      m, "PointMapTypeEnum",
      {{"None", Type::None}, {"PointsOnly", Type::PointsOnly}, {"PointsNormals", Type::PointsNormals}});
}

void BindCaptureMode(py::module_& m) {
  // An enum of the namespace, not nested in a struct, so its type name carries no Enum suffix.
  BindEnum<Zelk::CaptureMode>(m, "CaptureMode",
                              {{"CaptureMode_Fast", Zelk::CaptureMode_Fast},
                               {"CaptureMode_Normal", Zelk::CaptureMode_Normal},
                               {"CaptureMode_Ultra", Zelk::CaptureMode_Ultra},
                               {"CaptureMode_Robust", Zelk::CaptureMode_Robust},
                               {"CaptureMode_AntiInterReflection", Zelk::CaptureMode_AntiInterReflection}});
}

void BindCameraTempSelector(py::module_& m) {
  // Duet.GetCameraTemperature takes one of these together with a CameraID.
  BindEnum<Zelk::CameraTempSelector>(
      m, "CameraTempSelector",
      {{"CameraTempSelector_Camera", Zelk::CameraTempSelector_Camera},
       {"CameraTempSelector_CoreBoard", Zelk::CameraTempSelector_CoreBoard},
       {"CameraTempSelector_FpgaCore", Zelk::CameraTempSelector_FpgaCore},
       {"CameraTempSelector_Framegrabberboard", Zelk::CameraTempSelector_Framegrabberboard},
       {"CameraTempSelector_Sensor", Zelk::CameraTempSelector_Sensor},
       {"CameraTempSelector_SensorBoard", Zelk::CameraTempSelector_SensorBoard}});
}

void BindBalanceSelector(py::module_& m) {
  // Has a None member of its own, spelt with the prefix, so Python can write it after a dot.
  BindEnum<Zelk::BalanceSelector>(m, "BalanceSelector",
                                  {{"BalanceSelector_None", Zelk::BalanceSelector_None},
                                   {"BalanceSelector_Red", Zelk::BalanceSelector_Red},
                                   {"BalanceSelector_Green", Zelk::BalanceSelector_Green},
                                   {"BalanceSelector_Blue", Zelk::BalanceSelector_Blue}});
}

void BindSoloCustomTransformCoordinate(py::module_& m) {
  using Options = Zelk::Solo::CustomTransformOptions;
  // Solo and Duet each nest an enum called CoordinateSelect. The model's name in front keeps the
  // two apart in the module, where a shared name would clash.
  BindEnum<Options::CoordinateSelect>(m, "SoloCustomTransformCoordinate",
                                      {{"CoordinateSelect_Disabled", Options::CoordinateSelect_Disabled},
                                       {"CoordinateSelect_Camera", Options::CoordinateSelect_Camera},
                                       {"CoordinateSelect_CaliBoard", Options::CoordinateSelect_CaliBoard}});
}

void BindDuetCustomTransformCoordinate(py::module_& m) {
  using Options = Zelk::Duet::CustomTransformOptions;
  // Unlike the Solo type, this one names the left and the right camera separately. To pybind11 the
  // two are unrelated types, even where their members have the same names.
  BindEnum<Options::CoordinateSelect>(m, "DuetCustomTransformCoordinate",
                                      {{"CoordinateSelect_Disabled", Options::CoordinateSelect_Disabled},
                                       {"CoordinateSelect_CameraLeft", Options::CoordinateSelect_CameraLeft},
                                       {"CoordinateSelect_CameraRight", Options::CoordinateSelect_CameraRight},
                                       {"CoordinateSelect_CaliBoard", Options::CoordinateSelect_CaliBoard}});
}

void BindSmoothnessLevel(py::module_& m) {
  // Off is a member like the others, so smoothing is switched off by a value of this type and not
  // by None.
  BindEnum<Zelk::SmoothnessLevel>(m, "SmoothnessLevel",
                                  {{"SmoothnessLevel_Off", Zelk::SmoothnessLevel_Off},
                                   {"SmoothnessLevel_Weak", Zelk::SmoothnessLevel_Weak},
                                   {"SmoothnessLevel_Normal", Zelk::SmoothnessLevel_Normal},
                                   {"SmoothnessLevel_Strong", Zelk::SmoothnessLevel_Strong}});
}

}  // namespace PyZelk
