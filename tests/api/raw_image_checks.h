#pragma once

// What the raw-image tests of both models compare: pixel bytes of two images, and the numbers of a
// calibration text as a ".bin" header should carry them.

#include <gtest/gtest.h>
#include <zelk/image.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace Zelk::Testing {

// The first width × height bytes (one a pixel) of two valid images of one size are the same.
inline void ExpectSameBytes(Image a, Image b) {
  ASSERT_TRUE(a.IsValid() && b.IsValid());
  ASSERT_EQ(a.GetSize().width, b.GetSize().width);
  ASSERT_EQ(a.GetSize().height, b.GetSize().height);
  const std::size_t bytes = std::size_t(a.GetSize().width) * a.GetSize().height;
  EXPECT_EQ(std::memcmp(a.GetDataConstPtr(), b.GetDataConstPtr(), bytes), 0);
}

// `count` whitespace-separated numbers of a calibration text, 0 where it has none.
inline std::vector<double> CalibrationNumbers(const std::string& text, int count) {
  std::vector<double> numbers(count, 0.0);
  std::istringstream in(text);
  for (double& n : numbers) in >> n;
  return numbers;
}

}  // namespace Zelk::Testing
