#include "reconstruction/normal_map.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "foundation/log.h"
#include "foundation/memory.h"

namespace Zelk {
namespace {

constexpr std::int64_t kScratchBytesPerPixel = 88;
constexpr int kSumArrays = 9;  // x, y, z, xx, xy, xz, yy, yz, zz

// The block of `count` items that thread `thread` of `threads` owns: contiguous, in thread order,
// the first count mod threads blocks one item longer.
void StaticBlock(std::int64_t count, int thread, int threads, std::int64_t* begin, std::int64_t* end) {
  const std::int64_t base = count / threads;
  const std::int64_t extra = count % threads;
  *begin = thread * base + std::min<std::int64_t>(thread, extra);
  *end = *begin + base + (thread < extra ? 1 : 0);
}

// The ten per-pixel quantities whose window sums make the plane fit: the valid count (kept apart,
// as a 32-bit integer) and x, y, z, xx, xy, xz, yy, yz, zz of valid points, 0 for invalid ones.
void PixelTerms(const double* p, std::int32_t* count, double* terms) {
  const bool valid = !std::isnan(p[2]);
  const double x = valid ? p[0] : 0.0;
  const double y = valid ? p[1] : 0.0;
  const double z = valid ? p[2] : 0.0;
  *count = valid ? 1 : 0;
  terms[0] = x, terms[1] = y, terms[2] = z;
  terms[3] = x * x, terms[4] = x * y, terms[5] = x * z;
  terms[6] = y * y, terms[7] = y * z, terms[8] = z * z;
}

// Row pass: for every pixel, the sums over columns [c − r, c + r] clipped to the row, taken
// straight from the point map with one running sum per quantity.
void RowWindowSums(const double* point_map, std::int64_t width, std::int64_t height, std::int64_t r,
                   std::int32_t* counts, double* sums, std::int64_t n) {
#pragma omp parallel for schedule(static)
  for (std::int64_t row = 0; row < height; ++row) {
    const double* points = point_map + 3 * row * width;
    const std::int64_t offset = row * width;
    std::int32_t count = 0;
    double sum[kSumArrays] = {};
    std::int32_t term_count = 0;
    double terms[kSumArrays];
    for (std::int64_t c = 0; c < std::min(r, width); ++c) {
      PixelTerms(points + 3 * c, &term_count, terms);
      count += term_count;
      for (int k = 0; k < kSumArrays; ++k) sum[k] += terms[k];
    }
    for (std::int64_t c = 0; c < width; ++c) {
      if (c + r < width) {
        PixelTerms(points + 3 * (c + r), &term_count, terms);
        count += term_count;
        for (int k = 0; k < kSumArrays; ++k) sum[k] += terms[k];
      }
      if (c - r - 1 >= 0) {
        PixelTerms(points + 3 * (c - r - 1), &term_count, terms);
        count -= term_count;
        for (int k = 0; k < kSumArrays; ++k) sum[k] -= terms[k];
      }
      counts[offset + c] = count;
      for (int k = 0; k < kSumArrays; ++k) sums[k * n + offset + c] = sum[k];
    }
  }
}

// Normal of the plane through the window's points: a column of the adjugate of their covariance
// (proportional to its null direction), the largest diagonal cofactor choosing the column.
void FitNormal(std::int32_t n, const double* s, const double* point, const double* viewpoint, double* normal) {
  const double inv = 1.0 / n;
  const double mx = s[0] * inv, my = s[1] * inv, mz = s[2] * inv;
  const double a = s[3] * inv - mx * mx;
  const double b = s[4] * inv - mx * my;
  const double c = s[5] * inv - mx * mz;
  const double d = s[6] * inv - my * my;
  const double e = s[7] * inv - my * mz;
  const double f = s[8] * inv - mz * mz;
  const double g = d * f - e * e;
  const double h = a * f - c * c;
  const double l = a * d - b * b;
  double nx, ny, nz;
  if (g > h && g > l) {
    nx = g, ny = c * e - b * f, nz = b * e - c * d;
  } else if (h > l) {
    nx = c * e - b * f, ny = h, nz = b * c - a * e;
  } else {
    nx = b * e - c * d, ny = b * c - a * e, nz = l;
  }
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  nx /= length, ny /= length, nz /= length;
  const double facing =
      (viewpoint[0] - point[0]) * nx + (viewpoint[1] - point[1]) * ny + (viewpoint[2] - point[2]) * nz;
  if (facing < 0) nx = -nx, ny = -ny, nz = -nz;
  normal[0] = nx, normal[1] = ny, normal[2] = nz;
}

// Column pass and fit in one sweep: each thread owns a contiguous block of columns and walks it
// top to bottom, keeping per column the running sums of the row sums over rows [row − r, row + r]
// clipped to the map, and fits each pixel's normal as soon as its window is complete. Walking rows
// keeps the memory access sequential; `running` and `running_counts` hold one entry per column and
// quantity.
void ColumnWindowsAndFit(const double* point_map, std::int64_t width, std::int64_t height, std::int64_t r,
                         const std::int32_t* counts, const double* sums, std::int64_t n, double* running,
                         std::int32_t* running_counts, const double* viewpoint, double* normals) {
#pragma omp parallel
  {
    std::int64_t c0 = 0;
    std::int64_t c1 = 0;
    StaticBlock(width, omp_get_thread_num(), omp_get_num_threads(), &c0, &c1);
    if (c1 > c0) {
      auto add_row = [&](std::int64_t row, int sign) {
        const std::int64_t offset = row * width;
        for (std::int64_t c = c0; c < c1; ++c) running_counts[c] += sign * counts[offset + c];
        for (int k = 0; k < kSumArrays; ++k) {
          const double* src = sums + k * n + offset;
          double* dst = running + k * width;
          if (sign > 0) {
            for (std::int64_t c = c0; c < c1; ++c) dst[c] += src[c];
          } else {
            for (std::int64_t c = c0; c < c1; ++c) dst[c] -= src[c];
          }
        }
      };
      std::fill(running_counts + c0, running_counts + c1, 0);
      for (int k = 0; k < kSumArrays; ++k) std::fill(running + k * width + c0, running + k * width + c1, 0.0);
      for (std::int64_t row = 0; row < std::min(r, height); ++row) add_row(row, 1);
      for (std::int64_t row = 0; row < height; ++row) {
        if (row + r < height) add_row(row + r, 1);
        if (row - r - 1 >= 0) add_row(row - r - 1, -1);
        for (std::int64_t c = c0; c < c1; ++c) {
          const std::int64_t i = row * width + c;
          const double* p = point_map + 3 * i;
          double* normal = normals + 3 * i;
          if (std::isnan(p[2]) || running_counts[c] < 3) {
            normal[0] = 0.0, normal[1] = 0.0, normal[2] = 1.0;
            continue;
          }
          double s[kSumArrays];
          for (int k = 0; k < kSumArrays; ++k) s[k] = running[k * width + c];
          FitNormal(running_counts[c], s, p, viewpoint, normal);
        }
      }
    }
  }
}

// Makes sure the caller's scratch holds `needed` bytes. On failure the caller is left with no
// block at all, so the next call starts from a clean state.
void EnsureScratch(void** scratch, std::int64_t* scratch_size, std::int64_t needed) {
  if (*scratch != nullptr && *scratch_size >= needed) return;
  MemoryFree(*scratch);
  *scratch = nullptr;
  *scratch_size = 0;
  void* block = MemoryAlloc(static_cast<std::size_t>(needed));
  if (block == nullptr) {
    ZELK_LOG_ERROR("Can not allocate memory!");
    throw std::bad_alloc();
  }
  *scratch = block;
  *scratch_size = needed;
}

}  // namespace

std::int64_t NormalMapScratchBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<std::int64_t>(width) * height * kScratchBytesPerPixel;
}

