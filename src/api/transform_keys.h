#pragma once

#include <cstdint>
#include <string>

#include "board/brix.h"

namespace Zelk {

// A model's custom transformation in the board's high-level store, under the model's key prefix
// ("solo_l_", "solo_r_" or "duet_"): the 16 row-major entries as floating numbers under
// "<prefix>custom_transform_matrix_0" to "_15" (the translation in millimetres) and the coordinate
// selection as an integer under "<prefix>custom_transform_coordinate_select". Each function returns
// the sum of its 17 store results: 0 when every access succeeded, 17 on a closed board.

int WriteTransformKeys(Brix& board, const std::string& prefix, const double matrix[16], std::int32_t select);
// Whether all 17 keys are there and numbers (every one read as a floating number).
int ProbeTransformKeys(Brix& board, const std::string& prefix);
// Reads the matrix entry by entry (a failed entry leaves the earlier ones updated), then the selection.
int ReadTransformKeys(Brix& board, const std::string& prefix, double matrix[16], std::int32_t* select);

}  // namespace Zelk
