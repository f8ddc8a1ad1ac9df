/*
 * Drives a SoloFpp context from calibration text to point map and compares the depths with the
 * model formula worked out independently. A test calls Create, then SetPatternParams, then
 * ComputePointMap on a synthetic stack, and reads the phase and coordinate planes back from the
 * context. Those planes are overwritten by the next capture, so tests that compare two runs copy
 * the first. The image counts per serial and the memory allocator are shared outside the context:
 * the counts must be set before Create, and a replaced allocator must be put back before anything
 * else allocates.
 */
#include "reconstruction/solo_fpp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "reconstruction/camera_image_info.h"
#include "reconstruction/gray_code_decoder.h"
#include "reconstruction/point_map_filters.h"
#include "solo_calibration.h"

namespace Zelk {
namespace {

using namespace solo_calibration;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Evaluates the model of ModelText by hand, with x running from -1 at column 0 to almost 1 at the
// last one. For phi = 50 at column 400, x is 0 and the depth is (1 + 25) / (0.002 + 0.0005) =
// 10400. The row has no part in it, because ModelText sets no coefficient for it. phase_scale
// brings phases counted in other fringe numbers to the scale the coefficients were made for.
double ExpectedZ(double phase, int sensor_column, int sensor_row, double phase_scale) {
  const double phi = phase * phase_scale;
  const double x = (sensor_column - kSensorW / 2.0) / 400;
  (void)sensor_row;
  return (1 + 0.5 * phi + 0.1 * x) / (0.002 + 0.00001 * phi + 0.000005 * x * phi) / 1;
}

class SoloFppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCaptureImageCount(kSerial, 20);
    SetRawImageCount(kSerial, 21);
    SetFrequencyCount(kSerial, 4);
  }
  static constexpr const char* kSerial = "solo-test-camera";
};

TEST_F(SoloFppTest, CreateRefusesIncompleteCalibrationAndTableEntries) {
  SoloFpp fpp;
  // Four numbers where CameraText gives 30; the model text in the next call breaks off at a word
  // that is no number.
  EXPECT_EQ(fpp.Create(ModelText(), "1000 1000 0 400", kSerial, kSensorW, kSensorH), -2);
  EXPECT_EQ(fpp.Create("0.5 0.1 x", CameraText(), kSerial, kSensorW, kSensorH), -2);
  EXPECT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, 0, kSensorH), -2);
  for (int frequencies : {0, 6, -1}) {
    SetFrequencyCount("solo-bad-table", frequencies);
    // A valid image count, so that the frequency count alone can cause the refusal.
    SetCaptureImageCount("solo-bad-table", 20);
    EXPECT_EQ(fpp.Create(ModelText(), CameraText(), "solo-bad-table", kSensorW, kSensorH), -2) << frequencies;
  }
  SetFrequencyCount("solo-bad-table", 4);
  SetCaptureImageCount("solo-bad-table", -20);
  EXPECT_EQ(fpp.Create(ModelText(), CameraText(), "solo-bad-table", kSensorW, kSensorH), -2);
  // The same object that refused all the calls above can still be created.
  EXPECT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  EXPECT_EQ(fpp.images_per_capture, 20);
  EXPECT_EQ(fpp.pixel_count, kSensorW * kSensorH);
  EXPECT_EQ(fpp.z_model.numActiveParams, 7);
  const std::uint64_t allocations = MemoryGetStatistics().count_malloced;
  // A second Create at the same size returns 0 without allocating and without taking over the
  // texts: fx is still 1000 afterwards.
  EXPECT_EQ(fpp.Create("", "", kSerial, kSensorW, kSensorH), 0);
  EXPECT_EQ(MemoryGetStatistics().count_malloced, allocations);
  EXPECT_EQ(fpp.camera.fx, 1000);
}

TEST_F(SoloFppTest, CreateReportsAllocationFailure) {
  MemorySetAllocator([](std::size_t) -> void* { return nullptr; }, nullptr, nullptr);
  SoloFpp fpp;
  const std::int32_t rc = fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH);
  // Restored before the checks, since the second Create below needs real memory.
  MemorySetAllocator(&std::malloc, &std::free, &std::realloc);
  EXPECT_EQ(rc, -1);
  // Nothing half-made: a later call with the same size allocates and succeeds.
  EXPECT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
}

// The replacement allocator captures nothing, so it hands the size out through this global.
std::size_t g_largest_request = 0;

