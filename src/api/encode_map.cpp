/*
 * Overwrites a map's pixels with random bytes, treating them as one contiguous run of width ×
 * height × pixel size, and refuses a map without data before drawing anything.
 */
#include "api/encode_map.h"

#include <cstdlib>

namespace Zelk {

bool FillEncodeMap(const Image& map) {
  std::uint8_t* bytes = map.GetDataPtr();
  if (bytes == nullptr) return false;
  const Size size = map.GetSize();
  const std::size_t count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) *
                            ImageType::GetPixelSize(map.GetType());
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(std::rand() & 0xFF);
  return true;
}

}  // namespace Zelk
