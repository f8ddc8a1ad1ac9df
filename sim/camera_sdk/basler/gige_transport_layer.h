#pragma once

#include "pylon/gige/GigETransportLayer.h"

namespace Zelk::Sim::Basler {

// The rig's Basler GigE cameras as the GigE transport layer reaches them: listed while they are
// plugged in, their addressing changed by broadcast while nobody holds them open.
class GigETransportLayer final : public Pylon::IGigETransportLayer {
 public:
  int EnumerateAllDevices(Pylon::DeviceInfoList_t& list, bool add_to_list = false) override;
  bool BroadcastIpConfiguration(const Pylon::String_t& mac, bool enable_persistent_ip, bool enable_dhcp,
                                const Pylon::String_t& ip, const Pylon::String_t& subnet_mask,
                                const Pylon::String_t& default_gateway,
                                const Pylon::String_t& user_defined_name) override;
  bool RestartIpConfiguration(const Pylon::String_t& mac) override;
};

}  // namespace Zelk::Sim::Basler
