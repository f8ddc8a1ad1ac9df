// Feeds arbitrary board bytes to the older-generation reply parser, whole and in pieces.
#include <cstddef>
#include <cstdint>

#include "board/transport/pelto/command_frame.h"
#include "quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Zelk::Pelto;
  ReplyFrame whole;
  DecodeCommandFrame(data, size, &whole);

  // The first byte chooses how the rest arrives: as reads of 1 to 256 bytes.
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  ReplyFrame frame;
  ReplyFrameParser parser(&frame);
  for (size_t offset = 1; offset < size; offset += piece) {
    const size_t left = size - offset;
    const int count = static_cast<int>(left < piece ? left : piece);
    int consumed = 0;
    if (parser.Feed(data + offset, count, &consumed) != ReplyFrameParser::kNeedMore) break;
  }
  return 0;
}
