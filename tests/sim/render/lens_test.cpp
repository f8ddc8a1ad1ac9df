/*
 * Checks that the lens model can be undone: distorting then undistorting a point, and normalising
 * then restoring a pixel, must both lead back to the start.
 */
#include "sim/render/lens.h"

#include <gtest/gtest.h>

namespace Zelk::Sim {
namespace {

TEST(Lens, UndistortInvertsEveryKindOfTerm) {
  // Ten coefficients are set together; d[3], d[4] and d[8] stay zero.
  LensCoefficients d{};
  d[0] = -0.21;
  d[1] = 0.08;
  d[2] = -0.01;
  d[5] = 0.0012;
  d[6] = -0.0008;
  d[7] = 0.0003;
  d[9] = 0.0005;
  d[10] = -0.0004;
  d[11] = 0.0002;
  d[12] = 0.0001;
  for (double x : {-0.4, -0.1, 0.0, 0.25, 0.45}) {
    for (double y : {-0.35, 0.0, 0.3}) {
      double xd = 0, yd = 0, ux = 0, uy = 0;
      Distort(d, x, y, &xd, &yd);
      ASSERT_TRUE(Undistort(d, xd, yd, &ux, &uy));
      EXPECT_NEAR(ux, x, 1e-13);
      EXPECT_NEAR(uy, y, 1e-13);
    }
  }
}

TEST(Lens, PixelNormalisationRoundTripsWithSkew) {
  // The third value, 1.5, is the skew.
  const Intrinsics k{812.0, 805.0, 1.5, 321.0, 250.0};
  double x = 0, y = 0, u = 0, v = 0;
  PixelToNormalised(k, 17.25, 402.5, &x, &y);
  NormalisedToPixel(k, x, y, &u, &v);
  EXPECT_NEAR(u, 17.25, 1e-12);
  EXPECT_NEAR(v, 402.5, 1e-12);
}

}  // namespace
}  // namespace Zelk::Sim
