// The Basler backends' property operations on simulated cameras: which feature each class reaches,
// the raw gain of older GigE models, the bandwidth formulas, white balance, and the region of
// interest measured from the "Default" user set.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "support/log_capture.h"
#include "camera/basler/basler_camera.h"
#include "camera/basler/basler_rig.h"
#include "camera/simulated_cameras.h"

namespace Zelk {
namespace {

using Sim::FaultPlan;
using Sim::Testing::Cameras;
using Testing::BaslerGigE;
using Testing::BaslerInfo;
using Testing::BaslerUsb;
using Testing::LastWrite;
using Testing::SimulatedCameras;

// Builds a closed backend for one serial number; a port type other than 1 gives the GigE class,
// with 2 in its record. The tests call Open themselves, so a failure there is reported under the
// serial number.
std::unique_ptr<Camera2D> Make(const std::string& serial, int port_type) {
  if (port_type == 1) return std::make_unique<BaslerCameraUSB>(BaslerInfo(serial, 1));
  return std::make_unique<BaslerCameraGigE>(BaslerInfo(serial, 2));
}

// The rig merges this into a camera as a JSON patch, which adds ExposureTimeAbs and keeps the
// ExposureTime already there. The start value 2000 differs from the 5000 the test writes, so a
// read shows which of the two features it came from.
const nlohmann::json kBothExposures = {
    {"features", {{"ExposureTimeAbs", {{"kind", "float"}, {"value", 2000}, {"min", 10}, {"max", 1e6}}}}}};

TEST(BaslerProperties, EachClassLooksForItsOwnExposureFeatureFirst) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1", "acA640-750um", kBothExposures), BaslerUsb("U2"),
                                   BaslerGigE("G1", 11, "acA640-120gm", kBothExposures), BaslerGigE("G2", 12)});
  // On U1 the two directions part: SetExposureTime writes 5000 to ExposureTime, while
  // GetExposureTime finds the untouched ExposureTimeAbs and returns 2000. On G1 both use
  // ExposureTimeAbs, so 5000 comes back. U2 and G2 have only ExposureTime to use.
  const struct {
    const char* serial;
    int port_type;
    const char* written;
    float read;  // GetExposureTime reads "ExposureTimeAbs" first in both classes
  } cases[] = {
      {"U1", 1, "ExposureTime", 2000.0f},
      {"U2", 1, "ExposureTime", 5000.0f},
      {"G1", 2, "ExposureTimeAbs", 5000.0f},
      {"G2", 2, "ExposureTime", 5000.0f},
  };
  for (const auto& c : cases) {
    auto camera = Make(c.serial, c.port_type);
    ASSERT_EQ(camera->Open(), 0) << c.serial;
    const auto sim = cameras.Camera(1, c.serial);
    // Drops whatever Open wrote, so the count of one below belongs to SetExposureTime alone and
    // shows that it writes a single feature even where both exist.
    sim->ClearFeatureWrites();
    ASSERT_EQ(camera->SetExposureTime(5000.0f), 0) << c.serial;
    EXPECT_EQ(LastWrite(*sim, c.written), "5000") << c.serial;
    EXPECT_EQ(sim->FeatureWrites().size(), 1u) << c.serial;
    float exposure = 0.0f;
    ASSERT_EQ(camera->GetExposureTime(&exposure), 0);
    EXPECT_EQ(exposure, c.read) << c.serial;
    // The value last set is not written again.
    EXPECT_EQ(camera->SetExposureTime(5000.0f), 0);
    EXPECT_EQ(sim->FeatureWrites().size(), 1u) << c.serial;
  }
}

TEST(BaslerProperties, ACameraWithoutAnExposureFeatureCannotBeOpened) {
  // The patch makes ExposureTime unavailable, and this camera has no ExposureTimeAbs to fall back
  // on. Open reads the exposure as one of its steps, so a failure in GetExposureTime makes the
  // whole Open fail.
  SimulatedCameras cameras(
      Cameras{BaslerUsb("U1", "acA640-750um", {{"features", {{"ExposureTime", {{"available", false}}}}}})});
  BaslerCameraUSB camera(BaslerInfo("U1", 1));
  LogCapture log;
  EXPECT_EQ(camera.Open(), 401);
  EXPECT_TRUE(log.Mentions("GetExposureTime:Failed GetExposureTime, cause by nodemap is non-valid!"));
  EXPECT_FALSE(camera.IsValid());
}

