/*
 * Manages USB serial lines through a fixed table of slots, handing out handles that stop matching
 * once their slot is released. Opening a line that is already open shares its slot and counts the
 * user; the last close shuts the descriptor and frees the slot. Reads and writes run through one
 * loop that waits with poll against a single deadline, so descriptors are non-blocking and the
 * terminal is set to return at once. A busy flag for each direction lets one read and one write
 * overlap but refuses a second of the same kind. Scanning is separate and only fills the caller's
 * array from device paths and system attributes.
 */
#include "board/transport/pelto/serial_port.h"

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "board/transport/pelto/port_slot_table.h"
#include "foundation/log.h"

namespace Zelk::Pelto {
namespace {

// State of one line. The descriptor is -1 while closed, and the generation outlives a release so
// that old handles can be told from new ones. The table requires the in_use and generation
// members.
struct SerialPortSlot {
  std::atomic<uint8_t> in_use{0};
  SerialPortInfo info{};
  std::atomic<int32_t> read_busy{0};
  std::atomic<int32_t> write_busy{0};
  int32_t fd = -1;
  std::atomic<uint32_t> generation{0};
  SerialPortSettings settings{};
  // Number of opens that share this slot; the descriptor is closed when the last of them closes.
  std::atomic<uint32_t> open_count{0};
};

PortSlotTable<SerialPortSlot, kSerialPortSlots> g_slots;

// The view stops at the terminator or at the end of the field, so a field without a terminator
// yields its full size. SerialPort_Open uses that to reject such a name.
std::string_view Text(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }

// Holds a direction's busy flag; a second transfer of the same direction fails at once.
class BusyFlag {
 public:
  // exchange returns the earlier value, so the flag counts as taken only when it was 0 before.
  explicit BusyFlag(std::atomic<int32_t>& flag) : flag_(flag), taken_(flag.exchange(1) == 0) {}
  ~BusyFlag() {
    // Only the holder clears the flag. A refused transfer that cleared it would let a third one in
    // beside the transfer still running.
    if (taken_) flag_.store(0);
  }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  bool Taken() const { return taken_; }

 private:
  std::atomic<int32_t>& flag_;
  bool taken_;
};

int Close(SerialPortSlot& slot) {
  if (slot.fd == -1) return SERIALPORT_OK;
  const int fd = slot.fd;
  // The descriptor is gone after close() whatever it reports, so the slot must not keep
  // its number: a later close could hit a file opened meanwhile under the same number.
  slot.fd = -1;
  if (close(fd) != 0) {
    ZELK_LOG_ERROR("Close SerialPort Failed");
    return SERIALPORT_ERROR_IO;
  }
  return SERIALPORT_OK;
}

// Probes the descriptor by asking for its terminal attributes, which fails once the device is
// gone. A dead descriptor is closed here, so SerialPort_Open can open the line again in the same
// slot.
bool CheckFdisOK(SerialPortSlot& slot) {
  if (slot.fd == -1) return false;
  termios attributes{};
  if (tcgetattr(slot.fd, &attributes) == 0) {
    ZELK_LOG_ERROR("CheckFdisOK is true");
    return true;
  }
  ZELK_LOG_ERROR("CheckFdisOK is false");
  Close(slot);
  return false;
}

// A rate outside the list silently becomes 115200: asking for 19200 gives B115200. A new rate
// needs its own case here.
speed_t BaudRate(uint32_t baud_rate) {
  switch (baud_rate) {
    case 9600: return B9600;
    case 38400: return B38400;
    case 57600: return B57600;
    case 921600: return B921600;
    default: return B115200;
  }
}

tcflag_t CharacterSize(uint32_t data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Starts from the line's current attributes and changes only what is needed for unaltered binary
// bytes and the requested settings. The first step that fails ends it, and the caller then closes
// the descriptor.
bool Configure(int fd, const SerialPortSettings& settings) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  // Exclusive mode makes further opens of the device fail for ordinary processes. A second open
  // within this process therefore shares the slot.
  if (ioctl(fd, TIOCEXCL) != 0) return false;
  // CREAD enables the receiver, and CLOCAL ignores the modem control lines, which a simple adapter
  // may not drive.
  tio.c_cflag |= CREAD | CLOCAL;
  // Without ICANON bytes arrive without waiting for a line end, without the echo flags received
  // bytes are not sent back, and without ISIG a byte such as 0x03 is data and not an interrupt.
  tio.c_lflag &=
      ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ISIG | IEXTEN);
  // Output processing could turn a 0x0A inside a frame into 0x0D 0x0A.
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // These input conversions would change received bytes; ICRNL, for example, turns 0x0D into 0x0A.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | INLCR | IGNCR | ICRNL | IUCLC);
  const speed_t speed = BaudRate(settings.baud_rate);
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  // The size is a multi-bit field, so the old value is cleared before the new one is set.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
  tio.c_cflag |= CharacterSize(settings.data_bits);
  // Both 2 and 3 select two stop bits; other values select one.
  if (settings.stop_bits == 2 || settings.stop_bits == 3) {
    tio.c_cflag |= CSTOPB;
  } else {
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  }
  // 1 is odd parity, 2 is even, and other values switch parity off.
  if (settings.parity == 1) {
    tio.c_cflag |= PARENB | PARODD;
  } else if (settings.parity == 2) {
    tio.c_cflag |= PARENB;
    tio.c_cflag &= ~static_cast<tcflag_t>(PARODD);
  } else {
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
  }
  // 1 selects XON/XOFF and 2 selects RTS/CTS. With XON/XOFF the bytes 0x11 and 0x13 act as flow
  // control and do not arrive as data, so binary frames need one of the other settings.
  if (settings.flow_control == 1) {
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | ISTRIP);
    tio.c_iflag |= IXON | IXOFF;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  } else {
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXANY | IXOFF | INPCK | ISTRIP);
    if (settings.flow_control == 2) {
      tio.c_cflag |= CRTSCTS;
    } else {
      tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    }
  }
  // With both at zero a read returns at once with whatever is there. The waiting is left to poll,
  // which knows the deadline.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

