/*
 * Runs the USB port against a bus held in memory. Plug adds shared Device records to a global
 * list, and the extern "C" functions answer from those records while counting opens, claims,
 * releases and closes. A test keeps the pointer from Plug to script faults and to read the
 * counters later. The usual path is Plug, List, UsbPortCreate, Open and then transfers: written
 * bytes gather in out_bytes, and reads are served from in_queue. Because the list is global, the
 * fixture empties it before and after each test.
 */
#include "board/transport/zynq/usb_port.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "board/transport/brix_result.h"
#include "board/transport/zynq/port_factory.h"
#include "board/transport/zynq/protocol.h"
#include "support/board_sim_fixture.h"
#include "support/log_capture.h"

// A stand-in for the few libusb calls the USB port uses. Defined in this test program, it takes
// the place of libusb for every call the library makes here (the machine has no USB bus).
namespace FakeUsb {

// The defaults describe a healthy board: matching ids, no kernel driver attached and configuration
// 2 already set, so a test changes just the fields it is about. In the error fields 0 means
// success and other values are returned to the caller as they are.
struct Device {
  std::uint16_t vendor = Zelk::BoardUsbVendorId();
  std::uint16_t product = Zelk::kBoardUsbProductId;
  std::uint8_t bus = 1;
  std::uint8_t address = 2;
  std::vector<std::uint8_t> path = {1};
  bool descriptor_fails = false;
  bool path_fails = false;
  int open_error = 0;
  int claim_error = 0;
  int kernel_driver = 0;  // 1 active, negative an error
  int configuration = 2;
  // IN transfers the board has ready; when none is left, in_error is returned.
  std::deque<std::vector<std::uint8_t>> in_queue;
  // An empty queue looks like an idle board by default. Open's draining of stale input also meets
  // this time-out once the queue has run dry.
  int in_error = LIBUSB_ERROR_TIMEOUT;
  int out_error = 0;
  // Zero is a real limit here, so "no limit" needs a negative value. With 8, a 16-byte write
  // reports success but only 8 bytes transferred.
  int out_short = -1;  // when >= 0, OUT transfers stop after this many bytes
  // Answers every whole request frame written to it, as a board would.
  bool answers = false;
  // Grows over successive OUT transfers, and only AnswerFrames removes bytes, so a frame may
  // arrive in several pieces.
  std::vector<std::uint8_t> out_bytes;
  int opens = 0;
  int closes = 0;
  int claims = 0;
  int releases = 0;
  int detaches = 0;
  int configurations_set = 0;
};

// Shared ownership lets a test or an open handle keep using a Device after the bus has been
// cleared, which is how a replug is played.
std::vector<std::shared_ptr<Device>> bus;

std::shared_ptr<Device> Plug(std::uint8_t bus_number, std::uint8_t address, std::vector<std::uint8_t> path) {
  auto device = std::make_shared<Device>();
  device->bus = bus_number;
  device->address = address;
  device->path = std::move(path);
  bus.push_back(device);
  return device;
}

// The board's side of the protocol, written apart from the library's codec: a reply with the
// request's type and tag for every whole frame.
void AnswerFrames(Device& device) {
  std::vector<std::uint8_t>& out = device.out_bytes;
  // The header is nine bytes: three letters, two bytes this side ignores, then two lengths of two
  // bytes each. The loop goes on because one transfer may complete more than one frame.
  while (out.size() >= 9 && out[0] == 'P' && out[1] == 'H' && out[2] == 'E') {
    // Lengths are low byte first: 0x2C followed by 0x01 gives 0x2C | 0x100 = 300.
    const std::size_t j = out[5] | (out[6] << 8);
    const std::size_t b = out[7] | (out[8] << 8);
    // An incomplete frame stays in out_bytes, and the next OUT transfer tries again.
    if (out.size() < 9 + j + b) return;
    // The JSON length counts the closing zero byte, so the text handed to the parser ends one byte
    // earlier.
    const nlohmann::json request = nlohmann::json::parse(std::string(out.begin() + 9, out.begin() + 9 + j - 1));
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(9 + j + b));
    const std::string text = nlohmann::json{
        {"int_Result", 0},
        {"int_rand", request["int_rand"]},
        {"str_Type", request["str_Type"]},
        {"float_Temperature_Soc",
         50.5}}.dump();
    // The length again includes the zero byte added below: 299 characters of text give 300, stored
    // as 0x2C, 0x01. The last two bytes say that no binary part follows.
    std::vector<std::uint8_t> reply = {'P',
                                       'H',
                                       'E',
                                       0,
                                       0,
                                       static_cast<std::uint8_t>((text.size() + 1) & 0xFF),
                                       static_cast<std::uint8_t>((text.size() + 1) >> 8),
                                       0,
                                       0};
    reply.insert(reply.end(), text.begin(), text.end());
    reply.push_back(0);
    // The board sends in pieces smaller than the reader's transfers.
    for (std::size_t at = 0; at < reply.size(); at += 16) {
      // The last piece may be shorter: a 100-byte reply becomes six pieces of 16 and one of 4.
      device.in_queue.emplace_back(reply.begin() + static_cast<std::ptrdiff_t>(at),
                                   reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), at + 16)));
    }
  }
}

}  // namespace FakeUsb

