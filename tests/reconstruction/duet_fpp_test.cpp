/*
 * Checks the Duet stereo context at its edges: reading calibration text, deriving matching
 * constants, choosing an analyser, refusing bad input and rectifying image pairs. Synthetic
 * pinhole cameras are written out as text and handed to Create, which also needs the left serial's
 * image count and size registered beforehand. SetPatternParams then settles the analyser and image
 * counts, and ComputePointMap runs on constant grey stacks, so results follow from the rules and
 * not from scene content. The rectification tests instead push computed points or flat images
 * through the maps that Create derived.
 */
#include "reconstruction/duet_fpp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "support/log_capture.h"
#include "reconstruction/camera_image_info.h"
#include "reconstruction/gray_code_fringe_analyser.h"
#include "reconstruction/stereo_geometry.h"
#include "reconstruction/stereo_rectify.h"

namespace Zelk {
namespace {

// Width and height differ, so code that swaps them gives wrong counts or centres; the principal
// point becomes (159.5, 127.5).
constexpr int kW = 320;
constexpr int kH = 256;

std::string Join(const std::vector<double>& v) {
  std::ostringstream s;
  // 17 significant digits let a double survive the trip through text unchanged, which the exact
  // comparisons after loading rely on.
  s.precision(17);
  for (double x : v) s << x << ' ';
  return s.str();
}

// A pinhole at `centre` (calibration frame) turned by `yaw` radians about the row axis.
std::vector<double> CameraNumbers(double centre_x, double yaw, double f = 800) {
  // Layout of the 30 numbers: fx, fy, skew, cx, cy, then 13 distortion terms from index 5, the
  // row-major rotation from 18 and the translation from 27. Distortion stays zero here.
  std::vector<double> v(30, 0.0);
  v[0] = f;
  v[1] = f;
  v[3] = (kW - 1) / 2.0;
  v[4] = (kH - 1) / 2.0;
  const double c = std::cos(yaw), s = std::sin(yaw);
  const double R[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  for (int i = 0; i < 9; ++i) v[18 + i] = R[i];
  // T = -R C with C = (centre_x, 0, 0).
  v[27] = -R[0] * centre_x;
  v[28] = -R[3] * centre_x;
  // With yaw 0 and centre_x -50 the translation is (50, 0, 0); with a yaw this third component is
  // no longer zero.
  v[29] = -R[6] * centre_x;
  return v;
}

void RegisterCamera(const std::string& serial, int images) {
  SetCaptureImageCount(serial, images);
  SetImageWidth(serial, kW);
  SetImageHeight(serial, kH);
}

TEST(FPPCameraParamsLoad, OldModelIsTurnedAroundAndLoggedOnce) {
  std::vector<double> v(30);
  for (int i = 0; i < 30; ++i) v[i] = i + 1;
  // Each other slot holds its own position, so an expected value tells which number it came from.
  // The negative focal length sets this record apart: loading flips the camera's y and z axes and
  // mirrors the image rows, hence the sign changes below and cy = 255 - 100 = 155.
  v[0] = -2000;
  v[4] = 100;
  LogCapture log;
  FppCameraModel model;
  EXPECT_TRUE(FPPCameraParams_Load(Join(v), model, kW, kH));
  EXPECT_EQ(model.fx, 2000);
  EXPECT_EQ(model.fy, -2);
  EXPECT_EQ(model.skew, 3);
  EXPECT_EQ(model.cy, (kH - 1) - 100);
  EXPECT_EQ(model.distortion[5], -11);  // number 11
  EXPECT_EQ(model.distortion[6], 12);
  EXPECT_EQ(model.R[3], -22);  // number 22
  EXPECT_EQ(model.R[2], 21);
  EXPECT_EQ(model.T[0], 28);
  EXPECT_EQ(model.T[1], -29);
  EXPECT_EQ(model.T[2], -30);
  EXPECT_EQ(
      log.Count(spdlog::level::info, "FPPCameraParams_Load:Detect Using old camera model! Adjust camera coordinate."),
      1);
}

TEST(FPPCameraParamsLoad, ShortTextIsReportedAndLeavesZeros) {
  FppCameraModel model;
  // A leftover value that loading must clear even when it fails. Numbers read before the text ran
  // out are kept, so fx is 800, while cy, the missing fifth number, ends as 0.
  model.T[2] = 9;
  EXPECT_FALSE(FPPCameraParams_Load("800 800 0 10", model, kW, kH));
  EXPECT_EQ(model.fx, 800);
  EXPECT_EQ(model.cy, 0);
  EXPECT_EQ(model.T[2], 0);
}

class DuetContext : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must precede Create, which looks the left serial up; the right serial is never registered.
    // The 24 images split into 20 main and 4 secondary ones.
    RegisterCamera("DUET-L", 24);
    ASSERT_EQ(fpp.Create(Join(CameraNumbers(-50, 0)), Join(CameraNumbers(50, 0)), "DUET-L", "DUET-R"), 0);
  }
  DuetFpp fpp;
};

TEST_F(DuetContext, CreateDerivesTheMatchingConstantsAndDisparityRange) {
  EXPECT_EQ(fpp.width, kW);
  EXPECT_EQ(fpp.height, kH);
  EXPECT_EQ(fpp.pixel_count, kW * kH);
  EXPECT_EQ(fpp.main_fringes, 80);
  EXPECT_EQ(fpp.secondary_fringes, 45);
  EXPECT_EQ(fpp.main_images, 20);
  EXPECT_EQ(fpp.secondary_images, 4);
  EXPECT_DOUBLE_EQ(fpp.fringes_per_pixel, 80.0 / kW);
  EXPECT_DOUBLE_EQ(fpp.secondary_scale, 1.0);
  // Baseline 100, rectified focal length 800; entries 10 and 11 are 0.
  EXPECT_EQ(fpp.max_disparity, 800);
  // Disparity is 100 * 800 / depth, so 800 belongs to a depth of 100 and 16 to a depth of 5000, in
  // the unit of the baseline.
  EXPECT_EQ(fpp.min_disparity, 16);
  EXPECT_EQ(fpp.column_offset, 0);
  ASSERT_NE(fpp.analyser(), nullptr);
  EXPECT_EQ(fpp.analyser()->GetKind(), kKindSinusoidal);
}

TEST_F(DuetContext, PatternsSetScaleImageCountsAndAnalyser) {
  PatternParams main;
  main.num_frequencies = 1;
  main.fringes[0] = 128;
  main.steps[0] = 8;
  main.pattern_type = kPatternGrayCodeFitOnly;
  main.gray_bits = 8;
  PatternParams secondary;
  secondary.num_frequencies = 1;
  secondary.fringes[0] = 45;
  secondary.steps[0] = 4;
  EXPECT_EQ(fpp.SetPatternParams(main, secondary), 0);
  // The secondary count is still 45, so the scale follows the main count alone: 128 / 80 = 1.6.
  EXPECT_DOUBLE_EQ(fpp.secondary_scale, 1.6);
  EXPECT_EQ(fpp.images_per_capture, 4 + 8 + 8);
  EXPECT_EQ(fpp.analyser()->GetKind(), kKindGrayCodeFitOnly);
  // The cast is unchecked and relies on the Gray code pattern type having made SetPatternParams
  // install this analyser class.
  const auto* params = static_cast<GrayCodeAndSinusoidalFringeAnalyser*>(fpp.analyser());
  EXPECT_EQ(params->params.images_per_group, 20);
  EXPECT_DOUBLE_EQ(params->params.fringe_margin, 0.03125);

  // A record that names more frequencies than it holds is refused and changes nothing.
  PatternParams bad = main;
  bad.num_frequencies = 6;
  EXPECT_EQ(fpp.SetPatternParams(bad, secondary), -2);
  EXPECT_EQ(fpp.main_fringes, 128);
}

TEST_F(DuetContext, UnknownAnalyserKindThrowsAndFreesTheQualityArrays) {
  PatternParams main;
  main.num_frequencies = 1;
  main.fringes[0] = 64;
  main.steps[0] = 6;
  main.pattern_type = kPatternGrayCode;
  PatternParams secondary;
  secondary.num_frequencies = 1;
  secondary.fringes[0] = 45;
  secondary.steps[0] = 4;
  ASSERT_EQ(fpp.SetPatternParams(main, secondary), 0);
  // Overwritten after SetPatternParams, which picks the kind itself, so that ComputePointMap meets
  // a value it has no branch for.
  static_cast<GrayCodeAndSinusoidalFringeAnalyser*>(fpp.analyser())->params.kind = 7;
  std::vector<std::uint8_t> stack(static_cast<std::size_t>(kW) * kH * 17, 100);
  int w = kW, h = kH, exposures = 1;
  // The counters are running totals, so only differences mean anything. Two allocations matched by
  // two frees show that the exception path releases what the call had taken.
  const MemoryStatistics before = MemoryGetStatistics();
  try {
    fpp.ComputePointMap(stack.data(), stack.data(), w, h, exposures, nullptr);
    // FAIL returns from the test, so the counters below are compared only after the expected
    // exception.
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "correspondence type not implemented");
  }
  const MemoryStatistics after = MemoryGetStatistics();
  EXPECT_EQ(after.count_malloced - before.count_malloced, 2u);
  EXPECT_EQ(after.count_freed - before.count_freed, 2u);
}

