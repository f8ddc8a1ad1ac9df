#pragma once

#include <memory>
#include <mutex>

#include "acquisition/idevice.h"
#include "api/platform.h"
#include "board/brix.h"

namespace Zelk {

// What a Device slot owns: the acquisition object of one device with its cameras, and its board,
// which goes back to the platform that built it.
//
// The IDevice's open/close lock guards the device's state: the board's and the cameras' opening and
// closing, every board exchange that device management makes, and the retired flag. A device is
// retired, under that lock, when Device::Destroy or a listing takes it out of its slot; whoever
// reaches it afterwards through an older share finds it retired and looks the handle up again.
class ListedDevice {
 public:
  ListedDevice(std::shared_ptr<Platform> platform, Brix* brix, std::unique_ptr<IDevice> device);
  // The acquisition object goes first (its cameras with it), then the board. Neither is closed here.
  ~ListedDevice();
  ListedDevice(const ListedDevice&) = delete;
  ListedDevice& operator=(const ListedDevice&) = delete;

  IDevice& Acquisition() { return *device_; }
  // The platform that built the device; it also reads and changes the cameras' network settings.
  Platform& BuiltBy() { return *platform_; }
  Brix& Board() { return *brix_; }
  // The board's description as discovery found it; it does not change while the device lives.
  const BrixInfo& Description() const { return brix_->m_brix_info; }

  // Under the open lock: the board, one of the cameras or a device model holds the device open.
  bool InUse();
  bool Retired() const { return retired_; }
  void Retire() { retired_ = true; }

 private:
  std::shared_ptr<Platform> platform_;
  Brix* brix_;
  std::unique_ptr<IDevice> device_;
  bool retired_ = false;
};

// The device of a board's description: the board object, a camera object for the first camera
// record and, when the description says both cameras are set, one for the second, and the acquisition
// object over them. A camera record that no backend serves, or whose camera object cannot be made,
// leaves its entry empty. Null when the platform has no board object for the description.
std::shared_ptr<ListedDevice> BuildListedDevice(const std::shared_ptr<Platform>& platform, const BrixInfo& info);

}  // namespace Zelk
