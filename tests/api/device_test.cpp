// The Device handle over the doubles' platform: information, calibration texts, network settings.

#include <gtest/gtest.h>
#include <zelk/system.h>

#include <string>
#include <vector>

#include "api/device_info.h"
#include "fake_platform.h"

namespace Zelk::Testing {
namespace {

// The modes are a sum of bits. Projector type 4 gives 4, and 16 more from v1.1.0 on, so 20. Type 1
// with extended modes gives 3, and 16 more from v2.6.5 on, so 19; without them it gives 2.
TEST(DescribeDevice, CaptureModesFollowProjectorAndFirmware) {
  struct Case {
    int projector_type;
    bool extended;
    const char* firmware;
    int modes;
  };
  // Versions compare number by number, so v3.0.0 counts as newer than v2.6.5. A text that cannot
  // be read as three numbers after a v, such as 1.1.0 or v2.7, costs the bit 16 but leaves the
  // basic modes.
  const Case cases[] = {
      {4, false, "v1.1.0_zynq", 20}, {4, false, "v1.0.9", 4},  {4, false, "1.1.0", 4},  {4, false, "v1.x.0", 4},
      {1, true, "v2.6.5", 19},       {1, true, "v2.6.4_a", 3}, {1, true, "v3.0.0", 19}, {1, true, "v2.7", 3},
      {1, false, "v9.9.9", 2},       {0, false, "", 2},
  };
  for (const Case& c : cases) {
    BrixInfo info;
    info.projector_type = c.projector_type;
    info.extended_capture_modes = c.extended;
    info.fwversion = c.firmware;
    EXPECT_EQ(DescribeDevice(info).support_capture_mode, c.modes) << c.projector_type << " " << c.firmware;
  }
}

TEST(DescribeDevice, CamerasPresentAndTextsCut) {
  BrixInfo info = BoardRecord("S");
  info.product_id = std::string(40, 'p');
  EXPECT_EQ(DescribeDevice(info).cameraid, CameraID_Both);
  // A name of 40 characters is cut to 31 and still ends in a terminator, as reading it into a
  // string needs one.
  EXPECT_EQ(std::string(DescribeDevice(info).name), std::string(31, 'p'));
  // A camera counts as present when its record has a serial number. Record 0 is the left camera
  // and record 1 the right one.
  info.cameras[1].serial_number.clear();
  EXPECT_EQ(DescribeDevice(info).cameraid, CameraID_Left);
  info.cameras[0].serial_number.clear();
  EXPECT_EQ(DescribeDevice(info).cameraid, CameraID_NONE);
  info = BoardRecord("S");
  info.camera_num = 1;  // only as many records as the board counts
  EXPECT_EQ(DescribeDevice(info).cameraid, CameraID_Left);
}

TEST(GetFirmwareRawVersion, ReadsThreeNumbersAfterTheV) {
  int numbers[3] = {7, 7, 7};
  EXPECT_TRUE(GetFirmwareRawVersion("v1.12.3_build", numbers));
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[1], 12);
  EXPECT_EQ(numbers[2], 3);
  for (const char* bad : {"", "1.2.3", "v1.2", "v1.2.3x", "v.1.2", "v1..2"}) {
    // The sevens show that a refused text leaves the caller's array as it was, even where the
    // first numbers could be read, as in v1.2.
    int untouched[3] = {7, 7, 7};
    EXPECT_FALSE(GetFirmwareRawVersion(bad, untouched)) << bad;
    EXPECT_EQ(untouched[0], 7) << bad;
  }
}

using DeviceHandle = FakePlatformTest;

TEST_F(DeviceHandle, InfoOfAListedDeviceAndOfInvalidHandles) {
  const Device device = ListOne(BoardRecord("SN-7"));
  DeviceInfo info;
  ASSERT_TRUE(device.GetDeviceInfo(&info));
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_STREQ(info.sn, "SN-7");
  EXPECT_STREQ(info.name, "ZelkDuet");
  EXPECT_STREQ(info.port, "192.0.2.2");
  EXPECT_EQ(info.type, PortType_GIGE);
  EXPECT_EQ(info.cameraid, CameraID_Both);
  EXPECT_EQ(info.support_capture_mode, 19);
  EXPECT_EQ(info.support_color, 15);
  EXPECT_EQ(info.workingdist_far_mm, 900);

  EXPECT_FALSE(device.GetDeviceInfo(nullptr));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "Invalid device or pinfo is nullptr!");

