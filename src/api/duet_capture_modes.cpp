/*
 * Maps a capture mode and the board's projector type and hardware version to the pattern counts
 * and the two engine records that have to agree with each other. The mode picks a row, the
 * projector type fills in the layout entries, and Record builds both pattern records from those.
 * Nothing is stored, so equal input gives equal records.
 */
#include "api/duet_capture_modes.h"

namespace Zelk {
namespace {

PatternParams Record(std::int32_t frequencies, std::int32_t first_fringes, std::int32_t first_steps,
                     std::int32_t pattern_type, std::int32_t gray_bits, std::int32_t projector_type) {
  PatternParams params;
  params.num_frequencies = frequencies;
  // Only the first entry differs between records; the other four are the same even where a single
  // frequency is in use.
  const std::int32_t fringes[5] = {first_fringes, 4, 20, 80, 160};
  const std::int32_t steps[5] = {first_steps, 4, 4, 8, 8};
  for (int i = 0; i < 5; ++i) {
    params.fringes[i] = fringes[i];
    params.steps[i] = steps[i];
  }
  params.contrast_threshold = 5;
  params.spare[0] = 0;
  params.spare[1] = 0;
  params.fit_residual_level = 0;
  params.pattern_type = pattern_type;
  params.gray_bits = gray_bits;
  params.projector_type = projector_type;
  return params;
}

// The projector-type entries of the main and the secondary record.
struct Layouts {
  std::int32_t main;
  std::int32_t secondary;
};

// The 45 periods down the projector's rows that resolve the main pattern's fringe order.
PatternParams Secondary(std::int32_t layout) { return Record(1, 45, 4, 0, 7, layout); }
// No secondary pattern: the engine matches along rectified rows by the main phase alone.
PatternParams NoSecondary(std::int32_t layout) { return Record(1, 0, 0, 0, 7, layout); }

}  // namespace

DuetModeRecord DuetModeRecordOf(CaptureMode mode, const BrixInfo& board) {
  const std::int32_t type = board.projector_type;
  const std::int32_t sinusoidal = type == 1 ? 0 : 1;
  // Type 1 gives 0 for all layouts. Type 4 gives 2 for the main Gray-code record and 1 for the
  // secondary; other types give 1 for both.
  const Layouts gray_code = type == 1 ? Layouts{0, 0} : type == 4 ? Layouts{2, 1} : Layouts{1, 1};
  // The image counts add up from the records: Fast has 6 steps, 7 Gray bits and 4 secondary steps,
  // 17 in all; Ultra has 8 and 8, so 16. Raw images are one more. A change to the steps or bits
  // has to be carried into both counts.
  switch (mode) {
    case CaptureMode_Fast:
      return {17, 18, 1, PatternMode{4}, Record(1, 64, 6, 1, 7, sinusoidal), Secondary(sinusoidal)};
    case CaptureMode_Ultra:
      return {16, 17, 1, PatternMode{5}, Record(1, 128, 8, 1, 8, gray_code.main), NoSecondary(gray_code.secondary)};
    case CaptureMode_AntiInterReflection: {
      const Layouts layouts = type == 2 ? Layouts{1, 1} : gray_code;
      const PatternParams main = Record(1, 128, 8, 2, 8, layouts.main);
      if (board.hardware_version == kLaserBoardVersion) {
        return {16, 17, 1, PatternMode{8}, main, NoSecondary(layouts.secondary)};
      }
      return {20, 21, 1, PatternMode{12}, main, Secondary(layouts.secondary)};
    }
    // Four frequencies of 4, 4, 4 and 8 steps plus 4 secondary steps make 24; the Gray bits do not
    // count with pattern type 0.
    default: return {24, 25, 4, PatternMode{2}, Record(4, 1, 4, 0, 7, sinusoidal), Secondary(sinusoidal)};
  }
}

}  // namespace Zelk
