// An older board's replies to what a scan asks once the board's port is open: its identity, its
// info byte (serial line) or chunk size (network), the size and chunks of its device document and
// of two image files. The input is the board's side of the conversation, reply after reply: a
// status byte (0 answers, any other is the command's failure code), a 16-bit payload length and the
// payload. The first byte says which kind of line it is; once the input runs out, the board is
// silent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "board/pelto/old_device.h"
#include "quiet_log.h"

namespace {

class Conversation {
 public:
  Conversation(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  Zelk::BrixResult Answer(const Zelk::Pelto::CommandRequest&, Zelk::Pelto::CommandResponse* response) {
    if (size_ - at_ < 3) return Zelk::BrixResult_Timeout;
    const std::uint8_t status = data_[at_];
    std::size_t length = static_cast<std::size_t>(data_[at_ + 1] | (data_[at_ + 2] << 8));
    at_ += 3;
    length = std::min({length, size_ - at_, static_cast<std::size_t>(Zelk::Pelto::kCommandPayloadCapacity)});
    response->length = static_cast<std::uint16_t>(length);
    std::memcpy(response->payload, data_ + at_, length);
    at_ += length;
    return static_cast<Zelk::BrixResult>(status % 15);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Zelk::Pelto;
  if (size == 0) return 0;
  const bool network = (data[0] & 1) != 0;
  Conversation board(data + 1, size - 1);
  const CommandChannel channel(
      [&board](const CommandRequest& request, CommandResponse* response) { return board.Answer(request, response); },
      4096);
  ScannedDevice device;
  ProbeBoard(channel, network, network ? "192.0.2.2" : "/dev/ttyUSB0", &device);
  return 0;
}
