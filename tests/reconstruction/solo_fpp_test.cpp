#include "reconstruction/solo_fpp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "reconstruction/camera_image_info.h"
#include "reconstruction/gray_code_decoder.h"
#include "reconstruction/point_map_filters.h"

namespace Zelk {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kSensorW = 800;
constexpr int kSensorH = 8;

std::string Join(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (double x : v) s << x << ' ';
  return s.str();
}

// fx = fy = 1000, centre of the sensor, no distortion, calibration frame = camera frame.
std::string CameraText() {
  std::vector<double> v(30, 0.0);
  v[0] = 1000;
  v[1] = 1000;
  v[3] = kSensorW / 2.0;
  v[4] = kSensorH / 2.0;
  v[18] = v[22] = v[26] = 1;
  return Join(v);
}

// Seven active parameters: Z = (1 + c1 phi + c2 x) / (c30 + c31 phi + c33 x phi) / c64.
std::string ModelText() {
  std::vector<double> v(64, 0.0);
  v[0] = 0.5;        // c1
  v[1] = 0.1;        // c2
  v[29] = 0.002;     // c30
  v[30] = 0.00001;   // c31
  v[32] = 0.000005;  // c33
  v[59] = kSensorW / 2.0;
  v[60] = kSensorH / 2.0;
  v[61] = 400;
  v[62] = 400;
  v[63] = 1;
  return Join(v);
}

double ExpectedZ(double phase, int sensor_column, int sensor_row, double phase_scale) {
  const double phi = phase * phase_scale;
  const double x = (sensor_column - kSensorW / 2.0) / 400;
  (void)sensor_row;
  return (1 + 0.5 * phi + 0.1 * x) / (0.002 + 0.00001 * phi + 0.000005 * x * phi) / 1;
}

// Position across the projector pattern of a sensor column.
double PatternPosition(int sensor_column) { return 0.05 + 0.9 * (sensor_column + 0.5) / kSensorW; }

std::uint8_t Sample(double phase, int k, int steps) {
  return static_cast<std::uint8_t>(std::lround(120 + 90 * std::cos(2 * M_PI * (phase + double(k) / steps))));
}

// Normal-mode stack over the region (x0, y0, w, h) of the sensor.
std::vector<std::uint8_t> NormalStack(int x0, int y0, int w, int h) {
  const int fringes[4] = {1, 4, 20, 100};
  const int steps[4] = {4, 4, 4, 8};
  std::vector<std::uint8_t> stack;
  for (int f = 0; f < 4; ++f)
    for (int k = 0; k < steps[f]; ++k)
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) stack.push_back(Sample(PatternPosition(c + x0) * fringes[f], k, steps[f]));
  (void)y0;
  return stack;
}

PatternParams NormalRecord() {
  PatternParams p;
  const std::int32_t fringes[5] = {1, 4, 20, 100, 160};
  std::copy(fringes, fringes + 5, p.fringes);
  return p;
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
  EXPECT_EQ(fpp.Create(ModelText(), "1000 1000 0 400", kSerial, kSensorW, kSensorH), -2);
  EXPECT_EQ(fpp.Create("0.5 0.1 x", CameraText(), kSerial, kSensorW, kSensorH), -2);
  EXPECT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, 0, kSensorH), -2);
  for (int frequencies : {0, 6, -1}) {
    SetFrequencyCount("solo-bad-table", frequencies);
    SetCaptureImageCount("solo-bad-table", 20);
    EXPECT_EQ(fpp.Create(ModelText(), CameraText(), "solo-bad-table", kSensorW, kSensorH), -2) << frequencies;
  }
  SetFrequencyCount("solo-bad-table", 4);
  SetCaptureImageCount("solo-bad-table", -20);
  EXPECT_EQ(fpp.Create(ModelText(), CameraText(), "solo-bad-table", kSensorW, kSensorH), -2);
  EXPECT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  EXPECT_EQ(fpp.images_per_capture, 20);
  EXPECT_EQ(fpp.pixel_count, kSensorW * kSensorH);
  EXPECT_EQ(fpp.z_model.numActiveParams, 7);
  const std::uint64_t allocations = MemoryGetStatistics().count_malloced;
  EXPECT_EQ(fpp.Create("", "", kSerial, kSensorW, kSensorH), 0);
  EXPECT_EQ(MemoryGetStatistics().count_malloced, allocations);
  EXPECT_EQ(fpp.camera.fx, 1000);
}

