/*
 * Checks a store of per-camera image facts, reached through free functions and a string key, so
 * its state is shared by all tests here and each uses keys of its own.
 */
#include "reconstruction/camera_image_info.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace Zelk {
namespace {

// Reading a key nobody has set yields zeros instead of an error.
TEST(CameraImageInfo, UnknownKeyReadsZeroAndKeepsARecord) {
  EXPECT_EQ(GetCaptureImageCount("never-written"), 0);
  const CameraImageInfo info = GetCameraImageInfo("never-written");
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(info.far_distance, 0);
  EXPECT_EQ(GetNearDistance("never-written"), 0);
}

// The record's product fields are read after their getters have run, since those calls fill them
// in: 2448 * 2048 = 5013504 pixels, times 3 channels = 15040512 bytes.
TEST(CameraImageInfo, ProductsAreStoredByTheirGetters) {
  const std::string key = "cam-2448";
  EXPECT_TRUE(SetImageWidth(key, 2448));
  EXPECT_TRUE(SetImageHeight(key, 2048));
  EXPECT_EQ(GetImagePixelCount(key), 5013504);
  EXPECT_EQ(GetCameraImageInfo(key).pixel_count, 5013504);
  SetImageChannels(key, 3);
  EXPECT_EQ(GetImageByteCount(key), 15040512);
  EXPECT_EQ(GetCameraImageInfo(key).byte_count, 15040512);
}

TEST(CameraImageInfo, KeysAreIndependentAndEmptyKeyIsAKey) {
  SetCaptureImageCount("left", 24);
  SetFrequencyCount("left", 4);
  SetRawImageCount("left", 25);
  SetCaptureImageCount("", 13);
  EXPECT_EQ(GetCaptureImageCount("right"), 0);
  EXPECT_EQ(GetCaptureImageCount("left"), 24);
  EXPECT_EQ(GetRawImageCount("left"), 25);
  EXPECT_EQ(GetFrequencyCount("left"), 4);
  EXPECT_EQ(GetCaptureImageCount(""), 13);
}

// The 800 keys are all distinct, so the threads compete in adding records, not over one value;
// reading starts after every join.
TEST(CameraImageInfo, ConcurrentWritersOfManyKeys) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) SetImageWidth("k" + std::to_string(t) + "-" + std::to_string(i), i);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(GetImageWidth("k" + std::to_string(t) + "-199"), 199);
}

}  // namespace
}  // namespace Zelk
