#include "reconstruction/phase_shift_decoder.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "reconstruction/box_smooth.h"
#include "reconstruction/phase_shift_lanes.h"
#include "reconstruction/phase_shift_pixel.h"
#include "reconstruction/phase_shift_table_layout.h"
#include "reconstruction/wide_lanes.h"

#if defined(__clang__)
// GCC vectorises the loops of whole pixels below; clang leaves some of them scalar, and would say
// so for each.
#pragma clang diagnostic ignored "-Wpass-failed"
#endif

namespace Zelk {
namespace {

using namespace phase_shift;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt3 = 1.7320508075688772;
constexpr int kMaxSteps = 8;

double WrappedAngle(double y, double x) {
  double v = std::atan2(y, x) / kTwoPi;
  if (v < 0) v += 1.0;
  return v;
}

// Where a single exposure is smoothed, its rows are smoothed into each thread's scratch just
// before they are decoded, so the smoothed stack never travels to memory and back.
struct SmoothedRows {
  const std::uint8_t* raw;  // the unsmoothed images, `n` bytes apart
  int width;
  int height;
  std::uint8_t* scratch;  // N rows per thread
};

template <int N, bool kResidual, bool kBackground>
void DecodeSingleExposureShare(const DecodeJob& shared, const SmoothedRows* smoothing);

template <int N>
void DecodeSingleExposure(const DecodeJob& job, const SmoothedRows* smoothing) {
#pragma omp parallel
  {
    if (job.residual && job.background != nullptr)
      DecodeSingleExposureShare<N, true, true>(job, smoothing);
    else if (job.residual)
      DecodeSingleExposureShare<N, true, false>(job, smoothing);
    else if (job.background != nullptr)
      DecodeSingleExposureShare<N, false, true>(job, smoothing);
    else
      DecodeSingleExposureShare<N, false, false>(job, smoothing);
  }
}

template <int N>
void DecodePixels(DecodeJob job, const SmoothedRows* smoothing) {
  if (job.exposures == 1) {
    DecodeSingleExposure<N>(job, smoothing);
    return;
  }
  // Only a single exposure may leave the background out.
  if (job.background == nullptr) job.background = job.own_background;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(job.n);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < n; ++p) DecodeBestExposurePixel<N>(job, p);
}

// The job moved on to pixel `first`, its samples at `images`, `stride` apart.
DecodeJob Shifted(const DecodeJob& job, const std::uint8_t* images, std::size_t stride, std::ptrdiff_t first) {
  DecodeJob part = job;
  part.images = images;
  part.n = stride;
  part.modulation += first;
  // A run without residuals may have no plane for them.
  if (part.residual_out != nullptr) part.residual_out += first;
  part.exposure_index += first;
  part.phase += first;
  return part;
}

// Pixels 0 ... count - 1 of a single exposure without background: sixteen at a time in the wide
// lanes where they may run, eight at a time in the narrow ones, the last few one by one.
template <int N, bool kResidual>
void DecodeRun(const DecodeJob& job, std::ptrdiff_t count) {
  LanesRun run{};
  run.images = job.images;
  run.stride = job.n;
  run.table = job.table;
  run.row_half = job.table_shape.row_half;
  run.column_half = job.table_shape.column_half;
  run.tile_columns = job.table_shape.tile_columns;
  run.modulation = job.modulation;
  run.residual = kResidual ? job.residual_out : nullptr;
  run.exposure_index = job.exposure_index;
  run.phase = job.phase;
  PrepareLanes(N, job.threshold, &run);
  std::ptrdiff_t done = UseWideLanes() ? DecodeInWideLanes(N, run, count) : 0;
  if (done < count) done += DecodeInNarrowLanes(N, done == 0 ? run : run.From(done), count - done);
  for (std::ptrdiff_t p = done; p < count; ++p) DecodeSinglePixel<N, kResidual, false>(job, job.images, job.n, p, p);
}

// The pixels 0 ... count - 1 of a span, on the calling thread.
template <int N>
void DecodeSpanPixels(const DecodeJob& shared, std::ptrdiff_t count) {
  const DecodeJob job = shared;
  if (job.exposures > 1) {
    for (std::ptrdiff_t p = 0; p < count; ++p) DecodeBestExposurePixel<N>(job, p);
  } else if (job.residual) {
    DecodeRun<N, true>(job, count);
  } else {
    DecodeRun<N, false>(job, count);
  }
}

// This thread's static share of a single exposure: no choice to make, so the loops vectorise.
template <int N, bool kResidual, bool kBackground>
void DecodeSingleExposureShare(const DecodeJob& shared, const SmoothedRows* smoothing) {
  // A private copy, so that the compiler sees no store into the output planes change it.
  const DecodeJob job = shared;
  if (smoothing == nullptr) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(job.n);
    if constexpr (kBackground) {
#pragma omp for simd schedule(static)
      for (std::ptrdiff_t p = 0; p < n; ++p) DecodeSinglePixel<N, kResidual, true>(job, job.images, job.n, p, p);
    } else {
      // Blocks of pixels; each pixel is decoded alone, so the blocking changes no result.
      constexpr std::ptrdiff_t kBlock = 4096;
      const std::ptrdiff_t blocks = (n + kBlock - 1) / kBlock;
#pragma omp for schedule(static)
      for (std::ptrdiff_t b = 0; b < blocks; ++b) {
        const std::ptrdiff_t first = b * kBlock;
        DecodeRun<N, kResidual>(Shifted(job, job.images + first, job.n, first), std::min(kBlock, n - first));
      }
    }
    return;
  }
  const std::size_t w = static_cast<std::size_t>(smoothing->width);
  std::uint8_t* rows = smoothing->scratch + static_cast<std::size_t>(omp_get_thread_num()) * N * w;
#pragma omp for schedule(static)
  for (int r = 0; r < smoothing->height; ++r) {
    for (int k = 0; k < N; ++k)
      BoxSmoothRow(smoothing->raw + static_cast<std::size_t>(k) * job.n, smoothing->width, smoothing->height, r,
                   rows + k * w);
    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(r) * static_cast<std::ptrdiff_t>(w);
    const std::ptrdiff_t columns = static_cast<std::ptrdiff_t>(w);
    if constexpr (kBackground) {
#pragma omp simd
      for (std::ptrdiff_t c = 0; c < columns; ++c) DecodeSinglePixel<N, kResidual, true>(job, rows, w, c, base + c);
    } else {
      DecodeRun<N, kResidual>(Shifted(job, rows, w, base), columns);
    }
  }
}

