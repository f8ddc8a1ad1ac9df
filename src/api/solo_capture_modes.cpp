/*
 * Turns a resolved capture mode and the board's properties into one fixed record, which
 * PrepareMode hands to the engine and Collect to the board. The image count must match what the
 * pattern mode delivers, because StackFrames refuses a stack with another number of frames.
 */
#include "api/solo_capture_modes.h"

namespace Zelk {
namespace {

// The five-entry arrays are filled whatever the frequency count is; the modes differ in the first
// and fourth fringes, the first step count and the scalars.
PatternParams Record(std::int32_t frequencies, std::int32_t first_fringes, std::int32_t fourth_fringes,
                     std::int32_t first_steps, std::int32_t pattern_type, std::int32_t gray_bits,
                     std::int32_t projector_type) {
  PatternParams params;
  params.num_frequencies = frequencies;
  const std::int32_t fringes[5] = {first_fringes, 4, 20, fourth_fringes, 160};
  const std::int32_t steps[5] = {first_steps, 4, 4, 8, 8};
  for (int i = 0; i < 5; ++i) {
    params.fringes[i] = fringes[i];
    params.steps[i] = steps[i];
  }
  params.contrast_threshold = 5;
  params.spare[0] = 0;
  params.spare[1] = 11;
  params.fit_residual_level = 0;
  params.pattern_type = pattern_type;
  params.gray_bits = gray_bits;
  params.projector_type = projector_type;
  return params;
}

}  // namespace

SoloModeRecord SoloModeRecordOf(CaptureMode mode, const BrixInfo& board) {
  // The engine's layout of the fringes: 896 wide (0), 1280 wide (1), or without margin (2, Gray-code
  // modes on projector type 4 only).
  const std::int32_t sinusoidal_layout = board.projector_type == 1 ? 0 : 1;
  // A board of projector type 4 gets 2 here but 1 in the sinusoidal modes.
  const std::int32_t gray_code_layout = board.projector_type == 1 ? 0 : board.projector_type == 4 ? 2 : 1;
  switch (mode) {
    case CaptureMode_Fast: return {13, 14, 1, PatternMode{3}, Record(1, 64, 80, 6, 1, 7, sinusoidal_layout)};
    case CaptureMode_Ultra: return {16, 17, 1, PatternMode{5}, Record(1, 128, 80, 8, 1, 8, gray_code_layout)};
    case CaptureMode_AntiInterReflection:
      return {16, 17, 1, PatternMode{board.hardware_version == kLaserBoardVersion ? 8 : 7},
              Record(1, 128, 80, 8, 2, 8, gray_code_layout)};
    default: return {20, 21, 4, PatternMode{1}, Record(4, 1, 100, 4, 0, 7, sinusoidal_layout)};
  }
}

}  // namespace Zelk
