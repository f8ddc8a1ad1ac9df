/*
 * Renders small synthetic scenes and compares true points and grey levels with geometry and optics
 * worked out in the tests themselves. A test first completes its rig (scene, light, noise) and
 * then calls Prepare, whose success everything after it relies on. PointAt gives the truth behind
 * a pixel, while the render calls give 8-bit images. A stack holds whole images one after another
 * in row order, so pixel i of image k sits at k * n + i.
 */
#include "sim/render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/render/solo_rig.h"

namespace Zelk::Sim {
namespace {

Rig PlaneRig(double distance) {
  Rig rig = MakeSoloRig(SoloRigOptions{});
  PlaneSurface plane;
  plane.point = Eigen::Vector3d(0.0, 0.0, distance);
  plane.normal = Eigen::Vector3d(0.2, 0.1, -1.0).normalized();
  rig.scene.planes.push_back(plane);
  return rig;
}

// Least-squares phase of N equally shifted samples I_k = A + B cos(θ + 2πk/N), in periods.
double SamplePhase(const std::vector<double>& samples) {
  double s = 0.0, c = 0.0;
  const int n = static_cast<int>(samples.size());
  for (int k = 0; k < n; ++k) {
    // Over a full set of shifts the offset A cancels, leaving s = (N/2) B sin θ and c = (N/2) B
    // cos θ; this needs at least three samples. With N = 4 and θ = π/2 the samples are A, A − B,
    // A, A + B, so s = 2B, c = 0 and the result is 0.25.
    s -= samples[k] * std::sin(2.0 * M_PI * k / n);
    c += samples[k] * std::cos(2.0 * M_PI * k / n);
  }
  return std::atan2(s, c) / (2.0 * M_PI);
}

double WrapDifference(double a) { return a - std::round(a); }

TEST(SceneRenderer, FringePhaseAtAPixelIsTheProjectorPhase) {
  Rig rig = PlaneRig(500.0);
  rig.light.ambient = 0.0;
  SceneRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Prepare(rig, 0, Roi{}, &error)) << error;
  const PatternRecord record = SoloPatternRecord(SoloCaptureMode::Normal, 2);
  const std::vector<Pattern> patterns = StackPatterns(record);
  const std::vector<uint8_t> stack = renderer.RenderStack(patterns, {Exposure{}});
  const size_t n = static_cast<size_t>(renderer.width()) * renderer.height();
  int checked = 0;
  for (int row = 3; row < renderer.height(); row += 41) {
    // On the 320 × 256 image these strides visit 7 rows and 9 columns, 63 pixels, which is why
    // more than 40 checks are expected below.
    for (int column = 5; column < renderer.width(); column += 37) {
      const TruePoint truth = renderer.PointAt(column, row);
      ASSERT_TRUE(truth.lit);
      // The 100-fringe frequency (8 images from image 12): its phase is the calibration phase itself.
      std::vector<double> samples;
      for (int k = 12; k < 20; ++k) samples.push_back(stack[k * n + row * renderer.width() + column]);
      EXPECT_NEAR(WrapDifference(SamplePhase(samples) - truth.phase), 0.0, 2e-3);
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

TEST(SceneRenderer, TruePointsLieOnTheSurfaceAlongThePixelRay) {
  const Rig rig = PlaneRig(450.0);
  SceneRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Prepare(rig, 0, Roi{}, &error)) << error;
  const PlaneSurface& plane = rig.scene.planes[0];
  const CameraRig& cam = rig.cameras[0];
  for (int row : {0, 100, 255}) {
    for (int column : {0, 160, 319}) {
      const TruePoint t = renderer.PointAt(column, row);
      ASSERT_TRUE(t.surface);
      EXPECT_NEAR(plane.normal.dot(t.point - plane.point), 0.0, 1e-9);
      // The pose maps world to camera coordinates. Projecting the point must lead back to the
      // pixel it was asked for; no distortion is applied here, so the check suits only a camera
      // without any.
      const Eigen::Vector3d local = cam.pose.rotation * t.point + cam.pose.translation;
      double u = 0, v = 0;
      NormalisedToPixel(cam.intrinsics, local.x() / local.z(), local.y() / local.z(), &u, &v);
      EXPECT_NEAR(u, column, 1e-9);
      EXPECT_NEAR(v, row, 1e-9);
    }
  }
  EXPECT_FALSE(renderer.PointAt(-1, 0).surface);
  EXPECT_FALSE(renderer.PointAt(0, 256).surface);
}

TEST(SceneRenderer, SphereShadowsThePlaneBehindIt) {
  Rig rig = PlaneRig(600.0);
  SphereSurface ball;
  ball.centre = Eigen::Vector3d(0.0, 0.0, 450.0);
  ball.radius = 40.0;
  rig.scene.spheres.push_back(ball);
  SceneRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Prepare(rig, 0, Roi{}, &error)) << error;
  int shadowed = 0, on_ball = 0;
  for (int row = 0; row < renderer.height(); ++row) {
    for (int column = 0; column < renderer.width(); ++column) {
      const TruePoint t = renderer.PointAt(column, row);
      ASSERT_TRUE(t.surface);
      // A hit belongs to the ball when its distance from the centre equals the radius; otherwise
      // it is on the plane.
      const bool ball_point = std::fabs((t.point - ball.centre).norm() - ball.radius) < 1e-6;
      on_ball += ball_point;
      if (t.lit) continue;
      ++shadowed;
      EXPECT_TRUE(std::isnan(t.phase));
      // Every unlit point either faces away from the projector on the ball or lies behind it on the plane.
      if (!ball_point) {
        const Eigen::Vector3d from = rig.projector.pose.Centre();
        const Eigen::Vector3d dir = (t.point - from).normalized();
        // from + along * dir is the point of the projector's ray nearest to the ball's centre. If
        // it is closer than the radius, the ray passes through the ball, which explains the
        // shadow.
        const double along = dir.dot(ball.centre - from);
        EXPECT_LT((from + along * dir - ball.centre).norm(), ball.radius + 1e-6);
      }
    }
  }
  EXPECT_GT(on_ball, 1000);
  EXPECT_GT(shadowed, 200);

  // An unlit pixel sees the ambient light only, under every pattern.
  const std::vector<uint8_t> stack = renderer.RenderSoloCapture(SoloCaptureMode::Fast, {Exposure{40.0, 1.0, 1.0}});
  const size_t n = static_cast<size_t>(renderer.width()) * renderer.height();
  for (int row = 0; row < renderer.height(); ++row) {
    for (int column = 0; column < renderer.width(); ++column) {
      if (renderer.PointAt(column, row).lit) continue;
      const size_t i = static_cast<size_t>(row) * renderer.width() + column;
      for (size_t k = 1; k < 13; ++k) ASSERT_EQ(stack[k * n + i], stack[i]);
      // One unlit pixel is enough; the shadow count above expects more than 200 of them.
      return;
    }
  }
}

TEST(SceneRenderer, RegionOfInterestSeesTheSameSensorPixels) {
  Rig rig = PlaneRig(520.0);
  rig.noise.sigma = 1.5;
  rig.noise.seed = 77;
  SceneRenderer full, part;
  std::string error;
  ASSERT_TRUE(full.Prepare(rig, 0, Roi{}, &error));
  const Roi roi{40, 30, 100, 80};
  ASSERT_TRUE(part.Prepare(rig, 0, roi, &error));
  const std::vector<Exposure> exposures{Exposure{11.0, 1.0, 1.0}, Exposure{30.0, 1.0, 1.0}};
  const std::vector<uint8_t> a = full.RenderSoloCapture(SoloCaptureMode::Ultra, exposures);
  const std::vector<uint8_t> b = part.RenderSoloCapture(SoloCaptureMode::Ultra, exposures);
  ASSERT_EQ(b.size(), size_t{100} * 80 * 32);
  const size_t nf = 320 * 256, np = 100 * 80;
  for (size_t k = 0; k < 32; ++k) {
    for (int r = 0; r < 80; r += 7) {
      for (int c = 0; c < 100; c += 9) {
        // Pixel (r, c) of the region is sensor pixel (r + 30, c + 40): r = 7, c = 9 compares index
        // 709 with 37 * 320 + 49 = 11889. Equality with noise switched on means that the noise
        // must follow the sensor position, not the position inside the region.
        ASSERT_EQ(b[k * np + r * 100 + c], a[k * nf + (r + 30) * 320 + (c + 40)]);
      }
    }
  }
  // Columns 300 to 339 run past the 320-wide sensor, so Prepare has to refuse.
  EXPECT_FALSE(part.Prepare(rig, 0, Roi{300, 0, 40, 10}, &error));
}

TEST(SceneRenderer, NoiseIsFixedBySeedAndHasItsSigma) {
  Rig rig = PlaneRig(500.0);
  rig.noise.sigma = 2.0;
  SceneRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Prepare(rig, 0, Roi{}, &error));
  const size_t n = 320 * 256;
  Pattern white;
  std::vector<uint8_t> one(n), again(n), other(n);
  renderer.RenderImage(white, Exposure{5.0, 1.0, 1.0}, 3, one.data());
  renderer.RenderImage(white, Exposure{5.0, 1.0, 1.0}, 3, again.data());
  renderer.RenderImage(white, Exposure{5.0, 1.0, 1.0}, 4, other.data());
  EXPECT_EQ(one, again);
  // A stack renders image k exactly as RenderImage does with image number k.
  const std::vector<uint8_t> stack =
      renderer.RenderStack({Pattern{}, white}, {Exposure{4.0, 1.0, 1.0}, Exposure{5.0, 1.0, 1.0}});
  // Image 3 is the last of two patterns times two exposures, so it is white at exposure 5.0
  // whichever of the two runs fastest.
  EXPECT_TRUE(std::equal(one.begin(), one.end(), stack.begin() + 3 * n));
  double sum = 0.0, sum2 = 0.0;
  for (size_t i = 0; i < n; ++i) {
    // Both images show the same scene, so subtracting them leaves only noise and rounding.
    const double d = double(one[i]) - double(other[i]);
    sum += d;
    sum2 += d * d;
  }
  // The difference of two independent images has twice the variance (plus the rounding's sixth).
  const double sigma = std::sqrt(sum2 / n - (sum / n) * (sum / n));
  // Each image contributes 2² = 4 from the noise and 1/12 from rounding to whole grey levels;
  // twice that is 8.167, whose root is about 2.86.
  EXPECT_NEAR(sigma, std::sqrt(2.0 * (4.0 + 1.0 / 12.0)), 0.1);
}

TEST(SceneRenderer, ExposureScalesAndSaturates) {
  Rig rig = PlaneRig(500.0);
  SceneRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Prepare(rig, 0, Roi{}, &error));
  Pattern white;
  std::vector<uint8_t> a(320 * 256), b(320 * 256), c(320 * 256);
  renderer.RenderImage(white, Exposure{4.0, 1.0, 1.0}, 0, a.data());
  renderer.RenderImage(white, Exposure{8.0, 1.0, 1.0}, 0, b.data());
  renderer.RenderImage(white, Exposure{100.0, 1.0, 1.0}, 0, c.data());
  const size_t i = 128 * 320 + 160;
  // Rounding puts 2a off by up to 1 and b by up to 0.5. Both are whole numbers, so they can differ
  // by 1 at most.
  EXPECT_NEAR(b[i], 2.0 * a[i], 1.0);
  EXPECT_EQ(c[i], 255);
}

}  // namespace
}  // namespace Zelk::Sim
