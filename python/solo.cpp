// The Solo class: a copy of a Solo handle with the library's members (model_members.h tells how they
// are called).
#include <zelk/solo.h>

#include <array>
#include <tuple>

#include "bindings.h"
#include "model_members.h"

namespace PyZelk {
namespace {

using Zelk::Solo;
using Options = Solo::CaptureOptions;

}  // namespace

// Wraps each library member in the helper that fits its signature: InTurn for plain calls, RangeOf
// and FilledBy for out-parameters, AutoSettingOf for options that come back changed. The lambdas
// below cover signatures that none of these match. Solo_CaptureOptions, ROI and the CameraID enum
// must be registered before this runs, because pybind11 converts default arguments to Python
// objects while it registers the method.
void BindSolo(py::module_& m) {
  // Create takes no turn, as there is no model handle yet. Destroy is registered without
  // Unlocked() because DestroyModel copies and rewrites the Python object's handle under the
  // interpreter lock and releases it only around the library call. Capture has two overloads: the
  // one with options has no default, so a call without arguments falls through to the second.
  py::class_<Solo>(m, "Solo")
      .def(py::init<>(), Unlocked())
      .def_static(
          "Create", [](const Zelk::Device& device, Zelk::CameraID camid) { return Solo::Create(device, camid); },
          py::arg("device"), py::arg("camid") = Zelk::CameraID_Left, Unlocked())
      .def_static("Destroy", &DestroyModel<Solo>)
      .def("Open", InTurn(&Solo::Open))
      .def("IsOpen", InTurn(&Solo::IsOpen))
      .def("Close", InTurn(&Solo::Close))
      .def("IsValid", InTurn(&Solo::IsValid))
      .def("IsPhysicallyConnected", InTurn(&Solo::IsPhysicallyConnected))
      .def("Capture", InTurn(static_cast<bool (Solo::*)(const Options&)>(&Solo::Capture)))
      .def("Capture", InTurn(static_cast<bool (Solo::*)()>(&Solo::Capture)))
      .def("Capture2D", InTurn(static_cast<bool (Solo::*)(const Options&)>(&Solo::Capture2D)),
           py::arg("opts") = Options())
      .def("SetBandwidth", InTurn(&Solo::SetBandwidth))
      .def("SetCustomTransformation", InTurn(&Solo::SetCustomTransformation))
      .def("GetCustomTransformation", FilledBy(&Solo::GetCustomTransformation))
      .def("GetImage", InTurn(&Solo::GetImage))
      .def("GetExposureTimeRange", RangeOf(&Solo::GetExposureTimeRange))
      .def("GetGainRange", RangeOf(&Solo::GetGainRange))
      .def("GetGammaRange", RangeOf(&Solo::GetGammaRange))
      .def("GetCameraTemperature", &CameraTemperatureOf<Solo, Zelk::CameraTempSelector>)
      .def("GetDepthMap", InTurn(&Solo::GetDepthMap))
      .def("GetPointMap", InTurn(&Solo::GetPointMap))
      .def("GetConfidenceMap", InTurn(&Solo::GetConfidenceMap))
      .def("SetBalanceRatio", InTurn(&Solo::SetBalanceRatio))
      .def("GetBalanceRatio",
           [](Solo solo, Zelk::BalanceSelector selector) {
             // Held until the lambda returns. The tuple is built from plain C++ values, so that
             // needs no interpreter lock; pybind11 turns it into Python objects afterwards, once
             // the lock is back.
             const ModelCall call(solo);
             // Stays 0 beside the bool if the library writes no ratio.
             float ratio = 0.0f;
             const bool ok = solo.GetBalanceRatio(selector, &ratio);
             return std::make_tuple(ok, ratio);
           })
      .def("GetBalanceRange",
           [](Solo solo, Zelk::BalanceSelector selector) {
             // RangeOf takes only members whose sole parameters are the two out-pointers; the
             // selector in front of them is why this call is spelled out.
             const ModelCall call(solo);
             float low = 0.0f;
             float high = 0.0f;
             const bool ok = solo.GetBalanceRange(selector, &low, &high);
             return std::make_tuple(ok, low, high);
           })
      .def("AutoWhiteBalance", InTurn(&Solo::AutoWhiteBalance))
      .def("GetExtrinsicMatrix",
           [](Solo solo) {
             const ModelCall call(solo);
             // Starts as the 4 x 4 identity, with ones at entries 0, 5, 10 and 15, so a call that
             // writes nothing yields an identity matrix beside the bool, not zeros.
             std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             // The pointer carries no length: these 16 floats are all the room the library has.
             // Python gets them flat, not as four rows.
             const bool ok = solo.GetExtrinsicMatrix(matrix.data());
             return std::make_tuple(ok, matrix);
           })
      .def("GetIntrinsicParameters", &IntrinsicsOf<Solo>)
      .def("SaveCaptureOptionParameters", InTurn(&Solo::SaveCaptureOptionParameters))
      .def("LoadCaptureOptionParameters", FilledBy(&Solo::LoadCaptureOptionParameters))
      .def("GetAutoCaptureSetting", AutoSettingOf(&Solo::GetAutoCaptureSetting), py::arg("opts") = Options(),
           py::arg("roi") = Zelk::ROI{0, 0, 0, 0})
      .def("GetAutoHdrCaptureSetting", AutoSettingOf(&Solo::GetAutoHdrCaptureSetting), py::arg("opts") = Options(),
           py::arg("roi") = Zelk::ROI{0, 0, 0, 0})
      .def("GetAutoNoiseRemovalSetting", AutoSettingOf(&Solo::GetAutoNoiseRemovalSetting))
      .def("LoadSettingFromFile", InTurn(&Solo::LoadSettingFromFile))
      .def("SaveSettingToFile", InTurn(&Solo::SaveSettingToFile))
      .def("CheckRoi", InTurn(&Solo::CheckRoi))
      .def("AutoAdjustRoi", InTurn(&Solo::AutoAdjustRoi))
      .def("GetRoiRange", FilledBy(&Solo::GetRoiRange));
}

}  // namespace PyZelk
