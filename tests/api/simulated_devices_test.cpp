// Device management end to end inside the test namespace: the board simulators of both generations
// with the cameras their descriptions name, reached only through the public interface.

#include <gtest/gtest.h>
#include <zelk/camera.h>
#include <zelk/projector.h>
#include <zelk/system.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "api/device_slots.h"
#include "camera/basler/basler_rig.h"
#include "fake_platform.h"
#include "sim/camera_sdk/common/sim_frame.h"
#include "support/mv_test_rig.h"
#include "support/older_board_sim_helpers.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk::Testing {
namespace {

using Sim::Testing::Cameras;
using Sim::Testing::HikGigECamera;
using Sim::Testing::LoadedRig;

// The older board answers on the host-side address: both generations serve TCP port 1235 and the
// namespace has one device-side address.
constexpr const char* kOlderIp = "192.0.2.1";

// Asks `done` every 20 ms for at most 10 seconds.
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class SimulatedDevices : public ZynqSimTest {
 protected:
  void SetUp() override {
    ZynqSimTest::SetUp();
    if (IsSkipped()) return;
    ResetRegistry();
    UsePlatform(nullptr);
  }
  void TearDown() override {
    ResetRegistry();
    older_.reset();
    ZynqSimTest::TearDown();
  }

  // The current-generation board as a Solo with the rig's camera on the left: by default its
  // Hikvision GigE camera.
  void StartSolo(const LoadedRig& rig, int camera_type = CameraManufacturer_Hikvision,
                 const std::string& serial = "HIK-L") {
    StartBoard({}, {{"trigger_channel", rig.rig().channel()},
                    {"left_camera_type", camera_type},
                    {"left_camera_sn", serial},
                    {"right_camera_type", 2},
                    {"right_camera_sn", ""}});
  }
  // The older board as a Duet: a Daheng camera on the left, a Basler one on the right.
  void StartOlderDuet() {
    older_ = std::make_unique<Sim::OlderBoardProcess>(
        Pelto::Testing::OlderBoardScript(),
        std::vector<std::string>{"--tcp", kOlderIp, "--ip", kOlderIp, "--udp-device", "zk1", "--serial", "OB-1",
                                 "--camera-type", "3"});
    ASSERT_TRUE(older_->Ready());
  }

  static std::vector<Device> List() {
    std::vector<Device> devices;
    SystemListDevices(&devices, SystemListDeviceType::All);
    return devices;
  }
  static DeviceInfo InfoOf(const Device& device) {
    DeviceInfo info;
    EXPECT_TRUE(device.GetDeviceInfo(&info));
    return info;
  }
  static std::shared_ptr<Camera2D> CameraObject(const Device& device, int index) {
    const std::shared_ptr<ListedDevice> listed = FindDevice(device);
    return listed ? listed->Acquisition().GetCamera(index) : nullptr;
  }

  std::unique_ptr<Sim::OlderBoardProcess> older_;
};

// A Hikvision GigE camera of the rig, in neither DHCP nor static mode, on the host's subnet.
nlohmann::json RigCamera() { return HikGigECamera("HIK-L", {{"ip", {{"address", "192.0.2.40"}, {"mode", "none"}}}}); }

TEST_F(SimulatedDevices, BothGenerationsListedWithTheirCamerasAndFollowedAcrossListings) {
  LoadedRig rig(Cameras{RigCamera()});
  StartSolo(rig);
  StartOlderDuet();

  const std::vector<Device> devices = List();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].slot, 128u);
  EXPECT_EQ(devices[1].slot, 127u);
  const DeviceInfo solo = InfoOf(devices[0]);
  EXPECT_STREQ(solo.sn, "ZB0001");
  EXPECT_EQ(solo.cameraid, CameraID_Left);
  EXPECT_EQ(solo.type, PortType_GIGE);
  EXPECT_FALSE(solo.support_duet);
  const DeviceInfo duet = InfoOf(devices[1]);
  EXPECT_STREQ(duet.sn, "OB-1");
  EXPECT_EQ(duet.cameraid, CameraID_Both);
  EXPECT_STREQ(duet.port, kOlderIp);

  // Hikvision GigE and Basler GigE cameras have backends; a Daheng camera has none on GigE.
  EXPECT_NE(CameraObject(devices[0], 4), nullptr);
  EXPECT_EQ(CameraObject(devices[1], 4), nullptr);
  EXPECT_NE(CameraObject(devices[1], 2), nullptr);
  EXPECT_EQ(Camera::Create(devices[1], CameraID_Left).slot, 0u);
  EXPECT_EQ(GetLastError(), 104);

  // Found again: the same handles.
  const std::vector<Device> again = List();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].slot, 127u);
  EXPECT_EQ(again[1].slot, 128u);
  EXPECT_EQ(again[1].id, devices[0].id);
  EXPECT_EQ(SystemFindDevice("OB-1").slot, 127u);

  // The older board goes away while closed: its handle goes with it.
  older_->Stop();
  const std::vector<Device> left = List();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].slot, 128u);
  EXPECT_FALSE(devices[1].IsValid());
}

// The left camera of a Solo on Ethernet, by vendor: the rig's camera, its type on the board, its serial.
struct GigECamera {
  const char* vendor;
  nlohmann::json camera;
  int type;
  const char* serial;
};

void PrintTo(const GigECamera& camera, std::ostream* out) { *out << camera.vendor; }

class SimulatedGigECameras : public SimulatedDevices, public ::testing::WithParamInterface<GigECamera> {};