TEST_F(SoloFppTest, CreateReportsAllocationFailure) {
  MemorySetAllocator([](std::size_t) -> void* { return nullptr; }, nullptr, nullptr);
  SoloFpp fpp;
  const std::int32_t rc = fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH);
  MemorySetAllocator(&std::malloc, &std::free, &std::realloc);
  EXPECT_EQ(rc, -1);
  // Nothing half-made: a later call with the same size allocates and succeeds.
  EXPECT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
}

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
      EXPECT_NEAR(fpp.X()[i], (c - 400.0) / 1000 * z, 1e-9 * z);
      EXPECT_NEAR(fpp.Y()[i], (r - 4.0) / 1000 * z, 1e-9 * z);
    }
  }
  EXPECT_GT(valid, 6 * 700);

  std::vector<double> map(3 * kSensorW * kSensorH);
  ASSERT_EQ(fpp.WritePointMap(map.data(), -7.0), 0);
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
  const double z = ExpectedZ(fpp.Phase()[i], c + 100, r + 2, 1.0);
  ASSERT_FALSE(std::isnan(z));
  EXPECT_NEAR(fpp.Z()[i], z, 1e-9 * z);
  EXPECT_NEAR(fpp.X()[i], (c + 100 - 400.0) / 1000 * z, 1e-9 * z);
  EXPECT_NEAR(fpp.Y()[i], (r + 2 - 4.0) / 1000 * z, 1e-9 * z);
  EXPECT_EQ(fpp.Y(), fpp.X() + 400 * 5);
  EXPECT_EQ(fpp.Z(), fpp.X() + 2 * 400 * 5);

  // The neighbour filter reads the same planes the context wrote.
  std::vector<double> written(3 * 400 * 5), filtered(3 * 400 * 5);
  fpp.WritePointMap(written.data(), kNaN);
  FilterByNeighbourDistance(fpp.XYZBlock(), filtered.data(), 400, 5, 7, 1e9);
  for (std::size_t k = 0; k < written.size(); ++k) {
    if (std::isnan(written[k])) continue;
    ASSERT_EQ(filtered[k], written[k]) << k;
  }
}

TEST_F(SoloFppTest, ComputePointMapRefusesArgumentsBeyondTheContext) {
  SoloFpp fpp;
  const int exposures = 1;
  int w = 10, h = 2;
  std::vector<std::uint8_t> stack(20 * kSensorW * kSensorH * 4, 0);
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), &w, &h, &exposures, nullptr), -2);  // not created
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  EXPECT_EQ(fpp.ComputePointMap(nullptr, &w, &h, &exposures, nullptr), -2);
  w = kSensorW;
  h = kSensorH + 1;
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), &w, &h, &exposures, nullptr), -2);
  h = kSensorH;
  for (int count : {0, 4}) EXPECT_EQ(fpp.ComputePointMap(stack.data(), &w, &h, &count, nullptr), -2) << count;
  const int two = 2;
  const std::int32_t times[3] = {6000, 0, 0};
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), &w, &h, &two, times), -2);
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), &w, &h, &two, nullptr), -2);
  double r[9], t[3];
  EXPECT_EQ(fpp.GetRT(r, nullptr), -2);
  EXPECT_EQ(fpp.GetRT(r, t), 0);
  EXPECT_EQ(r[0], 1);
}

