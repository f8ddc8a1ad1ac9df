// The Duet context's left-right consistency test. The claims table on its own, then rendered scenes in every
// capture mode: where an object hides part of the scene from the right camera, the matching without the test
// puts points in that shadow, and with it the shadow stays empty at the loss of few true points; scenes that
// hide nothing come out exactly as without the test.

#include "reconstruction/duet_consistency.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "duet_scenes.h"
#include "reconstruction/camera_image_info.h"
#include "reconstruction/duet_fpp.h"
#include "reconstruction/wide_lanes.h"
#include "sim/render/calibration_texts.h"
#include "sim/render/stereo_renderer.h"

namespace Zelk {
namespace {

using Sim::DuetCaptureMode;

TEST(RightPixelClaims, TheBestClaimStaysWhateverTheOrder) {
  RightPixelClaims table;
  ASSERT_TRUE(table.Allocate(3));
  table.Begin();
  const std::uint32_t close = table.Key(0.001, 40, 7);
  const std::uint32_t off = table.Key(0.5, 10, 7);
  table.Claim(0, close, true);
  table.Claim(0, off, true);
  table.Claim(1, off, false);
  table.Claim(1, close, false);
  EXPECT_EQ(table.Best(0), close);
  EXPECT_EQ(table.Best(1), close);
  // Phases as close: the left pixel further right, which sees the nearer surface, stays.
  const std::uint32_t right_one = table.Key(0.25, 300, 3);
  table.Claim(2, right_one, false);
  table.Claim(2, table.Key(0.25, 100, 3), false);
  EXPECT_EQ(table.Best(2), right_one);
}

TEST(RightPixelClaims, ClaimsOfEarlierCapturesLose) {
  RightPixelClaims table;
  ASSERT_TRUE(table.Allocate(1));
  // Across the clearing of the keys every so many captures, each capture's own claim stays, however much
  // better the earlier ones were.
  for (int capture = 0; capture < 40; ++capture) {
    table.Begin();
    const std::uint32_t key = table.Key(capture == 0 ? 0.0 : 1.0 + capture, 5, 5);
    table.Claim(0, key, capture % 2 == 0);
    EXPECT_EQ(table.Best(0), key) << capture;
  }
}

TEST(RightPixelClaims, NeighboursMayShareARightPixel) {
  RightPixelClaims table;
  ASSERT_TRUE(table.Allocate(1));
  table.Begin();
  const std::uint32_t best = table.Key(0.0, 40, 7);
  EXPECT_TRUE(RightPixelClaims::Keeps(best, best, 2, 2));
  EXPECT_TRUE(RightPixelClaims::Keeps(best, table.Key(0.1, 42, 5), 2, 2));
  EXPECT_TRUE(RightPixelClaims::Keeps(best, table.Key(0.1, 38, 9), 2, 2));
  EXPECT_FALSE(RightPixelClaims::Keeps(best, table.Key(0.1, 43, 7), 2, 2));
  EXPECT_FALSE(RightPixelClaims::Keeps(best, table.Key(0.1, 40, 10), 2, 2));
  EXPECT_FALSE(RightPixelClaims::Keeps(best, table.Key(0.1, 140, 7), 2, 2));
  // A wider reach along the row than across it.
  EXPECT_TRUE(RightPixelClaims::Keeps(best, table.Key(0.1, 46, 5), 6, 2));
  EXPECT_FALSE(RightPixelClaims::Keeps(best, table.Key(0.1, 47, 7), 6, 2));
  EXPECT_FALSE(RightPixelClaims::Keeps(best, table.Key(0.1, 40, 10), 6, 2));
  // Across the wrap of the residues the keys hold.
  const std::uint32_t corner = table.Key(0.0, 4095, 15);
  EXPECT_TRUE(RightPixelClaims::Keeps(corner, table.Key(0.1, 4097, 17), 2, 2));
}

// One reconstruction organised by left pixel, as the device model keeps it.
struct Output {
  std::vector<double> records;
  std::vector<double> points;
  std::vector<double> quality;
  std::vector<double> xyz;  // per left pixel, NaN where none
};

// Where the points of one capture, without the test and with it, lie against the truth.
struct Tally {
  int shadow = 0;                 // lit pixels whose point a surface hides from the right camera, with a pixel to spare
  int shadow_points[2] = {0, 0};  // of those, with a point more than 5 mm off (without, with the test)
  int edge_far[2] = {0,
                     0};  // points at lit pixels off the compared inside that lie more than 5 mm from the truth around
  int visible = 0;        // lit pixels the right camera sees
  int lost = 0;           // of those, with a point within 5 mm of the truth that the test dropped
};

constexpr double kFar = 5.0;  // millimetres: a wrong fringe order or a made-up surface, not noise

class DuetSceneRun : public ::testing::Test {
 protected:
  void Prepare(SceneKind kind, bool noise, int width) {
    Sim::DuetRigOptions options;
    options.width = width;
    options.height = width * 4 / 5;
    Sim::Rig rig = Sim::MakeDuetRig(options);
    AddScene(kind, &rig);
    rig.noise.sigma = noise ? 1.0 : 0.0;
    std::string error;
    ASSERT_TRUE(renderer_.Prepare(rig, &error)) << error;
    const std::string serial = "DUET-CONSISTENCY-L-" + std::to_string(width);
    SetCaptureImageCount(serial, 24);
    SetImageWidth(serial, options.width);
    SetImageHeight(serial, options.height);
    context_ = std::make_unique<DuetFpp>();
    ASSERT_EQ(context_->Create(Sim::CameraCalibrationText(rig.cameras[0]), Sim::CameraCalibrationText(rig.cameras[1]),
                               serial, "DUET-CONSISTENCY-R"),
              0);
  }

