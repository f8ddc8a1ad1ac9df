/*
 * Compares two ways of turning an image stack into a point map: the single ComputePointMap call
 * followed by a filter or writer, and GeneratePointMap working in stages. Each runs on its own
 * SoloFpp object built from the same calibration and serial, so state left by one run cannot reach
 * the other. The one-call result serves as the reference and the coordinates must match exactly,
 * not just closely. Points that could not be computed are NaN in both maps. A last test covers
 * refused input.
 */
#include "reconstruction/generate_point_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "reconstruction/camera_image_info.h"
#include "reconstruction/point_map_filters.h"
#include "solo_calibration.h"

namespace Zelk {
namespace {

using namespace solo_calibration;

constexpr const char* kSerial = "stagewise-test-camera";
// One point per sensor pixel; the maps hold three doubles, x, y and z, for each.
constexpr std::size_t kPoints = static_cast<std::size_t>(kSensorW) * kSensorH;
constexpr int kWindow = 7;
constexpr double kThreshold = 500.0;  // keeps all but the points next to the flat band

class GeneratePointMapTest : public ::testing::Test {
 protected:
  // The counts are stored under the serial that Create receives, so they are set before it. The
  // pattern is left to each test.
  void SetUp() override {
    SetCaptureImageCount(kSerial, 20);
    SetFrequencyCount(kSerial, 4);
    ASSERT_EQ(stage_wise_.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  }

  // The one-call road with the depth filter and point-map writing that GeneratePointMap uses.
  void CreateOneCall(const PatternParams& pattern) {
    ASSERT_EQ(one_call_.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
    ASSERT_EQ(one_call_.SetPatternParams(pattern), 0);
  }

  // The noise filter reads the XYZ block and writes the map itself, so it replaces WritePointMap
  // instead of following it. EXPECT is used because ASSERT cannot return from a function that
  // yields a value.
  std::vector<double> OneCall(const std::vector<std::uint8_t>& stack, bool noise_filter) {
    one_call_.bilateral = true;
    one_call_.bilateral_kernel_size = 10;
    one_call_.bilateral_depth_sigma = 3.0;
    one_call_.bilateral_space_sigma = 0.05;
    const int exposures = 1;
    EXPECT_EQ(one_call_.ComputePointMap(stack.data(), &one_call_.width, &one_call_.height, &exposures, nullptr), 0);
    std::vector<double> map(3 * kPoints);
    if (noise_filter)
      FilterByNeighbourDistance(one_call_.XYZBlock(), map.data(), kSensorW, kSensorH, kWindow, kThreshold);
    else
      one_call_.WritePointMap(map.data(), std::numeric_limits<double>::quiet_NaN());
    return map;
  }

  // The window is passed as 7.9 while the reference filter gets 7, so equal maps also show that
  // the fraction is dropped. The pose must come back with r[0] = 1 and t[2] = 0.
  std::vector<double> StageWise(const std::vector<std::uint8_t>& stack, bool noise_filter) {
    std::vector<double> map(3 * kPoints);
    double r[9], t[3];
    EXPECT_EQ(
        GeneratePointMap(stage_wise_, stack.data(), map.data(), noise_filter, r, t, kWindow + 0.9, kThreshold, 0.1), 0);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(t[2], 0);
    return map;
  }

  SoloFpp one_call_;
  SoloFpp stage_wise_;
};

TEST_F(GeneratePointMapTest, NormalModeGivesTheOneCallPointMap) {
  CreateOneCall(NormalRecord());
  ASSERT_EQ(stage_wise_.SetPatternParams(NormalRecord()), 0);
  std::vector<std::uint8_t> stack = NormalStack(0, 0, kSensorW, kSensorH);
  // A flat band without fringes: neither road may find points there.
  for (int i = 0; i < 20; ++i)
    for (int r = 0; r < kSensorH; ++r)
      for (int c = 300; c < 310; ++c) stack[(i * kSensorH + r) * kSensorW + c] = 100;
  struct Case {
    int threads;
    bool noise_filter;
  };
  // Each reference is computed once and reused for different thread counts, so the result may not
  // depend on how the work is divided.
  const std::vector<double> one_call[2] = {OneCall(stack, false), OneCall(stack, true)};
  for (const Case& c : {Case{1, false}, Case{4, false}, Case{1, true}, Case{3, true}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, noise filter " << c.noise_filter);
    ASSERT_EQ(stage_wise_.SetNumThread(c.threads), 0);
    const std::vector<double>& expected = one_call[c.noise_filter ? 1 : 0];
    const std::vector<double> actual = StageWise(stack, c.noise_filter);
    std::size_t valid = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // NaN never compares equal to itself, so validity is compared first and NaN entries are
      // skipped before the exact comparison.
      ASSERT_EQ(std::isnan(actual[i]), std::isnan(expected[i])) << i / 3;
      if (std::isnan(expected[i])) continue;
      ASSERT_EQ(actual[i], expected[i]) << i / 3;
      ++valid;
    }
    // valid counts coordinates, not points, hence the factor 3: at least nine tenths of the map
    // must have been compared. Otherwise two maps full of NaN would pass.
    EXPECT_GT(valid, 3 * kPoints * 9 / 10);
    // Row 4, column 305 lies inside the flat band, and + 2 selects its z.
    EXPECT_TRUE(std::isnan(actual[3 * (4 * kSensorW + 305) + 2]));
  }
}

TEST_F(GeneratePointMapTest, GrayCodeModeAgreesWithTheOneCallDepths) {
  const PatternParams fast = GrayCodeRecord(16, 6, 5);
  CreateOneCall(fast);
  ASSERT_EQ(stage_wise_.SetPatternParams(fast), 0);
  const std::vector<std::uint8_t> stack = GrayCodeStack(16, 6, 5);
  const std::vector<double> expected = OneCall(stack, false);
  const std::vector<double> actual = StageWise(stack, false);
  std::size_t both = 0;
  // Starting at 2 in steps of 3 visits each z, and i - 2 is the x of the same point. Unlike in the
  // Normal test, a point valid in only one map is skipped, so the count below makes sure that few
  // are.
  for (std::size_t i = 2; i < expected.size(); i += 3) {
    if (std::isnan(expected[i]) || std::isnan(actual[i])) continue;
    ++both;
    ASSERT_EQ(actual[i], expected[i]) << i / 3;
    ASSERT_EQ(actual[i - 2], expected[i - 2]) << i / 3;
  }
  EXPECT_GT(both, kPoints * 95 / 100);
}

TEST_F(GeneratePointMapTest, RefusesWhatItCannotCompute) {
  const std::vector<std::uint8_t> stack = NormalStack(0, 0, kSensorW, kSensorH);
  std::vector<double> map(3 * kPoints);
  double r[9], t[3];
  EXPECT_EQ(GeneratePointMap(stage_wise_, nullptr, map.data(), false, r, t, 7, 1, 0.1), -2);
  EXPECT_EQ(GeneratePointMap(stage_wise_, stack.data(), nullptr, false, r, t, 7, 1, 0.1), -2);
  EXPECT_EQ(GeneratePointMap(stage_wise_, stack.data(), map.data(), false, nullptr, t, 7, 1, 0.1), -2);
  // 0.5 would become a window of 0 once the fraction is dropped, and converting NaN to an integer
  // is undefined, so both have to be refused up front.
  for (double window : {0.5, std::nan("")})
    EXPECT_EQ(GeneratePointMap(stage_wise_, stack.data(), map.data(), true, r, t, window, 1, 0.1), -2) << window;
  // The stage-wise road decodes no Gray code of analyser kind 5.
  PatternParams anti = GrayCodeRecord(16, 6, 5);
  anti.pattern_type = kPatternGrayCodeFitOnly;
  // Setting the record succeeds; the refusal comes only when the point map is requested.
  ASSERT_EQ(stage_wise_.SetPatternParams(anti), 0);
  EXPECT_EQ(GeneratePointMap(stage_wise_, stack.data(), map.data(), false, r, t, 7, 1, 0.1), -2);
  // The Gray-code record left 11 images per capture: the Normal pattern's 20 would read past them.
  ASSERT_EQ(stage_wise_.SetPatternParams(NormalRecord()), 0);
  EXPECT_EQ(GeneratePointMap(stage_wise_, stack.data(), map.data(), false, r, t, 7, 1, 0.1), -2);
  // A window far wider than the image keeps every point that has a valid neighbour nearby.
  stage_wise_.images_per_capture = 20;
  // 1e300 is far beyond any integer type, so the window has to be limited before it is converted.
  // Success and a finite z at row 4, column 400 show that it was.
  EXPECT_EQ(GeneratePointMap(stage_wise_, stack.data(), map.data(), true, r, t, 1e300, 1e9, 0.1), 0);
  EXPECT_FALSE(std::isnan(map[3 * (4 * kSensorW + 400) + 2]));
}

}  // namespace
}  // namespace Zelk
