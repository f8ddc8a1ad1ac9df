#pragma once

#include <string>
#include <string_view>

#include "board/transport/zynq/port.h"

namespace Zelk {

struct BrixNetworkConfig;

// Discovery and set-IP datagrams: compact JSON texts, sent with one NUL behind them.
constexpr std::size_t kDatagramMaxSize = 1500;
constexpr std::uint16_t kBoardConfigPort = 1238;
constexpr std::uint16_t kHostConfigPort = 1239;

std::string BuildDiscoveryRequest(std::string_view pc_mac);

std::string BuildSetIpRequest(const ZYNQPort::PortInfo& port, const BrixNetworkConfig& config);

// Fills a network PortInfo from a discovery reply, key by key in the reply's order; false at the
// first missing or ill-typed key (fields filled before it stay), or when the text is no object.
bool ParseNetworkConfigBuffer(std::string_view text, ZYNQPort::PortInfo* info);

// "SetIp_result": "OK" 0, "Permission denied" 14, "IP Invalid" 3, anything else or none 1;
// a text that is not a JSON object 3.
int ParseSetIpReply(std::string_view text);

}  // namespace Zelk
