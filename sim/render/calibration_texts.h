#pragma once

#include <array>
#include <string>

#include "sim/render/rig.h"

namespace Zelk::Sim {

// The Solo phase-to-depth model: c[0] = 1 and c[1..64] the 64 numbers of the text. Depth in the calibration
// frame is (Σ c[k]·t[k]) / (Σ c[30+k]·t[k]) / c[64] over the first `terms` terms t, which are the monomials
// 1, x, y, x², y², xy, cubics, quartics of the normalised pixel (x = (column − c[60]) / c[62],
// y = (row − c[61]) / c[63]), each followed by itself times the calibration phase.
struct DepthModel {
  std::array<double, 65> c{};
  int terms = 0;             // 4, 6, 10, 12, 20 or 30
  double largest_error = 0;  // over the fitted working volume, millimetres
};

// The 30 camera numbers: fx fy skew cx cy, 13 distortion coefficients, R row-major, T.
std::string CameraCalibrationText(const CameraRig& camera);

// Fits the depth model to the rig's geometry over its working distances: the exact model when the camera has
// no distortion (the depth is then a ratio of quadratics in the pixel, linear in the phase), the smallest
// model that meets a micrometre otherwise, else the full one.
bool FitDepthModel(const Rig& rig, int camera_index, DepthModel* model, std::string* error);

std::string DepthModelText(const DepthModel& model);

// The terms a reader of the text evaluates: the last range of terms holding a coefficient above 1e-6.
int ActiveTerms(const DepthModel& model);

double EvaluateDepthModel(const DepthModel& model, double column, double row, double phase);

// The true depth (calibration-frame z) of the point where the camera ray of a sensor pixel meets the projector
// plane of a calibration phase; NaN when they do not meet in front of both.
double TrueDepth(const Rig& rig, int camera_index, double column, double row, double phase);

}  // namespace Zelk::Sim
