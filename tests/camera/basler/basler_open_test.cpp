// Opening and closing the Basler USB3 and GigE backends on simulated cameras: codes, the fixed
// configuration Open writes, the warm-up and the frame-transmission delay of every second GigE camera.

#include <gtest/gtest.h>

#include <algorithm>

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
using Testing::SimulatedCameras;
using Testing::Writes;

// The writes from the default user set on, up to the automatic exposure limits.
std::vector<std::string> DefaultSettingWrites(const Sim::SimCamera& camera) {
  const std::vector<std::string> all = Writes(camera);
  const auto first = std::find(all.begin(), all.end(), "UserSetSelector=Default");
  const auto last = std::find(all.begin(), all.end(), "AutoExposureTimeUpperLimit=100000");
  // With either mark missing, the whole list is returned, so the failed comparison shows what was
  // really written. It also keeps last + 1 below from stepping past the end.
  if (first == all.end() || last == all.end()) return all;
  return std::vector<std::string>(first, last + 1);
}

TEST(BaslerOpen, UsbCameraWritesItsConfigurationInOrderAndWarmsUp) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1")});
  BaslerCameraUSB camera(BaslerInfo("U1", 1));
  ASSERT_EQ(camera.Open(), 0);
  EXPECT_TRUE(camera.IsValid());
  EXPECT_TRUE(camera.IsOpen());
  const auto sim = cameras.Camera(1, "U1");
  // The list is compared whole and in order, so a write that is added, dropped or moved fails this
  // test. Order matters to the camera as well: LineMode and LineSource act on the line that
  // LineSelector chose before them, and ChunkEnable on the chunk chosen by ChunkSelector. The last
  // two writes belong to the warm-up, which switches the trigger source from Line3 to Software and
  // fires once.
  const std::vector<std::string> expected = {
      "PixelFormat=Mono8",
      "DeviceLinkThroughputLimitMode=On",
      "DeviceLinkThroughputLimit=360000000",
      "UserSetSelector=Default",
      "UserSetLoad=execute",
      "AcquisitionMode=Continuous",
      "TriggerSelector=FrameStart",
      "TriggerMode=On",
      "TriggerSource=Line3",
      "LineSelector=Line4",
      "TriggerActivation=RisingEdge",
      "LineMode=Output",
      "LineSource=FrameTriggerWait",
      "ExposureAuto=Off",
      "ExposureMode=Timed",
      "GainAuto=Off",
      "AutoExposureTimeLowerLimit=3000",
      "AutoExposureTimeUpperLimit=100000",
      "ChunkModeActive=true",
      "ChunkSelector=CounterValue",
      "ChunkEnable=true",
      "AcquisitionStart=execute",
      "TriggerSource=Software",
      "TriggerSoftware=execute",
  };
  EXPECT_EQ(Writes(*sim), expected);
  // The warm-up frame is counted, not stored.
  EXPECT_EQ(camera.GetGrabbedIndices(), std::vector<int>{0});
  EXPECT_EQ(camera.GetCameraPixelFormat(), PixelFormat_Mono);
  EXPECT_EQ(camera.Close(), 0);
  EXPECT_FALSE(camera.IsValid());
  // A second Close finds nothing open and reports 200, the same code as for a camera that was
  // never opened.
  EXPECT_EQ(camera.Close(), 200);
  EXPECT_FALSE(sim->IsOpen());
}

