/*
 * Keeps blocks of frame memory in a map under rising numeric keys, so that callers hold a key
 * instead of a pointer. Create adds a block, Frames hands out its address for writing, CopyFrame
 * reads one frame back and Release frees it. One mutex guards the map and the key counter, but not
 * writes made through an address from Frames, so such writing must have ended before Release.
 */
#include "api/grab_buffers.h"

#include <cstring>
#include <new>

namespace Zelk {

GrabBuffers& GrabBuffers::Instance() {
  // Never torn down: a camera left grabbing when the process ends may still write into a buffer.
  static GrabBuffers* const buffers = new GrabBuffers();
  return *buffers;
}

GrabBuffers::Entry* GrabBuffers::Find(std::uint64_t key, int width, int height) {
  const auto found = entries_.find(key);
  // A wrong size counts as an unknown key, which keeps offsets computed from the caller's width
  // and height inside the block.
  if (found == entries_.end() || found->second.width != width || found->second.height != height) return nullptr;
  return &found->second;
}

std::uint64_t GrabBuffers::Create(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const std::size_t bytes =
      static_cast<std::size_t>(kFrames) * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Cleared, so that a frame read before it was grabbed shows no earlier content.
  std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[bytes]());
  if (!memory) return 0;
  // Taken only now, so that clearing a large block does not hold up other callers.
  const std::lock_guard<std::mutex> lock(mutex_);
  // Incremented before use: the first key is 1, which leaves 0 free to mean failure.
  const std::uint64_t key = ++last_key_;
  entries_[key] = Entry{std::move(memory), width, height, false};
  return key;
}

void GrabBuffers::Release(std::uint64_t key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(key);
}

std::uint8_t* GrabBuffers::Frames(std::uint64_t key, int width, int height) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Entry* entry = Find(key, width, height);
  return entry != nullptr ? entry->bytes.get() : nullptr;
}

bool GrabBuffers::Armed(std::uint64_t key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(key);
  return found != entries_.end() && found->second.armed;
}

void GrabBuffers::SetArmed(std::uint64_t key, bool armed) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = entries_.find(key);
  if (found != entries_.end()) found->second.armed = armed;
}

bool GrabBuffers::CopyFrame(std::uint64_t key, int position, int width, int height, std::uint8_t* out) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const Entry* entry = Find(key, width, height);
  if (entry == nullptr || position < 0 || position >= kFrames) return false;
  const std::size_t frame = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // At 640 x 480, position 2 starts at byte 614400. The lock is held during the copy, so Release
  // cannot free the block meanwhile.
  std::memcpy(out, entry->bytes.get() + static_cast<std::size_t>(position) * frame, frame);
  return true;
}

}  // namespace Zelk
