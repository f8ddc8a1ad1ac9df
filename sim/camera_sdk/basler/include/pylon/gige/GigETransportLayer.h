#pragma once

// The GigE transport layer: listing every GigE device in reach and configuring their addresses by
// broadcast, which needs no open device and works across subnets.

#include "pylon/PylonIncludes.h"

namespace Pylon {

class PYLON_SIM_API IGigETransportLayer : public ITransportLayer {
 public:
  // Every GigE device in reach; returns the number listed.
  virtual int EnumerateAllDevices(DeviceInfoList_t& list, bool add_to_list = false) = 0;
  // Writes the addressing switches and the persistent address of the device with that MAC address;
  // true when the device accepted them.
  virtual bool BroadcastIpConfiguration(const String_t& mac, bool enable_persistent_ip, bool enable_dhcp,
                                        const String_t& ip, const String_t& subnet_mask,
                                        const String_t& default_gateway, const String_t& user_defined_name) = 0;
  // Has the device take its addressing anew, as at power-up.
  virtual bool RestartIpConfiguration(const String_t& mac) = 0;
};

}  // namespace Pylon
