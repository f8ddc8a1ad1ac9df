// Opening the Daheng backend on simulated cameras: the listing it looks in, its codes and the
// configuration it writes; a library that cannot start.

#include <gtest/gtest.h>

#include <fstream>

#include "support/log_capture.h"
#include "camera/camera_factory.h"
#include "camera/daheng/daheng_camera.h"
#include "camera/daheng/daheng_rig.h"
#include "camera/simulated_cameras.h"

namespace Zelk {
namespace {

using Sim::Testing::Cameras;
using Testing::Daheng;
using Testing::DahengInfo;
using Testing::SimulatedCameras;
using Testing::Writes;

TEST(DahengListing, ListsEveryDahengDevicePluggedInWithItsPortTypeAndModel) {
  SimulatedCameras cameras(Cameras{Daheng("D1"), Sim::Testing::SmallCamera("B1", {{"vendor", 1}}),
                                   Daheng("D2", "ME2P-900-8GC", {{"port_type", 2}}),
                                   Daheng("D3", "MER2-160-227U3M", {{"connected", false}})});
  // The list starts with a blank entry that the expected result lacks, so ListCameras must replace
  // what the caller passes in and not append to it.
  std::vector<CameraInfo> listed{CameraInfo{}};
  DahengCamera::ListCameras(listed);
  // B1 belongs to another vendor and D3 is unplugged, so neither appears, while D2 is listed with
  // port type 2.
  const std::vector<CameraInfo> expected = {{0, 3, 1, "D1", "MER2-160-227U3M"}, {0, 3, 2, "D2", "ME2P-900-8GC"}};
  EXPECT_EQ(listed, expected);
}

TEST(DahengOpen, WritesItsConfigurationAndStartsAcquiring) {
  SimulatedCameras cameras(Cameras{Daheng("D1")});
  DahengCamera camera(DahengInfo("D1"));
  EXPECT_FALSE(camera.IsValid());
  ASSERT_EQ(camera.Open(), 0);
  // The comparison covers the order as well as the values. A selector has to precede the features
  // it governs, as LineSelector does for LineMode and LineSource and GainSelector for the gain.
  // Trigger mode is on before AcquisitionStart, the last write, so that no frame comes without an
  // edge.
  const std::vector<std::string> expected = {
      "AcquisitionMode=Continuous",
      "AcquisitionFrameRateMode=Off",
      "TriggerMode=On",
      "LineSelector=Line3",
      "LineMode=Output",
      "LineSource=FrameTriggerWait",
      "TriggerActivation=RisingEdge",
      "TriggerDelay=0",
      "TriggerFilterRaisingEdge=0",
      "ExposureMode=Timed",
      "ExposureAuto=Off",
      "AutoExposureTimeLowerLimit=3000",
      "AutoExposureTimeUpperLimit=100000",
      "PixelFormat=Mono8",
      "StreamTransferSize=4194304",
      "StreamTransferNumberUrb=64",
      "DeviceLinkSelector=0",
      "DeviceLinkThroughputLimitMode=On",
      "GainSelector=All",
      "GainAuto=Off",
      "AutoGainMax=24",
      "AutoGainMin=0",
      "Gain=0",
      "AcquisitionStatusSelector=FrameTriggerWait",
      "AcquisitionStart=execute",
  };
  const auto sim = cameras.Camera(3, "D1");
  EXPECT_EQ(Writes(*sim), expected);
  EXPECT_TRUE(sim->IsAcquiring());
  EXPECT_TRUE(camera.IsValid());
  EXPECT_TRUE(camera.CheckSupportFrameTriggerWait());
  EXPECT_EQ(camera.GetCameraPixelFormat(), PixelFormat_Mono);
  std::string model;
  ASSERT_EQ(camera.GetModelName(&model), 0);
  EXPECT_EQ(model, "MER2-160-227U3M");
  // Open again: nothing is asked of the camera.
  sim->ClearFeatureWrites();
  EXPECT_EQ(camera.Open(), 0);
  EXPECT_TRUE(sim->FeatureWrites().empty());
  EXPECT_EQ(camera.Close(), 0);
  EXPECT_FALSE(camera.IsValid());
  EXPECT_FALSE(sim->IsOpen());
  // Closing a camera that is already closed counts as success in this backend; the Hikvision
  // cameras answer 200 instead.
  EXPECT_EQ(camera.Close(), 0);
}

TEST(DahengOpen, OtherModelsAndColourCameras) {
  SimulatedCameras cameras(
      Cameras{Daheng("C1", "ME2P-560-36U3C",
                     {{"colour", true}, {"features", {{"AcquisitionStatusSelector", {{"available", false}}}}}}),
              Daheng("M1", "MER2-230-168U3M", {{"features", {{"LineSelector", {{"refuse", true}}}}}})});
  DahengCamera colour(DahengInfo("C1"));
  ASSERT_EQ(colour.Open(), 0);
  const auto writes = Writes(*cameras.Camera(3, "C1"));
  // The sensor is set to its raw Bayer format, while GetCameraPixelFormat names the converted BGR
  // format that callers receive.
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "PixelFormat=BayerRG8"), 1);
  // rfind with position 0 tests for a prefix, so LineSelector, LineMode and LineSource would all
  // be counted; this camera gets none of them.
  EXPECT_EQ(std::count_if(writes.begin(), writes.end(), [](const std::string& w) { return w.rfind("Line", 0) == 0; }),
            0);
  EXPECT_EQ(colour.GetCameraPixelFormat(), PixelFormat_BGR);
  EXPECT_FALSE(colour.CheckSupportFrameTriggerWait());

