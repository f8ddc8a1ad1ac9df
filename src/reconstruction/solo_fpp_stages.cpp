// The stage-wise road of the Solo context: stack in, phase out, one stage per call.

#include <cstring>

#include "foundation/log.h"
#include "reconstruction/parallel_for.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/sinusoidal_fringe_analyser.h"
#include "reconstruction/solo_fpp.h"
#include "reconstruction/stage_phase.h"
#include "reconstruction/window_filters.h"

namespace Zelk {
namespace {

// Upper limit for the count SetNumThread accepts; a larger one is refused rather than clamped.
constexpr int kMaxThreads = 16;
// The Gray-code orders live in byte planes: 8 bits give orders up to 128.
constexpr int kMaxStageGrayBits = 8;

// Spreads image k so that the bytes of one pixel lie next to each other: with 20 images, pixel 3
// of image 2 goes to byte 3 * 20 + 2 = 62. Calls with different k write disjoint bytes, so they
// may run at the same time.
void Interleave(const std::uint8_t* raw, std::uint8_t* interleaved, std::size_t pixels, int images, int k) {
  const std::uint8_t* image = raw + static_cast<std::size_t>(k) * pixels;
  std::uint8_t* out = interleaved + k;
  for (std::size_t p = 0; p < pixels; ++p) out[p * static_cast<std::size_t>(images)] = image[p];
}

}  // namespace

// The counts and sizes are public fields that can change after Create, so each stage asks again
// instead of relying on an earlier check. A region smaller than the sensor passes.
bool SoloFpp::StageReady(int images_needed) const {
  // Every stage indexes the stacks by images_per_capture and the phase area by the pattern's
  // frequencies: both must stay inside what Create sized.
  const bool ready = !work_block_.empty() && CurrentPixels() > 0 &&
                     CurrentPixels() <= static_cast<std::size_t>(pixel_count) && images_per_capture >= 1 &&
                     images_per_capture <= block_images_ && images_needed <= images_per_capture &&
                     pattern.num_frequencies >= 1 && pattern.num_frequencies <= block_frequencies_;
  if (!ready)
    ZELK_LOG_ERROR("RStatus_InvalidArgs: the stack of {} images ({} needed) or {} frequencies exceed the context",
                   images_per_capture, images_needed, pattern.num_frequencies);
  return ready;
}

// A refused count leaves the previous one in force. With 1 the stages use the OpenMP loops; from 2
// on, the sinusoidal ones split their work through ParallelFor.
std::int32_t SoloFpp::SetNumThread(int thread_count) {
  if (thread_count < 1 || thread_count > kMaxThreads) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: numThread: {0}", thread_count);
    return -2;
  }
  num_threads = thread_count;
  return 0;
}

std::int32_t SoloFpp::SetImageData(const std::uint8_t* images) {
  ZELK_LOG_DEBUG("FPP_SetImageData");
  // Any other pattern type returns success with both stacks left as they were.
  if (pattern.pattern_type != kPatternSinusoidal && pattern.pattern_type != kPatternGrayCode) return 0;
  // Zero images needed: only the sizes matter here, since each phase stage checks its own image
  // count later.
  if (images == nullptr || !StageReady(0)) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  // Gray-code stacks are copied byte for byte, even with image_filtering set.
  const bool filter = pattern.pattern_type == kPatternSinusoidal && image_filtering;
  // A kind without a filter would leave the previous capture in the raw stack.
  if (filter && image_filter_kind != 0 && image_filter_kind != 1) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: image filter kind {}", image_filter_kind);
    return -2;
  }
  // Keeps the caller's pointer, not a copy; the stages below read the two stacks filled here.
  raw_images_ = images;
  struct Job {
    SoloFpp* self;
    const std::uint8_t* images;
    std::size_t pixels;
    bool filter;
    bool interleave;
    void Run(int k) const {
      const std::uint8_t* in = images + static_cast<std::size_t>(k) * pixels;
      std::uint8_t* out = self->raw_stack_ + static_cast<std::size_t>(k) * pixels;
      if (filter)
        FPP_ImageFiltering(in, out, self->width, self->height, &self->image_filter_kind);
      else
        std::memcpy(out, in, pixels);
      // Image k is already complete in the raw stack at this point, so one task can do both steps
      // without waiting for the other images.
      if (interleave) Interleave(self->raw_stack_, self->interleaved_stack_, pixels, self->images_per_capture, k);
    }
  };
  const int n = images_per_capture;
  Job job{this, images, CurrentPixels(), filter, pattern.pattern_type == kPatternSinusoidal && num_threads >= 2};
  if (job.interleave) {
    ParallelFor(
        num_threads, [](std::int64_t k, int, void* j) { static_cast<Job*>(j)->Run(static_cast<int>(k)); }, &job, n);
    return 0;
  }