// libusb's header only declares these two structs, so their contents can be chosen here. Both hold
// the shared Device, not each other, and a handle therefore stays valid after the device list is
// freed.
struct libusb_device {
  std::shared_ptr<FakeUsb::Device> device;
};
struct libusb_device_handle {
  std::shared_ptr<FakeUsb::Device> device;
};

extern "C" {

int libusb_init(libusb_context**) { return LIBUSB_SUCCESS; }

ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
  // One extra slot holds the null that ends the list; libusb_free_device_list relies on it, and
  // the returned count leaves it out.
  auto** devices = new libusb_device*[FakeUsb::bus.size() + 1];
  for (std::size_t i = 0; i < FakeUsb::bus.size(); ++i) devices[i] = new libusb_device{FakeUsb::bus[i]};
  devices[FakeUsb::bus.size()] = nullptr;
  *list = devices;
  return static_cast<ssize_t>(FakeUsb::bus.size());
}

// Deletes every entry whatever the second argument says, so a libusb_device pointer must not be
// used after this call. Opening has to happen before the list is freed.
void libusb_free_device_list(libusb_device** list, int) {
  for (libusb_device** d = list; *d != nullptr; ++d) delete *d;
  delete[] list;
}

int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* descriptor) {
  if (dev->device->descriptor_fails) return LIBUSB_ERROR_IO;
  // Clears the fields the fake does not fill, so a caller never reads leftover memory from them.
  std::memset(descriptor, 0, sizeof(*descriptor));
  descriptor->idVendor = dev->device->vendor;
  descriptor->idProduct = dev->device->product;
  return LIBUSB_SUCCESS;
}

uint8_t libusb_get_bus_number(libusb_device* dev) { return dev->device->bus; }
uint8_t libusb_get_device_address(libusb_device* dev) { return dev->device->address; }

int libusb_get_port_numbers(libusb_device* dev, uint8_t* numbers, int length) {
  // A path that does not fit is refused as a whole rather than cut short.
  if (dev->device->path_fails || static_cast<int>(dev->device->path.size()) > length) return LIBUSB_ERROR_OVERFLOW;
  std::copy(dev->device->path.begin(), dev->device->path.end(), numbers);
  return static_cast<int>(dev->device->path.size());
}

int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  // A refused open creates no handle and is not counted, so opens equals the number of handles
  // that need closing.
  if (dev->device->open_error != 0) return dev->device->open_error;
  ++dev->device->opens;
  *handle = new libusb_device_handle{dev->device};
  return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* handle) {
  // Counted before the delete, because the handle is the way to reach the Device.
  ++handle->device->closes;
  delete handle;
}

int libusb_kernel_driver_active(libusb_device_handle* handle, int) { return handle->device->kernel_driver; }