int Open(SerialPortSlot& slot, const SerialPortInfo& info, const SerialPortSettings& settings) {
  int fd = -1;
  do {
    // O_NOCTTY keeps the line from becoming the controlling terminal. O_NONBLOCK keeps the open
    // from waiting for a carrier and makes later transfers return EAGAIN instead of blocking.
    fd = open(info.name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ZELK_LOG_ERROR("Can not Open SerialPort:{0}", Text(info.name, sizeof(info.name)));
    return SERIALPORT_ERROR_OPEN;
  }
  slot.fd = fd;
  // Kept because SerialPort_Open compares name and description to recognise a line that is already
  // open.
  slot.info = info;
  slot.info.name[sizeof(slot.info.name) - 1] = '\0';
  slot.info.description[sizeof(slot.info.description) - 1] = '\0';
  if (!Configure(fd, settings)) {
    ZELK_LOG_ERROR("Reconfigure SerialPort Error");
    close(fd);
    // Resetting the number lets the caller release the slot without a stale descriptor in it.
    slot.fd = -1;
    return SERIALPORT_ERROR_OPEN;
  }
  slot.settings = settings;
  ZELK_LOG_DEBUG("Open SerialPort Success, gid:{0}", slot.generation.load());
  return SERIALPORT_OK;
}

using Clock = std::chrono::steady_clock;

// Waits for the descriptor within what is left of the deadline. 1 ready, 0 time-out.
int WaitReady(int fd, short events, bool limited, Clock::time_point deadline, short* revents) {
  // The time left is computed anew on each pass, so interrupting signals do not extend the wait.
  for (;;) {
    int wait_ms = -1;
    if (limited) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return 0;
      // Rounded up, because 0.4 ms cut down to 0 would make poll return at once and the loop spin
      // until the deadline.
      wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    // A poll failure other than an interruption is reported as a time-out as well.
    if (ready <= 0) return 0;
    *revents = entry.revents;
    return 1;
  }
}

// Moves length bytes in one direction within the slot's time-out.
template <typename Transfer>
int MoveBytes(SerialPortSlot& slot, short events, int length, int* count, Transfer transfer, const char* function,
              const char* failure) {
  // A time-out of 0 means waiting without limit.
  const bool limited = slot.settings.timeout_ms != 0;
  // One deadline covers the whole transfer: with 500 ms, a first part arriving after 300 ms leaves
  // 200 ms for the rest.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(slot.settings.timeout_ms);
  int moved = 0;
  while (moved < length) {
    short revents = 0;
    // On a time-out the count tells how many bytes were moved before it. The I/O error returns
    // below leave the caller's count as it was.
    if (WaitReady(slot.fd, events, limited, deadline, &revents) == 0) {
      *count = moved;
      LogRecord(spdlog::level::warn, function, "SERIALPORT_ERROR_TIMEOUT");
      return SERIALPORT_ERROR_TIMEOUT;
    }
    const ssize_t done = transfer(slot.fd, moved, length - moved);
    if (done < 0) {
      // The line was not ready after all or a signal came in, so the loop waits again under the
      // same deadline.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      LogRecord(spdlog::level::err, function, failure);
      return SERIALPORT_ERROR_IO;
    }
    // A hung-up line (an unplugged adapter) stays "ready" and delivers nothing; without
    // this test the loop would spin until the deadline, or forever without a time-out.
    if (done == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      LogRecord(spdlog::level::err, function, failure);
      return SERIALPORT_ERROR_IO;
    }
    moved += static_cast<int>(done);
  }
  *count = moved;
  return SERIALPORT_OK;
}

int Read(SerialPortSlot& slot, uint8_t* buffer, int length, int* count) {
  return MoveBytes(
      slot, POLLIN, length, count,
      [buffer](int fd, int offset, int size) { return read(fd, buffer + offset, static_cast<size_t>(size)); }, __func__,
      "Read SerialPort Failed");
}

int Write(SerialPortSlot& slot, const uint8_t* data, int length, int* count) {
  return MoveBytes(
      slot, POLLOUT, length, count,
      [data](int fd, int offset, int size) { return write(fd, data + offset, static_cast<size_t>(size)); }, __func__,
      "Write SerialPort Failed");
}

// Cuts the last path component, keeping the text before its slash.
void CutLastComponent(char* path) {
  // Turns "/a/b/c" into "/a/b"; a path without a slash stays as it is.
  char* slash = std::strrchr(path, '/');
  if (slash != nullptr) *slash = '\0';
}

bool AppendComponent(char* path, size_t capacity, const char* component) {
  const size_t used = std::strlen(path);
  const size_t extra = std::strlen(component);
  // The extra 1 is for the terminator. A component that does not fit leaves the path unchanged.
  if (used + extra + 1 > capacity) return false;
  std::memcpy(path + used, component, extra + 1);
  return true;
}

// Reads one word of the attribute file; false when it cannot be opened.
bool ReadAttribute(char* directory, size_t capacity, const char* attribute, const char* format, char* word) {
  const size_t length = std::strlen(directory);
  if (!AppendComponent(directory, capacity, attribute)) return false;
  FILE* file = std::fopen(directory, "r");
  // The attribute name was appended in place, so cutting it off restores the directory for the
  // next attribute, also when the open failed.
  directory[length] = '\0';
  if (file == nullptr) return false;
  // An empty file gives an empty word, which the callers turn into id 0. The width in the format
  // must stay below the size of the word buffer: 127 characters for 128 bytes.
  if (std::fscanf(file, format, word) != 1) word[0] = '\0';
  std::fclose(file);
  return true;
}

int Scan(SerialPortInfo* infos, int capacity, int* count) {
  glob_t matches{};
  const int rc = glob("/dev/ttyUSB*", 0, nullptr, &matches);
  if (rc != 0 || matches.gl_pathc == 0) {
    if (rc == 0) globfree(&matches);
    *count = 0;
    return SERIALPORT_ERROR_NOT_FOUND;
  }
  // A path that does not fit the name field is left out: a shortened one would name
  // another device.
  int n = 0;
  for (size_t i = 0; i < matches.gl_pathc; ++i) {
    if (std::strlen(matches.gl_pathv[i]) < sizeof(SerialPortInfo::name)) ++n;
  }
  if (infos == nullptr || capacity < 0) capacity = 0;
  // The count reports the entries filled, not the lines present: five lines with room for three
  // give 3.
  if (n > capacity) n = capacity;
  *count = n;
  ZELK_LOG_INFO("Found SerialPort:{0}", n);
  if (n > 0) std::memset(infos, 0, sizeof(SerialPortInfo) * static_cast<size_t>(n));
  int filled = 0;
  for (size_t i = 0; i < matches.gl_pathc && filled < n; ++i) {
    const char* path = matches.gl_pathv[i];
    // The same test as in the counting pass, so that the entries filled agree with the count
    // already reported.
    if (std::strlen(path) >= sizeof(SerialPortInfo::name)) continue;
    SerialPortInfo& info = infos[filled++];
    std::strcpy(info.name, path);
    ZELK_LOG_INFO("Found PortName:{0}", info.name);

    char link[4096];
    // strrchr keeps the slash, so "/dev/ttyUSB0" becomes "/sys/class/tty/ttyUSB0/device".
    std::snprintf(link, sizeof(link), "/sys/class/tty%s/device", std::strrchr(path, '/'));
    char device[4096];
    if (realpath(link, device) == nullptr) {
      ZELK_LOG_WARN("{0}:Can not Found vid", link);
      // The line stays in the list with its name; ids and description remain zero.
      continue;
    }
    // The resolved path ends in the port and the USB interface. Cutting both leaves the directory
    // of the USB device, where the id files are.
    CutLastComponent(device);
    CutLastComponent(device);

    char word[128];
    if (!ReadAttribute(device, sizeof(device), "/idVendor", "%4s", word)) {
      ZELK_LOG_WARN("{0}:Can not Found vid", device);
      continue;
    }
    // The attribute is hexadecimal text without a prefix: "0403" gives 1027.
    info.vendor_id = static_cast<int32_t>(std::strtol(word, nullptr, 16));
    if (!ReadAttribute(device, sizeof(device), "/idProduct", "%4s", word)) {
      ZELK_LOG_WARN("{0}:Can not Found vid", device);
      continue;
    }
    info.product_id = static_cast<int32_t>(std::strtol(word, nullptr, 16));
    ZELK_LOG_INFO("name:{0}, vid:{1}, pid:{2}", info.name, info.vendor_id, info.product_id);
    if (ReadAttribute(device, sizeof(device), "/serial", "%127s", word)) {
      std::memcpy(info.description, word, sizeof(info.description));
      info.description[sizeof(info.description) - 1] = '\0';
    } else {
      ZELK_LOG_WARN("{0}:Can not Found SerialPort Description", device);
    }
    ZELK_LOG_INFO("name:{0}, description:{1}", info.name, info.description);
  }
  globfree(&matches);
  return SERIALPORT_OK;
}

}  // namespace

