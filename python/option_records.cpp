#include "option_records.h"

#include <cstddef>

namespace PyZelk {

void SetTransformMatrix(double (&matrix)[16], const MatrixValues& values) {
  // Refused whole, so the matrix is never left half-written and nothing past the array is read.
  if (values.size() != 16) throw py::type_error("SetTransform takes 16 values (a 4 x 4 matrix)");
  const double* data = values.data();
  for (std::size_t i = 0; i < 16; ++i) matrix[i] = data[i];
}

}  // namespace PyZelk
