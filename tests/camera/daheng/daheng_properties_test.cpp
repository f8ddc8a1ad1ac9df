// The Daheng backend's property operations on simulated cameras, and ParseDahengError's table.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "support/log_capture.h"
#include "camera/daheng/daheng_camera.h"
#include "camera/daheng/daheng_error.h"
#include "camera/daheng/daheng_rig.h"
#include "camera/simulated_cameras.h"

namespace Zelk {
namespace {

using Sim::FaultPlan;
using Sim::Testing::Cameras;
using Testing::Daheng;
using Testing::DahengInfo;
using Testing::LastWrite;
using Testing::SimulatedCameras;

// No cameras are loaded here, so each answer comes from the checks made before the device is
// needed, and the codes show the order of those checks.
TEST(DahengProperties, AClosedCameraAnswersWithoutTheCamera) {
  DahengCamera camera(DahengInfo("none"));
  // The range is checked before the open state: 0.2 is refused with 400, while the acceptable 0.5
  // gets as far as 203.
  EXPECT_EQ(camera.SetBandwidth(0.2f), 400);
  // NaN fails every comparison, so a test written as "below the minimum or above the maximum"
  // would let it through. It has to be refused with 400.
  EXPECT_EQ(camera.SetBandwidth(std::nanf("")), 400);
  EXPECT_EQ(camera.SetBandwidth(0.5f), 203);
  // Zero equals the exposure held before any was set, so nothing needs writing and the answer is
  // 0; 3000 would have to reach the camera.
  EXPECT_EQ(camera.SetExposureTime(0.0f), 0);
  EXPECT_EQ(camera.SetExposureTime(3000.0f), 203);
  EXPECT_EQ(camera.GetGammaRange(nullptr), 401);
  float gamma = 2.5f;
  // Gamma calls answer 0 without doing anything: the caller's 2.5 stays, so a 0 here does not mean
  // that a value was read.
  EXPECT_EQ(camera.GetGamma(&gamma), 0);
  EXPECT_EQ(gamma, 2.5f);
  EXPECT_EQ(camera.SetGamma(0.7f), 0);
  std::string name;
  EXPECT_EQ(camera.GetModelName(&name), 200);
  EXPECT_EQ(camera.SetBalanceRatio(CameraBalanceSelector_Red, 1.0f), 200);
  EXPECT_EQ(camera.CloseAutoWhiteBalance(), 203);
  // A camera that was never opened counts as removed.
  EXPECT_TRUE(camera.IsCameraRemoved());
  EXPECT_EQ(camera.GetCameraPixelFormat(), PixelFormat_Default);
  // Without a camera to ask, the region keeps steps of 1 and divides by nothing else.
  EXPECT_EQ(camera.GetRoiRange(), ROIRange{});
  EXPECT_EQ(camera.AdjustRoi(CameraRoi{8, 4, 100, 50, false}), CameraRoi{});
  EXPECT_EQ(camera.GetSensorRoiRange(), ROIRange{});
  std::vector<uint8_t> buffer(16);
  // The library refuses a device handle that is not open.
  EXPECT_EQ(camera.StartGrabbing(PixelFormat_Mono, buffer.data(), 1), 214);
}

TEST(DahengProperties, SizesRangesAndBandwidthOfAnOpenCamera) {
  SimulatedCameras cameras(Cameras{Daheng("D1")});
  DahengCamera camera(DahengInfo("D1"));
  ASSERT_EQ(camera.Open(), 0);
  int width = 0, height = 0;
  ASSERT_EQ(camera.GetWidthMax(&width), 0);
  ASSERT_EQ(camera.GetHeightMax(&height), 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  EXPECT_EQ(camera.GetRoiRange(), (ROIRange{8, 2, 16, 2, 32, 16, 64, 48}));
  FloatRange range{-1.0f, 0.0f, 0.0f};
  ASSERT_EQ(camera.GetExposureTimeRange(&range), 0);
  EXPECT_EQ(range.min, 3000.0f);
  EXPECT_EQ(range.max, 100000.0f);
  // Only the limits are filled in; the field for the present value keeps the caller's -1.
  EXPECT_EQ(range.value, -1.0f);
  ASSERT_EQ(camera.SetBandwidth(0.5f), 0);
  // The fraction is taken of the link's full rate: half of 400000000 is written as 200000000, and
  // reading it back divides again.
  EXPECT_EQ(LastWrite(*cameras.Camera(3, "D1"), "DeviceLinkThroughputLimit"), "200000000");
  float fraction = 0.0f;
  ASSERT_EQ(camera.GetBandwidth(&fraction), 0);
  EXPECT_FLOAT_EQ(fraction, 0.5f);
  ASSERT_EQ(camera.SetGain(2.0f), 0);
  float gain = 0.0f;
  ASSERT_EQ(camera.GetGain(&gain), 0);
  EXPECT_EQ(gain, 2.0f);
  // White balance has no meaning on a mono camera, so both calls answer 401 even though the camera
  // is open.
  EXPECT_EQ(camera.SetBalanceRatio(CameraBalanceSelector_Red, 1.0f), 401);
  EXPECT_EQ(camera.OpenAutoWhiteBalance(CameraRoi{}, true), 401);
}

TEST(DahengProperties, TheRegionIsCheckedAgainstTheSensorAndARefusedOneIsUndone) {
  SimulatedCameras cameras(Cameras{Daheng("D1")});
  DahengCamera camera(DahengInfo("D1"));
  ASSERT_EQ(camera.Open(), 0);
  const auto sim = cameras.Camera(3, "D1");
  // This region fits, since 32 + 16 = 48 stays within 64 across and 32 + 8 = 40 within 48 down.
  ASSERT_EQ(camera.SetROI(32, 32, 16, 8), 0);
  // Across, 64 + 8 = 72 exceeds the sensor's 64, so the region is refused with 400, before the
  // camera is involved.
  EXPECT_EQ(camera.SetROI(64, 16, 8, 0), 400);
  // The next region would fit, so only the camera's refusal of Height can stop it, with the change
  // under way.
  sim->ArmFault(FaultPlan{"refuse_feature", 1, "Height", 0});
  EXPECT_EQ(camera.SetROI(48, 16, 0, 0), 217);
  int width = 0, height = 0, x = 0, y = 0;
  ASSERT_EQ(camera.GetROI(&width, &height, &x, &y), 0);
  // The earlier region is back in full. A half-applied one would leave frames of a size that the
  // caller's buffers were not made for.
  EXPECT_EQ((std::vector<int>{width, height, x, y}), (std::vector<int>{32, 32, 16, 8}));
  // Still acquiring: a capture of the region's size comes.
  EXPECT_TRUE(sim->IsAcquiring());
  std::vector<uint8_t> frame(32 * 32);
  EXPECT_EQ(camera.Capture(frame.data(), PixelFormat_Mono), 0);
}

TEST(DahengProperties, WhiteBalanceOnAColourCamera) {
  SimulatedCameras cameras(Cameras{Daheng("C1", "MER2-160-227U3C", {{"colour", true}})});
  DahengCamera camera(DahengInfo("C1"));
  ASSERT_EQ(camera.Open(), 0);
  const auto sim = cameras.Camera(3, "C1");
  LogCapture log;
  // The region is rounded down to the camera's steps: 10 becomes 8, 5 becomes 4 and the width 40
  // becomes 32, while the height 20 already fits. This agrees with steps of 8, 2, 16 and 2.
  ASSERT_EQ(camera.OpenAutoWhiteBalance(CameraRoi{10, 5, 40, 20, false}, false), 0);
  EXPECT_TRUE(log.Mentions("OpenAutoWhiteBalance:Set AutoFunctionAOI xywh = (8, 4, 32, 20)"));
  EXPECT_EQ(LastWrite(*sim, "BalanceWhiteAuto"), "Continuous");
  EXPECT_EQ(LastWrite(*sim, "AWBROIWidth"), "32");
  ASSERT_EQ(camera.SetBalanceRatio(CameraBalanceSelector_Blue, 1.25f), 0);
  FloatRange range;
  ASSERT_EQ(camera.GetBalanceRange(CameraBalanceSelector_Blue, &range), 0);
  // For a balance ratio the range also carries the present value, unlike the exposure range, which
  // leaves that field alone.
  EXPECT_FLOAT_EQ(range.value, 1.25f);
  // The cast makes a selector outside the three colours, which must be refused as a bad argument
  // with 416.
  EXPECT_EQ(camera.SetBalanceRatio(static_cast<CameraBalanceSelector>(3), 1.0f), 416);
  // Continuous balancing is switched off first, so the run that follows starts from a camera at
  // rest; it ends by writing Off itself.
  ASSERT_EQ(camera.CloseAutoWhiteBalance(), 0);
  EXPECT_EQ(camera.AutoWhiteBalance(2), 0);
  EXPECT_EQ(LastWrite(*sim, "BalanceWhiteAuto"), "Off");
}

TEST(DahengProperties, AutomaticWhiteBalanceGivesUpWhenFramesStopComing) {
  SimulatedCameras cameras(Cameras{Daheng("C1", "MER2-160-227U3C", {{"colour", true}})});
  DahengCamera camera(DahengInfo("C1"));
  ASSERT_EQ(camera.Open(), 0);
  // The first frame after arming never arrives, so the run ends with neither a good nor a failed
  // image, as the zeros in the log show.
  cameras.Camera(3, "C1")->ArmFault(FaultPlan{"missing", 1, "", 0});
  LogCapture log;
  EXPECT_EQ(camera.AutoWhiteBalance(2), 215);
  EXPECT_TRUE(log.Mentions("AutoWhiteBalance:Failed auto white balance, wb_times=2, success=0, failed=0 imgs"));
  EXPECT_TRUE(log.Mentions("AutoWhiteBalance:Failed set balance white auto offf"));
  // Giving up must still switch the automatic off, or the camera would go on changing its colours
  // after the call.
  EXPECT_EQ(LastWrite(*cameras.Camera(3, "C1"), "BalanceWhiteAuto"), "Off");
}

TEST(DahengError, LibraryStatusesBecomeProgramCodes) {
  SimulatedCameras cameras(Cameras{Daheng("D1")});
  ASSERT_EQ(GXInitLib(), GX_STATUS_SUCCESS);
  // The open parameters take a plain char pointer, so the serials are kept in writable arrays that
  // outlive the calls.
  char serial[] = "D1";
  GX_OPEN_PARAM open{serial, GX_OPEN_SN, GX_ACCESS_CONTROL};
  GX_DEV_HANDLE device = nullptr;
  ASSERT_EQ(GXOpenDevice(&open, &device), GX_STATUS_SUCCESS);
  // Acquisition has to be running for the row that registers a callback, which the library refuses
  // in that state.
  ASSERT_EQ(GXSendCommand(device, GX_COMMAND_ACQUISITION_START), GX_STATUS_SUCCESS);
  int64_t value = 0;
  // The address of this variable serves as a handle that the library never gave out.
  int stranger = 0;
  char unknown[] = "D9";
  GX_OPEN_PARAM missing{unknown, GX_OPEN_SN, GX_ACCESS_CONTROL};
  GX_DEV_HANDLE none = nullptr;
  const struct {
    const char* what;
    std::function<GX_STATUS()> call;
    int code;
  } cases[] = {
      {"unknown feature", [&] { return GXGetInt(device, 0x1000FFFF, &value); }, 401},
      {"beyond the limit", [&] { return GXSetInt(device, GX_INT_WIDTH, 100000); }, 400},
      {"another type", [&] { return GXGetInt(device, GX_FLOAT_GAIN, &value); }, 416},
      {"no result", [&] { return GXGetInt(device, GX_INT_WIDTH, nullptr); }, 416},
      {"read only", [&] { return GXSetInt(device, GX_INT_WIDTH_MAX, 1); }, 217},
      {"callback while acquiring", [&] { return GXRegisterCaptureCallback(device, nullptr, OnFrameCallbackFun); }, 218},
      {"no such handle", [&] { return GXGetInt(&stranger, GX_INT_WIDTH, &value); }, 214},
      {"no such device", [&] { return GXOpenDevice(&missing, &none); }, 500},
  };
  for (const auto& c : cases) {
    // Each call has to fail directly before ParseDahengError, which reads the error the library
    // last kept for this thread; another library call in between could replace it.
    ASSERT_NE(c.call(), GX_STATUS_SUCCESS) << c.what;
    // Capturing starts after the failing call, so the single record expected below can only come
    // from ParseDahengError.
    LogCapture log;
    EXPECT_EQ(ParseDahengError(), c.code) << c.what;
    ASSERT_EQ(log.Records().size(), 1u) << c.what;
    EXPECT_FALSE(log.Find(spdlog::level::err, "ParseDahengError:catch dehange error info: ").empty()) << c.what;
  }
  // A thread whose calls all succeeded has nothing to report.
  int fresh = -1;
  // This thread last failed with "no such device", hence a new thread to ask. It is joined before
  // fresh is read.
  std::thread([&] { fresh = ParseDahengError(); }).join();
  EXPECT_EQ(fresh, 0);
  // The test opened this handle itself, outside any DahengCamera, so it also has to close it.
  EXPECT_EQ(GXCloseDevice(device), GX_STATUS_SUCCESS);
}

}  // namespace
}  // namespace Zelk
