/*
 * Picks the single projected image that belongs to a pattern index. BoardPattern chooses the bank
 * by hardware version, builds the stacks from their pattern records, and returns the element of
 * the first range that holds the index. Stack lengths come from the records while the range starts
 * are fixed here, so a longer stack would hide the start of the next range.
 */
#include "sim/render/pattern_bank.h"

#include <cmath>

#include "sim/render/stereo_rig.h"

namespace Zelk::Sim {
namespace {

constexpr int kLaserBoard = 3;

// Index within [first, first + count) of a stack of that size, or -1.
int Within(int index, int first, size_t count) {
  // For example, index 47 in the 13 images starting at 46 gives 1, and index 59 gives -1.
  return index >= first && index < first + static_cast<int>(count) ? index - first : -1;
}

Pattern Dark() {
  Pattern p;
  p.kind = Pattern::Kind::Black;
  return p;
}

Pattern SecondaryStep(const ProjectorRig& projector, int fringes, int step, int steps) {
  Pattern p;
  p.kind = Pattern::Kind::Sinusoid;
  p.along_rows = true;
  // The image height is taken as 9/16 of the width. At a width of 1280 that is 720 rows, so 45
  // fringes give a period of 16 rows.
  p.rate = fringes / (projector.width * 9.0 / 16.0);
  p.shift = 2.0 * M_PI * step / steps;
  return p;
}

Pattern LaserBoardPattern(int index, int type) {
  const std::vector<Pattern> ultra = StackPatterns(SoloPatternRecord(SoloCaptureMode::Ultra, type));
  const std::vector<Pattern> anti = StackPatterns(SoloPatternRecord(SoloCaptureMode::AntiInterReflection, type));
  if (const int k = Within(index, 0, ultra.size()); k >= 0) return ultra[static_cast<size_t>(k)];
  // Ultra fills 0 to 15, so index 16 falls between the stacks and stays dark.
  if (const int k = Within(index, 17, anti.size()); k >= 0) return anti[static_cast<size_t>(k)];
  return Dark();
}

}  // namespace

Pattern BoardPattern(int index, const BoardWiring& board, const ProjectorRig& projector) {
  const int type = projector.board_projector_type;
  if (board.hardware_version == kLaserBoard) return LaserBoardPattern(index, type);
  const std::vector<Pattern> solo = StackPatterns(SoloPatternRecord(SoloCaptureMode::Normal, type));
  const DuetPatternRecords duet = DuetRecords(DuetCaptureMode::Normal, type);
  const std::vector<Pattern> duet_main = StackPatterns(duet.main);
  const std::vector<Pattern> fast = StackPatterns(SoloPatternRecord(SoloCaptureMode::Fast, type));
  const std::vector<Pattern> anti = StackPatterns(SoloPatternRecord(SoloCaptureMode::AntiInterReflection, type));
  const int secondary_steps = duet.secondary[6];
  if (const int k = Within(index, 0, solo.size()); k >= 0) return solo[static_cast<size_t>(k)];
  // A default Pattern is white, so this line depends on the initial value of its kind.
  if (index == 20) return Pattern{};
  if (const int k = Within(index, 21, duet_main.size()); k >= 0) return duet_main[static_cast<size_t>(k)];
  if (const int k = Within(index, 41, static_cast<size_t>(secondary_steps)); k >= 0) {
    return SecondaryStep(projector, duet.secondary[1], k, secondary_steps);
  }
  if (const int k = Within(index, 46, fast.size()); k >= 0) return fast[static_cast<size_t>(k)];
  if (const int k = Within(index, 62, anti.size()); k >= 0) return anti[static_cast<size_t>(k)];
  return Dark();
}

}  // namespace Zelk::Sim