// Six steps index the table of sqrt(3)-scaled sums, four and eight the table of plain sums.
void UseTable(int steps, const double* sqrt3_table, const double* square_table, DecodeJob* job) {
  const bool sqrt3 = steps == 6;
  job->table = sqrt3 ? sqrt3_table : square_table;
  job->table_shape = sqrt3 ? kSqrt3Shape : kSquareShape;
}

}  // namespace

PhaseShiftDecoder::PhaseShiftDecoder()
    : square_table_(kSquareShape.Entries() + 1), sqrt3_table_(kSqrt3Shape.Entries() + 1) {
  double* square = square_table_.data() + 1;
  double* sqrt3 = sqrt3_table_.data() + 1;
#pragma omp parallel for schedule(static)
  for (int y = -kSquareHalf; y <= kSquareHalf; ++y)
    for (int x = -kSquareHalf; x <= kSquareHalf; ++x) square[TableIndex(kSquareShape, y, x)] = WrappedAngle(y, x);
#pragma omp parallel for schedule(static)
  for (int y = -kSqrt3RowHalf; y <= kSqrt3RowHalf; ++y)
    for (int x = -kSqrt3ColHalf; x <= kSqrt3ColHalf; ++x)
      sqrt3[TableIndex(kSqrt3Shape, y, x)] = WrappedAngle(y * kSqrt3, x);
  square[kInvalidIndex] = kInvalidPhase;
  sqrt3[kInvalidIndex] = kInvalidPhase;
}

