/*
 * Builds the projector pattern indices of the modes once and hands out a reference to that single
 * table.
 */
#include "acquisition/pattern_mode_table.h"

#include <numeric>

namespace Zelk {
namespace {

// Both ends are included: Run(0, 19) gives 20 indices. The size is cast to unsigned, so last must
// not lie below first - 1.
std::vector<std::int32_t> Run(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> indices(static_cast<std::size_t>(last - first + 1));
  std::iota(indices.begin(), indices.end(), first);
  return indices;
}

// The head is a copy that gets extended, so its order stays in front: mode 4 lists 46 to 58, then
// 41 to 44.
std::vector<std::int32_t> Joined(std::vector<std::int32_t> head, const std::vector<std::int32_t>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::unordered_map<PatternMode, std::vector<std::int32_t>> BuildTable() {
  return {
      {PatternMode{1}, Run(0, 19)},  {PatternMode{2}, Run(21, 44)},
      {PatternMode{3}, Run(46, 58)}, {PatternMode{4}, Joined(Run(46, 58), Run(41, 44))},
      {PatternMode{5}, Run(0, 15)},  {PatternMode{6}, {}},
      {PatternMode{7}, Run(62, 77)}, {PatternMode{8}, Run(17, 32)},
      {PatternMode{9}, {}},          {PatternMode{10}, {}},
      {PatternMode{11}, {67}},       {PatternMode{12}, Joined(Run(62, 77), Run(41, 44))},
  };
}

// Built at load, before any call can read it.
const bool g_table_built = (PatternModeImageTable(), true);

}  // namespace

const std::unordered_map<PatternMode, std::vector<std::int32_t>>& PatternModeImageTable() {
  // The static is initialised by the first call, so the table can be used while the library is
  // still loading.
  static const std::unordered_map<PatternMode, std::vector<std::int32_t>> table = BuildTable();
  return table;
}

}  // namespace Zelk