  // Three ways to be invalid: the default handle, slot 129 just past the last slot 128, and the
  // right slot with a later id. The id check is what catches a stale handle to a slot that was
  // used again.
  for (Device bad : {Device{}, DeviceAt(129, 0), DeviceAt(device.slot, device.id + 1)}) {
    DeviceInfo untouched;
    untouched.boardmodel = 42;
    EXPECT_FALSE(bad.IsValid());
    EXPECT_FALSE(bad.GetDeviceInfo(&untouched));
    EXPECT_EQ(GetLastError(), 301);
    // The information is filled in after the handle has been checked, so the marker 42 survives a
    // refusal.
    EXPECT_EQ(untouched.boardmodel, 42);
  }
  device.Print();
  // The loop left 301 behind, so a zero here shows that Print reset the error on success.
  EXPECT_EQ(GetLastError(), 0);
}

// A handle is a slot and an id, and copies share no state of their own. Validity is looked up by
// these two values, so destroying through one copy ends them all, and a second Destroy reports
// 301.
TEST_F(DeviceHandle, DestroyInvalidatesEveryCopyOnce) {
  const Device device = ListOne(BoardRecord("A"));
  const Device copy = device;
  Device::Destroy(device);
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_FALSE(copy.IsValid());
  Device::Destroy(copy);
  EXPECT_EQ(GetLastError(), 301);
  EXPECT_STREQ(GetLastErrorMessage(), "Invalid device!");
  // The slot is handed out again first, with the next id.
  const Device next = ListOne(BoardRecord("A"));
  EXPECT_EQ(next.slot, device.slot);
  EXPECT_EQ(next.id, device.id + 1);
}

TEST_F(DeviceHandle, CalibrationRoundTripOpensAndClosesAClosedBoard) {
  Device device = ListOne(BoardRecord("A"));
  // 2048 characters is the longest text accepted; the refusal test below uses one more.
  const std::string long_text(2048, '5');
  ASSERT_EQ(device.SetDeviceCalibrationData("norm L", long_text.c_str(), "norm R", "535a R"), 0);
  ApiBoard& board = BoardOf(device);
  // The write needs an open board, so the call opens a closed one and closes it again before
  // returning.
  EXPECT_FALSE(board.IsOpen());
  // Entry 4 of the board's calibration belongs to the left camera, the first two texts of the
  // call; entry 2 belongs to the right camera.
  EXPECT_EQ(board.calibration[4].param_535a, long_text);

  std::vector<char> texts[4];
  // 2049 bytes hold the longest text and its terminator. The fill of x means that a missing
  // terminator would show up as extra characters.
  for (auto& t : texts) t.assign(2049, 'x');
  // The board is read as it is: closed, it answers with its own code.
  EXPECT_EQ(device.GetDeviceCalibrationData(texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data()), 1);
  // Reading, unlike writing, does not open the board, so the caller has to do it first.
  ASSERT_EQ(board.Open(), 0);
  ASSERT_EQ(device.GetDeviceCalibrationData(texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data()), 0);
  EXPECT_STREQ(texts[0].data(), "norm L");
  EXPECT_EQ(std::string(texts[1].data()), long_text);
  EXPECT_STREQ(texts[2].data(), "norm R");
  EXPECT_STREQ(texts[3].data(), "535a R");

  // An open board stays open.
  ASSERT_EQ(device.SetDeviceCalibrationData("a", "b", "c", "d"), 0);
  EXPECT_TRUE(board.IsOpen());
}

// Bad texts or buffers give 416 and an invalid handle gives 301. One null pointer or one overlong
// text among the four is enough to refuse the whole call.
TEST_F(DeviceHandle, CalibrationRefusals) {
  Device device = ListOne(BoardRecord("A"));
  const std::string too_long(2049, '5');
  EXPECT_EQ(device.SetDeviceCalibrationData("a", too_long.c_str(), "c", "d"), 416);
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_EQ(device.SetDeviceCalibrationData("a", nullptr, "c", "d"), 416);
  char buffer[2049];
  EXPECT_EQ(device.GetDeviceCalibrationData(buffer, buffer, nullptr, buffer), 416);
  EXPECT_EQ(Device{}.GetDeviceCalibrationData(buffer, buffer, buffer, buffer), 301);
  EXPECT_EQ(Device{}.SetDeviceCalibrationData("a", "b", "c", "d"), 301);
  EXPECT_EQ(GetLastError(), 301);
}

