#pragma once

#include <cstdint>

namespace Zelk {

class SoloFpp;

// Resamples an 8-bit image of the context's width x height and `channels` interleaved channels
// into the distortion-free pinhole image of the context's camera, in place. Pixels whose source
// falls outside the image become 0. -2 for a null image or a channel count below 1.
std::int32_t ImageUndistortion(const SoloFpp& context, std::uint8_t* image, int channels);

}  // namespace Zelk
