/*
 * Finds boards on the USB buses and exchanges bytes with one of them through libusb bulk
 * transfers. ListUsbPort sets up libusb's default context and records a name and an identity for
 * each board; UsbPort keeps both, and Open walks the device list again to find the match. Open
 * then claims the interface, allocates the ring and discards stale input. Read fills the ring from
 * whole transfers and hands out exactly the length asked for, while Write bypasses the ring. The
 * open flag tells Close whether there is anything to release.
 */
#include "board/transport/zynq/usb_port.h"

#include <fmt/format.h>
#include <libusb.h>

#include <mutex>

#include "board/transport/brix_result.h"
#include "board/transport/fixed_text.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

constexpr std::uint32_t kRingSize = 131072;
constexpr int kTransferSize = 1024;
constexpr unsigned kReadTimeoutMs = 500;
constexpr unsigned kWriteTimeoutMs = 100;
constexpr unsigned kDrainTimeoutMs = 1;
// A board that never stops sending, or answers with empty transfers only, must not hold the
// caller forever.
constexpr int kMaxDrainTransfers = 1024;
// Counts empty transfers in a row; Read starts again from zero whenever data arrives.
constexpr int kMaxEmptyTransfers = 64;
constexpr int kMaxPathLength = 8;

// libusb's default context, made once per process and kept: two listings at once make it only
// once, and a listing after a failed attempt tries again.
bool UsbInitialised() {
  static std::mutex mutex;
  static bool initialised = false;
  const std::lock_guard<std::mutex> lock(mutex);
  // The result is stored only as true or false, so a failure leaves the flag false and the next
  // call runs libusb_init again.
  if (!initialised) initialised = libusb_init(nullptr) == LIBUSB_SUCCESS;
  return initialised;
}

// Reads a device's identity; false when it is not a board or cannot be read (logged).
bool BoardDevice(libusb_device* device, std::string* name, std::string* identity) {
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) {
    ZELK_LOG_ERROR("libusb_get_device_descriptor error");
    return false;
  }
  if (descriptor.idVendor != BoardUsbVendorId() || descriptor.idProduct != kBoardUsbProductId) return false;
  const int bus = libusb_get_bus_number(device);
  const int address = libusb_get_device_address(device);
  std::uint8_t path[kMaxPathLength] = {};
  // The path lists the port numbers from the root hub down to the device. A negative result is an
  // error code, including the one for a path longer than the array.
  const int path_length = libusb_get_port_numbers(device, path, kMaxPathLength);
  if (path_length < 0) {
    ZELK_LOG_ERROR("libusb_get_port_numbers error");
    return false;
  }
  *name = UsbPortName(bus, address, path, path_length);
  *identity = UsbPortIdentity(bus, address, path, path_length);
  return true;
}

}  // namespace

std::uint16_t BoardUsbVendorId() { return static_cast<std::uint16_t>(ZELK_USB_VENDOR_ID); }

std::string UsbPortName(int bus, int address, const std::uint8_t* path, int path_length) {
  // Bus and address run together without a separator, so bus 1 address 12 and bus 11 address 2
  // both start with USB112. UsbPortIdentity keeps them apart as 1-12- and 11-2-.
  std::string name = fmt::format("USB{}{}", bus, address);
  for (int i = 0; i < path_length && i < kMaxPathLength; ++i) name += fmt::format("{:02X}", path[i]);
  return name;
}

std::string UsbPortIdentity(int bus, int address, const std::uint8_t* path, int path_length) {
  std::string identity = fmt::format("{}-{}-", bus, address);
  for (int i = 0; i < path_length && i < kMaxPathLength; ++i) identity += fmt::format("{:02X}", path[i]);
  return identity;
}

int ListUsbPort(std::vector<ZYNQPort::PortInfo>& ports) {
  ports.clear();
  if (!UsbInitialised()) {
    ZELK_LOG_ERROR("libusb_init error");
    return 0;
  }
  libusb_device** devices = nullptr;
  const ssize_t count = libusb_get_device_list(nullptr, &devices);
  // A failed listing gives a negative count, so the loop does not run and the result is an empty
  // list.
  for (ssize_t i = 0; i < count; ++i) {
    std::string name;
    std::string identity;
    if (!BoardDevice(devices[i], &name, &identity)) continue;
    ZYNQPort::PortInfo info;
    CopyFixedText(info.name, name);
    info.type = ZYNQPort::PortType_Usb;
    info.status = 1;
    info.usb.name = name;
    info.usb.extra = identity;
    ZELK_LOG_INFO("usb name : {}", name);
    ports.push_back(std::move(info));
  }
  // The 1 also drops the list's reference on each device, so no device pointer may be used after
  // this; only the copied texts are kept.
  if (devices != nullptr) libusb_free_device_list(devices, 1);
  return static_cast<int>(ports.size());
}

