/*
 * Drives a Solo context through its stages, from raw images to an interleaved point map. The
 * stages share the context's state and run in a fixed order: images, phase, Z, smoothing of Z,
 * then X and Y. A failing status from loading, phase calculation or fetching the coordinates ends
 * the run at once with that code. The coordinates arrive as three separate planes and leave as
 * triples, either through the neighbour filter or by a direct copy.
 */
#include "reconstruction/generate_point_map.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

#include "foundation/log.h"
#include "reconstruction/point_map_filters.h"

namespace Zelk {
namespace {

constexpr int kDepthKernel = 10;
constexpr double kDepthSigma = 3.0;
constexpr double kSpaceSigma = 0.05;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::int32_t GeneratePointMap(SoloFpp& fpp, const std::uint8_t* images, double* point_map, bool noise_filter,
                              double* rotation, double* translation, double window_size, double distance_threshold,
                              double context_threshold) {
  const int type = fpp.pattern.pattern_type;
  // The window is truncated to an integer: refuse what no integer window can be.
  if (images == nullptr || point_map == nullptr || rotation == nullptr || translation == nullptr ||
      (noise_filter && !(window_size >= 1)) || (type != kPatternSinusoidal && type != kPatternGrayCode)) {
    // Writing the window test as !(window_size >= 1) also refuses NaN, which would pass a plain
    // window_size < 1. Nothing in the context has changed at this point.
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  fpp.fit_residual_ratio = context_threshold;
  std::int32_t rc = fpp.SetImageData(images);
  if (rc != 0) return rc;
  const auto start = std::chrono::steady_clock::now();
  // The argument check admits two pattern types, so anything but sinusoidal is Gray code here.
  rc = type == kPatternSinusoidal ? fpp.CalculatePhase() : fpp.CalculateGrayCodePhase();
  if (rc != 0) return rc;
  ZELK_LOG_DEBUG("CalculatePhase Time Cost:{} seconds", SecondsSince(start));
  fpp.CalculateZ();
  // Smoothing sits between the Z and the XY stages, so X and Y are calculated after Z has been
  // filtered.
  fpp.BilateralFilterZ(kDepthKernel, kDepthSigma, kSpaceSigma);
  fpp.CalculateXY();
  double* xyz = nullptr;
  rc = fpp.GetXYZ(&xyz);
  if (rc != 0) return rc;
  // Rotation and translation are written only once every stage with a status has succeeded.
  fpp.GetRT(rotation, translation);

  const int w = fpp.width;
  const int h = fpp.height;
  if (noise_filter) {
    const auto filter_start = std::chrono::steady_clock::now();
    // A window wider than twice the image sees no further neighbours; larger ones are cut to it.
    const double widest = 2.0 * std::max(w, h) + 1;
    // The minimum is taken while both values are doubles, because converting a double beyond the
    // int range is undefined. For a 640 x 480 map 1e12 becomes 1281, while 5.9 is truncated to 5.
    FilterByNeighbourDistance(xyz, point_map, w, h, static_cast<int>(std::min(window_size, widest)),
                              distance_threshold);
    ZELK_LOG_DEBUG("RemoveNoisePoints Time Cost:{} seconds", SecondsSince(filter_start));
    return 0;
  }
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // The planes of X, Y and Z lie one after the other. In a 4 x 2 map n is 8, so pixel 5 reads
  // entries 5, 13 and 21 and writes out entries 15 to 17.
  const double* xs = xyz;
  const double* ys = xyz + n;
  const double* zs = xyz + 2 * n;
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(n);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < count; ++p) {
    double* out = point_map + 3 * p;
    // One missing coordinate invalidates the whole point, so readers of the map can test any
    // single coordinate for NaN.
    const bool valid = !std::isnan(xs[p]) && !std::isnan(ys[p]) && !std::isnan(zs[p]);
    out[0] = valid ? xs[p] : NAN;
    out[1] = valid ? ys[p] : NAN;
    out[2] = valid ? zs[p] : NAN;
  }
  return 0;
}

}  // namespace Zelk
