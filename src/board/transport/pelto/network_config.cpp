/*
 * Finds boards by UDP broadcast and sends them a new address, using the host's IPv4 interfaces. A
 * scan opens one listener for broadcast replies, then for each interface binds a sender to its
 * address, broadcasts a discovery record and collects answers from both sockets into the caller's
 * array. An address change sends one record through the interface stored with the board and waits
 * for one reply. Both hold the lock of the host port for the whole exchange, and the scan's
 * reachable flag later decides which socket the change listens on.
 */
#include "board/transport/pelto/network_config.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "board/transport/pelto/socket_port.h"
#include "board/transport/posix_socket.h"
#include "foundation/log.h"

namespace Zelk::Pelto {
namespace {

constexpr int kMaxAdapters = 128;
constexpr int kScanTimeoutMs = 10;
constexpr int kSetAddressTimeoutMs = 900;
// Datagrams per socket that a scan reads without taking a board from them.
constexpr int kMaxForeignRecords = 64;

UniqueFd OpenUdpSocket() { return UniqueFd(socket(AF_INET, SOCK_DGRAM, 0)); }

// Clears the field and copies at most size - 1 characters, so the last byte stays zero: a 16-byte
// field takes 15. The source needs no terminator within that length.
void CopyText(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text != nullptr) std::memcpy(field, text, strnlen(text, size - 1));
}

std::string MacText(const uint8_t mac[6]) {
  return fmt::format("{:02X}-{:02X}-{:02X}-{:02X}-{:02X}-{:02X}", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// The listener that hears replies broadcast to port 1237 on any address.
bool OpenListener(const UniqueFd& listener, int timeout_ms, const char* function) {
  const int on = 1;
  // Address reuse has to be set before bind, because the sender sockets bind the same port on
  // their own interface address.
  if (listener.Get() < 0 || setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    std::puts("setsockopt error!");
    return false;
  }
  if (!SockSetTimeout(listener.Get(), timeout_ms)) return false;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kIPConfigHostPort);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) {
    LogRecord(spdlog::level::err, function, "bind failed!");
    return false;
  }
  return true;
}

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// True when the record listed a board.
bool TakeRecord(const IPConfigRecord& record, const AdapterInfo& adapter, SocketScanInfo* boards, int* count) {
  const char* function = "Scan";
  if (record.result == IPConfigResult_ERROR) {
    LogRecord(spdlog::level::err, function, "cfg.result = IPConfigResult_ERROR!");
    return false;
  }
  // A board can answer on both sockets and through several interfaces. The first record with an
  // address text wins, so the board keeps the interface on which it was first seen.
  for (int i = 0; i < *count; ++i) {
    if (std::strcmp(boards[i].ip, record.ip) == 0) {
      LogRecord(spdlog::level::info, function, "duplicate device! ");
      return false;
    }
  }
  SocketScanInfo& board = boards[*count];
  std::memset(&board, 0, sizeof(board));
  CopyText(board.ip, sizeof(board.ip), record.ip);
  board.method = record.method;
  CopyText(board.netmask, sizeof(board.netmask), record.netmask);
  CopyText(board.gateway, sizeof(board.gateway), record.gateway);
  std::memcpy(board.mac, record.mac, sizeof(board.mac));
  board.adapter = adapter;
  LogRecord(spdlog::level::info, function,
            fmt::format("find peltobrix : {} {} in interface {}", board.ip, MacText(board.mac), adapter.ip));
  // The netmasks are compared as text. NetworkConfig reads this flag to choose between the sending
  // socket and the broadcast listener for the reply.
  board.reachable = record.result == 1 && std::strcmp(record.netmask, adapter.netmask) == 0;
  ++*count;
  return true;
}

// Reads replies until the socket stays silent for the scan's time-out, within a window; false when
// the array filled up.
bool ReadReplies(int sock, const AdapterInfo& adapter, SocketScanInfo* boards, int capacity, int* count) {
  ReplyWindow window(sock, kScanTimeoutMs, kMaxForeignRecords);
  while (*count < capacity) {
    if (!window.Next()) return true;
    IPConfigRecord record;
    const int rc = NetworkConfig_RecvRespond(sock, &record);
    // A time-out means the socket has gone silent, which is the normal end of the reading.
    if (rc == SOCKETPORT_ERROR_TIMEOUT) return true;
    // A malformed datagram, an error result or a duplicate does not end the reading; it is only
    // reported to the window, which was given a limit for such records.
    if (rc != 0 || !TakeRecord(record, adapter, boards, count)) window.Foreign();
  }
  return false;
}

int Scan(SocketScanInfo* boards, int capacity, int* count) {
  IgnoreSigpipeOnce();
  *count = 0;
  // Scans and address changes both use the host port, and the lock keeps them from taking each
  // other's replies.
  const std::lock_guard<std::mutex> exchange(HostPortLock(kIPConfigHostPort));
  // Without room for results the scan still broadcasts but reads no replies, and ends as a
  // time-out with a count of 0.
  if (boards == nullptr || capacity < 0) capacity = 0;
  AdapterInfo adapters[kMaxAdapters];
  int adapter_count = 0;
  if (GetNetworkInterfaceInfo(adapters, kMaxAdapters, &adapter_count) != 0) {
    ZELK_LOG_ERROR("GetNetworkInterfaceInfo failed!");
    return SOCKETPORT_ERROR;
  }
  const UniqueFd listener = OpenUdpSocket();
  // The listener is bound before the first broadcast, so that early replies queue in it until they
  // are read.
  if (!OpenListener(listener, kScanTimeoutMs, __func__)) return SOCKETPORT_ERROR;
  for (int i = 0; i < adapter_count; ++i) {
    // Each interface needs a fresh socket, because sending binds it to that interface's address
    // and a bound socket cannot be bound again.
    const UniqueFd sender = OpenUdpSocket();
    int sock = sender.Get();
    if (sock < 0 || NetworkConfig_SendCMD(&sock, adapters[i].ip, MakeDiscoveryRecord()) != 0) {
      ZELK_LOG_ERROR("NetworkConfig_SendCMD failed!");
      // An interface that cannot send is skipped, and the others are still scanned.
      continue;
    }
    // Gives the boards time to answer. The replies queue in the sockets meanwhile, which is why
    // the reads can do with a time-out of only 10 ms.
    Pause(200);
    if (*count < capacity) {
      if (ReadReplies(sock, adapters[i], boards, capacity, count)) ZELK_LOG_INFO("IPScanSock RecvRespond TIMEOUT!");
    }
    if (*count < capacity) {
      if (ReadReplies(listener.Get(), adapters[i], boards, capacity, count)) {
        ZELK_LOG_INFO("IPScanSockForRecvRespond TIMEOUT!");
      }
    }
  }
  // A full array is a success too; only an empty result becomes a time-out.
  return *count > 0 ? SOCKETPORT_OK : SOCKETPORT_ERROR_TIMEOUT;
}

int NetworkConfig(uint32_t method, const char* ip, const char* netmask, const char* gateway, uint8_t* result,
                  const SocketScanInfo& board) {
  IgnoreSigpipeOnce();
  const std::lock_guard<std::mutex> exchange(HostPortLock(kIPConfigHostPort));
  const UniqueFd sender = OpenUdpSocket();
  // The method is cut to its low byte, the size of the wire field: 257 would travel as 1.
  const IPConfigRecord record = MakeSetAddressRecord(static_cast<uint8_t>(method), ip, netmask, gateway, board.mac);
  char adapter_ip[sizeof(board.adapter.ip)];
  CopyText(adapter_ip, sizeof(adapter_ip), board.adapter.ip);
  ZELK_LOG_INFO("set ip : {} {} in interface {}", record.ip, MacText(record.mac), adapter_ip);
  const UniqueFd listener = OpenUdpSocket();
  // Only a board that is not reachable needs the listener, which must be bound before sending so
  // that a quick reply is not missed.
  if (!board.reachable && !OpenListener(listener, kSetAddressTimeoutMs, __func__)) return SOCKETPORT_ERROR;
  int sock = sender.Get();
  if (sock < 0 || NetworkConfig_SendCMD(&sock, adapter_ip, record) != 0) {
    ZELK_LOG_ERROR("NetworkConfig_SendCMD failed!");
    return SOCKETPORT_ERROR;
  }
  IPConfigRecord reply;
  if (NetworkConfig_RecvRespond(board.reachable ? sock : listener.Get(), &reply) != 0) {
    ZELK_LOG_ERROR("NetworkConfig_RecvRespond failed!");
    return SOCKETPORT_ERROR;
  }
  // The return value says only that a valid reply came in. Whether the board accepted the address
  // has to be read from this byte, where 0 is the error value.
  if (result != nullptr) *result = reply.result;
  return SOCKETPORT_OK;
}

}  // namespace

