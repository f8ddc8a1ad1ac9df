#pragma once

// A rig of simulated Hikvision cameras loaded into the camera system for one test, and what the tests
// of the MvCameraControl layer need around it.

#include <MvCameraControl.h>
#include <gtest/gtest.h>

#include <string>

#include "sim/camera_sdk/common/camera_system.h"
#include "support/camera_test_rig.h"

namespace Zelk::Sim::Testing {

// A small stamping camera of the Hikvision rig: USB3 mono unless `fields` say otherwise.
inline nlohmann::json HikCamera(const std::string& serial, const nlohmann::json& fields = nlohmann::json::object()) {
  nlohmann::json camera = SmallCamera(serial, {{"vendor", 2}, {"model_name", "MV-CA013-21UM"}});
  camera.update(fields);
  return camera;
}

inline nlohmann::json HikGigECamera(const std::string& serial,
                                    const nlohmann::json& fields = nlohmann::json::object()) {
  nlohmann::json camera = HikCamera(serial, {{"port_type", 2}, {"model_name", "MV-CA050-10GM"}});
  camera.update(fields);
  return camera;
}

// The rig in the camera system while the object lives.
class LoadedRig {
 public:
  explicit LoadedRig(const Cameras& cameras) : rig_(cameras) {
    EXPECT_EQ(CameraSystem::Instance().Load(rig_.path()), SimStatus::Ok) << CameraSystem::Instance().LastError();
  }
  ~LoadedRig() { CameraSystem::Instance().Unload(); }
  LoadedRig(const LoadedRig&) = delete;
  LoadedRig& operator=(const LoadedRig&) = delete;

  const TestRig& rig() const { return rig_; }
  std::shared_ptr<SimCamera> Camera(const std::string& serial) const {
    return CameraSystem::Instance().Find(2, serial);
  }

 private:
  TestRig rig_;
};

// The enumeration record of `serial` among all Hikvision cameras; null when it is not listed.
inline const MV_CC_DEVICE_INFO* Listed(MV_CC_DEVICE_INFO_LIST* list, const std::string& serial) {
  if (MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, list) != MV_OK) return nullptr;
  for (unsigned int i = 0; i < list->nDeviceNum; ++i) {
    const MV_CC_DEVICE_INFO* info = list->pDeviceInfo[i];
    const unsigned char* text = info->nTLayerType == MV_GIGE_DEVICE ? info->SpecialInfo.stGigEInfo.chSerialNumber
                                                                    : info->SpecialInfo.stUsb3VInfo.chSerialNumber;
    if (serial == reinterpret_cast<const char*>(text)) return info;
  }
  return nullptr;
}

// A handle on the camera `serial`, destroyed with the object; opened when `open` is true.
class MvHandle {
 public:
  explicit MvHandle(const std::string& serial, bool open = true) {
    MV_CC_DEVICE_INFO_LIST list{};
    const MV_CC_DEVICE_INFO* info = Listed(&list, serial);
    EXPECT_NE(info, nullptr) << serial;
    if (info == nullptr) return;
    EXPECT_EQ(MV_CC_CreateHandle(&handle_, info), MV_OK);
    if (open) {
      EXPECT_EQ(MV_CC_OpenDevice(handle_, MV_ACCESS_Exclusive, 0), MV_OK);
    }
  }
  ~MvHandle() {
    if (handle_ != nullptr) MV_CC_DestroyHandle(handle_);
  }
  MvHandle(const MvHandle&) = delete;
  MvHandle& operator=(const MvHandle&) = delete;

  void* get() const { return handle_; }

 private:
  void* handle_ = nullptr;
};

}  // namespace Zelk::Sim::Testing