  DahengCamera refusing(DahengInfo("M1"));
  LogCapture log;
  // A refused LineSelector costs only a log line: Open goes on and answers 0.
  ASSERT_EQ(refusing.Open(), 0);
  EXPECT_TRUE(log.Mentions("_SetDefaultConfig:DahengCamera not support LINE3"));
}

TEST(DahengOpen, CodesOfOpen) {
  {
    // The inner scope ends this rig before the next one loads its own cameras. With no Daheng
    // device in the listing at all, the answer is 210.
    SimulatedCameras cameras(Cameras{Sim::Testing::SmallCamera("B1", {{"vendor", 1}})});
    LogCapture log;
    EXPECT_EQ(DahengCamera(DahengInfo("D1")).Open(), 210);
    EXPECT_TRUE(log.Mentions("Open:camera not found"));
  }
  SimulatedCameras cameras(Cameras{Daheng("D1"), Daheng("D2", "MER2-160-227U3M", {{"owner", "another process"}})});
  // Here D1 and D2 are listed and only the serial is unknown, which gives 214 and not 210.
  EXPECT_EQ(DahengCamera(DahengInfo("D9")).Open(), 214);
  DahengCamera occupied(DahengInfo("D2"));
  LogCapture log;
  EXPECT_EQ(occupied.Open(), 217);
  EXPECT_TRUE(log.Mentions("ParseDahengError:catch dehange error info: GXOpenDevice: camera occupied"));
  // After the library refuses the device, IsValid is true although nothing is open, so a caller
  // who needs a working camera has to ask IsOpen.
  EXPECT_TRUE(occupied.IsValid());
  EXPECT_FALSE(occupied.IsOpen());
}

TEST(DahengOpen, ALibraryThatCannotStartLeavesTheCameraOutOfTheListing) {
  SimulatedCameras cameras(Cameras{Daheng("D1")});
  const std::string broken = cameras.Channel() + ".json";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before Load reads it.
  std::ofstream(broken) << "{\"cameras\": [{\"width\": 8}]}";
  ASSERT_NE(Sim::CameraSystem::Instance().Load(broken), Sim::SimStatus::Ok);
  // The constructor reports a failed library start by throwing. CameraCreate turns that into a
  // null pointer and a log line, and ListCameras into an empty list and a log line, so only direct
  // construction needs a handler.
  EXPECT_THROW(DahengCamera{DahengInfo("D1")}, std::runtime_error);
  LogCapture log;
  EXPECT_EQ(CameraCreate(DahengInfo("D1")), nullptr);
  EXPECT_TRUE(log.Mentions("CameraCreate:Skipped camera D1 of manufacturer 3, cause by: init daheng camera failed"));
  EXPECT_FALSE(log.Mentions("Success create daheng camera!"));
  std::vector<CameraInfo> listed;
  DahengCamera::ListCameras(listed);
  EXPECT_TRUE(listed.empty());
  EXPECT_TRUE(log.Mentions("ListCameras:Daheng camera init failed"));
  std::remove(broken.c_str());
}

}  // namespace
}  // namespace Zelk