int GetNetworkInterfaceInfo(AdapterInfo* adapters, int capacity, int* count) {
  int found = 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    if (count != nullptr) *count = 0;
    return SOCKETPORT_ERROR;
  }
  // A null array or a capacity of 0 ends the loop at once, and the call then fails as if the host
  // had no address.
  for (ifaddrs* entry = list; entry != nullptr && adapters != nullptr && found < capacity; entry = entry->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before the family is
    // read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, ip, sizeof(ip));
    if (std::strcmp(ip, "127.0.0.1") == 0) continue;
    ZELK_LOG_INFO(">>> ipAddress: {}", ip);
    AdapterInfo& adapter = adapters[found++];
    // Clearing the entry first leaves an empty netmask text when the system reports none.
    std::memset(&adapter, 0, sizeof(adapter));
    CopyText(adapter.name, sizeof(adapter.name), entry->ifa_name);
    CopyText(adapter.ip, sizeof(adapter.ip), ip);
    if (entry->ifa_netmask != nullptr) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr, adapter.netmask,
                sizeof(adapter.netmask));
    }
  }
  freeifaddrs(list);
  if (count != nullptr) *count = found;
  if (found == 0) {
    ZELK_LOG_ERROR("GetAdaptersInfo failed, *size: %d\n");
    return SOCKETPORT_ERROR;
  }
  return SOCKETPORT_OK;
}