void PhaseShiftDecoder::CheckParams(const PhaseShiftParams& settings) {
  if (settings.steps > kMaxSteps) throw std::range_error("phase shift step out of range");
  // Only these step counts have a kernel; anything else would decode garbage.
  if (settings.steps != 4 && settings.steps != 6 && settings.steps != 8)
    throw std::range_error("phase shift step out of range");
  // The exposure selection and the smoothing room hold three exposure groups.
  if (settings.exposure_count < 1 || settings.exposure_count > kMaxExposures)
    throw std::range_error("exposure count out of range");
  if (settings.exposure_count > 1 && settings.group_stride < 0)
    throw std::range_error("exposure group stride out of range");
}

void PhaseShiftDecoder::DecodeSpan(const PhaseShiftParams& settings, const PhaseShiftSpan& span, double* modulation,
                                   double* residual, std::uint8_t* exposure_index, double* phase) const {
  DecodeJob job{};
  job.images = span.samples;
  job.n = span.stride;
  job.group_images = span.group_images;
  job.exposures = settings.exposure_count;
  job.residual = residual != nullptr;
  job.threshold = settings.modulation_threshold;
  job.modulation = modulation;
  job.residual_out = residual;
  job.exposure_index = exposure_index;
  job.phase = phase;
  const std::ptrdiff_t count = span.count;
  UseTable(settings.steps, sqrt3_table_.data() + 1, square_table_.data() + 1, &job);
  if (settings.steps == 6)
    DecodeSpanPixels<6>(job, count);
  else if (settings.steps == 4)
    DecodeSpanPixels<4>(job, count);
  else
    DecodeSpanPixels<8>(job, count);
}

void PhaseShiftDecoder::Decode(const std::uint8_t* images, const int& width, const int& height, double* modulation,
                               double* background, double* residual, std::uint8_t* exposure_index, double* phase) {
  CheckParams(params);
  if (width < 1 || height < 1) return;

  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (block_.empty() || width != width_ || height != height_) {
    // Doubles first so that every region stays aligned whatever the pixel count.
    if (!block_.Allocate(57 * n + 1)) {
      width_ = height_ = 0;
      throw std::length_error("buffer size too big, malloc failed");
    }
    width_ = width;
    height_ = height;
  }
  active_ = params;

  double* own = reinterpret_cast<double*>(block_.data());
  DecodeJob job{};
  job.modulation = modulation ? modulation : own;
  // A single exposure skips a background nobody asked for; the exposure choice needs one.
  job.background = background;
  job.own_background = own + n;
  job.residual_out = residual ? residual : own + 2 * n;
  job.phase = phase ? phase : own + 3 * n;
  std::uint8_t* smoothed = block_.data() + 32 * n;
  job.exposure_index = exposure_index ? exposure_index : smoothed + 24 * n;

  const int steps = active_.steps;
  job.n = n;
  job.exposures = active_.exposure_count;
  job.residual = active_.compute_residual;
  job.threshold = active_.modulation_threshold;
  job.images = images;
  job.group_images = static_cast<std::size_t>(active_.group_stride);
  // One exposure is smoothed row by row inside the decode when every thread's rows fit the room
  // of the smoothed stack; otherwise the whole stack is smoothed first.
  SmoothedRows rows{images, width, height, smoothed};
  const SmoothedRows* fused = nullptr;
  const bool smooth = active_.smooth_images && active_.smoothing_kind == 0;
  if (smooth && job.exposures == 1 &&
      static_cast<std::size_t>(omp_get_max_threads()) * static_cast<std::size_t>(steps) <=
          24 * static_cast<std::size_t>(height)) {
    fused = &rows;
  } else if (smooth) {
    for (int g = 0; g < job.exposures; ++g)
      for (int k = 0; k < steps; ++k)
        BoxSmooth3x3(images + (static_cast<std::size_t>(g) * job.group_images + k) * n, width, height,
                     smoothed + static_cast<std::size_t>(g * steps + k) * n);
    job.images = smoothed;
    job.group_images = static_cast<std::size_t>(steps);
  }

  UseTable(steps, sqrt3_table_.data() + 1, square_table_.data() + 1, &job);
  if (steps == 6)
    DecodePixels<6>(job, fused);
  else if (steps == 4)
    DecodePixels<4>(job, fused);
  else
    DecodePixels<8>(job, fused);
}

}  // namespace Zelk
