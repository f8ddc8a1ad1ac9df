#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <optional>
#include <string>

// The pieces of the module PyZelk; module.cpp registers them in the module's fixed order.
namespace PyZelk {

namespace py = pybind11;

// Library calls run without the interpreter lock, so other Python threads go on meanwhile; results
// become Python objects only after the lock is back.
using Unlocked = py::call_guard<py::gil_scoped_release>;

// A library text as Python receives it: None for a null text, otherwise a copy (decoded as UTF-8 when
// it becomes a str).
inline std::optional<std::string> Text(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// A text argument that may be None, as the library takes it.
inline const char* TextArgument(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// Version, last error: GetVersion, GetLastError, GetLastErrorMessage.
void BindVersionAndErrors(py::module_& m);
// Size, ROI, ROIRange.
void BindSize(py::module_& m);
void BindROI(py::module_& m);
void BindROIRange(py::module_& m);

void BindCameraID(py::module_& m);
void BindPortType(py::module_& m);
void BindProjectorColor(py::module_& m);
void BindNetworkType(py::module_& m);
void BindCameraTempSelector(py::module_& m);
void BindBalanceSelector(py::module_& m);
void BindNetworkDevice(py::module_& m);
void BindSoloCustomTransformCoordinate(py::module_& m);
void BindDuetCustomTransformCoordinate(py::module_& m);
void BindSystemListDeviceType(py::module_& m);
void BindPointMapUnit(py::module_& m);
void BindImageType(py::module_& m);
void BindPointMapType(py::module_& m);
void BindSmoothnessLevel(py::module_& m);
void BindCaptureMode(py::module_& m);

void BindDeviceInfo(py::module_& m);
void BindDevice(py::module_& m);

// SystemListDeviceTypeToString, SystemListDevices.
void BindListing(py::module_& m);
// ImageTypeToString, ImageTypeGetPixelSize, ImageCreate, ImageDestroy.
void BindImageFunctions(py::module_& m);
// Image, DepthMap, ConfidenceMap with their views.
void BindImageAndScalarMaps(py::module_& m);
// PointMapTypeToString, PointMapCreate, PointMapDestroy.
void BindPointMapFunctions(py::module_& m);
// PointMap and NormalData with their views.
void BindPointMapAndNormals(py::module_& m);
// SystemInit, SystemIsInited, SystemShutdown, SystemFindDevice.
void BindSystem(py::module_& m);

// Solo_CaptureOptions, Solo_CustomTransformOptions.
void BindSoloOptions(py::module_& m);
void BindSolo(py::module_& m);

// Duet_CaptureOptions, Duet_CustomTransformOptions.
void BindDuetOptions(py::module_& m);
void BindDuet(py::module_& m);

}  // namespace PyZelk