TEST_F(SoloFppTest, WorkBlockSizeIsComputedIn64Bits) {
  // 99999 x 21474 pixels with 20 images: far beyond 4 GiB, which 32-bit arithmetic would wrap.
  g_largest_request = 0;
  MemorySetAllocator(
      [](std::size_t bytes) -> void* {
        // Keeps the maximum, so that a smaller request before or after the work block does not
        // hide it. Returning null means that nothing of this size is really allocated.
        g_largest_request = std::max(g_largest_request, bytes);
        return nullptr;
      },
      nullptr, nullptr);
  SoloFpp fpp;
  const std::int32_t rc = fpp.Create(ModelText(), CameraText(), kSerial, 99999, 21474);
  MemorySetAllocator(&std::malloc, &std::free, &std::realloc);
  EXPECT_EQ(rc, -1);
  // p is 2147378526, just below 2^31, so the pixel count still fits 32 bits while its multiples do
  // not. The expected request is 227663809148 bytes, about 212 GiB.
  const std::uint64_t p = 99999ull * 21474ull;
  EXPECT_EQ(g_largest_request, 2 * (p * 20 + 33 * p + 20842696));
}

TEST_F(SoloFppTest, BilateralFilterIsSkippedWithoutItsCopy) {
  SoloFpp fpp;
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  fpp.SetPatternParams(NormalRecord());
  const std::vector<std::uint8_t> stack = NormalStack(0, 0, kSensorW, kSensorH);
  const int one = 1;
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &one, nullptr), 0);
  // The reference depths, taken before the filter is switched on.
  const std::vector<double> plain(fpp.Z(), fpp.Z() + kSensorW * kSensorH);
  fpp.bilateral = true;
  fpp.bilateral_kernel_size = 5;
  fpp.bilateral_depth_sigma = 50;
  fpp.bilateral_space_sigma = 2;
  // Memory is refused during this one call only. The capture must still succeed, with the
  // unfiltered depths.
  MemorySetAllocator([](std::size_t) -> void* { return nullptr; }, nullptr, nullptr);
  const std::int32_t rc = fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &one, nullptr);
  MemorySetAllocator(&std::malloc, &std::free, &std::realloc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < kSensorW * kSensorH; ++i) {
    // NaN never equals itself, so pixels without a depth are left out of the comparison.
    if (!std::isnan(plain[i])) {
      ASSERT_EQ(fpp.Z()[i], plain[i]) << i;
    }
  }
  // With memory the filter runs and changes depths.
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &one, nullptr), 0);
  int changed = 0;
  for (int i = 0; i < kSensorW * kSensorH; ++i) changed += !std::isnan(plain[i]) && fpp.Z()[i] != plain[i];
  EXPECT_GT(changed, 1000);
}

