// The records that a Duet capture and its custom transformation take. Plain values: nothing here
// calls the library, and everything runs with the interpreter lock held.
#include <zelk/duet.h>

#include "bindings.h"
#include "option_records.h"

namespace PyZelk {

// Has to run before BindDuet, which uses a CaptureOptions value as a default argument and so needs
// the class to be registered already.
void BindDuetOptions(py::module_& m) {
  using Options = Zelk::Duet::CaptureOptions;
  // Kept in a variable because BindHdrAccessors adds further members to the same class below.
  py::class_<Options> options(m, "Duet_CaptureOptions");
  // A new record starts with the defaults of the C++ struct. Each def_readwrite stores straight
  // into its field: a value that does not convert to the field's type raises TypeError, but no
  // range is checked here. The strings are the names Python scripts use, including the spelling
  // "kernal"; the class takes no other attributes, so assigning to a name not registered raises
  // AttributeError. A new field of the struct stays invisible to Python until it gets a line here.
  options.def(py::init<>())
      .def_readwrite("transform_to_camera", &Options::transform_to_camera)
      .def_readwrite("projector_brightness", &Options::projector_brightness)
      .def_readwrite("calc_normal", &Options::calc_normal)
      .def_readwrite("calc_normal_radius", &Options::calc_normal_radius)
      .def_readwrite("light_contrast_threshold", &Options::light_contrast_threshold)
      .def_readwrite("edge_noise_reduction_threshold", &Options::edge_noise_reduction_threshold)
      .def_readwrite("exposure_time_2d", &Options::exposure_time_2d)
      .def_readwrite("exposure_time_3d", &Options::exposure_time_3d)
      .def_readwrite("gain_2d", &Options::gain_2d)
      .def_readwrite("gain_3d", &Options::gain_3d)
      .def_readwrite("hdr_exposure_times", &Options::hdr_exposure_times)
      .def_readwrite("gamma_2d", &Options::gamma_2d)
      .def_readwrite("gamma_3d", &Options::gamma_3d)
      .def_readwrite("projector_color", &Options::projector_color)
      .def_readwrite("use_projector_capturing_2d_image", &Options::use_projector_capturing_2d_image)
      .def_readwrite("smoothness", &Options::smoothness)
      .def_readwrite("use_auto_noise_removal", &Options::use_auto_noise_removal)
      .def_readwrite("noise_removal_distance", &Options::noise_removal_distance)
      .def_readwrite("noise_removal_point_number", &Options::noise_removal_point_number)
      .def_readwrite("downsample_distance", &Options::downsample_distance)
      .def_readwrite("capture_mode", &Options::capture_mode)
      .def_readwrite("confidence_threshold", &Options::confidence_threshold)
      .def_readwrite("scan_times", &Options::scan_times)
      .def_readwrite("bilateral_filter_kernal_size", &Options::bilateral_filter_kernal_size)
      .def_readwrite("bilateral_filter_depth_sigma", &Options::bilateral_filter_depth_sigma)
      .def_readwrite("bilateral_filter_space_sigma", &Options::bilateral_filter_space_sigma);
  // Scan times of an HDR exposure: 1 to 8 here.
  BindHdrAccessors(options, 1, 8);

  // The CoordinateSelect enum nested in this struct is not registered here but by
  // BindDuetCustomTransformCoordinate.
  BindTransformOptions<Zelk::Duet::CustomTransformOptions>(m, "Duet_CustomTransformOptions");
}

}  // namespace PyZelk
