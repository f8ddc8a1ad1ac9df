#include "board/transport/zynq/network_config.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "board/transport/brix_network_config.h"
#include "board/transport/brix_result.h"
#include "board/transport/fixed_text.h"
#include "board/transport/posix_socket.h"
#include "board/transport/zynq/discovery_datagram.h"
#include "board/transport/zynq/socket_port.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

using ZYNQPort::PortInfo;

// How long a socket waits for the next answer: the interface's own sockets, the shared listener.
constexpr int kInterfaceTimeoutMs = 900;
constexpr int kListenerTimeoutMs = 10;

// A flood of foreign datagrams must not stretch an exchange without end: set-IP reads at most this
// many answers from others, a listing this many datagrams per socket that list no board.
constexpr int kMaxForeignReplies = 16;
constexpr int kMaxForeignDiscoveryReplies = 64;

std::string AddressText(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return "0.0.0.0";
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
  return text;
}

UniqueFd OpenUdpSocket() { return UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

// The listener on every address of the host port, for boards that answer by broadcast.
bool PrepareListener(int sock, int timeout_ms, bool log_timeout_failure) {
  int on = 1;
  if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    ZELK_LOG_ERROR("setsockopt error!");
    return false;
  }
  if (!SockSetTimeout(sock, timeout_ms)) {
    if (log_timeout_failure) ZELK_LOG_ERROR("SockSetTimeout error!");
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kHostConfigPort);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ZELK_LOG_ERROR("bind failed!");
    return false;
  }
  return true;
}

// True when the reply listed a board.
bool HandleDiscoveryReply(std::vector<PortInfo>& ports, const std::string& text, const std::string& sender,
                          const std::vector<NetworkInterfaceInfo>& interfaces) {
  PortInfo info;
  info.type = ZYNQPort::PortType_GigE;
  if (!ParseNetworkConfigBuffer(text, &info)) return false;
  // The listing's address is where the board is later connected to; a reply that claims an
  // address other than the one it came from would send that connection elsewhere.
  if (info.gige.ip != sender) {
    ZELK_LOG_WARN("reply from {} claims address {}, dropped", sender, info.gige.ip);
    return false;
  }
  return AddDiscoveredPort(ports, std::move(info), interfaces);
}

// Reads one socket's discovery replies until it stays silent for its time-out, within a window.
void ReadDiscoveryReplies(int sock, int timeout_ms, std::vector<PortInfo>& ports,
                          const std::vector<NetworkInterfaceInfo>& interfaces) {
  ReplyWindow window(sock, timeout_ms, kMaxForeignDiscoveryReplies);
  std::string text;
  std::string sender;
  while (window.Next() && NetworkConfig_RecvRespond(sock, &text, &sender) == BrixResult_Success) {
    if (!HandleDiscoveryReply(ports, text, sender, interfaces)) window.Foreign();
  }
}

}  // namespace

int GetNetworkInterfaceInfo(std::vector<NetworkInterfaceInfo>& interfaces) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const std::string ip = AddressText(entry->ifa_addr);
    if (ip == "127.0.0.1") continue;
    ZELK_LOG_INFO(">>> ipAddress: {}", ip);
    interfaces.push_back({entry->ifa_name != nullptr ? entry->ifa_name : "", ip, AddressText(entry->ifa_netmask), ""});
  }
  freeifaddrs(list);
  return static_cast<int>(interfaces.size());
}

