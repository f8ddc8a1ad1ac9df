#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "acquisition/collection_param.h"

namespace Zelk {

// The projector pattern indices of every pattern mode, built when the library is loaded and only
// read afterwards. Rows 6, 9 and 10 are empty; mode 0 has no row (it means the custom list).
const std::unordered_map<PatternMode, std::vector<std::int32_t>>& PatternModeImageTable();

}  // namespace Zelk
