/*
 * Small dense solvers for the lens and plane fits. The 13-unknown problems are reduced to a square
 * system, by summing normal equations row by row where needed, and solved by Householder
 * reflections followed by back substitution. The 3 x 3 routines use closed formulas and finish
 * reading their inputs before writing, so the output may be the same array as an input.
 */
#include "reconstruction/linear_algebra.h"

#include <algorithm>
#include <cmath>

namespace Zelk {
namespace {

constexpr int kN = 13;
constexpr double kMinReflection = 1e-8;

}  // namespace

void FPP_SolveLinear13(double* a, double* b) {
  for (int k = 0; k < kN; ++k) {
    double scale = 0;
    for (int i = k; i < kN; ++i) scale = std::max(scale, std::fabs(a[i * kN + k]));
    // The column is already zero from the diagonal down, so there is nothing to eliminate; the
    // zero pivot later becomes a division by 0.
    if (scale == 0) continue;
    double v[kN];
    double norm = 0;
    for (int i = k; i < kN; ++i) {
      // Scaling by the largest entry keeps the squares from overflowing or vanishing. It cancels
      // in 2 / beta: a column (3, 4) gives v = (2, 1), beta = 5, and reflects to (-5, 0).
      v[i] = a[i * kN + k] / scale;
      norm += v[i] * v[i];
    }
    norm = std::sqrt(norm);
    // The sign opposite to the diagonal keeps the reflection away from cancellation.
    const double alpha = v[k] > 0 ? -norm : norm;
    v[k] -= alpha;
    double beta = 0;
    for (int i = k; i < kN; ++i) beta += v[i] * v[i];
    if (std::fabs(beta) <= kMinReflection) continue;
    for (int j = k; j < kN; ++j) {
      double s = 0;
      for (int i = k; i < kN; ++i) s += v[i] * a[i * kN + j];
      s *= 2.0 / beta;
      for (int i = k; i < kN; ++i) a[i * kN + j] -= s * v[i];
    }
    double s = 0;
    for (int i = k; i < kN; ++i) s += v[i] * b[i];
    s *= 2.0 / beta;
    for (int i = k; i < kN; ++i) b[i] -= s * v[i];
  }
  // A is now upper triangular, so unknowns are found from the last upwards, each using those
  // already stored in b.
  for (int i = kN - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < kN; ++j) s -= a[i * kN + j] * b[j];
    b[i] = s / a[i * kN + i];
  }
}

void NormalEquations13::Add(const double* row, double rhs) {
  for (int i = 0; i < kN; ++i) {
    if (row[i] == 0) continue;
    // Only the upper triangle is summed, 91 of the 169 entries; Solve mirrors it.
    for (int j = i; j < kN; ++j) ata_[i * kN + j] += row[i] * row[j];
    atb_[i] += row[i] * rhs;
  }
}

void NormalEquations13::Solve(double* solution) const {
  // FPP_SolveLinear13 destroys its matrix, so it gets a copy and more rows can still be added
  // afterwards.
  double a[169];
  std::copy(ata_, ata_ + 169, a);
  for (int i = 0; i < kN; ++i)
    for (int j = 0; j < i; ++j) a[i * kN + j] = a[j * kN + i];
  std::copy(atb_, atb_ + kN, solution);
  FPP_SolveLinear13(a, solution);
}

void FPP_SolveLeastSquares13(const double* rows, double* rhs, int count) {
  // A square system is solved directly, since forming normal equations would square its condition
  // number.
  if (count == kN) {
    double a[169];
    std::copy(rows, rows + 169, a);
    FPP_SolveLinear13(a, rhs);
    return;
  }
  NormalEquations13 normal;
  for (int r = 0; r < count; ++r) normal.Add(rows + r * kN, rhs[r]);
  // Writes 13 values, so rhs needs that much room even when count is smaller.
  normal.Solve(rhs);
}

double FPP_Invert3x3(const double* m, double* inverse) {
  const double c00 = m[4] * m[8] - m[5] * m[7];
  const double c01 = m[5] * m[6] - m[3] * m[8];
  const double c02 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // Cofactors in transposed order, as the adjugate requires.
  const double adj[9] = {c00, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                         c01, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                         c02, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
  for (int i = 0; i < 9; ++i) inverse[i] = adj[i] / det;
  return det;
}

void FPP_Multiply3x3(const double* a, const double* b, double* product) {
  double p[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) p[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  std::copy(p, p + 9, product);
}

// All of values is summed before its first three entries are overwritten, so it must hold at least
// three. Points lying in one plane through the origin make the matrix singular.
void FPP_FitPlane(const double* points, int count, double* values) {
  double m[9] = {};
  double rhs[3] = {};
  for (int k = 0; k < count; ++k) {
    const double* p = points + 3 * k;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i * 3 + j] += p[i] * p[j];
      rhs[i] += p[i] * values[k];
    }
  }
  double inverse[9];
  FPP_Invert3x3(m, inverse);
  for (int i = 0; i < 3; ++i)
    values[i] = inverse[i * 3] * rhs[0] + inverse[i * 3 + 1] * rhs[1] + inverse[i * 3 + 2] * rhs[2];
}

}  // namespace Zelk