int libusb_detach_kernel_driver(libusb_device_handle* handle, int) {
  ++handle->device->detaches;
  // Once detached, a later query for an active driver answers 0, and a reopened device would not
  // be detached twice.
  handle->device->kernel_driver = 0;
  return LIBUSB_SUCCESS;
}

int libusb_get_configuration(libusb_device_handle* handle, int* configuration) {
  *configuration = handle->device->configuration;
  return LIBUSB_SUCCESS;
}

int libusb_set_configuration(libusb_device_handle* handle, int configuration) {
  ++handle->device->configurations_set;
  handle->device->configuration = configuration;
  return LIBUSB_SUCCESS;
}

int libusb_claim_interface(libusb_device_handle* handle, int) {
  if (handle->device->claim_error != 0) return handle->device->claim_error;
  ++handle->device->claims;
  return LIBUSB_SUCCESS;
}

int libusb_release_interface(libusb_device_handle* handle, int) {
  ++handle->device->releases;
  return LIBUSB_SUCCESS;
}

// The time-out argument is ignored and time-outs are returned at once, so no test has to wait for
// one. The transferred count is cleared first and stays 0 on each error path.
int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                         int* transferred, unsigned int) {
  FakeUsb::Device& device = *handle->device;
  *transferred = 0;
  if (endpoint == Zelk::kBoardUsbEndpointOut) {
    if (device.out_error != 0) return device.out_error;
    const int taken = device.out_short >= 0 ? std::min(device.out_short, length) : length;
    device.out_bytes.insert(device.out_bytes.end(), data, data + taken);
    *transferred = taken;
    if (device.answers) FakeUsb::AnswerFrames(device);
    return LIBUSB_SUCCESS;
  }
  if (endpoint != Zelk::kBoardUsbEndpointIn) return LIBUSB_ERROR_INVALID_PARAM;
  // The error repeats for as long as nothing is queued; a test ends it by queueing data or
  // changing in_error.
  if (device.in_queue.empty()) return device.in_error;
  std::vector<std::uint8_t>& chunk = device.in_queue.front();
  // A request smaller than the chunk takes its front and leaves the rest for the next call. An
  // empty chunk gives a successful transfer of 0 bytes and is then dropped.
  const int n = std::min(length, static_cast<int>(chunk.size()));
  if (n > 0) std::memcpy(data, chunk.data(), static_cast<std::size_t>(n));
  *transferred = n;
  chunk.erase(chunk.begin(), chunk.begin() + n);
  if (chunk.empty()) device.in_queue.pop_front();
  return LIBUSB_SUCCESS;
}

}  // extern "C"

namespace Zelk {
namespace {

using ZYNQPort::PortInfo;
using ZYNQPort::UsbPort;

class UsbPortTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeUsb::bus.clear(); }
  void TearDown() override { FakeUsb::bus.clear(); }

  std::vector<PortInfo> List() {
    // Starts with two blank records. The tests expect an empty list when no board is found, so
    // ListUsbPort has to replace the contents rather than add to them.
    std::vector<PortInfo> ports(2);
    ListUsbPort(ports);
    return ports;
  }
  // Hands the port back even when Open failed, so that the caller can inspect its state; the code
  // goes out through result.
  std::unique_ptr<UsbPort> OpenFirst(int* result) {
    const auto ports = List();
    EXPECT_FALSE(ports.empty());
    std::unique_ptr<UsbPort> port(ZYNQPort::UsbPortCreate(ports.at(0)));
    *result = port->Open();
    return port;
  }
};

TEST_F(UsbPortTest, NoBoardsNoPorts) {
  EXPECT_TRUE(List().empty());
  // One device has only the wrong vendor and the other only the wrong product, so both ids have to
  // match.
  FakeUsb::Plug(1, 3, {1})->vendor = 0x1234;
  FakeUsb::Plug(1, 4, {2})->product = 0x0101;
  EXPECT_TRUE(List().empty());
}

