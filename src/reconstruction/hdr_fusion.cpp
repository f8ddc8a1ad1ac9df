/*
 * Merges a stack of captures taken at several exposures into one set of images. Data is planar:
 * exposure after exposure, image after image, each image width x height bytes. The entry points
 * check their arguments through PatternImages, pack a FusionJob and hand it to RunFusion, which
 * picks the Fuse version for the step count. Fuse measures the fringe energy of each exposure at a
 * pixel, chooses one exposure and copies that pixel's bytes from it, without blending.
 * MaxFuseFrames stands apart and keeps the brightest value per pixel.
 */
#include "reconstruction/hdr_fusion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/log.h"
#include "reconstruction/phase_tables.h"

namespace Zelk {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfRoot2 = 0.7071067811865476;
// The brightest a fringe may reach and still be trusted.
constexpr double kSaturation = 250.0;

struct FusionJob {
  const std::uint8_t* source;
  std::uint8_t* output;
  std::size_t pixels;
  std::size_t images_per_exposure;
  int exposures;
  int first_phase_image;  // inside one exposure
  int steps;
  int first_copied;  // images copied from the chosen exposure
  int copied;
  // Minimum fringe amplitude B in grey levels; Fuse squares it before comparing.
  double threshold;
};

// Squared fringe amplitude B^2 of the samples s[0 ... N-1] (stride `stride`) and their mean.
struct Energy {
  double v;
  double mean;
};

// Sums the samples against cosine and sine. For a fringe a + B cos(x) each sum carries a factor
// N/2, hence the division by half squared. The mean a cancels out.
template <int N>
Energy TableEnergy(const std::uint8_t* s, std::size_t stride) {
  int samples[N];
  double sum = 0;
  // The inner assignment stores the byte as an int, and that same value is then added to the sum.
  for (int k = 0; k < N; ++k) sum += samples[k] = s[static_cast<std::size_t>(k) * stride];
  const double half = N / 2.0;
  if constexpr (N == 8) {
    const int* i = samples;
    const double c = (i[0] - i[4]) + kHalfRoot2 * (i[1] + i[7] - i[3] - i[5]);
    // This is the negated sine sum; the sign vanishes when it is squared.
    const double si = (i[6] - i[2]) + kHalfRoot2 * (i[5] + i[7] - i[1] - i[3]);
    return {(c * c + si * si) / (half * half), sum / N};
  } else {
    int sine, cosine;
    PhaseSums<N>(samples, sine, cosine);
    // The 3 and 6 step formula takes both sums as doubled and the sine sum as lacking a factor of
    // sqrt(3), so its square is weighted by 3 and the norm by 4.
    const double weight = N == 4 ? 1.0 : 3.0;
    const double norm = N == 4 ? half * half : 4.0 * half * half;
    return {(static_cast<double>(cosine) * cosine + weight * sine * sine) / norm, sum / N};
  }
}

Energy AnyStepEnergy(const std::uint8_t* s, std::size_t stride, int n, const std::vector<double>& cos_table,
                     const std::vector<double>& sin_table) {
  double c = 0, si = 0, sum = 0;
  for (int k = 0; k < n; ++k) {
    const double v = s[static_cast<std::size_t>(k) * stride];
    c += v * cos_table[static_cast<std::size_t>(k)];
    si += v * sin_table[static_cast<std::size_t>(k)];
    sum += v;
  }
  const double half = n / 2.0;
  return {(c * c + si * si) / (half * half), sum / n};
}

// N is the step count fixed at compile time, or 0 to read it from job.steps and build the tables
// once, before the threads start.
template <int N>
void Fuse(const FusionJob& job) {
  std::vector<double> cos_table, sin_table;
  if constexpr (N == 0) {
    for (int k = 0; k < job.steps; ++k) {
      cos_table.push_back(std::cos(kTwoPi * k / job.steps));
      sin_table.push_back(std::sin(kTwoPi * k / job.steps));
    }
  }
  const std::size_t n = job.pixels;
  const std::size_t exposure_bytes = job.images_per_exposure * n;
  // Comparing squares spares a square root per pixel and exposure.
  const double min_energy = job.threshold * job.threshold;
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(n);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < count; ++p) {
    int strongest = 0, unsaturated = -1;
    // Fixed size, so no allocation per pixel; PatternImages refuses more than kMaxFusedExposures
    // exposures.
    double energies[kMaxFusedExposures] = {};
    for (int e = 0; e < job.exposures; ++e) {
      const std::uint8_t* s = job.source + static_cast<std::size_t>(e) * exposure_bytes +
                              static_cast<std::size_t>(job.first_phase_image) * n + static_cast<std::size_t>(p);
      Energy en;
      if constexpr (N == 0)
        en = AnyStepEnergy(s, n, job.steps, cos_table, sin_table);
      else
        en = TableEnergy<N>(s, n);
      energies[e] = en.v;
      // The strict comparison keeps the earlier exposure on a tie.
      if (en.v > energies[strongest]) strongest = e;
      // The fringe's peak, mean + B, must stay below saturation; a mean above it never does.
      const bool below = en.mean <= kSaturation && en.v <= (kSaturation - en.mean) * (kSaturation - en.mean);
      // With mean 150 and B 90 the energy 8100 is within 100 squared, so the exposure qualifies;
      // with mean 180 it exceeds 70 squared, 4900, and does not. For N == 0 the choice rests on
      // strength alone.
      if (N != 0 && below && (unsaturated < 0 || en.v > energies[unsaturated])) unsaturated = e;
    }
    // When no exposure qualified, the strongest one still supplies the pixel.
    const int chosen = unsaturated >= 0 ? unsaturated : strongest;
    // An energy equal to the limit is kept. A rejected pixel becomes 0 in every copied image, so
    // its samples never mix zeros with real data.
    const bool keep = !(energies[chosen] < min_energy);
    const std::uint8_t* from = job.source + static_cast<std::size_t>(chosen) * exposure_bytes;
    for (int k = job.first_copied; k < job.first_copied + job.copied; ++k) {
      const std::size_t at = static_cast<std::size_t>(k) * n + static_cast<std::size_t>(p);
      job.output[at] = keep ? from[at] : 0;
    }
  }
}

