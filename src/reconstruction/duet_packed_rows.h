#pragma once

// The selected two-pass matches between refinement and gathering. The matches of row r are packed at the
// row's own place in the point plane (free until triangulation), three doubles each {left column, right
// column, right row}, and the row's count, then its first index, sit in the spare plane (free once decoding
// is done). Rows only ever touch their own place, so the packing does not depend on how rows are shared out.

#include <cstddef>

namespace Zelk {

constexpr int kPackedFields = 3;

inline double* PackedRow(double* points, int row, int width) {
  return points + static_cast<std::size_t>(kPackedFields) * static_cast<std::size_t>(row) * width;
}

}  // namespace Zelk
