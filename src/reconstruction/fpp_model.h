#pragma once

#include <cstdint>
#include <string>

namespace Zelk {

constexpr int kCameraNumberCount = 30;
constexpr int kModelNumberCount = 64;

// The camera calibration text as numbers (param_535a): fx, fy, skew, cx, cy; 13 distortion
// coefficients; R row-major; T. A point P of the calibration frame is R * P + T in the camera.
struct FppCameraParams {
  double values[kCameraNumberCount] = {};
};

// The phase-to-depth text as numbers (param_norm): c1 ... c64 of the depth model.
struct FppModelParams {
  double values[kModelNumberCount] = {};
};

// The camera in memory; the undistortion coefficients are fitted, never read from a text.
struct FppCameraModel {
  double fx = 0, fy = 0, skew = 0, cx = 0, cy = 0;
  double distortion[13] = {};
  double undistortion[13] = {};
  double R[9] = {};
  double T[3] = {};
};

// Rational phase-to-depth model: c0 = 1; c0..c29 numerator, c30..c59 denominator, c60/c61
// column/row centre, c62/c63 column/row scale, c64 depth divisor.
struct FppZModel {
  double c[65] = {};
  std::int32_t numActiveParams = 0;
};

// Reads up to `count` whitespace-separated decimal numbers into `out`; numbers the text does
// not supply (it is short, or a word is not a number) are 0. Returns how many were read.
int ParseCalibrationNumbers(const std::string& text, double* out, int count);

// 2K - 1 for the smallest K (4, 6, 10, 12, 20 or 30) whose terms hold every coefficient of
// magnitude above 1e-6 in either row.
std::int32_t CountActiveParams(const double* c);
bool IsValidActiveParams(std::int32_t value);

// Parses both calibration texts into the camera and the depth model (height is needed to turn
// the old camera model's row axis around). False when a text holds fewer numbers than it
// must (the rest are then 0 and the failure is logged) or the model has no valid term count.
bool FPP_Params_Load(const std::string& camera_text, const std::string& model_text, FppCameraModel& camera,
                     FppZModel& z_model, int width, int height);

// Depth of a pixel: x, y are the normalised column and row, phi the absolute phase, K the
// terms per row ((numActiveParams + 1) / 2). NaN or infinite where the denominator vanishes.
inline double EvaluateDepth(const double* c, int terms, double x, double y, double phi) {
  const double monomials[15] = {
      1.0,          x,         y,         x * x,         y * y,         x * y,         x * x * x,
      x * x * y,    x * y * y, y * y * y, x * x * x * x, x * x * x * y, x * x * y * y, x * y * y * y,
      y * y * y * y};
  double numerator = 0;
  double denominator = 0;
  for (int k = 0; k < terms; ++k) {
    const double t = (k & 1) ? monomials[k >> 1] * phi : monomials[k >> 1];
    numerator += c[k] * t;
    denominator += c[30 + k] * t;
  }
  return numerator / denominator / c[64];
}

}  // namespace Zelk
