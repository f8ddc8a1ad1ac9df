// The phase-shift decoder's lanes (phase_shift_lanes.inc) compiled for AVX2, sixteen pixels a step.
// Every header comes before the AVX2 region, so that no shared inline function is compiled for AVX2.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/phase_shift_lanes.h"
#include "reconstruction/phase_shift_table_layout.h"
#include "reconstruction/wide_lanes.h"

namespace Zelk {
namespace phase_shift {

#if defined(__x86_64__) || defined(__i386__)

ZELK_WIDE_LANES_BEGIN

namespace {

#include "reconstruction/wide_lanes.inc"

using Lanes = WideLanes;

// Four bytes as doubles, widened in the lanes.
struct SampleReader {
  __m256d operator()(const std::uint8_t* at) const {
    std::int32_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
  }
};

#include "reconstruction/phase_shift_lanes.inc"

}  // namespace

std::ptrdiff_t DecodeInWideLanes(int steps, const LanesRun& run, std::ptrdiff_t count) {
  return DecodeInLanes(steps, run, count);
}

ZELK_WIDE_LANES_END

#else

std::ptrdiff_t DecodeInWideLanes(int, const LanesRun&, std::ptrdiff_t) { return 0; }

#endif

}  // namespace phase_shift
}  // namespace Zelk
