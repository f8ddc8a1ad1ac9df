#pragma once

#include <cstddef>

namespace Zelk {

// Four arctangent tables (3, 4, 6 and 8 steps) laid one after another in one array.
constexpr std::size_t kPhaseTableEntries = 5210674;
constexpr std::size_t kPhaseTableBytes = kPhaseTableEntries * sizeof(double);

struct PhaseTableShape {
  int steps;
  int i_max;           // rows -i_max ... i_max
  int x_max;           // columns -x_max ... x_max
  std::size_t offset;  // element offset inside the array of four
  double scale;        // factor on i before the arctangent
};

// The shape of the table for `steps`, or null for a step count without a table.
const PhaseTableShape* PhaseTableShapeFor(int steps);

// The sine and cosine combinations of N samples that index the N-step table (N = 3, 4, 6, 8):
// for samples A + B * cos(2 * pi * (phi + k / N)) the entry is phi.
template <int N, typename Sample>
inline void PhaseSums(const Sample* s, int& sine, int& cosine) {
  static_assert(N == 3 || N == 4 || N == 6 || N == 8, "no table for this step count");
  const int i0 = s[0], i1 = s[1], i2 = s[2];
  if constexpr (N == 3) {
    sine = i2 - i1;
    cosine = 2 * i0 - i1 - i2;
  } else if constexpr (N == 4) {
    const int i3 = s[3];
    sine = i3 - i1;
    cosine = i0 - i2;
  } else if constexpr (N == 6) {
    const int i3 = s[3], i4 = s[4], i5 = s[5];
    sine = i4 + i5 - i1 - i2;
    cosine = 2 * i0 + i1 - i2 - 2 * i3 - i4 + i5;
  } else {
    const int i3 = s[3], i4 = s[4], i5 = s[5], i6 = s[6], i7 = s[7];
    sine = i5 + i6 + i7 - i1 - i2 - i3;
    cosine = i0 + i1 + i7 - i3 - i4 - i5;
  }
}

// The entry (sine, cosine) of one table inside the array of four.
inline double LookUpPhase(const double* array, const PhaseTableShape& shape, int sine, int cosine) {
  const std::size_t columns = static_cast<std::size_t>(2 * shape.x_max + 1);
  return array[shape.offset + static_cast<std::size_t>(sine + shape.i_max) * columns +
               static_cast<std::size_t>(cosine + shape.x_max)];
}

// Fills the wrapped table ([0, 1)) for `steps` starting at `table`.
void FPP_BuildPhaseTable(double* table, int steps);
// Fills the unwrapped table ((-0.5, 0.5]) for `steps` at its offset inside `array`.
void FPP_BuildSignedPhaseTable(double* array, int steps);

}  // namespace Zelk