// The reported limits are the overlap of the camera's own limits with 3000 to 100000. U2 offers
// 5000 to 50000, which lies inside and comes back unchanged.
TEST(BaslerProperties, ExposureRangeIsLimitedToTheStructuredLightTiming) {
  SimulatedCameras cameras(
      Cameras{BaslerUsb("U1"),
              BaslerUsb("U2", "acA640-750um",
                        {{"features", {{"ExposureTime", {{"min", 5000}, {"max", 50000}, {"value", 6000}}}}}})});
  BaslerCameraUSB wide(BaslerInfo("U1", 1)), narrow(BaslerInfo("U2", 1));
  ASSERT_EQ(wide.Open(), 0);
  ASSERT_EQ(narrow.Open(), 0);
  FloatRange range;
  ASSERT_EQ(wide.GetExposureTimeRange(&range), 0);
  EXPECT_EQ(range.min, 3000.0f);
  EXPECT_EQ(range.max, 100000.0f);
  // Only the limits are narrowed. The current value 1000 is reported as it is, below the minimum
  // of 3000, so a caller cannot assume that value lies between min and max.
  EXPECT_EQ(range.value, 1000.0f);
  ASSERT_EQ(narrow.GetExposureTimeRange(&range), 0);
  EXPECT_EQ(range.min, 5000.0f);
  EXPECT_EQ(range.max, 50000.0f);
}

TEST(BaslerProperties, OlderGigEModelsTakeTheirGainAsWholeRawSteps) {
  SimulatedCameras cameras(Cameras{BaslerGigE("G1", 11), BaslerGigE("G2", 12, "a2A640-100gm"), BaslerUsb("U1")});
  // G1 takes the raw path: 3.7 is cut to 3, not rounded to 4, and reading gives 3.0. G2 is a GigE
  // camera too but takes the fractional Gain, so the class alone does not decide the feature.
  const struct {
    const char* serial;
    int port_type;
    const char* feature;
    double written;
    float read;
  } cases[] = {
      {"G1", 2, "GainRaw", 3.0, 3.0f},
      {"G2", 2, "Gain", 3.7, 3.7f},
      {"U1", 1, "Gain", 3.7, 3.7f},
  };
  for (const auto& c : cases) {
    auto camera = Make(c.serial, c.port_type);
    ASSERT_EQ(camera->Open(), 0) << c.serial;
    const auto sim = cameras.Camera(1, c.serial);
    sim->ClearFeatureWrites();
    ASSERT_EQ(camera->SetGain(3.7f), 0) << c.serial;
    // The float 3.7f widened to double is not exactly 3.7, hence a tolerance instead of an exact
    // comparison.
    EXPECT_NEAR(std::stod(LastWrite(*sim, c.feature)), c.written, 1e-6) << c.serial;
    // The cache keeps the argument, so the same value again is skipped.
    ASSERT_EQ(camera->SetGain(3.7f), 0);
    EXPECT_EQ(sim->FeatureWrites().size(), 1u) << c.serial;
    float gain = 0.0f;
    ASSERT_EQ(camera->GetGain(&gain), 0);
    EXPECT_NEAR(gain, c.read, 1e-5) << c.serial;
  }
}

TEST(BaslerProperties, BandwidthFormulasPerClass) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1"), BaslerGigE("G1", 11), BaslerGigE("G2", 12, "a2A640-100gm")});
  // USB scales a throughput limit: 360000000 × 0.5 = 180000000. GigE sets a packet delay instead,
  // which is 0 at the full fraction and grows as the fraction falls; at 0.5 it is 1500 on G1 but
  // 12000 on G2, so the same fraction needs a different delay by model.
  const struct {
    const char* serial;
    int port_type;
    float fraction;
    const char* feature;
    const char* written;
  } cases[] = {
      {"U1", 1, 1.0f, "DeviceLinkThroughputLimit", "360000000"},
      {"U1", 1, 0.5f, "DeviceLinkThroughputLimit", "180000000"},
      {"G1", 2, 1.0f, "GevSCPD", "0"},
      {"G1", 2, 0.5f, "GevSCPD", "1500"},
      {"G2", 2, 0.5f, "GevSCPD", "12000"},
  };
  for (const auto& c : cases) {
    auto camera = Make(c.serial, c.port_type);
    ASSERT_EQ(camera->Open(), 0) << c.serial;
    ASSERT_EQ(camera->SetBandwidth(c.fraction), 0) << c.serial;
    EXPECT_EQ(LastWrite(*cameras.Camera(1, c.serial), c.feature), c.written) << c.serial;
    float fraction = 0.0f;
    ASSERT_EQ(camera->GetBandwidth(&fraction), 0);
    EXPECT_FLOAT_EQ(fraction, c.fraction) << c.serial;
  }
}

