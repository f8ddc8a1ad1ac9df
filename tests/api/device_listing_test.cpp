// Listing and finding devices over the doubles' platform: slots, rebuilds, what is kept and what goes.

#include <gtest/gtest.h>
#include <zelk/projector.h>
#include <zelk/system.h>

#include <string>
#include <vector>

#include "api/device_slots.h"
#include "fake_platform.h"

namespace Zelk::Testing {
namespace {

// Runs each listing through List, which also checks that the returned count equals the vector's
// size. Tests tell devices apart by slot and id, and reach the object behind a handle through
// Object.
class Listing : public FakePlatformTest {
 protected:
  std::vector<Device> List(SystemListDeviceType::Enum type = SystemListDeviceType::All) {
    std::vector<Device> devices;
    const int n = SystemListDevices(&devices, type);
    EXPECT_EQ(n, static_cast<int>(devices.size()));
    return devices;
  }
  static std::vector<std::uint32_t> Slots(const std::vector<Device>& devices) {
    std::vector<std::uint32_t> slots;
    for (const Device& d : devices) slots.push_back(d.slot);
    return slots;
  }
  // The raw pointer is borrowed. A listing that drops the device, or Device::Destroy, ends its
  // use, so look it up again after such a call.
  ListedDevice* Object(Handle device) { return FindDevice(device).get(); }
};

// Slots are handed out from 128 downwards, so A gets 128 and B gets 127. The second listing walks
// the used slots from the most recently allocated one, which puts B first and makes second[1] the
// device A.
TEST_F(Listing, SlotsFromTheTopThenKnownDevicesRebuiltInTheOrderOfTheUsedSlots) {
  platform->boards = {BoardRecord("A"), BoardRecord("B")};
  const std::vector<Device> first = List();
  EXPECT_EQ(Slots(first), (std::vector<std::uint32_t>{128, 127}));
  EXPECT_EQ(first[0].id, 0);
  ListedDevice* a = Object(first[0]);
  // Holding the old camera keeps its memory in use, so the new camera cannot land at the same
  // address and make the inequality below fail by chance.
  const std::shared_ptr<Camera2D> a_camera = a->Acquisition().GetCamera(4);

  const std::vector<Device> second = List();
  EXPECT_EQ(Slots(second), (std::vector<std::uint32_t>{127, 128}));
  EXPECT_EQ(second[1].id, first[0].id);
  EXPECT_TRUE(first[0].IsValid());
  // Same handles, new board and camera objects.
  EXPECT_EQ(platform->boards_created, 4);
  // Two listings of two boards create four board objects. The first pair is gone although a camera
  // of A is still held here.
  EXPECT_EQ(platform->boards_destroyed, 2);
  EXPECT_NE(Object(first[0])->Acquisition().GetCamera(4), a_camera);
  EXPECT_EQ(GetLastError(), 0);
}

TEST_F(Listing, AVanishedClosedDeviceIsDestroyedAnOpenOneStaysListed) {
  platform->boards = {BoardRecord("A"), BoardRecord("B")};
  const std::vector<Device> devices = List();
  // devices[1] is B in slot 127. Its open projector is what carries it through the empty listing
  // below, while the closed A is dropped.
  Projector projector = Projector::Create(devices[1]);
  ASSERT_TRUE(projector.Open());

  platform->boards.clear();
  const std::vector<Device> now = List();
  EXPECT_FALSE(devices[0].IsValid());
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].slot, devices[1].slot);
  EXPECT_TRUE(projector.IsOpen());
  EXPECT_EQ(platform->boards_created, 2);  // the open device was not rebuilt

  // A camera held open keeps its device too.
  platform->boards = {BoardRecord("C")};
  std::vector<Device> with_c = List();
  // The known B comes first and the new C second. If entry 1 were B, opening its camera would not
  // save C, and the count after the next clear would be 1 instead of 2.
  ASSERT_EQ(with_c.size(), 2u);
  ASSERT_EQ(CameraOf(with_c[1], 4)->Open(), 0);
  platform->boards.clear();
  EXPECT_EQ(List().size(), 2u);
  EXPECT_TRUE(with_c[1].IsValid());
}

TEST_F(Listing, ListingTypeNoneFindsNoBoard) {
  platform->boards = {BoardRecord("A")};
  const std::vector<Device> devices = List();
  // A listing that finds no board treats the closed A like a vanished one, so asking for None also
  // destroys the known device.
  EXPECT_TRUE(List(SystemListDeviceType::None).empty());
  EXPECT_FALSE(devices[0].IsValid());
  // Port type 1 is listed as USB, so the GigE filter passes the record over and the USB filter
  // takes it.
  platform->boards[0].port_type = 1;
  EXPECT_TRUE(List(SystemListDeviceType::GigE).empty());
  EXPECT_EQ(List(SystemListDeviceType::USB).size(), 1u);
}

TEST_F(Listing, RecordsWithoutSerialOrNetworkStateMakeNoDevice) {
  BrixInfo nameless = BoardRecord("");
  BrixInfo conflicted = BoardRecord("");
  // A dna of its own keeps the second record from being taken for the same board as the first.
  // Neither has a serial number, yet one device results, and its serial text stays empty.
  conflicted.dna = "other";
  conflicted.status = 3;
  platform->boards = {nameless, conflicted};
  const std::vector<Device> devices = List();
  ASSERT_EQ(devices.size(), 1u);
  DeviceInfo info;
  ASSERT_TRUE(devices[0].GetDeviceInfo(&info));
  EXPECT_STREQ(info.sn, "");
}

