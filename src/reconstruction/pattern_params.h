#pragma once

#include <cstdint>

namespace Zelk {

// What PatternParams::pattern_type holds: sinusoidal frequencies only (unwrapped in time, analyser
// kind kKindSinusoidal); a Gray code plus one frequency (kind kKindGrayCode); the same judged by
// the fit alone (kind kKindGrayCodeFitOnly).
constexpr std::int32_t kPatternSinusoidal = 0;
constexpr std::int32_t kPatternGrayCode = 1;
constexpr std::int32_t kPatternGrayCodeFitOnly = 2;

inline bool IsGrayCodePattern(std::int32_t type) { return type == kPatternGrayCode || type == kPatternGrayCodeFitOnly; }

// The projected pattern sequence of one capture mode.
struct PatternParams {
  std::int32_t num_frequencies = 4;               // sinusoidal frequencies, 1 to 5
  std::int32_t fringes[5] = {1, 4, 20, 80, 160};  // fringe periods across the pattern per frequency
  std::int32_t steps[5] = {4, 4, 4, 8, 8};        // phase-shift images per frequency
  std::int32_t contrast_threshold = 5;
  std::int32_t spare[2] = {0, 11};
  std::int32_t fit_residual_level = 0;
  std::int32_t pattern_type = kPatternSinusoidal;
  std::int32_t gray_bits = 7;       // Gray-code images
  std::int32_t projector_type = 1;  // 0: 896 wide, margin 21; 1: 1280 wide, margin 40; 2: no margin
};
static_assert(sizeof(PatternParams) == 18 * sizeof(std::int32_t), "PatternParams is 18 integers");

}  // namespace Zelk
