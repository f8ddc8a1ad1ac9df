/*
 * Lets outside code keep reading a value's buffer after the value itself is destroyed. Each
 * factory looks the value up under its table lock, counts a lease on the owned buffer and passes
 * the result to a DataLease. Copies add a lease, moves and assignment swap members, and the
 * destructor ends the lease, so a non-null block_ stands for exactly one counted lease.
 */
#include <zelk/data_lease.h>

#include <utility>

#include "foundation/buffer_leases.h"
#include "foundation/image_store.h"
#include "foundation/point_map_store.h"
#include "foundation/scalar_map_store.h"

namespace Zelk {
namespace {

// block is the pointer the lease is counted on, data is what the holder reads; they differ only
// for normals.
struct Leased {
  void* block = nullptr;
  void* data = nullptr;
  Size size{};
  ImageType::Enum image_type = ImageType::None;
};

// Reads the record and takes the lease under the value's table lock, so the buffer cannot be
// released in between. Memory the library only refers to is not leased.
template <typename System, typename Read>
Leased LeaseSlot(System& system, Handle handle, Read read) {
  auto lock = system.Lock();
  if (!system.IsValid(handle)) return {};
  const auto& record = system.At(handle.slot);
  if (!record.own) return {};
  Leased leased = read(record);
  // An empty result must leave before LeaseBuffer, because the destructor ends a lease only when
  // block is set.
  if (leased.block == nullptr || leased.data == nullptr) return {};
  LeaseBuffer(leased.block);
  return leased;
}

Leased LeaseScalarMap(ScalarMapSystem& system, Handle handle) {
  return LeaseSlot(system, handle, [](const ScalarMapSlot& record) {
    // image_type keeps its default of None, as a scalar map has no pixel type.
    return Leased{record.data, record.data, {record.width, record.height}};
  });
}

}  // namespace

// Adopts the lease that LeaseSlot took.
DataLease::DataLease(void* block, void* data, Size size, ImageType::Enum image_type)
    : block_(block), data_(data), size_(size), image_type_(image_type) {}

DataLease DataLease::Of(const Image& image) {
  const Leased l = LeaseSlot(Images(), image, [](const ImageSlot& record) {
    return Leased{record.data, record.data, {record.width, record.height}, static_cast<ImageType::Enum>(record.type)};
  });
  return DataLease(l.block, l.data, l.size, l.image_type);
}

DataLease DataLease::Of(DepthMap map) {
  const Leased l = LeaseScalarMap(DepthMaps(), map);
  return DataLease(l.block, l.data, l.size, l.image_type);
}

DataLease DataLease::Of(ConfidenceMap map) {
  const Leased l = LeaseScalarMap(ConfidenceMaps(), map);
  return DataLease(l.block, l.data, l.size, l.image_type);
}

DataLease DataLease::OfPoints(PointMap map) {
  const Leased l = LeaseSlot(PointMaps(), map, [](const PointMapSlot& record) {
    return Leased{record.points, record.points, {record.width, record.height}};
  });
  return DataLease(l.block, l.data, l.size, l.image_type);
}

DataLease DataLease::OfNormals(PointMap map) {
  const Leased l = LeaseSlot(PointMaps(), map, [](const PointMapSlot& record) {
    // The lease is counted on the points pointer while data shows the normals. A map without
    // normals gives an empty lease.
    return Leased{record.points, record.normals, {record.width, record.height}};
  });
  return DataLease(l.block, l.data, l.size, l.image_type);
}

DataLease::DataLease(const DataLease& other)
    : block_(other.block_), data_(other.data_), size_(other.size_), image_type_(other.image_type_) {
  // The copy ends its own lease later, so it must add one here.
  if (block_ != nullptr) LeaseBuffer(block_);
}

// Swapping hands the lease over without changing the count.
DataLease::DataLease(DataLease&& other) noexcept { Swap(other); }

// The by-value parameter already holds the new lease; after the swap it carries the old one and
// ends it on destruction, which also makes self-assignment harmless.
DataLease& DataLease::operator=(DataLease other) noexcept {
  Swap(other);
  return *this;
}

DataLease::~DataLease() {
  if (block_ != nullptr) EndBufferLease(block_);
}

void DataLease::Swap(DataLease& other) noexcept {
  std::swap(block_, other.block_);
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(image_type_, other.image_type_);
}

}  // namespace Zelk
