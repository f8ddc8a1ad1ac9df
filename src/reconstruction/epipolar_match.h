#pragma once

#include <cstdint>

namespace Zelk {

constexpr int kPhaseBinCount = 256;

// Per rectified row, the columns of each of 256 phase bins in increasing order: bin b of row r
// is columns[r * width + offsets[r * 257 + b]] up to (excluding) columns[r * width + offsets[r * 257 + b + 1]].
struct PhaseBins {
  const std::int32_t* offsets = nullptr;
  const std::int32_t* columns = nullptr;
};

// Sorts every column of every row whose phase lies in 0 ... P into bin (phase / (P / 256)),
// at most 255. `offsets` holds height * 257 entries, `columns` width * height.
void BuildPhaseBins(const double* rectified, int width, int height, double P, std::int32_t* offsets,
                    std::int32_t* columns);

// The phase at the real position (x, y) from the four pixels around it; false where the
// neighbours do not agree within 2P / width or the position is outside the map.
bool SamplePhase(const double* phase, int width, int height, double P, double x, double y, double* value);

// In one rectified row, the nearest column below phi and the nearest at or above it among the
// `count` columns of one bin (and the columns just outside the bin); -1 for none.
void FindBracketColumns(double phi, double P, const double* row, int width, const std::int32_t* bin, int count,
                        int* below, int* at_least);

// The real column of rectified row y (between rows floor(y) and ceil(y)) whose phase is phi.
bool SubpixelColumn(double phi, double y, double P, int height, int width, const double* rectified,
                    const PhaseBins& bins, double* column);

}  // namespace Zelk
