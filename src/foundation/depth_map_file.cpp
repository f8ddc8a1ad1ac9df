/*
 * Saves a depth map as a float TIFF by copying its values under the table lock and writing them
 * after the lock is released, so slow file output does not block other users of the table.
 */
#include "foundation/scalar_map_store.h"
#include "foundation/tiff_writer.h"

#include <zelk/depth_map.h>

#include <new>
#include <vector>

namespace Zelk {

bool DepthMap::SaveDepthMap(const char* filename, bool isMeter) {
  std::vector<float> values;
  Size size;
  {
    ScalarMapSystem& system = DepthMaps();
    auto lock = system.Lock();
    // Without values there is no frame to write, so no file is created either.
    if (!system.IsValid(*this)) return false;
    const ScalarMapSlot& record = system.At(slot);
    size = {record.width, record.height};
    try {
      values.resize(static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height));
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = static_cast<float>(record.data[i]);
      // Stored values go out unchanged when isMeter is set, otherwise times 1000: 1.5 becomes
      // 1500.
      if (!isMeter) values[i] *= 1000.0f;
    }
  }
  return WriteFloatTiff(filename, values.data(), static_cast<std::uint32_t>(size.width),
                        static_cast<std::uint32_t>(size.height));
}

}  // namespace Zelk