#pragma omp parallel for schedule(static)
  for (int k = 0; k < n; ++k) job.Run(k);
#pragma omp parallel for schedule(static)
  // Runs after the loop above has ended, so every raw image is complete before it is spread.
  for (int k = 0; k < n; ++k) Interleave(raw_stack_, interleaved_stack_, job.pixels, n, k);
  return 0;
}

// Reads the interleaved stack, so SetImageData must have run for this capture. Calls for different
// frequencies write different phase entries, which lets CalculatePhase run them in parallel.
std::int32_t SoloFpp::PhaseShifting(int first_image, int frequency, int steps) {
  if (first_image < 0 || steps < 1 || frequency < 0 || frequency >= pattern.num_frequencies ||
      !StageReady(first_image + steps))
    return -2;
  WrappedPhaseArgs args;
  // Starting at byte first_image and stepping by images_per_capture reaches the same image of the
  // next pixel: with 20 images and first_image 8, step 3 of pixel 2 is byte 2 * 20 + 8 + 3 = 51.
  args.stack = {interleaved_stack_ + first_image, static_cast<std::size_t>(images_per_capture), 1};
  args.pixels = CurrentPixels();
  args.steps = steps;
  args.contrast_threshold = contrast_threshold;
  args.fit_residual_ratio = fit_residual_ratio;
  args.tables = tables_;
  args.phase = phase_ + frequency;
  args.phase_stride = static_cast<std::size_t>(pattern.num_frequencies);
  FPP_PhaseShifting(args);
  return 0;
}

// For example, with 4 frequencies the absolute phase of pixel 5 lands on entry 5, which held
// frequency 1 of pixel 1.
void SoloFpp::StoreAbsolutePhase() {
  // Entry p of the phase area overlaps the wrapped phases of pixel p / F, so the absolute
  // phases wait in the stage plane until every pixel has been unwrapped.
  std::memcpy(phase_, stage_plane_, CurrentPixels() * sizeof(double));
}

// Wraps each frequency, unwraps per pixel into the stage plane, then copies the result back over
// the wrapped phases. A second call without new wrapped phases is harmless, as they are recomputed
// from the interleaved stack.
std::int32_t SoloFpp::CalculatePhase() {
  ZELK_LOG_DEBUG("FPP_CalculatePhase");
  const int f = pattern.num_frequencies;
  int images = 0;
  for (int i = 0; i < f && i < kMaxFrequencies; ++i) {
    if (pattern.steps[i] < 1) return -2;
    images += pattern.steps[i];
  }
  // The sum covers every set, so the PhaseShifting calls below stay within the stack and their
  // return codes are not looked at.
  if (!StageReady(images)) return -2;
  if (phase_filtering && phase_filter_kind != 0 && phase_filter_kind != 1) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: phase filter kind {}", phase_filter_kind);
    return -2;
  }

  struct Job {
    SoloFpp* self;
    int first[kMaxFrequencies];
    std::size_t pixels;
    std::int64_t block;
    std::int64_t blocks;
    void Unwrap(std::int64_t from, std::int64_t to) const {
      const int count = self->pattern.num_frequencies;
      const int* fringes = self->pattern.fringes;
      for (std::int64_t p = from; p < to; ++p) {
        const double phase = UnwrapPhase(self->phase_ + p * count, count, fringes);
        self->stage_plane_[p] = CutPhaseBorder(phase, fringes[count - 1]);
      }
    }
  };
  Job job{this, {}, CurrentPixels(), 0, 0};
  // Running sum of the steps: 8, 4, 4, 4 gives first images 0, 8, 12, 16.
  for (int i = 1; i < f; ++i) job.first[i] = job.first[i - 1] + pattern.steps[i - 1];

  if (num_threads < 2) {
    for (int i = 0; i < f; ++i) PhaseShifting(job.first[i], i, pattern.steps[i]);
    const std::int64_t n = static_cast<std::int64_t>(job.pixels);
#pragma omp parallel for schedule(static)
    for (std::int64_t p = 0; p < n; ++p) job.Unwrap(p, p + 1);
  } else {
    // One task per frequency. All must finish before the unwrapping starts, because each pixel
    // needs its phases of every frequency.
    ParallelFor(
        num_threads,
        [](std::int64_t i, int, void* j) {
          Job& job = *static_cast<Job*>(j);
          job.self->PhaseShifting(job.first[i], static_cast<int>(i), job.self->pattern.steps[i]);
        },
        &job, f);
    job.blocks = num_threads;
    job.block = static_cast<std::int64_t>(job.pixels) / job.blocks;
    ParallelFor(
        num_threads,
        [](std::int64_t t, int, void* j) {
          const Job& job = *static_cast<Job*>(j);
          // The last block also takes the remainder: 10 pixels on 4 threads give blocks of 2, and
          // the last runs from 6 to 10.
          const std::int64_t end = t + 1 == job.blocks ? static_cast<std::int64_t>(job.pixels) : (t + 1) * job.block;
          job.Unwrap(t * job.block, end);
        },
        &job, job.blocks);
  }
  StoreAbsolutePhase();

  // Has to follow StoreAbsolutePhase: only then does the phase area hold one value per pixel in
  // image order, as a window filter needs. A failing filter's code goes back to the caller.
  if (phase_filtering) {
    ZELK_LOG_DEBUG("FPP_PhaseFiltering");
    const int window = phase_filter_window;
    const bool median = phase_filter_kind == 1;
    const std::int32_t rc = median ? FPP_MedianFilter(phase_, phase_, width, height, window, window, true)
                                   : FPP_MeanFilter(phase_, phase_, width, height, window, window, true);
    if (rc != 0) return rc;
    if (median)
      ZELK_LOG_DEBUG("FPP Median PhaseFiltering Finish");
    else
      ZELK_LOG_DEBUG("FPP Average PhaseFiltering Finish");
  }
  return 0;
}

