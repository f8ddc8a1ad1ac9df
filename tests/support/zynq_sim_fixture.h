#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/zynq/zynq_brix.h"
#include "support/board_sim_fixture.h"

namespace Zelk {

// The simulated network board as a board object would be created for it.
inline BrixInfo SimBoardInfo(std::int32_t hardware_version = 2) {
  BrixInfo info;
  info.port_type = ZYNQPort::PortType_GigE;
  info.ip = kSimBoardIp;
  info.hardware_version = hardware_version;
  info.projector_calibration_color = 2;
  return info;
}

// A test against the simulated board: knobs, an optional rig, and a folder that receives the
// files written to the board.
class ZynqSimTest : public BoardSimTest {
 protected:
  void SetUp() override {
    ZELK_REQUIRE_NETNS();
    // Held for the whole test: between a Stop and the next Start no other test program may
    // bring up a board at the same address.
    device_side_ = std::make_unique<Sim::DeviceSideLock>();
    ASSERT_TRUE(device_side_->Held());
  }
  void TearDown() override {
    BoardSimTest::TearDown();
    device_side_.reset();
    if (!files_dir_.empty()) std::filesystem::remove_all(files_dir_);
  }

  // rig_board: the rig's "board" object (board fields and "stores"); null for the defaults.
  void StartBoard(const std::vector<std::string>& faults = {}, const nlohmann::json& rig_board = nullptr) {
    if (files_dir_.empty()) {
      char pattern[] = "/tmp/zelk-zynq-XXXXXX";
      ASSERT_NE(mkdtemp(pattern), nullptr);
      files_dir_ = pattern;
    }
    std::vector<std::string> args = {"--files-dir", files_dir_};
    if (!rig_board.is_null()) {
      const std::string rig = files_dir_ + "/rig.json";
      std::ofstream(rig) << nlohmann::json{{"board", rig_board}}.dump();
      args.push_back("--rig");
      args.push_back(rig);
    }
    ASSERT_TRUE(sim.Start(SourceDir(), faults, args));
  }

  std::unique_ptr<ZynqBrix> NewBoard(std::int32_t hardware_version = 2) {
    return std::make_unique<ZynqBrix>(SimBoardInfo(hardware_version), SimBoardPortInfo());
  }

  // The requests the board heard, in order.
  std::vector<nlohmann::json> Requests() {
    std::vector<nlohmann::json> requests;
    for (const std::string& line : sim.EventsOf("request")) requests.push_back(nlohmann::json::parse(line));
    return requests;
  }
  std::vector<nlohmann::json> RequestsOf(const std::string& type, const std::string& command_key = "",
                                         const std::string& command = "") {
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& event : Requests()) {
      const nlohmann::json& request = event["json"];
      if (request.value("str_Type", "") != type) continue;
      if (!command_key.empty() && request.value(command_key, "") != command) continue;
      found.push_back(event);
    }
    return found;
  }

  // The content of a file the board received; empty when it has none.
  std::vector<std::uint8_t> FileOnBoard(std::string path) {
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    for (char& c : path) {
      if (c == '/') c = '_';
    }
    std::ifstream in(files_dir_ + "/" + path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::unique_ptr<Sim::DeviceSideLock> device_side_;
  std::string files_dir_;
};

}  // namespace Zelk
