#pragma once

// Device management over doubles: a platform whose boards are in-memory boards that drive camera
// doubles on their trigger outputs, and a fixture that installs it on a fresh handle registry.

#include <gtest/gtest.h>
#include <zelk/device.h>
#include <zelk/system.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/board_double.h"
#include "support/triggered_camera_double.h"
#include "api/handle_registry.h"
#include "api/listed_device.h"
#include "api/platform.h"

namespace Zelk::Testing {

// A board double with the parts device management reaches beyond triggering: a calibration store,
// the static address it was given, temperatures, and a closed board refusing what a closed board
// refuses. Its open state may be asked from any thread.
class ApiBoard final : public BoardDouble {
 public:
  int Open() override {
    open_ = true;
    BoardDouble::Open();
    return 0;
  }
  bool IsOpen() override { return open_; }
  int Close() override {
    open_ = false;
    BoardDouble::Close();
    return 0;
  }
  int GetTriggerStatus(std::int32_t* status) override {
    return open_ ? BoardDouble::GetTriggerStatus(status) : BrixResult_Failure;
  }
  int GetCalibrationInfo(std::int32_t index, CalibrationInfo* info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return BrixResult_Failure;
    info->camera_index = index;
    info->param_norm = calibration[index].param_norm;
    info->param_535a = calibration[index].param_535a;
    return 0;
  }
  int SetCalibrationInfo(const CalibrationInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return BrixResult_Failure;
    if (info.camera_index == refuse_calibration_of) return BrixResult_IoError;
    calibration[info.camera_index] = info;
    return 0;
  }
  int SetIp(BrixNetworkConfig& config) override {
    std::lock_guard<std::mutex> lock(mutex_);
    static_address = config;
    return 0;
  }
  int GetTemperature(std::int32_t selector, float* value) override {
    if (!open_) return BrixResult_Failure;
    *value = selector == 0 ? 41.5f : 55.25f;
    return 0;
  }

  std::map<std::int32_t, CalibrationInfo> calibration;  // by camera index
  std::int32_t refuse_calibration_of = 0;               // the index whose write fails with 4
  BrixNetworkConfig static_address;

 private:
  std::atomic<bool> open_{false};
  std::mutex mutex_;
};

// A board's description as discovery reports it: a GigE current-generation board with a left
// camera and, when `right` is set, a right one, both of `manufacturer`.
inline BrixInfo BoardRecord(const std::string& serial, bool right = true, int manufacturer = 2) {
  BrixInfo info;
  info.serial_num = serial;
  info.product_id = "ZelkDuet";
  info.manufac_date = "20230101";
  info.fwversion = "v2.6.5_sim";
  info.status = 1;
  info.port_type = 2;
  info.camera_num = 2;
  info.cameras[0] = CameraInfo{4, manufacturer, 2, serial + "-L", ""};
  info.cameras[1] = CameraInfo{2, manufacturer, 2, right ? serial + "-R" : "", ""};
  info.dna = "dna-" + serial;
  info.hardware_version = 2;
  info.projector_support_color = 15;
  info.support_duet = right;
  info.support_solo = true;
  info.extended_capture_modes = true;
  info.workingdist_near_mm = 300;
  info.workingdist_far_mm = 900;
  info.network_method = 1;
  info.ip = "192.0.2.2";
  info.netmask = "255.255.255.0";
  info.gateway = "192.0.2.1";
  info.interface_ip = "192.0.2.1";
  info.interface_netmask = "255.255.255.0";
  info.interface_name = "zk0";
  return info;
}

// The platform of the doubles. Boards come from `boards` (what discovery answers now); each board
// object is an ApiBoard wired to the camera doubles made for its description. Manufacturer 9 has no
// backend, manufacturer 8 a camera whose creation throws.
class FakePlatform : public Platform {
 public:
  std::vector<BrixInfo> boards;
  std::map<std::string, CameraIpConfig> camera_addresses;  // by serial
  std::map<std::string, int> camera_states;                // by serial, the list's status
  std::vector<std::string> address_changes;                // "serial ip", in order
  bool refuse_boards = false;                              // BrixCreate gives null
  std::function<void()> while_listing;                     // runs inside each discovery

