/*
 * Builds a common orientation for two cameras so that a scene point falls on the same row in both
 * rectified images. The camera centres give the baseline, the baseline and the left viewing axis
 * give the rotation, and averaged intrinsics with a principal point per camera complete the new
 * projections. From these follow the disparity limits and the homographies in both directions.
 */
#include "reconstruction/stereo_rectify.h"

#include <cmath>

#include "reconstruction/linear_algebra.h"

namespace Zelk {
namespace {

void IntrinsicMatrix(const double* in, double* k) {
  const double m[9] = {in[0], in[2], in[3], 0, in[1], in[4], 0, 0, 1};
  for (int i = 0; i < 9; ++i) k[i] = m[i];
}

// C = -R^T T.
void CameraCentre(const double* r, const double* t, double* c) {
  for (int j = 0; j < 3; ++j) c[j] = -(r[j] * t[0] + r[3 + j] * t[1] + r[6 + j] * t[2]);
}

void Cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double Norm(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void FPP_StereoRectify(int width, int height, const double* left_intrinsics, const double* left_R,
                       const double* left_T, const double* right_intrinsics, const double* right_R,
                       const double* right_T, double near_distance, double far_distance, double* left_rect_to_image,
                       double* right_rect_to_image, double* left_image_to_rect, double* right_image_to_rect,
                       int* column_offset, int* max_disparity, int* min_disparity) {
  double k[2][9];
  IntrinsicMatrix(left_intrinsics, k[0]);
  IntrinsicMatrix(right_intrinsics, k[1]);
  const double* rotations[2] = {left_R, right_R};

  double cl[3], cr[3], b[3];
  CameraCentre(left_R, left_T, cl);
  CameraCentre(right_R, right_T, cr);
  for (int i = 0; i < 3; ++i) b[i] = cr[i] - cl[i];
  const double baseline = Norm(b);

  double rect[9];
  double* e1 = rect;
  double* e2 = rect + 3;
  double* e3 = rect + 6;
  // The rectified x axis follows the baseline, which makes epipolar lines horizontal. The centres
  // must differ, or this divides by zero.
  for (int i = 0; i < 3; ++i) e1[i] = b[i] / baseline;
  // The third row of left_R is the left viewing axis in the calibration frame. It must not be
  // parallel to the baseline, or the cross product has no length to normalise.
  Cross(left_R + 6, b, e2);
  const double n2 = Norm(e2);
  for (int i = 0; i < 3; ++i) e2[i] /= n2;
  Cross(e1, e2, e3);
  const double n3 = Norm(e3);
  for (int i = 0; i < 3; ++i) e3[i] /= n3;

  double k_new[2][9];
  for (int i = 0; i < 9; ++i) k_new[0][i] = (k[0][i] + k[1][i]) / 2;
  k_new[0][1] = 0;
  const double centre[3] = {width / 2.0, height / 2.0, 1.0};
  double cx_new[2], cy_new[2];
  for (int cam = 0; cam < 2; ++cam) {
    double kr[9], kr_inv[9], h[9];
    FPP_Multiply3x3(k[cam], rotations[cam], kr);
    FPP_Invert3x3(kr, kr_inv);
    // h takes an original pixel to its viewing direction in the rectified frame. The principal
    // point below is then chosen so that the image centre maps to column width / 2.
    FPP_Multiply3x3(rect, kr_inv, h);
    const double s = Dot(h + 6, centre);
    cx_new[cam] = width / 2.0 - k_new[0][0] * Dot(h, centre) / s;
    cy_new[cam] = height / 2.0 - k_new[0][4] * Dot(h + 3, centre) / s;
  }
  // Both cameras need the same vertical principal point, otherwise matching rows would be shifted
  // against each other.
  const double cy = (cy_new[0] + cy_new[1]) / 2;
  for (int i = 0; i < 9; ++i) k_new[1][i] = k_new[0][i];
  for (int cam = 0; cam < 2; ++cam) {
    k_new[cam][2] = cx_new[cam];
    k_new[cam][5] = cy;
  }
  *column_offset = static_cast<int>(std::ceil(cx_new[1] - cx_new[0]));

  // Disparity is baseline * f / depth, not counting the shift between the principal points.
  // Unusable distances fall back to depths 100 to 5000; otherwise the range is widened to half the
  // near and 1.5 times the far distance. Baseline 200, f 2000, near 500 and far 1000 give 1600 and
  // 266.
  const double f = k_new[0][0];
  double largest, smallest;
  if (near_distance < 1 || far_distance < 1 || far_distance < near_distance) {
    largest = baseline * f / 100;
    smallest = baseline * f / 5000;
  } else {
    largest = baseline * f / (0.5 * near_distance);
    smallest = baseline * f / (1.5 * far_distance);
  }
  *max_disparity = static_cast<int>(largest);
  *min_disparity = static_cast<int>(smallest);

  double* to_image[2] = {left_rect_to_image, right_rect_to_image};
  double* to_rect[2] = {left_image_to_rect, right_image_to_rect};
  for (int cam = 0; cam < 2; ++cam) {
    double p[9], p_inv[9], kr[9];
    // The inverse of p turns a rectified pixel into a viewing direction, which kr projects into
    // the original image.
    FPP_Multiply3x3(k_new[cam], rect, p);
    FPP_Invert3x3(p, p_inv);
    FPP_Multiply3x3(k[cam], rotations[cam], kr);
    FPP_Multiply3x3(kr, p_inv, to_image[cam]);
    FPP_Invert3x3(to_image[cam], to_rect[cam]);
  }
}

}  // namespace Zelk
