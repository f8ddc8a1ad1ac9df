// The data a capture produces: Image, DepthMap, ConfidenceMap, PointMap and NormalData, each
// with a writable buffer view over the library's memory.
#include <zelk/confidence_map.h>
#include <zelk/data_lease.h>
#include <zelk/depth_map.h>
#include <zelk/image.h>
#include <zelk/point_map.h>

#include <string>

#include "buffer_views.h"

namespace PyZelk {
namespace {

// The normals of a point map as they were when GetNormalDataPtr ran. The record holds a lease on
// them, so that it and its views stay usable after the point map is gone.
struct NormalData {
  // NormalsOf sets this from the leased pointer; a record that Python constructs itself keeps
  // false. NormalDataView looks at it before it trusts size.
  bool valid = false;
  // Borrowed from lease, so it is never freed here and is good only as long as the lease is held.
  double* data = nullptr;
  // Can be nonzero while valid is false, because NormalsOf then reports the size of the point map
  // instead.
  Zelk::Size size{};
  Zelk::DataLease lease;
};

// A layout without dimensions: GetLeasedView counts 0 items for an empty shape, so the buffer has
// length 0.
ViewLayout Empty() { return {}; }

// Rows come first. Size{640, 480} with 3 values per pixel gives the shape {480, 640, 3}, from
// which GetLeasedView derives strides of 15360, 24 and 8 bytes. One value per pixel adds no third
// dimension, and a zero size gives a buffer of length 0.
ViewLayout Doubles(Zelk::Size size, Py_ssize_t per_pixel) {
  ViewLayout layout{"d", sizeof(double), {size.height, size.width}};
  if (per_pixel > 1) layout.shape.push_back(per_pixel);
  return layout;
}

// Size and type are read from the lease, not from the image, so that they describe the very memory
// the buffer will point at even if another thread, running without the interpreter lock, changes
// the image meanwhile.
void ImageView(py::handle self, Zelk::DataLease* lease, ViewLayout* layout) {
  *lease = Zelk::DataLease::Of(py::cast<const Zelk::Image&>(self));
  const Zelk::Size size = lease->GetSize();
  const Zelk::ImageType::Enum type = lease->GetImageType();
  // Without a type there is no pixel size to lay the bytes out by: GetPixelSize(None) is 0.
  if (size.width == 0 || size.height == 0 || type == Zelk::ImageType::None) {
    *layout = Empty();
    return;
  }
  *layout = ViewLayout{"B", 1, {size.height, size.width}};
  // Mono8 stays two-dimensional; the colour types add their channels as the last dimension, so an
  // RGB8 image 4 wide and 2 high has the shape {2, 4, 3} and 24 bytes.
  if (type != Zelk::ImageType::Mono8) {
    layout->shape.push_back(static_cast<Py_ssize_t>(Zelk::ImageType::GetPixelSize(type)));
  }
}

// Serves DepthMap and ConfidenceMap, which both hold one double per pixel. Map must be a type
// DataLease::Of accepts.
template <typename Map>
void ScalarMapView(py::handle self, Zelk::DataLease* lease, ViewLayout* layout) {
  *lease = Zelk::DataLease::Of(py::cast<Map>(self));
  *layout = Doubles(lease->GetSize(), 1);
}

// OfPoints selects the coordinates, three doubles per pixel; the normals of the same map are
// reached only through the NormalData record.
void PointMapView(py::handle self, Zelk::DataLease* lease, ViewLayout* layout) {
  *lease = Zelk::DataLease::OfPoints(py::cast<Zelk::PointMap>(self));
  *layout = Doubles(lease->GetSize(), 3);
}

void NormalDataView(py::handle self, Zelk::DataLease* lease, ViewLayout* layout) {
  // Taken by reference, then only the lease is copied: the buffer's own lease keeps the normals
  // alive even if Python drops the record first.
  const auto& normals = py::cast<const NormalData&>(self);
  *lease = normals.lease;
  *layout = Doubles(normals.valid ? normals.size : Zelk::Size{}, 3);
}

// The lease is taken before the pointer is read, so the pointer refers to memory that is already
// held. When the map yields no normals, the record is invalid and its view is empty, yet GetSize
// still tells the map's size.
NormalData NormalsOf(Zelk::PointMap map) {
  NormalData normals;
  normals.lease = Zelk::DataLease::OfNormals(map);
  normals.data = static_cast<double*>(normals.lease.Data());
  normals.valid = normals.data != nullptr;
  normals.size = normals.valid ? normals.lease.GetSize() : map.GetSize();
  return normals;
}

}  // namespace

void BindImageAndScalarMaps(py::module_& m) {
  // Image is the one class here without a constructor for Python; instances come from calls that
  // return one, such as ImageCreate.
  py::class_<Zelk::Image> image(m, "Image", py::buffer_protocol());
  image.def("IsValid", &Zelk::Image::IsValid, Unlocked())
      .def("GetSize", &Zelk::Image::GetSize, Unlocked())
      .def(
          "SaveImage", [](const Zelk::Image& self, const std::string& path) { return self.SaveImage(path.c_str()); },
          Unlocked())
      .def("GetType", &Zelk::Image::GetType, Unlocked());
  // Has to follow the class registration: py::buffer_protocol() installs pybind11's own buffer
  // functions there, and this call replaces them.
  ProvideLeasedViews<&ImageView>(image);

  py::class_<Zelk::DepthMap> depth(m, "DepthMap", py::buffer_protocol());
  depth.def(py::init<>(), Unlocked())
      .def("IsValid", &Zelk::DepthMap::IsValid, Unlocked())
      .def("GetSize", &Zelk::DepthMap::GetSize, Unlocked())
      .def(
          "SaveDepthMap",
          [](Zelk::DepthMap& self, const std::string& path, bool meters) {
            return self.SaveDepthMap(path.c_str(), meters);
          },
          Unlocked());
  ProvideLeasedViews<&ScalarMapView<Zelk::DepthMap>>(depth);

  // Short calls that keep the interpreter lock.
  py::class_<Zelk::ConfidenceMap> confidence(m, "ConfidenceMap", py::buffer_protocol());
  confidence.def(py::init<>())
      .def("IsValid", &Zelk::ConfidenceMap::IsValid)
      .def("GetSize", &Zelk::ConfidenceMap::GetSize);
  ProvideLeasedViews<&ScalarMapView<Zelk::ConfidenceMap>>(confidence);
}

// PointMapUnit must be registered before this runs. pybind11 turns the default Millimeter into a
// Python object while the method is being defined, and the module fails to import if the type is
// still unknown.
void BindPointMapAndNormals(py::module_& m) {
  py::class_<Zelk::PointMap> points(m, "PointMap", py::buffer_protocol());
  points.def(py::init<>(), Unlocked())
      .def("IsValid", &Zelk::PointMap::IsValid, Unlocked())
      .def("GetSize", &Zelk::PointMap::GetSize, Unlocked())
      .def("GetNormalDataPtr", &NormalsOf, Unlocked())
      .def(
          "Save",
          [](Zelk::PointMap& self, const std::string& filename, Zelk::PointMapUnit::Enum unit, bool binary) {
            // Save without an image passes a default-constructed one, since the same library call
            // serves both Save and SaveWithImage.
            return self.Save(filename.c_str(), unit, binary, Zelk::Image());
          },
          py::arg("filename"), py::arg("unit") = Zelk::PointMapUnit::Millimeter, py::arg("isBinary") = true, Unlocked())
      // The image comes second here, while the library takes it last.
      .def(
          "SaveWithImage",
          [](Zelk::PointMap& self, const std::string& filename, const Zelk::Image& image, Zelk::PointMapUnit::Enum unit,
             bool binary) { return self.Save(filename.c_str(), unit, binary, image); },
          py::arg("filename"), py::arg("image"), py::arg("unit") = Zelk::PointMapUnit::Millimeter,
          py::arg("isBinary") = true, Unlocked());
  ProvideLeasedViews<&PointMapView>(points);

  // Registered after PointMap although GetNormalDataPtr returns it: a return value is converted
  // only when the method is called.
  py::class_<NormalData> normals(m, "NormalData", py::buffer_protocol());
  normals.def(py::init<>(), Unlocked())
      .def(
          "IsValid", [](const NormalData& self) { return self.valid; }, Unlocked())
      .def(
          "GetSize", [](const NormalData& self) { return self.size; }, Unlocked());
  ProvideLeasedViews<&NormalDataView>(normals);
}

}  // namespace PyZelk
