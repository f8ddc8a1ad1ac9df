#pragma once

#include <string>
#include <vector>

#include "board/transport/zynq/port.h"

namespace Zelk {

struct BrixNetworkConfig;

// One IPv4 address of the host.
struct NetworkInterfaceInfo {
  std::string name;
  std::string ip;
  std::string netmask;
  std::string mac;  // never filled
};

// Appends the host's IPv4 addresses except 127.0.0.1; the vector's count.
int GetNetworkInterfaceInfo(std::vector<NetworkInterfaceInfo>& interfaces);

// Broadcasts a datagram (the text and its NUL) to the boards' port from the host port of one
// interface address: 0, or 12 when the socket cannot be prepared.
int NetworkConfig_SendCMD(int sock, const std::string& interface_ip, const std::string& text);

// One datagram from any sender, as text up to its first NUL: 0, or 8 when nothing came. The
// sender's address text is returned too, for the callers to judge who answered.
int NetworkConfig_RecvRespond(int sock, std::string* text, std::string* sender = nullptr);

// Finds the network boards on every host interface.
int ListSocketPort(std::vector<ZYNQPort::PortInfo>& ports);

// Applies the listing rules to one parsed discovery reply: duplicate addresses give status 4,
// a netmask other than the host interface's gives 3, a MAC already listed is dropped. True when
// the port was listed.
bool AddDiscoveredPort(std::vector<ZYNQPort::PortInfo>& ports, ZYNQPort::PortInfo info,
                       const std::vector<NetworkInterfaceInfo>& interfaces);

// Gives the board of a network port a static address: 0, 1, 3, 8, 12 or 14.
int SetIpExchange(const ZYNQPort::PortInfo& port, const BrixNetworkConfig& config);

}  // namespace Zelk
