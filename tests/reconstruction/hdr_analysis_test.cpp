/*
 * Checks the HDR exposure analysis. The first tests give small image stacks to
 * FPP_AutoSettingHdrExposures and compare the region, window sums and per-pixel response model it
 * leaves in the setting. The next ones skip the images: they write models straight into a setting
 * and call ChooseBrightnessAndExposures, so the saturation limit or exposure interval of a pixel
 * is known in advance. The last test runs the whole path on synthetic scenes and evaluates them
 * again at the chosen brightness and exposures. The setting is input and output in one, so loops
 * that repeat a call build a new one each time.
 */
#include "reconstruction/hdr_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "reconstruction/fringe_scene.h"
#include "reconstruction/hdr_exposure_choice.h"

namespace Zelk {
namespace {

// The values the device models pass, before the caller's region and the capture settings.
FppHdrSetting DeviceSetting() {
  FppHdrSetting s;
  s.imageList = {12, 14, 16, 18, 20};
  s.captureExposure = 3;
  s.captureBrightness = 120;
  s.responseScale = 1.0;
  // Radius 1 means a 3 x 3 window, the source of the 9 in the expected model values below.
  s.windowRadius = 1;
  s.modulationFloor = 2.0;
  s.contrastThreshold = 5;
  s.maxExposures = 3;
  s.brightnessQuantile = 0.8;
  s.minCoverage = 0.01;
  s.exposureMin = 3;
  s.exposureMax = 100;
  s.brightnessMin = 1;
  s.brightnessMax = 240;
  s.reserved = 10;
  s.saturation = 250;
  return s;
}

// Five constant images: the four fringe samples and the background.
std::vector<std::uint8_t> ConstantStack(int width, int height, const std::vector<std::uint8_t>& values) {
  // Images lie one after another, so pixel p of image k is at k * width * height + p. The analysis
  // relies on the order of `values`: fringe samples first, background last.
  std::vector<std::uint8_t> stack;
  for (std::uint8_t v : values) stack.insert(stack.end(), static_cast<std::size_t>(width * height), v);
  return stack;
}

struct ModelCase {
  int column;
  int row;
  int window_pixels;  // pixels of the 3 x 3 window inside the region
  double a;
  double b;
  double c;
};

// a is the DC sum over 4 less the background sum, b half the difference of samples 0 and 2
// (samples 1 and 3 are equal and cancel), c the background sum over exposure times 9. For a full
// window a = (544 - 90) / 900, b = 720 / 1800 = 0.4 and c = 90 / 18 = 5. The divisor stays 9 for
// clipped windows, so a corner pixel gets only 4/9 of that b.
TEST(AutoSettingHdrExposures, ResponseModelFromClippedWindowSums) {
  FppHdrSetting s = DeviceSetting();
  s.captureExposure = 2;
  s.captureBrightness = 50;
  // Window sums of 101, 60, 21, 60 and 10 over n pixels; x = 1 / (2 x 1 x 50 x 9); the DC sum is
  // divided by 4 in integers (2178 / 4 = 544 for a full window).
  const std::vector<ModelCase> cases = {
      {0, 0, 4, (968 / 4 - 40) / 900.0, 320 / 1800.0, 40 / 18.0},
      {1, 0, 6, (1452 / 4 - 60) / 900.0, 480 / 1800.0, 60 / 18.0},
      {1, 1, 9, (2178 / 4 - 90) / 900.0, 720 / 1800.0, 90 / 18.0},
      {4, 3, 4, (968 / 4 - 40) / 900.0, 320 / 1800.0, 40 / 18.0},
  };
  // The four samples add up to 242, so only the 9-pixel window leaves a remainder (2178 / 4 =
  // 544.5) and can tell integer division from floating point.
  const std::vector<std::uint8_t> stack = ConstantStack(5, 4, {101, 60, 21, 60, 10});
  ASSERT_TRUE(FPP_AutoSettingHdrExposures(s, stack.data(), 5, 4));
  ASSERT_EQ(s.regionWidth, 5);
  ASSERT_EQ(s.regionHeight, 4);
  ASSERT_EQ(s.windowSums.size(), 5u * 20u);
  ASSERT_EQ(s.model.size(), 3u * 20u);
  for (const ModelCase& c : cases) {
    const std::size_t p = static_cast<std::size_t>(c.row * 5 + c.column);
    EXPECT_EQ(s.windowSums[p], 101 * c.window_pixels);
    EXPECT_EQ(s.windowSums[4 * 20 + p], 10 * c.window_pixels);
    EXPECT_DOUBLE_EQ(s.model[3 * p], c.a) << c.column << "," << c.row;
    EXPECT_DOUBLE_EQ(s.model[3 * p + 1], c.b) << c.column << "," << c.row;
    EXPECT_DOUBLE_EQ(s.model[3 * p + 2], c.c) << c.column << "," << c.row;
  }
}

// The region is x, y, width, height. In its 3 x 2 pixels a corner window holds 4 pixels and a
// middle one 6, hence 101 x 4 = 404 and 101 x 6 = 606. If windows reached into the surrounding
// image, each would hold 9.
TEST(AutoSettingHdrExposures, WindowsStopAtTheRegionBorder) {
  FppHdrSetting s = DeviceSetting();
  const int roi[4] = {1, 1, 3, 2};
  std::copy(roi, roi + 4, s.roi);
  std::vector<std::uint8_t> stack = ConstantStack(5, 4, {101, 60, 21, 60, 10});
  stack[0] = 255;  // outside the region, never read
  ASSERT_TRUE(FPP_AutoSettingHdrExposures(s, stack.data(), 5, 4));
  EXPECT_EQ(s.regionWidth, 3);
  EXPECT_EQ(s.regionHeight, 2);
  EXPECT_EQ(s.windowSums,
            (std::vector<std::int32_t>{404, 606, 404, 404, 606, 404, 240, 360, 240, 240, 360, 240, 84, 126, 84,
                                       84,  126, 84,  240, 360, 240, 240, 360, 240, 40,  60,  40,  40, 60,  40}));
}

// The background of 70 exceeds the fringe mean of 60.5: at the centre 544 - 630 is negative, and a
// is held at 0. The modulation sums are 720 at the centre, 480 at the edges and 320 in the
// corners, none above the floor, so b is 0 too. The call still succeeds, with no exposure chosen.
TEST(AutoSettingHdrExposures, ModulationFloorAndBackgroundAboveTheFringes) {
  FppHdrSetting s = DeviceSetting();
  s.modulationFloor = 40.0;  // 40 x 2 x 9 = 720, the full-window modulation sum: not above it
  const std::vector<std::uint8_t> stack = ConstantStack(3, 3, {101, 60, 21, 60, 70});
  ASSERT_TRUE(FPP_AutoSettingHdrExposures(s, stack.data(), 3, 3));
  for (std::size_t p = 0; p < 9; ++p) {
    EXPECT_EQ(s.model[3 * p], 0.0) << p;  // background brighter than the fringe mean
    EXPECT_EQ(s.model[3 * p + 1], 0.0) << p;
  }
  EXPECT_TRUE(s.exposures.empty());
}

struct RegionCase {
  std::int32_t roi[4];
  int region_width;
  int region_height;
  int x;  // corner of the expected region in the image
  int y;
};

// Callers pass the user's region unchecked; the analysis keeps to the image.
TEST(AutoSettingHdrExposures, RegionIsCutToTheImage) {
  // These limits push x + width out of 32 bits: 5 + 2147483647 does not fit, yet the region must
  // come out 16 - 5 = 11 columns wide.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::vector<RegionCase> cases = {
      {{0, 0, 0, 5}, 16, 12, 0, 0},      {{2, 3, 5, 4}, 5, 4, 2, 3},
      {{-5, -5, 20, 20}, 15, 12, 0, 0},  {{10, 8, 50, 50}, 6, 4, 10, 8},
      {{100, 100, 10, 10}, 0, 0, 0, 0},  {{-20, 0, 10, 12}, 0, 0, 0, 0},
      {{kMax, 0, kMax, 5}, 0, 0, 0, 0},  {{kMin, kMin, kMax, kMax}, 0, 0, 0, 0},
      {{5, 5, kMax, kMax}, 11, 7, 5, 5},
  };
  FringeScene scene;
  scene.width = 16;
  scene.height = 12;
  scene.scale = 0.6;
  std::vector<std::uint8_t> stack = scene.RenderStack(4, 120, 3);
  const std::vector<std::uint8_t> background = scene.Render(0, 0, 3);
  stack.insert(stack.end(), background.begin(), background.end());
  for (const RegionCase& c : cases) {
    FppHdrSetting clipped = DeviceSetting();
    std::copy(c.roi, c.roi + 4, clipped.roi);
    ASSERT_TRUE(FPP_AutoSettingHdrExposures(clipped, stack.data(), 16, 12));
    EXPECT_EQ(clipped.regionWidth, c.region_width) << c.roi[0] << "," << c.roi[1];
    EXPECT_EQ(clipped.regionHeight, c.region_height) << c.roi[0] << "," << c.roi[1];
    // An empty region is a success without exposures. It has no second run, because a width of 0
    // in the request selects the whole image, as the first case shows.
    if (c.region_width == 0) {
      EXPECT_TRUE(clipped.exposures.empty());
      continue;
    }
    FppHdrSetting inside = DeviceSetting();
    const std::int32_t roi[4] = {c.x, c.y, c.region_width, c.region_height};
    std::copy(roi, roi + 4, inside.roi);
    ASSERT_TRUE(FPP_AutoSettingHdrExposures(inside, stack.data(), 16, 12));
    EXPECT_EQ(clipped.windowSums, inside.windowSums);
    EXPECT_EQ(clipped.model, inside.model);
    EXPECT_EQ(clipped.exposures, inside.exposures);
  }
}

TEST(AutoSettingHdrExposures, StackWithoutBackgroundImageIsRefused) {
  FppHdrSetting s = DeviceSetting();
  s.imageList = {12, 14, 16, 18};
  // A result left from an earlier run must not survive a refusal.
  s.exposures = {7};
  const std::vector<std::uint8_t> stack = ConstantStack(3, 3, {101, 60, 21, 60});
  EXPECT_FALSE(FPP_AutoSettingHdrExposures(s, stack.data(), 3, 3));
  EXPECT_TRUE(s.exposures.empty());
  // A negative width raises an exception instead of returning false, even with the image list
  // still too short.
  EXPECT_THROW(FPP_AutoSettingHdrExposures(s, stack.data(), -3, 3), std::bad_array_new_length);
}

// A region of one row whose pixels are given straight as response models.
struct ModelledPixel {
  // At brightness B and exposure E the fringe mean is a x B x E, its amplitude b x B x E and the
  // background c x E.
  double a;
  double b;
  double c;
};

FppHdrSetting ModelledRegion(FppHdrSetting s, const std::vector<ModelledPixel>& pixels) {
  // Stands in for the image analysis: the choice needs the region size, one a, b, c triple per
  // pixel and an exposure index already sized to the region.
  s.regionWidth = static_cast<std::int32_t>(pixels.size());
  s.regionHeight = 1;
  s.model.clear();
  for (const ModelledPixel& p : pixels) s.model.insert(s.model.end(), {p.a, p.b, p.c});
  s.exposureIndex.assign(pixels.size(), 0);
  return s;
}

// n pixels that saturate at brightness `b` at the minimum exposure (saturation 1000, exposure 1, no background).
void AddSaturatingAt(std::vector<ModelledPixel>& pixels, int n, int b) {
  // The half keeps rounding away from the whole number. For b = 200 the response is 1000 / 200.5,
  // so the limit comes back as about 200.5 and is floored to 200; an exact 200 could come back as
  // 199.
  const double response = 1000.0 / (b + 0.5);
  pixels.insert(pixels.end(), static_cast<std::size_t>(n), {response / 2, response / 2, 0.0});
}

struct BrightnessCase {
  double quantile;
  std::int32_t brightness_min;
  std::int32_t brightness_max;
  std::int32_t expected;
};

// Count the ten limits upward from the smallest: 2 at 100, 4 up to 150, 7 up to 200, 10 up to 240.
// Quantile 0.5 asks for 5 pixels and is met at 200, 0.8 asks for 8 and is met at 240. Quantile 0
// is met at once at brightnessMin, 1.5 is never met and gives brightnessMax, which also wins when
// the minimum lies above it.
TEST(AutoSettingHdrExposures, BrightnessKeepsTheQuantileBelowSaturation) {
  std::vector<ModelledPixel> pixels;
  AddSaturatingAt(pixels, 3, 300);  // counts as brightnessMax
  AddSaturatingAt(pixels, 3, 200);
  AddSaturatingAt(pixels, 2, 150);
  AddSaturatingAt(pixels, 2, 100);
  const std::vector<BrightnessCase> cases = {
      {0.8, 1, 240, 240}, {0.5, 1, 240, 200}, {0.2, 1, 240, 100},
      {0.0, 1, 240, 1},   {1.5, 1, 240, 240}, {0.2, 120, 240, 150},  // the two pixels of 100 are dropped: 8 left
      {0.5, 50, 50, 50},  {0.5, 60, 50, 50},
  };
  for (const BrightnessCase& c : cases) {
    FppHdrSetting s = DeviceSetting();
    s.saturation = 1000;
    s.exposureMin = 1;
    s.brightnessQuantile = c.quantile;
    s.brightnessMin = c.brightness_min;
    s.brightnessMax = c.brightness_max;
    s = ModelledRegion(s, pixels);
    ChooseBrightnessAndExposures(s);
    EXPECT_EQ(s.brightness, c.expected) << c.quantile << " " << c.brightness_min << ".." << c.brightness_max;
  }
}

// At brightness 100, contrast threshold 1 and saturation 1000: the pixel's exposure interval is [low, high].
void AddInterval(std::vector<ModelledPixel>& pixels, int n, int low, int high) {
  // The amplitude reaches the threshold 1 at exposure low + 0.5, and mean plus amplitude reaches
  // 1000 at high + 0.5; both are floored. For 10 to 20, b = 1 / 1050 and a + b = 1000 / 2050.
  const double b = 1.0 / (100 * (low + 0.5));
  const double sum = 1000.0 / (100 * (high + 0.5));
  pixels.insert(pixels.end(), static_cast<std::size_t>(n), {sum - b, b, 0.0});
}

// `adjust` runs after the common values are set and may override them. An index is the 1-based
// pass that covers the pixel, 0 for none; an empty `exposure_index` is not compared.
struct CoverCase {
  const char* name;
  std::function<void(std::vector<ModelledPixel>&)> pixels;
  std::function<void(FppHdrSetting&)> adjust;
  std::vector<std::int32_t> exposures;
  std::vector<std::int32_t> exposure_index;
};

// Each pass takes the exposure that covers the most pixels still open, the smallest one on a tie.
// In "overlaps" exposure 15 lies in the intervals of three pixels and goes first; the last pixel
// is left with 25 to 40 and gets 25.
TEST(AutoSettingHdrExposures, GreedyCoverOfExposureIntervals) {
  const auto none = [](FppHdrSetting&) {};
  const std::vector<CoverCase> cases = {
      {"whole range: one pass with the minimum", [](auto& p) { AddInterval(p, 4, 0, 500); }, none, {3}, {1, 1, 1, 1}},
      {"tie: the smaller exposure",
       [](auto& p) {
         AddInterval(p, 2, 30, 40);
         AddInterval(p, 2, 10, 20);
       },
       none,
       {10, 30},
       {2, 2, 1, 1}},
      {"overlaps",
       [](auto& p) {
         AddInterval(p, 2, 10, 20);
         AddInterval(p, 1, 15, 30);
         AddInterval(p, 1, 25, 40);
       },
       none,
       {15, 25},
       {1, 1, 1, 2}},
      {"at most maxExposures",
       [](auto& p) {
         AddInterval(p, 2, 10, 20);
         AddInterval(p, 2, 30, 40);
       },
       [](FppHdrSetting& s) { s.maxExposures = 1; },
       {10},
       {1, 1, 0, 0}},
      {"no exposure at all when maxExposures is 0",
       [](auto& p) { AddInterval(p, 2, 10, 20); },
       [](FppHdrSetting& s) { s.maxExposures = 0; },
       {},
       {0, 0}},
      {"stop below the minimum cover",
       [](auto& p) {
         // After exposure 10 either remaining group would add only 3 pixels, below the 4 required,
         // so the choice ends although maxExposures allows two more.
         AddInterval(p, 50, 10, 20);
         AddInterval(p, 3, 30, 40);
         AddInterval(p, 3, 50, 60);
       },
       [](FppHdrSetting& s) { s.minCoverage = 0.08; },  // floor(56 x 0.08) = 4 pixels
       {10},
       {}},
      {"empty interval dropped",
       [](auto& p) {
         AddInterval(p, 1, 50, 40);
         AddInterval(p, 1, 0, 500);
       },
       none,
       {3},
       {0, 1}},
      {"no fringes: nothing to cover, nothing chosen",
       [](auto& p) {
         // With b = 0 no exposure reaches the contrast threshold. The minimum cover is 0 here, so
         // a pass that covers nothing has to be rejected by itself.
         p.insert(p.end(), 3, {0.5, 0.0, 0.0});
       },
       [](FppHdrSetting& s) { s.minCoverage = 0; },
       {},
       {0, 0, 0}},
      {"projector dark: infinite modulation bound",
       [](auto& p) { AddInterval(p, 2, 10, 20); },
       [](FppHdrSetting& s) { s.brightnessMin = s.brightnessMax = 0; },
       {},
       {0, 0}},
      {"huge exposure range",
       [](auto& p) { AddInterval(p, 2, 10, 20); },
       [](FppHdrSetting& s) {
         s.exposureMin = 1;
         s.exposureMax = std::numeric_limits<std::int32_t>::max();
       },
       {10},
       {1, 1}},
  };
  for (const CoverCase& c : cases) {
    std::vector<ModelledPixel> pixels;
    c.pixels(pixels);
    FppHdrSetting s = DeviceSetting();
    // AddInterval computes its bounds for exactly this brightness, threshold and saturation.
    s.brightnessMin = s.brightnessMax = 100;
    s.contrastThreshold = 1;
    s.saturation = 1000;
    c.adjust(s);
    s = ModelledRegion(s, pixels);
    ChooseBrightnessAndExposures(s);
    EXPECT_EQ(s.exposures, c.exposures) << c.name;
    if (!c.exposure_index.empty()) {
      EXPECT_EQ(s.exposureIndex, c.exposure_index) << c.name;
    }
  }
}

struct SceneCase {
  const char* name;
  std::function<double(int, int)> reflectance;
  double scale;
  double gain;  // camera gain of the analysed stack, the record's responseScale
  std::vector<double> band_reflectances;
  bool several_exposures;  // else one exposure at a reduced brightness
};

// Bands of reflectance across the image; the stack is captured at 3 ms and brightness 120 with the
// camera gain, the chosen exposures are checked at gain 1.
TEST(AutoSettingHdrExposures, ExposuresCoverTheSceneBrightnessRange) {
  const std::vector<SceneCase> cases = {
      {"four bands over a 33:1 range",
       [](int x, int) {
         const double bands[4] = {1.0, 0.25, 0.08, 0.03};
         return bands[x / 24];
       },
       0.3,
       2.0,
       {1.0, 0.25, 0.08, 0.03},
       true},
      {"mostly bright: brightness below the maximum",
       [](int x, int) { return x < 86 ? 1.0 : 0.1; },
       0.6,
       1.0,
       {1.0, 0.1},
       false},
  };
  for (const SceneCase& c : cases) {
    SCOPED_TRACE(c.name);
    FringeScene scene;
    scene.dc = 0.5;
    scene.amplitude = 0.4;
    scene.scale = c.scale;
    scene.ambient = 0.1;
    // Wide fringes: the 3 x 3 window barely flattens their peaks, so the model's saturation limit holds.
    scene.period = 32;
    scene.reflectance = c.reflectance;
    FppHdrSetting s = DeviceSetting();
    // Without the gain in the setting, a stack taken at gain 2 would model surfaces twice as
    // bright as they are at gain 1, where the result is checked.
    s.responseScale = c.gain;
    std::vector<std::uint8_t> stack = scene.RenderStack(4, s.captureBrightness, s.captureExposure, c.gain);
    const std::vector<std::uint8_t> background = scene.Render(0, 0, s.captureExposure, c.gain);
    stack.insert(stack.end(), background.begin(), background.end());
    ASSERT_TRUE(FPP_AutoSettingHdrExposures(s, stack.data(), scene.width, scene.height));

    ASSERT_FALSE(s.exposures.empty());
    ASSERT_LE(s.exposures.size(), 3u);
    EXPECT_GE(s.brightness, 1);
    EXPECT_LE(s.brightness, 240);
    std::vector<int> covered(c.band_reflectances.size(), 0);
    std::vector<int> total(c.band_reflectances.size(), 0);
    std::vector<int> band_exposure(c.band_reflectances.size(), 0);
    for (int y = 0; y < scene.height; ++y) {
      for (int x = 0; x < scene.width; ++x) {
        const double rho = scene.reflectance(x, y);
        // The model averages a 3 x 3 window: pixels whose window straddles two bands get a mixed model.
        if (x > 0 && x + 1 < scene.width &&
            (scene.reflectance(x - 1, y) != rho || scene.reflectance(x + 1, y) != rho)) {
          continue;
        }
        // The exact comparison works because the scene returns the same literals as the list; any
        // other reflectance would give an index past the end.
        const auto band = static_cast<std::size_t>(
            std::find(c.band_reflectances.begin(), c.band_reflectances.end(), rho) - c.band_reflectances.begin());
        ++total[band];
        const int pass = s.exposureIndex[static_cast<std::size_t>(y * scene.width + x)];
        if (pass == 0) continue;
        ++covered[band];
        const int exposure = s.exposures[static_cast<std::size_t>(pass - 1)];
        band_exposure[band] = std::max(band_exposure[band], exposure);
        int peak = 0;
        for (int k = 0; k < 4; ++k)
          peak = std::max<int>(peak, scene.Pixel(x, y, k * kScenePi / 2, s.brightness, exposure));
        EXPECT_LT(peak, 255) << x << "," << y;
        // The interval's low end is floored: the modulation is reached within one exposure step.
        const double amplitude = exposure * s.brightness * rho * scene.scale * scene.amplitude;
        EXPECT_GE(amplitude, s.contrastThreshold * exposure / (exposure + 1.0)) << x << "," << y;
      }
    }
    for (std::size_t band = 0; band < total.size(); ++band) {
      EXPECT_GE(covered[band], total[band] * 9 / 10) << "band " << band;
    }
    if (c.several_exposures) {
      EXPECT_GE(s.exposures.size(), 2u);
      // The bands are listed from brightest to darkest, so the last must have needed a longer
      // exposure than the first.
      EXPECT_GT(band_exposure.back(), band_exposure.front());
    } else {
      EXPECT_EQ(s.exposures, std::vector<std::int32_t>{s.exposureMin});
      EXPECT_LT(s.brightness, 240);
    }
  }
}

}  // namespace
}  // namespace Zelk
