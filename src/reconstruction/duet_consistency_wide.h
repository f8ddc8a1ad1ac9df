#pragma once

#include <cstdint>

#include "reconstruction/duet_consistency.h"

namespace Zelk {

// SelectedClaims::KeepAgreeing compiled for AVX2 (duet_consistency_lanes.inc), with the same result; run it
// only when UseWideLanes() is true.
int WideKeepAgreeing(const SelectedClaims& claims, int y, double* packed, int count, bool shared,
                     std::uint64_t* row_claims);

}  // namespace Zelk