TEST_F(DeviceHandle, AFailedCalibrationWriteStillClosesTheBoardItOpened) {
  Device device = ListOne(BoardRecord("A"));
  ApiBoard& board = BoardOf(device);
  // The write for camera 2, the right one, fails with 4. The board was opened by the call itself,
  // so it must be closed on this path too.
  board.refuse_calibration_of = 2;
  EXPECT_EQ(device.SetDeviceCalibrationData("a", "b", "c", "d"), 4);
  EXPECT_FALSE(board.IsOpen());
  // So the next listing still refreshes it.
  std::vector<Device> devices;
  // An open device is kept as it is by a listing, so a board left open would never be rebuilt. Two
  // boards created means one from ListOne and one from this refresh. The reference board must not
  // be used after this line, since its object has been replaced.
  SystemListDevices(&devices, SystemListDeviceType::All);
  EXPECT_EQ(platform->boards_created, 2);
}

TEST_F(DeviceHandle, AStoredTextLongerThanTheBuffersIsRefusedWithNothingWritten) {
  Device device = ListOne(BoardRecord("A"));
  ApiBoard& board = BoardOf(device);
  ASSERT_EQ(board.Open(), 0);
  board.calibration[4].param_norm = "short";
  // The overlong text belongs in the fourth buffer. Code that copied text by text would already
  // have changed the first three, so the untouched marks prove that the lengths are checked before
  // anything is copied.
  board.calibration[2].param_535a = std::string(2049, '9');
  char texts[4][2049];
  for (auto& t : texts) t[0] = '#';
  EXPECT_EQ(device.GetDeviceCalibrationData(texts[0], texts[1], texts[2], texts[3]), 3);
  for (auto& t : texts) EXPECT_EQ(t[0], '#');
}

TEST_F(DeviceHandle, BoardNetworkSettings) {
  Device device = ListOne(BoardRecord("A"));
  // The type starts as DHCP and the status as -1, values the expected answer does not contain, so
  // both must have been written.
  NetworkType type = NetworkType_DHCP;
  char ip[16], netmask[16], gateway[16];
  int status = -1;
  ASSERT_EQ(device.GetNetworkConfig(NetworkDevice_LightMachine, &type, ip, netmask, gateway, &status), 0);
  EXPECT_EQ(type, NetworkType_STATIC);
  EXPECT_STREQ(ip, "192.0.2.2");
  EXPECT_STREQ(netmask, "255.255.255.0");
  EXPECT_STREQ(gateway, "192.0.2.1");
  EXPECT_EQ(status, 0);

  ASSERT_EQ(device.SetNetworkConfig(NetworkDevice_LightMachine, NetworkType_STATIC, "192.0.2.9", "255.255.255.0",
                                    "192.0.2.1"),
            0);
  EXPECT_EQ(BoardOf(device).static_address.ip, "192.0.2.9");
  EXPECT_EQ(BoardOf(device).static_address.method, 1);

  char name[16];
  ASSERT_EQ(device.GetNetworkInterfaceInfo(NetworkDevice_LightMachine, name, ip, netmask), 0);
  EXPECT_STREQ(name, "zk0");
  // This is the address of the interface the board is reached through, not the board's own, which
  // was listed as 192.0.2.2.
  EXPECT_STREQ(ip, "192.0.2.1");
}

// Pairs of source state and reported status: 1 gives 0, 2 gives 2, 3 gives 1 and 4 gives 3. The
// unlisted states 0 and 7 fall back to 1.
TEST_F(DeviceHandle, ConnectionStatusMapsDiscoveryAndCameraStates) {
  const std::pair<int, int> mapping[] = {{1, 0}, {2, 2}, {3, 1}, {4, 3}, {0, 1}, {7, 1}};
  for (const auto& [source, reported] : mapping) {
    BrixInfo board = BoardRecord("A");
    board.status = source;
    Device device = ListOne(board);
    // The camera has to be in the platform's camera list, otherwise the query ends with 6 before
    // any status is reported.
    platform->camera_addresses["A-L"] = CameraIpConfig{1, "192.0.2.40", "255.255.255.0", "192.0.2.1"};
    // The board's status comes from its discovery record and the camera's from the platform, and
    // the same table has to hold for both.
    platform->camera_states["A-L"] = source;
    NetworkType type;
    char ip[16], netmask[16], gateway[16];
    int status = -1;
    ASSERT_EQ(device.GetNetworkConfig(NetworkDevice_LightMachine, &type, ip, netmask, gateway, &status), 0);
    EXPECT_EQ(status, reported) << source;
    ASSERT_EQ(device.GetNetworkConfig(NetworkDevice_LeftCamera, &type, ip, netmask, gateway, &status), 0);
    EXPECT_EQ(status, reported) << source;
    // Destroying the device lets the next pair start with a new one that carries its own status.
    Device::Destroy(device);
  }
}

