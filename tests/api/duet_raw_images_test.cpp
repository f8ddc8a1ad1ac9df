// A Duet's raw frames on the simulated device: both cameras' frames as images, masked with the encode
// map, rectified side by side, and both blocks of a ".bin" file read back by the loaders.
#include <gtest/gtest.h>
#include <zelk/encoded_images.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/brix.h"
#include "raw_image_checks.h"
#include "reconstruction/camera_image_info.h"
#include "simulated_duet.h"
#include "support/scratch_dir.h"

namespace Zelk::Testing {
namespace {

// These have to match the simulated sensor's default size, because the buffers and the file size
// below are worked out from them. A Mono8 frame takes kPixels = 81920 bytes.
constexpr int kWidth = 320;
constexpr int kHeight = 256;
constexpr std::size_t kPixels = kWidth * kHeight;

class DuetRawImages : public SimulatedDuet {
 protected:
  // Options whose trigger sequence leaves a loaded machine time to render every frame.
  static Duet::CaptureOptions Slow() {
    Duet::CaptureOptions options;
    options.exposure_time_3d = 40;
    return options;
  }
  // The list holds copies of the handles, so the caller's own variables are not reset and must not
  // be used afterwards.
  static void DestroyAll(const std::vector<Image>& images) {
    for (const Image& image : images) Image::Destroy(image, true);
  }
};

TEST_F(DuetRawImages, FramesPositionsAndTheirRefusals) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  ASSERT_TRUE(duet.Capture(Slow())) << GetLastErrorMessage();
  // Valid positions run from 0 to n - 1, which makes n the first refused one. The count must be
  // above 0 for n - 1 to name a frame.
  const int n = GetCaptureImageCount(kDuetLeftSerial);
  ASSERT_GT(n, 0);

  struct Refusal {
    CameraID camera;
    int position;
    int code;
    const char* text;
  };
  for (const Refusal& r : {Refusal{CameraID_Left, n, 356, "Invalid pos of raw images!"},
                           Refusal{CameraID_Right, -1, 356, "Invalid pos of raw images!"},
                           Refusal{CameraID_Both, 0, 355, "camera id not valid!"}}) {
    EXPECT_FALSE(duet.GetRawImage(r.camera, r.position).IsValid());
    EXPECT_EQ(GetLastError(), r.code);
    EXPECT_STREQ(GetLastErrorMessage(), r.text);
  }
  Image target = Image::Create(ImageType::Mono8, Size{kWidth, kHeight});
  Image wrong = Image::Create(ImageType::Mono8, Size{kWidth, kHeight / 2});
  // The pattern makes a stray write visible: the refused call must leave all 320 * 128 bytes at
  // 0x5A.
  std::memset(wrong.GetDataPtr(), 0x5A, kPixels / 2);
  struct TargetRefusal {
    Image image;
    CameraID camera;
    int position;
    int code;
    const char* text;
  };
  // This overload fills an image the caller supplies and puts its own prefix on the messages. Each
  // row has one fault only, so the order of the checks inside the call does not affect the result.
  for (const TargetRefusal& r :
       {TargetRefusal{target, CameraID_NONE, 0, 355, "Failed Duet GetRawImage: camera id not valid!"},
        TargetRefusal{target, CameraID_Left, n, 356, "Failed Duet GetRawImage: invalid  imgid!"},
        TargetRefusal{Image{}, CameraID_Left, 0, 415, "Failed Duet GetRawImage: invalid img input!"},
        TargetRefusal{wrong, CameraID_Right, 0, 416, "Failed Duet GetRawImage: img size is not correct"}}) {
    // The call needs an image it may change and the row is constant, so the handle is copied. The
    // copy still refers to the same pixels, which lets the check after the loop catch a write into
    // the wrong-sized image.
    Image image = r.image;
    EXPECT_FALSE(duet.GetRawImage(image, r.camera, r.position));
    EXPECT_EQ(GetLastError(), r.code);
    EXPECT_STREQ(GetLastErrorMessage(), r.text);
  }
  for (std::size_t i = 0; i < kPixels / 2; ++i) ASSERT_EQ(wrong.GetDataPtr()[i], 0x5A) << i;

