// The Projector handle over the doubles' platform: guards and codes, the settings it writes, the
// camera masks it sends, and stale copies.

#include <gtest/gtest.h>
#include <zelk/projector.h>
#include <zelk/system.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fake_platform.h"

namespace Zelk::Testing {
namespace {

// Drives one Projector handle against a fake board and checks what each call returns, which error
// code it leaves, and what arrived in the board's settings. SetUp lists one board, so each test
// starts with a valid handle on a closed board and calls Open itself if it needs more. The device
// and projector members are shared by the test bodies, while BoardOf and Settings look behind the
// handle at the board's own state. TearDown waits for a running projection to end before the
// platform goes away.
class ProjectorHandle : public FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    device = ListOne(BoardRecord("A"));
    projector = Projector::Create(device);
  }
  void TearDown() override {
    WaitForStandby();
    FakePlatformTest::TearDown();
  }
  void WaitForStandby() {
    // Starts at 2, the running status. The loop ends when the status changes or the query fails,
    // as it does on a closed or destroyed board. 2500 polls of 2 ms bound the wait at roughly five
    // seconds, so a board that never stops cannot hang the suite.
    int status = 2;
    for (int i = 0; i < 2500 && projector.GetStatus(&status) && status == 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  BrixSettings& Settings() { return BoardOf(device).m_brix_settings; }

  Device device;
  Projector projector;
};

TEST_F(ProjectorHandle, CreateAndTheGuardsOfInvalidAndClosedHandles) {
  // A successful Create hands out a nonzero slot and leaves error 0; a refused one returns slot 0
  // with a code of its own.
  EXPECT_EQ(projector.slot, 128u);
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_EQ(Projector::Create(Device{}).slot, 0u);
  EXPECT_EQ(GetLastError(), 301);
  EXPECT_STREQ(GetLastErrorMessage(), "The device used to create Projector is invalid!");

  // A default handle fails with 250 before its arguments matter: the null lists below are never
  // blamed. A valid handle on a closed board gives 251 instead.
  Projector invalid;
  EXPECT_FALSE(invalid.IsValid());
  EXPECT_FALSE(invalid.Open());
  EXPECT_EQ(GetLastError(), 250);
  EXPECT_FALSE(invalid.StopProject());
  EXPECT_EQ(GetLastError(), 250);
  EXPECT_FALSE(invalid.ProjectAndTrigger(1, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), 250);

  EXPECT_FALSE(projector.IsOpen());
  EXPECT_FALSE(projector.SetBrightness(200));
  EXPECT_EQ(GetLastError(), 251);
  unsigned char brightness = 0;
  EXPECT_FALSE(projector.GetBrightness(&brightness));
  EXPECT_EQ(GetLastError(), 251);
  EXPECT_FALSE(projector.Close());
  EXPECT_EQ(GetLastError(), 251);
  const unsigned short patterns[] = {0};
  EXPECT_FALSE(projector.Project(1, patterns, 1));
  EXPECT_EQ(GetLastError(), 251);
  // A closed board fails at the status query with its own code.
  const unsigned short cameras[] = {1};
  EXPECT_FALSE(projector.ProjectAndTrigger(1, cameras, 1, patterns, 1));
  EXPECT_EQ(GetLastError(), 1);
  EXPECT_STREQ(GetLastErrorMessage(), "Device can not get status!");
}

TEST_F(ProjectorHandle, SettingsAndTemperaturesOfAnOpenBoard) {
  ASSERT_TRUE(projector.Open());
  EXPECT_EQ(GetLastError(), 0);
  ASSERT_TRUE(projector.SetBrightness(200));
  unsigned char brightness = 0;
  ASSERT_TRUE(projector.GetBrightness(&brightness));
  EXPECT_EQ(brightness, 200);
  ASSERT_TRUE(projector.SetIlluminationTime(15000));
  unsigned int us = 0;
  ASSERT_TRUE(projector.GetIlluminationTime(&us));
  EXPECT_EQ(us, 15000u);
  ASSERT_TRUE(projector.SetProjectorColor(ProjectorColor_White));
  ProjectorColor color = ProjectorColor_None;
  ASSERT_TRUE(projector.GetProjectorColor(&color));
  EXPECT_EQ(color, ProjectorColor_White);
  float celsius = 0;
  ASSERT_TRUE(projector.GetProjectorTemperature(&celsius));
  EXPECT_EQ(celsius, 41.5f);
  ASSERT_TRUE(projector.GetSocTemperature(&celsius));
  EXPECT_EQ(celsius, 55.25f);
  EXPECT_FALSE(projector.GetSocTemperature(nullptr));
  EXPECT_EQ(GetLastError(), 416);
}

TEST_F(ProjectorHandle, ProjectWritesThePatternListAndRefusesMoreThan32) {
  ASSERT_TRUE(projector.Open());
  std::vector<unsigned short> patterns(33);
  // Descending values 40, 39, ... make each position recognisable: index 31 holds 40 - 31 = 9.
  for (unsigned short k = 0; k < 33; ++k) patterns[k] = static_cast<unsigned short>(40 - k);
  // A marker no call here would write. Still finding 7 after the refusal shows that the 33
  // patterns were turned down before the settings were touched.
  Settings().patterns_num = 7;
  EXPECT_FALSE(projector.Project(1, patterns.data(), 33));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "img_num > PATTERNS_NUM_MAX, 33");
  EXPECT_EQ(Settings().patterns_num, 7);

  // 32 is the largest count accepted, one below the refused list.
  ASSERT_TRUE(projector.Project(2, patterns.data(), 32));
  EXPECT_EQ(Settings().patterns_num, 32);
  EXPECT_EQ(Settings().rounds, 2);
  EXPECT_EQ(Settings().image_array[31], 9);
  // The next Project needs a board in standby, so this run is stopped first.
  ASSERT_TRUE(projector.StopProject());

  // A null list is fine as long as the count is 0. Only the count is then written: image_array[0]
  // keeps the 40 of the previous call, so readers must go by patterns_num. Null with a count of 3
  // is refused.
  ASSERT_TRUE(projector.Project(1, nullptr, 0));
  EXPECT_EQ(Settings().patterns_num, 0);
  EXPECT_EQ(Settings().image_array[0], 40);
  EXPECT_FALSE(projector.Project(1, nullptr, 3));
  EXPECT_EQ(GetLastError(), 416);
}

TEST_F(ProjectorHandle, ANewProjectionWaitsForStandby) {
  ASSERT_TRUE(projector.Open());
  // Set before the trigger so that the status stays at 2 and the second projection meets a busy
  // board, whatever the timing.
  BoardOf(device).stuck_running = true;
  const unsigned short patterns[] = {1, 2};
  const unsigned short cameras[] = {1};
  ASSERT_TRUE(projector.ProjectAndTrigger(1, cameras, 1, patterns, 2));
  int status = 0;
  ASSERT_TRUE(projector.GetStatus(&status));
  EXPECT_EQ(status, 2);
  // The refusal carries the status it saw at the end of its message.
  EXPECT_FALSE(projector.Project(1, patterns, 2));
  EXPECT_EQ(GetLastError(), 500);
  EXPECT_STREQ(GetLastErrorMessage(), "Trigger Status is not Standby , 2");
  ASSERT_TRUE(projector.StopProject());
}

TEST_F(ProjectorHandle, CameraMasks) {
  ASSERT_TRUE(projector.Open());
  const unsigned short patterns[] = {3};
  // Camera 2 contributes 2 to the mask and camera 1 contributes 4, so {1, 2} gives 4 + 2 = 6.
  // Camera 3 is accepted but adds nothing, and an empty list gives 0. A repeated camera is refused
  // even when the repeats are not neighbours, as in {2, 1, 2}.
  struct Case {
    std::vector<unsigned short> cameras;
    bool accepted;
    int mask;
  };
  const Case cases[] = {{{1, 2}, true, 6},  {{2}, true, 2},        {{3}, true, 0},       {{}, true, 0},
                        {{1, 1}, false, 0}, {{2, 1, 2}, false, 0}, {{1, 3, 1}, false, 0}};
  for (const Case& c : cases) {
    // 0 is a valid mask, so -1 tells a written 0 from a mask that was never sent.
    Settings().cameras = -1;
    const bool accepted =
        projector.ProjectAndTrigger(1, c.cameras.data(), static_cast<unsigned short>(c.cameras.size()), patterns, 1);
    EXPECT_EQ(accepted, c.accepted) << c.cameras.size();
    if (c.accepted) {
      EXPECT_EQ(Settings().cameras, c.mask);
      // The settings show what was written; this shows the mask the board actually started with.
      EXPECT_EQ(BoardOf(device).Started().back().cameras, c.mask);
    } else {
      EXPECT_EQ(GetLastError(), 416);
      EXPECT_EQ(Settings().cameras, -1);  // nothing reached the board
    }
    // Without this wait an accepted case could still be running, and the next one would fail with
    // 500 for being busy instead of being judged on its cameras.
    WaitForStandby();
  }
  // An empty camera list may be null, but a null list with a count of 2 may not.
  EXPECT_FALSE(projector.ProjectAndTrigger(1, nullptr, 2, patterns, 1));
  EXPECT_EQ(GetLastError(), 416);
}

TEST_F(ProjectorHandle, TheBoardsOwnChecksRefuseOutOfRangeSettings) {
  ASSERT_TRUE(projector.Open());
  // The setter takes 0 without complaint; the refusal only comes when a projection is started with
  // it.
  ASSERT_TRUE(projector.SetBrightness(0));
  const unsigned short patterns[] = {3};
  const unsigned short cameras[] = {1};
  EXPECT_FALSE(projector.ProjectAndTrigger(1, cameras, 1, patterns, 1));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_EQ(Settings().patterns_num, 1);  // written before the board refused
}

TEST_F(ProjectorHandle, DestroyClosesTheBoardAndZeroesTheHandle) {
  ASSERT_TRUE(projector.Open());
  // The copy keeps the old slot value, since Destroy zeroes only the handle passed to it. It must
  // still turn invalid, because validity follows the projector behind the handle.
  Projector copy = projector;
  Projector::Destroy(projector);
  EXPECT_EQ(projector.slot, 0u);
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_FALSE(BoardOf(device).IsOpen());
  EXPECT_FALSE(copy.IsValid());
  // A second Destroy reports 250, both through the zeroed handle and through the copy that still
  // names the old slot.
  Projector::Destroy(projector);
  EXPECT_EQ(GetLastError(), 250);
  Projector::Destroy(copy);
  EXPECT_EQ(GetLastError(), 250);
}

TEST_F(ProjectorHandle, AStaleCopyNeverDrivesTheDeviceThatTakesTheSlotLater) {
  const Projector copy = projector;
  Device::Destroy(device);
  EXPECT_FALSE(copy.IsValid());
  // Replaces the listed board, so the next listing finds a different device.
  platform->boards = {BoardRecord("B")};
  std::vector<Device> devices;
  SystemListDevices(&devices, SystemListDeviceType::All);
  // The new board has to land in the freed slot; otherwise the checks below would not show that a
  // reused slot number is told apart from the old one.
  ASSERT_EQ(devices[0].slot, device.slot);
  Projector stale = copy;
  EXPECT_FALSE(stale.IsValid());
  EXPECT_FALSE(stale.Open());
  EXPECT_EQ(GetLastError(), 250);
  // The refused Open must also leave the new board untouched.
  EXPECT_FALSE(BoardOf(devices[0]).IsOpen());
}

}  // namespace
}  // namespace Zelk::Testing
