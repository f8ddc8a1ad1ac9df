// The simulated cameras' automatic exposure and white balance steps.
#include "sim/camera_sdk/common/auto_functions.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zelk::Sim {
namespace {

TEST(AutoExposureStep, MovesTowardMidGreyWithinLimitsAndBoundedSteps) {
  struct Case {
    const char* name;
    double exposure_us;
    double mean;
    double expected_us;
  };
  const Case cases[] = {
      {"half the target doubles", 10000, 64, 20000},
      {"on target stays", 10000, 128, 10000},
      {"black frame: at most four times", 10000, 0, 40000},
      {"clipped frame: a quarter", 40000, 255, 10000},
      {"upper limit", 80000, 32, 100000},
      {"lower limit", 4000, 254, 3000},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(NextAutoExposure(c.exposure_us, c.mean, 3000, 100000), c.expected_us) << c.name;
  }
  EXPECT_TRUE(AutoExposureSettled(130));
  EXPECT_FALSE(AutoExposureSettled(100));
}

TEST(WhiteBalanceStep, BringsRedAndBlueToTheGreenMean) {
  // A 4 × 2 Bayer RG frame: red 200, green 100, blue 50; the frame starts at an odd sensor column, so
  // its first pixel is green.
  const std::vector<uint8_t> frame = {100, 200, 100, 200, 50, 100, 50, 100};
  double ratios[3] = {1.0, 1.0, 2.0};
  NextBalanceRatios(frame, 4, 2, 1, 0, ratios, 0.0, 15.99);
  EXPECT_DOUBLE_EQ(ratios[0], 0.5);
  EXPECT_DOUBLE_EQ(ratios[1], 1.0);
  EXPECT_DOUBLE_EQ(ratios[2], 4.0);
  // Clipped pixels tell no colour; the limits hold.
  const std::vector<uint8_t> clipped = {255, 255, 255, 255, 10, 255, 10, 255};
  double kept[3] = {1.0, 1.0, 1.0};
  NextBalanceRatios(clipped, 4, 2, 0, 0, kept, 0.0, 15.99);
  EXPECT_DOUBLE_EQ(kept[0], 1.0);
  EXPECT_DOUBLE_EQ(kept[2], 1.0);
}

}  // namespace
}  // namespace Zelk::Sim
