// The automatic capture settings of a Solo against simulated scenes whose exposure response is known.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "auto_settings_scenes.h"
#include "reconstruction/noise_removal.h"
#include "sim/camera_sdk/common/camera_system.h"
#include "simulated_solo.h"

namespace Zelk::Testing {
namespace {

// Adds to the simulated device a way to read one number straight from the board's store, so a test
// can check what a call saved and not only what it returned.
class SoloAutoSettings : public SimulatedSolo {
 protected:
  // The value starts as NaN, so after a failed read a later comparison fails too instead of
  // passing on a leftover number. The check is an EXPECT because ASSERT cannot return from a
  // function that yields a value.
  double StoredNumber(const Device& device, const char* key) {
    double value = NAN;
    EXPECT_EQ(Listed(device)->Board().GetParameter(key, &value), 0) << key;
    return value;
  }
};

TEST_F(SoloAutoSettings, ExposureSearchFromDarkAndBrightStartsServesBothObjects) {
  if (IsSkipped()) return;
  SoloRigSpec spec;
  // The ball clips at the shortest exposure under full light; one exposure serves both objects only
  // just.
  spec.rig = BrightAndDarkScene(25, 0.06, 40);
  // The device must be started before Truth() is asked for, since the truth is prepared from the
  // rig this writes.
  Solo solo = OpenSolo(StartDevice(spec));
  // The board's calibrated colour is white: 3D exposures start at 11 ms.
  const auto truth = Truth();
  struct Start {
    const char* name;
    int exposure_3d;
    int brightness;
  };
  // The starts lie on opposite sides of the answer: 11 ms is the shortest 3D exposure, taken at
  // brightness 10 of 240, and 100 ms at 240 is the upper end of both ranges. The search therefore
  // has to move up in one case and down in the other.
  for (const Start& start : {Start{"too dark", 11, 10}, Start{"too bright", 100, 240}}) {
    SCOPED_TRACE(start.name);
    Solo::CaptureOptions options;
    options.exposure_time_3d = start.exposure_3d;
    options.projector_brightness = start.brightness;
    // The options are both the start of the search and its result, so each case builds fresh ones.
    ASSERT_TRUE(solo.GetAutoCaptureSetting(options, ROI())) << GetLastError() << " " << GetLastErrorMessage();
    // The levels come from the scene's truth at the chosen settings, not from the images the
    // search itself judged.
    const Levels levels = MeasureLevels(*truth, options.exposure_time_3d, options.projector_brightness);
    EXPECT_LE(levels.bright_clipped, 0.02) << options.exposure_time_3d << " ms at " << options.projector_brightness;
    // Uses the contrast threshold the search returned, so exposure, brightness and threshold have
    // to fit one another.
    EXPECT_GE(levels.DarkUsable(options.light_contrast_threshold), 0.9)
        << options.exposure_time_3d << " ms at " << options.projector_brightness;
    EXPECT_GE(options.exposure_time_2d, 3);
    EXPECT_LE(options.exposure_time_2d, 100);
  }

  // After a capture over a small region the search still reads its full-sensor stacks whole.
  Solo::CaptureOptions dark_start;
  // Kept unchanged as the common start: each search overwrites the copy it is given, and two
  // searches can only be compared if they begin alike.
  dark_start.projector_brightness = 10;
  Solo::CaptureOptions first = dark_start;
  ASSERT_TRUE(solo.GetAutoCaptureSetting(first, ROI())) << GetLastErrorMessage();
  Solo::CaptureOptions region_capture;
  // A quarter of the 128 × 96 sensor: columns 32 to 95 and rows 16 to 63.
  region_capture.roi = ROI{32, 16, 64, 48};
  ASSERT_TRUE(solo.Capture(region_capture)) << GetLastError() << " " << GetLastErrorMessage();
  Solo::CaptureOptions again = dark_start;
  ASSERT_TRUE(solo.GetAutoCaptureSetting(again, ROI())) << GetLastErrorMessage();
  // Equality is exact on purpose: the same start on the same scene has to give the same settings,
  // whatever size the capture in between had.
  EXPECT_EQ(again.exposure_time_3d, first.exposure_time_3d);
  EXPECT_EQ(again.projector_brightness, first.projector_brightness);
  EXPECT_EQ(again.light_contrast_threshold, first.light_contrast_threshold);
}

TEST_F(SoloAutoSettings, HdrChoiceCoversBothObjectsWhateverRegionCameBefore) {
  if (IsSkipped()) return;
  SoloRigSpec spec;
  // Fringes on the plane need three times the exposure at which the ball clips.
  spec.rig = BrightAndDarkScene(25, 0.01, 20);
  Solo solo = OpenSolo(StartDevice(spec));
  const auto truth = Truth();
  Solo::CaptureOptions first;
  ASSERT_TRUE(solo.GetAutoHdrCaptureSetting(first, ROI())) << GetLastError() << " " << GetLastErrorMessage();
  EXPECT_EQ(first.gain_3d, 0.0f);
  // A single exposure cannot serve this scene, because the one that lifts the plane's fringes
  // clips the ball.
  EXPECT_GE(first.hdr_exposure_times, 2);
  // Coverage is judged over all chosen exposures together, so no single one has to reach 0.9 by
  // itself.
  EXPECT_GE(Coverage(*truth, HdrExposures(first), first.projector_brightness, first.light_contrast_threshold), 0.9);

  // A capture over a small region leaves the slot's images at that size; the analysis still reads the
  // full-sensor stack it collected, and a region reaching outside the frames is cut to them.
  Solo::CaptureOptions region_capture;
  region_capture.roi = ROI{32, 16, 64, 48};
  ASSERT_TRUE(solo.Capture(region_capture)) << GetLastError() << " " << GetLastErrorMessage();
  Solo::CaptureOptions again;
  ASSERT_TRUE(solo.GetAutoHdrCaptureSetting(again, ROI())) << GetLastErrorMessage();
  EXPECT_EQ(HdrExposures(again), HdrExposures(first));
  EXPECT_EQ(again.projector_brightness, first.projector_brightness);
  Solo::CaptureOptions outside;
  // On the 128 × 96 sensor this region spans columns -40 to 959 and rows -30 to 969, so cutting it
  // leaves the whole frame.
  EXPECT_TRUE(solo.GetAutoHdrCaptureSetting(outside, ROI{-40, -30, 1000, 1000})) << GetLastErrorMessage();
}

TEST_F(SoloAutoSettings, NoiseRemovalFromPointSpacingLeavesTheStoredOptions) {
  if (IsSkipped()) return;
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  Solo::CaptureOptions stored;
  // A distance set by hand and saved first, so that an automatic result written to the store would
  // show up in the load at the end.
  stored.noise_removal_distance = 7.5;
  stored.downsample_distance = 0.0;
  ASSERT_TRUE(solo.SaveCaptureOptionParameters(stored));

  Solo::CaptureOptions options = stored;
  ASSERT_TRUE(solo.GetAutoNoiseRemovalSetting(options)) << GetLastError() << " " << GetLastErrorMessage();
  PointMap points = solo.GetPointMap();
  const Size size = points.GetSize();
  // The spacing is estimated again from the very points the call left in the slot, which ties the
  // expected distance to that capture.
  const double spacing = EstimatePointSpacing(points.GetPointDataConstPtr(), size.width, size.height);
  EXPECT_GT(spacing, 0.0);
  // Four spacings, turned from metres to millimetres: a spacing of 0.0008 m would give 3.2 mm.
  EXPECT_DOUBLE_EQ(options.noise_removal_distance, spacing * 4 * 1000);
  // 128 × 96 is 12288 pixels; times 0.0001 that is 1.2288, which the cast cuts to 1.
  EXPECT_EQ(options.noise_removal_point_number, static_cast<int>(128 * 96 * 0.0001));

  Solo::CaptureOptions after;
  ASSERT_TRUE(solo.LoadCaptureOptionParameters(after));
  EXPECT_EQ(after.noise_removal_distance, 7.5);
  EXPECT_EQ(after.downsample_distance, 0.0);
}

TEST_F(SoloAutoSettings, NoiseRemovalRefusesADistanceBeyondTwentyMillimetres) {
  if (IsSkipped()) return;
  // A wide lens over a far plane: about 10 mm between neighbouring points.
  SoloRigSpec spec;
  // At 620 mm a focal length of 60 px puts neighbours about 620 / 60 = 10.3 mm apart, and four
  // spacings, about 41 mm, exceed the limit of 20. The key replaces the default intrinsics whole,
  // so all four fields are given.
  spec.camera = {{"intrinsics", {{"fx", 60}, {"fy", 60}, {"cx", 63.5}, {"cy", 47.5}}}};
  spec.rig = {{"scene", {{"planes", {{{"point", {0, 0, 620}}, {"normal", {0, 0, -1}}, {"albedo", 0.7}}}}}}};
  Solo solo = OpenSolo(StartDevice(spec));
  Solo::CaptureOptions options;
  EXPECT_FALSE(solo.GetAutoNoiseRemovalSetting(options));
  EXPECT_EQ(GetLastError(), 503);
  // The refused distance is still written to the caller's options, so a caller has to look at the
  // return value before using them.
  EXPECT_GT(options.noise_removal_distance, 20.0);
  EXPECT_EQ(options.noise_removal_point_number, 1);
  EXPECT_EQ(std::string(GetLastErrorMessage()),
            fmt::format("SetAutoNoiseRemoval Failed: noise_removal_distance is not valid. noise_removal_distance: {}! "
                        "Range is [0, 20]",
                        options.noise_removal_distance));
}

TEST_F(SoloAutoSettings, RefusalsNameTheirRangeAndCode) {
  if (IsSkipped()) return;
  const Device device = StartDevice();
  // Created but never opened, so the call is refused for that before any option matters.
  Solo closed = Solo::Create(device, CameraID_Left);
  Solo::CaptureOptions untouched;
  EXPECT_FALSE(closed.GetAutoCaptureSetting(untouched, ROI()));
  EXPECT_EQ(GetLastError(), 101);
  EXPECT_STREQ(GetLastErrorMessage(), "Solo is not open!");
  Solo solo = OpenSolo(device);
  struct Case {
    const char* name;
    void (*change)(Solo::CaptureOptions&);
    const char* message;
  };
  // The lower limit of the 2D exposure depends on the light: 11 ms under the projector's white, 3
  // ms without it. The value -11 has the size of a valid exposure, so only its sign can get it
  // refused.
  const Case cases[] = {
      {"2d lit by white", [](Solo::CaptureOptions& o) { o.exposure_time_2d = 10; },
       "exposure_time_2d out of range[11, 100]"},
      {"2d unlit",
       [](Solo::CaptureOptions& o) {
         o.use_projector_capturing_2d_image = false;
         o.exposure_time_2d = 2;
       },
       "exposure_time_2d out of range[3, 100]"},
      {"3d", [](Solo::CaptureOptions& o) { o.exposure_time_3d = 101; }, "exposure_time_3d out of range[11, 100]"},
      {"negative", [](Solo::CaptureOptions& o) { o.exposure_time_3d = -11; }, "exposure_time_3d out of range[11, 100]"},
      {"brightness", [](Solo::CaptureOptions& o) { o.projector_brightness = 0; },
       "projector brightness out of range[1, 240]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solo::CaptureOptions options;
    c.change(options);
    const Solo::CaptureOptions before = options;
    EXPECT_FALSE(solo.GetAutoCaptureSetting(options, ROI()));
    EXPECT_EQ(GetLastError(), 400);
    EXPECT_STREQ(GetLastErrorMessage(), c.message);
    // A refused value is handed back as it was, not clamped: 101 stays 101.
    EXPECT_EQ(options.exposure_time_3d, before.exposure_time_3d);
  }
  // Three rounds is a valid count, so the refusal can only come from the rig's default camera,
  // which is not a colour one.
  EXPECT_FALSE(solo.AutoWhiteBalance(3, Solo::CaptureOptions(), ROI()));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "Only color camera support auto white balance");
}

TEST_F(SoloAutoSettings, WhiteBalanceUnderTintedLightEvensTheChannelsAndStoresTheRatios) {
  if (IsSkipped()) return;
  SoloRigSpec spec;
  spec.camera = {{"colour", true}};
  spec.rig = TintedAmbientLight();
  const Device device = StartDevice(spec);
  Solo solo = OpenSolo(device);
  Solo::CaptureOptions options;
  // Without the projector's white the tinted ambient light alone colours the image.
  options.use_projector_capturing_2d_image = false;
  options.exposure_time_2d = 40;
  // The nearest values outside 0 to 20 on either side.
  for (const int times : {21, -1}) {
    EXPECT_FALSE(solo.AutoWhiteBalance(times, options, ROI()));
    EXPECT_EQ(GetLastError(), 400);
    EXPECT_STREQ(GetLastErrorMessage(), "wb_times recommended [0,20]");
  }

  ASSERT_TRUE(solo.Capture2D(options)) << GetLastErrorMessage();
  // Shows that the tint is visible before balancing; without this the small spread afterwards
  // would prove nothing.
  EXPECT_GT(ChannelSpread(solo.GetImage()), 0.1);
  ASSERT_TRUE(solo.AutoWhiteBalance(3, options, ROI())) << GetLastError() << " " << GetLastErrorMessage();
  // The image in the slot dates from before the balancing, so a new one is taken to see the ratios
  // at work.
  ASSERT_TRUE(solo.Capture2D(options)) << GetLastErrorMessage();
  EXPECT_LT(ChannelSpread(solo.GetImage()), 0.03);

  struct Key {
    const char* key;
    BalanceSelector channel;
  };
  for (const Key& k :
       {Key{"solo_l_balance_blue", BalanceSelector_Blue}, Key{"solo_l_balance_green", BalanceSelector_Green},
        Key{"solo_l_balance_red", BalanceSelector_Red}}) {
    float ratio = 0.0f;
    ASSERT_TRUE(solo.GetBalanceRatio(k.channel, &ratio));
    // The camera's float is widened to double before the comparison, so the store has to hold the
    // same value and not a rounded one.
    EXPECT_DOUBLE_EQ(StoredNumber(device, k.key), static_cast<double>(ratio)) << k.key;
  }
  // Only the quotient of two ratios is compared with the tint, since a factor common to all
  // channels would not change the balance.
  EXPECT_NEAR(StoredNumber(device, "solo_l_balance_blue") / StoredNumber(device, "solo_l_balance_red"),
              kTint[0] / kTint[2], 0.05);
}

// A 2D collection that fails while the camera's automatic exposure is followed fails the call.
TEST_F(SoloAutoSettings, ExposureSearchFailsWhenA2DCollectionFails) {
  if (IsSkipped()) return;
  Solo solo = OpenSolo(StartDevice());
  const auto camera = Sim::CameraSystem::Instance().Find(2, kSoloCameraSerial);
  ASSERT_NE(camera, nullptr);
  Solo::CaptureOptions start;
  start.use_projector_capturing_2d_image = false;
  Solo::CaptureOptions options = start;
  // The counter is read just before the search, so the difference afterwards counts this search's
  // frames alone.
  const uint32_t before = camera->FrameCounter();
  ASSERT_TRUE(solo.GetAutoCaptureSetting(options, ROI())) << GetLastErrorMessage();
  // The same search again takes the same 3D passes; the first 2D frame after them goes missing.
  const int edges_3d = static_cast<int>(camera->FrameCounter() - before) - 10;
  // Ten frames of the search are taken off as its 2D part. An advance of 90 would leave 80 pattern
  // frames and put the fault at frame 81; an advance of 10 or less would leave no 3D pass to skip.
  ASSERT_GT(edges_3d, 0);
  camera->ArmFault(Sim::FaultPlan{"missing", edges_3d + 1, "", 0});
  // The first search wrote its result into the options. Starting from that could take another
  // number of 3D passes, and the fault would then miss the first 2D frame.
  options = start;
  EXPECT_FALSE(solo.GetAutoCaptureSetting(options, ROI()));
  EXPECT_NE(GetLastError(), 0);
}

}  // namespace
}  // namespace Zelk::Testing
