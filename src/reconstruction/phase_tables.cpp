/*
 * Tabulates the arctangent for each pair of sine sum i and cosine sum x, in turns rather than
 * radians, so a decode can look its phase up. Both builders find their shape by step count and
 * share one fill; a step count without a shape leaves the array untouched.
 */
#include "reconstruction/phase_tables.h"

#include <cmath>

namespace Zelk {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt3 = 1.7320508075688772;

constexpr PhaseTableShape kShapes[] = {
    {3, 255, 510, 0, kSqrt3},
    {4, 255, 255, 521731, 1.0},
    {6, 510, 1020, 782852, kSqrt3},
    {8, 765, 765, 2866713, 1.0},
};

void Fill(double* table, const PhaseTableShape& s, bool wrap) {
  const int columns = 2 * s.x_max + 1;
#pragma omp parallel for schedule(static)
  for (int i = -s.i_max; i <= s.i_max; ++i) {
    double* row = table + static_cast<std::size_t>(i + s.i_max) * columns;
    for (int x = -s.x_max; x <= s.x_max; ++x) {
      double v = std::atan2(s.scale * i, static_cast<double>(x)) / kTwoPi;
      // Moves the negative half turn up: i = -1, x = 0 gives -0.25, stored as 0.75.
      if (wrap && v < 0) v += 1.0;
      row[x + s.x_max] = v;
    }
  }
}

}  // namespace

const PhaseTableShape* PhaseTableShapeFor(int steps) {
  for (const PhaseTableShape& s : kShapes)
    if (s.steps == steps) return &s;
  return nullptr;
}

void FPP_BuildPhaseTable(double* table, int steps) {
  if (const PhaseTableShape* s = PhaseTableShapeFor(steps)) Fill(table, *s, true);
}

void FPP_BuildSignedPhaseTable(double* array, int steps) {
  if (const PhaseTableShape* s = PhaseTableShapeFor(steps)) Fill(array + s->offset, *s, false);
}

}  // namespace Zelk