int NetworkConfig_SendCMD(int sock, const std::string& interface_ip, const std::string& text) {
  int on = 1;
  if (sock < 0 || setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0 ||
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    ZELK_LOG_ERROR("setsockopt error!");
    return BrixResult_BindFailed;
  }
  if (!SockSetTimeout(sock, kInterfaceTimeoutMs)) {
    ZELK_LOG_ERROR("SockSetTimeout error!");
    return BrixResult_BindFailed;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kHostConfigPort);
  if (inet_pton(AF_INET, interface_ip.c_str(), &local.sin_addr) != 1 ||
      bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    ZELK_LOG_ERROR("bind error!");
    return BrixResult_BindFailed;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(kBoardConfigPort);
  target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  sendto(sock, text.c_str(), text.size() + 1, 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
  return BrixResult_Success;
}

int NetworkConfig_RecvRespond(int sock, std::string* text, std::string* sender) {
  char buffer[kDatagramMaxSize];
  sockaddr_in from{};
  socklen_t from_size = sizeof(from);
  ssize_t received = -1;
  do {
    from_size = sizeof(from);
    received = recvfrom(sock, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
  } while (received < 0 && errno == EINTR);
  if (received < 0) {
    ZELK_LOG_INFO("recvfrom Timeout!");
    return BrixResult_Timeout;
  }
  text->assign(TextUpToNul(buffer, static_cast<std::size_t>(received)));
  if (sender != nullptr) *sender = AddressText(reinterpret_cast<const sockaddr*>(&from));
  return BrixResult_Success;
}

bool AddDiscoveredPort(std::vector<PortInfo>& ports, PortInfo info,
                       const std::vector<NetworkInterfaceInfo>& interfaces) {
  for (PortInfo& listed : ports) {
    if (listed.gige.ip == info.gige.ip) {
      listed.status = 4;
      info.status = 4;
      break;
    }
  }
  const NetworkInterfaceInfo* host = nullptr;
  for (const NetworkInterfaceInfo& candidate : interfaces) {
    if (candidate.ip == info.gige.interface_ip) {
      host = &candidate;
      break;
    }
  }
  if (host == nullptr) {
    ZELK_LOG_ERROR("info.gige.interface_ip {} not found", info.gige.interface_ip);
    return false;
  }
  info.gige.interface_netmask = host->netmask;
  info.gige.interface_name = host->name;
  if (info.gige.netmask != info.gige.interface_netmask) info.status = 3;
  for (const PortInfo& listed : ports) {
    if (listed.gige.mac == info.gige.mac) {
      ZELK_LOG_WARN("find zynqbrix : {} {} in interface {}, is duplicate !", info.gige.ip, info.gige.mac,
                    info.gige.interface_ip);
      return false;
    }
  }
  ZELK_LOG_INFO("find zynqbrix : {} {} in interface {}", info.gige.ip, info.gige.mac, info.gige.interface_ip);
  ports.push_back(std::move(info));
  return true;
}

int ListSocketPort(std::vector<PortInfo>& ports) {
  IgnoreSigpipeOnce();
  ports.clear();
  const std::lock_guard<std::mutex> exchange(HostPortLock(kHostConfigPort));
  std::vector<NetworkInterfaceInfo> interfaces;
  if (GetNetworkInterfaceInfo(interfaces) == 0) return 0;
  const UniqueFd listener = OpenUdpSocket();
  if (!PrepareListener(listener.Get(), kListenerTimeoutMs, true)) return 0;

  std::vector<UniqueFd> senders;
  std::vector<bool> sent;
  for (const NetworkInterfaceInfo& host : interfaces) {
    senders.push_back(OpenUdpSocket());
    const bool ok = NetworkConfig_SendCMD(senders.back().Get(), host.ip, BuildDiscoveryRequest(host.mac)) == 0;
    if (!ok) {
      ZELK_LOG_ERROR("NetworkConfig_SendCMD failed!");
      senders.back().Reset();
    }
    sent.push_back(ok);
  }
  ZYNQPort::SleepMilliseconds(200);

  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    if (sent[i]) {
      ReadDiscoveryReplies(senders[i].Get(), kInterfaceTimeoutMs, ports, interfaces);
      ZELK_LOG_INFO("IPScanSock RecvRespond TIMEOUT!");
    }
    ReadDiscoveryReplies(listener.Get(), kListenerTimeoutMs, ports, interfaces);
    ZELK_LOG_INFO("IPScanSockForRecvRespond TIMEOUT!");
    senders[i].Reset();
  }
  return static_cast<int>(ports.size());
}

int SetIpExchange(const PortInfo& port, const BrixNetworkConfig& config) {
  IgnoreSigpipeOnce();
  const std::lock_guard<std::mutex> exchange(HostPortLock(kHostConfigPort));
  const UniqueFd sender_socket = OpenUdpSocket();
  UniqueFd listener;
  if (port.status == 3) {
    // A board outside the host's subnet can only answer by broadcast.
    listener = OpenUdpSocket();
    if (!PrepareListener(listener.Get(), kInterfaceTimeoutMs, false)) return BrixResult_BindFailed;
  }
  const std::string request = BuildSetIpRequest(port, config);
  ZELK_LOG_INFO("SetIp : {} {} in interface {}", port.gige.ip, port.gige.mac, port.gige.interface_ip);
  const int sent = NetworkConfig_SendCMD(sender_socket.Get(), port.gige.interface_ip, request);
  if (sent != BrixResult_Success) {
    ZELK_LOG_ERROR("NetworkConfig_SendCMD failed!");
    return sent;
  }
  // Only the addressed board may answer: from the address it had or the one it was given.
  std::string text;
  std::string sender;
  bool answered = false;
  for (int socket_index = 0; socket_index < 2 && !answered; ++socket_index) {
    const int fd = socket_index == 0 ? sender_socket.Get() : listener.Get();
    if (fd < 0) break;
    for (int foreign = 0; foreign <= kMaxForeignReplies; ++foreign) {
      if (NetworkConfig_RecvRespond(fd, &text, &sender) != BrixResult_Success) break;
      if (sender == port.gige.ip || sender == config.ip) {
        answered = true;
        break;
      }
      ZELK_LOG_WARN("set-IP answer from {} ignored", sender);
    }
  }
  if (!answered) {
    ZELK_LOG_ERROR("NetworkConfig_RecvRespond failed!");
    return BrixResult_Timeout;
  }
  return ParseSetIpReply(text);
}

}  // namespace Zelk
