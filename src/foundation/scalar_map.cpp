/*
 * Keeps depth and confidence maps in two separate slot stores and runs both through the same
 * functions, with the kind choosing the store. Create takes a slot and gives it a recycled, new or
 * caller-supplied buffer; Destroy either frees the buffer or leaves it in the slot for a later
 * Create of the same size. Slots are read and changed under their store's lock, and own records
 * whether the buffer may be freed here.
 */
#include <cstring>

#include "foundation/buffer_leases.h"
#include "foundation/kept_buffer.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/scalar_map_store.h"

namespace Zelk {

ScalarMapSystem& DepthMaps() {
  static ScalarMapSystem system;
  return system;
}

ScalarMapSystem& ConfidenceMaps() {
  static ScalarMapSystem system;
  return system;
}

namespace ScalarMaps {
namespace {

constexpr std::int32_t kMaxSide = 99999;

bool SideInRange(std::int32_t side) { return side >= 1 && side <= kMaxSide; }

ScalarMapSystem& SystemOf(ScalarMapKind kind) { return kind == ScalarMapKind::Depth ? DepthMaps() : ConfidenceMaps(); }

// Frees only a buffer the slot owns; one shared by a caller is just forgotten. Clearing the
// pointer prevents a second free.
void DropKeptBuffer(ScalarMapSlot& slot) {
  if (slot.own && slot.data != nullptr) MemoryFree(slot.data);
  slot.data = nullptr;
}

}  // namespace

Handle Create(ScalarMapKind kind, Size size, double* data, bool own) {
  const bool depth = kind == ScalarMapKind::Depth;
  if (!SideInRange(size.width) || !SideInRange(size.height)) {
    if (depth) {
      ZELK_LOG_ERROR("Can not create image by invalid size of pixelsize!");
    } else {
      ZELK_LOG_ERROR("Wrong size: ({0},{1})", size.width, size.height);
    }
    return {};
  }
  // Widened before multiplying, because 99999 x 99999 = 9,999,800,001 does not fit in 32 bits.
  const std::size_t count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);

  ScalarMapSystem& system = SystemOf(kind);
  auto lock = system.Lock();
  bool reused = false;
  const Handle handle = TakeSlot(
      system, own,
      [&](const ScalarMapSlot& s) {
        // A kept buffer fits only with the same width and height, not merely the same area, and
        // not while it is leased.
        return s.own && s.width == size.width && s.height == size.height && s.data != nullptr && !BufferLeased(s.data);
      },
      DropKeptBuffer, &reused);
  if (!system.IsValid(handle)) {
    if (depth) {
      ZELK_LOG_ERROR("Can not create since no valid handle is allocated!");
    } else {
      ZELK_LOG_ERROR("Can not create confidence map, since there's no valid slot!");
    }
    return {};
  }
  ScalarMapSlot& record = system.At(handle.slot);
  double* buffer = reused ? record.data : nullptr;
  bool owns = true;
  // Only caller data with own == false is shared and later left unfreed. Without data the map gets
  // its own buffer, whatever own says.
  if (data != nullptr && !own) {
    buffer = data;
    owns = false;
  } else if (buffer == nullptr) {
    buffer = static_cast<double*>(MemoryAlloc(count * sizeof(double)));
    if (buffer == nullptr) {
      // Gives the slot back, or a failed allocation would use it up for good.
      system.Deallocate(handle);
      if (depth) {
        ZELK_LOG_ERROR("Can not allocat image memory! Memory is used up ?!");
      } else {
        ZELK_LOG_ERROR("Can not allocate memory : {0}!", count);
      }
      return {};
    }
  }
  record.width = size.width;
  record.height = size.height;
  record.own = owns;
  record.data = buffer;
  lock.unlock();

  // The copy runs after the unlock, so a large map does not hold up others of its kind.
  if (data != nullptr && own) {
    if (depth) ZELK_LOG_DEBUG("Copy data from external data.");
    std::memcpy(buffer, data, count * sizeof(double));
  }
  return handle;
}

void Destroy(ScalarMapKind kind, Handle handle, bool no_reuse) {
  ScalarMapSystem& system = SystemOf(kind);
  auto lock = system.Lock();
  if (!system.IsValid(handle)) {
    if (kind == ScalarMapKind::Depth) {
      ZELK_LOG_WARN("Destroying an invalid image!");
    } else {
      ZELK_LOG_WARN("Destroying an invalid pointmap!");
    }
    return;
  }
  ScalarMapSlot& record = system.At(handle.slot);
  if (no_reuse) {
    record.width = 0;
    record.height = 0;
    if (record.own) MemoryFree(record.data);
    // With no_reuse false, an owned buffer skips both branches and keeps its size and data, which
    // is what Create looks for.
    record.data = nullptr;
  } else if (!record.own) {
    ZELK_LOG_DEBUG("External shared data could not be reused.");
    if (kind == ScalarMapKind::Depth) {
      record.width = 0;
      record.height = 0;
    }
    record.data = nullptr;
  }
  system.Deallocate(handle);
}

bool IsValid(ScalarMapKind kind, Handle handle) {
  ScalarMapSystem& system = SystemOf(kind);
  auto lock = system.Lock();
  return system.IsValid(handle);
}

Size GetSize(ScalarMapKind kind, Handle handle) {
  ScalarMapSystem& system = SystemOf(kind);
  auto lock = system.Lock();
  if (!system.IsValid(handle)) return {};
  const ScalarMapSlot& record = system.At(handle.slot);
  return {record.width, record.height};
}

// The lock covers only the lookup. The returned pointer must not be used after the map is
// destroyed, since an owned buffer may be freed or reused.
double* GetDataPtr(ScalarMapKind kind, Handle handle) {
  ScalarMapSystem& system = SystemOf(kind);
  auto lock = system.Lock();
  return system.IsValid(handle) ? system.At(handle.slot).data : nullptr;
}

}  // namespace ScalarMaps
}  // namespace Zelk
