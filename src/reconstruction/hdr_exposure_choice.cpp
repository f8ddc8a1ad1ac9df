#include "reconstruction/hdr_exposure_choice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Zelk {
namespace {

struct Response {
  double dc;          // A
  double modulation;  // B
  double background;  // C
};

Response ResponseAt(const FppHdrSetting& setting, std::size_t pixel) {
  return {setting.model[3 * pixel], setting.model[3 * pixel + 1], setting.model[3 * pixel + 2]};
}

struct Candidate {
  std::size_t pixel;
  double saturating_brightness;  // at the minimum exposure, capped at brightnessMax
};

// Pixels with fringes whose saturation brightness at the shortest exposure is not below brightnessMin.
// All arithmetic stays in floating point: a pixel without background or without light gives an
// infinite quotient, which is capped here instead of being turned into an integer.
std::vector<Candidate> BrightnessCandidates(const FppHdrSetting& setting) {
  std::vector<Candidate> kept;
  const std::size_t pixels = setting.exposureIndex.size();
  const double light_limit = static_cast<double>(setting.saturation) / setting.exposureMin;
  for (std::size_t p = 0; p < pixels; ++p) {
    const Response r = ResponseAt(setting, p);
    if (!(r.modulation > 0)) continue;
    double b = std::floor((light_limit - r.background) / (r.dc + r.modulation));
    if (b > setting.brightnessMax) b = setting.brightnessMax;
    if (!(b >= setting.brightnessMin)) continue;
    kept.push_back({p, b});
  }
  return kept;
}

// Walking the brightness down from brightnessMax and discounting the pixels that saturate at each
// level, the first level past the allowance of (1 - quantile) x V pixels. That level is the
// (allowance + 1)-th largest saturation brightness, found without a histogram so that the cost does
// not depend on the brightness range.
std::int32_t ChooseBrightness(const FppHdrSetting& setting, std::vector<Candidate>& kept) {
  if (setting.brightnessMin >= setting.brightnessMax) return setting.brightnessMax;
  const double allowance = std::floor((1 - setting.brightnessQuantile) * static_cast<double>(kept.size()));
  if (allowance < 0) return setting.brightnessMax;
  if (!(allowance < static_cast<double>(kept.size()))) return setting.brightnessMin;
  const auto nth = kept.begin() + static_cast<std::ptrdiff_t>(allowance);
  std::nth_element(kept.begin(), nth, kept.end(), [](const Candidate& a, const Candidate& b) {
    return a.saturating_brightness > b.saturating_brightness;
  });
  return static_cast<std::int32_t>(nth->saturating_brightness);
}

struct ExposureInterval {
  std::size_t pixel;
  std::int64_t low;   // shortest exposure with enough modulation
  std::int64_t high;  // longest exposure without saturation
};

// A bound that cannot be computed (0 / 0) does not constrain; infinite bounds are cut by the range.
std::vector<ExposureInterval> ExposureIntervals(const FppHdrSetting& setting, const std::vector<Candidate>& kept) {
  std::vector<ExposureInterval> intervals;
  const double g = setting.brightness;
  for (const Candidate& candidate : kept) {
    const Response r = ResponseAt(setting, candidate.pixel);
    const double low = std::fmax(setting.exposureMin, std::floor(setting.contrastThreshold / (g * r.modulation)));
    const double high =
        std::fmin(setting.exposureMax, std::floor(setting.saturation / (g * (r.dc + r.modulation) + r.background)));
    if (low > high) continue;
    intervals.push_back({candidate.pixel, static_cast<std::int64_t>(low), static_cast<std::int64_t>(high)});
  }
  return intervals;
}

// Greedy cover: each pass takes the exposure that covers most of the still uncovered pixels (the
// smallest on a tie). Coverage only rises at an interval's low end, so the passes count over the
// sorted interval ends instead of over every exposure of the allowed range.
void CoverWithExposures(FppHdrSetting& setting, const std::vector<ExposureInterval>& intervals) {
  const double min_cover =
      std::floor(static_cast<double>(setting.regionWidth) * setting.regionHeight * setting.minCoverage);
  std::vector<std::int64_t> ends;
  ends.reserve(2 * intervals.size());
  for (const ExposureInterval& interval : intervals) {
    ends.push_back(interval.low);
    ends.push_back(interval.high + 1);
  }
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  auto slot_of = [&ends](std::int64_t value) {
    return static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), value) - ends.begin());
  };
  std::vector<std::size_t> first_slot(intervals.size());
  std::vector<std::size_t> end_slot(intervals.size());
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    first_slot[i] = slot_of(intervals[i].low);
    end_slot[i] = slot_of(intervals[i].high + 1);
  }

  std::vector<bool> covered(intervals.size(), false);
  std::vector<std::int64_t> change(ends.size() + 1);
  std::size_t remaining = intervals.size();
  while (static_cast<std::int64_t>(setting.exposures.size()) < setting.maxExposures) {
    std::fill(change.begin(), change.end(), 0);
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      if (covered[i]) continue;
      ++change[first_slot[i]];
      --change[end_slot[i]];
    }
    std::int64_t best_count = 0;
    std::size_t best_slot = 0;
    std::int64_t count = 0;
    for (std::size_t s = 0; s < ends.size(); ++s) {
      count += change[s];
      if (count > best_count) {
        best_count = count;
        best_slot = s;
      }
    }
    // An exposure that covers nothing is never worth a capture, even when the share asked for is 0.
    if (best_count == 0 || static_cast<double>(best_count) < min_cover) break;
    const std::int64_t exposure = ends[best_slot];
    setting.exposures.push_back(static_cast<std::int32_t>(exposure));
    const auto pass = static_cast<std::int32_t>(setting.exposures.size());
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      if (covered[i] || intervals[i].low > exposure || intervals[i].high < exposure) continue;
      covered[i] = true;
      setting.exposureIndex[intervals[i].pixel] = pass;
    }
    remaining -= static_cast<std::size_t>(best_count);
    if (!(static_cast<double>(remaining) > min_cover)) break;
  }
}

}  // namespace

void ChooseBrightnessAndExposures(FppHdrSetting& setting) {
  std::vector<Candidate> kept = BrightnessCandidates(setting);
  setting.brightness = ChooseBrightness(setting, kept);
  CoverWithExposures(setting, ExposureIntervals(setting, kept));
}

}  // namespace Zelk
