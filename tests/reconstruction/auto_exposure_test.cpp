/*
 * Feeds synthetic fringe stacks to FPP_AutoSettingSystemParameters and checks the mask threshold,
 * projector intensity and exposure time it recommends. Analyse wraps a single call; Settle repeats
 * rendering and analysis until a recommendation equals its input. FringeScene renders images that
 * respond to the settings, while TwoLevelStack gives fixed bytes whose statistics can be worked
 * out by hand. Several tests also read the captured log, because the sampled pixel count and the
 * percentiles are not part of the output.
 */
#include "reconstruction/auto_exposure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "reconstruction/fringe_scene.h"
#include "support/log_capture.h"

namespace Zelk {

// Found by argument lookup; internal to this test.
static bool operator==(const FppSystemParameters& a, const FppSystemParameters& b) {
  // Settle stops on this comparison, so a change in any of the three fields means another pass.
  return a.mask_threshold == b.mask_threshold && a.projector_intensity == b.projector_intensity &&
         a.exposure_time == b.exposure_time;
}

static std::ostream& operator<<(std::ostream& out, const FppSystemParameters& p) {
  return out << "{" << p.mask_threshold << ", " << p.projector_intensity << ", " << p.exposure_time << "}";
}

namespace {

constexpr int kSteps = 8;
// These limits are in milliseconds while exposure_time is in microseconds, so a minimum of 3
// corresponds to 3000 in the settings.
constexpr int kMinExposureMs = 3;
constexpr int kMaxExposureMs = 100;
constexpr const char* kName = "FPP_AutoSettingSystemParameters:";
const std::string kFocusWarning =
    std::string(kName) + "Duet: Please adjust projector focus and change FPP patterns (e.g., use 24-35)...";

FppSystemParameters Analyse(const std::vector<std::uint8_t>& stack, int width, int height,
                            const FppSystemParameters& input, FppRegionOrigin origin = {0, 0},
                            FppRegionSize size = {0, 0}) {
  // No test expects -1, so a field the analysis leaves unwritten fails the comparison. The default
  // size of zero selects the whole image.
  FppSystemParameters output{-1, -1, -1};
  FPP_AutoSettingSystemParameters(stack.data(), width, height, kSteps, origin, size, input, output, kMinExposureMs,
                                  kMaxExposureMs);
  return output;
}

// A bright and a dark half under the same fringes; at intensity 240 and 10 ms the bright half peaks
// near 190 grey levels and the dark half reaches an eighth of that.
FringeScene TwoRegionScene() {
  FringeScene scene;
  // Reflectance in the bright half runs from 0.9 in row 0 to 1.0 in row 63. At the middle value
  // 0.95 the product 10 x 240 x 0.95 is 2280, and the scale brings it to 190.
  scene.scale = 190.0 / (10 * 240 * 0.95);
  scene.reflectance = [](int x, int y) { return x < 48 ? 0.9 + 0.1 * y / 63.0 : 0.12; };
  return scene;
}

// Scene with the bright half as above and a faint half whose fringes reach a quarter to a half of
// the mask threshold 10 at intensity 240 and 10 ms.
FringeScene FaintHalfScene() {
  FringeScene scene = TwoRegionScene();
  scene.reflectance = [](int x, int y) { return x < 48 ? 0.9 + 0.1 * y / 63.0 : 0.04; };
  return scene;
}

struct Settled {
  FppSystemParameters settings;
  bool confirmed;
};

// What the device models do: capture at the current settings, analyse, and repeat with the
// recommendation until the analysis confirms its own input, at most 17 times.
Settled Settle(const FringeScene& scene, FppSystemParameters settings) {
  // Each pass renders afresh, since new settings change the image. If the 17th recommendation
  // still differs from its input, it is returned unconfirmed.
  for (int pass = 0; pass < 17; ++pass) {
    const std::vector<std::uint8_t> stack =
        scene.RenderStack(kSteps, settings.projector_intensity, settings.exposure_time / 1000.0);
    const FppSystemParameters next = Analyse(stack, scene.width, scene.height, settings);
    if (next == settings) return {settings, true};
    settings = next;
  }
  return {settings, false};
}

struct SettleCase {
  const char* name;
  FringeScene scene;
  FppSystemParameters start;
};

TEST(AutoSettingSystemParameters, SettlesOnSettingsThatShowBothRegions) {
  // The starts lie on both sides of the usable range. Relative to the 190 peak at 240 and 10 ms,
  // 240 and 40 ms would give about 760, 120 and 100 ms about 950, 60 and 5 ms about 24, and 240
  // and 3 ms about 57.
  const std::vector<SettleCase> cases = {
      {"saturated", TwoRegionScene(), {6, 240, 40000}},
      {"saturated at low intensity", TwoRegionScene(), {6, 120, 100000}},
      {"dim projector", TwoRegionScene(), {6, 60, 5000}},
      {"short exposure", TwoRegionScene(), {6, 240, 3000}},
      {"faint half below the mask", FaintHalfScene(), {10, 240, 10000}},
  };
  for (const SettleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Settled settled = Settle(c.scene, c.start);
    ASSERT_TRUE(settled.confirmed) << settled.settings;
    const FppSystemParameters& s = settled.settings;
    EXPECT_GE(s.exposure_time, kMinExposureMs * 1000);
    EXPECT_LE(s.exposure_time, kMaxExposureMs * 1000);
    EXPECT_GE(s.projector_intensity, 1);
    EXPECT_LE(s.projector_intensity, 240);
    EXPECT_GE(s.mask_threshold, 2);

    const double exposure_ms = s.exposure_time / 1000.0;
    int brightest = 0;
    double weakest_dark_amplitude = 1e9;
    for (int y = 0; y < c.scene.height; ++y) {
      for (int x = 0; x < c.scene.width; ++x) {
        // Column 48 must match the split in the reflectance functions of both scenes.
        if (x < 48) {
          brightest = std::max<int>(brightest, c.scene.Pixel(x, y, 0, s.projector_intensity, exposure_ms));
        } else {
          // Computed from the scene's factors instead of rendered bytes, so rounding to grey
          // levels does not affect the weakest value.
          weakest_dark_amplitude =
              std::min(weakest_dark_amplitude, exposure_ms * s.projector_intensity * c.scene.reflectance(x, y) *
                                                   c.scene.scale * c.scene.amplitude);
        }
      }
    }
    // No saturated fringe peak on the bright region.
    EXPECT_LT(brightest, 255) << s;
    // Without a lower limit, settings that avoid saturation by leaving the bright half dark would
    // pass.
    EXPECT_GE(brightest, 100) << s;
    // The analysers keep a pixel whose modulation reaches half the mask threshold.
    EXPECT_GE(weakest_dark_amplitude, s.mask_threshold / 2.0) << s;
  }
}

// At threshold 10 a pixel needs a modulation of 5, which the faint half misses. Halving the
// threshold to 5 lowers the need to 2.5, which it reaches, so intensity and exposure can stay.
TEST(AutoSettingSystemParameters, FaintFringesLowerTheMaskThreshold) {
  const FringeScene scene = FaintHalfScene();
  const FppSystemParameters start{10, 240, 10000};
  EXPECT_EQ(Analyse(scene.RenderStack(kSteps, 240, 10), scene.width, scene.height, start),
            (FppSystemParameters{5, 240, 10000}));
}

// Every pixel of the left half repeats one 8-sample fringe of mean 100 and amplitude 240 / 4.83,
// every pixel of the right half one of mean 50 and amplitude 122 / 4.83.
std::vector<std::uint8_t> TwoLevelStack(int width, int height) {
  // The amplitudes come from the three brightest samples minus the three darkest: 150 + 135 + 135
  // - 50 - 65 - 65 = 240 on the left and 75 + 68 + 68 - 25 - 32 - 32 = 122 on the right.
  const std::uint8_t left[kSteps] = {150, 135, 100, 65, 50, 65, 100, 135};
  const std::uint8_t right[kSteps] = {75, 68, 50, 32, 25, 32, 50, 68};
  std::vector<std::uint8_t> stack(static_cast<std::size_t>(kSteps * width * height));
  for (int k = 0; k < kSteps; ++k) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The stack holds whole images one after another, so step k begins k * height rows in.
        stack[static_cast<std::size_t>((k * height + y) * width + x)] = x < width / 2 ? left[k] : right[k];
      }
    }
  }
  return stack;
}

