/*
 * Implements point maps as small handles, a slot number and an id, into one process-wide table
 * that holds sizes, types and buffers. Methods take the table's lock and check the handle before
 * they touch a record. Create and Clone first try to get a slot whose kept buffer has the same
 * type and size, and allocate only when there is none. Destroy feeds that reuse by leaving an
 * owned buffer in its slot unless told otherwise. Normals share the points' allocation, so one
 * free releases both.
 */
#include <zelk/point_map.h>

#include <cstring>

#include "foundation/buffer_leases.h"
#include "foundation/kept_buffer.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/point_map_store.h"

namespace Zelk {
namespace {

// At this limit a map with normals takes 6 × 99999 × 99999 doubles, about 480 GB, which a 64-bit
// size still holds.
constexpr std::int32_t kMaxSide = 99999;

bool SideInRange(std::int32_t side) { return side >= 1 && side <= kMaxSide; }

bool TypeAccepted(PointMapType::Enum type) {
  return type == PointMapType::PointsOnly || type == PointMapType::PointsNormals;
}

// Widened before multiplying, because 99999 × 99999 overflows 32 bits. A 640 × 480 map has 921,600
// values, or 1,843,200 with normals.
std::size_t ValueCount(std::int32_t type, std::int32_t width, std::int32_t height) {
  const std::size_t per_pixel = type == PointMapType::PointsNormals ? 6 : 3;
  return per_pixel * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Given to TakeSlot to clear out a buffer that does not suit the new map. External memory is only
// forgotten, not freed.
void DropKeptBuffer(PointMapSlot& slot) {
  if (slot.own && slot.points != nullptr) MemoryFree(slot.points);
  slot.points = nullptr;
  slot.normals = nullptr;
}

void FillRecord(PointMapSlot& record, std::int32_t type, Size size, bool own, double* block) {
  record.width = size.width;
  record.height = size.height;
  record.type = type;
  record.own = own;
  record.points = block;
  // Normals follow all the points: in a 2 × 2 map the points fill values 0 to 11 and the normals
  // start at 12.
  record.normals = type == PointMapType::PointsNormals
                       ? block + ValueCount(PointMapType::PointsOnly, size.width, size.height)
                       : nullptr;
}

PointMap FromHandle(Handle handle) {
  PointMap map;
  map.slot = handle.slot;
  map.id = handle.id;
  return map;
}

}  // namespace

PointMapSystem& PointMaps() {
  static PointMapSystem system;
  return system;
}

const char* PointMapType::ToString(Enum value) {
  switch (value) {
    case None: return "PointMapType::None";
    case PointsOnly: return "PointMapType::PointsOnly";
    case PointsNormals: return "PointMapType::PointsNormals";
  }
  ZELK_LOG_ERROR("Unsuppoted pointmap enum!");
  return "Invalid!";
}

const char* PointMapUnit::ToString(Enum value) {
  switch (value) {
    case Meter: return "PointMapUnit::Meter";
    case Millimeter: return "PointMapUnit::Millimeter";
  }
  ZELK_LOG_ERROR("Unsuppoted pointmap enum!");
  return "Invalid!";
}

// With data and own, the values are copied into a buffer of the map. With data but not own, the
// map wraps the caller's memory, which must outlive it. Without data the map owns its buffer
// whatever `own` says, and this function does not clear it. Failures return a default PointMap and
// log an error.
PointMap PointMap::Create(PointMapType::Enum type, Size size, double* data, bool own) {
  if (!TypeAccepted(type) || !SideInRange(size.width) || !SideInRange(size.height)) {
    ZELK_LOG_ERROR("Wrong type or size: {0}, ({1},{2})", PointMapType::ToString(type), size.width, size.height);
    return {};
  }
  const std::size_t count = ValueCount(type, size.width, size.height);

  PointMapSystem& system = PointMaps();
  auto lock = system.Lock();
  bool reused = false;
  const Handle handle = TakeSlot(
      system, own,
      [&](const PointMapSlot& s) {
        // A kept buffer under lease is passed over, since its lease holder would see the new map's
        // values appear in it.
        return s.type == type && s.width == size.width && s.height == size.height && s.points != nullptr &&
               !BufferLeased(s.points);
      },
      DropKeptBuffer, &reused);
  if (!system.IsValid(handle)) {
    ZELK_LOG_ERROR("Can not create PointMap, since there's no valid slot!");
    return {};
  }
  PointMapSlot& record = system.At(handle.slot);
  double* block = reused ? record.points : nullptr;
  bool owns = true;
  if (data != nullptr && !own) {
    block = data;
    owns = false;
  } else if (block == nullptr) {
    block = static_cast<double*>(MemoryAlloc(count * sizeof(double)));
    if (block == nullptr) {
      // The slot was already taken, so it has to go back before the failed call returns.
      system.Deallocate(handle);
      ZELK_LOG_ERROR("Can not allocate memory : {0}!", count);
      return {};
    }
  }
  FillRecord(record, type, size, owns, block);
  lock.unlock();

  // The copy can run outside the lock, as no caller has been given this handle yet. This keeps
  // other threads from waiting on a large copy.
  if (data != nullptr && own) std::memcpy(block, data, count * sizeof(double));
  return FromHandle(handle);
}

// By default an owned buffer stays in the slot with its size and type, ready for the next map of
// the same shape. no_reuse gives the memory up at once.
void PointMap::Destroy(PointMap map, bool no_reuse) {
  PointMapSystem& system = PointMaps();
  auto lock = system.Lock();
  if (!system.IsValid(map)) {
    ZELK_LOG_WARN("Destroying an invalid pointmap!");
    return;
  }
  PointMapSlot& record = system.At(map.slot);
  if (no_reuse) {
    record.width = 0;
    record.height = 0;
    record.type = 0;
    // MemoryFree puts the release off if a lease still holds the buffer, so dropping the pointer
    // here is enough.
    if (record.own) MemoryFree(record.points);
    record.points = nullptr;
    record.normals = nullptr;
  } else if (!record.own) {
    ZELK_LOG_DEBUG("External shared data could not be reused.");
    // The memory belongs to the caller, so the record must not offer it for reuse; a null `points`
    // fails the match in Create and Clone.
    record.type = 0;
    record.points = nullptr;
    record.normals = nullptr;
  }
  system.Deallocate(map);
}

bool PointMap::IsValid() {
  PointMapSystem& system = PointMaps();
  auto lock = system.Lock();
  return system.IsValid(*this);
}

Size PointMap::GetSize() {
  PointMapSystem& system = PointMaps();
  auto lock = system.Lock();
  if (!system.IsValid(*this)) return {};
  const PointMapSlot& record = system.At(slot);
  return {record.width, record.height};
}

// The lock covers only the lookup. The caller must keep the map alive for as long as it uses the
// pointer.
double* PointMap::GetPointDataPtr() {
  PointMapSystem& system = PointMaps();
  auto lock = system.Lock();
  return system.IsValid(*this) ? system.At(slot).points : nullptr;
}

const double* PointMap::GetPointDataConstPtr() { return GetPointDataPtr(); }

// Null for an invalid map and also for a valid one of type PointsOnly.
double* PointMap::GetNormalDataPtr() {
  PointMapSystem& system = PointMaps();
  auto lock = system.Lock();
  return system.IsValid(*this) ? system.At(slot).normals : nullptr;
}

const double* PointMap::GetNormalDataConstPtr() { return GetNormalDataPtr(); }

// The copy owns its buffer even when the source wraps external memory.
PointMap PointMap::Clone() {
  PointMapSystem& system = PointMaps();
  auto lock = system.Lock();
  if (!system.IsValid(*this)) return {};
  // Taken by value, so the size, type and pointer stay as read while TakeSlot works on the table.
  const PointMapSlot source = system.At(slot);
  const Size size{source.width, source.height};
  const std::size_t count = ValueCount(source.type, source.width, source.height);
  bool reused = false;
  const Handle handle = TakeSlot(
      system, true,
      [&](const PointMapSlot& s) {
        return s.type == source.type && s.width == source.width && s.height == source.height && s.points != nullptr;
      },
      DropKeptBuffer, &reused);
  if (!system.IsValid(handle)) {
    ZELK_LOG_ERROR("Can not create PointMap, since there's no valid slot!");
    return {};
  }
  PointMapSlot& record = system.At(handle.slot);
  double* block = reused ? record.points : static_cast<double*>(MemoryAlloc(count * sizeof(double)));
  if (block == nullptr) {
    system.Deallocate(handle);
    ZELK_LOG_ERROR("Can not allocate memory : {0}!", count);
    return {};
  }
  // Under the lock: the source may otherwise be destroyed by another thread mid-copy.
  std::memcpy(block, source.points, count * sizeof(double));
  FillRecord(record, source.type, size, true, block);
  return FromHandle(handle);
}

// Splits the interleaved points into three arrays, each with room for width × height values;
// normals are not exported. With scale 1000 the point (1, 2, 3) at index i gives x[i] = 1000, y[i]
// = 2000 and z[i] = 3000. The lock is held throughout, so another thread cannot destroy the map
// during the loop.
bool PointMap::GetPointMapSeperated(double* x, double* y, double* z, double scale) {
  PointMapSystem& system = PointMaps();
  auto lock = system.Lock();
  if (!system.IsValid(*this)) {
    ZELK_LOG_ERROR("PointMap not valid");
    return false;
  }
  if (x == nullptr || y == nullptr || z == nullptr) {
    ZELK_LOG_ERROR("nullptr!");
    return false;
  }
  const PointMapSlot& record = system.At(slot);
  const std::size_t n = static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height);
  const double* p = record.points;
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = p[3 * i] * scale;
    y[i] = p[3 * i + 1] * scale;
    z[i] = p[3 * i + 2] * scale;
  }
  return true;
}

}  // namespace Zelk