TEST(BaslerOpen, ModelBranchesChooseLinesPresetsAndChunks) {
  // default_writes must match the section cut out by DefaultSettingWrites exactly, order included,
  // while the writes in also may stand anywhere in the full record.
  struct Case {
    nlohmann::json camera;
    int port_type;
    std::vector<std::string> default_writes;
    std::vector<std::string> also;  // writes that must be among the others
  };
  const std::vector<std::string> tail = {"TriggerActivation=RisingEdge", "LineMode=Output",
                                         "LineSource=FrameTriggerWait"};
  // The lower-case a2 prefix brings in LineInverter, but at different places: directly after
  // LineSelector on USB, and after LineSource on GigE. BalanceWhiteAuto shows up for the three
  // colour cameras and not for the mono G2. The chunk is CounterValue for the USB camera without
  // the a2 prefix and FrameID for the other three.
  const Case cases[] = {
      {BaslerUsb("A2", "a2A640-240uc", {{"colour", true}}),
       1,
       {"UserSetSelector=Default", "UserSetLoad=execute", "AcquisitionMode=Continuous", "TriggerSelector=FrameStart",
        "TriggerMode=On", "TriggerSource=Line1", "LineSelector=Line3", "LineInverter=true",
        "TriggerActivation=RisingEdge", "LineMode=Output", "LineSource=FrameTriggerWait", "ExposureAuto=Off",
        "ExposureMode=Timed", "GainAuto=Off", "BalanceWhiteAuto=Off", "AutoExposureTimeLowerLimit=3000",
        "AutoExposureTimeUpperLimit=100000"},
       {"PixelFormat=BayerRG8", "BslLightSourcePreset=Off", "ChunkSelector=FrameID"}},
      // A capital A is no a2 model.
      {BaslerUsb("A3", "A2A640-240uc", {{"colour", true}, {"trigger_line", "Line3"}}),
       1,
       {"UserSetSelector=Default", "UserSetLoad=execute", "AcquisitionMode=Continuous", "TriggerSelector=FrameStart",
        "TriggerMode=On", "TriggerSource=Line3", "LineSelector=Line4", "TriggerActivation=RisingEdge",
        "LineMode=Output", "LineSource=FrameTriggerWait", "ExposureAuto=Off", "ExposureMode=Timed", "GainAuto=Off",
        "BalanceWhiteAuto=Off", "AutoExposureTimeLowerLimit=3000", "AutoExposureTimeUpperLimit=100000"},
       {"LightSourcePreset=Off", "ChunkSelector=CounterValue"}},
      {BaslerGigE("G1", 11, "acA640-120gc", {{"colour", true}}),
       2,
       {"UserSetSelector=Default", "UserSetLoad=execute", "AcquisitionMode=Continuous", "TriggerSelector=FrameStart",
        "TriggerMode=On", "TriggerSource=Line1", "LineSelector=Line3", "TriggerActivation=RisingEdge",
        "LineMode=Output", "LineSource=FrameTriggerWait", "GammaEnable=true", "GammaSelector=User", "ExposureAuto=Off",
        "ExposureMode=Timed", "GainAuto=Off", "BalanceWhiteAuto=Off", "AutoExposureTimeLowerLimit=3000",
        "AutoExposureTimeUpperLimit=100000"},
       {"GevSCPSPacketSize=1500", "GevHeartbeatTimeout=5000", "GevSCPD=0", "GevSCBWR=10", "LightSourceSelector=Off",
        "ChunkSelector=FrameID"}},
      {BaslerGigE("G2", 12, "a2A640-100gm"),
       2,
       {"UserSetSelector=Default", "UserSetLoad=execute", "AcquisitionMode=Continuous", "TriggerSelector=FrameStart",
        "TriggerMode=On", "TriggerSource=Line1", "LineSelector=Line3", "TriggerActivation=RisingEdge",
        "LineMode=Output", "LineSource=FrameTriggerWait", "LineInverter=true", "ExposureAuto=Off", "ExposureMode=Timed",
        "GainAuto=Off", "AutoExposureTimeLowerLimit=3000", "AutoExposureTimeUpperLimit=100000"},
       {"BandwidthReserveMode=Manual", "GevSCBWRA=3", "GevSCBWR=10", "ChunkSelector=FrameID"}},
  };
  for (const Case& c : cases) {
    const std::string serial = c.camera["serial"];
    // Each case gets its own set of simulated cameras, so the record holds the writes of that case
    // alone. The backend is declared after the set and is therefore destroyed before it, even when
    // an assertion leaves the loop early.
    SimulatedCameras cameras(Cameras{c.camera});
    std::unique_ptr<Camera2D> camera;
    // Port type 1 selects the USB class and 2 the GigE class; the checks that follow go through
    // the common base and are the same for both.
    if (c.port_type == 1) {
      camera = std::make_unique<BaslerCameraUSB>(BaslerInfo(serial, 1));
    } else {
      camera = std::make_unique<BaslerCameraGigE>(BaslerInfo(serial, 2));
    }
    ASSERT_EQ(camera->Open(), 0) << serial;
    const auto sim = cameras.Camera(1, serial);
    EXPECT_EQ(DefaultSettingWrites(*sim), c.default_writes) << serial;
    const std::vector<std::string> all = Writes(*sim);
    for (const std::string& write : c.also) {
      EXPECT_NE(std::find(all.begin(), all.end(), write), all.end()) << serial << ": " << write;
    }
    EXPECT_EQ(camera->Close(), 0) << serial;
  }
}

