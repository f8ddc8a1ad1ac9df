#pragma once

// What the Solo and Duet test rigs share: a folder of their own for each test, the SDK stand-ins and the
// board simulator unloaded around it, and the steps from a rig file to a device listed through the public
// interface.

#include <gtest/gtest.h>
#include <zelk/system.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/device_slots.h"
#include "fake_platform.h"
#include "sim/board/rig_factory_store.h"
#include "sim/camera_sdk/common/camera_system.h"
#include "sim/render/rig.h"
#include "support/zynq_sim_fixture.h"

namespace Zelk::Testing {

// The board a rig is served by: its cameras, what the test changes of the board object and of the factory
// store fitted from the rig, and the board simulator's knobs.
struct RigBoard {
  std::string left_serial;
  std::string right_serial;  // empty: no right camera
  std::string board_serial;
  nlohmann::json board = nlohmann::json::object();
  nlohmann::json factory = nlohmann::json::object();
  std::vector<std::string> faults;
};

class SimulatedDevice : public ZynqSimTest {
 protected:
  void SetUp() override {
    ZynqSimTest::SetUp();
    if (IsSkipped()) return;
    ResetRegistry();
    UsePlatform(nullptr);
    char pattern[] = "/tmp/zelk-device-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    ResetRegistry();
    Sim::CameraSystem::Instance().Unload();
    ZynqSimTest::TearDown();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Where a rig's board draws its trigger line.
  std::string TriggerChannel() const { return dir_ + "/trigger"; }

  // Writes the rig, gives its cameras to the SDK stand-ins, starts its board and lists the device.
  Device StartRig(const nlohmann::json& rig_json, const RigBoard& spec) {
    const std::string path = dir_ + "/rig.json";
    std::ofstream(path) << rig_json.dump(2);
    std::string error;
    EXPECT_TRUE(Sim::LoadRigFile(path, &rig_, &error)) << error;
    EXPECT_EQ(Sim::CameraSystem::Instance().Load(path), Sim::SimStatus::Ok)
        << Sim::CameraSystem::Instance().LastError();
    nlohmann::json factory;
    EXPECT_TRUE(Sim::RigFactoryStore(rig_, &factory, &error)) << error;
    factory.update(spec.factory);
    nlohmann::json board = {{"trigger_channel", TriggerChannel()},
                            {"left_camera_type", 2},
                            {"left_camera_sn", spec.left_serial},
                            {"right_camera_type", 2},
                            {"right_camera_sn", spec.right_serial},
                            {"hardware_version", rig_.board.hardware_version},
                            {"factory", factory}};
    board.update(spec.board);
    board.erase("stores");
    StartBoard(spec.faults, board);
    const Device device = SystemFindDevice(spec.board_serial.c_str());
    EXPECT_TRUE(device.IsValid()) << GetLastErrorMessage();
    return device;
  }

 public:
  static std::shared_ptr<ListedDevice> Listed(const Device& device) { return FindDevice(device); }

  const Sim::Rig& rig() const { return rig_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  Sim::Rig rig_;
};

// The pixels of a map with a point: a finite z.
inline int PointCount(PointMap map) {
  const Size size = map.GetSize();
  const double* xyz = map.GetPointDataConstPtr();
  int points = 0;
  for (int i = 0; i < size.width * size.height; ++i) points += std::isfinite(xyz[3 * i + 2]) ? 1 : 0;
  return points;
}

}  // namespace Zelk::Testing