TEST(AutoSettingSystemParameters, LogsPercentileStatisticsAndRecommendation) {
  LogCapture log;
  const FppSystemParameters output = Analyse(TwoLevelStack(96, 64), 96, 64, {10, 200, 8000});
  EXPECT_EQ(output, (FppSystemParameters{10, 200, 8000}));
  EXPECT_EQ(log.Count(spdlog::level::info, std::string(kName) + "m_incr = 1, numValidPoints = 6144"), 1);
  // Each pair is brightness and modulation. L matches the dark half and H the bright half, while M
  // lies midway: (50 + 100) / 2 = 75. The last line adds each pair, for example 100 + 49.71 =
  // 149.71.
  EXPECT_EQ(log.Count(spdlog::level::info, std::string(kName) + "[L]:50 25.27 [M]:75 37.49 [H]:100 49.71\n"
                                                                "[L]:50 25.27 [M]:75 37.49 [H]:100 49.71\n"
                                                                "[L_all]:75.27 [M_all]:112.49 [H_all]:149.71\n"),
            1);
  EXPECT_EQ(log.Count(spdlog::level::info, std::string(kName) + "Recommended mask threshold: 10 -> 10\n"
                                                                "Recommended projector intensity: 200->200\n"
                                                                "Recommended camera exposure time: 8000->8000"),
            1);
  EXPECT_EQ(log.Count(spdlog::level::warn, kFocusWarning), 0);
}

