/*
 * Takes the pattern sequence several times over, each pass into its own slice of every camera's
 * buffer, and folds the slices by their per-pixel maximum. Gain, gamma and region are set first,
 * then the in-camera burst if all selected cameras support it, then the pattern burst, whose
 * pattern count fixes the slice size. Each pass sets trigger delay and exposure time, moves the
 * buffers' data pointers to its slice and collects. After the loop the pointers go back to the
 * start, complete passes are fused, and burst count, frame rate control and trigger delay are
 * reset.
 */
#include <fmt/format.h>

#include "acquisition/burst_plan.h"
#include "acquisition/collect3d_steps.h"
#include "acquisition/collection_report.h"
#include "acquisition/max_fusion.h"
#include "foundation/error_codes.h"
#include "foundation/log.h"
#include "foundation/scope_guard.h"

namespace Zelk {
namespace {

void Info(std::string_view text) { LogRecord(spdlog::level::info, kCollect3DName, text); }

// An operation the camera does not offer has nothing to put back.
int Restored(int code) { return code == Zelk_Error_NotOffered ? Zelk_Error_OK : code; }

// Prepares in-camera bursts on every camera: one shot per frame of the camera's own rate, as many
// as fit into the exposure, the rate fixed so that they fill it.
int PrepareInCameraBursts(const CameraSelection& cameras, const FusionCollectSet& set, InCameraBurst* burst) {
  // Exposure times are in microseconds here, so this is 1 ms. Together with the released rate
  // control below it keeps a long exposure or an earlier fixed rate from holding down the rate
  // that is read next.
  if (const int code = OnEachCamera(kCollect3DName, "SetExposureTime", cameras,
                                    [](Camera2D& camera) { return camera.SetExposureTime(1000.0f); })) {
    return code;
  }
  if (const int code = OnEachCamera(kCollect3DName, "SetFrameRateControl", cameras,
                                    [](Camera2D& camera) { return camera.SetFrameRateControl(false, 0.0f); })) {
    return code;
  }
  float fps[2] = {0.0f, 0.0f};
  int slot = 0;
  // The lambda fills fps in the order the cameras are visited, so slot 0 is the only one set for a
  // single camera.
  if (const int code = OnEachCamera(kCollect3DName, "GetResultingFrameRate", cameras,
                                    [&](Camera2D& camera) { return camera.GetResultingFrameRate(&fps[slot++]); })) {
    return code;
  }
  Info(cameras.Two() ? fmt::format("GetResultingFrameRate {} {}!", fps[0], fps[1])
                     : fmt::format("GetResultingFrameRate {}!", fps[0]));
  const std::int32_t shots = ShotsInExposure(fps[0], set.exposure_ms);
  // One plan is applied to both cameras, so rates that give different shot counts for the same
  // exposure are refused.
  if (cameras.Two() && ShotsInExposure(fps[1], set.exposure_ms) != shots) return Zelk_Error_GeneralError;
  *burst = PlanInCameraBurst(shots, set.exposure_ms, set.repetitions);
  Info(fmt::format("SetBurstFrameCount {}!", burst->shots));
  // The rate can be fixed only now, because the plan that holds it is worked out from the
  // free-running rate read above.
  if (const int code = OnEachCamera(kCollect3DName, "SetFrameRateControl", cameras, [&](Camera2D& camera) {
        return camera.SetFrameRateControl(true, burst->frame_rate);
      })) {
    return code;
  }
  Info(fmt::format("SetFrameRateControl to {}!", burst->frame_rate));
  Info(fmt::format("cam_triggerdelay {}!", burst->shot_ms));
  Info(fmt::format("exposure_time {}!", burst->shot_exposure_ms));
  return OnEachCamera(kCollect3DName, "SetBurstFrameCount", cameras,
                      [&](Camera2D& camera) { return camera.SetBurstFrameCount(burst->shots); });
}

}  // namespace

int CollectMaxFusion(const Collect3DContext& context) {
  const FusionCollectSet& set = context.param.fusion_set;
  const CameraSelection& cameras = context.cameras;
  // The exposure is split between the repetitions.
  if (set.repetitions < 1) {
    // Zero would divide by zero in the exposure share below, and a negative count would run no
    // pass at all.
    return CollectionError(kCollect3DName, Zelk_Error_InvalidInput,
                           fmt::format("fusion_set.repetitions {} is out of range!", set.repetitions));
  }
  if (const int code = SetGainAndGamma(kCollect3DName, cameras, set.gain, set.gamma)) return code;
  int width = 0;
  int height = 0;
  // With two cameras the second one is handed to RegionSize as the source of the height, while the
  // reference camera stays the first argument.
  Camera2D& height_from = cameras.Two() ? *cameras.second->camera : cameras.Reference();
  if (const int code = RegionSize(cameras.Reference(), height_from, set.roi_width, set.roi_height, &width, &height)) {
    return code;
  }
  if (const int code = ApplyRegion(kCollect3DName, cameras, width, height, set.roi_x, set.roi_y, set.keep_roi)) {
    return code;
  }
  // One camera without support puts both on the split exposure, since a pass drives all cameras in
  // the same way.
  const bool in_camera =
      cameras.Reference().IsMaxFusionSupported() && (!cameras.Two() || cameras.second->camera->IsMaxFusionSupported());
  InCameraBurst burst;
  if (in_camera) {
    if (const int code = PrepareInCameraBursts(cameras, set, &burst)) return code;
  }

  PixelFormat format = PixelFormat_Mono;
  std::int32_t patterns = 0;
  // Fills in format and patterns, which the slice arithmetic and each collection below rely on.
  if (const int code = PreparePatternBurst(context, set, set.repetitions, &format, &patterns)) return code;
  Buffer* buffers[2] = {cameras.first->buffer.get(), cameras.Two() ? cameras.second->buffer.get() : nullptr};
  // A slice holds one frame per pattern: with 8 patterns, repetition 1 starts 8 frames after
  // Memory(). The cast comes first so that the product is not computed in 32 bits.
  const auto point_at = [&](std::int32_t repetition) {
    for (Buffer* buffer : buffers) {
      if (buffer != nullptr) {
        buffer->data = buffer->Memory() + static_cast<std::ptrdiff_t>(repetition) * patterns * buffer->frame_bytes;
      }
    }
  };
  // The returns inside the loop leave while data points into a later slice; the guard sets it back
  // to the start on those paths too.
  ScopeGuard put_back([&] { point_at(0); });
  const bool laser = context.brix.m_brix_info.hardware_version == kLaserBoardVersion;
  // Widened before multiplying, as a 32-bit product would overflow above 2,147,483 ms.
  const std::int64_t exposure_us = std::int64_t{set.exposure_ms} * 1000;

  int result = Zelk_Error_OK;
  // Kept apart from result so that a setting that fails during an in-camera burst still reaches
  // the resets below.
  int setting_failure = Zelk_Error_OK;
  for (std::int32_t r = 0; r < set.repetitions; ++r) {
    if (!in_camera) {
      // Each repetition exposes its share of the projection, later by its share on a laser board.
      if (laser) {
        // For 11 ms and 2 repetitions the delays are 0 and 5500 microseconds, so the second pass
        // begins where the first one's share ends.
        const float delay = static_cast<float>(r * exposure_us) / static_cast<float>(set.repetitions);
        if (const int code = OnEachCamera(kCollect3DName, "SetTriggerDelay", cameras,
                                          [&](Camera2D& camera) { return camera.SetTriggerDelay(delay); })) {
          return CollectionError(kCollect3DName, code, "SetTriggerDelay failed!");
        }
      }
      // The share is a whole-number division plus 1 ms: 11000 / 2 + 1000 gives 6500 microseconds,
      // so neighbouring passes overlap slightly.
      const auto shot = static_cast<float>(exposure_us / set.repetitions + 1000);
      if (const int code = OnEachCamera(kCollect3DName, "SetExposureTime", cameras,
                                        [&](Camera2D& camera) { return camera.SetExposureTime(shot); })) {
        return CollectionError(kCollect3DName, code, "SetExposureTime Error");
      }
    } else {
      // Pass r is shifted by r shot lengths, converted from milliseconds to microseconds, so each
      // pass records a different shot of every pattern.
      const float delay = static_cast<float>(r) * burst.shot_ms * 1000.0f;
      if (const int code = OnEachCamera(kCollect3DName, "SetTriggerDelay", cameras,
                                        [&](Camera2D& camera) { return camera.SetTriggerDelay(delay); })) {
        setting_failure = CollectionError(kCollect3DName, code, "SetTriggerDelay failed!");
        // Leaves the loop instead of the function, because the burst count set before the loop
        // still has to go back to 1.
        break;
      }
      const auto shot = static_cast<float>(burst.shot_exposure_ms) * 1000.0f;
      if (const int code = OnEachCamera(kCollect3DName, "SetExposureTime", cameras,
                                        [&](Camera2D& camera) { return camera.SetExposureTime(shot); })) {
        setting_failure = CollectionError(kCollect3DName, code, "SetExposureTime Error");
        break;
      }
    }
    point_at(r);
    result = CollectSelected(context, format, patterns);
    if (result != 0) {
      // Called for the log and the last-error message only; result already holds the code that is
      // returned.
      CollectionError(kCollect3DName, result, "Solo Collection Error");
      break;
    }
  }
  point_at(0);
  // Fusion needs every slice filled. After an early break the later slices hold no frames of this
  // collection and would spoil the maximum.
  if (result == 0 && setting_failure == 0) {
    for (Buffer* buffer : buffers) {
      if (buffer != nullptr) FuseRepetitionsByMaximum(buffer, patterns, set.repetitions);
    }
  }

  // This reset runs after split exposures too, where a camera may not offer a burst count;
  // Restored turns that answer into success.
  int restore = OnEachCamera(kCollect3DName, "SetBurstFrameCount", cameras,
                             [](Camera2D& camera) { return Restored(camera.SetBurstFrameCount(1)); }) +
                setting_failure;
  if (restore == 0) {
    restore = OnEachCamera(kCollect3DName, "SetFrameRateControl", cameras,
                           [](Camera2D& camera) { return Restored(camera.SetFrameRateControl(false, 0.0f)); });
  }
  if (restore == 0) {
    restore = OnEachCamera(kCollect3DName, "SetTriggerDelay", cameras,
                           [](Camera2D& camera) { return Restored(camera.SetTriggerDelay(0.0f)); });
  }
  // A non-zero restore, which also carries a setting failure, takes precedence over the
  // collection's own result.
  return restore != 0 ? restore : result;
}

}  // namespace Zelk