int NetworkConfig_SendCMD(int* sock, const char* ip, IPConfigRecord record) {
  if (sock == nullptr || ip == nullptr) return SOCKETPORT_ERROR;
  const int on = 1;
  // The system refuses a send to the broadcast address without SO_BROADCAST, and SO_REUSEADDR must
  // be in place before the bind below.
  if (setsockopt(*sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0 ||
      setsockopt(*sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    ZELK_LOG_ERROR("setsockopt error!");
    return SOCKETPORT_ERROR;
  }
  // Discovery reads after a pause and can be brief, while an address change waits up to 900 ms for
  // its single reply.
  if (!SockSetTimeout(*sock, record.command == kIPConfigDiscovery ? kScanTimeoutMs : kSetAddressTimeoutMs)) {
    return SOCKETPORT_ERROR;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(kIPConfigHostPort);
  // Binding gives the datagram this interface's address and port 1237 as its source, which is
  // where a direct reply arrives.
  if (inet_pton(AF_INET, ip, &local.sin_addr) != 1 ||
      bind(*sock, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    ZELK_LOG_ERROR("bind error!");
    return SOCKETPORT_ERROR;
  }
  uint8_t bytes[kIPConfigRecordSize];
  EncodeIPConfigRecord(record, bytes);
  sockaddr_in everyone{};
  everyone.sin_family = AF_INET;
  everyone.sin_port = htons(kIPConfigBoardPort);
  everyone.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  sendto(*sock, bytes, sizeof(bytes), 0, reinterpret_cast<const sockaddr*>(&everyone), sizeof(everyone));
  return SOCKETPORT_OK;
}

int NetworkConfig_RecvRespond(int sock, IPConfigRecord* record) {
  uint8_t bytes[kIPConfigRecordSize];
  // MSG_TRUNC reports a longer datagram's real length, so 60 bytes are not taken for 59.
  const ssize_t received = recv(sock, bytes, sizeof(bytes), MSG_TRUNC);
  // Whatever makes recv fail is reported as a time-out, and this ends a scan's reading of the
  // socket.
  if (received < 0) {
    ZELK_LOG_INFO("recvfrom Timeout!");
    return SOCKETPORT_ERROR_TIMEOUT;
  }
  if (static_cast<size_t>(received) != kIPConfigRecordSize) {
    ZELK_LOG_ERROR("strLen != sizeof(recvCfg)!");
    return SOCKETPORT_ERROR;
  }
  if (record == nullptr || DecodeIPConfigRecord(bytes, sizeof(bytes), record) != 0) {
    ZELK_LOG_ERROR("CheckCRC Error!");
    return SOCKETPORT_ERROR;
  }
  return SOCKETPORT_OK;
}

int SocketPort_Scan(SocketScanInfo* boards, int capacity, int* count) {
  int ignored = 0;
  return Scan(boards, capacity, count != nullptr ? count : &ignored);
}

int SocketPort_NetworkConfig(uint32_t method, const char* ip, const char* netmask, const char* gateway, uint8_t* result,
                             SocketScanInfo board) {
  return NetworkConfig(method, ip, netmask, gateway, result, board);
}

}  // namespace Zelk::Pelto
