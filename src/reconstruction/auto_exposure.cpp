/*
 * Recommends a mask threshold, projector intensity and exposure time from one stack of
 * phase-shifted fringe images. A first pass over the region counts the pixels with enough
 * modulation, and that count sets the grid step of a second pass that collects samples. The
 * samples are ordered once by mean and once by modulation, and averages over the low, middle and
 * high bands of both orders tell whether the scene is too bright, too dark or short of contrast.
 * Too few samples end the work early with a lower threshold alone.
 */
#include "reconstruction/auto_exposure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

#include "foundation/log.h"
#include "reconstruction/sort_with_index.h"

namespace Zelk {
namespace {

constexpr const char* kLogName = "FPP_AutoSettingSystemParameters";

void Log(spdlog::level::level_enum level, const std::string& text) { LogRecord(level, kLogName, text); }

struct PixelSample {
  std::int32_t mean;
  double modulation;
};

// Mean and fringe amplitude of one pixel over its `count` phase-shifted samples.
PixelSample SamplePixel(const std::uint8_t* images, std::size_t plane, std::size_t pixel, int count) {
  // The images lie one after another, so sample k of a pixel is k whole planes further on.
  auto at = [&](int k) { return static_cast<int>(images[static_cast<std::size_t>(k) * plane + pixel]); };
  int sum = 0;
  for (int k = 0; k < count; ++k) sum += at(k);
  PixelSample sample{count > 0 ? sum / count : 0, 0.0};
  // Each formula cancels the constant background and divides by the weight of the fringe, leaving
  // its amplitude. Three samples 150, 75, 75 give a = 150, b = 0 and 150 / 3 = 50, around a mean
  // of 100. Any other count leaves the modulation at 0.
  switch (count) {
    case 3: {
      const double a = 2 * at(0) - at(1) - at(2);
      const double b = at(1) - at(2);
      sample.modulation = std::sqrt(a * a + 3 * b * b) / 3;
      break;
    }
    case 4: {
      const double a = at(0) - at(2);
      const double b = at(3) - at(1);
      sample.modulation = std::sqrt(a * a + b * b) * 0.5;
      break;
    }
    case 6: {
      const double a = 2 * at(0) + at(1) - at(2) - 2 * at(3) - at(4) + at(5);
      const double b = at(4) + at(5) - at(1) - at(2);
      sample.modulation = std::sqrt(a * a + 3 * b * b) / 6;
      break;
    }
    case 8: {
      const double c = at(0) + at(1) + at(7) - at(3) - at(4) - at(5);
      const double d = at(5) + at(6) + at(7) - at(1) - at(2) - at(3);
      // For eight samples 45 degrees apart the weights add up to 2 + 2 * sqrt(2), which is this
      // divisor.
      sample.modulation = std::sqrt(c * c + d * d) / 4.82842712474619;
      break;
    }
    default: break;
  }
  return sample;
}

// The modulation a pixel needs: the threshold itself up to mid-grey, scaled up with brighter means.
std::int64_t RequiredModulation(std::int32_t threshold, std::int32_t mean) {
  // The product is formed in 64 bits so a large threshold cannot overflow, and the division is
  // reached only with a mean above 127, never 0. Threshold 20 at mean 200 gives 5100 / 200 = 25.
  return mean <= 127 ? threshold : static_cast<std::int64_t>(threshold) * 255 / mean;
}

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// (target / level)^2 x intensity, floored, at most 240. A level of 0 (a region without light) calls
// for all the light there is; huge quotients are capped while still floating point, since turning
// them into integers first would wrap to nonsense intensities.
std::int32_t ScaledIntensity(double target, double level, std::int32_t intensity) {
  // Written as a negated test so that a NaN level also ends here.
  if (!(level > 0)) return 240;
  // Target 220, level 88 and intensity 30 give a ratio of 2.5, then 6.25 x 30 = 187.5, floored to
  // 187.
  const double ratio = target / level;
  const double scaled = std::floor(ratio * ratio * intensity);
  if (!(scaled < 240)) return 240;
  if (scaled < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(scaled);
}

// Half-open: end is one past the last position.
struct IndexRange {
  int begin;
  int end;
};

struct RangeMeans {
  std::int32_t intensity;  // integer mean of the sample means
  double modulation;       // mean of the sample modulations
};

// Means over one percentile range of samples ordered by `order` (sample positions).
RangeMeans MeansOver(IndexRange range, const std::vector<std::int32_t>& order, const std::vector<std::int32_t>& means,
                     const std::vector<double>& modulations) {
  std::int64_t intensity_sum = 0;
  double modulation_sum = 0;
  for (int k = range.begin; k < range.end; ++k) {
    intensity_sum += means[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    modulation_sum += modulations[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
  }
  // The range must not be empty, as its length is the divisor. The caller guarantees that by going
  // on only with 1000 samples or more.
  const int length = range.end - range.begin;
  return {static_cast<std::int32_t>(intensity_sum / length), modulation_sum / length};
}

std::vector<std::int32_t> Positions(std::size_t count) {
  std::vector<std::int32_t> positions(count);
  std::iota(positions.begin(), positions.end(), 0);
  return positions;
}

}  // namespace

void FPP_AutoSettingSystemParameters(const std::uint8_t* images, int width, int height, int image_count,
                                     FppRegionOrigin origin, FppRegionSize size, const FppSystemParameters& input,
                                     FppSystemParameters& output, int min_exposure_ms, int max_exposure_ms) {
  // The output is cleared before input is read, so the two must be different objects.
  output = {0, 0, 0};
  if (width < 0 || height < 0 || image_count < 0) throw std::bad_array_new_length();
  const std::int32_t t0 = input.mask_threshold;
  const std::int32_t p0 = input.projector_intensity;
  const std::int32_t e0 = input.exposure_time;
  // The limits are brought to the unit of exposure_time, in 64 bits so the product cannot
  // overflow.
  const std::int64_t e_min = static_cast<std::int64_t>(min_exposure_ms) * 1000;
  const std::int64_t e_max = static_cast<std::int64_t>(max_exposure_ms) * 1000;
  // Halving stops at 2: a threshold of 10 becomes 5, and 3 becomes 2.
  const std::int32_t halved_threshold = std::max(2, t0 / 2);
  std::int32_t threshold = t0;

  std::int64_t x0 = 0, y0 = 0, x1 = static_cast<std::int64_t>(width) - 1, y1 = static_cast<std::int64_t>(height) - 1;
  if (size.width == 0 || size.height == 0) {
    Log(spdlog::level::warn, "illegal roi, will use whole image area for auto param setting");
  } else {
    // Corners are inclusive: 100 columns from column 10 end at column 109. A region wholly to the
    // right of or below the image gives an end before its start, so the loops find nothing and the
    // early return applies.
    x0 = std::max(0, origin.x);
    y0 = std::max(0, origin.y);
    x1 = std::min<std::int64_t>(x1, x0 + size.width - 1);
    y1 = std::min<std::int64_t>(y1, y0 + size.height - 1);
  }

  const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto pixel_of = [width](std::int64_t row, std::int64_t column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
  };

  std::int64_t valid_count = 0;
  // Weak pixels reach a quarter of the required modulation and include the valid ones, which reach
  // half. With 10,000 valid pixels, more than 12,000 weak ones are needed to lower the threshold.
  std::int64_t weak_count = 0;
  for (std::int64_t row = y0; row <= y1; ++row) {
    for (std::int64_t column = x0; column <= x1; ++column) {
      const PixelSample sample = SamplePixel(images, plane, pixel_of(row, column), image_count);
      const std::int64_t required = RequiredModulation(t0, sample.mean);
      if (sample.modulation >= static_cast<double>(required / 2)) ++valid_count;
      if (sample.modulation >= static_cast<double>(required / 4)) ++weak_count;
    }
  }
  // Many pixels just below the mask: a lower threshold keeps them.
  if (weak_count > valid_count * 120 / 100) threshold = halved_threshold;

  // Aims at no more than about 100,000 samples: 1,000,000 valid pixels give sqrt(10) = 3.16, so
  // step 4 and roughly 62,500 samples. The 0.1 guards the truncating cast, and the lower bound of
  // 1 keeps the loops moving when nothing is valid.
  const std::int64_t step = std::max<std::int64_t>(
      1, static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(valid_count) / 100000.0)) + 0.1));
  std::vector<std::int32_t> means;
  std::vector<double> modulations;
  // Starts at the first multiple of step inside the region, so row 10 with step 4 starts at 12.
  for (std::int64_t row = (y0 + step - 1) / step * step; row <= y1; row += step) {
    for (std::int64_t column = (x0 + step - 1) / step * step; column <= x1; column += step) {
      const PixelSample sample = SamplePixel(images, plane, pixel_of(row, column), image_count);
      // Uses the original threshold, not the halved one, so that the samples match the pixels
      // counted as valid.
      if (sample.modulation >= static_cast<double>(RequiredModulation(t0, sample.mean) / 2)) {
        means.push_back(sample.mean);
        modulations.push_back(sample.modulation);
      }
    }
  }
  const int sampled = static_cast<int>(means.size());
  Log(spdlog::level::info, fmt::format("m_incr = {}, numValidPoints = {}", step, sampled));

