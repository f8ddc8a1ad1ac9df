/*
 * Post-processes a decoded Solo capture in place: the engine's millimetre points are first written
 * into the point map, and each later step rewrites that same array. The order matters because the
 * unit changes midway: noise removal and the output frame work in millimetres, while normals,
 * smoothing and down-sampling work in metres. The depth map is filled at the moment of conversion,
 * so it shows the output frame but not the later smoothing or down-sampling.
 */
#include "api/solo_points.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/capture_tail.h"
#include "api/transform_points.h"
#include "reconstruction/noise_removal.h"
#include "reconstruction/normal_map.h"
#include "reconstruction/point_map_filters.h"

namespace Zelk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kNeighbourWindow = 7;
constexpr int kNoiseRemovalThreads = 12;

void RemoveNoise(const PublicCall& call, double* points, int width, int height, const Solo::CaptureOptions& o) {
  const Stopwatch watch;
  double distance = o.noise_removal_distance;
  int count = o.noise_removal_point_number;
  if (o.use_auto_noise_removal) {
    // Four times the estimated spacing: 0.5 mm between points gives a 2 mm distance, and a spacing
    // above 5 mm exceeds the limit of 20.
    distance = 4.0 * EstimatePointSpacing(points, width, height);
    if (distance < 0 || distance > 20) {
      call.Fail(503, spdlog::level::err, "auto noise removal distance {} is invalid, set to 0", distance);
      distance = 0;
    }
    // One point in ten thousand pixels, rounded down: 1920 x 1200 gives 230, and a map below 10000
    // pixels gives 0, which skips the removal.
    count = static_cast<int>(static_cast<double>(width) * height * 0.0001);
  }
  // Either value at zero turns the step off. A NaN distance passes the range check above but fails
  // this comparison, so it skips the removal too.
  if (distance > 0 && count > 0) RemoveSmallClusters(points, width, height, count, kNoiseRemovalThreads, distance);
  call.Log(spdlog::level::info, "noise removal cost: {} seconds.", watch.Seconds());
}

// Metres, the depth of every point, and no normals where none are computed.
void ToMetres(double* points, double* depth, double* normals, std::int64_t count, bool clear_normals) {
#pragma omp parallel for schedule(static)
  // Each pass touches only point i, its depth and its normal, so the threads need no locking.
  for (std::int64_t i = 0; i < count; ++i) {
    double* p = points + 3 * i;
    p[0] *= 0.001;
    p[1] *= 0.001;
    p[2] *= 0.001;
    depth[i] = p[2];
    // Overwrites normals that an earlier capture may have left in the map.
    if (clear_normals) {
      double* n = normals + 3 * i;
      n[0] = n[1] = n[2] = kNaN;
    }
  }
}

}  // namespace

void FinishSoloPoints(const PublicCall& call, SoloImpl& record, const Solo::CaptureOptions& o,
                      const SoloOutputFrame& frame) {
  SoloFpp& engine = *record.engine;
  // The engine's size, not the maps', bounds every loop below, so the maps must hold at least
  // width x height entries.
  const int width = engine.width;
  const int height = engine.height;
  const std::int64_t count = std::int64_t{width} * height;
  double* points = record.point_map.GetPointDataPtr();
  double* normals = record.point_map.GetNormalDataPtr();
  // The distance between neighbouring points at the calibration's working distance, in metres.
  const double spacing = std::fabs(static_cast<double>(record.extrinsic[11]) / record.camera_matrix[0]);

  // Both branches fill the whole working array from the engine; nothing before this has written
  // the current capture into it.
  if (o.filter_range > 0) {
    FilterByNeighbourDistance(engine.XYZBlock(), points, width, height, kNeighbourWindow,
                              NeighbourDistanceThreshold(o.filter_range));
  } else {
    engine.WritePointMap(points, kNaN);
  }
  // Must stay ahead of ToMetres, since its distances are compared with millimetre coordinates.
  RemoveNoise(call, points, width, height, o);
  if (frame.applied) {
    const Stopwatch watch;
    TransformPoints(frame.rotation, frame.translation, points, static_cast<std::size_t>(count) * 3);
    call.Log(spdlog::level::info, "TransformPoints cost: {} seconds.", watch.Seconds());
  }
  ToMetres(points, record.depth_map.GetDataPtr(), normals, count, !o.calc_normal);
  if (o.calc_normal) {
    const Stopwatch watch;
    if (o.calc_normal_radius == 0) call.Log(spdlog::level::warn, "the radius of calculating normal equal to 0");
    // The camera centre is in millimetres, but the points are already in metres here.
    const double viewpoint[3] = {frame.camera_centre[0] * 0.001, frame.camera_centre[1] * 0.001,
                                 frame.camera_centre[2] * 0.001};
    ComputeNormalMap(points, width, height, static_cast<unsigned int>(o.calc_normal_radius), normals, viewpoint,
                     &record.normal_scratch.block, &record.normal_scratch.size);
    call.Log(spdlog::level::info, "calc normal map: {} seconds.", watch.Seconds());
  }
  if (o.smoothness >= SmoothnessLevel_Weak && o.smoothness <= SmoothnessLevel_Strong) {
    // The window grows with the level: an enum value of 1 gives radius 3, the next one 4. Levels
    // outside Weak to Strong skip smoothing.
    const int radius = 2 + static_cast<int>(o.smoothness);
    // Source and destination are the same array. A depth translation of 0.6 m and a focal length
    // of 2400 pixels would give a spacing of 0.00025 m.
    SmoothPointMap(points, points, width, height, nullptr, radius, spacing, -1, 0.5, 0);
  }
  if (o.downsample_distance > 0) {
    DownsamplePointMap(points, points, width, height, nullptr, 0, o.downsample_distance, spacing, kNaN);
  }
}

}  // namespace Zelk
