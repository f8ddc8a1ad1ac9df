// Listings, Device::Destroy and the handles' operations from several threads at once. Every device
// operation finds either a live device or an invalid handle, never a freed one; meant to run under
// ThreadSanitizer as well as AddressSanitizer.

#include <gtest/gtest.h>
#include <zelk/camera.h>
#include <zelk/projector.h>
#include <zelk/system.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "api/device_slots.h"
#include "fake_platform.h"

namespace Zelk::Testing {
namespace {

using DeviceConcurrency = FakePlatformTest;

// One round of what an application does with a device handle that may vanish under it.
void UseDevice(Device device, int round) {
  // Results are ignored throughout, since another thread may destroy the device between any two
  // calls. A failed call is a normal outcome here; only a crash or a sanitizer report counts.
  DeviceInfo info;
  device.GetDeviceInfo(&info);
  char texts[4][2049];
  device.GetDeviceCalibrationData(texts[0], texts[1], texts[2], texts[3]);
  device.SetDeviceCalibrationData("norm", "535a", "norm", "535a");
  NetworkType type;
  char ip[16], netmask[16], gateway[16];
  int status = 0;
  device.GetNetworkConfig(NetworkDevice_LightMachine, &type, ip, netmask, gateway, &status);
  Projector projector = Projector::Create(device);
  if (projector.Open()) {
    projector.GetStatus(&status);
    projector.Close();
  }
  Projector::Destroy(projector);
  Camera camera = Camera::Create(device, CameraID_Left);
  camera.IsValid();
  Camera::Destroy(camera);
  // Adding the user's number to the round staggers this: user 0 destroys at its round 3, user 1 at
  // round 2 and user 2 at round 1, while the others may still hold the same handles.
  if (round % 7 == 3) Device::Destroy(device);
}

TEST_F(DeviceConcurrency, ListingWhileDevicesAreUsedAndDestroyedFromSeveralThreads) {
  const std::vector<BrixInfo> all = {BoardRecord("A"), BoardRecord("B"), BoardRecord("C", false)};
  platform->SetBoards(all);
  std::vector<Device> first;
  ASSERT_EQ(SystemListDevices(&first, SystemListDeviceType::All), 3);

  // Guards `listed` alone. Device calls run outside it, so they really overlap.
  std::mutex listed_mutex;
  std::vector<Device> listed = first;
  std::atomic<bool> done{false};
  std::thread lister([&] {
    // Cycling through the sets makes boards vanish and return; the empty one removes them all.
    const std::vector<std::vector<BrixInfo>> sets = {all, {all[0], all[2]}, {all[1]}, {}};
    for (int round = 0; round < 40; ++round) {
      platform->SetBoards(sets[round % sets.size()]);
      std::vector<Device> now;
      if (round % 5 == 4) {
        // Smaller than the full set of three: rounds 4 and 24 list all boards into two places, and
        // the assign below relies on `count` staying within them.
        Device array[2];
        std::size_t count = 0;
        SystemListDevices(array, 2, &count, SystemListDeviceType::All);
        now.assign(array, array + count);
      } else {
        SystemListDevices(&now, SystemListDeviceType::All);
      }
      std::lock_guard<std::mutex> lock(listed_mutex);
      // Old handles are never removed, so users keep meeting devices that have gone.
      listed.insert(listed.end(), now.begin(), now.end());
    }
    done = true;
  });
  std::vector<std::thread> users;
  for (int u = 0; u < 3; ++u) {
    users.emplace_back([&, u] {
      // At least ten rounds run even if the lister finishes first.
      for (int round = 0; !done || round < 10; ++round) {
        std::vector<Device> handles;
        {
          std::lock_guard<std::mutex> lock(listed_mutex);
          // Copies the newest six handles at most; the minimum keeps the start from falling before
          // the beginning of a shorter list. The copy is made under the lock because an insert may
          // move the elements.
          handles.assign(listed.end() - std::min<std::size_t>(listed.size(), 6), listed.end());
        }
        for (const Device& device : handles) UseDevice(device, round + u);
        if (u == 0) SystemFindDevice("B");
        if (u == 1) IsDeviceCameraConnected(handles.empty() ? Device{} : handles[0], 4);
      }
    });
  }
  // The lister goes first, because its `done` is what lets the users stop.
  lister.join();
  for (std::thread& user : users) user.join();

  // Whatever happened meanwhile, the registry is consistent: a listing of every board lists three.
  platform->SetBoards(all);
  std::vector<Device> last;
  EXPECT_EQ(SystemListDevices(&last, SystemListDeviceType::All), 3);
  for (const Device& device : last) EXPECT_TRUE(device.IsValid());
}

TEST_F(DeviceConcurrency, AConnectionQueryAnswersFromTheCameraWhileAListingRuns) {
  platform->SetBoards({BoardRecord("A")});
  std::vector<Device> devices;
  ASSERT_EQ(SystemListDevices(&devices, SystemListDeviceType::All), 1);
  ASSERT_EQ(CameraOf(devices[0], 4)->Open(), 0);

  std::mutex mutex;
  std::condition_variable changed;
  bool listing = false, release = false;
  // Runs inside the listing, on the lister's thread, and holds it there until `release` is set.
  // The flags and predicates make the handshake independent of which thread arrives first.
  platform->while_listing = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    listing = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  // Until the join, only EXPECT is used: an ASSERT that returned early would destroy a running
  // std::thread and end the process.
  std::thread lister([&] {
    std::vector<Device> again;
    SystemListDevices(&again, SystemListDeviceType::All);
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return listing; });
  }
  // The listing holds its lock now; the camera still answers for itself.
  EXPECT_TRUE(IsDeviceCameraConnected(devices[0], 4));
  // Closed directly on the double while the listing is still held, so the changed answer cannot
  // come from a finished listing.
  CameraOf(devices[0], 4)->Close();
  EXPECT_FALSE(IsDeviceCameraConnected(devices[0], 4));
  EXPECT_FALSE(IsDeviceCameraConnected(devices[0], 2 + 4));
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Must come before the join, or the lister would wait in the hook forever.
    release = true;
  }
  changed.notify_all();
  lister.join();
}

}  // namespace
}  // namespace Zelk::Testing