// The stage plane serves twice: first it holds the mean of the phase images for decoding the code
// bits, then the absolute phase. The mean must therefore be used up before the combining step. The
// phase filter settings play no part here.
std::int32_t SoloFpp::CalculateGrayCodePhase() {
  ZELK_LOG_DEBUG("FPP_CalculateGrayCodePhase");
  const int bits = pattern.gray_bits;
  const int steps = pattern.steps[0];
  if (bits < 1 || bits > kMaxStageGrayBits || steps < 1) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs: {} Gray-code bits, {} steps", bits, steps);
    return -2;
  }
  if (!StageReady(bits + steps)) return -2;
  const std::size_t n = CurrentPixels();
  const std::size_t stride = static_cast<std::size_t>(images_per_capture);
  // Skips the code images, which come first in each pixel's group, so only the phase images enter
  // the mean.
  MeanOfImages({interleaved_stack_ + bits, stride, 1}, steps, n, stage_plane_);
  PhaseShifting(bits, 0, steps);
  GrayDecodeArgs decode;
  decode.code_images = {interleaved_stack_, stride, 1};
  decode.pixels = n;
  decode.bits = bits;
  decode.mean = stage_plane_;
  decode.coarse_order = coarse_order_;
  decode.half_period_order = half_period_order_;
  DecodeGrayOrders(decode);
  GrayCombineArgs combine;
  combine.wrapped = phase_;
  // PhaseShifting wrote frequency 0 at entry p * num_frequencies, so the wrapped phases are read
  // with that same stride.
  combine.wrapped_stride = static_cast<std::size_t>(pattern.num_frequencies);
  combine.coarse_order = coarse_order_;
  combine.half_period_order = half_period_order_;
  combine.pixels = n;
  combine.bits = bits;
  combine.projector_type = pattern.projector_type;
  combine.absolute = stage_plane_;
  CombineGrayPhase(combine);
  StoreAbsolutePhase();
  return 0;
}

// Both limits are kept: with 1 and 99, a phase of 99 stays and 99.5 is replaced. NaN fails both
// comparisons and stays NaN. Without a phase area there is nothing to trim, and that counts as
// success.
std::int32_t SoloFpp::TrimPhase(double low, double high) {
  ZELK_LOG_DEBUG("FPP_TrimPhase");
  if (phase_ == nullptr) return 0;
  const std::ptrdiff_t n = pixel_count;
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < n; ++p)
    if (phase_[p] < low || phase_[p] > high) phase_[p] = kInvalidPhase;
  return 0;
}

// Hands out the context's own memory, not a copy. Y and Z follow at width * height and twice that,
// so a 100 by 50 region has Y at 5000 and Z at 10000.
std::int32_t SoloFpp::GetXYZ(double** xyz) {
  ZELK_LOG_DEBUG("FPP_GetXYZ");
  if (xyz == nullptr || x_ == nullptr) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  *xyz = x_;
  return 0;
}

}  // namespace Zelk