TEST(BaslerProperties, ACameraThatIsNotOpenAnswersWithoutTheCamera) {
  BaslerCameraUSB usb(BaslerInfo("none", 1));
  BaslerCameraGigE gige(BaslerInfo("none", 2));
  // The casts give both list elements one type; a braced list of two different pointer types would
  // not compile here.
  for (Camera2D* camera : {static_cast<Camera2D*>(&usb), static_cast<Camera2D*>(&gige)}) {
    LogCapture log;
    // The remembered gain starts at 0 and is compared before the open state is checked, so 0.0
    // succeeds on a closed camera while 0.5 gets 200.
    EXPECT_EQ(camera->SetGain(0.0f), 0);
    EXPECT_TRUE(log.Mentions("SetGain:Gain is already set"));
    EXPECT_EQ(camera->SetGain(0.5f), 200);
    // The range is checked before the open state, hence 400 here and 200 for the valid 0.5 below.
    // NaN compares false with every bound, so a check that only asks whether the value is too low
    // or too high would let it through.
    for (float fraction : {0.29f, 1.01f, std::nanf("")}) EXPECT_EQ(camera->SetBandwidth(fraction), 400);
    EXPECT_EQ(camera->SetBandwidth(0.5f), 200);
    std::string name = "kept";
    EXPECT_EQ(camera->GetModelName(&name), 401);
    EXPECT_EQ(name, "kept");
    float delay = 7.0f;
    // Code 0 does not mean that a delay was read: the output keeps its 7, so a caller has to
    // initialise it.
    EXPECT_EQ(camera->GetTriggerDelay(&delay), 0);
    EXPECT_EQ(delay, 7.0f);
    EXPECT_TRUE(camera->IsCameraRemoved());
    EXPECT_FALSE(camera->IsPhysicallyConnected());
    EXPECT_EQ(camera->OpenAutoWhiteBalance(CameraRoi{}, false), 203);
    EXPECT_EQ(camera->GetRoiRange(), ROIRange{});
    EXPECT_EQ(camera->AdjustRoi(CameraRoi{8, 4, 100, 50, false}), CameraRoi{});
    EXPECT_TRUE(camera->CheckRoi(CameraRoi{}));
    EXPECT_FALSE(camera->CheckRoi(CameraRoi{0, 0, 1, 0, false}));
    EXPECT_EQ(camera->SetMaxFusion(true), 501);
    EXPECT_EQ(camera->GetSensorRoiRange(), ROIRange{});
    EXPECT_TRUE(camera->CheckSupportFrameTriggerWait());
  }
  // Starting from 1 shows that the GigE class really writes zeros, from the region it remembers.
  // The USB class has to ask the camera and so answers 200 while closed.
  int width = 1, height = 1, x = 1, y = 1;
  EXPECT_EQ(gige.GetROI(&width, &height, &x, &y), 0);
  EXPECT_EQ(width + height + x + y, 0);
  EXPECT_EQ(usb.GetROI(&width, &height, &x, &y), 200);
}

// The "Default" user set of these cameras shows a 32 × 24 region at (16, 8) of the 64 × 48 sensor.
const nlohmann::json kUserSetRegion = {{"features",
                                        {{"OffsetX", {{"value", 16}, {"max", 48}}},
                                         {"OffsetY", {{"value", 8}, {"max", 40}}},
                                         {"Width", {{"value", 32}}},
                                         {"Height", {{"value", 24}}}}}};

