// The small value records: each Python object holds its own copy, read and written with the lock held.
#include <zelk/device_types.h>
#include <zelk/types.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "bindings.h"

namespace PyZelk {
namespace {

// A fixed-size text field up to its first NUL, never beyond the field.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  // The bound matters when text fills the whole field and leaves no NUL: the result is then
  // exactly N characters, where a plain C-string conversion would read on past the field. pybind11
  // decodes the result as UTF-8 and raises UnicodeDecodeError if the bytes are not valid.
  return std::string(field, strnlen(field, N));
}

}  // namespace

// The names cols and rows are second names for the same storage as width and height: Size(640,
// 480).cols reads 640, and setting rows to 100 makes height 100 too.
void BindSize(py::module_& m) {
  py::class_<Zelk::Size>(m, "Size")
      .def(py::init<>())
      .def(py::init([](std::int32_t width, std::int32_t height) {
        // The arguments are registered without names, so Python must pass them by position. Floats
        // and integers beyond 32 bits are refused with TypeError before this runs.
        return Zelk::Size{width, height};
      }))
      .def_readwrite("width", &Zelk::Size::width)
      .def_readwrite("height", &Zelk::Size::height)
      .def_readwrite("cols", &Zelk::Size::width)
      .def_readwrite("rows", &Zelk::Size::height);
}

// Values are stored as given: negative offsets or sizes are not refused here. The order is x, y,
// width, height, by position only.
void BindROI(py::module_& m) {
  py::class_<Zelk::ROI>(m, "ROI")
      .def(py::init<>())
      .def(py::init([](std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
        return Zelk::ROI{x, y, width, height};
      }))
      .def_readwrite("x", &Zelk::ROI::x)
      .def_readwrite("y", &Zelk::ROI::y)
      .def_readwrite("width", &Zelk::ROI::width)
      .def_readwrite("height", &Zelk::ROI::height);
}

// Python's x_step and y_step are the library's offset_x_step and offset_y_step; the other names
// match. Solo.GetRoiRange does not use this constructor but starts from the library's own
// defaults, so an unwritten record from there differs from ROIRange().
void BindROIRange(py::module_& m) {
  py::class_<Zelk::ROIRange>(m, "ROIRange")
      // A record that Python makes reads all zeros; the steps of 1 are the library's own default.
      .def(py::init([] { return Zelk::ROIRange{0, 0, 0, 0, 0, 0, 0, 0}; }))
      .def_readwrite("x_step", &Zelk::ROIRange::offset_x_step)
      .def_readwrite("y_step", &Zelk::ROIRange::offset_y_step)
      .def_readwrite("width_step", &Zelk::ROIRange::width_step)
      .def_readwrite("height_step", &Zelk::ROIRange::height_step)
      .def_readwrite("width_min", &Zelk::ROIRange::width_min)
      .def_readwrite("height_min", &Zelk::ROIRange::height_min)
      .def_readwrite("width_max", &Zelk::ROIRange::width_max)
      .def_readwrite("height_max", &Zelk::ROIRange::height_max);
}

// With no constructor registered, calling DeviceInfo() in Python raises TypeError. The text fields
// are fixed char arrays, so they go through FieldText, which builds a new string at each read.
void BindDeviceInfo(py::module_& m) {
  using Info = Zelk::DeviceInfo;
  // Read-only, and made only by Device.GetDeviceInfo.
  py::class_<Info>(m, "DeviceInfo")
      .def_property_readonly("name", [](const Info& info) { return FieldText(info.name); })
      .def_property_readonly("sn", [](const Info& info) { return FieldText(info.sn); })
      .def_property_readonly("factroydate", [](const Info& info) { return FieldText(info.factroydate); })
      .def_property_readonly("port", [](const Info& info) { return FieldText(info.port); })
      .def_readonly("type", &Info::type)
      .def_readonly("cameraid", &Info::cameraid)
      .def_readonly("boardmodel", &Info::boardmodel)
      .def_readonly("support_duet", &Info::support_duet)
      .def_readonly("support_color", &Info::support_color)
      .def_readonly("workingdist_near_mm", &Info::workingdist_near_mm)
      .def_readonly("workingdist_far_mm", &Info::workingdist_far_mm)
      .def_readonly("support_solo", &Info::support_solo)
      .def_readonly("support_capture_mode", &Info::support_capture_mode);
}

}  // namespace PyZelk
