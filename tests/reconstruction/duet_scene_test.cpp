// The Duet context against rendered scenes: every capture mode through the two-pass and the
// single-pass path, each point compared with the true surface.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "reconstruction/camera_image_info.h"
#include "reconstruction/duet_fpp.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/stereo_geometry.h"
#include "sim/render/calibration_texts.h"
#include "sim/render/stereo_check.h"
#include "sim/render/stereo_renderer.h"

namespace Zelk {
namespace {

using Sim::DuetCaptureMode;

enum class SceneKind { Plane, Sphere, Steps };

const char* SceneName(SceneKind kind) {
  switch (kind) {
    case SceneKind::Sphere: return "sphere";
    case SceneKind::Steps: return "steps";
    case SceneKind::Plane: break;
  }
  return "plane";
}

void AddScene(SceneKind kind, Sim::Rig* rig) {
  Sim::PlaneSurface back;
  back.point = Eigen::Vector3d(0.0, 0.0, 520.0);
  back.normal = Eigen::Vector3d(0.2, -0.12, -1.0).normalized();
  back.albedo = 0.75;
  rig->scene.planes.push_back(back);
  if (kind == SceneKind::Sphere) {
    Sim::SphereSurface ball;
    ball.centre = Eigen::Vector3d(5.0, -4.0, 470.0);
    ball.radius = 45.0;
    ball.albedo = 0.85;
    rig->scene.spheres.push_back(ball);
  } else if (kind == SceneKind::Steps) {
    // Two blocks of different heights standing out of the plane: depth steps of about 25 and 50 mm.
    for (int i = 0; i < 2; ++i) {
      Sim::BoxSurface block;
      block.centre = Eigen::Vector3d(i == 0 ? -35.0 : 35.0, 0.0, i == 0 ? 480.0 : 455.0);
      block.half_size = Eigen::Vector3d(28.0, 45.0, 15.0);
      block.albedo = 0.6;
      rig->scene.boxes.push_back(block);
    }
  }
}

// The two-pass path of any mode uses the 45-fringe secondary pattern; its single-pass path the mode's
// own secondary record with fringe count 0 (the images it projects, if any, stay in the stack).
struct Capture {
  Sim::PatternRecord main;
  Sim::PatternRecord secondary;
};

Capture CaptureFor(DuetCaptureMode mode, bool two_pass) {
  const Sim::DuetPatternRecords r = Sim::DuetRecords(mode, 2);
  Capture c{r.main, r.secondary};
  if (two_pass) {
    c.secondary = Sim::DuetRecords(DuetCaptureMode::Normal, 2).secondary;
  } else {
    c.secondary[1] = 0;
  }
  return c;
}

struct Result {
  Sim::StereoPointMapError error;
  int points = 0;
};

class DuetScene : public ::testing::TestWithParam<std::tuple<SceneKind, DuetCaptureMode>> {
 protected:
  void Prepare(SceneKind kind, const Sim::DuetRigOptions& options = {}) {
    rig_ = Sim::MakeDuetRig(options);
    AddScene(kind, &rig_);
    std::string error;
    ASSERT_TRUE(renderer_.Prepare(rig_, &error)) << error;
    const std::string serial = "DUET-SCENE-L";
    SetCaptureImageCount(serial, 24);
    SetImageWidth(serial, options.width);
    SetImageHeight(serial, options.height);
    context_ = std::make_unique<DuetFpp>();
    ASSERT_EQ(context_->Create(Sim::CameraCalibrationText(rig_.cameras[0]), Sim::CameraCalibrationText(rig_.cameras[1]),
                               serial, "DUET-SCENE-R"),
              0);
  }

