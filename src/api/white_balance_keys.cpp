#include "api/white_balance_keys.h"

#include <fmt/format.h>

#include <string>

namespace Zelk {

int ReadWhiteBalanceRatios(Brix& board, const char* camera, float ratios[3]) {
  const char* const names[3] = {"balance_blue", "balance_green", "balance_red"};
  for (int i = 0; i < 3; ++i) {
    const std::string key = fmt::format("{}_{}", camera, names[i]);
    if (const int result = board.GetParameter(key.c_str(), &ratios[i])) return result;
  }
  return 0;
}

}  // namespace Zelk