TEST(BaslerProperties, TheRegionIsMeasuredFromTheDefaultUserSet) {
  SimulatedCameras cameras(
      Cameras{BaslerUsb("U1", "acA640-750um", kUserSetRegion), BaslerGigE("G1", 11, "acA640-120gm", kUserSetRegion)});
  for (const auto& [serial, port_type] : {std::pair<const char*, int>{"U1", 1}, {"G1", 2}}) {
    auto camera = Make(serial, port_type);
    ASSERT_EQ(camera->Open(), 0) << serial;
    // The last two numbers, 32 and 24, are the size of the user set's region and not of the 64 ×
    // 48 sensor; the adjustments below are held to them.
    EXPECT_EQ(camera->GetRoiRange(), (ROIRange{8, 2, 16, 2, 32, 16, 32, 24})) << serial;
    // The size is cut to 32 × 24, which fills the region, so no room is left for an offset and
    // both drop to 0.
    EXPECT_EQ(camera->AdjustRoi(CameraRoi{10, 5, 1000, 700, false}), (CameraRoi{0, 0, 32, 24, false})) << serial;
    // Width 8 is raised to 32, which again forces x to 0. Height 16 leaves room, so y only goes
    // down from 5 to the even 4.
    EXPECT_EQ(camera->AdjustRoi(CameraRoi{10, 5, 8, 16, false}), (CameraRoi{0, 4, 32, 16, false})) << serial;
    // Callers count offsets from the user set's corner (16, 8), the camera from the sensor's. So x
    // is written as 16 + 0 = 16 and y as 8 + 8 = 16, and GetROI takes the corner off again.
    ASSERT_EQ(camera->SetROI(32, 16, 0, 8), 0) << serial;
    const auto sim = cameras.Camera(1, serial);
    EXPECT_EQ(LastWrite(*sim, "OffsetX"), "16") << serial;
    EXPECT_EQ(LastWrite(*sim, "OffsetY"), "16") << serial;
    int width = 0, height = 0, x = 0, y = 0;
    ASSERT_EQ(camera->GetROI(&width, &height, &x, &y), 0);
    EXPECT_EQ((std::vector<int>{width, height, x, y}), (std::vector<int>{32, 16, 0, 8})) << serial;
    // Frames of the new size keep coming.
    std::vector<uint8_t> frame(32 * 16);
    EXPECT_EQ(camera->Capture(frame.data(), PixelFormat_Mono), 0) << serial;
    // The GigE class answers from what it set; the USB class asks the camera.
    ASSERT_EQ(sim->SetInt("Height", 24), Sim::SimStatus::Ok);
    ASSERT_EQ(camera->GetROI(&width, &height, &x, &y), 0);
    EXPECT_EQ(height, port_type == 1 ? 24 : 16) << serial;
  }
}

TEST(BaslerProperties, ARefusedRegionLeavesTheCameraAsItWasAndGrabbing) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1"), BaslerGigE("G1", 11)});
  for (const auto& [serial, port_type] : {std::pair<const char*, int>{"U1", 1}, {"G1", 2}}) {
    auto camera = Make(serial, port_type);
    ASSERT_EQ(camera->Open(), 0) << serial;
    ASSERT_EQ(camera->SetROI(32, 32, 16, 8), 0) << serial;
    cameras.Camera(1, serial)->ArmFault(FaultPlan{"refuse_feature", 1, "Height", 0});
    // Width, height and both offsets all differ from the region set before, so a value left behind
    // by the refused change would show in the comparison below.
    EXPECT_EQ(camera->SetROI(48, 16, 0, 0), 500) << serial;
    int width = 0, height = 0, x = 0, y = 0;
    ASSERT_EQ(camera->GetROI(&width, &height, &x, &y), 0);
    EXPECT_EQ((std::vector<int>{width, height, x, y}), (std::vector<int>{32, 32, 16, 8})) << serial;
    // The buffer has the size of the old region. A successful Capture shows that grabbing was
    // started again after the refusal, for both classes.
    std::vector<uint8_t> frame(32 * 32);
    EXPECT_EQ(camera->Capture(frame.data(), PixelFormat_Mono), 0) << serial;
  }
}

