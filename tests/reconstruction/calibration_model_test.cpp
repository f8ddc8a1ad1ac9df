/*
 * Feeds the calibration loader, phase tables, lens model, small linear solvers and stereo
 * rectification with inputs whose answers are known beforehand, and compares the results. The
 * loader tests build number lists, turn them into text and spoil or alter single entries. The
 * numeric tests mostly work backwards: they pick a solution, compute the input it implies and ask
 * the code under test to recover it. Exact comparison is used where no rounding is expected, a
 * tolerance elsewhere.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "reconstruction/fpp_model.h"
#include "reconstruction/lens_model.h"
#include "reconstruction/linear_algebra.h"
#include "reconstruction/phase_tables.h"
#include "reconstruction/stereo_rectify.h"

namespace Zelk {
namespace {

// Seventeen significant digits let a double survive the trip through text unchanged, which is why
// the loader tests can compare most values with EXPECT_EQ.
std::string Join(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (double x : v) s << x << ' ';
  return s.str();
}

// The order is fixed: five intrinsics at 0 to 4, thirteen distortion terms at 5 to 17, the
// rotation by rows at 18 to 26 and the translation at 27 to 29. A negative fx makes the loader
// take the old camera convention.
std::vector<double> CameraNumbers(double fx) {
  std::vector<double> v(30, 0.0);
  v[0] = fx;
  v[1] = 2100;
  v[2] = 0.5;
  v[3] = 640;
  v[4] = 500;
  for (int i = 0; i < 13; ++i) v[5 + i] = 0.001 * (i + 1);
  const double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) v[18 + i] = r[i];
  v[27] = 10;
  v[28] = -20;
  v[29] = 30;
  return v;
}

// The text begins at c1, so v[i] is coefficient i + 1 and the 64 numbers fill c[1] to c[64]. The
// loader supplies c[0] = 1 itself.
std::vector<double> ModelNumbers() {
  std::vector<double> v(64, 0.0);
  v[0] = 0.2;    // c1
  v[29] = 1.0;   // c30
  v[59] = 640;   // c60
  v[60] = 500;   // c61
  v[61] = 1000;  // c62
  v[62] = 1000;  // c63
  v[63] = 1;     // c64
  return v;
}

// Camera number 17 is 0.001 * 13 and lands in distortion[12]. Only c1 is set among the terms that
// count, which gives the smallest active count here, 7.
TEST(FppParamsLoad, ReadsCompleteTexts) {
  FppCameraModel camera;
  FppZModel model;
  ASSERT_TRUE(FPP_Params_Load(Join(CameraNumbers(2000)), Join(ModelNumbers()), camera, model, 1280, 1024));
  EXPECT_EQ(camera.fx, 2000);
  EXPECT_EQ(camera.fy, 2100);
  EXPECT_EQ(camera.cy, 500);
  EXPECT_DOUBLE_EQ(camera.distortion[12], 0.013);
  EXPECT_EQ(camera.R[8], 1);
  EXPECT_EQ(camera.T[2], 30);
  EXPECT_EQ(model.c[0], 1.0);
  EXPECT_EQ(model.c[1], 0.2);
  EXPECT_EQ(model.c[64], 1);
  EXPECT_EQ(model.numActiveParams, 7);
}

// A negative fx flips the signs of both focal lengths and mirrors the row axis: with height 1024 a
// centre row of 500 becomes 1023 - 500 = 523, in the camera and in the model's c61 alike. Values
// odd in y change sign, such as T[1] from -20 to 20, while skew and T[0] stay.
TEST(FppParamsLoad, OldCameraModelTurnsAxesAround) {
  FppCameraModel camera;
  FppZModel model;
  std::vector<double> m = ModelNumbers();
  m[3] = 0.25;  // c4, odd in y
  ASSERT_TRUE(FPP_Params_Load(Join(CameraNumbers(-2000)), Join(m), camera, model, 1280, 1024));
  EXPECT_EQ(camera.fx, 2000);
  EXPECT_EQ(camera.fy, -2100);
  EXPECT_EQ(camera.skew, 0.5);
  EXPECT_EQ(camera.cy, 1023 - 500);
  EXPECT_DOUBLE_EQ(camera.distortion[5], -0.006);  // number 11
  EXPECT_DOUBLE_EQ(camera.distortion[6], 0.007);  // number 12 keeps its sign
  EXPECT_EQ(camera.T[0], 10);
  EXPECT_EQ(camera.T[1], -20 * -1.0);
  EXPECT_EQ(model.c[4], -0.25);
  EXPECT_EQ(model.c[61], 1023 - 500);
}

// One number too few is enough for refusal, as with the camera text of 29 values, and a fault in
// either text fails the whole load.
TEST(FppParamsLoad, ShortOrGarbageTextIsRefusedAndZeroFilled) {
  struct Case {
    std::string camera, model;
  };
  const std::string good_camera = Join(CameraNumbers(2000));
  const std::string good_model = Join(ModelNumbers());
  std::vector<double> short_camera = CameraNumbers(2000);
  short_camera.resize(29);
  for (const Case& c : {Case{Join(short_camera), good_model}, Case{good_camera, "1 2 3"}, Case{"", good_model},
                        Case{"2000 2100 abc 640", good_model}, Case{good_camera, "garbage"}}) {
    FppCameraModel camera;
    camera.T[2] = 99;
    FppZModel model;
    EXPECT_FALSE(FPP_Params_Load(c.camera, c.model, camera, model, 1280, 1024)) << c.camera << " | " << c.model;
  }
  double out[5] = {7, 7, 7, 7, 7};
  // Parsing stops at the first token that is not a number, so the 4 after x is not read and the
  // count is 2. The sevens stored beforehand show that the remaining slots are really overwritten
  // with zero.
  EXPECT_EQ(ParseCalibrationNumbers("1.5 -2e3 x 4", out, 5), 2);
  EXPECT_EQ(out[0], 1.5);
  EXPECT_EQ(out[1], -2000);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(out[i], 0.0);
  // Any white space separates numbers, and the sixth one is left alone because the output holds
  // five.
  EXPECT_EQ(ParseCalibrationNumbers(" 1\n2\t3 4 5 6", out, 5), 5);
}

TEST(FppParamsLoad, ActiveTermsFollowTheLargestPresentCoefficient) {
  struct Case {
    int index;
    double value;
    int expected;
  };
  // Indices 10 and 40 both give 23, and 29 and 59 both give 59: a coefficient and its partner 30
  // places on count alike. The threshold is strict, so 1e-6 at index 12 counts as absent and
  // leaves 7, while 1.1e-6 gives 39.
  for (const Case c : {Case{10, 0.5, 23}, Case{40, 0.5, 23}, Case{3, 0.5, 7}, Case{4, 0.5, 11}, Case{29, -1, 59},
                       Case{59, 1, 59}, Case{12, 1e-6, 7}, Case{12, 1.1e-6, 39}, Case{8, 2, 19}}) {
    double coefficients[65] = {};
    coefficients[0] = 1.0;
    coefficients[c.index] = c.value;
    EXPECT_EQ(CountActiveParams(coefficients), c.expected) << c.index;
  }
  EXPECT_TRUE(IsValidActiveParams(39));
  EXPECT_FALSE(IsValidActiveParams(8));
}

TEST(PhaseTables, EntriesOfThreeStepTable) {
  std::vector<double> wrapped(521731), array(kPhaseTableEntries);
  FPP_BuildPhaseTable(wrapped.data(), 3);
  FPP_BuildSignedPhaseTable(array.data(), 3);
  // Rows run over i from -255 to 255 and columns over x from -510 to 510, so the table has 511 *
  // 1021 = 521731 entries and (0, 0) lies in its middle.
  auto at = [](int i, int x) { return static_cast<std::size_t>(i + 255) * 1021 + (x + 510); };
  EXPECT_DOUBLE_EQ(wrapped[at(0, -1)], 0.5);
  EXPECT_DOUBLE_EQ(array[at(0, -1)], 0.5);
  // The same angle is three quarters of a period in the wrapped table and minus one quarter in the
  // signed one; the two differ by a whole period.
  EXPECT_DOUBLE_EQ(wrapped[at(-1, 0)], 0.75);
  EXPECT_DOUBLE_EQ(array[at(-1, 0)], -0.25);
  // Eight steps sit at their offset; i = x gives an eighth of a period.
  FPP_BuildSignedPhaseTable(array.data(), 8);
  // Here both axes run from -765 to 765, hence 1531 columns and a centre of 765; the entry read is
  // i = x = 10.
  EXPECT_DOUBLE_EQ(array[2866713 + static_cast<std::size_t>(765 + 10) * 1531 + 765 + 10], 0.125);
  EXPECT_EQ(PhaseTableShapeFor(5), nullptr);
}

const double kIntrinsics[5] = {1500, 1480, 0.3, 330, 250};
const double kDistortion[13] = {-0.12, 0.05, 0.0, 0.0, 0.0, 0.0008, -0.0005, 0, 0, 0, 0, 0, 0};

TEST(LensModel, FixedPointUndoesTheDistortion) {
  for (double x : {-0.2, 0.0, 0.13}) {
    for (double y : {-0.15, 0.07}) {
      double xd, yd, xu, yu;
      FPP_ApplyLens(kDistortion, x, y, &xd, &yd);
      FPP_UndistortFixedPoint(kDistortion, xd, yd, &xu, &yu);
      EXPECT_NEAR(xu, x, 1e-9);
      EXPECT_NEAR(yu, y, 1e-9);
    }
  }
  const double none[13] = {};
  double xu, yu;
  // With all terms zero the iteration has nothing to correct, so the input must come back bit for
  // bit.
  FPP_UndistortFixedPoint(none, 0.3, -0.2, &xu, &yu);
  EXPECT_EQ(xu, 0.3);
  EXPECT_EQ(yu, -0.2);
}

// The fixed-point inverse serves as the reference. The fitted terms are applied straight to pixel
// coordinates, at image corners and near the centre.
TEST(LensModel, FittedUndistortionInvertsTheLens) {
  double fitted[13];
  FPP_FitUndistortion(640, 480, kIntrinsics, kDistortion, fitted);
  for (double column : {0.0, 100.0, 330.0, 600.0}) {
    for (double row : {0.0, 250.0, 470.0}) {
      double xd, yd, x_exact, y_exact, x_fit, y_fit;
      FPP_NormalizePixel(kIntrinsics, column, row, &xd, &yd);
      FPP_UndistortFixedPoint(kDistortion, xd, yd, &x_exact, &y_exact);
      FPP_PixelToNormalized(&x_fit, &y_fit, kIntrinsics, fitted, column, row);
      // Well under a tenth of a pixel at fx 1500.
      EXPECT_NEAR(x_fit, x_exact, 5e-5) << column << "," << row;
      EXPECT_NEAR(y_fit, y_exact, 5e-5) << column << "," << row;
    }
  }
  const double none[13] = {};
  FPP_FitUndistortion(64, 48, kIntrinsics, none, fitted);
  for (double c : fitted) EXPECT_NEAR(c, 0.0, 1e-12);
}

TEST(LensModel, BackProjectionHitsTheRay) {
  // Camera rotated 10 degrees about y and shifted; the point (X, Y, Z) must project onto (x, y).
  const double a = 10 * M_PI / 180;
  const double R[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
  const double T[3] = {5, -3, 400};
  const double P[3] = {12.5, -7.25, 33};
  // The point in camera coordinates, R * P + T. Dividing by its depth c[2] gives the normalised
  // image position, from which X and Y are recovered once Z is given.
  const double c[3] = {R[0] * P[0] + R[1] * P[1] + R[2] * P[2] + T[0], R[3] * P[0] + R[4] * P[1] + R[5] * P[2] + T[1],
                       R[6] * P[0] + R[7] * P[1] + R[8] * P[2] + T[2]};
  double X, Y;
  FPP_BackProject(c[0] / c[2], c[1] / c[2], P[2], R, T, &X, &Y);
  EXPECT_NEAR(X, P[0], 1e-9);
  EXPECT_NEAR(Y, P[1], 1e-9);
}

TEST(LinearAlgebra, SolvesSquareAndOverdeterminedSystems) {
  std::vector<double> a(169), x(13), b(13);
  for (int i = 0; i < 13; ++i) {
    x[i] = i - 6.5;
    // The extra 3 on the diagonal makes the matrix diagonally dominant, so it is invertible and
    // the solution unique.
    for (int j = 0; j < 13; ++j) a[i * 13 + j] = 1.0 / (1 + std::abs(i - j)) + (i == j ? 3 : 0) + 0.01 * j;
  }
  for (int i = 0; i < 13; ++i) {
    b[i] = 0;
    for (int j = 0; j < 13; ++j) b[i] += a[i * 13 + j] * x[j];
  }
  std::vector<double> rows = a;
  std::vector<double> square = b;
  // The solution replaces the first 13 entries of the right-hand side, so the call gets copies and
  // b stays available for the doubled system.
  FPP_SolveLeastSquares13(rows.data(), square.data(), 13);
  for (int i = 0; i < 13; ++i) EXPECT_NEAR(square[i], x[i], 1e-9);
  // The same equations twice: the least-squares solution is unchanged.
  rows.insert(rows.end(), a.begin(), a.end());
  std::vector<double> doubled = b;
  doubled.insert(doubled.end(), b.begin(), b.end());
  FPP_SolveLeastSquares13(rows.data(), doubled.data(), 26);
  for (int i = 0; i < 13; ++i) EXPECT_NEAR(doubled[i], x[i], 1e-8);

  const double m[9] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  double inverse[9], product[9];
  // The return value is the determinant: 2 * (3 * 4 - 0) + 1 * (1 * 1 - 0) = 25.
  EXPECT_DOUBLE_EQ(FPP_Invert3x3(m, inverse), 25);
  FPP_Multiply3x3(m, inverse, product);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i], i % 4 == 0 ? 1 : 0, 1e-12);

  // v = 2p - q + 5 sampled at four points.
  double points[12] = {0, 0, 1, 1, 0, 1, 0, 1, 1, 2, 3, 1};
  // Each point is (p, q, 1); the last, (2, 3), gives 4 - 3 + 5 = 6. The fit overwrites the first
  // three values with the plane's coefficients.
  double values[4] = {5, 7, 4, 6};
  FPP_FitPlane(points, 4, values);
  EXPECT_NEAR(values[0], 2, 1e-12);
  EXPECT_NEAR(values[1], -1, 1e-12);
  EXPECT_NEAR(values[2], 5, 1e-12);
}

TEST(StereoRectify, ParallelPairAndDefaultDisparityBounds) {
  const double intrinsics[5] = {1000, 1000, 0, 320, 240};
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double left_t[3] = {0, 0, 0};
  const double right_t[3] = {-100, 0, 0};  // right camera 100 units along +x
  double lr[9], rr[9], li[9], ri[9];
  int offset = -1, largest = -1, smallest = -1;
  // The second depth, 200, is below the first, 300, and the bounds come out as those of depths 100
  // and 5000.
  FPP_StereoRectify(640, 480, intrinsics, identity, left_t, intrinsics, identity, right_t, 300, 200, lr, rr, li, ri,
                    &offset, &largest, &smallest);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(largest, 1000);  // 100 * 1000 / 100
  EXPECT_EQ(smallest, 20);   // 100 * 1000 / 5000
  for (int i = 0; i < 9; ++i) {
    // A homography is defined only up to scale, so each matrix is divided by its last entry before
    // the comparison.
    EXPECT_NEAR(lr[i] / lr[8], identity[i], 1e-9) << i;
    EXPECT_NEAR(ri[i] / ri[8], identity[i], 1e-9) << i;
  }
  FPP_StereoRectify(640, 480, intrinsics, identity, left_t, intrinsics, identity, right_t, 200, 400, lr, rr, li, ri,
                    &offset, &largest, &smallest);
  EXPECT_EQ(largest, 1000);  // 100 * 1000 / 100
  // The quotient 166.67 is cut to a whole number, and the depth behind it, 600, lies beyond the
  // 400 passed in.
  EXPECT_EQ(smallest, 166);  // 100 * 1000 / 600
}

}  // namespace
}  // namespace Zelk
