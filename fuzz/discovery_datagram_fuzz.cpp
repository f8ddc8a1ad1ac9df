// Discovery and set-IP replies as they arrive: up to 1500 bytes, NUL or not.
#include <cstddef>
#include <cstdint>

#include "board/transport/fixed_text.h"
#include "board/transport/zynq/discovery_datagram.h"
#include "quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > Zelk::kDatagramMaxSize) return 0;
  const std::string_view text = Zelk::TextUpToNul(data, size);
  Zelk::ZYNQPort::PortInfo info;
  Zelk::ParseNetworkConfigBuffer(text, &info);
  Zelk::ParseSetIpReply(text);
  return 0;
}
