// A board's byte stream read by the protocol: magic search, header, JSON block and binary block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "board/transport/zynq/protocol.h"
#include "quiet_log.h"

namespace {

// Serves the fuzz input as the board's bytes; the end of the input reads as a time-out.
class BytesPort : public Zelk::ZYNQPort::Port {
 public:
  BytesPort(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int Open() override { return 0; }
  bool IsOpen() override { return true; }
  int Close() override { return 0; }
  int Read(std::uint8_t* buffer, std::uint32_t length) override {
    if (size_ - at_ < length) {
      at_ = size_;
      return 8;
    }
    std::memcpy(buffer, data_ + at_, length);
    at_ += length;
    return 0;
  }
  int Write(const std::uint8_t*, std::uint32_t) override { return 0; }
  int Ioctl(int, void*) override { return 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Zelk::Protocol protocol;
  static Zelk::ProtocolMessage request;
  static Zelk::ProtocolMessage reply;
  BytesPort port(data, size);
  protocol.port = &port;
  request.json = {{"str_Type", "Type_Projector"}};
  protocol.SendAndReceive(request, reply);
  protocol.port = nullptr;
  return 0;
}
