// A Solo's raw frames on the simulated device: as images, masked with the encode map, and in ".bin"
// files read back by the loader.
#include <gtest/gtest.h>
#include <zelk/encoded_images.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/brix.h"
#include "raw_image_checks.h"
#include "reconstruction/camera_image_info.h"
#include "simulated_solo.h"

namespace Zelk::Testing {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
// A Mono8 pixel is one byte, so this is also the size of a frame in bytes: 128 * 96 = 12288.
constexpr std::size_t kPixels = kWidth * kHeight;

class SoloRawImages : public SimulatedSolo {
 protected:
  // Unmasking the encoded frame of each position gives the raw frame, byte for byte.
  static void ExpectEncodedFramesDecode(Solo& solo, int positions, bool hdr) {
    // One mask serves all positions, so it is fetched once before the loop.
    Image mask = solo.GetEncodeMap();
    // First, middle and last position: 0, 10 and 19 for 20 frames, 0, 20 and 39 for 40.
    for (int p : {0, positions / 2, positions - 1}) {
      SCOPED_TRACE(p);
      Image encoded = solo.GetEncodedRawImage(static_cast<unsigned short>(p));
      // ASSERT leaves this helper but not the test that called it, and it compiles here because
      // the helper returns void.
      ASSERT_TRUE(encoded.IsValid()) << GetLastErrorMessage();
      EXPECT_EQ(encoded.GetType(), ImageType::Mono8);
      Image decoded = GetDecodedRawImage(encoded, mask);
      Image raw = solo.GetRawImage(static_cast<unsigned short>(p), hdr);
      ExpectSameBytes(decoded, raw);
      for (const Image& image : {encoded, decoded, raw}) Image::Destroy(image, true);
    }
    // Positions count from 0, so the number of frames is itself the first position out of range.
    EXPECT_FALSE(solo.GetEncodedRawImage(static_cast<unsigned short>(positions)).IsValid());
    EXPECT_EQ(GetLastError(), 1);
    EXPECT_STREQ(GetLastErrorMessage(), "Invalid pos of raw images!");
    Image::Destroy(mask, true);
  }
};

TEST_F(SoloRawImages, NormalCaptureFramesEncodedAndSaved) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  ASSERT_TRUE(solo.Capture(Solo::CaptureOptions())) << GetLastErrorMessage();
  const int n = GetCaptureImageCount(kSoloCameraSerial);
  ASSERT_EQ(n, 20);
  ExpectEncodedFramesDecode(solo, n, false);

  // Into a target of the frame's size; another size is refused and left as it was.
  Image target = Image::Create(ImageType::Mono8, Size{kWidth, kHeight});
  ASSERT_TRUE(solo.GetRawImage(target, 5));
  Image sixth = solo.GetRawImage(5, false);
  ExpectSameBytes(target, sixth);
  Image narrow = Image::Create(ImageType::Mono8, Size{kWidth / 2, kHeight});
  // A known pattern over the whole narrow image, 64 * 96 = 6144 bytes, so that a write by the
  // refused call would show.
  std::memset(narrow.GetDataPtr(), 0x5A, kPixels / 2);
  EXPECT_FALSE(solo.GetRawImage(narrow, 5));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_STREQ(GetLastErrorMessage(), "Failed GetRawImage: img size is not correct");
  for (std::size_t i = 0; i < kPixels / 2; ++i) ASSERT_EQ(narrow.GetDataPtr()[i], 0x5A) << i;
  // A default Image has no storage behind it and gets its own code, 415, apart from the 416 for a
  // wrong size.
  Image invalid;
  EXPECT_FALSE(solo.GetRawImage(invalid, 5));
  EXPECT_EQ(GetLastError(), 415);
  // One past the last position, 19. The code is the same as for an encoded frame out of range, but
  // the message names the call.
  EXPECT_FALSE(solo.GetRawImage(target, 20));
  EXPECT_EQ(GetLastError(), 1);
  EXPECT_STREQ(GetLastErrorMessage(), "Failed GetRawImage: Invalid pos of raw images!");

  // The file: N = 21 images of L bytes after the 772-byte header, the last the encode map.
  const std::string path = dir() + "/normal.bin";
  ASSERT_TRUE(solo.SaveEncodedImagesData(path)) << GetLastErrorMessage();
  EXPECT_EQ(GetLastError(), 0);
  // 772 + 21 * 12288 = 258820 bytes, so nothing is padded or appended.
  EXPECT_EQ(std::filesystem::file_size(path), 772 + 21 * kPixels);
  std::vector<Image> images;
  // These three arrays account for the 772-byte header: 5 ints of 4 bytes, 30 doubles and 64
  // doubles of 8 bytes give 20 + 240 + 512.
  int header[5];
  double camera[30], model[64];
  ASSERT_TRUE(LoadEncodedSoloImagesData(path, images, header, camera, model, 0)) << GetLastErrorMessage();
  ASSERT_EQ(images.size(), 21u);
  // The count includes the encode map, and the height comes before the width.
  EXPECT_EQ(std::vector<int>(header, header + 5), (std::vector<int>{21, kHeight, kWidth, 1, 1}));
  CalibrationInfo calibration;
  ASSERT_EQ(Listed(device)->Board().GetCalibrationInfo(4, &calibration), 0);
  // Compared without a tolerance: the file has to carry the calibration's numbers as full doubles,
  // equal to those read from the board.
  EXPECT_EQ(std::vector<double>(camera, camera + 30), CalibrationNumbers(calibration.param_535a, 30));
  EXPECT_EQ(std::vector<double>(model, model + 64), CalibrationNumbers(calibration.param_norm, 64));
  Image mask = solo.GetEncodeMap();
  ExpectSameBytes(images.back(), mask);
  // With the map stored last, an index in the file is the frame's position, so images[5] pairs
  // with the raw frame at position 5.
  Image decoded = GetDecodedRawImage(images[5], images.back());
  ExpectSameBytes(decoded, sixth);
  // The loaded images are handles of their own, separate from those the model returned, and both
  // sets are released.
  for (const Image& image : images) Image::Destroy(image, true);
  for (const Image& image : {target, sixth, narrow, mask, decoded}) Image::Destroy(image, true);
  Solo::Destroy(solo);
}

