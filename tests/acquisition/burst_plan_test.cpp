#include "acquisition/burst_plan.h"

#include <gtest/gtest.h>

namespace Zelk {
namespace {

TEST(InCameraBurst, ThirtyMillisecondsAtTwoHundredFramesPerSecondInTwoRepetitions) {
  const std::int32_t shots = ShotsInExposure(200.0f, 30);
  EXPECT_EQ(shots, 6);
  const InCameraBurst burst = PlanInCameraBurst(shots, 30, 2);
  EXPECT_EQ(burst.shots, 6);
  EXPECT_EQ(burst.frame_rate, 200.0f);
  EXPECT_EQ(burst.shot_ms, 2.5f);
  EXPECT_EQ(burst.shot_exposure_ms, 3);
}

TEST(InCameraBurst, ASlowCameraStillTakesOneShot) {
  EXPECT_EQ(ShotsInExposure(20.0f, 30), 0);
  const InCameraBurst burst = PlanInCameraBurst(0, 30, 3);
  EXPECT_EQ(burst.shots, 1);
  EXPECT_NEAR(burst.frame_rate, 33.333f, 1e-3);
  EXPECT_EQ(burst.shot_ms, 10.0f);
  EXPECT_EQ(burst.shot_exposure_ms, 11);
}

}  // namespace
}  // namespace Zelk