// Switching here, once per job, keeps the step count a constant inside the pixel loop.
void RunFusion(const FusionJob& job) {
  switch (job.steps) {
    case 3: Fuse<3>(job); break;
    case 4: Fuse<4>(job); break;
    case 6: Fuse<6>(job); break;
    case 8: Fuse<8>(job); break;
    default: Fuse<0>(job); break;
  }
}

// Checks the common arguments and sums the phase images of one exposure; -1 when refused.
int PatternImages(const std::uint8_t* source, const std::uint8_t* output, const int* steps, int width, int height,
                  int images_per_exposure, int exposures, int frequencies, int leading_images) {
  // The frequency count is tested before steps is read below.
  if (source == nullptr || output == nullptr || steps == nullptr || width < 1 || height < 1 || exposures < 1 ||
      exposures > kMaxFusedExposures || frequencies < 1)
    return -1;
  // Wide enough that adding large step counts cannot overflow before the comparison with
  // images_per_exposure.
  long long images = leading_images;
  for (int i = 0; i < frequencies; ++i) {
    if (steps[i] < 1) return -1;
    images += steps[i];
  }
  return images <= images_per_exposure ? static_cast<int>(images) : -1;
}

}  // namespace

// Each frequency chooses its exposure independently, so one pixel may take its first frequency
// from exposure 0 and its second from exposure 2. Images beyond the summed steps are not written
// to the output.
std::int32_t FPP_GenerateHDR(const std::uint8_t* source, std::uint8_t* output, const int* steps, int width, int height,
                             int images_per_exposure, int num_exposures, int num_frequencies,
                             double modulation_threshold) {
  if (PatternImages(source, output, steps, width, height, images_per_exposure, num_exposures, num_frequencies, 0) < 0) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  FusionJob job{source,
                output,
                static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                static_cast<std::size_t>(images_per_exposure),
                num_exposures,
                0,
                0,
                0,
                0,
                modulation_threshold};
  for (int f = 0; f < num_frequencies; ++f) {
    ZELK_LOG_DEBUG("num_images_in_each_frequency_each_exposure_current:{}", steps[f]);
    ZELK_LOG_DEBUG("current_offset_data_position:{}", job.first_phase_image);
    job.steps = steps[f];
    job.first_copied = job.first_phase_image;
    job.copied = steps[f];
    RunFusion(job);
    // Advanced only after the run, as the job reads it: steps 8, 4, 4 start at images 0, 8 and 12.
    job.first_phase_image += steps[f];
  }
  return 0;
}

// The phase images alone decide the exposure, but the whole exposure group is copied, so a pixel's
// Gray-code and phase samples come from the same exposure.
std::int32_t GCPS_GenerateHDR(const std::uint8_t* source, std::uint8_t* output, const int* steps, int width, int height,
                              int images_per_exposure, int num_exposures, int num_frequencies,
                              double modulation_threshold) {
  if (num_frequencies != 1 ||
      PatternImages(source, output, steps, width, height, images_per_exposure, num_exposures, 1, kGrayCodeImages) < 0) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  ZELK_LOG_DEBUG("num_images_in_each_frequency_each_exposure_current:{}", steps[0]);
  ZELK_LOG_DEBUG("current_offset_data_position:{}", kGrayCodeImages);
  const FusionJob job{source,
                      output,
                      static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                      static_cast<std::size_t>(images_per_exposure),
                      num_exposures,
                      kGrayCodeImages,
                      steps[0],
                      0,
                      images_per_exposure,
                      modulation_threshold};
  RunFusion(job);
  return 0;
}

// With gray_code set, num_frequencies is ignored and 1 is passed.
std::int32_t GenerateHdrImages(const HdrImagesParams& p) {
  if (p.gray_code)
    return GCPS_GenerateHDR(p.source, p.output, p.steps, p.width, p.height, p.images_per_exposure, p.num_exposures, 1,
                            p.threshold);
  return FPP_GenerateHDR(p.source, p.output, p.steps, p.width, p.height, p.images_per_exposure, p.num_exposures,
                         p.num_frequencies, p.threshold);
}

std::int32_t MaxFuseFrames(int rows, int columns, const std::uint8_t* frames, std::uint8_t* output, int frame_count) {
  if (frames == nullptr || output == nullptr || rows < 1 || columns < 1 || frame_count < 1) {
    ZELK_LOG_ERROR("RStatus_InvalidArgs");
    return -2;
  }
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  // The first frame seeds the maximum, so a single frame is simply copied; memmove allows output
  // to be that frame itself.
  std::memmove(output, frames, n);
  for (int f = 1; f < frame_count; ++f) {
    const std::uint8_t* frame = frames + static_cast<std::size_t>(f) * n;
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(n);
#pragma omp parallel for schedule(static)
    // Frames are taken in turn and only pixels are split among threads, so no two threads write
    // the same byte.
    for (std::ptrdiff_t p = 0; p < count; ++p) output[p] = std::max(output[p], frame[p]);
  }
  return 0;
}

}  // namespace Zelk
