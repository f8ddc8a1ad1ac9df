#pragma once

// What the Duet coarse matching needs of the stereo rectification at every pixel. It depends on
// the rectification maps, the disparity range and the size alone, never on a capture, so a
// context works it out on its first capture and keeps it until any of those change.

#include <cstddef>
#include <cstdint>

#include "reconstruction/work_block.h"

namespace Zelk {

// Where the coarse search of one left pixel looks: rectified row `row`, columns [lo, hi); `row`
// is -1 where the pixel has no such range (off the rectified rows, or the disparity range
// clipped to nothing).
struct CoarseLeftPixel {
  std::int32_t row;
  std::int32_t lo;
  std::int32_t hi;
};

class CoarseMatchGeometry {
 public:
  // Room for a context of n pixels, taken once so that captures allocate nothing; false when
  // it cannot be had. Forgets the tables.
  bool Allocate(std::size_t n);
  // Works the tables out for these maps and bounds unless they already hold them; false when
  // the room does not fit the size.
  bool Update(const double* right_rect_to_image, const double* left_image_to_rect, int width, int height,
              int column_offset, int max_disparity, int min_disparity);

  // Per rectified pixel (row-major): the index of the right image pixel it samples, -1 outside.
  const std::int32_t* right_source() const { return right_source_; }
  // Per left pixel (row-major).
  const CoarseLeftPixel* left() const { return left_; }

 private:
  struct Key {
    double right_rect_to_image[9];
    double left_image_to_rect[9];
    int width;
    int height;
    int column_offset;
    int max_disparity;
    int min_disparity;
  };
  bool Holds(const Key& key) const;

  WorkBlock block_;
  std::size_t pixels_ = 0;
  std::int32_t* right_source_ = nullptr;
  CoarseLeftPixel* left_ = nullptr;
  bool filled_ = false;
  Key key_{};
};

}  // namespace Zelk