int SerialPort_Scan(SerialPortInfo* infos, int capacity, int* count) {
  int ignored = 0;
  return Scan(infos, capacity, count != nullptr ? count : &ignored);
}

PortHandle SerialPort_Open(const SerialPortInfo* info, SerialPortSettings settings) {
  if (info == nullptr) {
    ZELK_LOG_ERROR("{0} is not Valid", "(null)");
    return 0;
  }
  const std::string_view name = Text(info->name, sizeof(info->name));
  ZELK_LOG_INFO("Open SerialPort:{0}", name);
  // The view is this long only when the field has no terminator. Rejecting it here lets Open pass
  // the name to the system as a C string.
  if (name.size() > sizeof(info->name) - 1) {
    ZELK_LOG_ERROR("{0} is not Valid", name);
    return 0;
  }
  const std::string_view description = Text(info->description, sizeof(info->description));
  PortHandle handle = 0;
  // Looks for a slot in use with the same name and description. A match adds a user and returns
  // the same handle as the earlier open.
  for (uint32_t i = kSerialPortSlots; i >= 1; --i) {
    SerialPortSlot& slot = g_slots[i];
    if (slot.in_use.load() != 0 && Text(slot.info.description, sizeof(slot.info.description)) == description &&
        Text(slot.info.name, sizeof(slot.info.name)) == name) {
      ZELK_LOG_WARN("{0} is opened", name);
      slot.open_count.fetch_add(1);
      handle = MakePortHandle(i, slot.generation.load());
      break;
    }
  }
  if (handle == 0) {
    handle = g_slots.Manager_Allocate();
    if (handle == 0) {
      ZELK_LOG_ERROR("Manager_Allocate Failed");
      return 0;
    }
    g_slots[PortHandleIndex(handle)].open_count.store(1);
  }
  SerialPortSlot& slot = g_slots[PortHandleIndex(handle)];
  // A shared line that still works keeps its current settings, and those passed here are ignored.
  // A new slot or a dead descriptor goes on to Open, the latter under its existing handle.
  if (CheckFdisOK(slot)) return handle;
  if (Open(slot, *info, settings) != SERIALPORT_OK) {
    slot.open_count.store(0);
    // Releasing advances the generation, so other users who shared this slot lose their handles
    // too.
    g_slots.Manager_Release(handle);
    return 0;
  }
  return handle;
}