  // The mode's own records: a secondary pattern of fringe count 0 takes the single-pass path.
  Output Reconstruct(DuetCaptureMode mode, bool check) {
    DuetFpp& fpp = *context_;
    const Sim::DuetPatternRecords r = Sim::DuetRecords(mode, 2);
    EXPECT_EQ(fpp.SetPatternParams(Sim::ToPatternParams(r.main), Sim::ToPatternParams(r.secondary)), 0);
    fpp.quality_threshold = 0.6;
    fpp.check_consistency = check;
    const std::vector<Sim::Exposure> exposures{Sim::Exposure{}};
    const std::vector<std::uint8_t> left = renderer_.RenderDuetStack(0, r.main, r.secondary, exposures);
    const std::vector<std::uint8_t> right = renderer_.RenderDuetStack(1, r.main, r.secondary, exposures);
    int w = fpp.width, h = fpp.height, count = 1;
    EXPECT_EQ(fpp.ComputePointMap(left.data(), right.data(), w, h, count, nullptr), 0);
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const std::size_t results = static_cast<std::size_t>(fpp.point_count);
    Output out;
    out.records.assign(fpp.Records(), fpp.Records() + 4 * results);
    out.points.assign(fpp.Points(), fpp.Points() + 3 * results);
    out.quality.assign(fpp.GetQualityMap(), fpp.GetQualityMap() + n);
    out.xyz.assign(3 * n, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < results; ++i) {
      const double* record = out.records.data() + 4 * i;
      const double* point = out.points.data() + 3 * i;
      if (record[0] == kNoMatch || std::isnan(point[2])) continue;
      const std::size_t p = static_cast<std::size_t>(record[1]) * w + static_cast<std::size_t>(record[0]);
      std::memcpy(&out.xyz[3 * p], point, 3 * sizeof(double));
    }
    return out;
  }

  Tally Count(const Output& without, const Output& with) const {
    const Sim::SceneRenderer& left = renderer_.camera(0);
    const int w = left.width(), h = left.height();
    const std::size_t n = static_cast<std::size_t>(w) * h;
    std::vector<char> seen(n), lit(n);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        seen[static_cast<std::size_t>(r) * w + c] = renderer_.RightCameraSees(c, r);
        lit[static_cast<std::size_t>(r) * w + c] = left.PointAt(c, r).lit;
      }
    const Output* outputs[2] = {&without, &with};
    Tally t;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const std::size_t p = static_cast<std::size_t>(r) * w + c;
        const Sim::TruePoint truth = left.PointAt(c, r);
        if (!truth.surface) continue;
        // Compared by the scene tests: lit, seen by both, and so its 5 x 5 neighbourhood, all one surface.
        bool inside = true;
        for (int dr = -2; dr <= 2 && inside; ++dr)
          for (int dc = -2; dc <= 2 && inside; ++dc) {
            const int rr = r + dr, cc = c + dc;
            inside = rr >= 0 && cc >= 0 && rr < h && cc < w && lit[static_cast<std::size_t>(rr) * w + cc] &&
                     seen[static_cast<std::size_t>(rr) * w + cc] &&
                     left.PointAt(cc, rr).surface_index == truth.surface_index;
          }
        const bool hidden = lit[p] && renderer_.RightCameraHides(c, r, 2);
        t.shadow += hidden ? 1 : 0;
        bool kept_true[2] = {false, false};
        for (int k = 0; k < 2; ++k) {
          const double* point = &outputs[k]->xyz[3 * p];
          if (std::isnan(point[2])) continue;
          const Eigen::Vector3d x(point[0], point[1], point[2]);
          kept_true[k] = (x - truth.point).norm() <= kFar;
          if (hidden) {
            // Made up, unless it lies on the true surface all the same: at the foot of an outline the right
            // camera sees the nearer surface within a millimetre or two of the hidden point.
            t.shadow_points[k] += kept_true[k] ? 0 : 1;
          } else if (!inside && lit[p]) {
            // At an edge a point may lie on either side: off only when far from every true point around.
            double nearest = std::numeric_limits<double>::infinity();
            for (int dr = -1; dr <= 1; ++dr)
              for (int dc = -1; dc <= 1; ++dc) {
                const Sim::TruePoint around = left.PointAt(c + dc, r + dr);
                if (around.surface) nearest = std::min(nearest, (around.point - x).norm());
              }
            t.edge_far[k] += nearest > kFar ? 1 : 0;
          }
        }
        if (lit[p] && seen[p]) {
          ++t.visible;
          t.lost += kept_true[0] && std::isnan(with.xyz[3 * p + 2]) ? 1 : 0;
        }
      }
    return t;
  }

