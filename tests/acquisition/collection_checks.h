#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/buffer.h"
#include "support/board_double.h"
#include "support/triggered_camera_double.h"

namespace Zelk {
namespace Testing {

// Whether frame k of the buffer carries the stamp of patterns[k] in every byte, from its memory's
// start, and nothing else is asked of the frames after them.
inline ::testing::AssertionResult HoldsPatterns(const Buffer& buffer, const std::vector<int>& patterns) {
  if (buffer.FramesFromData() < static_cast<std::int64_t>(patterns.size())) {
    return ::testing::AssertionFailure() << "the buffer holds " << buffer.FramesFromData() << " frames";
  }
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    const std::uint8_t* frame = buffer.Memory() + k * static_cast<std::size_t>(buffer.frame_bytes);
    const std::uint8_t stamp = TriggeredCameraDouble::StampOf(patterns[k]);
    for (std::int32_t i = 0; i < buffer.frame_bytes; ++i) {
      if (frame[i] != stamp) {
        return ::testing::AssertionFailure() << "frame " << k << " byte " << i << " is " << int{frame[i]}
                                             << ", pattern " << patterns[k] << " stamps " << int{stamp};
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Points the board at `count` patterns from `first` on, for the cameras of `mask`.
inline void ProjectPatterns(BoardDouble& board, int first, int count, int mask) {
  for (int k = 0; k < count; ++k) board.m_brix_settings.image_array[k] = first + k;
  board.m_brix_settings.patterns_num = count;
  board.m_brix_settings.cameras = mask;
}

// A buffer of `count` mono frames of the camera's full size.
inline std::unique_ptr<Buffer> FullFrames(const TriggeredCameraDouble& camera, int count) {
  return std::make_unique<Buffer>(camera.roi_range.width_max, camera.roi_range.height_max, PixelFormat_Mono, count);
}

inline std::vector<int> PatternRun(int first, int count) {
  std::vector<int> run;
  for (int i = 0; i < count; ++i) run.push_back(first + i);
  return run;
}

}  // namespace Testing
}  // namespace Zelk
