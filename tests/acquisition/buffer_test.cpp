/*
 * Exercises the frame buffer that collections fill: the frame size worked out from the pixel
 * format, the number of frames left from a movable view pointer, and the refusal of bad arguments.
 * Two ways of building one are compared: the constructor throws on a bad format, while MakeBuffer
 * turns the same refusal into a return code and leaves the text in the last error message.
 */
#include "acquisition/buffer.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "foundation/last_error.h"

// A buffer whose memory cannot be had must come back as a code. Under AddressSanitizer an
// allocation beyond its limit would end the program instead of failing.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace Zelk {
namespace {

TEST(Buffer, SizesFramesByThePixelFormat) {
  // Three bytes per pixel give 640 * 480 * 3 = 921600; the one-byte format below gives 307200.
  const Buffer bgr(640, 480, PixelFormat_BGR, 20);
  EXPECT_EQ(bgr.frame_bytes, 921600);
  EXPECT_EQ(bgr.FramesFromData(), 20);
  EXPECT_EQ(bgr.data, bgr.Memory());
  const Buffer one_byte(640, 480, PixelFormat_OneByte, 20);
  EXPECT_EQ(one_byte.frame_bytes, 307200);
  EXPECT_EQ(one_byte.count, 20);
  EXPECT_EQ(one_byte.format, PixelFormat_OneByte);
}

TEST(Buffer, RefusesFormatsOutsideOneToSix) {
  for (const int format : {0, 7, -1}) {
    try {
      Buffer buffer(640, 480, static_cast<PixelFormat>(format), 20);
      ADD_FAILURE() << format;
    } catch (const std::runtime_error& refused) {
      EXPECT_STREQ(refused.what(), "Invalid CameraChannel!");
    }
  }
}

TEST(Buffer, FramesFromDataFollowTheViewAndStopAtTheEnd) {
  Buffer buffer(4, 2, PixelFormat_Mono, 5);
  // Moving the view two frames on leaves 5 - 2 = 3; three more reach the end and leave 0. A null
  // view also counts as 0 frames.
  buffer.data += 2 * buffer.frame_bytes;
  EXPECT_EQ(buffer.FramesFromData(), 3);
  buffer.data += 3 * buffer.frame_bytes;
  EXPECT_EQ(buffer.FramesFromData(), 0);
  buffer.data = nullptr;
  EXPECT_EQ(buffer.FramesFromData(), 0);
  buffer.data = buffer.Memory();  // the memory is released from its own start either way
}

TEST(MakeBuffer, TurnsEveryRefusalIntoACode) {
  struct Case {
    int width, height, format, count, code;
    const char* message;
  };
  const int big = std::numeric_limits<std::int32_t>::max();
  // 65536 * 32768 is 2^31, one byte too many for a frame. 46340 * 46340 is 2147395600 and still
  // fits, so that row passes the size check and fails in the allocation instead.
  const Case cases[] = {
      {8, 6, 0, 1, 500, "Invalid CameraChannel!"},
      {0, 6, 1, 1, 400, "Invalid buffer size 0x6 x 1 frames!"},
      {8, 6, 1, 0, 400, "Invalid buffer size 8x6 x 0 frames!"},
      {65536, 32768, 1, 1, 400, "Invalid buffer size 65536x32768 x 1 frames!"},  // a frame above 2^31 − 1 bytes
      {46340, 46340, 1, big, 404, "Malloc failed for 2147483647 frames of 46340x46340!"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Buffer> buffer;
    EXPECT_EQ(MakeBuffer("Test", c.width, c.height, static_cast<PixelFormat>(c.format), c.count, &buffer), c.code)
        << c.message;
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(CopyLastErrorMessage(), c.message);
  }
  std::unique_ptr<Buffer> buffer;
  EXPECT_EQ(MakeBuffer("Test", 8, 6, PixelFormat_Red, 3, &buffer), 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->FramesFromData(), 3);
}

}  // namespace
}  // namespace Zelk
