#pragma once

// A simulated older board reached over the pseudo-terminal or TCP, with the scan record that
// opens it, for the device-layer tests.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/pelto/old_device.h"
#include "support/older_board_sim_helpers.h"

namespace Zelk::Pelto::Testing {

class SimulatedOlderDevice {
 public:
  // TCP boards also answer the UDP scan on the device side of the namespace.
  SimulatedOlderDevice(int32_t kind, std::vector<std::string> knobs) : kind_(kind) {
    knobs.insert(knobs.end(), {"--log", log_.Path()});
    if (kind == kDevicePortTcp) {
      lock_ = std::make_unique<Sim::DeviceSideLock>();
      knobs.insert(knobs.end(), {"--tcp", "192.0.2.2", "--udp-device", "zk1"});
    } else {
      knobs.push_back("--pty");
    }
    sim_ = std::make_unique<Sim::OlderBoardProcess>(OlderBoardScript(), knobs);
    if (!sim_->Ready()) return;
    ScannedDevice& d = device_;
    d.record.kind = kind;
    if (kind == kDevicePortTcp) {
      std::strcpy(d.record.name, "192.0.2.2");
      std::strcpy(d.record.socket.ip, "192.0.2.2");
      std::strcpy(d.record.socket.netmask, "255.255.255.0");
      d.record.socket.reachable = true;
      d.record.sector_size = 4096;
    } else {
      std::strncpy(d.record.name, sim_->PtyPath().c_str(), sizeof(d.record.name) - 1);
      std::strncpy(d.record.serial.name, sim_->PtyPath().c_str(), sizeof(d.record.serial.name) - 1);
      d.record.serial.vendor_id = 0x0403;
      d.record.serial.product_id = 0x6001;
      d.record.sector_size = 4096;
    }
    d.record.fw_date = 20210101;
  }

  bool Ready() const { return sim_->Ready(); }
  ScannedDevice& Device() { return device_; }
  const std::string& PtyPath() const { return sim_->PtyPath(); }
  // The requests the board received, waiting a little for the expected number.
  std::vector<nlohmann::json> Requests(size_t expected = 0) const {
    std::vector<nlohmann::json> requests = log_.Requests();
    for (int i = 0; i < 100 && requests.size() < expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      requests = log_.Requests();
    }
    return requests;
  }
  // Only the requests of one command id.
  std::vector<nlohmann::json> RequestsOf(int id) const {
    std::vector<nlohmann::json> out;
    for (const auto& r : Requests()) {
      if (r["id"] == id) out.push_back(r);
    }
    return out;
  }
  void Stop() { sim_->Stop(); }

 private:
  int32_t kind_;
  RequestLog log_;
  std::unique_ptr<Sim::DeviceSideLock> lock_;
  std::unique_ptr<Sim::OlderBoardProcess> sim_;
  ScannedDevice device_;
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace Zelk::Pelto::Testing
