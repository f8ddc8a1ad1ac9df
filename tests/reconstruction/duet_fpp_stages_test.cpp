// The stage-wise Duet road against the one-call ComputePointMap on rendered stereo stacks, and
// its refusals.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "reconstruction/camera_image_info.h"
#include "reconstruction/duet_fpp.h"
#include "reconstruction/generate_point_map.h"
#include "sim/render/calibration_texts.h"
#include "sim/render/stereo_check.h"
#include "sim/render/stereo_renderer.h"

namespace Zelk {
namespace {

using Sim::DuetCaptureMode;

// Points organised by left pixel (NaN where none), as the device model keeps them.
std::vector<double> Organise(const DuetFpp& fpp) {
  const std::size_t n = static_cast<std::size_t>(fpp.width) * fpp.height;
  std::vector<double> xyz(3 * n, std::numeric_limits<double>::quiet_NaN());
  for (int i = 0; i < fpp.point_count; ++i) {
    const double* record = fpp.Records() + 4 * i;
    const std::size_t p = static_cast<std::size_t>(record[1]) * fpp.width + static_cast<std::size_t>(record[0]);
    std::memcpy(&xyz[3 * p], fpp.Points() + 3 * i, 3 * sizeof(double));
  }
  return xyz;
}

// One rendered scene (a sphere before a tilted plane) and one created context for every test:
// rendering and the context's tables are the costly part.
class DuetStages : public ::testing::Test {
 protected:
  struct Stacks {
    std::vector<std::uint8_t> left, right;
  };

  static void SetUpTestSuite() {
    rig_ = new Sim::Rig(Sim::MakeDuetRig({}));
    Sim::PlaneSurface back;
    back.point = Eigen::Vector3d(0.0, 0.0, 520.0);
    back.normal = Eigen::Vector3d(0.2, -0.12, -1.0).normalized();
    back.albedo = 0.75;
    rig_->scene.planes.push_back(back);
    Sim::SphereSurface ball;
    ball.centre = Eigen::Vector3d(5.0, -4.0, 470.0);
    ball.radius = 45.0;
    ball.albedo = 0.85;
    rig_->scene.spheres.push_back(ball);
    renderer_ = new Sim::StereoRenderer;
    std::string error;
    if (!renderer_->Prepare(*rig_, &error)) return;
    const std::string serial = "DUET-STAGES-L";
    SetCaptureImageCount(serial, 24);
    SetImageWidth(serial, renderer_->width(0));
    SetImageHeight(serial, renderer_->height(0));
    auto fpp = std::make_unique<DuetFpp>();
    if (fpp->Create(Sim::CameraCalibrationText(rig_->cameras[0]), Sim::CameraCalibrationText(rig_->cameras[1]), serial,
                    "DUET-STAGES-R") != 0)
      return;
    fpp_ = fpp.release();
    for (DuetCaptureMode mode : {DuetCaptureMode::Normal, DuetCaptureMode::Fast}) {
      const Sim::DuetPatternRecords r = Sim::DuetRecords(mode, 2);
      const std::vector<Sim::Exposure> exposures{Sim::Exposure{}};
      Stacks& s = stacks_[mode == DuetCaptureMode::Fast];
      s.left = renderer_->RenderDuetStack(0, r.main, Secondary(), exposures);
      s.right = renderer_->RenderDuetStack(1, r.main, Secondary(), exposures);
    }
  }

  static void TearDownTestSuite() {
    delete fpp_;
    delete renderer_;
    delete rig_;
    fpp_ = nullptr;
    renderer_ = nullptr;
    rig_ = nullptr;
    stacks_[0] = stacks_[1] = Stacks{};
  }

  void SetUp() override { ASSERT_NE(fpp_, nullptr) << "the scene or the context could not be made"; }

  // The 45-fringe secondary pattern of the two-pass road.
  static Sim::PatternRecord Secondary() { return Sim::DuetRecords(DuetCaptureMode::Normal, 2).secondary; }

