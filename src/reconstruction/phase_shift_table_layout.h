#pragma once

// The layout of the phase-shift decoder's two arctangent tables, which its set-up fills and its
// one-pixel decode and its lanes look up.

#include <cstddef>

namespace Zelk {
namespace phase_shift {

// Sums of four or eight bytes lie within -765 ... 765; six-step sums within -510 ... 510 (sine)
// and -1020 ... 1020 (cosine).
constexpr int kSquareHalf = 765;
constexpr int kSqrt3RowHalf = 510;
constexpr int kSqrt3ColHalf = 1020;

// The arctangent tables are laid out in tiles of 16 rows (sine sums) by 32 columns (cosine
// sums), one 4 KiB page each. Neighbouring pixels of a fine pattern look up entries all around
// a circle; row by row, a tile holds far more of them than a page of a plain row-major table
// (a dozen kilobytes a row), so the look-ups miss the address translation cache far less.
constexpr int kTileRowBits = 4;
constexpr int kTileColumnBits = 5;
constexpr int kTileBits = kTileRowBits + kTileColumnBits;

struct TableShape {
  int row_half;     // sine sums -row_half ... row_half
  int column_half;  // cosine sums -column_half ... column_half
  int tile_columns;
  int tile_rows;
  std::size_t Entries() const { return static_cast<std::size_t>(tile_rows) * tile_columns << kTileBits; }
};

constexpr int Tiles(int half, int bits) { return (2 * half + 1 + (1 << bits) - 1) >> bits; }

constexpr TableShape kSquareShape{kSquareHalf, kSquareHalf, Tiles(kSquareHalf, kTileColumnBits),
                                  Tiles(kSquareHalf, kTileRowBits)};
constexpr TableShape kSqrt3Shape{kSqrt3RowHalf, kSqrt3ColHalf, Tiles(kSqrt3ColHalf, kTileColumnBits),
                                 Tiles(kSqrt3RowHalf, kTileRowBits)};
// The lanes form the tile numbers in 16-bit lanes.
static_assert(kSquareShape.tile_rows * kSquareShape.tile_columns <= 1 << 16 &&
                  kSqrt3Shape.tile_rows * kSqrt3Shape.tile_columns <= 1 << 16,
              "tile numbers fit 16 bits");

// Each table holds kInvalidPhase just before its first entry, at index -1: a pixel without phase
// looks it up like any other, its index all ones.
constexpr std::ptrdiff_t kInvalidIndex = -1;

// Where the entry of sine sum y and cosine sum x lies.
inline std::ptrdiff_t TableIndex(const TableShape& shape, int y, int x) {
  const int row = y + shape.row_half;
  const int column = x + shape.column_half;
  const int tile = (row >> kTileRowBits) * shape.tile_columns + (column >> kTileColumnBits);
  return (static_cast<std::ptrdiff_t>(tile) << kTileBits) + ((row & ((1 << kTileRowBits) - 1)) << kTileColumnBits) +
         (column & ((1 << kTileColumnBits) - 1));
}

}  // namespace phase_shift
}  // namespace Zelk
