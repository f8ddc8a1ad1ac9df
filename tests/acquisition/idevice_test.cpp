/*
 * Tests the device object around its collections: finding cameras by board index, closing, the
 * open count and its lock, and which exposure and brightness settings it accepts for the connected
 * board.
 */
#include "acquisition/idevice.h"

#include <gtest/gtest.h>

#include "support/double_rig.h"

namespace Zelk {
namespace {

using Testing::DoubleRig;
using Testing::MakeCameraDouble;

TEST(IDevice, KnowsItsCamerasByBoardIndex) {
  DoubleRig solo(nullptr, MakeCameraDouble(2));
  EXPECT_FALSE(solo.device->HasTwoCameras());
  EXPECT_EQ(solo.device->GetCamera(2), solo.right);
  EXPECT_EQ(solo.device->GetCamera(4), nullptr);
  // Without a left camera there is no buffer for index 4 either.
  EXPECT_EQ(solo.device->TakeBuffer(4), nullptr);
  EXPECT_EQ(solo.device->GetBrix(), &solo.board);
  DoubleRig duet(MakeCameraDouble(4), MakeCameraDouble(2));
  EXPECT_TRUE(duet.device->HasTwoCameras());
}

TEST(IDevice, ClosesLeftThenRightAndTheBoard) {
  DoubleRig duet(MakeCameraDouble(4), MakeCameraDouble(2));
  duet.device->CloseCameras();
  EXPECT_FALSE(duet.left->IsOpen());
  EXPECT_FALSE(duet.right->IsOpen());
  EXPECT_EQ(duet.device->CloseBrix(), 0);
  EXPECT_FALSE(duet.board.IsOpen());
}

TEST(IDevice, TheOpenCountIsChangedUnderTheOpenLock) {
  DoubleRig solo(MakeCameraDouble(4), nullptr);
  {
    // Held only inside this block, so the count is changed under the lock and read again after its
    // release.
    auto lock = solo.device->GetOpenLock();
    EXPECT_TRUE(lock.owns_lock());
    ++solo.device->GetOpenCount();
  }
  EXPECT_EQ(solo.device->GetOpenCount(), 1);
}

TEST(IDevice, LegalSettingsFollowTheBoard) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  CollectionParam3D patterns;
  struct Case {
    int hardware_version, calibrated_color, exposure_ms, brightness;
    bool legal;
  };
  // On version 2, calibrated color 8 refuses 10 ms and accepts 11, while color 4 accepts 3 ms and
  // refuses 101; brightness 0 is refused. Version 3 needs 20 ms, 19 being too short, and accepts
  // brightness 0.
  const Case cases[] = {{2, 4, 3, 240, true}, {2, 4, 101, 240, false}, {2, 8, 10, 240, false}, {2, 8, 11, 240, true},
                        {2, 4, 11, 0, false}, {3, 4, 19, 240, false},  {3, 4, 20, 0, true}};
  for (const Case& c : cases) {
    rig.board.m_brix_info.hardware_version = c.hardware_version;
    rig.board.m_brix_info.projector_calibration_color = c.calibrated_color;
    patterns.pattern_set.exposure_ms = c.exposure_ms;
    patterns.pattern_set.brightness = c.brightness;
    EXPECT_EQ(rig.device->IsCollectionParamLegal(patterns), c.legal) << c.exposure_ms << " " << c.brightness;
  }
  // The board keeps the last case's version 3. The default 11 ms of fusion_set passes there,
  // although 19 ms was refused for plain patterns.
  patterns.mode = kCollectMaxFusion;
  EXPECT_TRUE(rig.device->IsCollectionParamLegal(patterns));
  CollectionParam2D still;
  still.exposure_ms = 3;
  still.brightness = 0;
  EXPECT_TRUE(rig.device->IsCollectionParamLegal(still));  // a laser board (the last case) ignores brightness
  // Only the board version changes between the two checks of the same still.
  rig.board.m_brix_info.hardware_version = 2;
  EXPECT_FALSE(rig.device->IsCollectionParamLegal(still));
}

}  // namespace
}  // namespace Zelk