void ComputeNormalMap(const double* point_map, int width, int height, unsigned int radius, double* normals,
                      const double* viewpoint, void** scratch, std::int64_t* scratch_size) {
  if (point_map == nullptr || normals == nullptr || viewpoint == nullptr || scratch == nullptr ||
      scratch_size == nullptr || width <= 0 || height <= 0) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return;
  }
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t n = w * h;
  EnsureScratch(scratch, scratch_size, NormalMapScratchBytes(width, height));

  // The block keeps the size callers budget for (88 bytes a pixel). Per-pixel arrays: row-window
  // counts (4 bytes, padded to 8 so the doubles stay aligned), then the nine row-window sums; the
  // last 8 bytes a pixel stay spare.
  auto* counts = static_cast<std::int32_t*>(*scratch);
  auto* sums = reinterpret_cast<double*>(counts + 2 * n);

  // The window never reaches past half the shorter side; maps of one row or column get
  // one-pixel windows (and so the default normal everywhere).
  const std::int64_t half = std::min(w, h) / 2;
  const std::int64_t r = std::max<std::int64_t>(0, static_cast<std::int64_t>(radius) < half ? radius : half - 1);

  std::vector<double> running(static_cast<std::size_t>(kSumArrays * w));
  std::vector<std::int32_t> running_counts(static_cast<std::size_t>(w));
  RowWindowSums(point_map, w, h, r, counts, sums, n);
  ColumnWindowsAndFit(point_map, w, h, r, counts, sums, n, running.data(), running_counts.data(), viewpoint, normals);
}

}  // namespace Zelk
