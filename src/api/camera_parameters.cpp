/*
 * Parses calibration text into a fixed array of 30 numbers, converts the old camera model in
 * place, and then picks the output matrices from it by position.
 */
#include "api/camera_parameters.h"

#include <sstream>

#include "foundation/log.h"

namespace Zelk {

void ParsingCameraParameterA(const std::string& text, int height, float extrinsic[16], float camera_matrix[9],
                             float distortion[5]) {
  double p[30] = {};
  std::istringstream in(text);
  for (double& number : p) {
    // Parsing stops at the first unreadable number; that one is reset to 0, and the rest keep
    // their initial 0.
    if (!(in >> number)) {
      number = 0.0;
      break;
    }
  }
  if (p[0] < 0) {
    ZELK_LOG_INFO("Detect Using old camera model! Adjust camera coordinate.");
    for (const int i : {0, 1, 10, 12, 14, 16, 21, 22, 23, 24, 25, 26, 28, 29}) p[i] = -p[i];
    // Mirrors the row coordinate: with height 1080, a value of 500 becomes 1079 - 500 = 579.
    p[4] = (height - 1) - p[4];
  }
  const double matrix[9] = {p[0], p[2], p[3], 0, p[1], p[4], 0, 0, 1};
  const double lens[5] = {p[5], p[6], p[7], p[11], p[10]};
  const double pose[16] = {p[18], p[19], p[20], p[27] * 0.001, p[21], p[22], p[23], p[28] * 0.001,
                           p[24], p[25], p[26], p[29] * 0.001, 0,     0,     0,     1};
  for (int i = 0; i < 9; ++i) camera_matrix[i] = static_cast<float>(matrix[i]);
  for (int i = 0; i < 5; ++i) distortion[i] = static_cast<float>(lens[i]);
  for (int i = 0; i < 16; ++i) extrinsic[i] = static_cast<float>(pose[i]);
}

}  // namespace Zelk