namespace ZYNQPort {

UsbPort* UsbPortCreate(const PortInfo& info) {
  ZELK_LOG_INFO("{}", FixedText(info.name));
  if (info.type != PortType_Usb) {
    ZELK_LOG_ERROR("info.type != PortType_Usb");
    return nullptr;
  }
  return new UsbPort(info);
}

// The identity is copied from the listing; when it is empty, Open has to match by name alone.
UsbPort::UsbPort(const PortInfo& info) : port_name(FixedText(info.name)), port_identity(info.usb.extra) {
  LogRecord(spdlog::level::debug, "UsbPort", "UsbPort");
}

UsbPort::~UsbPort() {
  LogRecord(spdlog::level::debug, "~UsbPort", "");
  // PortDestroy closes first; this only keeps a port deleted otherwise from leaking its device.
  Close();
}

int UsbPort::Open() {
  ZELK_LOG_INFO("");
  // A second Open would otherwise leak the first handle and ring.
  Close();
  libusb_device** devices = nullptr;
  const ssize_t count = libusb_get_device_list(nullptr, &devices);
  libusb_device* found = nullptr;
  int matches = 0;
  for (ssize_t i = 0; i < count; ++i) {
    std::string name;
    std::string identity;
    if (!BoardDevice(devices[i], &name, &identity) || name != port_name) continue;
    if (!port_identity.empty() && identity != port_identity) continue;
    // Only the first match is kept, but counting goes on so that a second board with the same name
    // is noticed.
    if (++matches == 1) found = devices[i];
  }
  // Two boards can share a name (bus 1 address 12 and bus 11 address 2); without the listing's
  // identity to tell them apart, opening either could reach the wrong board.
  if (matches > 1) {
    ZELK_LOG_ERROR("UsbPort name {} is not unique, port not opened", port_name);
    libusb_free_device_list(devices, 1);
    return BrixResult_Failure;
  }
  if (found == nullptr) {
    ZELK_LOG_ERROR("UsbPort not found, port: {}", port_name);
    if (devices != nullptr) libusb_free_device_list(devices, 1);
    return BrixResult_Failure;
  }
  // The device must be opened before the list is freed, because the list holds the reference that
  // keeps found valid. An opened handle holds a reference of its own.
  int result = libusb_open(found, &handle);
  libusb_free_device_list(devices, 1);
  if (result != LIBUSB_SUCCESS) {
    ZELK_LOG_ERROR("libusb_open error :{}", result);
    handle = nullptr;
    return result == LIBUSB_ERROR_BUSY ? BrixResult_UsbBusy : BrixResult_Failure;
  }
  // Close does nothing until open is set, so each failure from here to the ring allocation must
  // close the handle itself.
  auto fail = [this](int code) {
    libusb_close(handle);
    handle = nullptr;
    return code;
  };
  // The result is 1 when a kernel driver holds the interface, 0 when none does and negative on an
  // error. A driver left attached would make the claim below fail.
  result = libusb_kernel_driver_active(handle, kBoardUsbInterface);
  ZELK_LOG_INFO("libusb_kernel_driver_active ret: {}", result);
  if (result < 0) {
    ZELK_LOG_ERROR("libusb_kernel_driver_active error!, ret : {}", result);
    return fail(BrixResult_Failure);
  }
  if (result == 1) {
    ZELK_LOG_INFO("Kernel Driver Active");
    result = libusb_detach_kernel_driver(handle, kBoardUsbInterface);
    if (result != LIBUSB_SUCCESS) {
      ZELK_LOG_ERROR("Couldn't detach kernel driver! ret : {}", result);
      return fail(BrixResult_Failure);
    }
    ZELK_LOG_INFO("Kernel Driver Detached!");
  }
  int configuration = 0;
  if (libusb_get_configuration(handle, &configuration) != LIBUSB_SUCCESS) {
    ZELK_LOG_ERROR("Error in libusb_get_configuration\n");
    return fail(BrixResult_Failure);
  }
  // The configuration has to be set before the claim, since libusb refuses to change it while an
  // interface is claimed. It is skipped when already right, because setting the same one again can
  // reset the device.
  if (configuration != kBoardUsbConfiguration &&
      libusb_set_configuration(handle, kBoardUsbConfiguration) != LIBUSB_SUCCESS) {
    ZELK_LOG_ERROR("Error in libusb_set_configuration\n");
    return fail(BrixResult_Failure);
  }
  // Claiming keeps a second program off the board's endpoints while this port talks to it.
  result = libusb_claim_interface(handle, kBoardUsbInterface);
  if (result != LIBUSB_SUCCESS) {
    ZELK_LOG_ERROR("libusb_claim_interface error :{}", result);
    return fail(result == LIBUSB_ERROR_BUSY ? BrixResult_UsbBusy : BrixResult_Failure);
  }
  ring = RingBuffer_Malloc(kRingSize);
  if (ring == nullptr) {
    ZELK_LOG_ERROR("RingBuffer_Malloc Error!");
    // The claim has already succeeded here, so it is released before fail closes the handle.
    libusb_release_interface(handle, kBoardUsbInterface);
    return fail(BrixResult_Failure);
  }
  open = true;
  // Bytes the board queued for an earlier session would be read as this session's replies.
  std::uint8_t scratch[kTransferSize];
  // Stops at the first transfer that fails, normally the 1 ms time-out that means nothing is
  // queued. The limit of 1024 transfers of 1024 bytes discards at most 1 MiB.
  for (int i = 0; i < kMaxDrainTransfers; ++i) {
    int transferred = 0;
    if (libusb_bulk_transfer(handle, kBoardUsbEndpointIn, scratch, kTransferSize, &transferred, kDrainTimeoutMs) !=
        LIBUSB_SUCCESS) {
      break;
    }
  }
  return BrixResult_Success;
}

bool UsbPort::IsOpen() { return open; }

int UsbPort::Close() {
  // Makes repeated calls harmless: Open, PortDestroy and the destructor may each call this, also
  // on a port that was never opened.
  if (!open) return BrixResult_Success;
  ZELK_LOG_INFO("");
  // The interface is released while the handle is still valid, and the pointers are cleared so
  // that a later Open starts from nothing.
  libusb_release_interface(handle, kBoardUsbInterface);
  libusb_close(handle);
  handle = nullptr;
  RingBuffer_Free(ring);
  ring = nullptr;
  open = false;
  return BrixResult_Success;
}

int UsbPort::Read(std::uint8_t* buffer, std::uint32_t length) {
  if (!open) return BrixResult_Failure;
  // Leaves room for one full transfer beyond the request. With a ring of 131072 bytes the limit is
  // 130048: the loop adds data only while at most 130047 bytes wait, and 1024 more make 131071, so
  // the ring cannot overflow.
  if (length > ring->size - kTransferSize) return BrixResult_Overflow;
  std::uint8_t chunk[kTransferSize];
  int empty = 0;
  // A transfer may carry more than was asked for. The surplus stays in the ring, so a later Read
  // may be served without touching the bus.
  while (RingBuffer_Len(ring) < length) {
    int transferred = 0;
    const int result =
        libusb_bulk_transfer(handle, kBoardUsbEndpointIn, chunk, kTransferSize, &transferred, kReadTimeoutMs);
    // Bytes put in the ring by earlier transfers stay there after a failure, and the next Read
    // sees them first.
    if (result != LIBUSB_SUCCESS) {
      ZELK_LOG_ERROR("Read libusb_bulk_transfer error! ret : {}", result);
      if (result == LIBUSB_ERROR_TIMEOUT) {
        ZELK_LOG_ERROR("libusb_bulk_transfer timeout");
        return BrixResult_Timeout;
      }
      return BrixResult_IoError;
    }
    if (transferred <= 0) {
      // An empty transfer counts as a success in libusb, so without this limit a board sending
      // only those would keep the loop going.
      if (++empty >= kMaxEmptyTransfers) return BrixResult_Timeout;
      continue;
    }
    empty = 0;
    RingBuffer_Put(ring, chunk, static_cast<std::uint32_t>(transferred < kTransferSize ? transferred : kTransferSize));
  }
  RingBuffer_Get(ring, buffer, length);
  return BrixResult_Success;
}

// Sends the buffer as one bulk transfer and, unlike SocketPort::Write, neither reopens nor repeats
// after a failure; the caller gets the code.
int UsbPort::Write(const std::uint8_t* buffer, std::uint32_t length) {
  if (!open) return BrixResult_Failure;
  int transferred = 0;
  // libusb takes one buffer type for both directions; an OUT transfer only reads it.
  const int result = libusb_bulk_transfer(handle, kBoardUsbEndpointOut, const_cast<std::uint8_t*>(buffer),
                                          static_cast<int>(length), &transferred, kWriteTimeoutMs);
  if (result != LIBUSB_SUCCESS) {
    ZELK_LOG_ERROR("Write libusb_bulk_transfer error! ret : {}", result);
    if (result == LIBUSB_ERROR_TIMEOUT) {
      ZELK_LOG_ERROR("libusb_bulk_transfer timeout");
      return BrixResult_Timeout;
    }
    return BrixResult_IoError;
  }
  // A transfer that ended early left the board with a torn frame.
  if (transferred != static_cast<int>(length)) {
    ZELK_LOG_ERROR("Write libusb_bulk_transfer short: {} of {}", transferred, length);
    return BrixResult_IoError;
  }
  return BrixResult_Success;
}

int UsbPort::Ioctl(int, void*) { return BrixResult_Success; }

}  // namespace ZYNQPort
}  // namespace Zelk
