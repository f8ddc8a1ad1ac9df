/*
 * Maps a transformation to its keys in the board's store, building the names in one place so that
 * writing, probing and reading agree on them.
 */
#include "api/transform_keys.h"

namespace Zelk {
namespace {

// The selection is read as an enumeration: any JSON number, never a boolean.
enum StoredSelect : std::int32_t {};

// Prefix "solo_l_" and entry 3 give "solo_l_custom_transform_matrix_3".
std::string MatrixKey(const std::string& prefix, int entry) {
  return prefix + "custom_transform_matrix_" + std::to_string(entry);
}
std::string SelectKey(const std::string& prefix) { return prefix + "custom_transform_coordinate_select"; }

}  // namespace

int WriteTransformKeys(Brix& board, const std::string& prefix, const double matrix[16], std::int32_t select) {
  int sum = 0;
  // Adding up the results instead of stopping means that a failed entry does not keep the later
  // ones from being written.
  for (int i = 0; i < 16; ++i) sum += board.SetParameter(MatrixKey(prefix, i).c_str(), matrix[i]);
  return sum + board.SetParameter(SelectKey(prefix).c_str(), select);
}

int ProbeTransformKeys(Brix& board, const std::string& prefix) {
  double scratch = 0.0;
  int sum = 0;
  for (int i = 0; i < 16; ++i) sum += board.GetParameter(MatrixKey(prefix, i).c_str(), &scratch);
  return sum + board.GetParameter(SelectKey(prefix).c_str(), &scratch);
}

int ReadTransformKeys(Brix& board, const std::string& prefix, double matrix[16], std::int32_t* select) {
  int sum = 0;
  for (int i = 0; i < 16; ++i) sum += board.GetParameter(MatrixKey(prefix, i).c_str(), &matrix[i]);
  StoredSelect stored{};
  const int result = board.GetParameter(SelectKey(prefix).c_str(), &stored);
  // On failure the caller's selection keeps its previous value.
  if (result == 0) *select = stored;
  return sum + result;
}

}  // namespace Zelk
