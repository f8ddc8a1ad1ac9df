#include "reconstruction/box_smooth.h"

#include <cstddef>
#include <cstring>

namespace Zelk {

void BoxSmooth3x3(const std::uint8_t* source, int width, int height, std::uint8_t* destination) {
  if (width < 1 || height < 1) return;
  const std::size_t w = static_cast<std::size_t>(width);
#pragma omp parallel for schedule(static)
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* row = source + static_cast<std::size_t>(r) * w;
    std::uint8_t* out = destination + static_cast<std::size_t>(r) * w;
    if (r == 0 || r == height - 1) {
      std::memcpy(out, row, w);
      continue;
    }
    out[0] = row[0];
    out[w - 1] = row[w - 1];
    const std::uint8_t* up = row - w;
    const std::uint8_t* down = row + w;
    for (std::size_t c = 1; c + 1 < w; ++c) {
      const int sum = up[c - 1] + up[c] + up[c + 1] + row[c - 1] + row[c] + row[c + 1] + down[c - 1] + down[c] +
                      down[c + 1];
      // Single precision and round-half-up, so smoothed stacks match bit for bit across builds.
      out[c] = static_cast<std::uint8_t>(static_cast<float>(sum) / 9.0f + 0.5f);
    }
  }
}

}  // namespace Zelk
