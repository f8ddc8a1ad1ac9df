#pragma once

#include <zelk/confidence_map.h>
#include <zelk/depth_map.h>
#include <zelk/export.h>
#include <zelk/image.h>
#include <zelk/point_map.h>
#include <zelk/types.h>

namespace Zelk {

// Keeps the memory of one image or map readable and writable for as long as the lease lives. The
// handle goes stale as it always does (Destroy, a capture that re-creates a model's maps, Close),
// but the memory is freed only when the last lease on it ends, and it is never handed to a new
// value meanwhile. Code that gives the memory to something with a lifetime of its own, such as the
// array views of a language binding, takes a lease so that those never reach freed memory.
//
// A lease is taken at one instant: its pointer, size and type belong together even while another
// thread re-creates the value. It is empty (null data, size 0 × 0) for an invalid handle and for
// memory that the library only refers to (created with own false), which stays its owner's.
class ZELK_API DataLease {
 public:
  DataLease() = default;
  static DataLease Of(const Image& image);
  static DataLease Of(DepthMap map);
  static DataLease Of(ConfidenceMap map);
  // The points of a point map (x, y, z per pixel).
  static DataLease OfPoints(PointMap map);
  // The normals of a PointsNormals map (nx, ny, nz per pixel); empty for a PointsOnly map.
  static DataLease OfNormals(PointMap map);

  DataLease(const DataLease& other);
  DataLease(DataLease&& other) noexcept;
  DataLease& operator=(DataLease other) noexcept;
  ~DataLease();

  void* Data() const { return data_; }
  Size GetSize() const { return size_; }
  // The image's pixel type; None for maps and empty leases.
  ImageType::Enum GetImageType() const { return image_type_; }

 private:
  DataLease(void* block, void* data, Size size, ImageType::Enum image_type);
  void Swap(DataLease& other) noexcept;

  void* block_ = nullptr;  // the allocation that holds the data; the lease is on it
  void* data_ = nullptr;
  Size size_{};
  ImageType::Enum image_type_ = ImageType::None;
};

}  // namespace Zelk