TEST_F(DuetContext, BadArgumentsAreRefused) {
  std::vector<std::uint8_t> stack(static_cast<std::size_t>(kW) * kH * 24, 100);
  int w = kW, h = kH, exposures = 1;
  EXPECT_EQ(fpp.ComputePointMap(nullptr, stack.data(), w, h, exposures, nullptr), -2);
  int wide = kW + 1;
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), stack.data(), wide, h, exposures, nullptr), -2);
  int four = 4;
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), stack.data(), w, h, four, nullptr), -2);
  // Two exposures need a weight array, and none is given; a single exposure accepts null.
  int two = 2;
  EXPECT_EQ(fpp.ComputePointMap(stack.data(), stack.data(), w, h, two, nullptr), -2);
  // One byte is enough because the null right image must be refused before anything is written.
  std::vector<std::uint8_t> out(1);
  EXPECT_EQ(fpp.GetRectifiedImage(stack.data(), nullptr, out.data()), -2);
}

TEST_F(DuetContext, UniformStacksGiveNoPoints) {
  std::vector<std::uint8_t> stack(static_cast<std::size_t>(kW) * kH * 24, 100);
  int w = kW, h = kH, exposures = 1;
  ASSERT_EQ(fpp.ComputePointMap(stack.data(), stack.data(), w, h, exposures, nullptr), 0);
  EXPECT_EQ(fpp.point_count, 0);
  // 97 shares no factor with the width of 320, so the samples drift across the columns instead of
  // staying in a few.
  for (int p = 0; p < kW * kH; p += 97) EXPECT_EQ(fpp.GetQualityMap()[p], 0.0);
}

