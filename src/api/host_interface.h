#pragma once

#include <string>
#include <vector>

namespace Zelk {

// An IPv4 interface of this host.
struct HostInterface {
  std::string name;
  std::string ip;
  std::string netmask;
};

// The IPv4 interfaces of this host that are up, in the system's order.
std::vector<HostInterface> ListHostInterfaces();

// An interface whose subnet holds `address` (dotted text): the one named `preferred` when it does,
// else the first; null when none does or the text is no IPv4 address.
const HostInterface* InterfaceReaching(const std::vector<HostInterface>& interfaces, const std::string& address,
                                       const std::string& preferred);

}  // namespace Zelk
