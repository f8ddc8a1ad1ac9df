/*
 * Checks the two-camera renderer against the pattern records, the calibration texts and the
 * projector geometry. All tests share a rig with one tilted plane and call Prepare before
 * rendering or asking for points. The true point behind a pixel links the parts: it is projected
 * into both cameras through the loaded calibration, or into the projector to predict the fringe
 * phase that the rendered images must show.
 */
#include "sim/render/stereo_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reconstruction/fpp_model.h"
#include "sim/render/calibration_texts.h"

namespace Zelk::Sim {
namespace {

Rig PlaneRig() {
  Rig rig = MakeDuetRig(DuetRigOptions{});
  PlaneSurface plane;
  plane.point = Eigen::Vector3d(0.0, 0.0, 520.0);
  plane.normal = Eigen::Vector3d(0.1, 0.2, -1.0).normalized();
  rig.scene.planes.push_back(plane);
  return rig;
}

TEST(DuetRecords, StacksHoldTheImagesOfEachMode) {
  Rig rig = PlaneRig();
  StereoRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Prepare(rig, &error)) << error;
  const size_t n = static_cast<size_t>(renderer.width(0)) * renderer.height(0);
  for (DuetCaptureMode mode : {DuetCaptureMode::Normal, DuetCaptureMode::Fast, DuetCaptureMode::Ultra,
                               DuetCaptureMode::AntiInterReflection, DuetCaptureMode::AntiInterReflectionV3}) {
    const DuetPatternRecords r = DuetRecords(mode, 2);
    // The secondary record counts only when its entry 1 is positive; entry 6 then gives the number
    // of images it adds to those of the main record.
    const int secondary = r.secondary[1] > 0 ? r.secondary[6] : 0;
    EXPECT_EQ(static_cast<int>(StackPatterns(r.main).size()) + secondary, r.images_per_capture)
        << DuetCaptureModeName(mode);
    EXPECT_EQ(renderer.RenderDuetCapture(1, mode, {Exposure{}}).size(), n * r.images_per_capture);
  }
  // Board projector type 1 moves both records to the 896-wide layout.
  EXPECT_EQ(DuetRecords(DuetCaptureMode::Normal, 1).main[17], 0);
  EXPECT_EQ(DuetRecords(DuetCaptureMode::Ultra, 4).main[17], 2);
  EXPECT_EQ(DuetRecords(DuetCaptureMode::Ultra, 4).secondary[17], 1);
}

TEST(StereoRenderer, CalibrationTextsProjectTheTruthOntoBothCameras) {
  Rig rig = PlaneRig();
  // The two cameras get different distortion, so mixing up their parameters would move the
  // projected pixels.
  rig.cameras[0].distortion[0] = -0.1;
  rig.cameras[1].distortion[0] = -0.12;
  StereoRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Prepare(rig, &error)) << error;
  FppCameraModel models[2];
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(FPPCameraParams_Load(CameraCalibrationText(rig.cameras[k]), models[k], 320, 256));
  int checked = 0;
  for (int r = 10; r < 256; r += 40)
    for (int c = 10; c < 320; c += 40) {
      const TruePoint t = renderer.camera(0).PointAt(c, r);
      ASSERT_TRUE(t.surface);
      double pixel[2][2];
      for (int k = 0; k < 2; ++k) {
        const FppCameraModel& m = models[k];
        const double* R = m.R;
        // R is stored row by row and maps world to camera coordinates together with T, both as
        // read back from the calibration text.
        const double x = R[0] * t.point.x() + R[1] * t.point.y() + R[2] * t.point.z() + m.T[0];
        const double y = R[3] * t.point.x() + R[4] * t.point.y() + R[5] * t.point.z() + m.T[1];
        const double z = R[6] * t.point.x() + R[7] * t.point.y() + R[8] * t.point.z() + m.T[2];
        double xd, yd;
        Distort(rig.cameras[k].distortion, x / z, y / z, &xd, &yd);
        pixel[k][0] = m.fx * xd + m.skew * yd + m.cx;
        pixel[k][1] = m.fy * yd + m.cy;
      }
      EXPECT_NEAR(pixel[0][0], c, 1e-6);
      EXPECT_NEAR(pixel[0][1], r, 1e-6);
      // PointAt takes whole pixels, so the projection is rounded by up to half a pixel. The two
      // points therefore agree only to within the distance allowed below, not exactly.
      const int u = static_cast<int>(std::lround(pixel[1][0])), v = static_cast<int>(std::lround(pixel[1][1]));
      if (u < 0 || v < 0 || u >= 320 || v >= 256) continue;
      EXPECT_LT((renderer.camera(1).PointAt(u, v).point - t.point).norm(), 1.5);
      ++checked;
    }
  EXPECT_GT(checked, 20);
}

TEST(StereoRenderer, SecondaryImagesCarryTheProjectorRowPhase) {
  Rig rig = PlaneRig();
  StereoRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Prepare(rig, &error)) << error;
  const int w = renderer.width(1), h = renderer.height(1);
  std::vector<std::vector<uint8_t>> images(4, std::vector<uint8_t>(static_cast<size_t>(w) * h));
  for (int k = 0; k < 4; ++k) renderer.RenderSecondary(1, 45, 2.0 * M_PI * k / 4, Exposure{}, k, images[k].data());
  const ProjectorRig& p = rig.projector;
  int checked = 0;
  for (int r = 5; r < h; r += 25)
    for (int c = 5; c < w; c += 25) {
      const TruePoint t = renderer.camera(1).PointAt(c, r);
      if (!t.lit) continue;
      const size_t i = static_cast<size_t>(r) * w + c;
      // I_k = A + B cos(2 pi phi + k pi / 2): phi from the 4-step combination.
      const double s = double(images[3][i]) - images[1][i];
      const double x = double(images[0][i]) - images[2][i];
      double decoded = std::atan2(s, x) / (2 * M_PI);
      const Eigen::Vector3d local = p.pose.rotation * t.point + p.pose.translation;
      double column, row;
      NormalisedToPixel(p.intrinsics, local.x() / local.z(), local.y() / local.z(), &column, &row);
      const double expected = SecondaryPeriodsOfRow(p.width, 45, row);
      double difference = decoded - (expected - std::floor(expected));
      // The images show only the fraction of a period, and decoded lies between −0.5 and 0.5 while
      // the expected fraction lies between 0 and 1. For 7.9 periods decoded is −0.1 against 0.9;
      // rounding removes the whole period between them.
      difference -= std::round(difference);
      EXPECT_LT(std::fabs(difference), 0.01) << c << " " << r;
      ++checked;
    }
  EXPECT_GT(checked, 50);
}

}  // namespace
}  // namespace Zelk::Sim
