#include "reconstruction/duet_consistency_wide.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reconstruction/duet_packed_rows.h"
#include "reconstruction/phase_shift_decoder.h"
#include "reconstruction/wide_lanes.h"

// The selected matches' consistency test compiled for AVX2: the body of duet_consistency.cpp's SSE2 form, the
// four right pixels around a match in one register.

ZELK_WIDE_LANES_BEGIN

namespace Zelk {
namespace {

#include "reconstruction/wide_lanes.inc"

using Lanes = WideLanes;

#include "reconstruction/duet_consistency_lanes.inc"

}  // namespace

int WideKeepAgreeing(const SelectedClaims& claims, int y, double* packed, int count, bool shared,
                     std::uint64_t* row_claims) {
  return KeepAgreeingInLanes(claims, y, packed, count, shared, row_claims);
}

}  // namespace Zelk

ZELK_WIDE_LANES_END
