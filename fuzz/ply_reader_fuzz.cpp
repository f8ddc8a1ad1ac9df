// PLY files come from anywhere: the reader must refuse, never overrun, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/ply_reader.h"
#include "quiet_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Zelk::PlyVertices vertices;
  Zelk::ParsePly(std::string_view(reinterpret_cast<const char*>(data), size), vertices);
  return 0;
}
