#pragma once

#include <cstdint>
#include <string>

namespace Zelk {

// The static address that SetIp gives a board.
struct BrixNetworkConfig {
  std::int32_t method = 1;  // 1 static; boards refuse DHCP
  std::string ip;
  std::string netmask;
  std::string gateway;
};

}  // namespace Zelk