// Checks phase, depth and ray in turn. The expected depth is computed from the measured phase, not
// the ideal one, so the small phase error of the 8-bit images does not enter the tight depth
// tolerance.
TEST_F(SoloFppTest, NormalModeDepthFollowsTheModelAndXYTheRay) {
  SoloFpp fpp;
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  ASSERT_EQ(fpp.SetPatternParams(NormalRecord()), 0);
  std::vector<std::uint8_t> stack = NormalStack(0, 0, kSensorW, kSensorH);
  // Columns 300 to 309 carry no fringes.
  for (int i = 0; i < 20; ++i)
    for (int r = 0; r < kSensorH; ++r)
      for (int c = 300; c < 310; ++c) stack[(i * kSensorH + r) * kSensorW + c] = 100;
  const int exposures = 1;
  const std::int32_t times[3] = {6000, 0, 0};
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &exposures, times), 0);

  int valid = 0;
  for (int r = 1; r < kSensorH - 1; ++r) {
    for (int c = 0; c < kSensorW; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * kSensorW + c;
      const double phase = fpp.Phase()[i];
      if (c >= 299 && c <= 310) {
        // Columns 301 to 308 have only flat neighbours, 300 to 309, and must be invalid. At 299,
        // 300, 309 and 310 the mean mixes flat and fringed pixels, so nothing is demanded there.
        if (c < 301 || c > 308) continue;  // the 3 x 3 mean blends the edges of the band
        EXPECT_EQ(phase, 1000.0);
        EXPECT_TRUE(std::isnan(fpp.Z()[i]) && std::isnan(fpp.X()[i]) && std::isnan(fpp.Y()[i]));
        continue;
      }
      if (phase >= 999) continue;
      ++valid;
      EXPECT_NEAR(phase, 100 * PatternPosition(c), 0.01) << c;
      const double z = ExpectedZ(phase, c, r, 1.0);
      ASSERT_NEAR(fpp.Z()[i], z, 1e-9 * z) << r << "," << c;
      // A pinhole ray with a focal length of 1000 and its centre at column 400, row 4: column 500
      // gives X = 0.1 Z.
      EXPECT_NEAR(fpp.X()[i], (c - 400.0) / 1000 * z, 1e-9 * z);
      EXPECT_NEAR(fpp.Y()[i], (r - 4.0) / 1000 * z, 1e-9 * z);
    }
  }
  // Six rows of 788 columns outside the band are checked, 4728 pixels, of which more than 4200
  // must be valid. Without this the loop could pass by skipping everything.
  EXPECT_GT(valid, 6 * 700);

  std::vector<double> map(3 * kSensorW * kSensorH);
  ASSERT_EQ(fpp.WritePointMap(map.data(), -7.0), 0);
  // The map is interleaved, x, y, z for each pixel, unlike the context's separate planes. Row 3,
  // column 305 lies in the flat band and so receives the fill value.
  const std::size_t masked = 3 * (static_cast<std::size_t>(3) * kSensorW + 305);
  EXPECT_EQ(map[masked], -7.0);
  const std::size_t kept = 3 * (static_cast<std::size_t>(3) * kSensorW + 500);
  EXPECT_EQ(map[kept + 2], fpp.Z()[3 * kSensorW + 500]);
  EXPECT_EQ(fpp.WritePointMap(nullptr, 0), -2);
}

TEST_F(SoloFppTest, RegionOfInterestUsesSensorPixelsAndContiguousPlanes) {
  SoloFpp fpp;
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  fpp.SetPatternParams(NormalRecord());
  // A full-sensor capture first: nothing it leaves behind may leak into the region's results.
  const std::vector<std::uint8_t> full = NormalStack(0, 0, kSensorW, kSensorH);
  const int one = 1;
  ASSERT_EQ(fpp.ComputePointMap(full.data(), &fpp.width, &fpp.height, &one, nullptr), 0);
  // The region is smaller than the sensor the context was created for; the offsets tell it which
  // sensor pixel its first pixel is.
  fpp.width = 400;
  fpp.height = 5;
  fpp.roi_x = 100;
  fpp.roi_y = 2;
  const std::vector<std::uint8_t> stack = NormalStack(100, 2, 400, 5);
  const int exposures = 1;
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &exposures, nullptr), 0);
  const int r = 2;
  const int c = 150;
  const std::size_t i = static_cast<std::size_t>(r) * 400 + c;
  // Pixel (2, 150) of the region is row 4, column 250 of the sensor, so X is -0.15 Z and Y is 0.
  // Using region coordinates by mistake would give -0.25 Z.
  const double z = ExpectedZ(fpp.Phase()[i], c + 100, r + 2, 1.0);
  ASSERT_FALSE(std::isnan(z));
  EXPECT_NEAR(fpp.Z()[i], z, 1e-9 * z);
  EXPECT_NEAR(fpp.X()[i], (c + 100 - 400.0) / 1000 * z, 1e-9 * z);
  EXPECT_NEAR(fpp.Y()[i], (r + 2 - 4.0) / 1000 * z, 1e-9 * z);
  // Planes follow each other at the region's 2000 pixels, not at the sensor's 6400.
  EXPECT_EQ(fpp.Y(), fpp.X() + 400 * 5);
  EXPECT_EQ(fpp.Z(), fpp.X() + 2 * 400 * 5);

  // The neighbour filter reads the same planes the context wrote.
  std::vector<double> written(3 * 400 * 5), filtered(3 * 400 * 5);
  fpp.WritePointMap(written.data(), kNaN);
  // The distance limit of 1e9 is far above any depth here, so valid points must come through
  // unchanged. The input is the planar block and the output interleaved like the map, so a wrong
  // plane distance would show up as different values.
  FilterByNeighbourDistance(fpp.XYZBlock(), filtered.data(), 400, 5, 7, 1e9);
  for (std::size_t k = 0; k < written.size(); ++k) {
    if (std::isnan(written[k])) continue;
    ASSERT_EQ(filtered[k], written[k]) << k;
  }
}

