#pragma once

// A small Solo sensor with a simple calibration and the pattern stacks it would capture of a
// scene that spans 5 % to 95 % of the projector pattern across the sensor columns.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "reconstruction/pattern_params.h"

namespace Zelk {
namespace solo_calibration {

constexpr int kSensorW = 800;
constexpr int kSensorH = 8;

inline std::string Join(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (double x : v) s << x << ' ';
  return s.str();
}

// fx = fy = 1000, centre of the sensor, no distortion, calibration frame = camera frame.
inline std::string CameraText() {
  std::vector<double> v(30, 0.0);
  v[0] = 1000;
  v[1] = 1000;
  v[3] = kSensorW / 2.0;
  v[4] = kSensorH / 2.0;
  v[18] = v[22] = v[26] = 1;
  return Join(v);
}

// Seven active parameters: Z = (1 + c1 phi + c2 x) / (c30 + c31 phi + c33 x phi) / c64.
inline std::string ModelText() {
  std::vector<double> v(64, 0.0);
  v[0] = 0.5;        // c1
  v[1] = 0.1;        // c2
  v[29] = 0.002;     // c30
  v[30] = 0.00001;   // c31
  v[32] = 0.000005;  // c33
  v[59] = kSensorW / 2.0;
  v[60] = kSensorH / 2.0;
  v[61] = 400;
  v[62] = 400;
  v[63] = 1;
  return Join(v);
}

// Position across the projector pattern of a sensor column.
inline double PatternPosition(int sensor_column) { return 0.05 + 0.9 * (sensor_column + 0.5) / kSensorW; }

inline std::uint8_t Sample(double phase, int k, int steps) {
  return static_cast<std::uint8_t>(std::lround(120 + 90 * std::cos(2 * M_PI * (phase + double(k) / steps))));
}

// Normal-mode stack (fringes 1, 4, 20, 100; steps 4, 4, 4, 8) over the region (x0, y0, w, h).
inline std::vector<std::uint8_t> NormalStack(int x0, int y0, int w, int h) {
  const int fringes[4] = {1, 4, 20, 100};
  const int steps[4] = {4, 4, 4, 8};
  std::vector<std::uint8_t> stack;
  for (int f = 0; f < 4; ++f)
    for (int k = 0; k < steps[f]; ++k)
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) stack.push_back(Sample(PatternPosition(c + x0) * fringes[f], k, steps[f]));
  (void)y0;
  return stack;
}

inline PatternParams NormalRecord() {
  PatternParams p;
  const std::int32_t fringes[5] = {1, 4, 20, 100, 160};
  std::copy(fringes, fringes + 5, p.fringes);
  return p;
}

// One frequency of `fringes` periods in `steps` steps after `bits` Gray-code images, with no
// projector margin (projector type 2).
inline PatternParams GrayCodeRecord(int fringes, int steps, int bits) {
  PatternParams p;
  p.num_frequencies = 1;
  p.fringes[0] = fringes;
  p.steps[0] = steps;
  p.pattern_type = kPatternGrayCode;
  p.gray_bits = bits;
  p.projector_type = 2;
  return p;
}

// The full-sensor stack of GrayCodeRecord: code images of floor(2 P), P = fringes * position
// the period position, most significant bit first, then the phase images of P.
inline std::vector<std::uint8_t> GrayCodeStack(int fringes, int steps, int bits) {
  const int n = kSensorW * kSensorH;
  std::vector<std::uint8_t> stack(static_cast<std::size_t>(bits + steps) * n);
  for (int r = 0; r < kSensorH; ++r)
    for (int c = 0; c < kSensorW; ++c) {
      const double p = fringes * PatternPosition(c);
      const std::uint32_t v = static_cast<std::uint32_t>(std::floor(2 * p));
      const std::uint32_t gray = v ^ (v >> 1);
      for (int b = 0; b < bits; ++b) stack[b * n + r * kSensorW + c] = (gray >> (bits - 1 - b)) & 1 ? 210 : 30;
      for (int k = 0; k < steps; ++k) stack[(bits + k) * n + r * kSensorW + c] = Sample(p, k, steps);
    }
  return stack;
}

}  // namespace solo_calibration
}  // namespace Zelk