int SerialPort_Close(PortHandle* handle) {
  ZELK_LOG_INFO("Close SerialPort");
  SerialPortSlot* slot = handle != nullptr ? g_slots.Open(*handle) : nullptr;
  if (slot == nullptr) return SERIALPORT_ERROR_INVALID;
  ZELK_LOG_DEBUG("Name:{0}", slot->info.name);
  uint32_t users = slot->open_count.load();
  // Takes one user off only while more than one is left. A failed exchange reloads the number, so
  // two closes at the same time cannot both take the same step. With 2 users the first close
  // leaves 1 and the next one goes on to shut the line.
  while (users > 1 && !slot->open_count.compare_exchange_weak(users, users - 1)) {
  }
  if (users > 1) {
    *handle = 0;
    return SERIALPORT_OK;
  }
  if (Close(*slot) != SERIALPORT_OK) {
    ZELK_LOG_ERROR("Close SerialPort Failed");
    return SERIALPORT_ERROR_IO;
  }
  slot->open_count.store(0);
  // The caller's handle keeps its value here but no longer matches the slot's generation, so later
  // calls treat it as closed.
  g_slots.Manager_Release(*handle);
  return SERIALPORT_OK;
}

int SerialPort_Read(PortHandle handle, uint8_t* buffer, int length, int* count) {
  SerialPortSlot* slot = g_slots.Open(handle);
  if (slot == nullptr) return SERIALPORT_ERROR_INVALID;
  BusyFlag busy(slot->read_busy);
  if (!busy.Taken()) return SERIALPORT_ERROR_BUSY;
  int ignored = 0;
  int* out = count != nullptr ? count : &ignored;
  // Tested before the buffer, so a zero length succeeds even with a null buffer.
  if (length <= 0) {
    *out = 0;
    return SERIALPORT_OK;
  }
  if (buffer == nullptr) return SERIALPORT_ERROR_INVALID;
  return Read(*slot, buffer, length, out);
}

