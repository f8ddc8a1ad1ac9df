/*
 * Reads and writes three colour ratios per camera, stopping at the first key that fails.
 */
#include "api/white_balance_keys.h"

#include <fmt/format.h>

#include <string>

namespace Zelk {

namespace {

// The order is that of the ratios arrays below; both functions index the two together.
const char* const kRatioNames[3] = {"balance_blue", "balance_green", "balance_red"};

std::string RatioKey(const char* camera, int channel) { return fmt::format("{}_{}", camera, kRatioNames[channel]); }

}  // namespace

int ReadWhiteBalanceRatios(Brix& board, const char* camera, float ratios[3]) {
  for (int i = 0; i < 3; ++i) {
    if (const int result = board.GetParameter(RatioKey(camera, i).c_str(), &ratios[i])) return result;
  }
  return 0;
}

int WriteWhiteBalanceRatios(Brix& board, const char* camera, float blue, float green, float red) {
  // Widening to double selects the 64-bit SetParameter overload, while reading uses the float one.
  const double ratios[3] = {blue, green, red};
  for (int i = 0; i < 3; ++i) {
    if (const int result = board.SetParameter(RatioKey(camera, i).c_str(), ratios[i])) return result;
  }
  return 0;
}

}  // namespace Zelk
