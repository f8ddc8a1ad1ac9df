#pragma once

#include <cstddef>

namespace Zelk {

// Four arctangent tables (3, 4, 6 and 8 steps) laid one after another in one array.
constexpr std::size_t kPhaseTableEntries = 5210674;
constexpr std::size_t kPhaseTableBytes = kPhaseTableEntries * sizeof(double);

struct PhaseTableShape {
  int steps;
  int i_max;         // rows -i_max ... i_max
  int x_max;         // columns -x_max ... x_max
  std::size_t offset;  // element offset inside the array of four
  double scale;      // factor on i before the arctangent
};

// The shape of the table for `steps`, or null for a step count without a table.
const PhaseTableShape* PhaseTableShapeFor(int steps);

// Fills the wrapped table ([0, 1)) for `steps` starting at `table`.
void FPP_BuildPhaseTable(double* table, int steps);
// Fills the unwrapped table ((-0.5, 0.5]) for `steps` at its offset inside `array`.
void FPP_BuildSignedPhaseTable(double* array, int steps);

}  // namespace Zelk