TEST(AutoSettingSystemParameters, EmptyRegionSizeMeansWholeImageWithOneWarning) {
  const std::vector<std::uint8_t> stack = TwoLevelStack(96, 64);
  const std::string warning = std::string(kName) + "illegal roi, will use whole image area for auto param setting";
  for (const FppRegionSize size : {FppRegionSize{0, 20}, FppRegionSize{30, 0}}) {
    LogCapture log;
    // The origin {40, 10} must be ignored together with the empty size; the count of 6144 is the
    // full 96 x 64.
    EXPECT_EQ(Analyse(stack, 96, 64, {10, 200, 8000}, {40, 10}, size), (FppSystemParameters{10, 200, 8000}));
    EXPECT_EQ(log.Count(spdlog::level::warn, warning), 1);
    EXPECT_EQ(log.Count(spdlog::level::info, std::string(kName) + "m_incr = 1, numValidPoints = 6144"), 1);
  }
}

struct RegionCase {
  FppRegionOrigin origin;
  FppRegionSize size;
  int analysed_pixels;
};

TEST(AutoSettingSystemParameters, RegionSelectsColumnsAndRowsInsideTheImage) {
  const std::vector<std::uint8_t> stack = TwoLevelStack(128, 64);
  // The cut region keeps 128 - 100 = 28 columns and 64 - 40 = 24 rows. A negative size selects no
  // pixels, unlike a zero size, which selects the whole image; an origin at column 200 lies beyond
  // the 128 columns and also selects none.
  const std::vector<RegionCase> cases = {
      {{10, 5}, {100, 50}, 100 * 50},  {{-5, -3}, {100, 50}, 100 * 50},  // a negative corner starts at the image edge,
                                                                         // size kept
      {{100, 40}, {100, 50}, 28 * 24},                                   // cut at the far edges
      {{0, 0}, {-1, 10}, 0},           {{0, 0}, {10, -1}, 0},           {{200, 0}, {10, 10}, 0},
  };
  for (const RegionCase& c : cases) {
    LogCapture log;
    Analyse(stack, 128, 64, {10, 200, 8000}, c.origin, c.size);
    EXPECT_EQ(log.Count(spdlog::level::info,
                        std::string(kName) + "m_incr = 1, numValidPoints = " + std::to_string(c.analysed_pixels)),
              1)
        << c.origin.x << "," << c.origin.y << " " << c.size.width << "x" << c.size.height;
  }
}

