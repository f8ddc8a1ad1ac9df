#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace Zelk {

// The grab buffers of the Camera handles: each 32 frames of one byte per pixel, named by a key that
// is never handed out twice, so that a Camera value still holding the key of a released buffer finds
// nothing instead of freed memory. A buffer lives until Release; a camera may write into it until then.
class GrabBuffers {
 public:
  static constexpr int kFrames = 32;

  static GrabBuffers& Instance();

  // A new buffer for frames of width × height; 0 when the memory cannot be had.
  std::uint64_t Create(int width, int height);
  void Release(std::uint64_t key);

  // The buffer's first byte for a camera to write frames into; null when the key names no buffer
  // or its frames are not width × height.
  std::uint8_t* Frames(std::uint64_t key, int width, int height);
  // Whether a burst is armed into the buffer: set by a successful StartGrabbing, cleared when the
  // grab is stopped. False for a key that names no buffer.
  bool Armed(std::uint64_t key);
  void SetArmed(std::uint64_t key, bool armed);
  // Copies frame `position` into `out` (width × height bytes); false when the key names no buffer or
  // its frames are another size.
  bool CopyFrame(std::uint64_t key, int position, int width, int height, std::uint8_t* out);

 private:
  struct Entry {
    std::unique_ptr<std::uint8_t[]> bytes;
    int width = 0;
    int height = 0;
    bool armed = false;
  };

  GrabBuffers() = default;
  // The entry of `key` when its frames are width × height; call with the mutex held.
  Entry* Find(std::uint64_t key, int width, int height);

  std::mutex mutex_;
  std::uint64_t last_key_ = 0;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace Zelk
