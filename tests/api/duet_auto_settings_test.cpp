// The automatic capture settings of a Duet against simulated scenes whose exposure response is known.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "auto_settings_scenes.h"
#include "reconstruction/noise_removal.h"
#include "sim/camera_sdk/common/camera_system.h"
#include "simulated_duet.h"

namespace Zelk::Testing {
namespace {

// Checks the settings against an independent rendering of the scene instead of the device's own
// verdict, and reads stored white balance ratios straight from the board's parameters.
class DuetAutoSettings : public SimulatedDuet {
 protected:
  // The left camera's truth over its whole sensor.
  std::unique_ptr<Sim::SceneRenderer> LeftTruth() const {
    auto truth = std::make_unique<Sim::SceneRenderer>();
    std::string error;
    EXPECT_TRUE(truth->Prepare(rig(), 0, Sim::Roi{0, 0, rig().cameras[0].width, rig().cameras[0].height}, &error))
        << error;
    return truth;
  }
  // NAN stands for a parameter that cannot be read, which keeps a missing ratio apart from a
  // stored zero.
  static double StoredNumber(const Device& device, const char* key) {
    double value = NAN;
    return Listed(device)->Board().GetParameter(key, &value) == 0 ? value : NAN;
  }
};

TEST_F(DuetAutoSettings, SettingsServeBothObjectsAndLeaveTheStoredOptions) {
  if (IsSkipped()) return;
  DuetRigSpec spec;
  // A ball large enough to count among the brightest tenth of the left camera's pixels.
  spec.rig = BrightAndDarkScene(60, 0.06, 40);
  const Device device = StartDevice(spec);
  Duet duet = OpenDuet(device);
  const auto truth = LeftTruth();

  // The search starts from a poor setting, the shortest exposure allowed and a brightness near the
  // lower end of 1 to 240. The options are both input and result.
  Duet::CaptureOptions options;
  options.exposure_time_3d = 3;
  options.projector_brightness = 10;
  ASSERT_TRUE(duet.GetAutoCaptureSetting(options, ROI())) << GetLastError() << " " << GetLastErrorMessage();
  // The chosen exposure and brightness are applied to the truth. The bright object may clip in at
  // most 2 percent of its pixels, while at least 90 percent of the dark one must pass the contrast
  // threshold.
  const Levels levels = MeasureLevels(*truth, options.exposure_time_3d, options.projector_brightness);
  EXPECT_LE(levels.bright_clipped, 0.02) << options.exposure_time_3d << " ms at " << options.projector_brightness;
  EXPECT_GE(levels.DarkUsable(options.light_contrast_threshold), 0.9);

  Duet::CaptureOptions hdr;
  ASSERT_TRUE(duet.GetAutoHdrCaptureSetting(hdr, ROI())) << GetLastError() << " " << GetLastErrorMessage();
  // One exposure would not be HDR, so at least two are demanded, and the whole set is then judged
  // together for its coverage of the scene.
  EXPECT_GE(hdr.hdr_exposure_times, 2);
  EXPECT_GE(Coverage(*truth, HdrExposures(hdr), hdr.projector_brightness, hdr.light_contrast_threshold), 0.9);

  Duet::CaptureOptions stored;
  // A distance of 7.5 is saved first as a marker, to see later whether the automatic setting
  // overwrites what is stored.
  stored.noise_removal_distance = 7.5;
  ASSERT_TRUE(duet.SaveCaptureOptionParameters(stored));
  Duet::CaptureOptions noise = stored;
  ASSERT_TRUE(duet.GetAutoNoiseRemovalSetting(noise)) << GetLastError() << " " << GetLastErrorMessage();
  PointMap points = duet.GetPointMap();
  const Size size = points.GetSize();
  // The expected distance is four times the estimated point spacing, with the factor 1000 turning
  // the map's metres into millimetres.
  EXPECT_DOUBLE_EQ(noise.noise_removal_distance,
                   EstimatePointSpacing(points.GetPointDataConstPtr(), size.width, size.height) * 4 * 1000);
  // The point number is a ten-thousandth of the map's pixels: 320 * 256 * 0.0001 is 8.192, which
  // the cast cuts to 8.
  EXPECT_EQ(noise.noise_removal_point_number, static_cast<int>(320 * 256 * 0.0001));
  Duet::CaptureOptions after;
  // The result goes into the options passed in. Reloading must still give 7.5, so applying the
  // setting permanently is up to the caller.
  ASSERT_TRUE(duet.LoadCaptureOptionParameters(after));
  EXPECT_EQ(after.noise_removal_distance, 7.5);
  EXPECT_EQ(after.downsample_distance, stored.downsample_distance);
}

TEST_F(DuetAutoSettings, RefusalsNameTheirRangeAndCode) {
  if (IsSkipped()) return;
  DuetRigSpec spec;
  // The empty scene gives the cameras nothing to see, which the HDR refusal at the end depends on.
  spec.rig = {{"scene", nlohmann::json::object()}};
  Duet duet = OpenDuet(StartDevice(spec));
  struct Case {
    const char* name;
    void (*change)(Duet::CaptureOptions&);
    const char* message;
  };
  // Each value lies one step outside its range, such as 101 for 3 to 100 or 2 for the same range,
  // so a bound moved by one would be noticed.
  const Case cases[] = {
      {"contrast", [](Duet::CaptureOptions& o) { o.light_contrast_threshold = 11; },
       "duet noise reduction parameters is not valid! light_contrast_threshold: 11[0, 10], "
       "edge_noise_reduction_threshold: 0[0, 10]"},
      {"2d", [](Duet::CaptureOptions& o) { o.exposure_time_2d = 101; },
       "exposure_time_2d is not valid! current is 101[3, 100]"},
      {"3d", [](Duet::CaptureOptions& o) { o.exposure_time_3d = 2; },
       "exposure_time_3d is not valid! current is 2[3, 100]"},
      {"brightness", [](Duet::CaptureOptions& o) { o.projector_brightness = 241; },
       "projector brightness is not valid! current is 241[1, 240]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Duet::CaptureOptions options;
    // The contrast message also prints the edge threshold, so it is fixed at 0 here to make the
    // expected text exact.
    options.edge_noise_reduction_threshold = 0;
    c.change(options);
    EXPECT_FALSE(duet.GetAutoCaptureSetting(options, ROI()));
    EXPECT_EQ(GetLastError(), 400);
    EXPECT_STREQ(GetLastErrorMessage(), c.message);
  }
  EXPECT_FALSE(duet.AutoWhiteBalance(3, Duet::CaptureOptions(), ROI()));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "Only color camera support auto white balance");

  // Nothing in front of the device: no exposure fits, and the options stay as they were.
  Duet::CaptureOptions options;
  // The copy is compared field by field after the failed search, to show that no half-found
  // brightness or exposure is left in the caller's options.
  const Duet::CaptureOptions before = options;
  EXPECT_FALSE(duet.GetAutoHdrCaptureSetting(options, ROI()));
  EXPECT_EQ(GetLastError(), 502);
  EXPECT_STREQ(GetLastErrorMessage(),
               "no suitable exposure found, you can try: 1. check working distance 2. do not cover the camera");
  EXPECT_EQ(options.projector_brightness, before.projector_brightness);
  EXPECT_EQ(options.exposure_time_3d, before.exposure_time_3d);
  EXPECT_EQ(options.hdr_exposure_times, before.hdr_exposure_times);
}

TEST_F(DuetAutoSettings, WhiteBalanceOfBothCamerasUnderTintedLight) {
  if (IsSkipped()) return;
  DuetRigSpec spec;
  spec.left = {{"colour", true}};
  spec.right = {{"colour", true}};
  spec.rig = TintedAmbientLight();
  const Device device = StartDevice(spec);
  Duet duet = OpenDuet(device);
  Duet::CaptureOptions options;
  // With the projector off, the tinted ambient light alone colours the 2D images, and the balance
  // has a known tint to undo.
  options.use_projector_capturing_2d_image = false;
  options.exposure_time_2d = 40;

  // A camera whose automatic white balance cannot start fails the call: no ratio is stored and the
  // other camera's balance is closed again.
  const auto left = Sim::CameraSystem::Instance().Find(2, kDuetLeftSerial);
  const auto right = Sim::CameraSystem::Instance().Find(2, kDuetRightSerial);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  // The right camera refuses the feature in the next call, after the left one may already have
  // been switched on. This is the case in which the left camera needs undoing.
  right->ArmFault(Sim::FaultPlan{"refuse_feature", 1, "BalanceWhiteAuto", 0});
  EXPECT_FALSE(duet.AutoWhiteBalance(2, options, ROI()));
  EXPECT_NE(GetLastError(), 0);
  EXPECT_STREQ(GetLastErrorMessage(), "OpenAutoWhiteBalance failed");
  EXPECT_TRUE(std::isnan(StoredNumber(device, "duet_l_balance_red")));
  std::string mode;
  int64_t number = 0;
  ASSERT_EQ(left->GetEnum("BalanceWhiteAuto", &mode, &number), Sim::SimStatus::Ok);
  // A left camera still balancing by itself would change its colours in later captures, so the
  // mode must read Off again.
  EXPECT_EQ(mode, "Off");

  // The same call now succeeds, so the earlier failure left nothing that blocks a retry. The new
  // images of both cameras then have to be grey within 3 percent.
  ASSERT_TRUE(duet.AutoWhiteBalance(3, options, ROI())) << GetLastError() << " " << GetLastErrorMessage();
  ASSERT_TRUE(duet.Capture2D(CameraID_Both, options)) << GetLastErrorMessage();
  EXPECT_LT(ChannelSpread(duet.GetImage(CameraID_Left)), 0.03);
  EXPECT_LT(ChannelSpread(duet.GetImage(CameraID_Right)), 0.03);
  for (const char* camera : {"duet_l", "duet_r"}) {
    SCOPED_TRACE(camera);
    const double blue = StoredNumber(device, (std::string(camera) + "_balance_blue").c_str());
    const double green = StoredNumber(device, (std::string(camera) + "_balance_green").c_str());
    const double red = StoredNumber(device, (std::string(camera) + "_balance_red").c_str());
    // The gains are the inverse of the tint, with kTint ordered red, green, blue. A light with
    // half as much blue as red, for example, needs a blue gain twice the red one, which is
    // kTint[0] / kTint[2].
    EXPECT_NEAR(blue / red, kTint[0] / kTint[2], 0.05);
    EXPECT_NEAR(green / red, kTint[0] / kTint[1], 0.05);
  }
}

}  // namespace
}  // namespace Zelk::Testing