TEST(AutoSettingSystemParameters, StatisticsNeedAThousandSampledPixels) {
  for (const int fringe_pixels : {999, 1000}) {
    FringeScene scene = TwoRegionScene();
    scene.width = 100;
    scene.height = 20;
    scene.ambient = 2;
    // Numbers the 2000 pixels row by row and gives only the first 999 or 1000 a reflectance, so
    // the others carry no fringe and do not count as valid.
    scene.reflectance = [fringe_pixels](int x, int y) { return y * 100 + x < fringe_pixels ? 1.0 : 0.0; };
    LogCapture log;
    const FppSystemParameters output = Analyse(scene.RenderStack(kSteps, 240, 10), 100, 20, {8, 240, 10000});
    // One pixel short of 1000, the percentiles are skipped and only the mask threshold is halved.
    if (fringe_pixels == 999) {
      EXPECT_EQ(output, (FppSystemParameters{4, 240, 10000}));
      EXPECT_EQ(log.Count(spdlog::level::warn, std::string(kName) + "There are not enought valid points!"), 1);
      EXPECT_EQ(log.Count(spdlog::level::info, std::string(kName) + "Recommended mask threshold: 8 -> 4\n"), 1);
      EXPECT_EQ(log.Find(spdlog::level::info, std::string(kName) + "[L]:"), "");
    } else {
      EXPECT_EQ(output, (FppSystemParameters{8, 240, 10000}));
      EXPECT_NE(log.Find(spdlog::level::info, std::string(kName) + "[L]:"), "");
    }
  }
}

struct DecisionCase {
  const char* name;
  double dc;
  double amplitude;
  FppSystemParameters input;
  FppSystemParameters expected;
  bool focus_warning;
};

// Uniform fringes of a chosen mean and amplitude (grey levels) at the input settings.
FppSystemParameters AnalyseUniform(const DecisionCase& c) {
  FringeScene scene;
  scene.dc = c.dc;
  scene.amplitude = c.amplitude;
  // Cancels the input settings: exposure in ms times intensity times scale is 1, so dc and
  // amplitude come out directly as grey levels whatever settings a case uses.
  scene.scale = 1.0 / (c.input.projector_intensity * (c.input.exposure_time / 1000.0));
  return Analyse(scene.RenderStack(kSteps, c.input.projector_intensity, c.input.exposure_time / 1000.0), scene.width,
                 scene.height, c.input);
}