TEST_F(SoloFppTest, HdrStackTakesEachPixelFromItsUsableExposure) {
  SoloFpp fpp;
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  fpp.SetPatternParams(NormalRecord());
  const std::vector<std::uint8_t> good = NormalStack(0, 0, kSensorW, kSensorH);
  const int one = 1;
  ASSERT_EQ(fpp.ComputePointMap(good.data(), &fpp.width, &fpp.height, &one, nullptr), 0);
  const std::vector<double> single(fpp.Z(), fpp.Z() + kSensorW * kSensorH);
  // A saturated first exposure, then the usable one.
  std::vector<std::uint8_t> hdr(good.size(), 255);
  // Exposures lie one after the other, 20 images each. The saturated images are flat and carry no
  // fringes.
  hdr.insert(hdr.end(), good.begin(), good.end());
  const int two = 2;
  const std::int32_t times[3] = {12000, 6000, 0};
  ASSERT_EQ(fpp.ComputePointMap(hdr.data(), &fpp.width, &fpp.height, &two, times), 0);
  for (int i = 0; i < kSensorW * kSensorH; ++i) {
    if (std::isnan(single[i])) continue;
    // Equal to the last bit: the unusable exposure may not shift the result of the good one.
    ASSERT_EQ(fpp.Z()[i], single[i]) << i;
  }
}

TEST_F(SoloFppTest, ComputePointMapRefusesArgumentsBeyondTheContext) {
  SoloFpp fpp;
  const int exposures = 1;
  int w = 10, h = 2;
  // Room for four exposures of the full sensor, so even a wrongly accepted call below would read
  // within the buffer.
  std::vector<std::uint8_t> stack(20 * kSensorW * kSensorH * 4, 0);
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), &w, &h, &exposures, nullptr), -2);  // not created
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  EXPECT_EQ(fpp.ComputePointMap(nullptr, &w, &h, &exposures, nullptr), -2);
  w = kSensorW;
  // One row more than the context was created for.
  h = kSensorH + 1;
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), &w, &h, &exposures, nullptr), -2);
  h = kSensorH;
  for (int count : {0, 4}) EXPECT_EQ(fpp.ComputePointMap(stack.data(), &w, &h, &count, nullptr), -2) << count;
  const int two = 2;
  const std::int32_t times[3] = {6000, 0, 0};
  // Two exposures need two times: here the second is 0, and in the next call there are none. A
  // single exposure does without them in other tests.
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), &w, &h, &two, times), -2);
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), &w, &h, &two, nullptr), -2);
  double r[9], t[3];
  EXPECT_EQ(fpp.GetRT(r, nullptr), -2);
  EXPECT_EQ(fpp.GetRT(r, t), 0);
  // CameraText makes the calibration frame the camera frame, so the rotation is the identity.
  EXPECT_EQ(r[0], 1);
}

TEST_F(SoloFppTest, PatternRecordsSwitchAnalyserAndScalePhaseTerms) {
  SoloFpp fpp;
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  EXPECT_EQ(fpp.analyser()->GetKind(), kKindSinusoidal);
  PatternParams fast;
  fast.num_frequencies = 1;
  fast.fringes[0] = 64;
  fast.steps[0] = 6;
  fast.pattern_type = kPatternGrayCode;
  fast.gray_bits = 7;
  fast.projector_type = 1;
  ASSERT_EQ(fpp.SetPatternParams(fast), 0);
  // Six phase steps and 7 code images.
  EXPECT_EQ(fpp.images_per_capture, 13);
  EXPECT_EQ(fpp.analyser()->GetKind(), kKindGrayCode);
  // Terms in phi are scaled by 100 / 64 = 1.5625, so c1 goes from 0.5 to 0.78125. c2 belongs to x
  // alone and keeps its value.
  EXPECT_DOUBLE_EQ(fpp.z_model.c[1], 0.5 * 100 / 64);
  EXPECT_DOUBLE_EQ(fpp.z_model.c[31], 0.00001 * 100 / 64);
  EXPECT_DOUBLE_EQ(fpp.z_model.c[2], 0.1);
  fast.pattern_type = kPatternGrayCodeFitOnly;
  ASSERT_EQ(fpp.SetPatternParams(fast), 0);
  EXPECT_EQ(fpp.analyser()->GetKind(), kKindGrayCodeFitOnly);
  ASSERT_EQ(fpp.SetPatternParams(NormalRecord()), 0);
  EXPECT_EQ(fpp.analyser()->GetKind(), kKindSinusoidal);
  // Going back to NormalRecord does not touch the image count, which stays at the 13 of the
  // Gray-code record.
  EXPECT_EQ(fpp.images_per_capture, 13);
  // Scaling starts from the calibrated coefficients each time and does not build up over several
  // records.
  EXPECT_DOUBLE_EQ(fpp.z_model.c[1], 0.5);
  PatternParams broken = NormalRecord();
  broken.num_frequencies = 6;
  EXPECT_EQ(fpp.SetPatternParams(broken), -2);
  broken.num_frequencies = 4;
  broken.fringes[3] = 0;
  EXPECT_EQ(fpp.SetPatternParams(broken), -2);
  // A refused record leaves the stored one as it was, with 100 and not 0.
  EXPECT_EQ(fpp.pattern.fringes[3], 100);
}

