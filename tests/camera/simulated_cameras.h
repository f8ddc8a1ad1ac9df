#pragma once

// The rig of simulated cameras that the camera SDK layers (and through them the backends) see, for
// the backend tests: loaded into the process's camera simulator for the test's life, with what the
// tests need to look at a camera from its own side.

#include <GxIAPI.h>
#include <gtest/gtest.h>
#include <pylon/PylonIncludes.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera2d.h"
#include "sim/camera_sdk/common/camera_system.h"
#include "support/camera_test_rig.h"

namespace Zelk::Testing {

class SimulatedCameras {
 public:
  explicit SimulatedCameras(const Sim::Testing::Cameras& cameras) : rig_(cameras) {
    // The SDK layers add their vendors' own features first, so that a rig may change those too.
    Pylon::PylonInitialize();
    Pylon::PylonTerminate();
    GXInitLib();
    Sim::CameraSystem& system = Sim::CameraSystem::Instance();
    EXPECT_EQ(system.Load(rig_.path()), Sim::SimStatus::Ok) << system.LastError();
  }
  ~SimulatedCameras() { Sim::CameraSystem::Instance().Unload(); }
  SimulatedCameras(const SimulatedCameras&) = delete;
  SimulatedCameras& operator=(const SimulatedCameras&) = delete;

  // The camera as the simulator has it (vendor 1 Basler, 3 Daheng).
  std::shared_ptr<Sim::SimCamera> Camera(int vendor, const std::string& serial) const {
    auto camera = Sim::CameraSystem::Instance().Find(vendor, serial);
    EXPECT_NE(camera, nullptr) << serial;
    return camera;
  }
  // The board's trigger channel of the rig.
  std::string Channel() const { return rig_.channel(); }

 private:
  Sim::Testing::TestRig rig_;
};

// The writes a camera saw, as "name=value", oldest first.
inline std::vector<std::string> Writes(const Sim::SimCamera& camera) {
  std::vector<std::string> writes;
  for (const Sim::FeatureWrite& w : camera.FeatureWrites()) writes.push_back(w.name + "=" + w.value);
  return writes;
}

// The value last written to `name`; empty when it was not written.
inline std::string LastWrite(const Sim::SimCamera& camera, const std::string& name) {
  std::string value;
  for (const Sim::FeatureWrite& w : camera.FeatureWrites()) {
    if (w.name == name) value = w.value;
  }
  return value;
}

// Sends edges for the patterns first … first + count − 1 to the cameras of `mask`, as the board does.
inline void SendEdges(const std::string& channel, int first, int count, std::uint16_t mask = 4) {
  for (int k = first; k < first + count; ++k) {
    Sim::Testing::SendEvent(channel,
                            Sim::Testing::Edge(static_cast<std::uint16_t>(k), static_cast<std::uint32_t>(k), mask));
  }
}

// A steady stream of edges, one pattern after another, every `period` until the stream is destroyed:
// the grab state of a camera races it while arming and disarming.
class EdgeStream {
 public:
  EdgeStream(std::string channel, std::chrono::microseconds period)
      : m_thread([this, channel = std::move(channel), period] {
          for (int k = 0; !m_stop; k = (k + 1) % 21) {
            SendEdges(channel, k, 1);
            std::this_thread::sleep_for(period);
          }
        }) {}
  ~EdgeStream() {
    m_stop = true;
    m_thread.join();
  }
  EdgeStream(const EdgeStream&) = delete;
  EdgeStream& operator=(const EdgeStream&) = delete;

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Waits until the camera has filed `count` frames of its grab (grabbed and failed), at most five
// seconds.
inline bool Filed(Camera2D& camera, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (camera.GetGrabbedIndices().size() + camera.GetFailedIndices().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace Zelk::Testing
