// The unwrapping and judging of a span of the sinusoidal analyser compiled for AVX2, four pixels at
// a time: the body of its two-at-a-time SSE2 form (sinusoidal_fringe_lanes.inc). Every header comes
// before the AVX2 region, so that no shared inline function is compiled for AVX2.
#include "reconstruction/sinusoidal_fringe_wide.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/sinusoidal_fringe_analyser.h"
#include "reconstruction/wide_lanes.h"

#if defined(__SSE2__)
#include <immintrin.h>

namespace Zelk {
namespace fringe {

ZELK_WIDE_LANES_BEGIN

namespace {

#include "reconstruction/wide_lanes.inc"

using Lanes = WideLanes;

// The fringe order of v: the rounding instruction takes the floor of a = |v| + 0.5 (at least 0.5,
// or NaN), which both ways of the SSE2 form give exactly. The sign goes on where v < 0, as in the
// SSE2 form's long way; its short way flips the sign bit of v instead, which differs only for
// v = -0, whose order's sign is lost again when w = +0 is added (see there).
inline __m256d FringeOrder(__m256d v) {
  const __m256d magnitude = Lanes::Bits(0x7fffffffffffffffULL);
  const __m256d a = _mm256_add_pd(_mm256_and_pd(v, magnitude), _mm256_set1_pd(0.5));
  const __m256d floor = _mm256_round_pd(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  return _mm256_xor_pd(floor, _mm256_and_pd(Lanes::Less(v, _mm256_setzero_pd()), _mm256_set1_pd(-0.0)));
}

#include "reconstruction/sinusoidal_fringe_lanes.inc"

}  // namespace

void UnwrapAndJudgeQuads(const Judge& j, const SpanScratch& s, int count, double* absolute, double* quality_out,
                         std::uint8_t* mask) {
  UnwrapAndJudgeInLanes(j, s, count, absolute, quality_out, mask);
}

ZELK_WIDE_LANES_END

}  // namespace fringe
}  // namespace Zelk

#endif