TEST_P(SimulatedGigECameras, AGrabDrivenByProjectAndTriggerHoldsTheStampedFramesOfThePatterns) {
  LoadedRig rig(Cameras{GetParam().camera});
  StartSolo(rig, GetParam().type, GetParam().serial);
  const Device device = SystemFindDevice("ZB0001");
  ASSERT_TRUE(device.IsValid());

  Camera camera = Camera::Create(device, CameraID_Left);
  ASSERT_TRUE(camera.Open()) << GetLastErrorMessage();
  EXPECT_EQ(camera.GetWidth(), 64);
  ASSERT_TRUE(camera.StartGrabbing(4));
  Projector projector = Projector::Create(device);
  ASSERT_TRUE(projector.Open());
  ASSERT_TRUE(projector.SetIlluminationTime(20000));  // long enough under any colour
  const unsigned short cameras[] = {CameraID_Left};
  const unsigned short patterns[] = {3, 4, 5, 6};
  ASSERT_TRUE(projector.ProjectAndTrigger(1, cameras, 1, patterns, 4)) << GetLastError();
  ASSERT_TRUE(Eventually([&] { return camera.GetGrabbingImgBufferCount() >= 4; }));
  for (int i = 0; i < 4; ++i) {
    const Image frame = camera.GetGrabbingImg(i);
    ASSERT_TRUE(frame.IsValid());
    Sim::FrameStamp stamp;
    ASSERT_TRUE(Sim::ReadFrameStamp(frame.GetDataPtr(), 64 * 48, &stamp));
    EXPECT_EQ(stamp.pattern_index, patterns[i]) << i;
  }
  EXPECT_TRUE(camera.StopGrabbing());
  EXPECT_TRUE(camera.Close());
  int status = 0;
  EXPECT_TRUE(Eventually([&] { return projector.GetStatus(&status) && status == 1; }));
  Projector::Destroy(projector);
  Camera::Destroy(camera);
}

INSTANTIATE_TEST_SUITE_P(
    EveryVendor, SimulatedGigECameras,
    ::testing::Values(GigECamera{"Hikvision", RigCamera(), CameraManufacturer_Hikvision, "HIK-L"},
                      GigECamera{"Basler", Testing::BaslerGigE("BAS-L", 41), CameraManufacturer_Basler, "BAS-L"}),
    [](const ::testing::TestParamInfo<GigECamera>& info) { return std::string(info.param.vendor); });

TEST_F(SimulatedDevices, CalibrationTextsGoThroughTheBoardsStore) {
  LoadedRig rig(Cameras{RigCamera()});
  StartSolo(rig);
  Device device = SystemFindDevice("ZB0001");
  ASSERT_EQ(device.SetDeviceCalibrationData("1 2 3", "4 5 6", "7 8", "9"), 0);
  // Closed again after the write, so reading needs the board open.
  Projector projector = Projector::Create(device);
  EXPECT_FALSE(projector.IsOpen());
  ASSERT_TRUE(projector.Open());
  char texts[4][2049];
  ASSERT_EQ(device.GetDeviceCalibrationData(texts[0], texts[1], texts[2], texts[3]), 0);
  EXPECT_STREQ(texts[0], "1 2 3");
  EXPECT_STREQ(texts[1], "4 5 6");
  EXPECT_STREQ(texts[2], "7 8");
  EXPECT_STREQ(texts[3], "9");
  Projector::Destroy(projector);
}

TEST_F(SimulatedDevices, NetworkSettingsOfTheBoardAndOfItsCamera) {
  LoadedRig rig(Cameras{RigCamera()});
  StartSolo(rig);
  Device device = SystemFindDevice("ZB0001");
  NetworkType type = NetworkType_DHCP;
  char ip[16], netmask[16], gateway[16], name[16];
  int status = -1;
  ASSERT_EQ(device.GetNetworkConfig(NetworkDevice_LightMachine, &type, ip, netmask, gateway, &status), 0);
  EXPECT_EQ(type, NetworkType_STATIC);
  EXPECT_STREQ(ip, "192.0.2.2");
  EXPECT_EQ(status, 0);
  ASSERT_EQ(device.GetNetworkInterfaceInfo(NetworkDevice_LightMachine, name, ip, netmask), 0);
  EXPECT_STREQ(ip, "192.0.2.1");

  // The camera as the camera IP list sees it, once a pass has run; its interface is the board's.
  ASSERT_TRUE(Eventually(
      [&] { return device.GetNetworkConfig(NetworkDevice_LeftCamera, &type, ip, netmask, gateway, &status) == 0; }));
  EXPECT_EQ(type, NetworkType_NONE);
  EXPECT_STREQ(ip, "192.0.2.40");
  EXPECT_EQ(status, 0);
  ASSERT_EQ(device.GetNetworkInterfaceInfo(NetworkDevice_LeftCamera, name, ip, netmask), 0);
  EXPECT_STREQ(name, "zk0");
  EXPECT_STREQ(ip, "192.0.2.1");

  ASSERT_EQ(
      device.SetNetworkConfig(NetworkDevice_LeftCamera, NetworkType_STATIC, "192.0.2.41", "255.255.255.0", "192.0.2.1"),
      0);
  EXPECT_TRUE(Eventually([&] {
    return device.GetNetworkConfig(NetworkDevice_LeftCamera, &type, ip, netmask, gateway, &status) == 0 &&
           std::string(ip) == "192.0.2.41" && type == NetworkType_STATIC;
  }));
  EXPECT_EQ(device.GetNetworkConfig(NetworkDevice_RightCamera, &type, ip, netmask, gateway, &status), 6);
}

}  // namespace
}  // namespace Zelk::Testing