  Sim::StereoRenderer renderer_;
  std::unique_ptr<DuetFpp> context_;
};

constexpr DuetCaptureMode kModes[] = {DuetCaptureMode::Normal, DuetCaptureMode::Fast, DuetCaptureMode::Ultra,
                                      DuetCaptureMode::AntiInterReflection, DuetCaptureMode::AntiInterReflectionV3};

std::string Label(SceneKind kind, bool noise, DuetCaptureMode mode) {
  return std::string(SceneName(kind)) + (noise ? " noisy " : " ") + Sim::DuetCaptureModeName(mode);
}

class HidingScene : public DuetSceneRun, public ::testing::WithParamInterface<std::tuple<SceneKind, bool>> {};

TEST_P(HidingScene, NoPointWhereTheRightCameraCannotSee) {
  const SceneKind kind = std::get<0>(GetParam());
  const bool noise = std::get<1>(GetParam());
  Prepare(kind, noise, 640);
  for (DuetCaptureMode mode : kModes) {
    const bool two_pass = Sim::DuetRecords(mode, 2).secondary[1] != 0;
    const Tally t = Count(Reconstruct(mode, false), Reconstruct(mode, true));
    const std::string label = Label(kind, noise, mode);
    std::printf("%-36s shadow %5d: points %4d -> %3d | off at edges %3d -> %3d | visible %6d, lost %4d (%.3f%%)\n",
                label.c_str(), t.shadow, t.shadow_points[0], t.shadow_points[1], t.edge_far[0], t.edge_far[1],
                t.visible, t.lost, 100.0 * t.lost / t.visible);
    ASSERT_GT(t.shadow, 5000) << label;
    EXPECT_LT(t.lost, t.visible / 200) << label;
    // Without the test the two-pass search fills a few per cent of the shadow with made-up points.
    if (two_pass) {
      EXPECT_GT(t.shadow_points[0], t.shadow / 50) << label;
    }
    EXPECT_EQ(t.shadow_points[1], 0) << label;
    // With noise, a two-pass match inside an outline's band may still agree with a right pixel a few centimetres
    // off, between neighbours the test dropped.
    EXPECT_LE(t.edge_far[1], two_pass && noise ? 1 : 0) << label;
  }
}

INSTANTIATE_TEST_SUITE_P(SphereAndSteps, HidingScene,
                         ::testing::Combine(::testing::Values(SceneKind::Sphere, SceneKind::Steps), ::testing::Bool()));

// The test's SSE2 and AVX2 forms keep and drop the same matches, to the bit, where it has plenty to drop.
TEST_F(DuetSceneRun, BothLaneWidthsKeepTheSameMatches) {
  AllowWideLanes(true);
  if (!UseWideLanes()) GTEST_SKIP() << "no AVX2 here";
  Prepare(SceneKind::Steps, true, 320);
  const Output wide = Reconstruct(DuetCaptureMode::Normal, true);
  AllowWideLanes(false);
  const Output narrow = Reconstruct(DuetCaptureMode::Normal, true);
  AllowWideLanes(true);
  const Output unchecked = Reconstruct(DuetCaptureMode::Normal, false);
  ASSERT_LT(wide.records.size() + 4 * 200, unchecked.records.size());
  EXPECT_EQ(wide.records, narrow.records);
  ASSERT_EQ(wide.points.size(), narrow.points.size());
  EXPECT_EQ(std::memcmp(wide.points.data(), narrow.points.data(), wide.points.size() * sizeof(double)), 0);
}

class OpenScene : public DuetSceneRun, public ::testing::WithParamInterface<std::tuple<SceneKind, bool>> {};

TEST_P(OpenScene, ComesOutAsWithoutTheTest) {
  const SceneKind kind = std::get<0>(GetParam());
  const bool noise = std::get<1>(GetParam());
  Prepare(kind, noise, 320);
  for (DuetCaptureMode mode : {DuetCaptureMode::Normal, DuetCaptureMode::Ultra}) {
    const Output without = Reconstruct(mode, false);
    const Output with = Reconstruct(mode, true);
    const std::string label = Label(kind, noise, mode);
    ASSERT_EQ(with.points.size(), without.points.size()) << label;
    ASSERT_GT(with.points.size(), 3u * 50000) << label;
    EXPECT_EQ(with.records, without.records) << label;
    EXPECT_EQ(std::memcmp(with.points.data(), without.points.data(), with.points.size() * sizeof(double)), 0) << label;
    EXPECT_EQ(std::memcmp(with.quality.data(), without.quality.data(), with.quality.size() * sizeof(double)), 0)
        << label;
  }
}

INSTANTIATE_TEST_SUITE_P(PlaneAndGentleSphere, OpenScene,
                         ::testing::Combine(::testing::Values(SceneKind::Plane, SceneKind::GentleSphere),
                                            ::testing::Bool()));

}  // namespace
}  // namespace Zelk