TEST_F(SoloFppTest, PatternRecordsSwitchAnalyserAndScalePhaseTerms) {
  SoloFpp fpp;
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  EXPECT_EQ(fpp.analyser()->GetKind(), 1);
  PatternParams fast;
  fast.num_frequencies = 1;
  fast.fringes[0] = 64;
  fast.steps[0] = 6;
  fast.pattern_type = 1;
  fast.gray_bits = 7;
  fast.projector_type = 1;
  ASSERT_EQ(fpp.SetPatternParams(fast), 0);
  EXPECT_EQ(fpp.images_per_capture, 13);
  EXPECT_EQ(fpp.analyser()->GetKind(), 3);
  EXPECT_DOUBLE_EQ(fpp.z_model.c[1], 0.5 * 100 / 64);
  EXPECT_DOUBLE_EQ(fpp.z_model.c[31], 0.00001 * 100 / 64);
  EXPECT_DOUBLE_EQ(fpp.z_model.c[2], 0.1);
  fast.pattern_type = 2;
  ASSERT_EQ(fpp.SetPatternParams(fast), 0);
  EXPECT_EQ(fpp.analyser()->GetKind(), 5);
  ASSERT_EQ(fpp.SetPatternParams(NormalRecord()), 0);
  EXPECT_EQ(fpp.analyser()->GetKind(), 1);
  EXPECT_EQ(fpp.images_per_capture, 13);
  EXPECT_DOUBLE_EQ(fpp.z_model.c[1], 0.5);
  PatternParams broken = NormalRecord();
  broken.num_frequencies = 6;
  EXPECT_EQ(fpp.SetPatternParams(broken), -2);
  broken.num_frequencies = 4;
  broken.fringes[3] = 0;
  EXPECT_EQ(fpp.SetPatternParams(broken), -2);
  EXPECT_EQ(fpp.pattern.fringes[3], 100);
}

TEST_F(SoloFppTest, FastModeDecodesGrayCodeThroughTheContext) {
  SoloFpp fpp;
  ASSERT_EQ(fpp.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  PatternParams fast;
  fast.num_frequencies = 1;
  fast.fringes[0] = 16;
  fast.steps[0] = 6;
  fast.pattern_type = 1;
  fast.gray_bits = 5;
  fast.projector_type = 2;  // no margin
  ASSERT_EQ(fpp.SetPatternParams(fast), 0);
  // P = 16 * u periods across the whole pattern; code of floor(2P) with 5 bits.
  std::vector<std::uint8_t> stack;
  const int n = kSensorW * kSensorH;
  stack.resize(11 * n);
  for (int r = 0; r < kSensorH; ++r)
    for (int c = 0; c < kSensorW; ++c) {
      const double p = 16 * PatternPosition(c);
      const std::uint32_t v = static_cast<std::uint32_t>(std::floor(2 * p));
      const std::uint32_t gray = v ^ (v >> 1);
      for (int b = 0; b < 5; ++b) stack[b * n + r * kSensorW + c] = (gray >> (4 - b)) & 1 ? 210 : 30;
      for (int k = 0; k < 6; ++k) stack[(5 + k) * n + r * kSensorW + c] = Sample(p, k, 6);
    }
  const int exposures = 1;
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &exposures, nullptr), 0);
  int valid = 0;
  for (int c = 0; c < kSensorW; ++c) {
    const std::size_t i = 3 * kSensorW + c;
    if (fpp.Phase()[i] >= 999) continue;
    ++valid;
    EXPECT_NEAR(fpp.Phase()[i], 16 * PatternPosition(c), 0.01) << c;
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
  const double cut = z[4 * kSensorW + 400];
  fpp.truncate_z = true;
  fpp.z_min = -1e9;
  fpp.z_max = cut;
  fpp.bilateral = true;  // a kernel of 0 leaves every depth as it is
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), &fpp.width, &fpp.height, &exposures, nullptr), 0);
  for (int i = 0; i < kSensorW * kSensorH; ++i) {
    if (std::isnan(z[i])) continue;
    if (z[i] <= cut) {
      EXPECT_EQ(fpp.Z()[i], z[i]) << i;
    } else {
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
    EXPECT_EQ(std::isnan(fpp.Z()[i]), z[i] + 10 > cut) << i;
  }
}

}  // namespace
}  // namespace Zelk