TEST_F(DuetContext, SecondaryFringeCountSelectsThePathAndTheAnalyserThresholds) {
  PatternParams main;
  main.num_frequencies = 1;
  main.fringes[0] = 128;
  main.steps[0] = 8;
  main.pattern_type = kPatternGrayCode;
  main.gray_bits = 8;
  main.contrast_threshold = 6;
  PatternParams secondary = main;
  secondary.pattern_type = kPatternSinusoidal;
  secondary.fringes[0] = 0;
  secondary.steps[0] = 0;
  // Enough for the larger case, 8 steps + 8 Gray code images + 4 secondary steps; without the
  // secondary pattern 16 are used.
  std::vector<std::uint8_t> stack(static_cast<std::size_t>(kW) * kH * 20, 100);
  int w = kW, h = kH, exposures = 1;
  // Set once before the loop: SetPatternParams leaves it alone, and ComputePointMap hands it to
  // the analyser only on the two-pass path. Running 45 after 0 also shows that the zeroed
  // thresholds do not stick.
  fpp.quality_threshold = 0.7;
  for (int fringes : {0, 45}) {
    secondary.fringes[0] = fringes;
    secondary.steps[0] = fringes == 0 ? 0 : 4;
    ASSERT_EQ(fpp.SetPatternParams(main, secondary), 0);
    ASSERT_EQ(fpp.ComputePointMap(stack.data(), stack.data(), w, h, exposures, nullptr), 0);
    const auto* gray = static_cast<GrayCodeAndSinusoidalFringeAnalyser*>(fpp.analyser());
    // The two-pass value is half the contrast threshold, 6 * 0.5 = 3. The single pass sets both
    // thresholds to 0.
    EXPECT_EQ(gray->params.modulation_threshold, fringes == 0 ? 0.0 : 3.0);
    EXPECT_EQ(gray->params.quality_threshold, fringes == 0 ? 0.0 : 0.7);
    // Single pass: one result per left pixel, unmatched ones marked; two-pass: only selected matches.
    EXPECT_EQ(fpp.point_count, fringes == 0 ? kW * kH : 0);
    if (fringes == 0) {
      // Since the single pass keeps a slot for each of the 81920 left pixels, readers must test
      // for kNoMatch or a NaN depth before using a slot.
      EXPECT_EQ(fpp.Records()[0], kNoMatch);
      EXPECT_TRUE(std::isnan(fpp.Points()[2]));
    }
  }
}

TEST(DuetCreate, RefusesMissingTableEntriesAndDegenerateCalibration) {
  DuetFpp unknown;
  EXPECT_EQ(unknown.Create(Join(CameraNumbers(-50, 0)), Join(CameraNumbers(50, 0)), "DUET-NONE", "R"), -2);
  // Registered so that the two refusals below come from the calibration and not from the table
  // lookup.
  RegisterCamera("DUET-DEG", 24);
  DuetFpp same_place;
  // Equal centres give a baseline of zero, which leaves no direction to align the rows with.
  EXPECT_EQ(same_place.Create(Join(CameraNumbers(10, 0)), Join(CameraNumbers(10, 0)), "DUET-DEG", "R"), -2);
  DuetFpp short_text;
  EXPECT_EQ(short_text.Create("800 800", Join(CameraNumbers(50, 0)), "DUET-DEG", "R"), -2);
}