  Result Reconstruct(const Capture& capture) {
    DuetFpp& fpp = *context_;
    EXPECT_EQ(fpp.SetPatternParams(Sim::ToPatternParams(capture.main), Sim::ToPatternParams(capture.secondary)), 0);
    fpp.quality_threshold = 0.6;
    const std::vector<Sim::Exposure> exposures{Sim::Exposure{}};
    left_ = renderer_.RenderDuetStack(0, capture.main, capture.secondary, exposures);
    right_ = renderer_.RenderDuetStack(1, capture.main, capture.secondary, exposures);
    int w = fpp.width, h = fpp.height, count = 1;
    EXPECT_EQ(fpp.ComputePointMap(left_.data(), right_.data(), w, h, count, nullptr), 0);
    // Organise the results by left pixel, as the device model does.
    const std::size_t n = static_cast<std::size_t>(w) * h;
    std::vector<double> xyz(3 * n, std::numeric_limits<double>::quiet_NaN());
    Result result;
    for (int i = 0; i < fpp.point_count; ++i) {
      const double* record = fpp.Records() + 4 * i;
      const double* point = fpp.Points() + 3 * i;
      if (record[0] == kNoMatch || std::isnan(point[2])) continue;
      const std::size_t p = static_cast<std::size_t>(record[1]) * w + static_cast<std::size_t>(record[0]);
      std::memcpy(&xyz[3 * p], point, 3 * sizeof(double));
      ++result.points;
    }
    result.error = Sim::CompareStereoPointMap(renderer_, xyz.data(), 2);
    return result;
  }

