#include "board/transport/pelto/socket_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "board/transport/pelto/port_slot_table.h"
#include "foundation/log.h"

namespace Zelk::Pelto {
namespace {

struct SocketPortSlot {
  int32_t sock = -1;
  sockaddr_in addr{};
  std::atomic<bool> in_use{false};
  char name[17] = {};
  std::atomic<uint32_t> generation{0};
};

SocketPortSlot g_slots[kSocketPortSlots + 1];
std::atomic<int32_t> g_slot_lock{0};
bool g_sigpipe_ignored = false;

SocketPortSlot* ValidSlot(PortHandle handle) {
  const uint32_t index = PortHandleIndex(handle);
  if (index < 1 || index > kSocketPortSlots) return nullptr;
  SocketPortSlot& slot = g_slots[index];
  return slot.generation.load() == PortHandleGeneration(handle) ? &slot : nullptr;
}

SocketPortSlot* OpenSlot(PortHandle handle) {
  SocketPortSlot* slot = ValidSlot(handle);
  return (slot != nullptr && slot->in_use.load()) ? slot : nullptr;
}

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

PortHandle Manager_Allocate() {
  uint32_t generation = 0;
  const uint32_t index = TakeTopFreeSlot(g_slots, g_slot_lock, &generation);
  ZELK_LOG_INFO("uid:{0}, gid:{1}", index, generation);
  return index == 0 ? 0 : MakePortHandle(index, generation);
}

void Manager_Release(PortHandle handle) {
  SocketPortSlot* slot = ValidSlot(handle);
  if (slot == nullptr) return;
  ReleaseSlot(*slot, g_slot_lock);
  ZELK_LOG_INFO("uid:{0}, gid:{1}", PortHandleIndex(handle), PortHandleGeneration(handle));
}

void SetBlocking(int sock, bool blocking) {
  const int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0) return;
  fcntl(sock, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

void CloseSocket(SocketPortSlot& slot) {
  if (slot.sock >= 0) close(slot.sock);
  slot.sock = -1;
}

// Connects the slot's socket to ip, port 1235.
int Open(SocketPortSlot& slot, const char* ip) {
  IgnoreSigpipeOnce();
  slot.sock = socket(AF_INET, SOCK_STREAM, 0);
  ZELK_LOG_INFO("sock: {}", slot.sock);
  if (slot.sock < 0) {
    slot.sock = -1;
    return SOCKETPORT_ERROR;
  }
  std::memset(&slot.addr, 0, sizeof(slot.addr));
  slot.addr.sin_family = AF_INET;
  slot.addr.sin_port = htons(kCommandPort);
  const bool address_ok = inet_pton(AF_INET, ip, &slot.addr.sin_addr) == 1;
  if (!SockSetTimeout(slot.sock, 900)) {
    CloseSocket(slot);
    return SOCKETPORT_ERROR;
  }
  SetBlocking(slot.sock, false);
  bool connected = false;
  if (address_ok) {
    if (connect(slot.sock, reinterpret_cast<const sockaddr*>(&slot.addr), sizeof(slot.addr)) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd entry{slot.sock, POLLOUT, 0};
      int ready = 0;
      do {
        ready = poll(&entry, 1, 2000);
      } while (ready < 0 && errno == EINTR);
      int pending = 0;
      socklen_t size = sizeof(pending);
      connected = ready > 0 && getsockopt(slot.sock, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending == 0;
    }
  }
  if (!connected) {
    SetBlocking(slot.sock, true);
    CloseSocket(slot);
    ZELK_LOG_ERROR("Cannot Connect the device!");
    return SOCKETPORT_ERROR;
  }
  SetBlocking(slot.sock, true);
  const int on = 1;
  const int idle = 3;
  const int interval = 5;
  const int probes = 3;
  setsockopt(slot.sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
  setsockopt(slot.sock, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
  setsockopt(slot.sock, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
  setsockopt(slot.sock, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes));
  std::memset(slot.name, 0, sizeof(slot.name));
  std::memcpy(slot.name, ip, strnlen(ip, sizeof(slot.name) - 1));
  return SOCKETPORT_OK;
}

ssize_t SendOnce(int sock, const uint8_t* data, size_t length) {
  ssize_t sent = 0;
  do {
    sent = send(sock, data, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

int Write(SocketPortSlot& slot, const uint8_t* data, int length, int* count) {
  if (slot.sock == -1) return SOCKETPORT_ERROR;
  ssize_t sent = SendOnce(slot.sock, data, static_cast<size_t>(length));
  if (sent <= 0) {
    ZELK_LOG_WARN("send failed! ret:{}, errnum:{}", sent, errno);
    ZELK_LOG_DEBUG("Try Reopen!");
    shutdown(slot.sock, SHUT_RDWR);
    CloseSocket(slot);
    Pause(500);
    Pause(200);
    char name[sizeof(slot.name)];
    std::memcpy(name, slot.name, sizeof(name));
    if (Open(slot, name) != SOCKETPORT_OK) return SOCKETPORT_ERROR;
    ZELK_LOG_DEBUG("ReOpen OK");
    sent = SendOnce(slot.sock, data, static_cast<size_t>(length));
    if (sent <= 0) {
      ZELK_LOG_ERROR("ret : {} , errnum : {}", sent, errno);
      ZELK_LOG_ERROR("send failed!");
      return SOCKETPORT_ERROR;
    }
  }
  // A send that stops part-way (its time-out ran out while the board was not reading) is
  // continued: a frame cut short would leave the board waiting for the missing bytes and
  // reading the next request as their rest. Each further send must make progress.
  int total = static_cast<int>(sent);
  while (total < length) {
    sent = SendOnce(slot.sock, data + total, static_cast<size_t>(length - total));
    if (sent <= 0) break;
    total += static_cast<int>(sent);
  }
  *count = total;
  return total == length ? SOCKETPORT_OK : SOCKETPORT_ERROR_PARTIAL;
}

}  // namespace

void IgnoreSigpipeOnce() {
  if (!g_sigpipe_ignored) {
    std::signal(SIGPIPE, SIG_IGN);
    g_sigpipe_ignored = true;
  }
}

bool SockSetTimeout(int sock, int timeout_ms) {
  timeval limit{};
  limit.tv_sec = 0;
  limit.tv_usec = static_cast<suseconds_t>(timeout_ms) * 1000;
  return setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) == 0 &&
         setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) == 0;
}

PortHandle SocketPort_Open(const char* ip) {
  const std::string_view name = ip != nullptr ? std::string_view(ip, strnlen(ip, 18)) : std::string_view("(null)");
  ZELK_LOG_INFO("Open SocketPort:{0}", name);
  if (ip == nullptr || name.size() > 16) {
    ZELK_LOG_ERROR("{0} is not Valid", name);
    return 0;
  }
  for (uint32_t i = kSocketPortSlots; i >= 1; --i) {
    if (g_slots[i].in_use.load() && name == g_slots[i].name) {
      ZELK_LOG_ERROR("{0} is opened", name);
      return 0;
    }
  }
  const PortHandle handle = Manager_Allocate();
  if (handle == 0) {
    ZELK_LOG_ERROR("Manager_Allocate Failed");
    return 0;
  }
  SocketPortSlot& slot = g_slots[PortHandleIndex(handle)];
  if (Open(slot, std::string(name).c_str()) != SOCKETPORT_OK) {
    Manager_Release(handle);
    return 0;
  }
  return handle;
}

int SocketPort_Close(PortHandle* handle) {
  ZELK_LOG_INFO("Close SocketPort");
  SocketPortSlot* slot = handle != nullptr ? OpenSlot(*handle) : nullptr;
  if (slot == nullptr) return SOCKETPORT_ERROR_INVALID;
  ZELK_LOG_DEBUG("Name:{0}", slot->name);
  if (slot->sock >= 0) shutdown(slot->sock, SHUT_RDWR);
  CloseSocket(*slot);
  Pause(500);
  Manager_Release(*handle);
  return SOCKETPORT_OK;
}

bool SocketPort_IsOpen(PortHandle handle) { return OpenSlot(handle) != nullptr; }

bool SocketPort_IsValid(PortHandle handle) { return ValidSlot(handle) != nullptr; }

int SocketPort_Read(PortHandle handle, uint8_t* buffer, int size, int* count) {
  SocketPortSlot* slot = OpenSlot(handle);
  if (slot == nullptr || buffer == nullptr) return SOCKETPORT_ERROR_INVALID;
  ssize_t received = -1;
  errno = 0;
  if (slot->sock >= 0 && size > 0) {
    do {
      received = recv(slot->sock, buffer, static_cast<size_t>(size), 0);
    } while (received < 0 && errno == EINTR);
  }
  if (received <= 0) {
    ZELK_LOG_ERROR("recvfrom Timeout! ret:{}, errnum:{}", received, errno);
    return SOCKETPORT_ERROR_TIMEOUT;
  }
  if (count != nullptr) *count = static_cast<int>(received);
  return SOCKETPORT_OK;
}

int SocketPort_Write(PortHandle handle, const uint8_t* data, int length, int* count) {
  SocketPortSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return SOCKETPORT_ERROR_INVALID;
  int ignored = 0;
  int* out = count != nullptr ? count : &ignored;
  if (length <= 0) {
    *out = 0;
    return SOCKETPORT_OK;
  }
  if (data == nullptr) return SOCKETPORT_ERROR_INVALID;
  return Write(*slot, data, length, out);
}

bool SocketPort_Drain(PortHandle handle) { return SocketPort_IsOpen(handle); }

int SocketPort_Flush(PortHandle handle) {
  SocketPortSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return SOCKETPORT_ERROR_INVALID;
  // Bytes waiting before a request can only be a reply that came too late for an earlier
  // one; read as this request's answer they would hand the caller the wrong values.
  uint8_t stale[1024];
  while (slot->sock >= 0 && recv(slot->sock, stale, sizeof(stale), MSG_DONTWAIT) > 0) {
  }
  return SOCKETPORT_OK;
}

int SocketPort_Available(PortHandle) { return 0; }

}  // namespace Zelk::Pelto
