// Open, default configuration and close of the Hikvision cameras, over simulated USB3 and GigE
// cameras.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "camera/hikvision/hik_memory_record.h"
#include "hik_test_camera.h"

namespace Zelk {
namespace {

using Testing::Cameras;
using Testing::HikCamera;
using Testing::HikGigECamera;
using Testing::LoadedRig;
using Testing::MakeCamera;
using Testing::OpenNow;
using Testing::Publisher;
using Testing::WritesOf;

// Each row breaks one step of Open, and the checks after it are the same for all: the right code
// and log line, and nothing left open.
TEST(HikOpen, EachStepOfTheOpenAnswersItsCodeAndLeavesTheCameraClosed) {
  struct Case {
    const char* what;
    nlohmann::json camera;
    bool gige;
    int code;
    const char* log;
  };
  const Case cases[] = {
      {"occupied", HikCamera("C", {{"owner", "another process"}}), false, 205, "Open:Failed Open HikCameraUSB!"},
      {"USB 2", HikCamera("C", {{"usb_speed", "usb2"}}), false, 206,
       "Open:Failed Open HikCameraUSB, cause camera is connected to USB2.0"},
      {"USB 1",
       HikCamera(
           "C", {{"features",
                  {{"USBSpeedMode",
                    {{"kind", "enum"}, {"value", "FullSpeed"}, {"entries", {{"FullSpeed", 2}, {"SuperSpeed", 8}}}}}}}}),
       false, 500, "Open:Failed Open HikCameraUSB, cause camera is not connected to USB3.0"},
      {"no packet size", HikGigECamera("C", {{"features", {{"GevSCPSPacketSize", {{"available", false}}}}}}), true, 405,
       "Open:Warning: Get Packet Size fail nRet["},
      {"pixel format refused", HikCamera("C", {{"features", {{"PixelFormat", {{"refuse", true}}}}}}), false, 500,
       "Open:Failed set pixel format as mono8"},
      {"no largest height", HikGigECamera("C", {{"features", {{"HeightMax", {{"available", false}}}}}}), true, 401,
       "GetHeightMax:Failed GetHeightMax of HikCameraGigE, cause by failed GetIntValue of HeightMax!"},
      {"trigger selector refused", HikGigECamera("C", {{"features", {{"TriggerSelector", {{"refuse", true}}}}}}), true,
       500, "SetDefaultSetting:Failed set TriggerSelector!"},
  };
  // Each row loads its own rig, so a fault or an owner from one row cannot reach the next.
  for (const Case& c : cases) {
    LoadedRig rig(Cameras{c.camera});
    // The two camera classes give unrelated pointer types, so both branches are converted to the
    // base pointer before the conditional can choose between them.
    std::shared_ptr<Camera2D> camera = c.gige ? std::shared_ptr<Camera2D>(MakeCamera<HikCameraGigE>("C"))
                                              : std::shared_ptr<Camera2D>(MakeCamera<HikCameraUSB>("C"));
    LogCapture log;
    EXPECT_EQ(OpenNow(*camera), c.code) << c.what;
    EXPECT_TRUE(log.Mentions(c.log)) << c.what;
    EXPECT_FALSE(camera->IsOpen()) << c.what;
    // The failed open let its handle go: the camera is free, and another open tries afresh.
    EXPECT_FALSE(camera->IsValid()) << c.what;
    // With no handle left there is nothing to close, which Close answers with 200.
    EXPECT_EQ(camera->Close(), 200) << c.what;
    // The other process must still own its camera after the failed open, and in no other row may
    // the camera show that owner.
    EXPECT_EQ(rig.Camera("C")->Owner() == "another process", std::string(c.what) == "occupied") << c.what;
    EXPECT_FALSE(rig.Camera("C")->IsOpen()) << c.what;
  }
}

TEST(HikOpen, AnOpenThatFailedLeavesNothingBehindSoTheNextOneSucceeds) {
  LoadedRig rig(Cameras{HikCamera("C", {{"owner", "another process"}})});
  auto camera = MakeCamera<HikCameraUSB>("C");
  EXPECT_EQ(OpenNow(*camera), 205);
  // The other process lets go, and the same object is opened again: the failed attempt must not
  // have left a handle that would make this one answer 201.
  rig.Camera("C")->SetExternalOwner("");
  ASSERT_EQ(OpenNow(*camera), 0);
  EXPECT_TRUE(camera->IsOpen());
  LogCapture log;
  // A second Open does not count as success here. It answers 201 and leaves the camera open, as
  // the Close that follows shows.
  EXPECT_EQ(OpenNow(*camera), 201);
  EXPECT_TRUE(log.Mentions("Open:HikCameraGigE is IsValid"));
  EXPECT_EQ(camera->Close(), 0);
  EXPECT_EQ(camera->Close(), 200);
  EXPECT_FALSE(rig.Camera("C")->IsOpen());
}

TEST(HikOpen, ASerialInNoPublicationIsNotFoundAfterTwoPasses) {
  LoadedRig rig(Cameras{HikCamera("C")});
  auto camera = MakeCamera<HikCameraUSB>("ELSEWHERE");
  // Open waits for a published list of devices, so something has to go on publishing while the
  // call below looks for the serial.
  Publisher publishing;
  LogCapture log;
  EXPECT_EQ(camera->Open(), 214);
  EXPECT_TRUE(log.Mentions("Open:Failed Create HikCameraUSB handle, cause serial number[ELSEWHERE] is invalid!"));
  EXPECT_FALSE(camera->IsValid());
}

TEST(HikOpen, TwoOpensTakeTwoSuccessivePublications) {
  LoadedRig rig(Cameras{HikCamera("L"), HikGigECamera("R")});
  auto left = MakeCamera<HikCameraUSB>("L", 4);
  auto right = MakeCamera<HikCameraGigE>("R", 2);
  // Which thread takes the first publication is not fixed, so the test counts successful opens and
  // does not name a camera.
  std::atomic<int> opened{0};
  std::thread first([&] { opened += left->Open() == 0; });
  std::thread second([&] { opened += right->Open() == 0; });
  Testing::PublishEnumeration();
  ASSERT_TRUE(Testing::Eventually([&] { return opened == 1; }));
  // The one publication went to one opener; the other waits for the next.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(opened, 1);
  Testing::PublishEnumeration();
  first.join();
  second.join();
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(left->IsOpen());
  EXPECT_TRUE(right->IsOpen());
}

TEST(HikOpen, UsbDefaultsAreWrittenInOrder) {
  LoadedRig rig(Cameras{HikCamera("C", {{"colour", true}, {"model_name", "MV-CS050-10UC"}})});
  auto camera = MakeCamera<HikCameraUSB>("C");
  ASSERT_EQ(OpenNow(*camera), 0);
  // The order matters to the camera. LineSelector is written before the settings of the line it
  // selects, Line0 for the debouncer and Line2 for the strobe output. The offsets go to zero
  // before the sizes, because a remaining offset would limit how large width and height may be,
  // and the wanted offsets follow last.
  const std::vector<std::string> expected = {
      "PixelFormat=BayerRG8",
      "TriggerSelector=FrameBurstStart",
      "TriggerMode=On",
      "TriggerSource=Line0",
      "TriggerActivation=RisingEdge",
      "LineSelector=Line0",
      "LineDebouncerTime=20",
      "LineSelector=Line2",
      "LineMode=Strobe",
      "LineInverter=false",  // an MV-CS model
      "LineSource=FrameTriggerWait",
      "StrobeEnable=false",
      "BalanceWhiteAuto=Off",
      "GainAuto=Off",
      // No maximum ROI in the camera's memory: the whole sensor.
      "OffsetX=0",
      "OffsetY=0",
      "Width=64",
      "Height=48",
      "OffsetX=0",
      "OffsetY=0",
      "ExposureAuto=Off",
      "AutoExposureTimeLowerLimit=3000",
      "AutoExposureTimeUpperLimit=100000",
      "ChunkModeActive=false",
      "FrameSpecInfoSelector=Framecounter",
      "FrameSpecInfo=true",
  };
  EXPECT_EQ(WritesOf(*rig.Camera("C")), expected);
  EXPECT_TRUE(camera->CheckSupportFrameTriggerWait());
  EXPECT_EQ(camera->GetCameraPixelFormat(), PixelFormat_BGR);
  std::string model;
  EXPECT_EQ(camera->GetModelName(&model), 0);
  EXPECT_EQ(model, "MV-CS050-10UC");
}

TEST(HikOpen, GigEDefaultsAreWrittenInOrderWithTheirFallbacks) {
  // This camera offers MaxFusionEnable but lacks FrameTriggerWait among its line sources, which
  // forces the fallback expected below.
  LoadedRig rig(Cameras{
      HikGigECamera("C", {{"features",
                           {{"MaxFusionEnable", {{"kind", "bool"}, {"available", true}}},
                            {"LineSource", {{"entries", {{"ExposureActive", 0}}}, {"value", "ExposureActive"}}}}}})});
  auto camera = MakeCamera<HikCameraGigE>("C");
  ASSERT_EQ(OpenNow(*camera), 0);
  // The exclamation mark stands for a write that the camera refused. LineSource is tried with
  // FrameTriggerWait first and then set to ExposureActive, and the open carries on. The region is
  // written after the trigger, gamma and exposure settings, again with offsets before sizes.
  const std::vector<std::string> expected = {
      "PixelFormat=Mono8",
      "GevSCPSPacketSize=9000",
      "GevHeartbeatTimeout=5000",
      "TriggerSelector=FrameBurstStart",
      "TriggerMode=On",
      "TriggerSource=Line0",
      "TriggerActivation=RisingEdge",
      "LineSelector=Line0",
      "LineDebouncerTime=20",
      "LineSelector=Line2",
      "LineMode=Strobe",
      "LineInverter=true",
      "LineSource=FrameTriggerWait!",
      "LineSource=ExposureActive",
      "StrobeEnable=false",
      "GevPAUSEFrameReception=true",
      "GammaSelector=User",
      "GammaEnable=true",
      "Gamma=1",
      "GainAuto=Off",
      "ExposureAuto=Off",
      "AutoExposureTimeLowerLimit=3000",
      "AutoExposureTimeUpperLimit=100000",
      "AcquisitionFrameRateEnable=false",
      "AcquisitionBurstFrameCount=1",
      "AcquisitionFrameRateEnable=false",
      "Function1Enable=false",
      "OffsetX=0",
      "OffsetY=0",
      "Width=64",
      "Height=48",
      "OffsetX=0",
      "OffsetY=0",
      "ImageCompressionMode=HB",
      "HighBandwidthMode=Burst",
      "MaxFusionEnable=true",
      "AcquisitionBurstFrameCount=1",
  };
  EXPECT_EQ(WritesOf(*rig.Camera("C")), expected);
  // The answer follows from the refused LineSource: a camera that had to fall back cannot signal
  // that it is waiting for a trigger.
  EXPECT_FALSE(camera->CheckSupportFrameTriggerWait());
  EXPECT_TRUE(camera->IsMaxFusionSupported());
}

TEST(HikOpen, MaxRoiRecordIsKeptInCameraMemoryAndAppliedAtTheNextOpen) {
  // The record is stored differently on the two kinds of camera, so the whole round trip of write,
  // close, open and apply runs once for each.
  for (const bool gige : {false, true}) {
    LoadedRig rig(Cameras{gige ? HikGigECamera("C") : HikCamera("C")});
    std::shared_ptr<Camera2D> camera = gige ? std::shared_ptr<Camera2D>(MakeCamera<HikCameraGigE>("C"))
                                            : std::shared_ptr<Camera2D>(MakeCamera<HikCameraUSB>("C"));
    ASSERT_EQ(OpenNow(*camera), 0);
    ASSERT_EQ(camera->SetMaxROI(48, 40, 16, 4), 0);
    // Written for the next open: the present region and its limits stay.
    int w = 0, h = 0, x = 0, y = 0;
    ASSERT_EQ(camera->GetMaxROI(&w, &h, &x, &y), 0);
    // Setting a maximum ROI changes only the camera's memory; the limits in force remain those of
    // the whole 64 × 48 sensor until the next open.
    EXPECT_EQ((std::vector<int>{w, h, x, y}), (std::vector<int>{64, 48, 0, 0}));
    auto sim = rig.Camera("C");
    std::vector<std::uint8_t> memory(64);
    ASSERT_EQ(sim->ReadMemory(0x400000, memory.data(), memory.size()), Sim::SimStatus::Ok);
    // On GigE the bytes lie reversed in groups of four, so they are turned back before the text
    // can be compared.
    if (gige) Hik::ReverseGroupsOfFour(memory.data(), memory.size());
    // Reading the memory as a C string relies on the NUL that ends the record: 55 characters of
    // text leave room for it in the 64 bytes read.
    EXPECT_STREQ(reinterpret_cast<const char*>(memory.data()),
                 R"({"heightMax":40,"offsetX":16,"offsetY":4,"widthMax":48})");
    // The save has to be the last write, after the record is in place, for the camera to keep it.
    EXPECT_TRUE(WritesOf(*sim).back() == "UserDataSave=execute");

    ASSERT_EQ(camera->Close(), 0);
    ASSERT_EQ(OpenNow(*camera), 0);
    ASSERT_EQ(camera->GetMaxROI(&w, &h, &x, &y), 0);
    EXPECT_EQ((std::vector<int>{w, h, x, y}), (std::vector<int>{48, 40, 16, 4}));
    const ROIRange range = camera->GetRoiRange();
    EXPECT_EQ(range.width_max, 48);
    EXPECT_EQ(range.height_max, 40);
    // The sensor's own limit stays 64, while the range and GetWidthMax now stop at the maximum
    // ROI's 48.
    EXPECT_EQ(camera->GetSensorRoiRange().width_max, 64);
    EXPECT_EQ(camera->GetWidthMax(&w), 0);
    EXPECT_EQ(w, 48);
    // Regions are measured from the maximum ROI's corner.
    ASSERT_EQ(camera->SetROI(32, 20, 16, 2), 0);
    int64_t sensor_x = 0, sensor_y = 0;
    ASSERT_EQ(sim->GetInt("OffsetX", &sensor_x), Sim::SimStatus::Ok);
    ASSERT_EQ(sim->GetInt("OffsetY", &sensor_y), Sim::SimStatus::Ok);
    // The corner of the maximum ROI is added on the way to the camera, 16 + 16 = 32 across and 4 +
    // 2 = 6 down, and taken off again by GetROI, which returns 16 and 2.
    EXPECT_EQ(sensor_x, 32);
    EXPECT_EQ(sensor_y, 6);
    ASSERT_EQ(camera->GetROI(&w, &h, &x, &y), 0);
    EXPECT_EQ((std::vector<int>{w, h, x, y}), (std::vector<int>{32, 20, 16, 2}));
    // An empty region is widened to the whole maximum ROI, not to the whole sensor.
    EXPECT_EQ(camera->AdjustRoi(CameraRoi{}), (CameraRoi{0, 0, 48, 40, false}));
  }
}

TEST(HikOpen, ARecordTheCameraRefusesLeavesTheWholeSensor) {
  // The stored width of 100 is more than the 64 the sensor has, while the height of 40 is
  // possible.
  LoadedRig rig(Cameras{HikCamera(
      "C", {{"user_memory",
             {{"contents",
               {{{"address", 0x400000}, {"text", R"({"heightMax":40,"offsetX":0,"offsetY":0,"widthMax":100})"}}}}}}})});
  auto camera = MakeCamera<HikCameraUSB>("C");
  LogCapture log;
  // A record that cannot be applied does not fail the open; it is logged and the camera stays
  // usable.
  ASSERT_EQ(OpenNow(*camera), 0);
  EXPECT_TRUE(log.Mentions("SetDefaultSetting:Failed to set roi, width=100, height=40"));
  int w = 0, h = 0, x = 0, y = 0;
  ASSERT_EQ(camera->GetMaxROI(&w, &h, &x, &y), 0);
  // The refused width falls back to 64 but the accepted height of 40 remains, so the result is 64
  // × 40 and not 64 × 48.
  EXPECT_EQ((std::vector<int>{w, h, x, y}), (std::vector<int>{64, 40, 0, 0}));
}

TEST(HikOpen, ARemovedCameraIsReleasedByCloseOrByItsDestructor) {
  LoadedRig rig(Cameras{HikCamera("C")});
  auto sim = rig.Camera("C");
  // The first pass releases the camera through Close, the second through the destructor alone.
  // Both use the same simulated camera, so the second open also shows that the first pass left
  // nothing held.
  for (const bool close_first : {true, false}) {
    auto camera = MakeCamera<HikCameraUSB>("C");
    ASSERT_EQ(OpenNow(*camera), 0);
    std::vector<std::uint8_t> buffer(64 * 48 * 4);
    // A running grab means that the frame thread is alive when the camera disappears, which is the
    // harder state to clean up.
    ASSERT_EQ(camera->StartGrabbing(PixelFormat_Mono, buffer.data(), 4), 0);
    sim->SetConnected(false);
    EXPECT_TRUE(camera->IsCameraRemoved());
    EXPECT_FALSE(camera->IsOpen());
    // The open check comes before the pointer is looked at, so a null result pointer still gives
    // 203.
    EXPECT_EQ(camera->GetWidth(nullptr), 203);
    if (close_first) {
      // Close answers 202 for a removed camera, yet it has released the handle: IsValid is false
      // right after.
      EXPECT_EQ(camera->Close(), 202);
      EXPECT_FALSE(camera->IsValid());
    }
    // The frame thread and the handle go with the object at the latest.
    camera.reset();
    EXPECT_FALSE(sim->IsOpen());
    // The camera is plugged in again so that the next pass can open it.
    sim->SetConnected(true);
  }
}

}  // namespace
}  // namespace Zelk
