/*
 * Picks the camera entries of a collection and prepares them: gain, gamma, region, frame sizes and
 * new buffers. A caller selects first and hands the same CameraSelection to the later steps, which
 * skip an empty second slot. Regions have to be settled before the frame sizes are read, because
 * those sizes decide how large the new buffers are. Failures come back as nonzero codes, for some
 * steps as a sum over cameras.
 */
#include "acquisition/camera_selection.h"

#include <limits>
#include <memory>

#include "foundation/error_codes.h"

namespace Zelk {
namespace {

// Returns a pointer into the map, so it stays valid only while that entry remains in the map.
CameraEntry* EntryWithCamera(std::map<int, CameraEntry>& cameras, int index) {
  const auto found = cameras.find(index);
  return found != cameras.end() && found->second.camera ? &found->second : nullptr;
}

}  // namespace

bool SelectCameras(std::map<int, CameraEntry>& cameras, std::int32_t camera_index, CameraSelection* selection) {
  if (camera_index == kBothCameras) {
    selection->first = EntryWithCamera(cameras, kLeftCamera);
    selection->second = EntryWithCamera(cameras, kRightCamera);
    // The selection has been written even when this is false, possibly with one entry filled, so
    // callers must go by the result and not by the pointers.
    return selection->first != nullptr && selection->second != nullptr;
  }
  if (camera_index != kLeftCamera && camera_index != kRightCamera) return false;
  selection->first = EntryWithCamera(cameras, camera_index);
  selection->second = nullptr;
  return selection->first != nullptr;
}

int SetGainAndGamma(const char* function, const CameraSelection& cameras, float gain, float gamma) {
  // A gain failure on one camera still lets the other camera be set, but gamma is then not touched
  // on either.
  if (const int code =
          OnEachCamera(function, "SetGain", cameras, [&](Camera2D& camera) { return camera.SetGain(gain); })) {
    return code;
  }
  return OnEachCamera(function, "SetGamma", cameras, [&](Camera2D& camera) { return camera.SetGamma(gamma); });
}

int RegionSize(Camera2D& width_from, Camera2D& height_from, std::int32_t roi_width, std::int32_t roi_height, int* width,
               int* height) {
  // One zero is enough to discard both requested values: 640 × 0 gives the maximum width and the
  // maximum height.
  if (roi_width != 0 && roi_height != 0) {
    *width = roi_width;
    *height = roi_height;
    return Zelk_Error_OK;
  }
  // Both getters run whatever the other returns, and a caller sees the sum of their codes.
  return width_from.GetWidthMax(width) + height_from.GetHeightMax(height);
}

int ApplyRegion(const char* function, const CameraSelection& cameras, int width, int height, std::int32_t x,
                std::int32_t y, bool keep_roi) {
  for (CameraEntry* entry : {cameras.first, cameras.second}) {
    if (entry == nullptr) continue;
    Camera2D& camera = *entry->camera;
    int now_width = 0;
    int now_height = 0;
    int now_x = 0;
    int now_y = 0;
    if (const int code = camera.GetROI(&now_width, &now_height, &now_x, &now_y)) {
      LogRecord(spdlog::level::warn, function,
                fmt::format("GetROI failed on camera {}, ret={}", entry->info.index, code));
      return code;
    }
    // The region is read even with keep_roi, so a camera that cannot report it ends the step in
    // that case too.
    if (keep_roi || (now_width == width && now_height == height && now_x == x && now_y == y)) continue;
    // A refusal by the second camera leaves the first one with its new region; nothing is rolled
    // back.
    if (const int code = camera.SetROI(width, height, x, y)) {
      LogRecord(spdlog::level::warn, function,
                fmt::format("SetROI failed on camera {}, ret={}", entry->info.index, code));
      return code;
    }
  }
  return Zelk_Error_OK;
}

int ReadFrameSizes(const char* function, const CameraSelection& cameras, FrameSize (&sizes)[2]) {
  int slot = 0;
  return OnEachCamera(function, "Reading the frame size", cameras, [&](Camera2D& camera) {
    // The slot advances once per camera visited, left or only camera first, so sizes[0] belongs to
    // cameras.first and sizes[1] to cameras.second.
    FrameSize& size = sizes[slot++];
    return camera.GetWidth(&size.width) + camera.GetHeight(&size.height);
  });
}

int ReplaceBuffers(const char* function, const CameraSelection& cameras, const FrameSize (&sizes)[2],
                   PixelFormat format, std::int32_t frames) {
  std::unique_ptr<Buffer> made[2];
  CameraEntry* entries[2] = {cameras.first, cameras.second};
  for (int i = 0; i < 2; ++i) {
    if (entries[i] == nullptr) continue;
    // Returning here also frees a buffer already made for the first camera, since `made` still
    // owns it.
    if (const int code = MakeBuffer(function, sizes[i].width, sizes[i].height, format, frames, &made[i])) return code;
  }
  for (int i = 0; i < 2; ++i) {
    if (entries[i] != nullptr) entries[i]->buffer = std::move(made[i]);
  }
  return Zelk_Error_OK;
}

std::int32_t ProjectorColor(const BrixInfo& info, std::int32_t requested) {
  const bool single =
      requested == kColorRed || requested == kColorGreen || requested == kColorBlue || requested == kColorWhite;
  // A combination of colours equals none of the single values and so falls back to the calibrated
  // colour, as does a single colour whose bit the board lacks.
  return single && (info.projector_support_color & requested) != 0 ? requested : info.projector_calibration_color;
}

bool ExposureMicroseconds(std::int32_t ms, std::int32_t* us) {
  // The limit is 2147483: that many ms become 2147483000 us, while 2147484 is refused before the
  // multiplication could overflow. *us is not written on refusal.
  constexpr std::int32_t kLimit = std::numeric_limits<std::int32_t>::max() / 1000;
  if (ms > kLimit || ms < -kLimit) return false;
  *us = ms * 1000;
  return true;
}

void EndAutoExposure(const char* function, Camera2D& camera) {
  // Switched off before the read, so that automatic exposure no longer moves the value being read
  // back.
  camera.CloseAutoExposureTime();
  float exposure_us = 0.0f;
  if (const int code = camera.GetExposureTime(&exposure_us)) {
    LogRecord(spdlog::level::warn, function,
              fmt::format("Exposure after automatic exposure unknown, ret={}: the next exposure may be skipped", code));
    return;
  }
  // Setting the value the camera reports changes nothing on the camera, but makes it the kept value
  // in every backend, also in those whose getter does not keep it.
  camera.SetExposureTime(exposure_us);
}

}  // namespace Zelk