TEST_F(Listing, SkylornProductsLeaveNoSlot) {
  BrixInfo hidden = BoardRecord("S");
  hidden.product_id = "SkylornX";
  platform->boards = {hidden, BoardRecord("A")};
  const std::vector<Device> devices = List();
  ASSERT_EQ(devices.size(), 1u);
  // The hidden record comes first and uses up slot 128 before it is given back, so A lands in 127.
  // The free count of 127 out of 128 shows that nothing stays occupied but A.
  EXPECT_EQ(devices[0].slot, 127u);
  EXPECT_EQ(Registry().devices.FreeCount(), 127u);
}

TEST_F(Listing, ARecordWithoutBoardObjectIsSkippedAndAKnownOneReleased) {
  platform->boards = {BoardRecord("A")};
  const std::vector<Device> devices = List();
  // From here the platform hands out no board object. The known A cannot be rebuilt, so it leaves
  // the list and its slot returns, giving 128 free slots again.
  platform->refuse_boards = true;
  EXPECT_TRUE(List().empty());
  EXPECT_FALSE(devices[0].IsValid());
  EXPECT_EQ(Registry().devices.FreeCount(), 128u);
}

TEST_F(Listing, CamerasWithoutBackendOrFailingToStartLeaveTheirEntryEmpty) {
  platform->boards = {BoardRecord("N", true, 9), BoardRecord("T", true, 8)};
  const std::vector<Device> devices = List();
  ASSERT_EQ(devices.size(), 2u);
  // A camera that cannot be made does not cost the device its place in the list. Both camera
  // entries, 4 and 2, are null instead, so callers of GetCamera have to check.
  for (const Device& d : devices) {
    EXPECT_EQ(Object(d)->Acquisition().GetCamera(4), nullptr);
    EXPECT_EQ(Object(d)->Acquisition().GetCamera(2), nullptr);
  }
}

TEST_F(Listing, AFullDeviceSystemSkipsTheRemainingBoards) {
  for (int i = 0; i < 130; ++i) platform->boards.push_back(BoardRecord("B" + std::to_string(i), false));
  const std::vector<Device> devices = List();
  // Of 130 boards, 128 fill the slots and 2 are left out without an error. No board object is
  // created for those two.
  EXPECT_EQ(devices.size(), 128u);
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_EQ(platform->boards_created, 128);
}

TEST_F(Listing, KnownBoardsAreRecognisedByDnaThenAddress) {
  platform->boards = {BoardRecord("A")};
  const std::vector<Device> devices = List();
  platform->boards[0].ip = "192.0.2.77";  // same dna, new address
  std::vector<Device> again = List();
  ASSERT_EQ(again.size(), 1u);
  // The unchanged slot shows that the dna alone was enough to recognise the board. The rebuilt
  // device then describes the new address.
  EXPECT_EQ(again[0].slot, devices[0].slot);
  EXPECT_EQ(Object(again[0])->Description().ip, "192.0.2.77");
}

TEST_F(Listing, ArrayFormReturnsTheCountAndNeverDestroysAnOpenDevice) {
  platform->boards = {BoardRecord("A"), BoardRecord("B"), BoardRecord("C")};
  std::vector<Device> all = List();
  Projector projector = Projector::Create(all[0]);
  ASSERT_TRUE(projector.Open());

  // Listed as C, B, A (the most recently allocated slot first): C fits, B goes, A is open and stays.
  Device one[1];
  // The odd start value makes it visible that the call writes the count.
  std::size_t count = 99;
  // The return value counts the devices found, 3, while count tells how many handles were written,
  // 1. A full array is not an error.
  EXPECT_EQ(SystemListDevices(one, 1, &count, SystemListDeviceType::All), 3);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_EQ(one[0].slot, all[2].slot);
  EXPECT_TRUE(all[2].IsValid());
  EXPECT_FALSE(all[1].IsValid());
  EXPECT_TRUE(all[0].IsValid());
  EXPECT_TRUE(projector.IsOpen());

  // Still registered, it is listed again.
  std::vector<Device> again = List();
  EXPECT_EQ(again.size(), 3u);
  // C and A are still known and come first in the same order as before, so A is entry 1. B was
  // destroyed and rejoins behind them as a new device.
  EXPECT_EQ(again[1].slot, all[0].slot);

  // A null array or a null count is refused with 416 and a result of 0, which differs from an
  // empty listing by the error code.
  EXPECT_EQ(SystemListDevices(nullptr, 1, &count, SystemListDeviceType::All), 0);
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_EQ(SystemListDevices(one, 1, nullptr, SystemListDeviceType::All), 0);
  EXPECT_EQ(GetLastError(), 416);
}

TEST_F(Listing, NullVectorIsRefused) {
  EXPECT_EQ(SystemListDevices(static_cast<std::vector<Device>*>(nullptr), SystemListDeviceType::All), 0);
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "pdevices is nullptr!");
}

TEST_F(Listing, FindBySerialNumber) {
  platform->boards = {BoardRecord("A"), BoardRecord("B")};
  // No listing precedes this call: the search lists the boards itself. A is registered on the way
  // and takes slot 128, which is why B is found in 127.
  const Device b = SystemFindDevice("B");
  EXPECT_TRUE(b.IsValid());
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_EQ(b.slot, 127u);

  const Device none = SystemFindDevice("ZZ9");
  EXPECT_FALSE(none.IsValid());
  // A failed search returns a handle with slot 0, which no listed device has, and the message ends
  // with the serial number asked for.
  EXPECT_EQ(none.slot, 0u);
  EXPECT_EQ(GetLastError(), 301);
  EXPECT_STREQ(GetLastErrorMessage(), "Device not found! ZZ9");
  EXPECT_TRUE(b.IsValid());  // the devices found stay registered

  SystemFindDevice(nullptr);
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "serialNumber is nullptr");
}

}  // namespace
}  // namespace Zelk::Testing