  // Too few samples for stable band averages, so intensity and exposure stay as they were.
  if (sampled <= 999) {
    output = {halved_threshold, p0, e0};
    Log(spdlog::level::warn, "There are not enought valid points!");
    Log(spdlog::level::info, fmt::format("Recommended mask threshold: {} -> {}\n", t0, output.mask_threshold));
    return;
  }

  // The lowest tenth, the middle quarter and the highest tenth: 1000 samples give positions 0-99,
  // 375-624 and 900-999.
  const IndexRange low{0, sampled * 10 / 100};
  const IndexRange middle{sampled * 75 / 200, sampled * 125 / 200};
  const IndexRange high{sampled * 90 / 100, sampled};

  // Only copies are sorted. The originals keep their sampling order, so one position finds both
  // the mean and the modulation of the same sample.
  std::vector<std::int32_t> sorted_means = means;
  std::vector<std::int32_t> by_mean = Positions(means.size());
  SortWithIndex(sorted_means.data(), by_mean.data(), 0, sampled - 1);
  const RangeMeans l1 = MeansOver(low, by_mean, means, modulations);
  const RangeMeans m1 = MeansOver(middle, by_mean, means, modulations);
  const RangeMeans h1 = MeansOver(high, by_mean, means, modulations);

  std::vector<double> sorted_modulations = modulations;
  std::vector<std::int32_t> by_modulation = Positions(modulations.size());
  SortWithIndex(sorted_modulations.data(), by_modulation.data(), 0, sampled - 1);
  const RangeMeans l2 = MeansOver(low, by_modulation, means, modulations);
  const RangeMeans m2 = MeansOver(middle, by_modulation, means, modulations);
  const RangeMeans h2 = MeansOver(high, by_modulation, means, modulations);

