#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "reconstruction/pattern_params.h"

namespace Zelk::Sim {

enum class SoloCaptureMode { Normal, Fast, Ultra, AntiInterReflection };

// The 18 integers of the pattern record the engine receives for a capture (numFrequencies, fringes[5],
// steps[5], contrast threshold, two spares, residual level, pattern type, Gray-code bits, projector type).
using PatternRecord = std::array<int32_t, 18>;

// The engine's pattern description of an 18-number record.
PatternParams ToPatternParams(const PatternRecord& record);

PatternRecord SoloPatternRecord(SoloCaptureMode mode, int board_projector_type);
// Pattern images of one exposure of a capture, and the frequency count, as the camera's image table holds them.
int SoloImagesPerCapture(SoloCaptureMode mode);
int SoloFrequencyCount(SoloCaptureMode mode);
const char* SoloCaptureModeName(SoloCaptureMode mode);

// How the calibration phase is laid across the projector columns: phase = scale · (e / width − margin) /
// (1 − 2 · margin), e being the distance in projector pixels from the left edge of the image (column + 0.5).
// It is the phase the depth model is calibrated in; every pattern is a function of it.
struct PhaseLayout {
  double scale = 100.0;
  double margin = 0.03125;
};

PhaseLayout NativePhaseLayout(int board_projector_type);
double PhaseOfColumn(const PhaseLayout& layout, int projector_width, double column);
double ColumnOfPhase(const PhaseLayout& layout, int projector_width, double phase);

// One projected image as a function of the calibration phase: the pattern's own phase in periods is
// rate · phase + offset. A pattern along the projector rows takes the projector row position (row + 0.5)
// in place of the phase.
struct Pattern {
  enum class Kind { Sinusoid, GrayBit, White, Black };
  Kind kind = Kind::White;
  double rate = 0.0;
  double offset = 0.0;
  double shift = 0.0;     // sinusoid: radians added to 2π · pattern phase
  int bits = 0;           // Gray code: bits of the code, the code counting half periods
  int bit = 0;            // Gray code: 0 the most significant
  bool xor_last = false;  // Gray code: the bit XOR-ed with the last bit, so every image has fine stripes
  bool along_rows = false;

  // Relative projector intensity, 0 to 1.
  double Value(double phase) const;
};

// The patterns of one exposure group in stack order, as the engine decodes the given record.
std::vector<Pattern> StackPatterns(const PatternRecord& record);

}  // namespace Zelk::Sim