TEST(BaslerOpen, CodesOfOpenAndClose) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1"), BaslerGigE("G1", 11),
                                   BaslerUsb("U2", "acA640-750um", {{"owner", "another process"}}),
                                   BaslerUsb("U3", "acA640-750um", {{"usb_speed", "usb2"}})});
  EXPECT_EQ(BaslerCameraUSB(BaslerInfo("nobody", 1)).Open(), 214);
  // The serial exists but belongs to the other kind of camera, which is told apart from an unknown
  // serial: 212 for a USB camera opened as GigE, 211 for a GigE camera opened as USB, and 214 when
  // no camera has the serial.
  EXPECT_EQ(BaslerCameraGigE(BaslerInfo("U1", 2)).Open(), 212);
  EXPECT_EQ(BaslerCameraUSB(BaslerInfo("G1", 1)).Open(), 211);
  // A camera owned by another process gives 205, and one attached at USB 2 speed gives 206.
  EXPECT_EQ(BaslerCameraUSB(BaslerInfo("U2", 1)).Open(), 205);
  EXPECT_EQ(BaslerCameraUSB(BaslerInfo("U3", 1)).Open(), 206);

  BaslerCameraUSB camera(BaslerInfo("U1", 1));
  EXPECT_EQ(camera.Close(), 200);
  ASSERT_EQ(camera.Open(), 0);
  cameras.Camera(1, "U1")->ClearFeatureWrites();
  // The record was cleared just before, so the empty list afterwards proves that a refused second
  // Open does not touch the settings of the camera already running.
  EXPECT_EQ(camera.Open(), 201);
  EXPECT_TRUE(cameras.Camera(1, "U1")->FeatureWrites().empty());
  // The same camera cannot be held twice.
  EXPECT_EQ(BaslerCameraUSB(BaslerInfo("U1", 1)).Open(), 205);
  // The failed attempt by a second object has not disturbed the first one, which can still close
  // the camera and then open it again.
  EXPECT_EQ(camera.Close(), 0);
  EXPECT_EQ(camera.Open(), 0);
}

TEST(BaslerOpen, WarmUpFailsOnBrokenFramesAndClosesTheCamera) {
  SimulatedCameras cameras(Cameras{BaslerUsb("U1")});
  const auto sim = cameras.Camera(1, "U1");
  // The warm-up makes up to three attempts with one frame each, so breaking frames 1 to 3 uses up
  // all of them. With only two broken, the third attempt would rescue Open, as the end of this
  // test shows.
  for (int edge = 1; edge <= 3; ++edge) sim->ArmFault(FaultPlan{"incomplete", edge, "", 0});
  BaslerCameraUSB camera(BaslerInfo("U1", 1));
  LogCapture log;
  // Here the USB class returns 209 for broken frames, whereas its Capture returns 500 for the same
  // fault.
  EXPECT_EQ(camera.Open(), 209);
  EXPECT_FALSE(camera.IsValid());
  // A failed Open has to release the device itself; the second Open below uses the same object
  // without a Close in between.
  EXPECT_FALSE(sim->IsOpen());
  EXPECT_TRUE(log.Mentions("OnImageGrabbed:[error] Frame LostPacket: 0 img"));
  // Two broken frames, then one whole: the third round succeeds.
  sim->ArmFault(FaultPlan{"incomplete", 1, "", 0});
  // The numbers count from the moment of arming, so 1 and 2 mean the first two frames of the
  // coming warm-up, not the ones already used up above.
  sim->ArmFault(FaultPlan{"incomplete", 2, "", 0});
  EXPECT_EQ(camera.Open(), 0);
}

