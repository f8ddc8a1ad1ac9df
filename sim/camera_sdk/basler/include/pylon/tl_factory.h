#pragma once

// The pylon runtime, its devices and the transport-layer factory that finds and creates them.

#include "pylon/device_info.h"

namespace Pylon {

// One pair per user of pylon; calls may nest.
PYLON_SIM_API void PylonInitialize();
PYLON_SIM_API void PylonTerminate(bool shut_down_logging = true);

// A device created by the factory; an instant camera takes it over.
class PYLON_SIM_API IPylonDevice {
 public:
  virtual ~IPylonDevice();
  virtual const CDeviceInfo& GetDeviceInfo() const = 0;
};

class PYLON_SIM_API ITransportLayer {
 public:
  virtual ~ITransportLayer();
};

enum EDeviceAccessMode { Control = 1, Stream = 2, Event = 4, Exclusive = 8 };
using AccessModeSet = unsigned;

enum EDeviceAccessiblityInfo {
  Accessibility_Unknown = 0,
  Accessibility_Ok = 1,
  Accessibility_Opened = 2,
  Accessibility_OpenedExclusively = 3,
  Accessibility_NotReachable = 4,
};

class PYLON_SIM_API CTlFactory {
 public:
  static CTlFactory& GetInstance();
  // The device whose properties match those set in `info` (its serial number); raises when none does.
  IPylonDevice* CreateDevice(const CDeviceInfo& info);
  void DestroyDevice(IPylonDevice* device);
  // The transport layer of that device class ("BaslerGigE"); null when it is not installed.
  ITransportLayer* CreateTl(const String_t& device_class);
  void ReleaseTl(const ITransportLayer* transport_layer);
  // Whether the device could be opened with `mode` now; `info_out` tells why not.
  bool IsDeviceAccessible(const CDeviceInfo& info, AccessModeSet mode = Control,
                          EDeviceAccessiblityInfo* info_out = nullptr) const;

 private:
  CTlFactory() = default;
};

}  // namespace Pylon
