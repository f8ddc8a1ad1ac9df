#include "reconstruction/normal_map.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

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

// Row-window sums of one row for the columns [c0, c1): the sums over columns [c − r, c + r]
// clipped to the row, kept as one running sum per quantity. Written as quantity-major arrays of
// c1 − c0 entries. The running sums start afresh at every multiple of kRowRestart columns, and a
// block starting in between sweeps from the multiple before it: a column's sums then never depend
// on where the thread blocks begin, so the normals are the same for every team size.
constexpr std::int64_t kRowRestart = 64;

void RowWindow(const double* points, std::int64_t width, std::int64_t c0, std::int64_t c1, std::int64_t r,
               std::int32_t* counts, double* sums) {
  const std::int64_t block = c1 - c0;
  std::int32_t count = 0;
  double sum[kSumArrays] = {};
  std::int32_t term_count = 0;
  double terms[kSumArrays];
  auto enter = [&](std::int64_t c) {
    PixelTerms(points + 3 * c, &term_count, terms);
    count += term_count;
    for (int k = 0; k < kSumArrays; ++k) sum[k] += terms[k];
  };
  auto leave = [&](std::int64_t c) {
    PixelTerms(points + 3 * c, &term_count, terms);
    count -= term_count;
    for (int k = 0; k < kSumArrays; ++k) sum[k] -= terms[k];
  };
  for (std::int64_t c = c0 - c0 % kRowRestart; c < c1; ++c) {
    if (c % kRowRestart == 0) {
      count = 0;
      std::fill(sum, sum + kSumArrays, 0.0);
      for (std::int64_t j = std::max<std::int64_t>(0, c - r); j <= std::min(width - 1, c + r); ++j) enter(j);
    } else {
      if (c + r < width) enter(c + r);
      if (c - r - 1 >= 0) leave(c - r - 1);
    }
    if (c < c0) continue;
    counts[c - c0] = count;
    for (int k = 0; k < kSumArrays; ++k) sums[k * block + c - c0] = sum[k];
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
  const double inv_length = 1.0 / std::sqrt(nx * nx + ny * ny + nz * nz);
  nx *= inv_length, ny *= inv_length, nz *= inv_length;
  const double facing =
      (viewpoint[0] - point[0]) * nx + (viewpoint[1] - point[1]) * ny + (viewpoint[2] - point[2]) * nz;
  if (facing < 0) nx = -nx, ny = -ny, nz = -nz;
  normal[0] = nx, normal[1] = ny, normal[2] = nz;
}

// Window sums and fit in one sweep per block of columns. Each thread owns a contiguous block of
// columns and walks it top to bottom: a ring of the last 2r + 1 rows' row-window sums, and one
// running sum per column of those rows, give every pixel its clipped (2r + 1)² window sums just as
// its last row enters; the fit follows at once. Only the points are read from memory and only the
// normals written, so the sweep runs at the speed of the caches. The ring and running sums of all
// threads lie in the scratch block: (2r + 2) rows of 76 bytes a column.
void WindowSumsAndFit(const double* point_map, std::int64_t width, std::int64_t height, std::int64_t r,
                      const double* viewpoint, double* normals, unsigned char* scratch) {
  const std::int64_t slots = 2 * r + 1;  // ring slots; slot `slots` holds the running sums
  const std::int64_t bytes_per_column = (slots + 1) * (kSumArrays * sizeof(double) + sizeof(std::int32_t));
#pragma omp parallel
  {
    std::int64_t c0 = 0;
    std::int64_t c1 = 0;
    StaticBlock(width, omp_get_thread_num(), omp_get_num_threads(), &c0, &c1);
    const std::int64_t block = c1 - c0;
    if (block > 0) {
      // (slots + 1) is even, so every thread's part starts 8-byte aligned.
      auto* sums = reinterpret_cast<double*>(scratch + c0 * bytes_per_column);
      auto* counts = reinterpret_cast<std::int32_t*>(sums + (slots + 1) * kSumArrays * block);
      double* running = sums + slots * kSumArrays * block;
      std::int32_t* running_counts = counts + slots * block;
      std::fill(running, running + kSumArrays * block, 0.0);
      std::fill(running_counts, running_counts + block, 0);

      auto apply = [&](std::int64_t row, int sign) {
        const std::int64_t slot = row % slots;
        const double* ring = sums + slot * kSumArrays * block;
        const std::int32_t* ring_counts = counts + slot * block;
        for (std::int64_t c = 0; c < block; ++c) running_counts[c] += sign * ring_counts[c];
        if (sign > 0) {
          for (std::int64_t j = 0; j < kSumArrays * block; ++j) running[j] += ring[j];
        } else {
          for (std::int64_t j = 0; j < kSumArrays * block; ++j) running[j] -= ring[j];
        }
      };
      auto enter = [&](std::int64_t row) {
        const std::int64_t slot = row % slots;
        RowWindow(point_map + 3 * row * width, width, c0, c1, r, counts + slot * block,
                  sums + slot * kSumArrays * block);
        apply(row, +1);
      };

      for (std::int64_t row = 0; row < std::min(r, height); ++row) enter(row);
      for (std::int64_t row = 0; row < height; ++row) {
        // The leaving row's slot is the one the entering row takes, so it leaves first.
        if (row - r - 1 >= 0) apply(row - r - 1, -1);
        if (row + r < height) enter(row + r);
        for (std::int64_t c = 0; c < block; ++c) {
          const std::int64_t i = row * width + c0 + c;
          const double* p = point_map + 3 * i;
          double* normal = normals + 3 * i;
          if (std::isnan(p[2]) || running_counts[c] < 3) {
            normal[0] = 0.0, normal[1] = 0.0, normal[2] = 1.0;
            continue;
          }
          double s[kSumArrays];
          for (int k = 0; k < kSumArrays; ++k) s[k] = running[k * block + c];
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

  // The window never reaches past half the shorter side; where that rule leaves no radius at all
  // (maps of one row or column), windows hold one pixel.
  const std::int64_t half = std::min(w, h) / 2;
  const std::int64_t r = std::max<std::int64_t>(0, static_cast<std::int64_t>(radius) < half ? radius : half - 1);
  if (r == 0) {
    // One point per window is never enough for a plane.
#pragma omp parallel for schedule(static)
    for (std::int64_t i = 0; i < n; ++i) {
      normals[3 * i] = 0.0, normals[3 * i + 1] = 0.0, normals[3 * i + 2] = 1.0;
    }
    return;
  }
  // Here 1 ≤ r ≤ min(width, height) / 2 − 1, so the 2r + 2 rows of ring and running sums per column
  // fit in the 88 bytes a pixel that the block holds.
  WindowSumsAndFit(point_map, w, h, r, viewpoint, normals, static_cast<unsigned char*>(*scratch));
}

}  // namespace Zelk
