/*
 * Lists the host's active IPv4 interfaces and picks the one whose subnet holds a given address.
 * Addresses stay text in the list and become host-order integers only for the comparison.
 * InterfaceReaching returns a pointer into the caller's vector, so it is valid only while that
 * vector is alive and unchanged.
 */
#include "api/host_interface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace Zelk {
namespace {

bool ParseAddress(const std::string& text, in_addr_t* address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  *address = ntohl(parsed.s_addr);
  return true;
}

std::string AddressText(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
  return inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) != nullptr ? text : "";
}

}  // namespace

std::vector<HostInterface> ListHostInterfaces() {
  std::vector<HostInterface> interfaces;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return interfaces;
  // Frees the system's list on every way out, also when push_back throws.
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, freeifaddrs);
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // The null tests must precede the family test, which reads through ifa_addr. AddressText
    // relies on the family when it casts to sockaddr_in.
    if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    interfaces.push_back({entry->ifa_name, AddressText(entry->ifa_addr), AddressText(entry->ifa_netmask)});
  }
  return interfaces;
}

const HostInterface* InterfaceReaching(const std::vector<HostInterface>& interfaces, const std::string& address,
                                       const std::string& preferred) {
  in_addr_t wanted = 0;
  if (!ParseAddress(address, &wanted)) return nullptr;
  const HostInterface* first = nullptr;
  for (const HostInterface& entry : interfaces) {
    in_addr_t ip = 0, mask = 0;
    // A mask of 0 claims every address; such an interface reaches nothing in particular.
    if (!ParseAddress(entry.ip, &ip) || !ParseAddress(entry.netmask, &mask) || mask == 0) continue;
    // XOR leaves the bits that differ. With a 24-bit mask, last bytes 10 and 77 give 71, which the
    // mask clears to 0: same subnet.
    if (((ip ^ wanted) & mask) != 0) continue;
    if (entry.name == preferred) return &entry;
    if (first == nullptr) first = &entry;
  }
  return first;
}

}  // namespace Zelk