TEST_F(SoloRawImages, HdrFramesFollowEachOtherAndTheFileHoldsThemAll) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  Solo::CaptureOptions options;
  // Two exposures give 2 * 20 = 40 frames, numbered 0 to 39 in one sequence.
  options.hdr_exposure_times = 2;
  options.hdr_exposuretime_content[0] = 11;
  options.hdr_exposuretime_content[1] = 20;
  ASSERT_TRUE(solo.Capture(options)) << GetLastErrorMessage();
  ExpectEncodedFramesDecode(solo, 40, true);
  // After an HDR capture the frames are found with the HDR flag set; asking for a plain frame
  // fails even at a position that exists.
  EXPECT_FALSE(solo.GetRawImage(3, false).IsValid());
  EXPECT_EQ(GetLastError(), 417);
  EXPECT_STREQ(GetLastErrorMessage(), "GetImage returned nullptr!");

  const std::string path = dir() + "/hdr.bin";
  ASSERT_TRUE(solo.SaveEncodedImagesData(path)) << GetLastErrorMessage();
  // 40 frames and the map: 772 + 41 * 12288 = 504580 bytes.
  EXPECT_EQ(std::filesystem::file_size(path), 772 + 41 * kPixels);
  std::vector<Image> images;
  int header[5];
  double camera[30], model[64];
  ASSERT_TRUE(LoadEncodedSoloImagesData(path, images, header, camera, model, 0));
  ASSERT_EQ(images.size(), 41u);
  // Index 25 lies beyond the first 20 frames, so this fails if the file held one exposure or
  // numbered the frames anew for the second.
  Image decoded = GetDecodedRawImage(images[25], images.back());
  Image raw = solo.GetRawImage(25, true);
  ExpectSameBytes(decoded, raw);
  for (const Image& image : images) Image::Destroy(image, true);
  for (const Image& image : {decoded, raw}) Image::Destroy(image, true);
  Solo::Destroy(solo);
}

TEST_F(SoloRawImages, SaveRefusesPathsAndClosedModelsAndLeavesNoPartialFile) {
  const Device device = StartDevice();
  Solo solo = OpenSolo(device);
  ASSERT_TRUE(solo.Capture(Solo::CaptureOptions())) << GetLastErrorMessage();
  // The extension must be ".bin" in lower case, with its dot, at the very end; each path breaks
  // one of these conditions.
  for (const std::string& path : {dir() + "/capture.BIN", std::string("bin"), dir() + "/capture.bin.txt"}) {
    EXPECT_FALSE(solo.SaveEncodedImagesData(path));
    EXPECT_EQ(GetLastError(), 416);
    EXPECT_EQ(std::string(GetLastErrorMessage()), "only .bin format is supported, get: " + path);
  }
  // A destination that cannot be replaced: the failure is reported and only what was there is left.
  std::filesystem::create_directory(dir() + "/taken.bin");
  // A directory already has this name, so a file cannot take its place.
  EXPECT_FALSE(solo.SaveEncodedImagesData(dir() + "/taken.bin"));
  EXPECT_EQ(GetLastError(), 500);
  // Here the parent directory does not exist, and the code is the same.
  EXPECT_FALSE(solo.SaveEncodedImagesData(dir() + "/absent/capture.bin"));
  EXPECT_EQ(GetLastError(), 500);
  EXPECT_TRUE(std::filesystem::is_directory(dir() + "/taken.bin"));
  EXPECT_TRUE(std::filesystem::is_empty(dir() + "/taken.bin"));
  // Runs after both failed saves, so a leftover of either in this directory would be found by the
  // ".part" in its name.
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }

  solo.Close();
  // The frames cannot be saved once the model is closed, although the capture before it succeeded.
  EXPECT_FALSE(solo.SaveEncodedImagesData(dir() + "/closed.bin"));
  EXPECT_EQ(GetLastError(), 101);
  EXPECT_STREQ(GetLastErrorMessage(), "Zelk_Error_SoloNotOpen");
  EXPECT_FALSE(solo.GetEncodedRawImage(0).IsValid());
  EXPECT_EQ(GetLastError(), 101);
  Solo::Destroy(solo);
  EXPECT_FALSE(solo.GetEncodedRawImage(0).IsValid());
  // The code tells the two states apart: 101 for a model that exists but is closed, 100 for a
  // handle whose model is gone.
  EXPECT_EQ(GetLastError(), 100);
}

}  // namespace
}  // namespace Zelk::Testing