TEST(BaslerOpen, EverySecondOpenGigECameraGetsTheFrameTransmissionDelay) {
  SimulatedCameras cameras(Cameras{BaslerGigE("G1", 11), BaslerGigE("G2", 12), BaslerGigE("G3", 13)});
  BaslerCameraGigE g1(BaslerInfo("G1", 2)), g2(BaslerInfo("G2", 2)), g3(BaslerInfo("G3", 2));
  // The order of opening decides, not the serial or address: the first camera gets no delay, the
  // second gets 1500 and the third none again.
  ASSERT_EQ(g1.Open(), 0);
  ASSERT_EQ(g2.Open(), 0);
  ASSERT_EQ(g3.Open(), 0);
  EXPECT_EQ(Testing::LastWrite(*cameras.Camera(1, "G1"), "GevSCFTD"), "");
  EXPECT_EQ(Testing::LastWrite(*cameras.Camera(1, "G2"), "GevSCFTD"), "1500");
  EXPECT_EQ(Testing::LastWrite(*cameras.Camera(1, "G3"), "GevSCFTD"), "");
  // Closing must lower the count of open cameras for each of the three, or the reopened G2 would
  // not be the first again.
  EXPECT_EQ(g1.Close(), 0);
  EXPECT_EQ(g2.Close(), 0);
  EXPECT_EQ(g3.Close(), 0);
  // All closed: the next one opened is the first again.
  cameras.Camera(1, "G2")->ClearFeatureWrites();
  // G2's record had to be cleared beforehand, since LastWrite would otherwise still find the 1500
  // from its first opening.
  ASSERT_EQ(g2.Open(), 0);
  EXPECT_EQ(Testing::LastWrite(*cameras.Camera(1, "G2"), "GevSCFTD"), "");
}

TEST(BaslerOpen, AGigECameraThatFailsBeforeItIsCountedLeavesTheCountAlone) {
  SimulatedCameras cameras(
      Cameras{BaslerGigE("G1", 11, "acA640-120gm", {{"features", {{"GevSCPD", {{"refuse", true}}}}}}),
              BaslerGigE("G2", 12), BaslerGigE("G3", 13)});
  BaslerCameraGigE refused(BaslerInfo("G1", 2));
  // The refused GevSCPD write ends Open before the camera enters the count. G2 is then the first
  // and G3 the second; had G1 been counted, the delay would have gone to G2 instead.
  EXPECT_EQ(refused.Open(), 500);
  BaslerCameraGigE g2(BaslerInfo("G2", 2)), g3(BaslerInfo("G3", 2));
  ASSERT_EQ(g2.Open(), 0);
  ASSERT_EQ(g3.Open(), 0);
  EXPECT_EQ(Testing::LastWrite(*cameras.Camera(1, "G2"), "GevSCFTD"), "");
  EXPECT_EQ(Testing::LastWrite(*cameras.Camera(1, "G3"), "GevSCFTD"), "1500");
}

TEST(BaslerOpen, AGigECameraThatCannotSignalTriggerReadinessIsRefused) {
  SimulatedCameras cameras(
      Cameras{BaslerGigE("G1", 11, "acA640-120gm", {{"features", {{"AcquisitionStatus", {{"available", false}}}}}})});
  BaslerCameraGigE camera(BaslerInfo("G1", 2));
  // Only the AcquisitionStatus feature is made unavailable. Open gives up with 213 instead of
  // carrying on without it, and leaves the object invalid.
  EXPECT_EQ(camera.Open(), 213);
  EXPECT_FALSE(camera.IsValid());
}

}  // namespace
}  // namespace Zelk
