// Frame pieces from a board: header words, the JSON block and its result.
#include <cstddef>
#include <cstdint>

#include "board/transport/zynq/phe_frame.h"
#include "quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Zelk::PheMagicScanner scanner;
  for (std::size_t i = 0; i < size; ++i) scanner.Feed(data[i]);
  if (size >= Zelk::kPheFieldsSize) Zelk::DecodePheFields(data);
  nlohmann::json parsed;
  if (Zelk::ParsePheJson(data, size, &parsed) == Zelk::PheJsonStatus::kObject) {
    int result = 0;
    Zelk::ReplyResult(parsed, &result);
  }
  return 0;
}