  // Encoded frames of either camera unmask to the raw ones.
  Image mask = duet.GetEncodeMap();
  // The encoded getter names a camera by index, 0 for left and 1 for right, and takes the position
  // first; the raw getter takes a CameraID first. The first and the last frame are compared in
  // three ways: decoded, newly created and written into the target.
  for (const auto& [index, camera] : {std::pair{0, CameraID_Left}, std::pair{1, CameraID_Right}}) {
    for (const int p : {0, n - 1}) {
      SCOPED_TRACE(p);
      Image encoded = duet.GetEncodedRawImage(static_cast<unsigned short>(p), index);
      Image decoded = GetDecodedRawImage(encoded, mask);
      Image raw = duet.GetRawImage(camera, p);
      ASSERT_TRUE(duet.GetRawImage(target, camera, p));
      ExpectSameBytes(decoded, raw);
      ExpectSameBytes(target, raw);
      DestroyAll({encoded, decoded, raw});
    }
  }
  EXPECT_FALSE(duet.GetEncodedRawImage(static_cast<unsigned short>(n), 0).IsValid());
  // The encoded getter reports a bad position as 1, where GetRawImage gives 356 with the same
  // text.
  EXPECT_EQ(GetLastError(), 1);
  EXPECT_STREQ(GetLastErrorMessage(), "Invalid pos of raw images!");
  EXPECT_FALSE(duet.GetEncodedRawImage(0, 2).IsValid());
  EXPECT_EQ(GetLastError(), 355);
  DestroyAll({target, wrong, mask});
  Duet::Destroy(duet);
}

TEST_F(DuetRawImages, StitchedRectifiedImageIsTheEnginesPair) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  EXPECT_FALSE(duet.GetStitchedRectifiedImage(0).IsValid());  // no capture yet: no frames
  EXPECT_EQ(GetLastError(), 415);
  ASSERT_TRUE(duet.Capture(Slow())) << GetLastErrorMessage();
  const int n = GetCaptureImageCount(kDuetLeftSerial);

  EXPECT_FALSE(duet.GetStitchedRectifiedImage(-1).IsValid());
  EXPECT_EQ(GetLastError(), 356);
  // No raw image is left behind: the next image takes the slot a probe just gave back.
  Image probe = Image::Create(ImageType::Mono8, Size{1, 1});
  const std::uint32_t free_slot = probe.slot;
  Image::Destroy(probe, true);
  // A negative position is refused at once with 356. One past the end gets further and fails when
  // the raw images come back invalid, so its code is 415, as it was before the first capture.
  EXPECT_FALSE(duet.GetStitchedRectifiedImage(n).IsValid());
  EXPECT_EQ(GetLastError(), 415);
  EXPECT_STREQ(GetLastErrorMessage(), "left image or right image is not valid!");
  probe = Image::Create(ImageType::Mono8, Size{1, 1});
  EXPECT_EQ(probe.slot, free_slot);
  Image::Destroy(probe, true);

  const int p = n - 1;
  Image stitched = duet.GetStitchedRectifiedImage(p);
  ASSERT_TRUE(stitched.IsValid()) << GetLastErrorMessage();
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_EQ(stitched.GetType(), ImageType::RGB8);
  EXPECT_EQ(stitched.GetSize().width, 2 * kWidth);
  EXPECT_EQ(stitched.GetSize().height, kHeight);
  Image left = duet.GetRawImage(CameraID_Left, p);
  Image right = duet.GetRawImage(CameraID_Right, p);
  // Two images side by side with three bytes per pixel need kPixels * 6 = 491520 bytes. The engine
  // is called directly with the same raw frames, so the handle's result must match it byte for
  // byte.
  std::vector<std::uint8_t> expected(kPixels * 6);
  ASSERT_EQ(Record(duet).engine->GetRectifiedImage(left.GetDataConstPtr(), right.GetDataConstPtr(), expected.data()),
            0);
  EXPECT_EQ(std::memcmp(stitched.GetDataConstPtr(), expected.data(), expected.size()), 0);
  DestroyAll({stitched, left, right});

