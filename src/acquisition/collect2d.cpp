/*
 * Takes one 2D image per selected camera, either by direct capture or lit by the projector through
 * the same triggered collection that 3D uses. Exposure, gain, gamma and region are set first, then
 * frame sizes are read and one-frame buffers made, and only then is anything grabbed. The images
 * end up in the buffers of the camera entries. A step that fails ends the call with its code, and
 * the scope guard still switches automatic exposure off.
 */
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "acquisition/camera_selection.h"
#include "acquisition/collection_report.h"
#include "acquisition/idevice.h"
#include "foundation/error_codes.h"
#include "foundation/log.h"
#include "foundation/scope_guard.h"

namespace Zelk {
namespace {

constexpr const char* kName = "Collect2D";
// The pattern a 2D image is lit with: full light, on a laser board its own index.
constexpr std::int32_t kLitPattern = 20;
// Used in place of kLitPattern when hardware_version equals kLaserBoardVersion.
constexpr std::int32_t kLaserLitPattern = 16;

// Only changes the settings record held by the Brix object; the collection at the end of Collect2D
// is what triggers the board. The caller must hold the collection mutex.
void WriteLitSettings(Brix& brix, const CollectionParam2D& param, std::int32_t exposure_us) {
  BrixSettings& settings = brix.m_brix_settings;
  const BrixInfo& board = brix.m_brix_info;
  settings.brightness = param.brightness;
  settings.cameras = param.camera_index;
  settings.rounds = 1;
  settings.patterns_num = 1;
  settings.exposure_us = exposure_us;
  settings.color = ProjectorColor(board, param.projector_color);
  settings.image_array[0] = board.hardware_version == kLaserBoardVersion ? kLaserLitPattern : kLitPattern;
}

}  // namespace

int IDevice::Collect2D(const CollectionParam2D& param) {
  CameraSelection cameras;
  if (!SelectCameras(m_camera_map, param.camera_index, &cameras)) {
    return CollectionError(kName, Zelk_Error_GeneralError, "Invalid CameraIndex!");
  }
  // A grab lit by the projector rewrites the board's settings and triggers the board: it takes
  // turns with the 3D collections, which do the same.
  std::unique_lock<std::mutex> lock(m_collect_mutex, std::defer_lock);
  // Without the projector the board is not needed, so a missing one is no error and the mutex is
  // not taken. Once taken, it is held until the function returns, through the grab itself.
  if (param.use_projector) {
    if (m_brix == nullptr) return CollectionError(kName, Zelk_Error_GeneralError, "Brix Null!");
    lock.lock();
  }
  std::int32_t exposure_us = 0;
  // Checked with automatic exposure too, because the board's settings take this value whenever the
  // projector is used.
  if (!ExposureMicroseconds(param.exposure_ms, &exposure_us)) {
    return CollectionError(kName, Zelk_Error_OutOfRange,
                           fmt::format("exposure_ms {} is out of range!", param.exposure_ms));
  }

  // Automatic exposure is switched off again on every path, on both cameras, also when switching it
  // on failed for one of them.
  std::unique_ptr<ScopeGuard> end_auto_exposure;
  // Created before exposure is switched on, so a failure there is covered. Being declared after
  // the lock, it is destroyed first, which means a lit collection ends automatic exposure while
  // still holding the mutex.
  if (param.auto_exposure) {
    end_auto_exposure = std::make_unique<ScopeGuard>(
        [first = cameras.first->camera, second = cameras.Two() ? cameras.second->camera : nullptr] {
          EndAutoExposure(kName, *first);
          if (second) EndAutoExposure(kName, *second);
        });
  }
  const int exposure = OnEachCamera(
      kName, param.auto_exposure ? "OpenAutoExposureTime" : "SetExposureTime", cameras, [&](Camera2D& camera) {
        return param.auto_exposure ? camera.OpenAutoExposureTime()
                                   : camera.SetExposureTime(static_cast<float>(exposure_us));
      });
  if (exposure != 0) return exposure;
  if (const int code = SetGainAndGamma(kName, cameras, param.gain, param.gamma)) return code;
  int width = 0;
  int height = 0;
  // When the region is left at its maximum, two cameras share one size: the width comes from the
  // left and the height from the right. Left 1920 × 1200 with right 1280 × 1024 gives 1920 × 1024
  // for both.
  Camera2D& height_from = cameras.Two() ? *cameras.second->camera : cameras.Reference();
  if (const int code =
          RegionSize(cameras.Reference(), height_from, param.roi_width, param.roi_height, &width, &height)) {
    return code;
  }
  if (const int code = ApplyRegion(kName, cameras, width, height, param.roi_x, param.roi_y, param.keep_roi)) {
    return code;
  }
  if (param.use_projector) WriteLitSettings(*m_brix, param, exposure_us);

  // Nothing is allocated or grabbed for a camera whose frame size is unknown.
  FrameSize sizes[2];
  // Read after the region is applied, since that changes the size of the frames the buffers must
  // hold.
  if (const int code = ReadFrameSizes(kName, cameras, sizes)) return code;
  bool lit = param.use_projector;
  // A colour image needs white light, so this overrides the colour that WriteLitSettings chose. A
  // board without white does not fail the call: the image is taken unlit, with a warning.
  if (lit && param.pixel_format == PixelFormat_BGR) {
    if ((m_brix->m_brix_info.projector_support_color & kColorWhite) != 0) {
      m_brix->m_brix_settings.color = kColorWhite;
    } else {
      LogRecord(spdlog::level::warn, kName, "2D Caputre Not Support Use Projector");
      lit = false;
    }
  }
  if (const int code = ReplaceBuffers(kName, cameras, sizes, param.pixel_format, 1)) return code;
  // Direct capture, left camera first. A failure there does not keep the right camera from
  // capturing, and the codes are added.
  if (!lit) {
    int slot = 0;
    Buffer* buffers[2] = {cameras.first->buffer.get(), cameras.Two() ? cameras.second->buffer.get() : nullptr};
    return OnEachCamera(kName, "Capture", cameras,
                        [&](Camera2D& camera) { return camera.Capture(buffers[slot++]->data, param.pixel_format); });
  }
  CameraEntry* first = cameras.first;
  CameraEntry* second = cameras.second;
  // One frame per camera, with no pool and an empty callback: the image is left in the entries'
  // buffers instead of being handed on.
  return _Collection_LostFrameRetransmission(
      m_brix, first->camera, first->buffer.get(), second != nullptr ? second->camera : nullptr,
      second != nullptr ? second->buffer.get() : nullptr, param.pixel_format, 1, nullptr, FrameCallback());
}

}  // namespace Zelk
