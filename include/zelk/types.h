#pragma once

#include <zelk/export.h>

#include <cstddef>
#include <cstdint>

namespace Zelk {

// Names one slot of a library-owned table. {0, 0} is what every failed creation returns and is
// never valid; a handle goes stale for good once its object is destroyed.
struct Handle {
  std::uint32_t slot = 0;  // 1-based
  std::int32_t id = 0;     // the slot's generation when the handle was issued
};

// Width and height (columns and rows); value types accept 1 to 99999 for each.
struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A region of the sensor; a width or height of 0 means the full sensor.
struct ROI {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The steps and limits of a camera's region of interest: offsets, width and height move in their
// steps, and the region stays within the minimum and maximum sizes.
struct ROIRange {
  std::int32_t offset_x_step = 1;
  std::int32_t offset_y_step = 1;
  std::int32_t width_step = 1;
  std::int32_t height_step = 1;
  std::int32_t width_min = 0;
  std::int32_t height_min = 0;
  std::int32_t width_max = 0;
  std::int32_t height_max = 0;
};

struct ZELK_API ImageType {
  // A fixed underlying type, so that any number a caller or the binding passes is a value the
  // checks below can refuse rather than undefined behaviour.
  enum Enum : int { None = 0, Mono8 = 1, RGB8 = 2, BGR8 = 3 };
  // "ImageType::<name>", "Invalid!" for any other value.
  static const char* ToString(Enum value);
  // Bytes per pixel: 1, 3, 3; 0 for None and any other value.
  static std::size_t GetPixelSize(Enum value);
};

struct ZELK_API PointMapType {
  enum Enum : int { None = 0, PointsOnly = 1, PointsNormals = 2 };
  static const char* ToString(Enum value);
};

struct ZELK_API PointMapUnit {
  enum Enum : int { Meter = 0, Millimeter = 1 };
  static const char* ToString(Enum value);
};

}  // namespace Zelk
