/*
 * Defines the pattern records of the capture modes and turns a record into the images to project,
 * each a function of the calibration phase. SoloPatternRecord supplies the 18 numbers,
 * StackPatterns expands them into Pattern objects, and Pattern::Value gives the brightness at a
 * phase. PhaseOfColumn and ColumnOfPhase tie that phase to projector columns. The scale and margin
 * tables are shared by the layout and the stacks, so both stay on the same phase.
 */
#include "sim/render/patterns.h"

#include <cmath>

namespace Zelk::Sim {
namespace {

// Scale and margin that the engine assumes for the projector-type entry of a record.
double RecordScale(int projector_type) { return projector_type == 2 ? 128.0 : 100.0; }

double RecordMargin(int projector_type) {
  switch (projector_type) {
    case 0: return 21.0 / 896.0;
    case 1: return 40.0 / 1280.0;
    default: return 0.0;
  }
}

}  // namespace

// p and q are the record's last entry, the projector type. They differ only for board type 4,
// which gets 2 in Ultra and AntiInterReflection but 1 in the other modes.
PatternRecord SoloPatternRecord(SoloCaptureMode mode, int board_projector_type) {
  const int32_t p = board_projector_type == 1 ? 0 : 1;
  const int32_t q = board_projector_type == 1 ? 0 : (board_projector_type == 4 ? 2 : 1);
  switch (mode) {
    case SoloCaptureMode::Fast: return {1, 64, 4, 20, 80, 160, 6, 4, 4, 8, 8, 5, 0, 11, 0, 1, 7, p};
    case SoloCaptureMode::Ultra: return {1, 128, 4, 20, 80, 160, 8, 4, 4, 8, 8, 5, 0, 11, 0, 1, 8, q};
    case SoloCaptureMode::AntiInterReflection: return {1, 128, 4, 20, 80, 160, 8, 4, 4, 8, 8, 5, 0, 11, 0, 2, 8, q};
    case SoloCaptureMode::Normal: break;
  }
  return {4, 1, 4, 20, 100, 160, 4, 4, 4, 8, 8, 5, 0, 11, 0, 0, 7, p};
}

// These counts must equal the stack sizes from StackPatterns: Fast has 7 Gray images and 6 steps,
// Ultra 8 and 8, Normal 4 + 4 + 4 + 8 steps.
int SoloImagesPerCapture(SoloCaptureMode mode) {
  switch (mode) {
    case SoloCaptureMode::Fast: return 13;
    case SoloCaptureMode::Ultra:
    case SoloCaptureMode::AntiInterReflection: return 16;
    case SoloCaptureMode::Normal: break;
  }
  return 20;
}

int SoloFrequencyCount(SoloCaptureMode mode) { return mode == SoloCaptureMode::Normal ? 4 : 1; }

const char* SoloCaptureModeName(SoloCaptureMode mode) {
  switch (mode) {
    case SoloCaptureMode::Fast: return "Fast";
    case SoloCaptureMode::Ultra: return "Ultra";
    case SoloCaptureMode::AntiInterReflection: return "AntiInterReflection";
    case SoloCaptureMode::Normal: break;
  }
  return "Normal";
}

PhaseLayout NativePhaseLayout(int board_projector_type) {
  const int record_type = board_projector_type == 1 ? 0 : (board_projector_type == 4 ? 2 : 1);
  return PhaseLayout{RecordScale(record_type), RecordMargin(record_type)};
}

// With scale 100, margin 0.03125 and width 1280, column 39.5 gives phase 0, 639.5 gives 50 and
// 1239.5 gives 100. Columns in the margins fall outside 0 to 100.
double PhaseOfColumn(const PhaseLayout& l, int width, double column) {
  return l.scale * ((column + 0.5) / width - l.margin) / (1.0 - 2.0 * l.margin);
}

double ColumnOfPhase(const PhaseLayout& l, int width, double phase) {
  return (phase / l.scale * (1.0 - 2.0 * l.margin) + l.margin) * width - 0.5;
}

double Pattern::Value(double phase) const {
  switch (kind) {
    case Kind::Sinusoid: return 0.5 + 0.5 * std::cos(2.0 * M_PI * (rate * phase + offset) + shift);
    case Kind::GrayBit: {
      const int64_t top = (int64_t{1} << bits) - 1;
      int64_t n = static_cast<int64_t>(std::floor(2.0 * (rate * phase + offset)));
      // Phases beyond either end hold the first or last code instead of wrapping round.
      n = n < 0 ? 0 : (n > top ? top : n);
      // Neighbouring codes differ in one bit. For n = 5 the Gray code is 7, so with 8 bits image 5
      // reads 1, and the XOR with the last bit makes it 0.
      const int64_t gray = n ^ (n >> 1);
      int64_t value = (gray >> (bits - 1 - bit)) & 1;
      if (xor_last) value ^= gray & 1;
      return static_cast<double>(value);
    }
    case Kind::White: return 1.0;
    case Kind::Black: return 0.0;
  }
  return 0.0;
}

std::vector<Pattern> StackPatterns(const PatternRecord& r) {
  std::vector<Pattern> out;
  const int type = r[15];
  // The engine turns its decoded phase into the calibration phase with its own scale and margin for the
  // record's projector type; the patterns are laid so that this lands on the rig's calibration phase.
  const double scale = RecordScale(r[17]);
  if (type == 0) {
    // The record has room for five frequencies, so the count is held to 1 to 5 to keep the
    // indexing below inside the fringe and step entries.
    const int frequencies = r[0] < 1 ? 1 : (r[0] > 5 ? 5 : r[0]);
    for (int i = 0; i < frequencies; ++i) {
      const int steps = r[6 + i];
      for (int k = 0; k < steps; ++k) {
        Pattern p;
        p.kind = Pattern::Kind::Sinusoid;
        p.rate = r[1 + i] / scale;
        p.shift = 2.0 * M_PI * k / steps;
        out.push_back(p);
      }
    }
    return out;
  }
  const int bits = r[16];
  const double margin = RecordMargin(r[17]);
  const double periods = static_cast<double>(int64_t{1} << (bits - 1));
  // Rate and offset undo the margin, so the stripes cover the full image width. With 64 fringes,
  // scale 100 and margin 0.03125 the rate is 0.6 and the offset 2: phase 0 lies at period 2 and
  // phase 100 at period 62.
  const double rate = (1.0 - 2.0 * margin) * r[1] / scale;
  const double offset = periods * margin;
  for (int b = 0; b < bits; ++b) {
    Pattern p;
    p.kind = Pattern::Kind::GrayBit;
    p.rate = rate;
    p.offset = offset;
    p.bits = bits;
    p.bit = b;
    // The last bit is left out because XOR with itself would make that image black throughout.
    p.xor_last = type == 2 && b < bits - 1;
    out.push_back(p);
  }
  const int steps = r[6];
  // The sinusoids share the Gray code's rate and offset, so two code values span exactly one
  // sinusoid period.
  for (int k = 0; k < steps; ++k) {
    Pattern p;
    p.kind = Pattern::Kind::Sinusoid;
    p.rate = rate;
    p.offset = offset;
    p.shift = 2.0 * M_PI * k / steps;
    out.push_back(p);
  }
  return out;
}

// Copies by position. SoloPatternRecord and StackPatterns use the same positions, so a moved entry
// must change in all three.
PatternParams ToPatternParams(const PatternRecord& r) {
  PatternParams p;
  p.num_frequencies = r[0];
  for (int i = 0; i < 5; ++i) {
    p.fringes[i] = r[1 + i];
    p.steps[i] = r[6 + i];
  }
  p.contrast_threshold = r[11];
  p.spare[0] = r[12];
  p.spare[1] = r[13];
  p.fit_residual_level = r[14];
  p.pattern_type = r[15];
  p.gray_bits = r[16];
  p.projector_type = r[17];
  return p;
}

}  // namespace Zelk::Sim
