// The AVX2 depth and back-projection spans of the Solo reconstruction give the same bits as the SSE2
// ones, over every tail length of a span, regions of interest, shadowed pixels and the passes with
// and without depth filters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "reconstruction/camera_image_info.h"
#include "reconstruction/solo_fpp.h"
#include "reconstruction/wide_lanes.h"
#include "solo_calibration.h"

namespace Zelk {
namespace {

using namespace solo_calibration;

constexpr const char* kSerial = "solo-wide-test-camera";

// A camera turned a little about every axis, away from the calibration origin, with lens
// distortion, so that every coefficient of the back-projection counts.
std::string TurnedCameraText() {
  std::vector<double> v(30, 0.0);
  v[0] = 1000;
  v[1] = 1010;
  v[2] = 0.5;
  v[3] = kSensorW / 2.0 + 3;
  v[4] = kSensorH / 2.0 - 1;
  v[5] = 0.04;
  v[6] = -0.01;
  v[7] = 0.002;
  v[8] = -0.001;
  const double a = 0.03, b = -0.02, c = 0.05;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
               sc = std::sin(c);
  const double r[9] = {cb * cc,
                       sa * sb * cc - ca * sc,
                       ca * sb * cc + sa * sc,
                       cb * sc,
                       sa * sb * sc + ca * cc,
                       ca * sb * sc - sa * cc,
                       -sb,
                       sa * cb,
                       ca * cb};
  for (int k = 0; k < 9; ++k) v[18 + k] = r[k];
  v[27] = 12.5;
  v[28] = -7.25;
  v[29] = 30;
  return Join(v);
}

// The calibration's depth model with every other term of both polynomials present too (59 active
// parameters), small enough that the denominator keeps its sign, and a divisor other than 1.
std::string FullModelText() {
  std::istringstream base(ModelText());
  std::vector<double> v(64, 0.0);
  for (double& x : v) base >> x;
  for (int k = 1; k < 29; ++k) v[k] += 1e-3 * (1 + k % 3) * (k % 2 ? -1 : 1);
  for (int k = 30; k < 59; ++k) v[k] += (k % 2 ? 1.5e-6 : 1e-8) * (1 + k % 3);
  v[63] = 0.9;
  return Join(v);
}

// Columns 300 to 309 carry no fringes (shadow: no phase, no point), columns 500 to 503 are
// saturated.
std::vector<std::uint8_t> ShadowedStack(int x0, int y0, int w, int h) {
  std::vector<std::uint8_t> stack = NormalStack(x0, y0, w, h);
  for (int i = 0; i < 20; ++i)
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const int column = c + x0;
        std::uint8_t& s = stack[(static_cast<std::size_t>(i) * h + r) * w + c];
        if (column >= 300 && column < 310) s = 100;
        if (column >= 500 && column < 504) s = 255;
      }
  return stack;
}

struct Outputs {
  std::vector<double> x, y, z, phase, quality;
  std::vector<std::uint8_t> mask;
};

Outputs Reconstruct(SoloFpp& fpp, const std::vector<std::uint8_t>& stack, bool wide) {
  AllowWideLanes(wide);
  const int one = 1;
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &one, nullptr), 0);
  const std::size_t n = static_cast<std::size_t>(fpp.width) * fpp.height;
  Outputs o;
  o.x.assign(fpp.X(), fpp.X() + n);
  o.y.assign(fpp.Y(), fpp.Y() + n);
  o.z.assign(fpp.Z(), fpp.Z() + n);
  o.phase.assign(fpp.Phase(), fpp.Phase() + n);
  o.quality.assign(fpp.GetQualityMap(), fpp.GetQualityMap() + n);
  o.mask.assign(fpp.GetMask(), fpp.GetMask() + n);
  return o;
}

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

class SoloFppWideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCaptureImageCount(kSerial, 20);
    SetRawImageCount(kSerial, 21);
    SetFrequencyCount(kSerial, 4);
  }
  void TearDown() override { AllowWideLanes(true); }

  // Both paths on the region (x0, y0, w, h) of the sensor; returns the points they found.
  int CompareRegion(SoloFpp& fpp, int x0, int y0, int w, int h) {
    fpp.roi_x = x0;
    fpp.roi_y = y0;
    fpp.width = w;
    fpp.height = h;
    const std::vector<std::uint8_t> stack = ShadowedStack(x0, y0, w, h);
    const Outputs narrow = Reconstruct(fpp, stack, false);
    const Outputs wide = Reconstruct(fpp, stack, true);
    const std::string where = "region " + std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(w) +
                              "x" + std::to_string(h) + (fpp.truncate_z ? " with depth range" : "");
    EXPECT_TRUE(SameBits(narrow.x, wide.x)) << where;
    EXPECT_TRUE(SameBits(narrow.y, wide.y)) << where;
    EXPECT_TRUE(SameBits(narrow.z, wide.z)) << where;
    EXPECT_TRUE(SameBits(narrow.phase, wide.phase)) << where;
    EXPECT_TRUE(SameBits(narrow.quality, wide.quality)) << where;
    EXPECT_TRUE(SameBits(narrow.mask, wide.mask)) << where;
    int points = 0;
    for (double z : wide.z) points += !std::isnan(z);
    return points;
  }
};

TEST_F(SoloFppWideTest, WideSpansGiveTheSameBitsAsNarrowOnes) {
  SoloFpp fpp;
  ASSERT_EQ(fpp.Create(FullModelText(), TurnedCameraText(), kSerial, kSensorW, kSensorH), 0);
  ASSERT_EQ(fpp.z_model.numActiveParams, 59);
  ASSERT_EQ(fpp.SetPatternParams(NormalRecord()), 0);
  for (bool filtered : {false, true}) {
    // A depth range sends the capture through whole-plane depth and X/Y passes instead of the
    // analyser's spans; the range holds every depth, so both give the same points.
    fpp.truncate_z = filtered;
    fpp.z_min = -1e9;
    fpp.z_max = 1e9;
    const int full = CompareRegion(fpp, 0, 0, kSensorW, kSensorH);
    EXPECT_GT(full, kSensorW * kSensorH / 2);
    // Regions ending in a span of every length modulo 4 and shorter than a step, some holding the
    // shadowed columns at their ends.
    for (int w : {1, 2, 3, 4, 5, 6, 7, 9, 255, 257, 258, 259, 260, 513, 514, 515})
      for (int x0 : {0, 298, kSensorW - w})
        if (x0 + w <= kSensorW) CompareRegion(fpp, x0, 1, w, kSensorH - 3);
  }
}

}  // namespace
}  // namespace Zelk