  // Mean plus amplitude: the brightest value the fringes reach in each brightness band.
  const double l_all = (l1.intensity + l1.modulation + l2.intensity + l2.modulation) / 2;
  // Averages the two orderings: 110 + 30 by mean and 100 + 50 by modulation give (140 + 150) / 2 =
  // 145.
  const double m_all = (m1.intensity + m1.modulation + m2.intensity + m2.modulation) / 2;
  const double h_all = (h1.intensity + h1.modulation + h2.intensity + h2.modulation) / 2;
  const double h_mod = (h1.modulation + h2.modulation) / 2;
  const double l_mod = (l1.modulation + l2.modulation) / 2;
  Log(spdlog::level::info,
      fmt::format("[L]:{} {:.2f} [M]:{} {:.2f} [H]:{} {:.2f}\n[L]:{} {:.2f} [M]:{} {:.2f} [H]:{} {:.2f}\n"
                  "[L_all]:{:.2f} [M_all]:{:.2f} [H_all]:{:.2f}\n",
                  l1.intensity, l1.modulation, m1.intensity, m1.modulation, h1.intensity, h1.modulation, l2.intensity,
                  l2.modulation, m2.intensity, m2.modulation, h2.intensity, h2.modulation, l_all, m_all, h_all));

  bool poor_fringes = false;
  FppSystemParameters result{threshold, p0, e0};
  // Too bright, with something left to reduce. Exposure is cut first, never below the minimum, and
  // intensity only once exposure is there already; asking for p0 >= 2 keeps the halved intensity
  // at 1 or more.
  if (h_all > 220 && (e0 > e_min || p0 >= 2)) {
    if (e0 > e_min) {
      result.exposure_time = ClampToInt32(std::max<std::int64_t>(e0 / 2, e_min));
    } else {
      result.projector_intensity = p0 / 2;
    }
  } else if (h_all < 100) {
    const std::int32_t doubled_exposure =
        ClampToInt32(std::min<std::int64_t>(2 * static_cast<std::int64_t>(e0), e_max));
    // Too dark: intensity is raised first, and exposure is doubled only when intensity is already
    // 240 or more. The threshold drops only when both are used up and the contrast is low too.
    if (p0 <= 239) {
      result.projector_intensity = ScaledIntensity(220, h_all, p0);
    } else if (e0 < e_max) {
      result.exposure_time = doubled_exposure;
    } else if (h_mod < 10) {
      result.mask_threshold = halved_threshold;
      poor_fringes = true;
    }
    // A second proposal from the dark end; the combination keeps the lower threshold and the
    // larger intensity and exposure of the two.
    std::int32_t dark_threshold = t0;
    std::int32_t dark_intensity = p0;
    std::int32_t dark_exposure = e0;
    // Same order of remedies as above, but aimed at lifting the dark band to 10. Settings it does
    // not change keep their input values, so they cannot override the first proposal's increases
    // below.
    if (l_all < 10 && p0 <= 239) {
      dark_intensity = ScaledIntensity(10, l_all, p0);
    } else if (l_all < 10 && e0 < e_max) {
      dark_exposure = doubled_exposure;
    } else if (l_mod < 2) {
      dark_threshold = halved_threshold;
      poor_fringes = true;
    }
    result.mask_threshold = std::min(result.mask_threshold, dark_threshold);
    result.projector_intensity = std::max(result.projector_intensity, dark_intensity);
    result.exposure_time = std::max(result.exposure_time, dark_exposure);
  } else if (h_mod < 10) {
    // Reached when brightness is acceptable or cannot be reduced further, so weak contrast is
    // answered by the threshold alone.
    result.mask_threshold = halved_threshold;
    poor_fringes = true;
  }
  output = result;

  if (poor_fringes) {
    Log(spdlog::level::warn, "Duet: Please adjust projector focus and change FPP patterns (e.g., use 24-35)...");
  }
  Log(spdlog::level::info,
      fmt::format("Recommended mask threshold: {} -> {}\nRecommended projector intensity: {}->{}\n"
                  "Recommended camera exposure time: {}->{}",
                  t0, output.mask_threshold, p0, output.projector_intensity, e0, output.exposure_time));
}

}  // namespace Zelk
