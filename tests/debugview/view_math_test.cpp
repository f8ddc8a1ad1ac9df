/*
 * Checks path, aspect-ratio and vector helpers on plain numbers, without an ImGui context.
 */
#include "debugview/view_math.h"

#include <gtest/gtest.h>

namespace Zelk::DebugView {
namespace {

TEST(ViewMathTest, DirectoryOfTakesTheTextBeforeTheLastSlash) {
  EXPECT_EQ(DirectoryOf("/data/a.png"), "/data");
  // Without a slash the whole text comes back, while a slash at the very start leaves an empty
  // text.
  EXPECT_EQ(DirectoryOf("a.png"), "a.png");
  EXPECT_EQ(DirectoryOf("/a.png"), "");
  EXPECT_EQ(DirectoryOf("x/y/"), "x/y");
}

TEST(ViewMathTest, FitAspectShrinksOneSide) {
  struct Case {
    float width, height, ratio, fitted_width, fitted_height;
  };
  // 400 by 300 is narrower than ratio 2, so the height drops to 400 / 2 = 200; for ratio 1 the
  // width drops to 300, and a matching size stays as it is.
  for (const Case& c : {Case{400, 300, 2, 400, 200}, Case{400, 300, 1, 300, 300}, Case{400, 200, 2, 400, 200}}) {
    float width = c.width;
    float height = c.height;
    FitAspect(&width, &height, c.ratio);
    EXPECT_FLOAT_EQ(width, c.fitted_width) << c.ratio;
    EXPECT_FLOAT_EQ(height, c.fitted_height) << c.ratio;
  }
}

TEST(ViewMathTest, ClampedArithmeticLimitsEachComponentOnlyWhenAsked) {
  // Without explicit limits the range is 0 to 1: 1.25 becomes 1 and -0.25 becomes 0.
  const ImVec2 sum = AddClamped(true, ImVec2(0.75f, -0.5f), ImVec2(0.5f, 0.25f));
  EXPECT_FLOAT_EQ(sum.x, 1.0f);
  EXPECT_FLOAT_EQ(sum.y, 0.0f);
  const ImVec2 free_sum = AddClamped(false, ImVec2(0.75f, -0.5f), ImVec2(0.5f, 0.25f));
  EXPECT_FLOAT_EQ(free_sum.x, 1.25f);
  EXPECT_FLOAT_EQ(free_sum.y, -0.25f);
  // The raw difference is (2, -2); the given limits turn it into 1.5 and -1.
  const ImVec2 difference = SubtractClamped(true, ImVec2(3, 3), ImVec2(1, 5), ImVec2(-1, -1), ImVec2(1.5f, 1.5f));
  EXPECT_FLOAT_EQ(difference.x, 1.5f);
  EXPECT_FLOAT_EQ(difference.y, -1.0f);
  const ImVec2 scaled = DivideVector(MultiplyVector(ImVec2(2, 4), 3), 2);
  EXPECT_FLOAT_EQ(scaled.x, 3.0f);
  EXPECT_FLOAT_EQ(scaled.y, 6.0f);
}

}  // namespace
}  // namespace Zelk::DebugView
