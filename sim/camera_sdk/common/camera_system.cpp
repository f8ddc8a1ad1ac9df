/*
 * Keeps the process-wide list of simulated cameras and rebuilds it from a rig file. Loading parses
 * the rig, then creates one camera per rig entry, adding the features stored for its manufacturer.
 * One mutex guards the list, the error text and the stored features, and lookups hand out shared
 * pointers, so a camera outlives its removal from the list.
 */
#include "sim/camera_sdk/common/camera_system.h"

#include <cstdlib>

namespace Zelk::Sim {

CameraSystem& CameraSystem::Instance() {
  static CameraSystem system;
  return system;
}

SimStatus CameraSystem::EnsureLoaded() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed load counts as loaded too: its error text stays, so repeated calls report the failure
  // without reading the file again.
  if (loaded_) return error_.empty() ? SimStatus::Ok : SimStatus::InvalidArgument;
  const char* path = std::getenv(kRigVariable);
  if (path == nullptr || *path == '\0') {
    loaded_ = true;
    return SimStatus::Ok;
  }
  return LoadLocked(path);
}

SimStatus CameraSystem::Load(const std::string& rig_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return LoadLocked(rig_path);
}

// The caller must hold mutex_, which is not recursive.
SimStatus CameraSystem::LoadLocked(const std::string& rig_path) {
  loaded_ = true;
  rig_path_ = rig_path;
  error_.clear();
  cameras_.clear();
  auto rig = std::make_shared<Rig>();
  if (!LoadRigFile(rig_path, rig.get(), &error_)) return SimStatus::InvalidArgument;
  // Cameras gather in a local list, so a failure at the third of four leaves cameras_ empty rather
  // than half filled.
  std::vector<std::shared_ptr<SimCamera>> cameras;
  for (int i = 0; i < static_cast<int>(rig->cameras.size()); ++i) {
    const auto extra = vendor_features_.find(rig->cameras[static_cast<size_t>(i)].device.manufacturer);
    std::shared_ptr<SimCamera> camera =
        SimCamera::Create(rig, i, &error_, extra == vendor_features_.end() ? std::vector<Feature>{} : extra->second);
    if (camera == nullptr) return SimStatus::InvalidArgument;
    cameras.push_back(std::move(camera));
  }
  cameras_ = std::move(cameras);
  return SimStatus::Ok;
}

// Vendor features survive this, and the next EnsureLoaded reads the environment variable again.
void CameraSystem::Unload() {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = false;
  rig_path_.clear();
  error_.clear();
  cameras_.clear();
}

std::vector<std::shared_ptr<SimCamera>> CameraSystem::Cameras(int manufacturer) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<SimCamera>> found;
  for (const auto& camera : cameras_) {
    if (camera->Manufacturer() == manufacturer) found.push_back(camera);
  }
  return found;
}

std::shared_ptr<SimCamera> CameraSystem::Find(int manufacturer, const std::string& serial) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& camera : cameras_) {
    if (camera->Manufacturer() == manufacturer && camera->Serial() == serial) return camera;
  }
  return nullptr;
}

bool CameraSystem::SetVendorFeatures(int manufacturer, const std::vector<Feature>& features) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stored before the cameras are tried, so later loads use the features even when this call
  // returns false.
  vendor_features_[manufacturer] = features;
  for (const auto& camera : cameras_) {
    if (camera->Manufacturer() == manufacturer && !camera->DefineFeatures(features, &error_)) return false;
  }
  return true;
}

std::string CameraSystem::LastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

std::string CameraSystem::RigPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rig_path_;
}

}  // namespace Zelk::Sim
