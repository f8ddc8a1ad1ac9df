/*
 * Turns the camera and depth-model texts into the numbers that the reconstruction computes with.
 * Both texts are parsed into zero-filled arrays, values of the old mirrored convention are
 * converted in place, and the results are then copied into the camera and the model. The number of
 * terms the depth polynomial needs is derived from the coefficients themselves.
 */
#include <cmath>
#include <sstream>

#include "foundation/log.h"
#include "reconstruction/fpp_model.h"

namespace Zelk {
namespace {

// Camera numbers (counted from 1) whose sign the old model's mirrored axes flip.
constexpr int kOldCameraFlips[] = {1, 2, 11, 13, 15, 17, 22, 23, 24, 25, 26, 27, 29, 30};
// Model numbers of the terms odd in y, in both rows.
constexpr int kOldModelFlips[] = {4,  5,  10, 11, 14, 15, 18, 19, 22, 23, 26, 27,
                                  34, 35, 40, 41, 44, 45, 48, 49, 52, 53, 56, 57};

bool Present(double v) { return std::fabs(v) > 1e-6; }

}  // namespace

int ParseCalibrationNumbers(const std::string& text, double* out, int count) {
  std::istringstream stream(text);
  int read = 0;
  for (; read < count; ++read) {
    double v = 0;
    // The first word that is not a number ends the reading, even if numbers follow it: "1 2 x 4"
    // with count 4 gives 1, 2, 0, 0 and returns 2.
    if (!(stream >> v)) break;
    out[read] = v;
  }
  for (int i = read; i < count; ++i) out[i] = 0.0;
  return read;
}

std::int32_t CountActiveParams(const double* c) {
  struct Range {
    int first, last, terms;
  };
  // Ranges run from the highest terms down, so the first hit gives the size needed. With c[13] as
  // the highest coefficient present, the second range matches and the result is 2 * 20 - 1 = 39.
  static constexpr Range kRanges[] = {{20, 29, 30}, {12, 19, 20}, {10, 11, 12}, {6, 9, 10}, {4, 5, 6}, {0, 3, 4}};
  for (const Range& r : kRanges)
    for (int k = r.first; k <= r.last; ++k)
      if (Present(c[k]) || Present(c[30 + k])) return 2 * r.terms - 1;
  return 0;
}

// Accepts exactly the values 2K - 1 of the six term counts in kRanges; a new range there needs its
// value here.
bool IsValidActiveParams(std::int32_t value) {
  switch (value) {
    case 7: case 11: case 19: case 23: case 39: case 59: return true;
    default: return false;
  }
}

bool FPP_Params_Load(const std::string& camera_text, const std::string& model_text, FppCameraModel& camera,
                     FppZModel& z_model, int /*width*/, int height) {
  FppCameraParams cam;
  FppModelParams model;
  const int camera_read = ParseCalibrationNumbers(camera_text, cam.values, kCameraNumberCount);
  const int model_read = ParseCalibrationNumbers(model_text, model.values, kModelNumberCount);
  bool complete = true;
  if (camera_read < kCameraNumberCount) {
    ZELK_LOG_ERROR("camera calibration text holds {} of {} numbers", camera_read, kCameraNumberCount);
    complete = false;
  }
  if (model_read < kModelNumberCount) {
    ZELK_LOG_ERROR("depth model text holds {} of {} numbers", model_read, kModelNumberCount);
    complete = false;
  }

  double* cv = cam.values;
  double* mv = model.values;
  // A negative fx marks the old convention. The conversion has to come before the copies below,
  // which take the adjusted numbers.
  if (cv[0] < 0) {
    // The old calibration measured rows downwards with a mirrored camera frame.
    ZELK_LOG_INFO("Detect Using old camera model! Adjust camera coordinate.");
    for (int k : kOldCameraFlips) cv[k - 1] = -cv[k - 1];
    // Mirrors the principal point's row: with height 1024, a cy of 500 becomes 1023 - 500 = 523.
    // The row centre of the depth model gets the same treatment below.
    cv[4] = (height - 1) - cv[4];
    for (int k : kOldModelFlips) mv[k - 1] = -mv[k - 1];
    mv[60] = (height - 1) - mv[60];
  }

  camera.fx = cv[0];
  camera.fy = cv[1];
  camera.skew = cv[2];
  camera.cx = cv[3];
  camera.cy = cv[4];
  // Only the distortion read from the text is set; camera.undistortion is left untouched.
  for (int i = 0; i < 13; ++i) camera.distortion[i] = cv[5 + i];
  for (int i = 0; i < 9; ++i) camera.R[i] = cv[18 + i];
  for (int i = 0; i < 3; ++i) camera.T[i] = cv[27 + i];

  double c[65];
  // The text starts at c1, so the constant term is supplied here and c[k] is mv[k - 1]. It also
  // makes the count at least 7, the value for 4 terms per row.
  c[0] = 1.0;
  for (int k = 1; k <= kModelNumberCount; ++k) c[k] = mv[k - 1];
  const std::int32_t active = CountActiveParams(c);
  if (!IsValidActiveParams(active)) return false;
  for (int k = 0; k < 65; ++k) z_model.c[k] = c[k];
  z_model.numActiveParams = active;
  // A short text still fills both outputs, with zeros for the numbers it lacks, so callers have to
  // look at the result.
  return complete;
}

}  // namespace Zelk