TEST_F(UsbPortTest, NamesFromBusAddressAndPath) {
  LogCapture log;
  FakeUsb::Plug(1, 12, {2, 1});
  FakeUsb::Plug(3, 7, {0x1A, 0x0B, 4});
  FakeUsb::Plug(2, 5, {1})->descriptor_fails = true;
  FakeUsb::Plug(2, 6, {1})->path_fails = true;
  const auto ports = List();
  // The two faulty devices are left out without ending the listing. A name is "USB", the bus and
  // address in decimal, then two hex digits for each path byte: bus 1, address 12, path {2, 1}
  // gives USB, 1, 12, 02, 01.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(FixedText(ports[0].name), "USB1120201");
  EXPECT_EQ(ports[0].usb.name, "USB1120201");
  EXPECT_EQ(ports[0].type, 1);
  EXPECT_EQ(ports[0].status, 1);
  EXPECT_EQ(FixedText(ports[0].serial_num), "");
  EXPECT_EQ(FixedText(ports[1].name), "USB371A0B04");
  EXPECT_TRUE(log.Mentions("usb name : USB1120201"));
  EXPECT_TRUE(log.Mentions("libusb_get_device_descriptor error"));
  EXPECT_TRUE(log.Mentions("libusb_get_port_numbers error"));
  EXPECT_EQ(UsbPortName(1, 12, std::vector<std::uint8_t>{2, 1}.data(), 2), "USB1120201");
}

// Names have no separators, so bus 1 with address 12 and bus 11 with address 2 both become
// USB11202 for path {2}. A listed record holds enough beyond the name to pick the right board.
TEST_F(UsbPortTest, LookAlikeNamesOpenTheListedBoard) {
  auto first = FakeUsb::Plug(1, 12, {2});
  auto second = FakeUsb::Plug(11, 2, {2});
  const auto ports = List();
  ASSERT_EQ(ports.size(), 2u);
  ASSERT_EQ(FixedText(ports[0].name), FixedText(ports[1].name));
  std::unique_ptr<UsbPort> to_second(ZYNQPort::UsbPortCreate(ports[1]));
  ASSERT_EQ(to_second->Open(), 0);
  EXPECT_EQ(second->opens, 1);
  EXPECT_EQ(first->opens, 0);
  to_second->Close();
  // A record that carries only the name cannot tell them apart: nothing is opened.
  PortInfo name_only;
  name_only.type = 1;
  CopyFixedText(name_only.name, "USB11202");
  std::unique_ptr<UsbPort> ambiguous(ZYNQPort::UsbPortCreate(name_only));
  LogCapture log;
  EXPECT_EQ(ambiguous->Open(), 1);
  EXPECT_TRUE(log.Mentions("UsbPort name USB11202 is not unique"));
  EXPECT_EQ(first->opens + second->opens, 1);
}

TEST_F(UsbPortTest, OpenPreparesTheDeviceAndDrainsStaleInput) {
  auto device = FakeUsb::Plug(1, 2, {1});
  device->kernel_driver = 1;
  device->configuration = 1;
  // Left from an earlier session in two transfers, so draining has to go on after the first.
  // Otherwise the next reply would start with these old bytes.
  device->in_queue = {std::vector<std::uint8_t>(1024, 'x'), std::vector<std::uint8_t>(100, 'y')};
  LogCapture log;
  int result = -1;
  auto port = OpenFirst(&result);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(device->detaches, 1);
  EXPECT_EQ(device->configuration, 2);
  EXPECT_EQ(device->claims, 1);
  EXPECT_TRUE(device->in_queue.empty());
  EXPECT_TRUE(log.Mentions("Kernel Driver Detached!"));
  EXPECT_EQ(port->Ioctl(2, nullptr), 0);

  EXPECT_EQ(port->Close(), 0);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(device->releases, 1);
  EXPECT_EQ(device->closes, 1);
  // A second Close still succeeds but must not reach libusb again, since the handle was already
  // deleted.
  EXPECT_EQ(port->Close(), 0);
  EXPECT_EQ(device->closes, 1);
  std::uint8_t byte = 0;
  EXPECT_EQ(port->Read(&byte, 1), 1);
  EXPECT_EQ(port->Write(&byte, 1), 1);
}

