/*
 * Precomputes two per-pixel tables for a coarse stereo search: which right image pixel each
 * rectified pixel samples, and which rectified row and column range each left pixel has to search.
 * Allocate comes first and fixes the pixel count; Update then fills the tables, or returns at once
 * when its inputs match the stored key. Both tables lie in one block that a rebuild overwrites in
 * place, so nothing may read them while Update runs.
 */
#include "reconstruction/coarse_match_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "reconstruction/stereo_geometry.h"

namespace Zelk {
namespace {

// The homography at columns first ... first + count - 1 of one row, into u and v: a loop of its own, so
// the divisions run side by side instead of waiting in each pixel's chain.
constexpr int kMapChunk = 256;
// `count` may be at most kMapChunk, the size of the callers' stack buffers.
void MapColumns(const double* homography, int first, int count, int row, double* u, double* v) {
  for (int i = 0; i < count; ++i) ApplyHomography(homography, first + i, row, u + i, v + i);
}

}  // namespace

// The old state is dropped before the block is requested, so after a failure pixels_ is 0 and
// Update refuses every size.
bool CoarseMatchGeometry::Allocate(std::size_t n) {
  filled_ = false;
  pixels_ = 0;
  right_source_ = nullptr;
  left_ = nullptr;
  if (!block_.Allocate(n * (sizeof(std::int32_t) + sizeof(CoarseLeftPixel)))) return false;
  pixels_ = n;
  right_source_ = reinterpret_cast<std::int32_t*>(block_.data());
  // The second table starts right after the n indices; both element types consist of 32-bit
  // integers, so no padding is needed between them.
  left_ = reinterpret_cast<CoarseLeftPixel*>(right_source_ + n);
  return true;
}

bool CoarseMatchGeometry::Holds(const Key& key) const {
  // Bit for bit: the tables hold what these very maps give.
  return filled_ &&
         std::memcmp(key.right_rect_to_image, key_.right_rect_to_image, sizeof key.right_rect_to_image) == 0 &&
         std::memcmp(key.left_image_to_rect, key_.left_image_to_rect, sizeof key.left_image_to_rect) == 0 &&
         key.width == key_.width && key.height == key_.height && key.column_offset == key_.column_offset &&
         key.max_disparity == key_.max_disparity && key.min_disparity == key_.min_disparity;
}

bool CoarseMatchGeometry::Update(const double* right_rect_to_image, const double* left_image_to_rect, int width,
                                 int height, int column_offset, int max_disparity, int min_disparity) {
  // Only the product is compared: room for 640 x 480 also takes 480 x 640, and the key then forces
  // a rebuild.
  if (width < 1 || height < 1 || static_cast<std::size_t>(width) * static_cast<std::size_t>(height) != pixels_)
    return false;
  Key key;
  std::memcpy(key.right_rect_to_image, right_rect_to_image, sizeof key.right_rect_to_image);
  std::memcpy(key.left_image_to_rect, left_image_to_rect, sizeof key.left_image_to_rect);
  key.width = width;
  key.height = height;
  key.column_offset = column_offset;
  key.max_disparity = max_disparity;
  key.min_disparity = min_disparity;
  if (Holds(key)) return true;

  const int w = width;
  const int h = height;
  std::int32_t* right_source = right_source_;
  CoarseLeftPixel* left = left_;
  // The larger disparity sets the low end of the column range, the smaller one the high end.
  const double d1 = std::min(max_disparity, 2 * w);
  const double d0 = std::min(min_disparity, 2 * w);
  const double offset = column_offset;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    double us[kMapChunk], vs[kMapChunk];
    for (int c = 0; c < w; ++c) {
      // The buffers are refilled every kMapChunk columns, the last time with what remains: a width
      // of 600 gives 256, 256 and 88.
      if (c % kMapChunk == 0) MapColumns(right_rect_to_image, c, std::min(kMapChunk, w - c), r, us, vs);
      const double u = us[c % kMapChunk], v = vs[c % kMapChunk];
      int iu, iv;
      const bool inside = RoundIntoRange(u, w, &iu) && RoundIntoRange(v, h, &iv);
      right_source[static_cast<std::size_t>(r) * w + c] = inside ? iv * w + iu : -1;
    }
    for (int x = 0; x < w; ++x) {
      if (x % kMapChunk == 0) MapColumns(left_image_to_rect, x, std::min(kMapChunk, w - x), r, us, vs);
      const double u = us[x % kMapChunk], v = vs[x % kMapChunk];
      CoarseLeftPixel& pixel = left[static_cast<std::size_t>(r) * w + x];
      // Marked as having no range first, so that each `continue` below leaves a valid entry.
      pixel.row = -1;
      pixel.lo = pixel.hi = 0;
      int row_index;
      // u need only be finite, not inside the image, because the offset and disparities may still
      // bring the range back into the row.
      if (!RoundIntoRange(v, h, &row_index) || !std::isfinite(u)) continue;
      // The range is clipped to the row as doubles, so a wild map or disparity reads nothing.
      const double shifted = std::trunc(u + 0.5) + offset;
      // With u = 99.7, offset 0, disparities 20 to 150 and w = 640, shifted is 100 and the range
      // -50 to 80 is clipped to columns [0, 80).
      const double lo = std::max(0.0, shifted - d1);
      const double hi = std::min(static_cast<double>(w), shifted - d0);
      if (!(lo < hi)) continue;
      pixel.row = row_index;
      pixel.lo = static_cast<std::int32_t>(lo);
      pixel.hi = static_cast<std::int32_t>(std::ceil(hi));
    }
  }
  // The key is stored only once both tables are complete, so Holds never vouches for a partly
  // built set.
  key_ = key;
  filled_ = true;
  return true;
}

}  // namespace Zelk
