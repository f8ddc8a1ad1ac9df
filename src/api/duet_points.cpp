/*
 * Turns the engine's matched points into the maps of a Duet record. FinishDuetPoints works on one
 * point buffer throughout: Scatter lays the matches out on the pixel grid, the points are moved
 * and scaled in place, and RemoveNoise thins them out. Depth and normals are then derived from
 * that buffer before the optional smoothing, bilateral and down-sampling steps rewrite it. The
 * order matters, because each step expects the units and the points that the step before it left.
 */
#include "api/duet_points.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/capture_tail.h"
#include "api/transform_points.h"
#include "reconstruction/depth_filters.h"
#include "reconstruction/noise_removal.h"
#include "reconstruction/normal_map.h"
#include "reconstruction/point_map_filters.h"

namespace Zelk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kNoiseRemovalThreads = 12;
// Beyond this an automatic noise-removal distance (metres) means the spacing estimate went wrong.
constexpr double kLargestAutoDistance = 0.02;

// Each matched point at its left pixel; a record outside the map (or of no match) places nothing.
void Scatter(const DuetFpp& engine, double* points, int width, int height) {
  std::fill(points, points + 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kNaN);
  const double* records = engine.Records();
  const double* xyz = engine.Points();
  for (int i = 0; i < engine.point_count; ++i) {
    const double column = records[4 * i];
    const double row = records[4 * i + 1];
    // Written as a negated range test so that a NaN column or row, which fails every comparison,
    // is skipped too.
    if (!(column >= 0 && column < width && row >= 0 && row < height)) continue;
    // The casts drop the fraction: column 10.7, row 2.3 in a map 1000 wide gives pixel 2010. When
    // two records share a pixel, the later one wins.
    const std::size_t pixel =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
    std::copy(xyz + 3 * static_cast<std::size_t>(i), xyz + 3 * static_cast<std::size_t>(i) + 3, points + 3 * pixel);
  }
}

void RemoveNoise(const PublicCall& call, double* points, int width, int height, const Duet::CaptureOptions& o) {
  const Stopwatch watch;
  double distance = o.noise_removal_distance * 0.001;
  int count = o.noise_removal_point_number;
  if (o.use_auto_noise_removal) {
    // The map is already in metres here, so a spacing of 0.0005 gives a distance of 0.002.
    distance = 4.0 * EstimatePointSpacing(points, width, height);
    // One point per 10000 pixels: 1280 x 1024 gives 131. A map of fewer than 10000 pixels gives 0,
    // which skips the removal below.
    count = static_cast<int>(static_cast<double>(width) * height * 0.0001);
    // The negated form also catches a NaN estimate.
    if (!(distance >= 0 && distance <= kLargestAutoDistance)) {
      call.Fail(503, spdlog::level::err, "auto noise removal distance {} is invalid, set to 0", distance);
      distance = 0;
    }
  }
  if (distance > 0 && count > 0) RemoveSmallClusters(points, width, height, count, kNoiseRemovalThreads, distance);
  call.Log(spdlog::level::info, "noise removal cost: {} seconds.", watch.Seconds());
}

}  // namespace

void FinishDuetPoints(const PublicCall& call, DuetImpl& record, const Duet::CaptureOptions& o,
                      const DuetOutputFrame& frame) {
  const int width = record.size.width;
  const int height = record.size.height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  double* points = record.point_map.GetPointDataPtr();
  double* normals = record.point_map.GetNormalDataPtr();
  double* depth = record.depth_map.GetDataPtr();
  // The distance between neighbouring points at the calibration's working distance, in metres.
  const double spacing = std::fabs(static_cast<double>(record.left_extrinsic[11]) / record.left_camera_matrix[0]);

  Scatter(*record.engine, points, width, height);
  // The move comes before the scaling because the frame's translation is in millimetres, as the
  // points still are.
  if (frame.applied) TransformPoints(frame.rotation, frame.translation, points, count * 3);
  for (std::size_t i = 0; i < count * 3; ++i) points[i] *= 0.001;
  RemoveNoise(call, points, width, height, o);
  // Depth is copied after noise removal but before the filters below, so smoothing and
  // down-sampling change the point map and not the depth map.
  for (std::size_t i = 0; i < count; ++i) depth[i] = points[3 * i + 2];
  if (o.calc_normal) {
    const Stopwatch watch;
    if (o.calc_normal_radius == 0) call.Log(spdlog::level::warn, "the radius of calculating normal equal to 0");
    const double viewpoint[3] = {frame.camera_centre[0] * 0.001, frame.camera_centre[1] * 0.001,
                                 frame.camera_centre[2] * 0.001};
    ComputeNormalMap(points, width, height, static_cast<unsigned int>(o.calc_normal_radius), normals, viewpoint,
                     &record.normal_scratch.block, &record.normal_scratch.size);
    call.Log(spdlog::level::info, "calc normal map: {} seconds", watch.Seconds());
  } else {
    // The map lives across captures: normals of an earlier capture must not stay beside new points.
    std::fill(normals, normals + 3 * count, kNaN);
  }
  if (o.smoothness >= SmoothnessLevel_Weak && o.smoothness <= SmoothnessLevel_Strong) {
    // The radius grows with the level's enum value: a value of 1 gives 3.
    const int radius = 2 + static_cast<int>(o.smoothness);
    SmoothPointMap(points, points, width, height, nullptr, radius, spacing, -1.0, 0.5, 0);
  }
  // The depth sigma is converted from millimetres to metres to match the points; the space sigma
  // is passed on as it is.
  if (o.bilateral_filter_depth_sigma > 0 && o.bilateral_filter_space_sigma > 0 && o.bilateral_filter_kernal_size > 2) {
    BilateralFilterPointMap(points, width, height, o.bilateral_filter_kernal_size,
                            o.bilateral_filter_depth_sigma * 0.001, o.bilateral_filter_space_sigma, points);
  }
  if (o.downsample_distance > 0) {
    DownsamplePointMap(points, points, width, height, nullptr, 0, o.downsample_distance, spacing, kNaN);
  }
}

}  // namespace Zelk
