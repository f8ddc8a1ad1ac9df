#pragma once

namespace Zelk {

// Rectifies a calibrated camera pair. Intrinsics are fx, fy, skew, cx, cy; R (row-major) and
// T take calibration-frame points into each camera. The four maps are 3 x 3 homographies
// acting on (column, row, 1) followed by division by the third component.
void FPP_StereoRectify(int width, int height, const double* left_intrinsics, const double* left_R,
                       const double* left_T, const double* right_intrinsics, const double* right_R,
                       const double* right_T, double near_distance, double far_distance, double* left_rect_to_image,
                       double* right_rect_to_image, double* left_image_to_rect, double* right_image_to_rect,
                       int* column_offset, int* max_disparity, int* min_disparity);

}  // namespace Zelk
