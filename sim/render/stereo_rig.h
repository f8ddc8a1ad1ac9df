#pragma once

#include <vector>

#include "sim/render/patterns.h"
#include "sim/render/rig.h"

namespace Zelk::Sim {

// A Duet rig of the usual build: two cameras `baseline` apart (camera 0 left, camera 1 right), the projector
// midway between them, all three aimed at a point on the middle axis; working distances 300 to 900 mm.
struct DuetRigOptions {
  int width = 320;
  int height = 256;
  double baseline = 160.0;
  double radial_distortion = 0.0;      // first radial coefficient of both lenses (the right one a little more)
  double tangential_distortion = 0.0;  // both tangential coefficients
  double aim_distance = 500.0;
  int board_projector_type = 2;
};

Rig MakeDuetRig(const DuetRigOptions& options);

// The Duet capture modes; AntiInterReflection on a board of hardware version 3 captures no secondary pattern.
enum class DuetCaptureMode { Normal, Fast, Ultra, AntiInterReflection, AntiInterReflectionV3 };

struct DuetPatternRecords {
  PatternRecord main{};
  PatternRecord secondary{};
  int images_per_capture = 0;
};

DuetPatternRecords DuetRecords(DuetCaptureMode mode, int board_projector_type);
const char* DuetCaptureModeName(DuetCaptureMode mode);

// The secondary pattern: `fringes` sinusoidal periods down the rows of a 16:9 projector image as wide as the
// projector, so that the engine's scaled secondary phase advances as fast as its main phase. Image k of N
// reads 0.5 + 0.5 cos(2 pi (phi + k / N)).
double SecondaryPeriodsOfRow(int projector_width, int fringes, double row);

}  // namespace Zelk::Sim