  std::atomic<int> boards_created{0};
  std::atomic<int> boards_destroyed{0};

  std::int32_t ListBrixInfos(BrixInfo* infos, std::int32_t max, std::int32_t mask) override {
    if (while_listing) while_listing();
    std::lock_guard<std::mutex> lock(mutex_);
    std::int32_t n = 0;
    for (const BrixInfo& board : boards) {
      if (n < max && (board.port_type & mask) != 0) infos[n++] = board;
    }
    return n;
  }
  Brix* BrixCreate(const BrixInfo& info) override {
    if (refuse_boards) return nullptr;
    auto* board = new ApiBoard();
    board->m_brix_info = info;
    board->time_scale = 0.02;
    std::lock_guard<std::mutex> lock(mutex_);
    last_board_ = board;
    ++boards_created;
    return board;
  }
  void BrixDestroy(Brix* brix) override {
    ++boards_destroyed;
    delete static_cast<ApiBoard*>(brix);
  }
  std::shared_ptr<Camera2D> CameraCreate(const CameraInfo& info) override {
    if (info.manufacturer == 9) return nullptr;
    if (info.manufacturer == 8) throw std::runtime_error("camera library could not start");
    auto camera = std::make_shared<TriggeredCameraDouble>(info, false, 8, 6);
    camera->time_scale = 0.02;
    std::lock_guard<std::mutex> lock(mutex_);
    if (last_board_ != nullptr) last_board_->Attach(info.index, camera.get());
    return camera;
  }
  int GetCameraIpConfig(int, const char* serial, CameraIpConfig* config, int* status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = camera_addresses.find(serial);
    if (found == camera_addresses.end()) return 214;
    *config = found->second;
    *status = camera_states.count(serial) != 0 ? camera_states[serial] : 1;
    return 0;
  }
  int SetCameraIpConfig(int, const char* serial, const CameraIpConfig& config) override {
    std::lock_guard<std::mutex> lock(mutex_);
    address_changes.push_back(std::string(serial) + " " + config.ip);
    camera_addresses[serial] = config;
    return 0;
  }

  // Changes what discovery answers, safely against a listing on another thread.
  void SetBoards(std::vector<BrixInfo> now) {
    std::lock_guard<std::mutex> lock(mutex_);
    boards = std::move(now);
  }

 private:
  std::mutex mutex_;
  ApiBoard* last_board_ = nullptr;
};

// A Device handle of any slot and id.
inline Device DeviceAt(std::uint32_t slot, std::int32_t id) {
  Device device;
  device.slot = slot;
  device.id = id;
  return device;
}

// Every handle system empty and fresh, as after load.
inline void ResetRegistry() {
  HandleRegistry& registry = Registry();
  registry.projectors.Reset();
  registry.cameras.Reset();
  registry.duets.Reset();
  registry.solos.Reset();
  for (std::uint32_t slot = 1; slot <= DeviceSystem::kCapacity; ++slot) registry.devices.At(slot).device.reset();
  registry.devices.Reset();
}

// A test on the doubles' platform, with a fresh registry.
class FakePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRegistry();
    UsePlatform(platform);
  }
  void TearDown() override {
    ResetRegistry();
    UsePlatform(nullptr);
  }

  // Lists with `board` the only board that answers; the device found, or the invalid handle.
  Device ListOne(const BrixInfo& board) {
    platform->SetBoards({board});
    std::vector<Device> devices;
    SystemListDevices(&devices, SystemListDeviceType::All);
    EXPECT_EQ(devices.size(), 1u);
    return devices.size() == 1 ? devices[0] : Device{};
  }

  // The board and camera objects of a listed device.
  ApiBoard& BoardOf(Handle device) {
    return static_cast<ApiBoard&>(Registry().devices.At(device.slot).device->Board());
  }
  std::shared_ptr<TriggeredCameraDouble> CameraOf(Handle device, int index) {
    return std::static_pointer_cast<TriggeredCameraDouble>(
        Registry().devices.At(device.slot).device->Acquisition().GetCamera(index));
  }

  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
};

}  // namespace Zelk::Testing