TEST_F(DeviceHandle, CameraNetworkSettingsAnswerForTheCameraAsked) {
  Device device = ListOne(BoardRecord("A", false));
  // Cameras report their network type by number: 2 becomes NONE and, further down, 0 becomes DHCP.
  // The address is returned in either case.
  platform->camera_addresses["A-L"] = CameraIpConfig{2, "192.0.2.40", "255.255.255.0", "192.0.2.1"};
  NetworkType type = NetworkType_DHCP;
  char ip[16], netmask[16], gateway[16];
  int status = -1;
  // A camera with neither DHCP nor a static address says so.
  ASSERT_EQ(device.GetNetworkConfig(NetworkDevice_LeftCamera, &type, ip, netmask, gateway, &status), 0);
  EXPECT_EQ(type, NetworkType_NONE);
  EXPECT_STREQ(ip, "192.0.2.40");
  platform->camera_addresses["A-L"].network_type = 0;
  ASSERT_EQ(device.GetNetworkConfig(NetworkDevice_LeftCamera, &type, ip, netmask, gateway, &status), 0);
  EXPECT_EQ(type, NetworkType_DHCP);

  ASSERT_EQ(
      device.SetNetworkConfig(NetworkDevice_LeftCamera, NetworkType_STATIC, "192.0.2.41", "255.255.255.0", "192.0.2.1"),
      0);
  // The change is recorded under the left camera's serial number and is the single entry, so the
  // request reached that camera and no other.
  EXPECT_EQ(platform->address_changes, (std::vector<std::string>{"A-L 192.0.2.41"}));

  // No right camera on this board; a camera missing from the camera list.
  EXPECT_EQ(device.GetNetworkConfig(NetworkDevice_RightCamera, &type, ip, netmask, gateway, &status), 6);
  // An absent right camera, a camera the platform does not list and an unknown device value such
  // as 5 share the code 6.
  EXPECT_EQ(device.SetNetworkConfig(NetworkDevice_RightCamera, NetworkType_STATIC, "1.2.3.4", "255.0.0.0", "1.2.3.1"),
            6);
  platform->camera_addresses.clear();
  EXPECT_EQ(device.GetNetworkConfig(NetworkDevice_LeftCamera, &type, ip, netmask, gateway, &status), 6);
  EXPECT_EQ(device.GetNetworkConfig(static_cast<NetworkDevice>(5), &type, ip, netmask, gateway, &status), 6);
}

TEST_F(DeviceHandle, NetworkRefusals) {
  Device device = ListOne(BoardRecord("A"));
  NetworkType type;
  char ip[16], netmask[16], gateway[16], name[16];
  int status = 0;
  // An invalid handle gives 416 here but 301 from SetNetworkConfig and GetNetworkInterfaceInfo, so
  // callers cannot test for one code across the three.
  EXPECT_EQ(Device{}.GetNetworkConfig(NetworkDevice_LightMachine, &type, ip, netmask, gateway, &status), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "Invalid device!");
  EXPECT_EQ(device.GetNetworkConfig(NetworkDevice_LightMachine, &type, ip, nullptr, gateway, &status), 416);
  // The type is judged before the address texts: DHCP is refused with 6, and the unusable texts
  // are not what the message names.
  EXPECT_EQ(device.SetNetworkConfig(NetworkDevice_LightMachine, NetworkType_DHCP, "a", "b", "c"), 6);
  EXPECT_STREQ(GetLastErrorMessage(), "Now we only support STATIC type");
  EXPECT_EQ(device.SetNetworkConfig(NetworkDevice_LightMachine, NetworkType_STATIC, "a", nullptr, "c"), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "NetworkType is STATIC But parameters is nullptr");
  EXPECT_EQ(Device{}.SetNetworkConfig(NetworkDevice_LightMachine, NetworkType_STATIC, "a", "b", "c"), 301);
  EXPECT_EQ(Device{}.GetNetworkInterfaceInfo(NetworkDevice_LightMachine, name, ip, netmask), 301);

  BrixInfo usb = BoardRecord("U");
  usb.port_type = 1;
  Device usb_device = ListOne(usb);
  // The port type is checked before the texts are used, so placeholders will do. Setting and
  // getting share the code 6 but word their messages differently.
  EXPECT_EQ(usb_device.SetNetworkConfig(NetworkDevice_LightMachine, NetworkType_STATIC, "a", "b", "c"), 6);
  EXPECT_STREQ(GetLastErrorMessage(), "this API only support GigE device");
  EXPECT_EQ(usb_device.GetNetworkConfig(NetworkDevice_LightMachine, &type, ip, netmask, gateway, &status), 6);
  EXPECT_STREQ(GetLastErrorMessage(), "Device Type is not GigE!");
  EXPECT_EQ(usb_device.GetNetworkInterfaceInfo(NetworkDevice_LightMachine, name, ip, netmask), 6);
}

}  // namespace
}  // namespace Zelk::Testing
