/*
 * Collects a laser line scan, in which each camera takes a burst of frames while one long pattern
 * is projected. The cameras are configured first, since their resulting frame rate fixes the burst
 * length, and that length then sizes the buffers and the collection. Board settings are written
 * next, and the frame format follows from their colour. After the collection, burst count and
 * per-line region mode are switched back, and the codes of that step are combined with the
 * collection's result.
 */
#include <fmt/format.h>

#include <vector>

#include "acquisition/burst_plan.h"
#include "acquisition/collect3d_steps.h"
#include "acquisition/collection_report.h"
#include "acquisition/pattern_mode_table.h"
#include "foundation/error_codes.h"

namespace Zelk {
namespace {

// The row of the one long pattern a line scan projects.
constexpr PatternMode kLineScanPattern{11};

// Gives the failures here the log name shared by 3D collections and returns a code, so that a
// check can report and leave in one statement.
int Fail(int code, std::string_view message) { return CollectionError(kCollect3DName, code, message); }

// Sets each camera's per-line region where it differs from the record's.
int ApplyDynamicRegions(const CameraSelection& cameras, const LineScanCollectSet& set) {
  for (CameraEntry* entry : {cameras.first, cameras.second}) {
    if (entry == nullptr) continue;
    // A lone camera sits in `first` whichever side it is on, and so takes left_lines.
    const bool right = entry == cameras.second;
    std::vector<short> lines;
    int x = 0;
    int width = 0;
    int height = 0;
    if (const int code = entry->camera->GetDynamicROI(&lines, &x, &width, &height)) {
      return Fail(code, "Get DynamicROI fails");
    }
    std::vector<short> wanted(right ? set.right_lines.begin() : set.left_lines.begin(),
                              right ? set.right_lines.end() : set.left_lines.end());
    // Skips the write when nothing differs. The lines count as equal only with the same length,
    // values and order.
    if (x == set.roi_x && width == set.roi_width && height == set.roi_height && lines == wanted) continue;
    // Passed as local copies, so the record keeps its values whatever the setter does with its
    // arguments.
    int wanted_x = set.roi_x;
    int wanted_width = set.roi_width;
    int wanted_height = set.roi_height;
    if (const int code = entry->camera->SetDynamicROI(wanted, wanted_x, wanted_width, wanted_height)) {
      return Fail(code, right ? "Failed to set DynamicROI" : "Get DynamicROI fails");
    }
  }
  return Zelk_Error_OK;
}

// The order of steps counts: exposure and region come before the frame rate is read, because both
// bear on how fast a camera can run, and the burst count can only be set once that rate is known.
int ConfigureCameras(const CameraSelection& cameras, const LineScanCollectSet& set, std::int32_t* burst) {
  // Already in microseconds in the record, unlike the projector's exposure, which is in
  // milliseconds and is converted for the board.
  const auto exposure_us = static_cast<float>(set.camera_exposure_us);
  if (const int code = OnEachCamera(kCollect3DName, "SetExposureTime", cameras,
                                    [&](Camera2D& camera) { return camera.SetExposureTime(exposure_us); })) {
    return code;
  }
  if (const int code = SetGainAndGamma(kCollect3DName, cameras, set.gain, set.gamma)) return code;
  // Set without first comparing it with the current region, and with the vertical offset fixed at
  // 0.
  if (const int code = OnEachCamera(kCollect3DName, "SetROI", cameras, [&](Camera2D& camera) {
        return camera.SetROI(set.roi_width, set.roi_height, set.roi_x, 0);
      })) {
    return Fail(code, "Set roi failed!");
  }
  // Index 0 is the left or only camera; index 1 stays 0 and unused with a single camera.
  float fps[2] = {0.0f, 0.0f};
  int slot = 0;
  if (const int code = OnEachCamera(kCollect3DName, "GetResultingFrameRate", cameras,
                                    [&](Camera2D& camera) { return camera.GetResultingFrameRate(&fps[slot++]); })) {
    return Fail(code, "Get fps failed!");
  }
  // Frames each camera takes while the pattern is projected.
  const auto frames = [&](float rate) {
    // Projecting for 500 ms at 120 frames per second gives 500 × 120 / 1000 = 60 frames. A
    // fraction is dropped, so 49.95 becomes 49.
    return TruncatedToInt(static_cast<float>(set.projector_exposure_ms) * rate / 1000.0f);
  };
  *burst = frames(fps[0]);
  // One count serves both cameras' bursts and buffers, so the two must agree. Whole frames are
  // compared, not rates: over 500 ms, 120 and 120.9 both give 60 and pass.
  if (cameras.Two() && frames(fps[1]) != *burst) {
    return Fail(Zelk_Error_GeneralError,
                fmt::format("BurstFrame left not equals right, left:{}, right:{}", *burst, frames(fps[1])));
  }
  if (const int code = OnEachCamera(kCollect3DName, "SetBurstFrameCount", cameras,
                                    [&](Camera2D& camera) { return camera.SetBurstFrameCount(*burst); })) {
    return Fail(code, "Set BurstFrame failed!");
  }
  if (const int code = OnEachCamera(kCollect3DName, "SetDynamicROIMode", cameras,
                                    [](Camera2D& camera) { return camera.SetDynamicROIMode(1); })) {
    return Fail(code, "Set DynamicROIMode failed!");
  }
  // Comes last, once per-line mode is on and the common region is set.
  return ApplyDynamicRegions(cameras, set);
}

int WriteLineScanSettings(const Collect3DContext& context, const LineScanCollectSet& set) {
  const BrixInfo& board = context.brix.m_brix_info;
  // Any other board is refused before its settings are touched, as are a wrong table row and an
  // exposure out of range.
  if (board.hardware_version != kLaserBoardVersion) return Fail(Zelk_Error_GeneralError, "Only Suppored By Laser");
  const auto& table = PatternModeImageTable();
  const auto row = table.find(kLineScanPattern);
  // patterns_num is fixed at 1 below, so a row with more indices could not be projected in full.
  if (row == table.end() || row->second.size() != 1) return Zelk_Error_GeneralError;
  std::int32_t exposure_us = 0;
  if (!ExposureMicroseconds(set.projector_exposure_ms, &exposure_us)) {
    return Fail(Zelk_Error_OutOfRange,
                fmt::format("projector_exposure_ms {} is out of range!", set.projector_exposure_ms));
  }
  BrixSettings& settings = context.brix.m_brix_settings;
  settings.patterns_num = 1;
  settings.image_array[0] = row->second.front();
  settings.cameras = context.cameras.Mask();
  settings.rounds = 1;
  settings.brightness = set.brightness;
  // Cleared explicitly, since a pattern collection may have left a wait in the same settings.
  settings.trigger_wait = 0;
  settings.exposure_us = exposure_us;
  settings.color = ProjectorColor(board, set.projector_color);
  return Zelk_Error_OK;
}

}  // namespace

int CollectLineScan(const Collect3DContext& context) {
  const LineScanCollectSet& set = context.param.line_scan_set;
  const CameraSelection& cameras = context.cameras;
  std::int32_t burst = 0;
  if (const int code = ConfigureCameras(cameras, set, &burst)) return code;
  FrameSize sizes[2];
  // Read only after the regions are configured, so the buffers match the frames the cameras will
  // deliver.
  if (ReadFrameSizes(kCollect3DName, cameras, sizes) != 0) return Zelk_Error_GeneralError;
  if (const int code = WriteLineScanSettings(context, set)) return code;
  const PixelFormat format = PatternFrameFormat(cameras.Reference(), context.brix.m_brix_settings.color);
  // Each camera gets room for the whole burst, the same count that is passed to the collection
  // below.
  if (const int code = ReplaceBuffers(kCollect3DName, cameras, sizes, format, burst)) return code;

  const SteadyTime start = SteadyNow();
  CameraEntry* first = cameras.first;
  CameraEntry* second = cameras.second;
  const int result = _Collection_LineScan(
      &context.brix, first->camera, first->buffer.get(), second != nullptr ? second->camera : nullptr,
      second != nullptr ? second->buffer.get() : nullptr, format, burst, context.pool, context.callback);
  PrintTimeCost("LineScan Collection Costtime", start);
  // Only reports the failure and carries on, so that the cameras are still switched back.
  if (result != 0) Fail(result, "LineScan Collection Error");

  // Burst count and per-line region are switched back on every camera, whatever failed.
  int restore = OnEachCamera(kCollect3DName, "SetBurstFrameCount", cameras,
                             [](Camera2D& camera) { return camera.SetBurstFrameCount(1); });
  // Runs even if resetting the burst count failed, and its codes are added to that sum.
  restore += OnEachCamera(kCollect3DName, "SetDynamicROIMode", cameras,
                          [](Camera2D& camera) { return camera.SetDynamicROIMode(0); });
  // A failed switch-back outranks the collection's own code, which has already been reported
  // above. Zero therefore means that both went through.
  return restore != 0 ? restore : result;
}

}  // namespace Zelk
