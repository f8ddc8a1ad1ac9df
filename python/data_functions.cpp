// Module functions that make, destroy and name images and point maps.
#include <zelk/image.h>
#include <zelk/point_map.h>
#include <zelk/types.h>

#include "bindings.h"

namespace PyZelk {

void BindImageFunctions(py::module_& m) {
  using Zelk::ImageType;
  // The text is copied into a std::string while the lock is released; the Python str is made from
  // that copy once the lock is back.
  m.def(
      "ImageTypeToString", [](ImageType::Enum type) { return Text(ImageType::ToString(type)); }, Unlocked());
  m.def("ImageTypeGetPixelSize", &ImageType::GetPixelSize, Unlocked());
  // The library allocates and owns the pixels.
  m.def(
      "ImageCreate",
      [](ImageType::Enum type, Zelk::Size size) { return Zelk::Image::Create(type, size, nullptr, true); }, Unlocked());
  // The handle arrives by value, so the caller's Python object still holds its old handle
  // afterwards, which is stale from then on.
  m.def(
      "ImageDestroy", [](Zelk::Image image, bool no_reuse) { Zelk::Image::Destroy(image, no_reuse); },
      "Destroy the image", py::arg("img"), py::arg("no_reuse") = true, Unlocked());
}

void BindPointMapFunctions(py::module_& m) {
  using Zelk::PointMapType;
  m.def(
      "PointMapTypeToString", [](PointMapType::Enum type) { return Text(PointMapType::ToString(type)); }, Unlocked());
  // As with ImageCreate, the null data pointer leaves the allocation to the library.
  m.def(
      "PointMapCreate",
      [](PointMapType::Enum type, Zelk::Size size) { return Zelk::PointMap::Create(type, size, nullptr, true); },
      Unlocked());
  // The second argument is fixed to true here, while ImageDestroy lets Python choose no_reuse.
  m.def(
      "PointMapDestroy", [](Zelk::PointMap map) { Zelk::PointMap::Destroy(map, true); }, Unlocked());
}

}  // namespace PyZelk
