#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>

#include "acquisition/collection_param.h"
#include "acquisition/idevice.h"
#include "board/brix.h"
#include "foundation/log.h"

namespace Zelk {

// The camera steps that the 3D and 2D collections share. Internal to acquisition.

// The cameras of one collection: the left or only camera first, the right camera second when both
// are collected. The first camera is the reference whose record and pixel format decide for both.
struct CameraSelection {
  CameraEntry* first = nullptr;
  CameraEntry* second = nullptr;
  bool Two() const { return second != nullptr; }
  Camera2D& Reference() const { return *first->camera; }
  std::int32_t Mask() const { return Two() ? kBothCameras : first->info.index; }
};

// The entries camera_index names (6 both, 4 or 2 one); false for any other index and for a missing
// entry or an entry that holds no camera.
bool SelectCameras(std::map<int, CameraEntry>& cameras, std::int32_t camera_index, CameraSelection* selection);

// Where a step applies to two cameras it runs on the left camera, then on the right one, and the
// codes are added (callers compare the sums); each camera's own failing code is logged under
// `function`, so the sum can be told apart.
template <class Step>
int OnEachCamera(const char* function, const char* what, const CameraSelection& cameras, Step&& step) {
  int sum = 0;
  for (CameraEntry* entry : {cameras.first, cameras.second}) {
    if (entry == nullptr) continue;
    const int code = step(*entry->camera);
    if (code != 0) {
      LogRecord(spdlog::level::warn, function,
                fmt::format("{} failed on camera {}, ret={}", what, entry->info.index, code));
    }
    sum += code;
  }
  return sum;
}

// SetGain, then SetGamma, on each camera; the first step that fails ends with its code.
int SetGainAndGamma(const char* function, const CameraSelection& cameras, float gain, float gamma);

// The region's size: roi_width × roi_height, or, when either is 0, the width of `width_from` and
// the height of `height_from` at their maximum.
int RegionSize(Camera2D& width_from, Camera2D& height_from, std::int32_t roi_width, std::int32_t roi_height, int* width,
               int* height);

// Sets the region on each camera where it differs (unless keep_roi); a failing GetROI or SetROI
// ends with its code.
int ApplyRegion(const char* function, const CameraSelection& cameras, int width, int height, std::int32_t x,
                std::int32_t y, bool keep_roi);

// One camera's frame size.
struct FrameSize {
  int width = 0;
  int height = 0;
};

// Each selected camera's current frame size (first, second); the sum of the getters' codes. Each
// camera's buffer is sized from that camera, so two cameras of different size each get theirs.
int ReadFrameSizes(const char* function, const CameraSelection& cameras, FrameSize (&sizes)[2]);

// New buffers of `frames` frames for the selected cameras. All are made before any replaces its
// entry's buffer, so a refusal leaves the previous buffers in place.
int ReplaceBuffers(const char* function, const CameraSelection& cameras, const FrameSize (&sizes)[2],
                   PixelFormat format, std::int32_t frames);

// The board's calibrated colour, or `requested` when it is one colour that the board supports.
std::int32_t ProjectorColor(const BrixInfo& info, std::int32_t requested);

// Milliseconds as the microseconds that cameras and board take; false when they do not fit in 32 bits.
bool ExposureMicroseconds(std::int32_t ms, std::int32_t* us);

// After a collection with automatic exposure: switches it off and has the camera's kept exposure
// read back, so its setter does not skip the next exposure as already set (the automatic exposure
// changed the camera's value behind the kept one).
void EndAutoExposure(const char* function, Camera2D& camera);

}  // namespace Zelk
