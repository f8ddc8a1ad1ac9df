#include "camera/roi_rules.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace Zelk {
namespace {

constexpr ROIRange kBasler{4, 2, 16, 2, 64, 64, 1920, 1200};
constexpr ROIRange kFullSensor{1, 1, 1, 1, 16, 16, 2448, 2048};
constexpr ROIRange kClosed{};  // the default range of a camera that could not be asked

struct AdjustCase {
  ROIRange range;
  CameraRoi in;
  CameraRoi out;
};

TEST(RoiRules, AdjustRoiTable) {
  const AdjustCase cases[] = {
      {kBasler, {10, 5, 1000, 700, false}, {8, 4, 992, 700, false}},
      {kBasler, {1900, 0, 100, 100, false}, {1824, 0, 96, 100, false}},  // x pulled inside the maximum
      {kBasler, {10, 5, 32, 700, false}, {0, 4, 1920, 700, false}},      // width below the minimum: full width
      {kBasler, {10, 5, 1000, 63, false}, {8, 0, 992, 1200, false}},     // height below the minimum: full height
      {kBasler, {0, 0, 0, 0, true}, {0, 0, 1920, 1200, false}},          // 0 asks for the full sensor; reserved false
      {kBasler, {0, 0, 4000, 3000, false}, {0, 0, 1920, 1200, false}},   // larger than the sensor
      {kBasler, {-7, -5, 64, 64, false}, {-4, -4, 64, 64, false}},       // negative offsets round toward zero
      {{1, 1, 16, 1, 0, 0, 2448, 2048}, {0, 0, 1000, 8, false}, {0, 0, 992, 8, false}},
      {kFullSensor, {0, 0, 0, 0, false}, {0, 0, 2448, 2048, false}},
      {kClosed, {3, 4, 100, 200, false}, {0, 0, 0, 0, false}},
      {kClosed, {0, 0, 0, 0, false}, {0, 0, 0, 0, false}},
  };
  for (const AdjustCase& c : cases) {
    CameraRoi adjusted{9, 9, 9, 9, true};
    EXPECT_EQ(AdjustRoiToRange(c.range, c.in, &adjusted), 0);
    EXPECT_EQ(adjusted, c.out) << c.in.x << "," << c.in.y << " " << c.in.width << "x" << c.in.height;
  }
}

struct CheckCase {
  ROIRange range;
  CameraRoi roi;
  bool fits;
};

TEST(RoiRules, CheckRoiTable) {
  const CheckCase cases[] = {
      {kBasler, {8, 4, 992, 700, false}, true},
      {kBasler, {0, 0, 1920, 1200, false}, true},
      {kBasler, {10, 4, 992, 700, false}, false},    // x off its step
      {kBasler, {8, 5, 992, 700, false}, false},     // y off its step
      {kBasler, {8, 4, 1000, 700, false}, false},    // width off its step
      {kBasler, {8, 4, 992, 701, false}, false},     // height off its step
      {kBasler, {8, 4, 48, 700, false}, false},      // width below the minimum
      {kBasler, {8, 4, 992, 62, false}, false},      // height below the minimum
      {kBasler, {1824, 0, 112, 100, false}, false},  // past the maximum width
      {kBasler, {0, 1100, 64, 102, false}, false},   // past the maximum height
      {kBasler, {-4, 0, 64, 64, false}, false},
      {{4, 4, 4, 4, 0, 0, 640, 480}, {0, -4, 64, 64, false}, false},  // y = -4 lies on the step but is refused
      {kBasler, {2147483644, 0, 64, 64, false}, false},               // x + width beyond int: refused, no overflow
      {kClosed, {0, 0, 0, 0, false}, true},
      {kClosed, {0, 0, 1, 1, false}, false},
  };
  for (const CheckCase& c : cases) {
    EXPECT_EQ(RoiFitsRange(c.range, c.roi), c.fits)
        << c.roi.x << "," << c.roi.y << " " << c.roi.width << "x" << c.roi.height;
  }
}

TEST(RoiRules, StepOfZeroRefusesWithTheRangeCode) {
  for (const ROIRange& range : {ROIRange{0, 1, 1, 1, 0, 0, 640, 480}, ROIRange{1, 0, 1, 1, 0, 0, 640, 480},
                                ROIRange{1, 1, 0, 1, 0, 0, 640, 480}, ROIRange{1, 1, 1, 0, 0, 0, 640, 480},
                                ROIRange{1, 1, -16, 1, 0, 0, 640, 480}}) {
    LogCapture log;
    CameraRoi adjusted{1, 2, 3, 4, true};
    EXPECT_EQ(AdjustRoiToRange(range, CameraRoi{0, 0, 64, 64, false}, &adjusted), 400);
    EXPECT_EQ(adjusted, CameraRoi{});
    EXPECT_FALSE(RoiFitsRange(range, CameraRoi{0, 0, 64, 64, false}));
    EXPECT_TRUE(log.Mentions("AdjustRoiToRange:ROI range without usable steps"));
    EXPECT_TRUE(log.Mentions("RoiFitsRange:ROI range without usable steps"));
  }
}

}  // namespace
}  // namespace Zelk
