// The records that a Solo capture and its custom transformation take. Plain values: nothing here
// calls the library, and everything runs with the interpreter lock held.
#include <pybind11/numpy.h>
#include <zelk/solo.h>

#include <cstddef>
#include <cstdint>

#include "bindings.h"

namespace PyZelk {
namespace {

using Options = Zelk::Solo::CaptureOptions;

// An entry of a three-entry HDR array; any index but 0, 1 and 2 reads as `none`.
template <typename Value>
Value HdrEntry(const Value (&entries)[3], std::int32_t index, Value none) {
  // The cast folds both bounds into one test: -1 becomes 4294967295, which is greater than 2, so
  // negative indexes are caught without a check of their own.
  const auto at = static_cast<std::uint32_t>(index);
  return at > 2 ? none : entries[at];
}

// Stores a value within [low, high] at index 0, 1 or 2; anything else leaves the record as it was.
template <typename Value>
bool SetHdrEntry(Value (&entries)[3], std::int32_t index, Value value, Value low, Value high) {
  const auto at = static_cast<std::uint32_t>(index);
  // The range test is written as a negated "inside" so that a NaN gain is refused: each comparison
  // with NaN is false, which makes the negation true. Testing for value < low or value > high
  // instead would let NaN through. Both limits are accepted themselves.
  if (at > 2 || !(value >= low && value <= high)) return false;
  entries[at] = value;
  return true;
}

// Takes the 16 values in the row order that the array shows, whatever its memory layout.
void SetTransformMatrix(double (&matrix)[16],
                        const py::array_t<double, py::array::c_style | py::array::forcecast>& values) {
  // Refused whole, so the matrix is never left half-written and nothing past the array is read.
  if (values.size() != 16) throw py::type_error("SetTransform takes 16 values (a 4 x 4 matrix)");
  // The array type has already made pybind11 convert the input to contiguous doubles in row order,
  // so a plain pointer walk is enough even for a transposed or strided numpy array. In a 4 x 4
  // input, row 1, column 2 is read from index 6. Only the total size is checked, so a flat array
  // of 16 values works as well.
  const double* data = values.data();
  for (std::size_t i = 0; i < 16; ++i) matrix[i] = data[i];
}

}  // namespace

// Registers the capture options and then the custom transformation record. Fields bound with
// def_readwrite are assigned as given, with no range check here; only the HDR setters test their
// values and report a refusal by returning False instead of raising. The HDR arrays have no
// property of their own, so Python reaches them one entry at a time.
void BindSoloOptions(py::module_& m) {
  // For a field of class type, def_readwrite returns a reference into the record, so changing a
  // member of such a field changes these options directly and keeps them alive while the reference
  // exists.
  py::class_<Options>(m, "Solo_CaptureOptions")
      .def(py::init<>())
      .def_readwrite("calc_normal", &Options::calc_normal)
      .def_readwrite("transform_to_camera", &Options::transform_to_camera)
      .def_readwrite("filter_range", &Options::filter_range)
      .def_readwrite("use_auto_noise_removal", &Options::use_auto_noise_removal)
      .def_readwrite("noise_removal_distance", &Options::noise_removal_distance)
      .def_readwrite("noise_removal_point_number", &Options::noise_removal_point_number)
      .def_readwrite("light_contrast_threshold", &Options::light_contrast_threshold)
      .def_readwrite("phase_filter_range", &Options::phase_filter_range)
      .def_readwrite("exposure_time_2d", &Options::exposure_time_2d)
      .def_readwrite("exposure_time_3d", &Options::exposure_time_3d)
      .def_readwrite("projector_brightness", &Options::projector_brightness)
      .def_readwrite("gain_2d", &Options::gain_2d)
      .def_readwrite("gain_3d", &Options::gain_3d)
      .def_readwrite("hdr_exposure_times", &Options::hdr_exposure_times)
      .def_readwrite("calc_normal_radius", &Options::calc_normal_radius)
      .def_readwrite("gamma_2d", &Options::gamma_2d)
      .def_readwrite("gamma_3d", &Options::gamma_3d)
      .def_readwrite("use_projector_capturing_2d_image", &Options::use_projector_capturing_2d_image)
      .def_readwrite("smoothness", &Options::smoothness)
      .def_readwrite("downsample_distance", &Options::downsample_distance)
      .def_readwrite("capture_mode", &Options::capture_mode)
      .def_readwrite("confidence_threshold", &Options::confidence_threshold)
      .def_readwrite("roi", &Options::roi)
      .def_readwrite("truncate_z_min", &Options::truncate_z_min)
      .def_readwrite("truncate_z_max", &Options::truncate_z_max)
      .def_readwrite("bilateral_filter_kernal_size", &Options::bilateral_filter_kernal_size)
      .def_readwrite("bilateral_filter_depth_sigma", &Options::bilateral_filter_depth_sigma)
      .def_readwrite("bilateral_filter_space_sigma", &Options::bilateral_filter_space_sigma)
      .def_readwrite("scan_times", &Options::scan_times)
      .def("GetHDRExposureTimeContent",
           [](const Options& o, std::int32_t index) { return HdrEntry(o.hdr_exposuretime_content, index, -1); })
      .def("SetHDRExposureTimeContent",
           [](Options& o, std::int32_t index, std::int32_t value) {
             // Takes 3 to 100 inclusive: 100 is stored, while 101 returns False and keeps the old
             // entry. The setters' lower limits are all above -1, so a getter's -1 never stands
             // for a value that a setter stored.
             return SetHdrEntry(o.hdr_exposuretime_content, index, value, 3, 100);
           })
      .def("GetHDRGainContent",
           [](const Options& o, std::int32_t index) { return HdrEntry(o.hdr_gain_3d, index, -1.0f); })
      .def("SetHDRGainContent", [](Options& o, std::int32_t index,
                                   float value) { return SetHdrEntry(o.hdr_gain_3d, index, value, 0.0f, 20.0f); })
      .def("GetHDRScanTimesContent",
           [](const Options& o, std::int32_t index) { return HdrEntry(o.hdr_scan_times, index, -1); })
      .def("SetHDRScanTimesContent",
           [](Options& o, std::int32_t index, std::int32_t value) {
             // Only 2, 3 and 4 are stored; 1 or 5 returns False.
             return SetHdrEntry(o.hdr_scan_times, index, value, 2, 4);
           })
      .def("GetHDRProjectorBrightnessContent",
           [](const Options& o, std::int32_t index) { return HdrEntry(o.hdr_projector_brightness, index, -1); })
      .def("SetHDRProjectorBrightnessContent", [](Options& o, std::int32_t index, std::int32_t value) {
        // Zero is refused too, so an entry cannot be set to 0 through this method.
        return SetHdrEntry(o.hdr_projector_brightness, index, value, 1, 240);
      });

  using Transform = Zelk::Solo::CustomTransformOptions;
  // The matrix can be written but not read back from Python, since no getter is registered for it.
  py::class_<Transform>(m, "Solo_CustomTransformOptions")
      .def(py::init<>())
      .def_readwrite("coordinate_select", &Transform::coordinate_select)
      .def("SetTransform",
           [](Transform& t, const py::array_t<double, py::array::c_style | py::array::forcecast>& values) {
             // Copies the values into the record, so later changes to the caller's array do not
             // reach it; a new SetTransform call is needed.
             SetTransformMatrix(t.matrix, values);
           });
}

}  // namespace PyZelk
