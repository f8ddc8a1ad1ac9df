#pragma once

namespace Zelk {

// Solves the 13 x 13 system A x = b in place by Householder reflections: A (row-major) is
// destroyed and b receives x. A singular system gives non-finite values.
void FPP_SolveLinear13(double* a, double* b);

// Least squares of `count` equations (rows of 13, row-major) in 13 unknowns; the solution
// replaces the first 13 entries of `rhs`.
void FPP_SolveLeastSquares13(const double* rows, double* rhs, int count);

// The normal equations of a 13-unknown least-squares problem, added to one row at a time.
class NormalEquations13 {
 public:
  void Add(const double* row, double rhs);
  // Writes the 13 unknowns.
  void Solve(double* solution) const;

 private:
  double ata_[169] = {};
  double atb_[13] = {};
};

// Inverse by the adjugate; returns the determinant (no test for 0).
double FPP_Invert3x3(const double* m, double* inverse);

// FPP_Invert3x3 of a symmetric m, value for value: each mirrored cofactor is the same difference of
// the same products, so only six are worked out and divided.
// T is double, or a vector of doubles whose lanes each do exactly the scalar operations.
template <typename T>
inline void FPP_InvertSymmetric3x3(const T* m, T* inverse) {
  const T c00 = m[4] * m[8] - m[5] * m[7];
  const T c01 = m[5] * m[6] - m[3] * m[8];
  const T c02 = m[3] * m[7] - m[4] * m[6];
  const T det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  const T i00 = c00 / det, i01 = c01 / det, i02 = c02 / det;
  const T i11 = (m[0] * m[8] - m[2] * m[6]) / det;
  const T i12 = (m[2] * m[3] - m[0] * m[5]) / det;
  const T i22 = (m[0] * m[4] - m[1] * m[3]) / det;
  inverse[0] = i00;
  inverse[1] = i01;
  inverse[2] = i02;
  inverse[3] = i01;
  inverse[4] = i11;
  inverse[5] = i12;
  inverse[6] = i02;
  inverse[7] = i12;
  inverse[8] = i22;
}

void FPP_Multiply3x3(const double* a, const double* b, double* product);

// Least squares of 4 equations in 3 unknowns; the solution replaces the first 3 entries of b.
// Inline for the per-point triangulation; the normal matrix is symmetric term for term (the products
// commute and are summed in the same order), so its lower half is mirrored rather than summed again.
template <typename T>
inline void FPP_SolveLeastSquares4x3(const T* a, T* b) {
  T ata[9] = {};
  T atb[3] = {};
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 3; ++i) {
      for (int j = i; j < 3; ++j) ata[i * 3 + j] += a[r * 3 + i] * a[r * 3 + j];
      atb[i] += a[r * 3 + i] * b[r];
    }
  ata[3] = ata[1];
  ata[6] = ata[2];
  ata[7] = ata[5];
  T inverse[9];
  FPP_InvertSymmetric3x3(ata, inverse);
  for (int i = 0; i < 3; ++i)
    b[i] = inverse[i * 3] * atb[0] + inverse[i * 3 + 1] * atb[1] + inverse[i * 3 + 2] * atb[2];
}
// v ~ a*p + b*q + c*r over `count` points (p, q, r); a, b, c replace the first three values.
void FPP_FitPlane(const double* points, int count, double* values);

}  // namespace Zelk
