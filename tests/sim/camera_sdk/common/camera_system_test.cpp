/*
 * Drives the process-wide CameraSystem through loading a rig, finding its cameras by vendor and
 * serial number, and unloading it. Rigs come from an explicit path or from the environment
 * variable. Because the instance is shared, the tests unload it when they are done so that no
 * cameras carry over.
 */
#include "sim/camera_sdk/common/camera_system.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/camera_test_rig.h"

namespace Zelk::Sim {
namespace {

using Testing::Cameras;
using Testing::SmallCamera;
using Testing::TestRig;

TEST(CameraSystem, ListsTheRigsCamerasByVendorAndAddsVendorFeatures) {
  TestRig rig(
      Cameras{SmallCamera("H0", {{"vendor", 2}}), SmallCamera("B0", {{"vendor", 1}, {"board_index", 2}}),
              SmallCamera("H1", {{"vendor", 2}, {"features", {{"GevSCPD", {{"kind", "int"}, {"value", 7}}}}}})});
  CameraSystem& system = CameraSystem::Instance();
  ASSERT_EQ(system.Load(rig.path()), SimStatus::Ok) << system.LastError();
  const auto hik = system.Cameras(2);
  ASSERT_EQ(hik.size(), 2u);
  EXPECT_EQ(hik[0]->Serial(), "H0");
  EXPECT_EQ(hik[0]->BoardIndex(), 4);
  EXPECT_EQ(hik[0]->VendorName(), "Hikrobot");
  EXPECT_EQ(system.Find(1, "B0")->BoardIndex(), 2);
  // Serial numbers are looked up within a vendor, so H0 of vendor 2 is not found under vendor 1.
  EXPECT_EQ(system.Find(1, "H0"), nullptr);
  EXPECT_TRUE(system.Cameras(3).empty());

  // A vendor's own feature; the rig's change of it still holds.
  Feature packet_delay;
  packet_delay.name = "GevSCPD";
  packet_delay.max = 1000;
  // The feature reaches cameras that are already loaded. H1 keeps the 7 from its rig entry but
  // takes the new maximum, so 1001 is out of range; H0 gains the feature as well.
  ASSERT_TRUE(system.SetVendorFeatures(2, {packet_delay}));
  auto camera = system.Find(2, "H1");
  ASSERT_EQ(camera->Open("test"), SimStatus::Ok);
  int64_t value = 0;
  ASSERT_EQ(camera->GetInt("GevSCPD", &value), SimStatus::Ok);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(camera->SetInt("GevSCPD", 1001), SimStatus::OutOfRange);
  EXPECT_TRUE(system.Find(2, "H0")->HasFeature("GevSCPD"));
  camera->Close();
  system.Unload();
}

TEST(CameraSystem, FindsTheRigThroughItsEnvironmentVariable) {
  TestRig rig(Cameras{SmallCamera("E0", {{"vendor", 3}})});
  CameraSystem& system = CameraSystem::Instance();
  // EnsureLoaded keeps a rig that is already loaded, so the system must be empty for the variable
  // to be read.
  system.Unload();
  ASSERT_EQ(setenv(CameraSystem::kRigVariable, rig.path().c_str(), 1), 0);
  EXPECT_EQ(system.EnsureLoaded(), SimStatus::Ok);
  unsetenv(CameraSystem::kRigVariable);
  EXPECT_EQ(system.RigPath(), rig.path());
  ASSERT_EQ(system.Cameras(3).size(), 1u);
  EXPECT_EQ(system.EnsureLoaded(), SimStatus::Ok);  // keeps what it has
  EXPECT_EQ(system.Cameras(3).size(), 1u);

  const std::string broken = rig.path() + ".broken";
  std::ofstream(broken) << "{\"cameras\": [{\"width\": 8}]}";
  // A failed load does not fall back to the previous rig: the camera of vendor 3 is gone
  // afterwards.
  EXPECT_EQ(system.Load(broken), SimStatus::InvalidArgument);
  EXPECT_FALSE(system.LastError().empty());
  EXPECT_TRUE(system.Cameras(3).empty());
  system.Unload();
  EXPECT_EQ(system.EnsureLoaded(), SimStatus::Ok);  // no variable: no cameras
  EXPECT_TRUE(system.Cameras(3).empty());
  system.Unload();
}

}  // namespace
}  // namespace Zelk::Sim
