/*
 * Runs a plain pattern collection with one frame per projected pattern. Exposure, gain, gamma and
 * region are set on the selected cameras before the pattern burst is prepared, and any failing
 * step ends the call with its code before the board is triggered.
 */
#include <fmt/format.h>

#include "acquisition/collect3d_steps.h"
#include "acquisition/collection_report.h"
#include "foundation/error_codes.h"

namespace Zelk {

int CollectPatterns(const Collect3DContext& context) {
  const PatternCollectSet& set = context.param.pattern_set;
  const CameraSelection& cameras = context.cameras;
  const float exposure_us = static_cast<float>(set.exposure_ms) * 1000.0f;
  if (const int code = OnEachCamera(kCollect3DName, "SetExposureTime", cameras,
                                    [&](Camera2D& camera) { return camera.SetExposureTime(exposure_us); })) {
    if (cameras.Two()) {
      CollectionError(kCollect3DName, code, fmt::format("Failed To Set ExposureTime {}ms", set.exposure_ms));
    }
    return code;
  }
  if (const int code = SetGainAndGamma(kCollect3DName, cameras, set.gain, set.gamma)) return code;
  int width = 0;
  int height = 0;
  Camera2D& reference = cameras.Reference();
  // The reference camera alone decides both width and height, even when two cameras are selected.
  if (const int code = RegionSize(reference, reference, set.roi_width, set.roi_height, &width, &height)) return code;
  if (const int code = ApplyRegion(kCollect3DName, cameras, width, height, set.roi_x, set.roi_y, set.keep_roi)) {
    return code;
  }

  PixelFormat format = PixelFormat_Mono;
  std::int32_t patterns = 0;
  // The 1 stands for a single pass, where max fusion gives its repetition count.
  if (const int code = PreparePatternBurst(context, set, 1, &format, &patterns)) return code;
  // Started after all preparation, so the logged time covers the collection only; it is logged for
  // failed collections as well.
  const SteadyTime start = SteadyNow();
  const int code = CollectSelected(context, format, patterns);
  PrintTimeCost(cameras.Two() ? "Duet Collection Costtime" : "Solo Collection Costtime", start);
  if (code != 0)
    CollectionError(kCollect3DName, code, cameras.Two() ? "Duet Collection Error" : "Solo Collection Error");
  return code;
}

}  // namespace Zelk
