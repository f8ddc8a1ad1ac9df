// The Basler pass of the camera IP-configuration listing and the Basler network change by broadcast,
// on simulated GigE cameras.

#include "camera/basler/basler_ip_config.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "camera/basler/basler_camera.h"
#include "camera/basler/basler_rig.h"
#include "camera/simulated_cameras.h"

namespace Zelk {
namespace {

using Sim::Testing::Cameras;
using Testing::BaslerGigE;
using Testing::BaslerUsb;
using Testing::SimulatedCameras;

// Holds the listed fields that vary between cameras, in a form that can be compared. In mode, 0 is
// DHCP, 1 a static address and 2 neither. In status, 1 is reachable, 2 held open by someone and 3
// on a subnet other than the host interface's.
struct Entry {
  int mode;
  std::string ip;
  std::string netmask;
  int status;
  std::string serial;
};

bool operator==(const Entry& a, const Entry& b) {
  return a.mode == b.mode && a.ip == b.ip && a.netmask == b.netmask && a.status == b.status && a.serial == b.serial;
}

// GoogleTest prints values through this operator, so a failed comparison names the camera and its
// settings instead of dumping bytes.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << e.serial << " mode " << e.mode << " " << e.ip << "/" << e.netmask << " status " << e.status;
}

// Manufacturer and gateway are the same for every simulated camera and are checked here once. The
// order of the listing is kept, because the tests pick entries by position, such as [2] for N3.
std::vector<Entry> Listed() {
  std::vector<CameraIpConfigEntry> entries;
  EXPECT_EQ(ListIpConfigBasler(&entries), 0);
  std::vector<Entry> listed;
  for (const CameraIpConfigEntry& e : entries) {
    EXPECT_EQ(e.manufacturer, 1);
    EXPECT_EQ(e.gateway, "192.0.2.1");
    listed.push_back(Entry{e.mode, e.ip, e.netmask, e.status, e.serial});
  }
  return listed;
}

// Each camera stands for one case the listing has to tell apart. The number passed to BaslerGigE
// ends the default address, so 11 gives 192.0.2.11.
Cameras NetworkCameras() {
  return Cameras{
      BaslerGigE("N1", 11),
      BaslerUsb("U1"),
      BaslerGigE("N2", 12, "acA640-120gm", {{"ip", {{"address", "192.0.2.12"}, {"mode", "dhcp"}}}}),
      BaslerGigE("N3", 13, "acA640-120gm", {{"ip", {{"address", "192.0.2.13"}, {"mode", "none"}}}}),
      // On another subnet than the host interface it is wired to.
      BaslerGigE("N4", 14, "acA640-120gm", {{"ip", {{"address", "198.51.100.14"}, {"gateway", "192.0.2.1"}}}}),
      BaslerGigE("N5", 15, "acA640-120gm", {{"owner", "another process"}}),
      BaslerGigE("N6", 16, "acA640-120gm", {{"connected", false}}),
  };
}

TEST(BaslerIpConfig, ListsEveryGigECameraInReachWithItsAddressingAndReachability) {
  SimulatedCameras cameras(NetworkCameras());
  // Seven cameras give five entries: U1 is not a GigE camera and N6 is not connected.
  const std::vector<Entry> expected = {
      {1, "192.0.2.11", "255.255.255.0", 1, "N1"}, {0, "192.0.2.12", "255.255.255.0", 1, "N2"},
      {2, "192.0.2.13", "255.255.255.0", 1, "N3"}, {1, "198.51.100.14", "255.255.255.0", 3, "N4"},
      {1, "192.0.2.15", "255.255.255.0", 2, "N5"},
  };
  EXPECT_EQ(Listed(), expected);

  // A camera this process holds open is occupied too.
  BaslerCameraGigE camera(CameraInfo{4, 1, 2, "N1", ""});
  ASSERT_EQ(camera.Open(), 0);
  EXPECT_EQ(Listed()[0].status, 2);
}

TEST(BaslerIpConfig, ChangesAreBroadcastAndTakenAtOnce) {
  SimulatedCameras cameras(NetworkCameras());
  CameraIpConfig config{1, "192.0.2.41", "255.255.0.0", "192.0.2.1"};
  LogCapture log;
  ASSERT_EQ(SetIpConfigBasler("N3", config), 0);
  EXPECT_TRUE(log.Mentions(
      "SetIpConfigBasler:Successfully changed IP configuration via broadcast for device [02:00:00:00:20:23] to "
      "[192.0.2.41]"));
  // The listing is read straight after the change, with no wait or reopening, and must already
  // show the new address, netmask and mode.
  EXPECT_EQ(Listed()[2], (Entry{1, "192.0.2.41", "255.255.0.0", 1, "N3"}));

  config.network_type = 0;
  ASSERT_EQ(SetIpConfigBasler("N1", config), 0);
  EXPECT_EQ(Listed()[0].mode, 0);
}

TEST(BaslerIpConfig, CodesOfARefusedChange) {
  CameraIpConfig config{1, "192.0.2.41", "255.255.255.0", "192.0.2.1"};
  {
    SimulatedCameras cameras(Cameras{BaslerUsb("U1")});
    LogCapture log;
    // Without any GigE camera the code is the same 214 as for an unknown serial; only the log
    // message tells the two apart.
    EXPECT_EQ(SetIpConfigBasler("U1", config), 214);
    EXPECT_TRUE(log.Mentions("SetIpConfigBasler:Not found Basler GigE camera!"));
  }
  SimulatedCameras cameras(NetworkCameras());
  LogCapture log;
  EXPECT_EQ(SetIpConfigBasler("N9", config), 214);
  EXPECT_TRUE(log.Mentions("SetIpConfigBasler:Not valid of N9 device"));
  // A null serial is treated as a camera that was not found.
  EXPECT_EQ(SetIpConfigBasler(nullptr, config), 214);
  CameraIpConfig neither = config;
  // Mode 2 can be reported by the listing, as for N3, but cannot be requested: a change accepts 0
  // or 1.
  neither.network_type = 2;
  EXPECT_EQ(SetIpConfigBasler("N1", neither), 401);
  EXPECT_TRUE(log.Mentions("SetIpConfigBasler:Only support Static or DHCP!"));
  // A camera held open and an address no device can hold are refused by the device.
  {
    BaslerCameraGigE camera(CameraInfo{4, 1, 2, "N3", ""});
    ASSERT_EQ(camera.Open(), 0);
    EXPECT_EQ(SetIpConfigBasler("N3", config), 411);
  }
  EXPECT_TRUE(
      log.Mentions("SetIpConfigBasler:Failed to change IP configuration via broadcast for device "
                   "[02:00:00:00:20:23]"));
  EXPECT_TRUE(
      log.Mentions("SetIpConfigBasler:This is not an error. The device may not support broadcast IP "
                   "configuration."));
  CameraIpConfig garbage = config;
  garbage.ip = "192.0.2.300";
  // 300 does not fit in one byte of an address. The refusal must leave the camera as it was, which
  // the next check confirms.
  EXPECT_EQ(SetIpConfigBasler("N1", garbage), 411);
  EXPECT_EQ(Listed()[0].ip, "192.0.2.11");
}

}  // namespace
}  // namespace Zelk
