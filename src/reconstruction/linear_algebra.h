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
void FPP_Multiply3x3(const double* a, const double* b, double* product);
// Least squares of 4 equations in 3 unknowns; the solution replaces the first 3 entries of b.
void FPP_SolveLeastSquares4x3(const double* a, double* b);
// v ~ a*p + b*q + c*r over `count` points (p, q, r); a, b, c replace the first three values.
void FPP_FitPlane(const double* points, int count, double* values);

}  // namespace Zelk
