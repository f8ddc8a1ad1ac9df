/*
 * Overwrites masked-out phases in place, split across threads without locking because each
 * iteration touches only its own element.
 */
#include "reconstruction/phase_analyser.h"

#include "reconstruction/phase_shift_decoder.h"

namespace Zelk {

// Any nonzero mask value, not just 1, keeps the phase.
void MaskPhaseMap(double* phase, const std::uint8_t* mask, std::size_t count) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(static)
  for (std::ptrdiff_t p = 0; p < n; ++p)
    if (mask[p] == 0) phase[p] = kInvalidPhase;
}

}  // namespace Zelk