// Busy is told apart from other failures: it gives 13 whether it comes from opening or from
// claiming, while an access error or a failed driver query gives 1.
TEST_F(UsbPortTest, OpenFailures) {
  struct Case {
    void (*setup)(FakeUsb::Device&);
    int result;
    const char* log;
  };
  const std::vector<Case> cases = {
      {[](FakeUsb::Device& d) { d.open_error = LIBUSB_ERROR_BUSY; }, 13, "libusb_open error :-6"},
      {[](FakeUsb::Device& d) { d.open_error = LIBUSB_ERROR_ACCESS; }, 1, "libusb_open error :-3"},
      {[](FakeUsb::Device& d) { d.claim_error = LIBUSB_ERROR_BUSY; }, 13, "libusb_claim_interface error"},
      {[](FakeUsb::Device& d) { d.kernel_driver = LIBUSB_ERROR_IO; }, 1,
       "libusb_kernel_driver_active error!, ret : -1"},
  };
  for (const Case& c : cases) {
    FakeUsb::bus.clear();
    auto device = FakeUsb::Plug(1, 2, {1});
    c.setup(*device);
    LogCapture log;
    int result = -1;
    auto port = OpenFirst(&result);
    EXPECT_EQ(result, c.result) << c.log;
    EXPECT_FALSE(port->IsOpen());
    EXPECT_TRUE(log.Mentions(c.log)) << c.log;
    // A failed Open leaves no handle behind. The counts are 0 and 0 when libusb_open refuses, and
    // 1 and 1 when a later step fails.
    EXPECT_EQ(device->opens, device->closes) << c.log;
  }
}

TEST_F(UsbPortTest, ReplugGivesANewNameAndTheOldOneIsNotFound) {
  FakeUsb::Plug(1, 2, {1});
  const auto ports = List();
  FakeUsb::bus.clear();
  FakeUsb::Plug(1, 3, {1});
  // The record still says address 2, whereas the board now sits at address 3 and would be listed
  // as USB1301. Open searches the present bus, so the old record matches nothing.
  std::unique_ptr<UsbPort> port(ZYNQPort::UsbPortCreate(ports.at(0)));
  LogCapture log;
  EXPECT_EQ(port->Open(), 1);
  EXPECT_TRUE(log.Mentions("UsbPort not found, port: USB1201"));
}

TEST_F(UsbPortTest, ReadsKeepTheRestOfATransfer) {
  auto device = FakeUsb::Plug(1, 2, {1});
  int result = -1;
  auto port = OpenFirst(&result);
  ASSERT_EQ(result, 0);
  std::vector<std::uint8_t> frame(300);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i);
  device->in_queue.push_back(frame);
  std::vector<std::uint8_t> got(300);
  ASSERT_EQ(port->Read(got.data(), 10), 0);
  // Has to continue at byte 10 of the same transfer; nothing new is queued, so losing the rest
  // would end in a time-out.
  ASSERT_EQ(port->Read(got.data() + 10, 290), 0);
  EXPECT_EQ(got, frame);
  EXPECT_EQ(port->Read(got.data(), 0), 0);
}

