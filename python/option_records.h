#pragma once

#include <pybind11/numpy.h>

#include <cstdint>

#include "bindings.h"

// What the Solo and Duet records have alike: the accessors of their three-entry HDR arrays and the
// custom-transformation record. Plain values: nothing here calls the library, and everything runs with
// the interpreter lock held.
namespace PyZelk {

// An entry of a three-entry HDR array; any index but 0, 1 and 2 reads as `none`.
template <typename Value>
Value HdrEntry(const Value (&entries)[3], std::int32_t index, Value none) {
  const auto at = static_cast<std::uint32_t>(index);
  return at > 2 ? none : entries[at];
}

// Stores a value within [low, high] at index 0, 1 or 2; anything else leaves the record as it was.
template <typename Value>
bool SetHdrEntry(Value (&entries)[3], std::int32_t index, Value value, Value low, Value high) {
  const auto at = static_cast<std::uint32_t>(index);
  if (at > 2 || !(value >= low && value <= high)) return false;
  entries[at] = value;
  return true;
}

// The accessors of the four HDR arrays; the models differ only in the scan times they accept.
template <typename Options>
void BindHdrAccessors(py::class_<Options>& cls, std::int32_t scan_times_min, std::int32_t scan_times_max) {
  cls.def("GetHDRExposureTimeContent",
          [](const Options& o, std::int32_t index) { return HdrEntry(o.hdr_exposuretime_content, index, -1); })
      .def("SetHDRExposureTimeContent",
           [](Options& o, std::int32_t index, std::int32_t value) {
             return SetHdrEntry(o.hdr_exposuretime_content, index, value, 3, 100);
           })
      .def("GetHDRGainContent",
           [](const Options& o, std::int32_t index) { return HdrEntry(o.hdr_gain_3d, index, -1.0f); })
      .def("SetHDRGainContent", [](Options& o, std::int32_t index,
                                   float value) { return SetHdrEntry(o.hdr_gain_3d, index, value, 0.0f, 20.0f); })
      .def("GetHDRScanTimesContent",
           [](const Options& o, std::int32_t index) { return HdrEntry(o.hdr_scan_times, index, -1); })
      .def("SetHDRScanTimesContent",
           [scan_times_min, scan_times_max](Options& o, std::int32_t index, std::int32_t value) {
             return SetHdrEntry(o.hdr_scan_times, index, value, scan_times_min, scan_times_max);
           })
      .def("GetHDRProjectorBrightnessContent",
           [](const Options& o, std::int32_t index) { return HdrEntry(o.hdr_projector_brightness, index, -1); })
      .def("SetHDRProjectorBrightnessContent", [](Options& o, std::int32_t index, std::int32_t value) {
        return SetHdrEntry(o.hdr_projector_brightness, index, value, 1, 240);
      });
}

// Any array that numpy turns into 64-bit floats, as Python hands it to SetTransform.
using MatrixValues = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Takes the 16 values in the row order that the array shows, whatever its memory layout; anything
// but 16 values raises TypeError and leaves the matrix as it was.
void SetTransformMatrix(double (&matrix)[16], const MatrixValues& values);

// A custom-transformation record: its coordinate selection as a property, its matrix set only
// through SetTransform.
template <typename Transform>
void BindTransformOptions(py::module_& m, const char* name) {
  py::class_<Transform>(m, name)
      .def(py::init<>())
      .def_readwrite("coordinate_select", &Transform::coordinate_select)
      .def("SetTransform", [](Transform& t, const MatrixValues& values) { SetTransformMatrix(t.matrix, values); });
}

}  // namespace PyZelk
