/*
 * Pins the arithmetic that splits one exposure into camera shots: ShotsInExposure turns a frame
 * rate into a count, and PlanInCameraBurst derives rate and shot times from it.
 */
#include "acquisition/burst_plan.h"

#include <gtest/gtest.h>

#include <limits>

namespace Zelk {
namespace {

TEST(InCameraBurst, ThirtyMillisecondsAtTwoHundredFramesPerSecondInTwoRepetitions) {
  const std::int32_t shots = ShotsInExposure(200.0f, 30);
  EXPECT_EQ(shots, 6);
  // 200 frames per second over 0.03 s give 6 shots; 30 ms / (6 * 2) is 2.5 ms each, exposed for 3
  // whole milliseconds.
  const InCameraBurst burst = PlanInCameraBurst(shots, 30, 2);
  EXPECT_EQ(burst.shots, 6);
  EXPECT_EQ(burst.frame_rate, 200.0f);
  EXPECT_EQ(burst.shot_ms, 2.5f);
  EXPECT_EQ(burst.shot_exposure_ms, 3);
}

TEST(InCameraBurst, ASlowCameraStillTakesOneShot) {
  // 20 * 0.03 is 0.6, cut to 0; the plan raises that to 1.
  EXPECT_EQ(ShotsInExposure(20.0f, 30), 0);
  const InCameraBurst burst = PlanInCameraBurst(0, 30, 3);
  EXPECT_EQ(burst.shots, 1);
  EXPECT_NEAR(burst.frame_rate, 33.333f, 1e-3);
  EXPECT_EQ(burst.shot_ms, 10.0f);
  EXPECT_EQ(burst.shot_exposure_ms, 11);
}

// Whatever rate a camera reports, the count is a number and fits 32 bits.
TEST(InCameraBurst, ARateThatIsNoNumberGivesNoShots) {
  EXPECT_EQ(ShotsInExposure(std::numeric_limits<float>::quiet_NaN(), 30), 0);
  // The largest float below 2^31.
  EXPECT_EQ(ShotsInExposure(std::numeric_limits<float>::infinity(), 30), 2147483520);
  EXPECT_EQ(ShotsInExposure(-200.0f, 30), -6);
  EXPECT_EQ(PlanInCameraBurst(-6, 30, 2).shots, 1);
}

}  // namespace
}  // namespace Zelk