TEST(BaslerProperties, BalanceRatiosNeedAColourCameraAndOneOfTheThreeChannels) {
  SimulatedCameras cameras(Cameras{BaslerUsb("M1"), BaslerUsb("C1", "acA640-750uc", {{"colour", true}}),
                                   BaslerGigE("C2", 11, "acA640-120gc", {{"colour", true}})});
  BaslerCameraUSB mono(BaslerInfo("M1", 1));
  ASSERT_EQ(mono.Open(), 0);
  // With the writes of Open dropped, the empty list below shows that a mono camera is turned away
  // before any feature is touched.
  cameras.Camera(1, "M1")->ClearFeatureWrites();
  LogCapture log;
  EXPECT_EQ(mono.SetBalanceRatio(CameraBalanceSelector_Red, 1.5f), 401);
  EXPECT_TRUE(log.Mentions("SetBalanceRatio:Failed SetBalanceRatio, this function only support color camera"));
  EXPECT_TRUE(cameras.Camera(1, "M1")->FeatureWrites().empty());
  EXPECT_EQ(mono.AutoWhiteBalance(2), 401);

  for (const auto& [serial, port_type] : {std::pair<const char*, int>{"C1", 1}, {"C2", 2}}) {
    auto camera = Make(serial, port_type);
    ASSERT_EQ(camera->Open(), 0) << serial;
    const auto sim = cameras.Camera(1, serial);
    ASSERT_EQ(camera->SetBalanceRatio(CameraBalanceSelector_Blue, 1.5f), 0);
    float ratio = 0.0f;
    ASSERT_EQ(camera->GetBalanceRatio(CameraBalanceSelector_Blue, &ratio), 0);
    EXPECT_FLOAT_EQ(ratio, 1.5f);
    ASSERT_EQ(camera->OpenAutoWhiteBalance(CameraRoi{8, 4, 32, 16, false}, false), 0);
    EXPECT_EQ(LastWrite(*sim, "BalanceWhiteAuto"), "Continuous");
    EXPECT_EQ(LastWrite(*sim, "AutoFunctionROIWidth"), "32");
    EXPECT_EQ(LastWrite(*sim, "AutoFunctionROIOffsetX"), "8");
    // Reading a ratio takes the balance out of the camera's hands.
    FloatRange range;
    ASSERT_EQ(camera->GetBalanceRange(CameraBalanceSelector_Green, &range), 0);
    EXPECT_EQ(LastWrite(*sim, "BalanceWhiteAuto"), "Off");
    EXPECT_GT(range.max, range.min);
    // Handing the balance back to the camera gives the Off below its meaning: SetBalanceRatio ends
    // the automatic balance even when it then refuses the channel with 402, so that failure is not
    // without effect.
    ASSERT_EQ(camera->OpenAutoWhiteBalance(CameraRoi{}, false), 0);
    EXPECT_EQ(camera->SetBalanceRatio(static_cast<CameraBalanceSelector>(3), 1.0f), 402) << serial;
    EXPECT_EQ(LastWrite(*sim, "BalanceWhiteAuto"), "Off");
    EXPECT_EQ(camera->AutoWhiteBalance(2), 0) << serial;
  }
}

TEST(BaslerProperties, AutomaticWhiteBalanceGivesUpWhenFramesStopComing) {
  SimulatedCameras cameras(Cameras{BaslerUsb("C1", "acA640-750uc", {{"colour", true}})});
  BaslerCameraUSB camera(BaslerInfo("C1", 1));
  ASSERT_EQ(camera.Open(), 0);
  const auto sim = cameras.Camera(1, "C1");
  // The first frame arrives and the second does not, so the run ends with success=1 of the 3
  // wanted. The frame that never came is not counted under failed, which stays 0.
  sim->ArmFault(FaultPlan{"missing", 2, "", 0});
  LogCapture log;
  EXPECT_EQ(camera.AutoWhiteBalance(3), 215);
  EXPECT_TRUE(log.Mentions("AutoWhiteBalance:Failed auto white balance, wb_times=3, success=1, failed=0 imgs"));
  // The automatic balance must be switched off on the failure path too, or the camera would go on
  // changing its ratios after the call has returned.
  EXPECT_EQ(LastWrite(*sim, "BalanceWhiteAuto"), "Off");
}

}  // namespace
}  // namespace Zelk