TEST(DuetRectification, APointLandsOnOneRectifiedRowInBothCameras) {
  RegisterCamera("DUET-TOE", 24);
  DuetFpp fpp;
  // Toed-in cameras: the rectification must turn both image planes.
  const std::vector<double> left = CameraNumbers(-60, 0.08);
  const std::vector<double> right = CameraNumbers(60, -0.08);
  ASSERT_EQ(fpp.Create(Join(left), Join(right), "DUET-TOE", "R"), 0);
  for (double X : {-80.0, 0.0, 45.0})
    for (double Y : {-60.0, 10.0, 70.0})
      for (double Z : {400.0, 700.0}) {
        double rows[2];
        double columns[2];
        const FppCameraModel* cams[2] = {&fpp.left_camera, &fpp.right_camera};
        const double* maps[2] = {fpp.left_image_to_rect, fpp.right_image_to_rect};
        for (int k = 0; k < 2; ++k) {
          const FppCameraModel& c = *cams[k];
          const double x = c.R[0] * X + c.R[1] * Y + c.R[2] * Z + c.T[0];
          const double y = c.R[3] * X + c.R[4] * Y + c.R[5] * Z + c.T[1];
          const double z = c.R[6] * X + c.R[7] * Y + c.R[8] * Z + c.T[2];
          double u, v;
          ProjectNormalized(c, x / z, y / z, &u, &v);
          // The maps are plain formulas, so points off the sensor count too: Y = 70 at Z = 400
          // projects to about row 268, past the last row, 255.
          ApplyHomography(maps[k], u, v, &columns[k], &rows[k]);
        }
        EXPECT_NEAR(rows[0], rows[1], 1e-6);
        // The offset belongs to the left column only; disparity is left column + offset - right
        // column.
        EXPECT_GT(columns[0] + fpp.column_offset, columns[1]);  // a positive disparity
      }
}

TEST(DuetRectification, BoundsOfADegenerateCalibrationStayInsideTheIntRange) {
  const double k[5] = {800, 800, 0, 160, 128};
  const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The translations differ by 2e305, and times 800 that is 1.6e308, still a finite double.
  // Converting such a value to int is undefined in C++, so both bounds must be clamped first.
  const double left_T[3] = {1e305, 0, 0};
  const double right_T[3] = {-1e305, 0, 0};
  double maps[4][9];
  // Starting at -1 makes an output that was never written fail the checks.
  int offset = -1, largest = -1, smallest = -1;
  FPP_StereoRectify(kW, kH, k, R, left_T, k, R, right_T, 0, 0, maps[0], maps[1], maps[2], maps[3], &offset, &largest,
                    &smallest);
  EXPECT_EQ(largest, std::numeric_limits<int>::max());
  EXPECT_EQ(smallest, std::numeric_limits<int>::max());
  EXPECT_EQ(offset, 0);
}

TEST_F(DuetContext, RectifiedImageOfUniformImagesHasGuideMarks) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(kW) * kH, 7);
  // Both halves lie side by side with three bytes per pixel; the fill value 99 exposes pixels left
  // unwritten.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(2 * kW) * kH * 3, 99);
  ASSERT_EQ(fpp.GetRectifiedImage(image.data(), image.data(), out.data()), 0);
  // Columns from kW on are the right half: row 30, column 320 starts at byte (30 * 640 + 320) * 3
  // = 58560.
  auto pixel = [&](int r, int c) { return out.data() + (static_cast<std::size_t>(r) * 2 * kW + c) * 3; };
  // Parallel cameras with the same intrinsics rectify onto themselves: every pixel lands inside.
  for (int r : {1, 29, 31, 100, kH - 1})
    for (int c : {0, 1, kW - 1, kW, 2 * kW - 1}) {
      EXPECT_EQ(pixel(r, c)[0], 7);
      EXPECT_EQ(pixel(r, c)[2], 7);
    }
  // Marks sit on every thirtieth row checked, one row thick, and alternate between the first and
  // second channel. They are broken lines: column 5 is marked, while column 6 keeps the image
  // value 7.
  for (int c : {0, 5, kW, 2 * kW - 5}) {
    EXPECT_EQ(pixel(0, c)[0], 255);
    EXPECT_EQ(pixel(0, c)[1], 0);
    EXPECT_EQ(pixel(30, c)[0], 0);
    EXPECT_EQ(pixel(30, c)[1], 255);
    EXPECT_EQ(pixel(60, c)[0], 255);
  }
  EXPECT_EQ(pixel(30, 6)[1], 7);
}

}  // namespace
}  // namespace Zelk