  Sim::Rig rig_;
  Sim::StereoRenderer renderer_;
  std::unique_ptr<DuetFpp> context_;
  // The stacks of the last Reconstruct.
  std::vector<std::uint8_t> left_;
  std::vector<std::uint8_t> right_;
};

struct Bounds {
  double rms;
  double p99;
  double largest;
  double coverage;
};

// Millimetres at about 500 mm; the cameras are 160 mm apart and a pixel spans 0.6 mm there. Pattern type 2
// (the XOR-ed Gray code) mistakes the fringe order of a handful of pixels on the steep rim of the sphere in
// both cameras alike; the matching cannot tell, so that mode gets room for those few.
Bounds BoundsFor(DuetCaptureMode mode) {
  const bool xor_code = mode == DuetCaptureMode::AntiInterReflection || mode == DuetCaptureMode::AntiInterReflectionV3;
  return xor_code ? Bounds{0.5, 0.15, 20.0, 0.95} : Bounds{0.05, 0.15, 1.0, 0.95};
}

void ExpectWithin(const Result& r, const Bounds& b, const std::string& label) {
  const Sim::PointMapError& e = r.error.seen_by_both;
  std::printf("%-40s points %6d coverage %.3f rms %.4f p99 %.4f largest %.3f made-up %d hidden %d/%d\n", label.c_str(),
              r.points, e.coverage, e.rms, e.p99, e.largest, e.dark_with_point, r.error.hidden_from_right_with_point,
              r.error.hidden_from_right);
  EXPECT_GT(e.compared, 10000) << label;
  EXPECT_GE(e.coverage, b.coverage) << label;
  EXPECT_LE(e.rms, b.rms) << label;
  EXPECT_LE(e.p99, b.p99) << label;
  EXPECT_LE(e.largest, b.largest) << label;
  EXPECT_EQ(e.dark_with_point, 0) << label;
}

TEST_P(DuetScene, ReconstructsThroughBothPaths) {
  const SceneKind kind = std::get<0>(GetParam());
  const DuetCaptureMode mode = std::get<1>(GetParam());
  Prepare(kind);
  for (bool two_pass : {true, false}) {
    const std::string label =
        std::string(SceneName(kind)) + " " + Sim::DuetCaptureModeName(mode) + (two_pass ? " two-pass" : " single-pass");
    ExpectWithin(Reconstruct(CaptureFor(mode, two_pass)), BoundsFor(mode), label);
  }
}

// Cameras toed in hard: their rectified frames reach well past both sensors and the search ranges past the
// rows, which the matching must clip rather than read.
TEST_F(DuetScene, RectifiedFrameBeyondTheSensorStillMatches) {
  Sim::DuetRigOptions options;
  options.aim_distance = 300.0;
  options.baseline = 220.0;
  Prepare(SceneKind::Sphere, options);
  for (DuetCaptureMode mode : {DuetCaptureMode::Normal, DuetCaptureMode::Ultra}) {
    const bool two_pass = mode == DuetCaptureMode::Normal;
    const Result r = Reconstruct(CaptureFor(mode, two_pass));
    const std::string label = std::string("toed-in ") + Sim::DuetCaptureModeName(mode);
    std::printf("%-40s points %6d coverage %.3f rms %.4f largest %.3f\n", label.c_str(), r.points,
                r.error.seen_by_both.coverage, r.error.seen_by_both.rms, r.error.seen_by_both.largest);
    EXPECT_GT(r.error.seen_by_both.reconstructed, 5000) << label;
    EXPECT_LE(r.error.seen_by_both.rms, 0.05) << label;
    EXPECT_LE(r.error.seen_by_both.largest, 1.0) << label;
  }
}

// Two exposures of the Normal mode: the secondary pattern is decoded with the main pattern's exposure groups.
TEST_F(DuetScene, HdrStacksReconstructLikeOne) {
  Prepare(SceneKind::Steps);
  DuetFpp& fpp = *context_;
  const Capture capture = CaptureFor(DuetCaptureMode::Normal, true);
  ASSERT_EQ(fpp.SetPatternParams(Sim::ToPatternParams(capture.main), Sim::ToPatternParams(capture.secondary)), 0);
  fpp.quality_threshold = 0.6;
  // The brighter exposure saturates the bright blocks; the darker one keeps them.
  const std::vector<Sim::Exposure> exposures{Sim::Exposure{5.0, 1.0, 1.0}, Sim::Exposure{25.0, 1.0, 1.0}};
  const std::vector<std::uint8_t> left = renderer_.RenderDuetStack(0, capture.main, capture.secondary, exposures);
  const std::vector<std::uint8_t> right = renderer_.RenderDuetStack(1, capture.main, capture.secondary, exposures);
  int w = fpp.width, h = fpp.height, count = 2;
  const std::int32_t weights[3] = {5, 25, 0};
  ASSERT_EQ(fpp.ComputePointMap(left.data(), right.data(), w, h, count, weights), 0);
  std::vector<double> xyz(3 * static_cast<std::size_t>(w) * h, std::numeric_limits<double>::quiet_NaN());
  for (int i = 0; i < fpp.point_count; ++i) {
    const double* record = fpp.Records() + 4 * i;
    std::memcpy(&xyz[3 * (static_cast<std::size_t>(record[1]) * w + static_cast<std::size_t>(record[0]))],
                fpp.Points() + 3 * i, 3 * sizeof(double));
  }
  const Sim::StereoPointMapError e = Sim::CompareStereoPointMap(renderer_, xyz.data(), 2);
  std::printf("HDR steps: coverage %.3f rms %.4f p99 %.4f largest %.3f gross %d\n", e.seen_by_both.coverage,
              e.seen_by_both.rms, e.seen_by_both.p99, e.seen_by_both.largest, e.seen_by_both.gross);
  EXPECT_GE(e.seen_by_both.coverage, 0.95);
  EXPECT_LE(e.seen_by_both.rms, 0.05);
  EXPECT_LE(e.seen_by_both.p99, 0.15);
  // Where neighbouring pixels take their phase from different exposures a refined match may slip by a pixel.
  EXPECT_LE(e.seen_by_both.largest, 5.0);

  // The isolated-match filter trims the rims of the matched regions and keeps their insides.
  const int before = [&] {
    fpp.edge_noise_rounds = 0;
    return fpp.FilterIsolatedMatches();
  }();
  fpp.edge_noise_rounds = 2;
  const int after = fpp.FilterIsolatedMatches();
  EXPECT_LT(after, before);
  EXPECT_GT(after, before * 9 / 10);
}

// Horizontal stripes (the secondary pattern) change along the rows: only a rectification that puts a scene
// point on the same row of both halves shows the same stripe value at the point's place in both.
TEST_F(DuetScene, RectifiedPairPutsAPointOnOneRowOfBothHalves) {
  Prepare(SceneKind::Sphere);
  const DuetFpp& fpp = *context_;
  const int w = fpp.width, h = fpp.height;
  std::vector<std::uint8_t> left(static_cast<std::size_t>(w) * h), right(left.size());
  renderer_.RenderSecondary(0, 45, 0.0, Sim::Exposure{}, 0, left.data());
  renderer_.RenderSecondary(1, 45, 0.0, Sim::Exposure{}, 1, right.data());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(2 * w) * h * 3);
  ASSERT_EQ(fpp.GetRectifiedImage(left.data(), right.data(), out.data()), 0);