  // Sets the mode's records on the context and hands out its stacks.
  static const Stacks& Use(DuetCaptureMode mode) {
    fpp_->SetPatternParams(Sim::ToPatternParams(Sim::DuetRecords(mode, 2).main), Sim::ToPatternParams(Secondary()));
    return stacks_[mode == DuetCaptureMode::Fast];
  }

  static Sim::Rig* rig_;
  static Sim::StereoRenderer* renderer_;
  static DuetFpp* fpp_;
  static Stacks stacks_[2];  // Normal, Fast
};

Sim::Rig* DuetStages::rig_ = nullptr;
Sim::StereoRenderer* DuetStages::renderer_ = nullptr;
DuetFpp* DuetStages::fpp_ = nullptr;
DuetStages::Stacks DuetStages::stacks_[2];

// With no quality selection in the one-call road (a negative threshold keeps every refined
// match), both roads decode the same phases and run the same matching: the same points on the
// same pixels, apart from a handful at the rim of the lit region whose phase one decoder accepts
// and the other does not.
TEST_F(DuetStages, StageWiseRoadGivesTheOneCallPointMap) {
  for (DuetCaptureMode mode : {DuetCaptureMode::Normal, DuetCaptureMode::Fast}) {
    const std::string label = Sim::DuetCaptureModeName(mode);
    const Stacks& stacks = Use(mode);
    DuetFpp& fpp = *fpp_;
    fpp.quality_threshold = -1.0;
    int w = fpp.width, h = fpp.height, exposures = 1;
    ASSERT_EQ(fpp.ComputePointMap(stacks.left.data(), stacks.right.data(), w, h, exposures, nullptr), 0) << label;
    const std::vector<double> one_call = Organise(fpp);
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const std::vector<double> analyser_phase(fpp.LeftMainPhase(), fpp.LeftMainPhase() + n);

    // The camera stage alone gives the analyser's absolute phase wherever both have one.
    std::vector<double> staged_phase(n);
    const double P = fpp.main_fringes;
    ASSERT_EQ(mode == DuetCaptureMode::Fast
                  ? fpp.CalculateGrayCodePhase(stacks.left.data(), staged_phase.data(), true)
                  : fpp.CalculatePhase(stacks.left.data(), staged_phase.data(), true, 0.01 * P, 0.99 * P),
              0)
        << label;
    int both_phase = 0, equal_phase = 0, either_phase = 0;
    for (std::size_t p = 0; p < n; ++p) {
      const bool a = analyser_phase[p] < 999.0, b = staged_phase[p] < 999.0;
      either_phase += a || b;
      if (!a || !b) continue;
      ++both_phase;
      equal_phase += std::fabs(analyser_phase[p] - staged_phase[p]) < 1e-9;
    }
    EXPECT_GT(both_phase, 20000) << label;
    EXPECT_EQ(equal_phase, both_phase) << label;
    EXPECT_GE(both_phase, either_phase - either_phase / 1000) << label;

    LogCapture log;
    ASSERT_EQ(GeneratePointMap(fpp, stacks.left.data(), stacks.right.data()), 0) << label;
    const std::vector<double> staged = Organise(fpp);
    for (const char* stage : {"calculating phase maps: ", "Coarse matching: ", "Fine matching: ", "Refine matching: ",
                              "Calculating XYZ: ", "Total: "})
      EXPECT_NE(log.Find(spdlog::level::info, std::string("GeneratePointMap:") + stage), "") << stage;
    if (mode == DuetCaptureMode::Fast) {
      EXPECT_EQ(log.Count(spdlog::level::debug, "CalculateGrayCodePhase:FPP_CalculateGrayCodePhase"), 2);
    }

    int both = 0, same = 0, only_one = 0;
    for (std::size_t p = 0; p < n; ++p) {
      const bool a = !std::isnan(one_call[3 * p]);
      const bool b = !std::isnan(staged[3 * p]);
      if (a != b) ++only_one;
      if (!a || !b) continue;
      ++both;
      double d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(one_call[3 * p + k] - staged[3 * p + k]));
      if (d < 1e-6) ++same;
    }
    EXPECT_GT(both, 20000) << label;
    EXPECT_GE(same, both - both / 1000) << label;
    EXPECT_LE(only_one, both / 1000) << label;

    // And the staged map stands against the true surface.
    const Sim::StereoPointMapError e = Sim::CompareStereoPointMap(*renderer_, staged.data(), 2);
    EXPECT_GE(e.seen_by_both.coverage, 0.95) << label;
    EXPECT_LE(e.seen_by_both.rms, 0.05) << label;
    EXPECT_EQ(e.seen_by_both.dark_with_point, 0) << label;
  }
}

// The secondary stage is one wrapped frequency: every phase of a lit pixel lies in [0, 1), none
// is cut as if it were the main pattern's border.
TEST_F(DuetStages, SecondaryStageKeepsTheWrappedPhase) {
  const Stacks& stacks = Use(DuetCaptureMode::Normal);
  DuetFpp& fpp = *fpp_;
  const std::size_t n = static_cast<std::size_t>(fpp.pixel_count);
  std::vector<double> phase(n);
  ASSERT_EQ(fpp.CalculatePhase(stacks.left.data() + 20 * n, phase.data(), false, 0.0, 1.0), 0);
  int valid = 0, below_half = 0;
  for (double v : phase) {
    if (v >= 999.0) continue;
    ++valid;
    below_half += v < 0.45;
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
  }
  EXPECT_GT(valid, 20000);
  EXPECT_GT(below_half, valid / 4);
}

// The fit test applies to the last frequency only, from level 1 on: a lit pixel whose first 8-step
// sample is pushed off the sinusoid loses its phase there and keeps it at level 0; the same push
// on a coarser frequency leaves the pixel a phase at any level.
TEST_F(DuetStages, FitTestGuardsTheLastFrequencyFromLevelOne) {
  const Stacks& stacks = Use(DuetCaptureMode::Normal);
  DuetFpp& fpp = *fpp_;
  const std::size_t n = static_cast<std::size_t>(fpp.pixel_count);
  const PatternParams main = fpp.main_pattern;
  std::vector<double> phase(n);
  const double P = fpp.main_fringes;
  ASSERT_EQ(fpp.CalculatePhase(stacks.left.data(), phase.data(), true, 0.01 * P, 0.99 * P), 0);
  // Two lit pixels of the middle row with a phase at level 0.
  std::size_t last_pixel = 0, coarse_pixel = 0;
  for (std::size_t p = n / 2; p < n; ++p)
    if (phase[p] < 999.0 && stacks.left[12 * n + p] < 120) {
      if (last_pixel == 0) {
        last_pixel = p;
      } else if (p > last_pixel + 4) {
        coarse_pixel = p;
        break;
      }
    }
  ASSERT_GT(coarse_pixel, 0u);
  std::vector<std::uint8_t> pushed = stacks.left;
  pushed[12 * n + last_pixel] = 255;   // first image of the last frequency (80 fringes)
  pushed[8 * n + coarse_pixel] = 255;  // first image of the 20-fringe frequency
  for (int level : {0, 5, 12}) {
    fpp.main_pattern.fit_residual_level = level;
    ASSERT_EQ(fpp.CalculatePhase(pushed.data(), phase.data(), true, 0.0, P), 0);
    EXPECT_EQ(phase[last_pixel] >= 999.0, level > 0) << "level " << level;
    EXPECT_LT(phase[coarse_pixel], 999.0) << "level " << level;
  }
  fpp.main_pattern = main;
}

struct Refusal {
  const char* what;
  void (*spoil)(PatternParams& main, PatternParams& secondary);
};

TEST_F(DuetStages, RefusesWhatTheStagesCannotDecode) {
  const Stacks& stacks = Use(DuetCaptureMode::Normal);
  const std::vector<std::uint8_t>& left_ = stacks.left;
  const std::vector<std::uint8_t>& right_ = stacks.right;
  DuetFpp& fpp = *fpp_;
  const std::size_t n = static_cast<std::size_t>(fpp.pixel_count);
  std::vector<double> phase(n);
  EXPECT_EQ(GeneratePointMap(fpp, nullptr, right_.data()), -2);
  EXPECT_EQ(GeneratePointMap(fpp, left_.data(), nullptr), -2);
  EXPECT_EQ(fpp.CalculatePhase(nullptr, phase.data(), true, 0, 80), -2);
  EXPECT_EQ(fpp.CalculatePhase(left_.data(), nullptr, true, 0, 80), -2);
  EXPECT_EQ(fpp.CalculateGrayCodePhase(nullptr, phase.data(), true), -2);
  EXPECT_EQ(fpp.CalculateGrayCodePhase(left_.data(), nullptr, true), -2);

  const PatternParams main = fpp.main_pattern;
  const PatternParams secondary = fpp.secondary_pattern;
  const Refusal cases[] = {
      {"XOR-ed Gray code", [](PatternParams& m, PatternParams&) { m.pattern_type = kPatternGrayCodeFitOnly; }},
      {"unknown pattern type", [](PatternParams& m, PatternParams&) { m.pattern_type = 7; }},
      {"no secondary pattern", [](PatternParams&, PatternParams& s) { s.fringes[0] = 0; }},
      {"secondary pattern without steps", [](PatternParams&, PatternParams& s) { s.steps[0] = 0; }},
      {"main pattern without steps", [](PatternParams& m, PatternParams&) { m.steps[2] = 0; }},
  };
  for (const Refusal& c : cases) {
    PatternParams m = main, s = secondary;
    c.spoil(m, s);
    ASSERT_EQ(fpp.SetPatternParams(m, s), 0) << c.what;
    EXPECT_EQ(GeneratePointMap(fpp, left_.data(), right_.data()), -2) << c.what;
  }

  // The stages on their own: step counts and Gray-code widths the stack or the code planes cannot hold.
  const Refusal stage_cases[] = {
      {"no steps", [](PatternParams& m, PatternParams&) { m.steps[1] = 0; }},
      {"no frequencies", [](PatternParams& m, PatternParams&) { m.num_frequencies = 0; }},
      {"six frequencies", [](PatternParams& m, PatternParams&) { m.num_frequencies = 6; }},
  };
  for (const Refusal& c : stage_cases) {
    PatternParams m = main;
    PatternParams s = secondary;
    c.spoil(m, s);
    fpp.main_pattern = m;
    EXPECT_EQ(fpp.CalculatePhase(left_.data(), phase.data(), true, 0, 80), -2) << c.what;
  }
  fpp.main_pattern = main;
  for (int bits : {0, 9}) {
    fpp.main_pattern.gray_bits = bits;
    EXPECT_EQ(fpp.CalculateGrayCodePhase(left_.data(), phase.data(), true), -2) << bits << " bits";
  }
  fpp.main_pattern = main;
  fpp.main_pattern.steps[0] = 0;
  EXPECT_EQ(fpp.CalculateGrayCodePhase(left_.data(), phase.data(), true), -2);

  // A context that was never created has no tables to decode with.
  fpp.main_pattern = main;
  ASSERT_EQ(fpp.SetPatternParams(main, secondary), 0);

  DuetFpp bare;
  EXPECT_EQ(GeneratePointMap(bare, left_.data(), right_.data()), -2);
  EXPECT_EQ(bare.CalculatePhase(left_.data(), phase.data(), true, 0, 80), -2);
  EXPECT_EQ(bare.CalculateGrayCodePhase(left_.data(), phase.data(), true), -2);
}

}  // namespace
}  // namespace Zelk
