/*
 * Runs TCP command connections to boards, each held in a slot of one process-wide table and
 * reached through a handle. Opening refuses an address already in use, takes a slot and connects
 * it; reads, writes and flushes first turn the handle back into its slot. A write whose first send
 * fails rebuilds the connection from the address kept in the slot, while a failed read is only
 * reported. Closing shuts the socket down, waits, and then gives the slot back.
 */
#include "board/transport/pelto/socket_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "board/transport/pelto/port_slot_table.h"
#include "board/transport/posix_socket.h"
#include "foundation/log.h"

namespace Zelk::Pelto {
namespace {

// The name is the address text, at most 16 characters and a terminating zero; it serves both to
// spot a board opened twice and to reconnect after a failed send.
struct SocketPortSlot {
  UniqueFd sock;
  sockaddr_in addr{};
  std::atomic<bool> in_use{false};
  char name[17] = {};
  std::atomic<uint32_t> generation{0};
};

PortSlotTable<SocketPortSlot, kSocketPortSlots> g_slots;

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Connects the slot's socket to ip, port 1235.
int Open(SocketPortSlot& slot, const char* ip) {
  IgnoreSigpipeOnce();
  slot.sock.Reset(socket(AF_INET, SOCK_STREAM, 0));
  const int sock = slot.sock.Get();
  ZELK_LOG_INFO("sock: {}", sock);
  if (sock < 0) return SOCKETPORT_ERROR;
  std::memset(&slot.addr, 0, sizeof(slot.addr));
  slot.addr.sin_family = AF_INET;
  slot.addr.sin_port = htons(kCommandPort);
  const bool address_ok = inet_pton(AF_INET, ip, &slot.addr.sin_addr) == 1;
  if (!SockSetTimeout(sock, 900)) {
    slot.sock.Reset();
    return SOCKETPORT_ERROR;
  }
  // Non-blocking mode lets poll limit the wait for the connect to 2000 ms instead of leaving its
  // length to the system.
  SetBlocking(sock, false);
  bool connected = false;
  if (address_ok) {
    if (connect(sock, reinterpret_cast<const sockaddr*>(&slot.addr), sizeof(slot.addr)) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd entry{sock, POLLOUT, 0};
      int ready = 0;
      do {
        ready = poll(&entry, 1, 2000);
      } while (ready < 0 && errno == EINTR);
      // poll reports a refused connection as ready too, so the socket's pending error decides
      // whether the connect succeeded.
      int pending = 0;
      socklen_t size = sizeof(pending);
      connected = ready > 0 && getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending == 0;
    }
  }
  if (!connected) {
    SetBlocking(sock, true);
    slot.sock.Reset();
    ZELK_LOG_ERROR("Cannot Connect the device!");
    return SOCKETPORT_ERROR;
  }
  // The 900 ms time-outs act only on blocking calls, so later sends and receives need this mode
  // back.
  SetBlocking(sock, true);
  SetBoardKeepAlive(sock);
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
  if (slot.sock.Get() == -1) return SOCKETPORT_ERROR;
  ssize_t sent = SendOnce(slot.sock.Get(), data, static_cast<size_t>(length));
  if (sent <= 0) {
    ZELK_LOG_WARN("send failed! ret:{}, errnum:{}", sent, errno);
    ZELK_LOG_DEBUG("Try Reopen!");
    shutdown(slot.sock.Get(), SHUT_RDWR);
    slot.sock.Reset();
    Pause(500);
    Pause(200);
    // Open clears slot.name before it copies the address in, so the address must be handed over
    // from a copy.
    char name[sizeof(slot.name)];
    std::memcpy(name, slot.name, sizeof(name));
    if (Open(slot, name) != SOCKETPORT_OK) return SOCKETPORT_ERROR;
    ZELK_LOG_DEBUG("ReOpen OK");
    // The first send accepted nothing of the frame, so the new connection gets it again from its
    // first byte.
    sent = SendOnce(slot.sock.Get(), data, static_cast<size_t>(length));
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
  // With length 1000 and a first send of 600, the next asks for 400 from offset 600; if that
  // fails, count is 600 and the result is partial, with no reconnect.
  while (total < length) {
    sent = SendOnce(slot.sock.Get(), data + total, static_cast<size_t>(length - total));
    if (sent <= 0) break;
    total += static_cast<int>(sent);
  }
  *count = total;
  return total == length ? SOCKETPORT_OK : SOCKETPORT_ERROR_PARTIAL;
}

}  // namespace

PortHandle SocketPort_Open(const char* ip) {
  // Looking at no more than 18 characters is enough to reject an overlong text: 17 or more fail
  // the limit of 16, which is what a slot's name can hold.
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
  const PortHandle handle = g_slots.Manager_Allocate();
  if (handle == 0) {
    ZELK_LOG_ERROR("Manager_Allocate Failed");
    return 0;
  }
  SocketPortSlot& slot = g_slots[PortHandleIndex(handle)];
  if (Open(slot, std::string(name).c_str()) != SOCKETPORT_OK) {
    g_slots.Manager_Release(handle);
    return 0;
  }
  return handle;
}

int SocketPort_Close(PortHandle* handle) {
  ZELK_LOG_INFO("Close SocketPort");
  SocketPortSlot* slot = handle != nullptr ? g_slots.Open(*handle) : nullptr;
  if (slot == nullptr) return SOCKETPORT_ERROR_INVALID;
  ZELK_LOG_DEBUG("Name:{0}", slot->name);
  if (slot->sock.Get() >= 0) shutdown(slot->sock.Get(), SHUT_RDWR);
  slot->sock.Reset();
  Pause(500);
  g_slots.Manager_Release(*handle);
  return SOCKETPORT_OK;
}

bool SocketPort_IsOpen(PortHandle handle) { return g_slots.Open(handle) != nullptr; }

bool SocketPort_IsValid(PortHandle handle) { return g_slots.Valid(handle) != nullptr; }

int SocketPort_Read(PortHandle handle, uint8_t* buffer, int size, int* count) {
  SocketPortSlot* slot = g_slots.Open(handle);
  if (slot == nullptr || buffer == nullptr) return SOCKETPORT_ERROR_INVALID;
  ssize_t received = -1;
  // Cleared so that the log shows 0 rather than an old error when no receive is attempted.
  errno = 0;
  if (slot->sock.Get() >= 0 && size > 0) {
    do {
      received = recv(slot->sock.Get(), buffer, static_cast<size_t>(size), 0);
    } while (received < 0 && errno == EINTR);
  }
  // A connection closed by the board (0), an expired wait, a missing socket and a size below 1 all
  // return the same time-out code, with count untouched.
  if (received <= 0) {
    ZELK_LOG_ERROR("recvfrom Timeout! ret:{}, errnum:{}", received, errno);
    return SOCKETPORT_ERROR_TIMEOUT;
  }
  if (count != nullptr) *count = static_cast<int>(received);
  return SOCKETPORT_OK;
}

int SocketPort_Write(PortHandle handle, const uint8_t* data, int length, int* count) {
  SocketPortSlot* slot = g_slots.Open(handle);
  if (slot == nullptr) return SOCKETPORT_ERROR_INVALID;
  int ignored = 0;
  int* out = count != nullptr ? count : &ignored;
  // Checked before data, so an empty write with a null pointer succeeds.
  if (length <= 0) {
    *out = 0;
    return SOCKETPORT_OK;
  }
  if (data == nullptr) return SOCKETPORT_ERROR_INVALID;
  return Write(*slot, data, length, out);
}

bool SocketPort_Drain(PortHandle handle) { return SocketPort_IsOpen(handle); }

int SocketPort_Flush(PortHandle handle) {
  SocketPortSlot* slot = g_slots.Open(handle);
  if (slot == nullptr) return SOCKETPORT_ERROR_INVALID;
  // Bytes waiting before a request can only be a reply that came too late for an earlier
  // one; read as this request's answer they would hand the caller the wrong values.
  uint8_t stale[1024];
  // MSG_DONTWAIT ends the loop as soon as nothing is queued, instead of waiting out the 900 ms; a
  // closed connection or an error ends it too.
  while (slot->sock.Get() >= 0 && recv(slot->sock.Get(), stale, sizeof(stale), MSG_DONTWAIT) > 0) {
  }
  return SOCKETPORT_OK;
}

int SocketPort_Available(PortHandle) { return 0; }

}  // namespace Zelk::Pelto