  const Sim::CameraRig& right_rig = rig_.cameras[1];
  double row_error = 0, same_row = 0, shifted_row = 0;
  int count = 0;
  for (int r = 20; r < h - 20; r += 7)
    for (int c = 20; c < w - 20; c += 7) {
      const Sim::TruePoint t = renderer_.camera(0).PointAt(c, r);
      if (!t.lit) continue;
      const Eigen::Vector3d local = right_rig.pose.rotation * t.point + right_rig.pose.translation;
      double u, v;
      Sim::NormalisedToPixel(right_rig.intrinsics, local.x() / local.z(), local.y() / local.z(), &u, &v);
      if (!((renderer_.camera(1).PointAt(static_cast<int>(u + 0.5), static_cast<int>(v + 0.5)).point - t.point).norm() <
            2.0))
        continue;  // the right camera does not see this point
      double lc, lr, rc, rr;
      ApplyHomography(fpp.left_image_to_rect, c, r, &lc, &lr);
      ApplyHomography(fpp.right_image_to_rect, u, v, &rc, &rr);
      row_error = std::max(row_error, std::fabs(lr - rr));
      const int row = static_cast<int>(std::lround(lr));
      const int lcol = static_cast<int>(std::lround(lc)), rcol = static_cast<int>(std::lround(rc));
      if (row < 4 || row >= h - 4 || row % 30 == 0 || lcol < 0 || lcol >= w || rcol < 0 || rcol >= w) continue;
      auto value = [&](int rrow, int col) { return out[(static_cast<std::size_t>(rrow) * 2 * w + col) * 3]; };
      same_row += std::abs(value(row, lcol) - value(row, w + rcol));
      shifted_row += std::abs(value(row, lcol) - value(row + 3, w + rcol));
      ++count;
    }
  std::printf("rectified rows: %d points, row error %.2e, mean difference %.2f same row, %.2f three rows off\n", count,
              row_error, same_row / count, shifted_row / count);
  ASSERT_GT(count, 300);
  EXPECT_LT(row_error, 0.01);
  // Nearest-pixel sampling of 10-pixel stripes leaves a few grey levels; three rows off leaves many.
  EXPECT_LT(same_row / count, 20.0);
  EXPECT_GT(shifted_row / count, 3 * same_row / count);
}

// The secondary phases of both cameras are, bit for bit, the phase decoder's of one exposure,
// brought to the main pattern's periods; a fringe count of 40 makes that scale other than one.
TEST_F(DuetScene, SecondaryPhasesAreThePhaseDecodersRescaled) {
  Prepare(SceneKind::Sphere);
  DuetFpp& fpp = *context_;
  const std::size_t n = static_cast<std::size_t>(fpp.width) * fpp.height;
  for (int steps : {4, 6, 8}) {
    Capture capture = CaptureFor(DuetCaptureMode::Normal, true);
    capture.secondary[1] = 40;
    capture.secondary[6] = steps;
    Reconstruct(capture);
    ASSERT_GT(std::fabs(fpp.secondary_scale - 1.0), 0.001);

    PhaseShiftDecoder decoder;
    decoder.params.steps = steps;
    decoder.params.modulation_threshold = fpp.main_pattern.contrast_threshold * 0.5;
    const std::size_t first = static_cast<std::size_t>(fpp.main_images) * n;
    const double* decoded[2] = {fpp.LeftSecondaryPhase(), fpp.RightSecondaryPhase()};
    const std::vector<std::uint8_t>* stacks[2] = {&left_, &right_};
    for (int cam = 0; cam < 2; ++cam) {
      std::vector<double> expected(n);
      decoder.Decode(stacks[cam]->data() + first, fpp.width, fpp.height, nullptr, nullptr, nullptr, nullptr,
                     expected.data());
      int phases = 0;
      for (double& phase : expected) {
        if (phase <= fpp.secondary_fringes) {
          phase *= fpp.secondary_scale;
          ++phases;
        }
      }
      EXPECT_GT(phases, static_cast<int>(n / 4)) << steps << " steps, camera " << cam;
      EXPECT_EQ(std::memcmp(expected.data(), decoded[cam], n * sizeof(double)), 0) << steps << " steps, camera " << cam;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ScenesAndModes, DuetScene,
                         ::testing::Combine(::testing::Values(SceneKind::Plane, SceneKind::Sphere, SceneKind::Steps),
                                            ::testing::Values(DuetCaptureMode::Normal, DuetCaptureMode::Fast,
                                                              DuetCaptureMode::Ultra,
                                                              DuetCaptureMode::AntiInterReflection,
                                                              DuetCaptureMode::AntiInterReflectionV3)));

}  // namespace
}  // namespace Zelk