TEST_F(SoloFppTest, FastModeDecodesGrayCodeThroughTheContext) {
  SoloFpp fpp;
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  ASSERT_EQ(fpp.SetPatternParams(GrayCodeRecord(16, 6, 5)), 0);
  // Five bits are enough: 2 P reaches at most 30.4, below 32. At column 400, P is about 8.01, the
  // code value 16 and its Gray code 11000.
  const std::vector<std::uint8_t> stack = GrayCodeStack(16, 6, 5);
  const int exposures = 1;
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &exposures, nullptr), 0);
  int valid = 0;
  for (int c = 0; c < kSensorW; ++c) {
    const std::size_t i = 3 * kSensorW + c;
    if (fpp.Phase()[i] >= 999) continue;
    ++valid;
    EXPECT_NEAR(fpp.Phase()[i], 16 * PatternPosition(c), 0.01) << c;
    // Projector type 2 refers phases to 128 fringes, where type 1 uses 100. With 16 fringes the
    // factor is 8, so P = 8.01 enters the model as about 64.
    EXPECT_NEAR(fpp.Z()[i], ExpectedZ(fpp.Phase()[i], c, 3, 128.0 / 16), 1e-9 * fpp.Z()[i]);
  }
  EXPECT_GT(valid, 780);
}

TEST_F(SoloFppTest, DepthRangeTruncationBeforeAndAfterTheFrame) {
  SoloFpp fpp;
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  fpp.SetPatternParams(NormalRecord());
  const std::vector<std::uint8_t> stack = NormalStack(0, 0, kSensorW, kSensorH);
  const int exposures = 1;
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &exposures, nullptr), 0);
  const std::vector<double> z(fpp.Z(), fpp.Z() + kSensorW * kSensorH);
  // Depth grows with the column in this scene, so a cut near 10400, the depth at column 400,
  // removes roughly the right half. The pixel that supplies the bound lies exactly on it and must
  // stay.
  const double cut = z[4 * kSensorW + 400];
  fpp.truncate_z = true;
  // So low that the near bound removes nothing.
  fpp.z_min = -1e9;
  fpp.z_max = cut;
  fpp.bilateral = true;  // a kernel of 0 leaves every depth as it is
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &exposures, nullptr), 0);
  for (int i = 0; i < kSensorW * kSensorH; ++i) {
    if (std::isnan(z[i])) continue;
    if (z[i] <= cut) {
      EXPECT_EQ(fpp.Z()[i], z[i]) << i;
    } else {
      // A cut point loses its other coordinates together with its depth.
      EXPECT_TRUE(std::isnan(fpp.Z()[i]) && std::isnan(fpp.X()[i])) << i;
    }
  }
  // In a frame shifted 10 further, the same bound cuts points 10 nearer.
  fpp.bilateral = false;
  fpp.truncate_in_frame = true;
  fpp.frame_translation[2] = 10;
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &exposures, nullptr), 0);
  for (int i = 0; i < kSensorW * kSensorH; ++i) {
    if (std::isnan(z[i])) continue;
    // The bound now applies to z + 10: a point 5 nearer than the cut survived above but lies 5
    // beyond it in the shifted frame.
    EXPECT_EQ(std::isnan(fpp.Z()[i]), z[i] + 10 > cut) << i;
  }
}

}  // namespace
}  // namespace Zelk
