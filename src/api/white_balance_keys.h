#pragma once

#include "board/brix.h"

namespace Zelk {

// Reads a camera's stored white-balance ratios from the board's high-level store: the keys
// "<camera>_balance_blue", "_balance_green" and "_balance_red", where the camera name is "solo_l",
// "solo_r", "duet_l" or "duet_r". ratios receives blue, green, red in that order. 0, or the store's
// code of the first key that fails (1 board closed, 11 no such key, 3 not a number); the ratios read
// before it stay written.
int ReadWhiteBalanceRatios(Brix& board, const char* camera, float ratios[3]);

// Stores a camera's white-balance ratios under the same keys as 64-bit numbers, replacing what was
// there. 0, or 1 when the board is not open; the keys written before that stay.
int WriteWhiteBalanceRatios(Brix& board, const char* camera, float blue, float green, float red);

}  // namespace Zelk
