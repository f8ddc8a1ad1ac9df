#pragma once

// Small rigs of simulated cameras for tests, each in a fresh folder with its trigger channel, and what
// tests need around them: a board-side sender of trigger events and a sink that keeps the frames.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/camera_sdk/common/sim_camera.h"
#include "sim/camera_sdk/common/trigger_event.h"

namespace Zelk::Sim::Testing {

// A 64 × 48 camera that stamps its frames, 1 ms exposures and 0.2 ms readout; `fields` replace or add
// keys of the camera's description.
inline nlohmann::json SmallCamera(const std::string& serial, const nlohmann::json& fields = nlohmann::json::object()) {
  nlohmann::json camera = {{"serial", serial},
                           {"width", 64},
                           {"height", 48},
                           {"intrinsics", {{"fx", 80}, {"fy", 80}, {"cx", 31.5}, {"cy", 23.5}}},
                           {"pose", {{"position", {-50, 0, 0}}, {"look_at", {0, 0, 500}}}},
                           {"frames", "stamp"},
                           {"readout_us", 200},
                           {"features", {{"ExposureTime", {{"value", 1000}}}}}};
  camera.update(fields);
  return camera;
}

using Cameras = std::vector<nlohmann::json>;

// A rig file in a fresh folder; its board's trigger channel is the folder "trigger" beside it.
class TestRig {
 public:
  explicit TestRig(const Cameras& cameras, const nlohmann::json& board = nlohmann::json::object()) {
    char pattern[] = "/tmp/zelk-rig-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    nlohmann::json board_fields = {{"trigger_channel", "trigger"}};
    board_fields.update(board);
    const nlohmann::json rig = {
        {"cameras", cameras},
        {"board", board_fields},
        {"projector",
         {{"width", 1280},
          {"height", 800},
          {"intrinsics", {{"fx", 1200}, {"fy", 1050}, {"cx", 639.5}, {"cy", 399.5}}},
          {"pose", {{"position", {50, 0, 2}}, {"look_at", {0, 0, 500}}}}}},
        {"scene", {{"planes", {{{"point", {0, 0, 500}}, {"normal", {0, 0, -1}}, {"albedo", 0.8}}}}}},
        {"light", {{"ambient", 2.0}, {"projector", 40.0}}}};
    std::ofstream(path()) << rig.dump(2);
  }
  ~TestRig() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  TestRig(const TestRig&) = delete;
  TestRig& operator=(const TestRig&) = delete;

  std::string path() const { return dir_ + "/rig.json"; }
  std::string channel() const { return dir_ + "/trigger"; }

  // Camera `index` of the rig, not yet open.
  std::shared_ptr<SimCamera> Camera(int index = 0) const {
    auto rig = std::make_shared<Rig>();
    std::string error;
    EXPECT_TRUE(LoadRigFile(path(), rig.get(), &error)) << error;
    auto camera = SimCamera::Create(rig, index, &error);
    EXPECT_NE(camera, nullptr) << error;
    return camera;
  }

 private:
  std::string dir_;
};

// Sends events the way the board does: to every socket in the channel folder.
inline int SendEvent(const std::string& channel, const TriggerEvent& event) {
  const auto bytes = EncodeTriggerEvent(event);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int reached = 0;
  if (DIR* dir = opendir(channel.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string path = channel + "/" + entry->d_name;
      struct stat info {};
      if (stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
      if (sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) ==
          static_cast<ssize_t>(bytes.size())) {
        ++reached;
      }
    }
    closedir(dir);
  }
  close(fd);
  return reached;
}

inline TriggerEvent Edge(uint16_t pattern, uint32_t sequence, uint16_t mask = 4) {
  TriggerEvent e;
  e.camera_mask = mask;
  e.pattern_index = pattern;
  e.exposure_us = 3000;
  e.brightness = 240;
  e.colour = 8;
  e.sequence = sequence;
  return e;
}

// Keeps every frame a camera delivers.
class FrameCollector {
 public:
  SimCamera::FrameSink Sink() {
    return [this](SimFrame&& frame) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(std::move(frame));
      }
      arrived_.notify_all();
    };
  }
  // True once n frames are in, waiting at most `timeout`.
  bool WaitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
  }
  std::vector<SimFrame> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  // The stamps of the frames in arrival order.
  std::vector<FrameStamp> Stamps() {
    std::vector<FrameStamp> stamps;
    for (const SimFrame& frame : Frames()) {
      FrameStamp stamp;
      EXPECT_TRUE(ReadFrameStamp(frame.data.data(), frame.data.size(), &stamp));
      stamps.push_back(stamp);
    }
    return stamps;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<SimFrame> frames_;
};

// Opens the camera, sets it to take the wired line's edges and starts acquisition.
inline void ArmForHardwareTrigger(SimCamera& camera, FrameCollector& frames) {
  ASSERT_EQ(camera.Open("test"), SimStatus::Ok);
  camera.SetSink(frames.Sink());
  ASSERT_EQ(camera.SetEnumEntry("TriggerMode", "On"), SimStatus::Ok);
  ASSERT_EQ(camera.SetEnumEntry("TriggerSource", camera.WiredLine()), SimStatus::Ok);
  ASSERT_EQ(camera.StartAcquisition(), SimStatus::Ok);
  ASSERT_TRUE(camera.TriggerLineReady()) << camera.TriggerLineError();
}

}  // namespace Zelk::Sim::Testing
