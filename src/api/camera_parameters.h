#pragma once

#include <string>

namespace Zelk {

// Reads a camera's calibration text (30 numbers: fx fy skew cx cy, 13 distortion terms, rotation
// row-major, translation in millimetres) into the floats the device models hand out: the row-major
// 4 × 4 pose with its translation in metres, the 3 × 3 camera matrix and five distortion numbers.
// A negative first number marks the old camera model, whose image rows ran the other way; it is
// turned into the current one with the image height. Numbers missing from the text read as 0.
void ParsingCameraParameterA(const std::string& text, int height, float extrinsic[16], float camera_matrix[9],
                             float distortion[5]);

}  // namespace Zelk
