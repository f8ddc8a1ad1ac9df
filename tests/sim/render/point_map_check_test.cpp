/*
 * Renders a demo scene and checks ComparePointMap on maps whose error is known in advance. The
 * maps hold three doubles per pixel in row order, and NAN stands for a pixel without a point.
 */
#include "sim/render/point_map_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/render/solo_rig.h"

namespace Zelk::Sim {
namespace {

TEST(PointMapCheck, MeasuresAgainstTheTruth) {
  Rig rig = MakeSoloRig(SoloRigOptions{});
  AddDemoScene(&rig);
  SceneRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Prepare(rig, 0, Roi{0, 0, 160, 128}, &error));
  const size_t n = 160 * 128;
  std::vector<double> exact(3 * n), shifted(3 * n), empty(3 * n, NAN), everywhere(3 * n, 1.0);
  for (size_t i = 0; i < n; ++i) {
    const TruePoint t = renderer.PointAt(static_cast<int>(i % 160), static_cast<int>(i / 160));
    for (int k = 0; k < 3; ++k) exact[3 * i + k] = t.lit ? t.point[k] : NAN;
    shifted[3 * i] = exact[3 * i];
    shifted[3 * i + 1] = exact[3 * i + 1];
    // NAN plus 0.25 is still NAN, so unlit pixels stay empty in the shifted map too.
    shifted[3 * i + 2] = exact[3 * i + 2] + 0.25;
  }
  const PointMapError a = ComparePointMap(renderer, exact.data(), 2);
  EXPECT_GT(a.compared, 10000);
  EXPECT_EQ(a.coverage, 1.0);
  EXPECT_EQ(a.largest, 0.0);
  EXPECT_GT(a.dark, 0);  // the demo scene's sphere casts a shadow on the back plane
  EXPECT_EQ(a.dark_with_point, 0);

  const PointMapError b = ComparePointMap(renderer, shifted.data(), 2);
  // Each compared point is off by 0.25 in z alone, so the root mean square and the maximum agree.
  EXPECT_NEAR(b.rms, 0.25, 1e-9);
  EXPECT_NEAR(b.largest, 0.25, 1e-9);

  EXPECT_EQ(ComparePointMap(renderer, empty.data(), 2).coverage, 0.0);
  const PointMapError d = ComparePointMap(renderer, everywhere.data(), 2);
  EXPECT_EQ(d.dark_with_point, d.dark);
}

}  // namespace
}  // namespace Zelk::Sim
