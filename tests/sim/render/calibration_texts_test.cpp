/*
 * Checks the calibration texts made for a simulated rig against the scene that the renderer traces
 * from the same rig. The texts are parsed back into numbers first, so the precision they are
 * printed with is tested along with the mathematics. At a grid of pixels the renderer supplies the
 * true point and phase; the camera numbers must project that point back onto its pixel, and the
 * depth model must turn that phase into the point's depth. This is repeated for a lens without
 * distortion and for two with it.
 */
#include "sim/render/calibration_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "sim/render/renderer.h"
#include "sim/render/solo_rig.h"

namespace Zelk::Sim {
namespace {

// Reading stops at the first thing that is not a number, so stray text shows up as a wrong count
// in the size checks of the tests.
std::vector<double> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  double x = 0;
  while (in >> x) v.push_back(x);
  return v;
}

Rig SceneRig(double radial, double tangential) {
  SoloRigOptions options;
  options.radial_distortion = radial;
  options.tangential_distortion = tangential;
  Rig rig = MakeSoloRig(options);
  AddDemoScene(&rig);
  return rig;
}

struct LensCase {
  double radial;
  double tangential;
};
// No distortion, radial alone, and radial with tangential.
const LensCase kLenses[] = {{0.0, 0.0}, {-0.18, 0.0}, {0.12, 0.002}};

TEST(CalibrationTexts, CameraNumbersProjectEveryTruePointOntoItsPixel) {
  for (const LensCase& lens : kLenses) {
    const Rig rig = SceneRig(lens.radial, lens.tangential);
    const std::vector<double> v = Numbers(CameraCalibrationText(rig.cameras[0]));
    // 5 intrinsics, 13 distortion coefficients, 9 rotation entries and 3 of translation make 30,
    // in that order.
    ASSERT_EQ(v.size(), 30u);
    const Intrinsics k{v[0], v[1], v[2], v[3], v[4]};
    LensCoefficients d{};
    for (int i = 0; i < 13; ++i) d[i] = v[5 + i];
    Eigen::Matrix3d r;
    // The rotation is stored row by row: i = 5 puts v[23] into row 1, column 2.
    for (int i = 0; i < 9; ++i) r(i / 3, i % 3) = v[18 + i];
    const Eigen::Vector3d t(v[27], v[28], v[29]);
    EXPECT_GT(k.fx, 0.0);  // a negative first number would mark the old camera model

    SceneRenderer renderer;
    std::string error;
    ASSERT_TRUE(renderer.Prepare(rig, 0, Roi{20, 10, 200, 150}, &error)) << error;
    for (int row = 0; row < 150; row += 13) {
      for (int column = 0; column < 200; column += 17) {
        const TruePoint truth = renderer.PointAt(column, row);
        ASSERT_TRUE(truth.surface);
        // The rotation and translation take a point from the rig's frame into the camera's.
        // Dividing by z, distorting and applying the intrinsics then follows the usual projection
        // order.
        const Eigen::Vector3d local = r * truth.point + t;
        double xd = 0, yd = 0, u = 0, w = 0;
        Distort(d, local.x() / local.z(), local.y() / local.z(), &xd, &yd);
        NormalisedToPixel(k, xd, yd, &u, &w);
        // The renderer counts from the corner of its region while the camera numbers refer to the
        // full sensor, so the region's origin (20, 10) is added back.
        EXPECT_NEAR(u, column + 20, 1e-8);
        EXPECT_NEAR(w, row + 10, 1e-8);
      }
    }
  }
}

TEST(CalibrationTexts, DepthModelMapsTheTruePhaseToTheTrueDepth) {
  for (const LensCase& lens : kLenses) {
    const Rig rig = SceneRig(lens.radial, lens.tangential);
    DepthModel model;
    std::string error;
    ASSERT_TRUE(FitDepthModel(rig, 0, &model, &error)) << error;
    const std::vector<double> v = Numbers(DepthModelText(model));
    ASSERT_EQ(v.size(), 64u);
    DepthModel parsed;
    // The text leaves out the first coefficient, which is fixed at 1; its 64 numbers fill c[1] to
    // c[64].
    parsed.c[0] = 1.0;
    for (int i = 0; i < 64; ++i) parsed.c[i + 1] = v[i];
    if (lens.radial == 0.0 && lens.tangential == 0.0) {
      // Without distortion the depth is a ratio of quadratics in the pixel: exact in 12 terms.
      EXPECT_LE(ActiveTerms(parsed), 12);
      EXPECT_LT(model.largest_error, 1e-6);
    } else {
      EXPECT_LT(model.largest_error, 5e-3);
    }

    SceneRenderer renderer;
    ASSERT_TRUE(renderer.Prepare(rig, 0, Roi{}, &error));
    double largest = 0.0;
    int lit = 0;
    for (int row = 0; row < renderer.height(); row += 5) {
      for (int column = 0; column < renderer.width(); column += 5) {
        const TruePoint truth = renderer.PointAt(column, row);
        // A point the projector does not light has no phase to compare.
        if (!truth.lit) continue;
        ++lit;
        largest = std::max(largest, std::fabs(EvaluateDepthModel(parsed, column, row, truth.phase) - truth.point.z()));
      }
    }
    // Keeps the test from passing on a handful of lit pixels, or on none.
    EXPECT_GT(lit, 2500);
    // The distorted lenses are allowed 5e-3, as the fit itself is only approximate for them.
    EXPECT_LT(largest, lens.radial == 0.0 ? 1e-6 : 5e-3) << "radial " << lens.radial;
  }
}

TEST(CalibrationTexts, TrueDepthAgreesWithTheTracedScene) {
  const Rig rig = SceneRig(-0.18, 0.0);
  SceneRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Prepare(rig, 0, Roi{}, &error));
  for (int row = 7; row < 256; row += 50) {
    for (int column = 3; column < 320; column += 60) {
      const TruePoint truth = renderer.PointAt(column, row);
      if (!truth.lit) continue;
      EXPECT_NEAR(TrueDepth(rig, 0, column, row, truth.phase), truth.point.z(), 1e-7);
    }
  }
}

TEST(CalibrationTexts, RefusesARigWhoseProjectorMissesTheWorkingVolume) {
  Rig rig = MakeSoloRig(SoloRigOptions{});
  // Moved to x = 50 and turned to face negative z. The fit must then report failure with a message
  // instead of returning a model.
  rig.projector.pose = Pose::LookAt(Eigen::Vector3d(50, 0, 0), Eigen::Vector3d(50, 0, -500), Eigen::Vector3d::UnitY());
  DepthModel model;
  std::string error;
  EXPECT_FALSE(FitDepthModel(rig, 0, &model, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace Zelk::Sim