TEST_F(UsbPortTest, TimeOutsAndErrors) {
  auto device = FakeUsb::Plug(1, 2, {1});
  int result = -1;
  auto port = OpenFirst(&result);
  ASSERT_EQ(result, 0);
  std::uint8_t buffer[16] = {};
  {
    LogCapture log;
    EXPECT_EQ(port->Read(buffer, 4), BrixResult_Timeout);
    EXPECT_TRUE(log.Mentions("Read libusb_bulk_transfer error! ret : -7"));
    EXPECT_TRUE(log.Mentions("libusb_bulk_transfer timeout"));
  }
  {
    LogCapture log;
    // Two of the four wanted bytes arrive and then the transfer fails. The error is reported, yet
    // bytes 1 and 2 are kept and come first once 3 and 4 follow.
    device->in_queue.push_back({1, 2});
    device->in_error = LIBUSB_ERROR_IO;
    EXPECT_EQ(port->Read(buffer, 4), BrixResult_IoError);
    EXPECT_FALSE(log.Mentions("libusb_bulk_transfer timeout"));
    // The two bytes that did arrive wait for the next read.
    device->in_queue.push_back({3, 4});
    ASSERT_EQ(port->Read(buffer, 4), 0);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[3], 4);
  }
  // Successful transfers without data make no progress, so Read has to give up by itself. in_error
  // is still the I/O error here, so a time-out result shows that it stopped before the queue was
  // used up.
  device->in_queue.assign(100, std::vector<std::uint8_t>{});
  EXPECT_EQ(port->Read(buffer, 1), BrixResult_Timeout);
  EXPECT_EQ(port->Read(buffer, 200000), BrixResult_Overflow);

  EXPECT_EQ(port->Write(buffer, 16), 0);
  device->out_error = LIBUSB_ERROR_TIMEOUT;
  EXPECT_EQ(port->Write(buffer, 16), BrixResult_Timeout);
  device->out_error = LIBUSB_ERROR_PIPE;
  EXPECT_EQ(port->Write(buffer, 16), BrixResult_IoError);
  device->out_error = 0;
  device->out_short = 8;
  // libusb reports success for this write, but only 8 of 16 bytes went out; the port has to
  // compare the count as well as the return code.
  EXPECT_EQ(port->Write(buffer, 16), BrixResult_IoError);
}

TEST_F(UsbPortTest, ProtocolExchangeOverUsb) {
  auto device = FakeUsb::Plug(1, 2, {1});
  device->answers = true;
  int result = -1;
  auto port = OpenFirst(&result);
  ASSERT_EQ(result, 0);
  Protocol protocol;
  protocol.port = port.get();
  ProtocolMessage request;
  ProtocolMessage reply;
  request.json = {{"str_Type", "Type_Temperature"}};
  // The reply arrives in 16-byte pieces and carries the request's own tag, so this covers both
  // joining transfers and matching the answer.
  ASSERT_EQ(protocol.SendAndReceive(request, reply), 0);
  EXPECT_EQ(reply.json["float_Temperature_Soc"], 50.5);
  // A board that stops answering times out after three attempts.
  device->answers = false;
  EXPECT_EQ(protocol.SendAndReceive(request, reply), BrixResult_Timeout);
}

TEST_F(UsbPortTest, FactoryAndDestroy) {
  LogCapture log;
  PortInfo network;
  network.type = 2;
  EXPECT_EQ(ZYNQPort::UsbPortCreate(network), nullptr);
  EXPECT_TRUE(log.Mentions("info.type != PortType_Usb"));
  // Type 3 is neither USB (1) nor network (2), and the general factory answers it with null.
  // PortDestroy accepts that null.
  PortInfo other;
  other.type = 3;
  EXPECT_EQ(PortCreate(other), nullptr);
  PortDestroy(nullptr);

  auto device = FakeUsb::Plug(1, 2, {1});
  const auto ports = List();
  ZYNQPort::Port* port = PortCreate(ports.at(0));
  ASSERT_NE(dynamic_cast<UsbPort*>(port), nullptr);
  ASSERT_EQ(port->Open(), 0);
  // Destroyed while still open: the interface must be released and the handle closed, once each,
  // without a call to Close.
  PortDestroy(port);
  EXPECT_EQ(device->releases, 1);
  EXPECT_EQ(device->closes, 1);
}

TEST_F(UsbPortTest, ListPortPutsUsbFirst) {
  FakeUsb::Plug(1, 2, {1});
  std::vector<PortInfo> ports(4);
  EXPECT_EQ(ListPort(ports, 1), 1);
  EXPECT_EQ(ports[0].type, 1);
  // What follows needs the network simulator. Without the namespace the test ends here, with the
  // USB half already checked.
  if (!InsideTestNamespace()) return;
  Sim::BoardSimProcess sim;
  ASSERT_TRUE(sim.Start(SourceDir(), {}));
  // The limit of 3 is not reached: one USB board and one network board give 2, in that order.
  EXPECT_EQ(ListPort(ports, 3), 2);
  EXPECT_EQ(ports[0].type, 1);
  EXPECT_EQ(ports[1].type, 2);
}

}  // namespace
}  // namespace Zelk