  duet.Close();
  // The last position tried is -1, so the code read after the loop is its 356. The position is
  // therefore checked before the open state; a position of 0 gets past that and meets 351.
  for (const int position : {0, -1}) EXPECT_FALSE(duet.GetStitchedRectifiedImage(position).IsValid());
  EXPECT_EQ(GetLastError(), 356);
  EXPECT_FALSE(duet.GetStitchedRectifiedImage(0).IsValid());
  EXPECT_EQ(GetLastError(), 351);
  Duet::Destroy(duet);
}

TEST_F(DuetRawImages, FileHoldsBothBlocks) {
  const Device device = StartDevice();
  Duet duet = OpenDuet(device);
  ASSERT_TRUE(duet.Capture(Slow())) << GetLastErrorMessage();
  const int n = GetCaptureImageCount(kDuetLeftSerial);
  // Each block holds the n frames and, as its last image, the encode map needed to decode them.
  const std::size_t count = n + 1;
  const ScratchDir dir;
  const std::string path = dir.File("capture.bin");
  ASSERT_TRUE(duet.SaveEncodedImagesData(path)) << GetLastErrorMessage();
  // Both blocks have the same length. With n = 24 that is 772 + 25 * 81920 = 2048772 bytes each
  // and 4097544 in all.
  EXPECT_EQ(std::filesystem::file_size(path), 2 * (772 + count * kPixels));

  std::vector<Image> left, right;
  int lh[5], rh[5];
  double lc[30], rc[30];
  ASSERT_TRUE(LoadEncodedDuetImagesData(path, left, right, lh, rh, lc, rc, 0)) << GetLastErrorMessage();
  ASSERT_EQ(left.size(), count);
  ASSERT_EQ(right.size(), count);
  // The header gives the number of images, map included, and then the height before the width.
  const std::vector<int> header = {int(count), kHeight, kWidth, 1, 1};
  EXPECT_EQ(std::vector<int>(lh, lh + 5), header);
  EXPECT_EQ(std::vector<int>(rh, rh + 5), header);
  // The board numbers the cameras 4 for left and 2 for right, so each block is checked against the
  // calibration of its own camera.
  for (const auto& [index, numbers] : {std::pair{4, lc}, std::pair{2, rc}}) {
    CalibrationInfo calibration;
    ASSERT_EQ(Listed(device)->Board().GetCalibrationInfo(index, &calibration), 0);
    EXPECT_EQ(std::vector<double>(numbers, numbers + 30), CalibrationNumbers(calibration.param_535a, 30)) << index;
  }
  Image mask = duet.GetEncodeMap();
  ExpectSameBytes(left.back(), mask);
  ExpectSameBytes(right.back(), mask);
  // The frames in the file are still encoded. Decoding one from each block with the map has to
  // give the raw frame at the same position.
  for (const auto& [images, camera] : {std::pair{&left, CameraID_Left}, std::pair{&right, CameraID_Right}}) {
    Image decoded = GetDecodedRawImage((*images)[3], mask);
    Image raw = duet.GetRawImage(camera, 3);
    ExpectSameBytes(decoded, raw);
    DestroyAll({decoded, raw});
  }
  DestroyAll(left);
  DestroyAll(right);

  // The Solo loader refuses the file and appends nothing.
  std::vector<Image> images;
  int h[5];
  double camera[30], model[64];
  EXPECT_FALSE(LoadEncodedSoloImagesData(path, images, h, camera, model, 0));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_TRUE(images.empty());
  // The file is removed here so that the last existence check can show that the refused saves
  // wrote nothing.
  std::filesystem::remove(path);

  // Cutting three characters leaves the path up to the dot, and "BIN" is put there instead. The
  // extension is compared with its case, so this is refused with 416 while the Duet is still open.
  EXPECT_FALSE(duet.SaveEncodedImagesData(path.substr(0, path.size() - 3) + "BIN"));
  EXPECT_EQ(GetLastError(), 416);
  duet.Close();
  EXPECT_FALSE(duet.SaveEncodedImagesData(path));
  EXPECT_EQ(GetLastError(), 351);
  EXPECT_FALSE(duet.GetEncodedRawImage(0, 0).IsValid());
  EXPECT_EQ(GetLastError(), 351);
  EXPECT_FALSE(std::filesystem::exists(path));
  Image::Destroy(mask, true);
  Duet::Destroy(duet);
}

}  // namespace
}  // namespace Zelk::Testing