int SerialPort_Write(PortHandle handle, const uint8_t* data, int length, int* count) {
  SerialPortSlot* slot = g_slots.Open(handle);
  if (slot == nullptr) return SERIALPORT_ERROR_INVALID;
  // Uses its own flag, so a write can run while another thread is reading.
  BusyFlag busy(slot->write_busy);
  if (!busy.Taken()) return SERIALPORT_ERROR_BUSY;
  int ignored = 0;
  int* out = count != nullptr ? count : &ignored;
  if (length <= 0) {
    *out = 0;
    return SERIALPORT_OK;
  }
  if (data == nullptr) return SERIALPORT_ERROR_INVALID;
  return Write(*slot, data, length, out);
}

bool SerialPort_IsOpen(PortHandle handle) { return g_slots.Open(handle) != nullptr; }

// Ignores whether the slot is in use: before the first open, handle 1 names slot 1 at generation 0
// and is valid but not open.
bool SerialPort_IsValid(PortHandle handle) { return g_slots.Valid(handle) != nullptr; }

int SerialPort_Flush(PortHandle handle) {
  SerialPortSlot* slot = g_slots.Open(handle);
  if (slot == nullptr) return SERIALPORT_ERROR_INVALID;
  BusyFlag busy(slot->read_busy);
  if (!busy.Taken()) return SERIALPORT_ERROR_BUSY;
  // Drops received bytes not yet read and also written bytes not yet sent. The read flag keeps
  // this from happening in the middle of a read.
  tcflush(slot->fd, TCIOFLUSH);
  return SERIALPORT_OK;
}

// Blocks until the written bytes have left, starting again after a signal. It gives false for a
// closed handle, a running read or a line error alike, so a caller has to limit its own retries.
bool SerialPort_Drain(PortHandle handle) {
  SerialPortSlot* slot = g_slots.Open(handle);
  if (slot == nullptr) return false;
  BusyFlag busy(slot->read_busy);
  if (!busy.Taken()) return false;
  int rc = 0;
  do {
    rc = tcdrain(slot->fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// A 0 can mean no bytes, a closed handle, a running read or a failed query. ReceiveFrame then asks
// for one byte, and that read reports the actual state.
int SerialPort_Available(PortHandle handle) {
  SerialPortSlot* slot = g_slots.Open(handle);
  if (slot == nullptr) return 0;
  BusyFlag busy(slot->read_busy);
  if (!busy.Taken()) return 0;
  int waiting = 0;
  if (ioctl(slot->fd, FIONREAD, &waiting) != 0) return 0;
  return waiting;
}

}  // namespace Zelk::Pelto
