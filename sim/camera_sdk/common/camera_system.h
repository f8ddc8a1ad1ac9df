#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/camera_sdk/common/camera_sim_api.h"
#include "sim/camera_sdk/common/sim_camera.h"
#include "sim/camera_sdk/common/sim_status.h"

namespace Zelk::Sim {

// The simulated cameras of one process, built from one rig description. A vendor SDK stand-in finds
// the rig the way a vendor SDK finds its emulation settings: through the environment variable
// ZELK_SIM_RIG (a rig file's path), which the stand-in reads itself; the library reads none. Tests may
// load a rig directly instead. Thread-safe.
class ZELK_SIM_API CameraSystem {
 public:
  static constexpr const char* kRigVariable = "ZELK_SIM_RIG";

  static CameraSystem& Instance();

  // The first call loads the rig named by ZELK_SIM_RIG (none when it is unset or empty: no cameras);
  // later calls keep what is loaded. InvalidArgument when the rig cannot be read (LastError says why).
  SimStatus EnsureLoaded();
  // Replaces the cameras by those of the rig file. Cameras handed out before stay valid for their
  // holders but are no longer listed.
  SimStatus Load(const std::string& rig_path);
  void Unload();

  // The cameras of one vendor (1 Basler, 2 Hikvision, 3 Daheng) in rig order, connected or not.
  std::vector<std::shared_ptr<SimCamera>> Cameras(int manufacturer) const;
  std::shared_ptr<SimCamera> Find(int manufacturer, const std::string& serial) const;
  // A vendor layer's own features for every camera of its vendor, now and after later loads
  // (SimCamera::DefineFeatures); false when a camera's rig changes do not fit them.
  bool SetVendorFeatures(int manufacturer, const std::vector<Feature>& features);

  std::string LastError() const;
  std::string RigPath() const;

 private:
  CameraSystem() = default;
  SimStatus LoadLocked(const std::string& rig_path);

  mutable std::mutex mutex_;
  bool loaded_ = false;
  std::string rig_path_;
  std::string error_;
  std::vector<std::shared_ptr<SimCamera>> cameras_;
  std::map<int, std::vector<Feature>> vendor_features_;
};

}  // namespace Zelk::Sim