// Brightness is corrected first: too bright lowers exposure and then intensity, too dark raises
// intensity and then exposure. In these cases the mask threshold is halved, with a focus warning,
// only where intensity and exposure stay as they are.
TEST(AutoSettingSystemParameters, DecisionByBrightnessBand) {
  // Results are clamped and cut to integers. Halving 5000 gives 2500, raised to 3000; doubling
  // 70000 gives 140000, lowered to 100000. For the computed intensity, 220 / 85.2 squared is about
  // 6.67, times 10 is 66.7, stored as 66. A threshold of 3 halves to 1 and is raised to 2.
  const std::vector<DecisionCase> cases = {
      {"too bright: halve the exposure", 225, 12, {8, 1, 6000}, {8, 1, 3000}, false},
      {"too bright: not below the minimum exposure", 225, 12, {8, 200, 5000}, {8, 200, 3000}, false},
      {"too bright at minimum exposure: halve the intensity", 225, 12, {8, 4, 3000}, {8, 2, 3000}, false},
      {"too bright, nothing left to lower", 225, 12, {8, 1, 3000}, {8, 1, 3000}, false},
      {"too bright, nothing left to lower, weak fringes", 225, 5, {8, 1, 3000}, {4, 1, 3000}, true},
      {"in range", 120, 60, {8, 100, 20000}, {8, 100, 20000}, false},
      {"in range, weak fringes", 150, 6, {8, 100, 20000}, {4, 100, 20000}, true},
      {"too dark: more intensity", 30, 20, {8, 60, 20000}, {8, 240, 20000}, false},
      {"too dark: (220 / 85.2)^2 x 10", 60, 25, {8, 10, 20000}, {8, 66, 20000}, false},
      {"too dark at full intensity: double the exposure", 40, 20, {8, 240, 20000}, {8, 240, 40000}, false},
      {"too dark: exposure up to the maximum", 40, 20, {8, 240, 70000}, {8, 240, 100000}, false},
      {"too dark at the limits, weak fringes", 40, 5, {6, 240, 100000}, {3, 240, 100000}, true},
      {"too dark at the limits, weak fringes, threshold floor", 40, 5, {3, 240, 100000}, {2, 240, 100000}, true},
      {"too dark at the limits", 40, 20, {6, 240, 100000}, {6, 240, 100000}, false},
      {"dark end below 10: more intensity", 4, 3, {4, 100, 20000}, {4, 240, 20000}, false},
      {"dark end below 10 at full intensity", 4, 3, {4, 240, 20000}, {4, 240, 40000}, false},
      {"dark end below 10 at the limits, modulation below 2", 4, 1.2, {2, 240, 100000}, {2, 240, 100000}, true},
  };
  for (const DecisionCase& c : cases) {
    LogCapture log;
    EXPECT_EQ(AnalyseUniform(c), c.expected) << c.name;
    EXPECT_EQ(log.Count(spdlog::level::warn, kFocusWarning), c.focus_warning ? 1 : 0) << c.name;
  }
}

// All-black fringes with a threshold of 0 or 1 are valid pixels of brightness 0: the brightness terms
// (220 / H)^2 and (10 / L)^2 divide by zero. The recommendation is the full intensity, not a wrapped
// integer.
TEST(AutoSettingSystemParameters, BlackSceneAsksForFullIntensity) {
  const std::vector<std::uint8_t> black(static_cast<std::size_t>(kSteps * 96 * 64), 0);
  // In the third case the intensity is already 240, so the exposure doubles instead. Thresholds of
  // 0 and 1 are returned unchanged, not raised to 2.
  const std::vector<std::pair<FppSystemParameters, FppSystemParameters>> cases = {
      {{1, 100, 5000}, {1, 240, 5000}},
      {{0, 1, 5000}, {0, 240, 5000}},
      {{1, 240, 5000}, {1, 240, 10000}},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(Analyse(black, 96, 64, input), expected) << input;
  }
}

TEST(AutoSettingSystemParameters, NegativeSizesThrowTheArrayLengthError) {
  const std::vector<std::uint8_t> stack(kSteps * 4, 0);
  // Starting from 7 shows that the output is cleared to zero before the exception leaves the
  // function, so a caller that catches it does not keep its old values.
  FppSystemParameters output{7, 7, 7};
  EXPECT_THROW(
      FPP_AutoSettingSystemParameters(stack.data(), -1, 4, kSteps, {0, 0}, {0, 0}, {8, 100, 5000}, output, 3, 100),
      std::bad_array_new_length);
  EXPECT_EQ(output, (FppSystemParameters{0, 0, 0}));
  EXPECT_THROW(FPP_AutoSettingSystemParameters(stack.data(), 1, 4, -8, {0, 0}, {0, 0}, {8, 100, 5000}, output, 3, 100),
               std::bad_array_new_length);
}

}  // namespace
}  // namespace Zelk
