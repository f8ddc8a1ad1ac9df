#include "camera/bayer_kernels.h"

#include <cstddef>
#include <cstring>
#include <vector>

// The frame loops are also built for AVX2 and picked when the library is loaded on a processor
// that has it. They are integer operations only, so both builds give the same bytes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELK_KERNEL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZELK_KERNEL_CLONES
#endif
// Row helpers are folded into each build of the frame loop that calls them.
#define ZELK_ROW_KERNEL inline __attribute__((always_inline))

namespace Zelk {
namespace {

using Byte = std::uint8_t;

// Written so that the compiler finds the byte-wide averaging instructions.
inline Byte Mean(Byte a, Byte b) { return static_cast<Byte>((a + b + 1) >> 1); }
inline Byte FloorMean(Byte a, Byte b) { return static_cast<Byte>((a & b) + ((a ^ b) >> 1)); }
// (a + 2b + c + 2) >> 2 exactly: with s = a + c, halving s first loses only s's last bit, which
// never carries into the final quotient.
inline Byte Binomial(Byte a, Byte b, Byte c) { return Mean(FloorMean(a, c), b); }

// Index across an edge, mirrored so that the neighbour has the mosaic colour the missing one had.
inline int Mirror(int i, int n) {
  if (n == 1) return 0;
  if (i < 0) return -i;
  if (i >= n) return 2 * n - 2 - i;
  return i;
}

// Row y of a frame `width` bytes wide.
template <class B>
inline B* Row(B* frame, int y, int width) {
  return frame + static_cast<std::size_t>(y) * width;
}

// Alternating 0xFF, 0, ... from index 0: read from offset 0 it marks even x, from offset 1 odd x.
std::vector<Byte> AlternatingMask(int width) {
  std::vector<Byte> mask(static_cast<std::size_t>(width) + 1);
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = i % 2 == 0 ? 0xFF : 0;
  return mask;
}

// Planes of one row: `own` the colour of the row's red or blue sites, `green`, and `other` the
// opposite colour, which the row holds no sample of.
struct RowPlanes {
  Byte* own;
  Byte* green;
  Byte* other;
};

inline void DemosaicEdgePixel(const Byte* up, const Byte* row, const Byte* down, int x, int width, bool own_site,
                              const RowPlanes& out) {
  const int left = Mirror(x - 1, width);
  const int right = Mirror(x + 1, width);
  const Byte across = Mean(row[left], row[right]);
  const Byte vertical = Mean(up[x], down[x]);
  out.own[x] = own_site ? row[x] : across;
  out.green[x] = own_site ? Mean(across, vertical) : row[x];
  out.other[x] = own_site ? Mean(Mean(up[left], down[left]), Mean(up[right], down[right])) : vertical;
}

// `own_mask[x]` is 0xFF where x is a red or blue site of this row, 0 at its green sites.
ZELK_ROW_KERNEL void DemosaicRow(const Byte* up, const Byte* row, const Byte* down, const Byte* own_mask, int width,
                                 const RowPlanes& out) {
  Byte* __restrict own = out.own;
  Byte* __restrict green = out.green;
  Byte* __restrict other = out.other;
  for (int x = 1; x < width - 1; ++x) {
    const Byte across = Mean(row[x - 1], row[x + 1]);
    const Byte vertical = Mean(up[x], down[x]);
    const Byte cross = Mean(across, vertical);
    const Byte diagonal = Mean(Mean(up[x - 1], down[x - 1]), Mean(up[x + 1], down[x + 1]));
    const Byte m = own_mask[x];
    own[x] = static_cast<Byte>((row[x] & m) | (across & ~m));
    green[x] = static_cast<Byte>((cross & m) | (row[x] & ~m));
    other[x] = static_cast<Byte>((diagonal & m) | (vertical & ~m));
  }
  DemosaicEdgePixel(up, row, down, 0, width, own_mask[0] != 0, out);
  if (width > 1) DemosaicEdgePixel(up, row, down, width - 1, width, own_mask[width - 1] != 0, out);
}

ZELK_ROW_KERNEL void Interleave(const Byte* __restrict first, const Byte* __restrict second,
                                const Byte* __restrict third, int width, Byte* __restrict out) {
  for (int x = 0; x < width; ++x) {
    out[3 * x] = first[x];
    out[3 * x + 1] = second[x];
    out[3 * x + 2] = third[x];
  }
}

ZELK_KERNEL_CLONES void DemosaicFrame(const Byte* bayer, int width, int height, bool blue_first, Byte* out) {
  const std::size_t w = static_cast<std::size_t>(width);
  std::vector<Byte> planes(3 * w);
  const RowPlanes row_planes{planes.data(), planes.data() + w, planes.data() + 2 * w};
  // Red sites lie at even x of even rows, blue sites at odd x of odd rows: one alternating mask
  // read from offset 0 or 1.
  const std::vector<Byte> mask = AlternatingMask(width);
  for (int y = 0; y < height; ++y) {
    const bool red_row = y % 2 == 0;
    DemosaicRow(Row(bayer, Mirror(y - 1, height), width), Row(bayer, y, width),
                Row(bayer, Mirror(y + 1, height), width), mask.data() + (red_row ? 0 : 1), width, row_planes);
    const Byte* red = red_row ? row_planes.own : row_planes.other;
    const Byte* blue = red_row ? row_planes.other : row_planes.own;
    Byte* dst = out + 3 * w * static_cast<std::size_t>(y);
    if (blue_first) {
      Interleave(blue, row_planes.green, red, width, dst);
    } else {
      Interleave(red, row_planes.green, blue, width, dst);
    }
  }
}

ZELK_ROW_KERNEL void RowBinomial(const Byte* __restrict row, int width, Byte* __restrict out) {
  for (int x = 1; x < width - 1; ++x) out[x] = Binomial(row[x - 1], row[x], row[x + 1]);
  out[0] = Binomial(row[Mirror(-1, width)], row[0], row[Mirror(1, width)]);
  if (width > 1) out[width - 1] = Binomial(row[width - 2], row[width - 1], row[Mirror(width, width)]);
}

ZELK_ROW_KERNEL void ColumnBinomial(const Byte* __restrict up, const Byte* __restrict row, const Byte* __restrict down,
                                    int width, Byte* __restrict out) {
  for (int x = 0; x < width; ++x) out[x] = Binomial(up[x], row[x], down[x]);
}

ZELK_KERNEL_CLONES void BinomialFrame(const Byte* bayer, int width, int height, Byte* mono) {
  // Each row's pass is computed once and kept while the three output rows that need it are made;
  // the rows an output row needs are distinct modulo 3, mirrored ones included.
  const std::size_t w = static_cast<std::size_t>(width);
  std::vector<Byte> kept(3 * w);
  int held[3] = {-1, -1, -1};
  const Byte* rows[3];
  for (int y = 0; y < height; ++y) {
    const int needed[3] = {Mirror(y - 1, height), y, Mirror(y + 1, height)};
    for (int i = 0; i < 3; ++i) {
      const int slot = needed[i] % 3;
      Byte* pass = kept.data() + w * slot;
      if (held[slot] != needed[i]) {
        RowBinomial(Row(bayer, needed[i], width), width, pass);
        held[slot] = needed[i];
      }
      rows[i] = pass;
    }
    ColumnBinomial(rows[0], rows[1], rows[2], width, mono + w * static_cast<std::size_t>(y));
  }
}

// The sites `site_mask` marks in x = 1 .. w - 2 become the mean of their raw left and right
// neighbours; the others keep their raw value.
ZELK_ROW_KERNEL void FillAcross(const Byte* __restrict raw, const Byte* __restrict site_mask, int width,
                                Byte* __restrict row) {
  for (int x = 1; x < width - 1; ++x) {
    const Byte m = site_mask[x];
    row[x] = static_cast<Byte>((FloorMean(raw[x - 1], raw[x + 1]) & m) | (raw[x] & ~m));
  }
}

// The horizontal step of a plane, in rows first_row, first_row + 2, ...: the sites of x's parity
// from first_x on. Each row is copied first so that the step reads raw values while it writes.
ZELK_ROW_KERNEL void FillRowsAcross(Byte* frame, int rows, int width, int first_row, int first_x) {
  const std::vector<Byte> mask = AlternatingMask(width);
  std::vector<Byte> raw(static_cast<std::size_t>(width));
  for (int y = first_row; y < rows; y += 2) {
    Byte* row = Row(frame, y, width);
    std::memcpy(raw.data(), row, raw.size());
    FillAcross(raw.data(), mask.data() + first_x % 2, width, row);
  }
}

// The vertical step of a plane: rows first_row, first_row + 2, ... up to h - 2 become the mean of
// the rows above and below.
ZELK_ROW_KERNEL void FillRowsDown(Byte* frame, int rows, int width, int first_row) {
  for (int y = first_row; y <= rows - 2; y += 2) {
    const Byte* __restrict up = Row(frame, y - 1, width);
    const Byte* __restrict down = Row(frame, y + 1, width);
    Byte* __restrict row = Row(frame, y, width);
    for (int x = 0; x < width; ++x) row[x] = FloorMean(up[x], down[x]);
  }
}

}  // namespace

void BayerToBgr(const std::uint8_t* bayer, int width, int height, std::uint8_t* bgr) {
  DemosaicFrame(bayer, width, height, true, bgr);
}

void BayerToRgb(const std::uint8_t* bayer, int width, int height, std::uint8_t* rgb) {
  DemosaicFrame(bayer, width, height, false, rgb);
}

void BayerToMono(const std::uint8_t* bayer, int width, int height, std::uint8_t* mono) {
  BinomialFrame(bayer, width, height, mono);
}

ZELK_KERNEL_CLONES void FillGreenFromBayer(int rows, int width, std::uint8_t* frame) {
  FillRowsAcross(frame, rows, width, 1, 1);  // blue sites
  FillRowsAcross(frame, rows, width, 0, 2);  // red sites; column 0 stays raw
}

ZELK_KERNEL_CLONES void FillRedFromBayer(int rows, int width, std::uint8_t* frame) {
  FillRowsAcross(frame, rows, width, 0, 1);
  FillRowsDown(frame, rows, width, 1);
}

ZELK_KERNEL_CLONES void FillBlueFromBayer(int rows, int width, std::uint8_t* frame) {
  FillRowsAcross(frame, rows, width, 1, 2);
  FillRowsDown(frame, rows, width, 2);
}

}  // namespace Zelk
