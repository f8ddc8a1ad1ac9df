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

// Sum over columns [c − r, c + r] clipped to the row, for every column of every row.
template <typename T>
void RowPass(const T* in, T* out, std::int64_t width, std::int64_t height, std::int64_t r) {
#pragma omp parallel for schedule(static)
  for (std::int64_t row = 0; row < height; ++row) {
    const T* src = in + row * width;
    T* dst = out + row * width;
    T sum = 0;
    for (std::int64_t c = 0; c < std::min(r, width); ++c) sum += src[c];
    for (std::int64_t c = 0; c < width; ++c) {
      if (c + r < width) sum += src[c + r];
      if (c - r - 1 >= 0) sum -= src[c - r - 1];
      dst[c] = sum;
    }
  }
}

// Sum over rows [row − r, row + r] clipped to the column, for every column. Each thread walks its
// own block of columns row by row, so memory is read in rows rather than strided columns;
// `running` holds one running sum per column.
template <typename T>
void ColumnPass(const T* in, T* out, T* running, std::int64_t width, std::int64_t height, std::int64_t r) {
#pragma omp parallel
  {
    std::int64_t c0 = 0;
    std::int64_t c1 = 0;
    StaticBlock(width, omp_get_thread_num(), omp_get_num_threads(), &c0, &c1);
    if (c1 > c0) {
      std::fill(running + c0, running + c1, T(0));
      for (std::int64_t row = 0; row < std::min(r, height); ++row) {
        const T* src = in + row * width;
        for (std::int64_t c = c0; c < c1; ++c) running[c] += src[c];
      }
      for (std::int64_t row = 0; row < height; ++row) {
        if (row + r < height) {
          const T* enter = in + (row + r) * width;
          for (std::int64_t c = c0; c < c1; ++c) running[c] += enter[c];
        }
        if (row - r - 1 >= 0) {
          const T* leave = in + (row - r - 1) * width;
          for (std::int64_t c = c0; c < c1; ++c) running[c] -= leave[c];
        }
        T* dst = out + row * width;
        for (std::int64_t c = c0; c < c1; ++c) dst[c] = running[c];
      }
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

  auto* counts = static_cast<std::int32_t*>(*scratch);
  std::int32_t* count_temp = counts + n;
  auto* sums = reinterpret_cast<double*>(count_temp + n);
  double* sum_temp = sums + kSumArrays * n;

  // Every element of the flags and the nine arrays is written here, so the block needs no clearing.
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) {
    const double* p = point_map + 3 * i;
    const bool valid = !std::isnan(p[2]);
    const double x = valid ? p[0] : 0.0;
    const double y = valid ? p[1] : 0.0;
    const double z = valid ? p[2] : 0.0;
    counts[i] = valid ? 1 : 0;
    sums[0 * n + i] = x;
    sums[1 * n + i] = y;
    sums[2 * n + i] = z;
    sums[3 * n + i] = x * x;
    sums[4 * n + i] = x * y;
    sums[5 * n + i] = x * z;
    sums[6 * n + i] = y * y;
    sums[7 * n + i] = y * z;
    sums[8 * n + i] = z * z;
  }

  // The window never reaches past half the shorter side; maps of one row or column get
  // one-pixel windows (and so the default normal everywhere).
  const std::int64_t half = std::min(w, h) / 2;
  const std::int64_t r = std::max<std::int64_t>(0, static_cast<std::int64_t>(radius) < half ? radius : half - 1);

  // The column pass keeps one running sum per column; the double buffer serves the counts too.
  std::vector<double> running(static_cast<std::size_t>(w));
  std::vector<std::int32_t> running_counts(static_cast<std::size_t>(w));
  RowPass(counts, count_temp, w, h, r);
  ColumnPass(count_temp, counts, running_counts.data(), w, h, r);
  for (int k = 0; k < kSumArrays; ++k) {
    RowPass(sums + k * n, sum_temp, w, h, r);
    ColumnPass(sum_temp, sums + k * n, running.data(), w, h, r);
  }

#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) {
    const double* p = point_map + 3 * i;
    double* normal = normals + 3 * i;
    if (std::isnan(p[2]) || counts[i] < 3) {
      normal[0] = 0.0, normal[1] = 0.0, normal[2] = 1.0;
      continue;
    }
    const double s[kSumArrays] = {sums[0 * n + i], sums[1 * n + i], sums[2 * n + i], sums[3 * n + i], sums[4 * n + i],
                                  sums[5 * n + i], sums[6 * n + i], sums[7 * n + i], sums[8 * n + i]};
    FitNormal(counts[i], s, p, viewpoint, normal);
  }
}

}  // namespace Zelk
