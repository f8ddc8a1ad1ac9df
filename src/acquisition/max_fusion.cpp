/*
 * Reduces repeated pattern runs to their brightest pixels, overwriting the first run with the
 * result.
 */
#include "acquisition/max_fusion.h"

#include <algorithm>
#include <cstddef>

namespace Zelk {

void FuseRepetitionsByMaximum(Buffer* buffer, std::int32_t patterns, std::int32_t repetitions) {
  const auto frame_bytes = static_cast<std::ptrdiff_t>(buffer->frame_bytes);
  std::uint8_t* const memory = buffer->Memory();
#pragma omp parallel for schedule(static)
  for (std::int32_t j = 0; j < patterns; ++j) {
    std::uint8_t* const fused = memory + j * frame_bytes;
    for (std::int32_t r = 1; r < repetitions; ++r) {
      // With 3 patterns, j = 1 and r = 1 give frame 4. Only frame j is written, so parallel
      // iterations never share a target.
      const std::uint8_t* const shot = memory + (static_cast<std::ptrdiff_t>(r) * patterns + j) * frame_bytes;
      for (std::ptrdiff_t p = 0; p < frame_bytes; ++p) fused[p] = std::max(fused[p], shot[p]);
    }
  }
}

}  // namespace Zelk
