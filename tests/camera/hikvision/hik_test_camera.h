#pragma once

// Hikvision camera objects over the simulated cameras of a rig: the rig, the publication of the
// enumeration that an open waits for, and cameras built as the factory builds them.

#include <MvCameraControl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "camera/hikvision/hik_camera.h"
#include "camera/hikvision/hik_device_registry.h"
#include "support/mv_test_rig.h"

namespace Zelk::Testing {

using Sim::Testing::Cameras;
using Sim::Testing::HikCamera;
using Sim::Testing::HikGigECamera;
using Sim::Testing::LoadedRig;

// Publishes the present Hikvision enumeration, as a pass of the camera IP list does.
inline void PublishEnumeration() {
  MV_CC_DEVICE_INFO_LIST list{};
  ASSERT_EQ(MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list), MV_OK);
  HikDeviceRegistry::Instance().Publish(list);
}

// Publishes every few milliseconds while it lives, so an open that searches twice finds a
// publication for each pass.
class Publisher {
 public:
  Publisher()
      : thread_([this] {
          while (!stop_) {
            PublishEnumeration();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~Publisher() {
    stop_ = true;
    thread_.join();
  }
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

template <class Camera>
std::shared_ptr<Camera> MakeCamera(const std::string& serial, int index = 4) {
  CameraInfo info;
  info.index = index;
  info.manufacturer = CameraManufacturer_Hikvision;
  info.port_type = std::is_same<Camera, HikCameraUSB>::value ? CameraPortType_USB3 : CameraPortType_GigE;
  info.serial_number = serial;
  return std::make_shared<Camera>(info);
}

// Opens the camera with a fresh publication.
inline int OpenNow(Camera2D& camera) {
  PublishEnumeration();
  return camera.Open();
}

// Asks `done` every millisecond for at most five seconds.
inline bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The feature writes the camera saw, as "name=value", refused ones marked with a "!".
inline std::vector<std::string> WritesOf(const Sim::SimCamera& camera) {
  std::vector<std::string> writes;
  for (const Sim::FeatureWrite& w : camera.FeatureWrites()) {
    writes.push_back(w.name + "=" + w.value + (w.status == Sim::SimStatus::Ok ? "" : "!"));
  }
  return writes;
}

}  // namespace Zelk::Testing
