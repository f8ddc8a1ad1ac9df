/*
 * Checks the two ways of merging exposures into one stack. MaxFuseFrames takes the maximum of each
 * pixel over the frames. The GenerateHDR functions instead pick one exposure for each pixel and
 * frequency and copy its samples unchanged, so the phase is never computed from mixed exposures.
 * The choice goes by fringe energy and saturation, and a pixel whose best energy is below the
 * threshold squared becomes zero. Sources hold all images of one exposure, then those of the next.
 */
#include "reconstruction/hdr_fusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/log_capture.h"

namespace Zelk {
namespace {

// The factor 97 is odd, so the 60 bytes all differ and each maximum comes from one frame only. A
// single frame is copied as it is; zero frames or zero rows give -2.
TEST(MaxFuseFrames, FusedFrameIsThePerPixelMaximum) {
  const int rows = 3, columns = 5, frames = 4;
  std::vector<std::uint8_t> stack(static_cast<std::size_t>(rows * columns * frames));
  for (std::size_t i = 0; i < stack.size(); ++i) stack[i] = static_cast<std::uint8_t>((i * 97 + 13) % 256);
  std::vector<std::uint8_t> fused(rows * columns, 0);
  ASSERT_EQ(MaxFuseFrames(rows, columns, stack.data(), fused.data(), frames), 0);
  for (int p = 0; p < rows * columns; ++p) {
    std::uint8_t expected = 0;
    for (int f = 0; f < frames; ++f) expected = std::max(expected, stack[f * rows * columns + p]);
    EXPECT_EQ(fused[p], expected) << p;
  }
  ASSERT_EQ(MaxFuseFrames(rows, columns, stack.data(), fused.data(), 1), 0);
  EXPECT_TRUE(std::equal(fused.begin(), fused.end(), stack.begin()));
  EXPECT_EQ(MaxFuseFrames(rows, columns, stack.data(), fused.data(), 0), -2);
  EXPECT_EQ(MaxFuseFrames(0, columns, stack.data(), fused.data(), 1), -2);
}

// One pixel, one 4-step frequency per exposure: the exposures' samples one after another.
struct ChoiceCase {
  const char* what;
  std::vector<std::vector<std::uint8_t>> exposures;
  double threshold;
  int chosen;  // -1: the pixel is dropped
};

// For four steps the energy is ((I0 - I2)^2 + (I1 - I3)^2) / 4, the squared amplitude. Samples
// 120, 100, 80, 100 give 1600 / 4 = 400: kept at threshold 20 (400), dropped at 21 (441). An
// exposure counts as saturated when mean plus amplitude exceeds 250, and such exposures compete
// only if no other is left.
TEST(FPP_GenerateHDR, ChoosesTheStrongestUnsaturatedExposure) {
  const ChoiceCase cases[] = {
      {"brighter and unsaturated wins", {{120, 100, 80, 100}, {180, 130, 80, 130}}, 0, 1},
      // mean 150 + amplitude 110 = 260: the brighter one clips, the dimmer one is taken.
      {"saturating fringe loses", {{120, 100, 80, 100}, {250, 150, 40, 150}}, 0, 0},
      {"all saturated: largest energy", {{255, 250, 245, 250}, {255, 240, 225, 240}}, 0, 1},
      {"equal energy: the first", {{110, 100, 90, 100}, {130, 120, 110, 120}}, 0, 0},
      {"flat everywhere: exposure 0, dropped at any threshold", {{50, 50, 50, 50}, {90, 90, 90, 90}}, 0.5, -1},
      {"energy below the threshold squared", {{120, 100, 80, 100}}, 21, -1},
      {"energy at the threshold squared", {{120, 100, 80, 100}}, 20, 0},
      // Mean 253: its fringe cannot stay below 250 however small, even though
      // V = 4 <= (250 - 253)^2.
      {"a mean above saturation is saturated", {{255, 253, 251, 253}, {101, 100, 99, 100}}, 0, 1},
  };
  for (const ChoiceCase& c : cases) {
    std::vector<std::uint8_t> source;
    for (const auto& e : c.exposures) source.insert(source.end(), e.begin(), e.end());
    // Filled with 7 so that a dropped pixel passes only if zeros are really written.
    std::vector<std::uint8_t> out(4, 7);
    const int steps[1] = {4};
    ASSERT_EQ(FPP_GenerateHDR(source.data(), out.data(), steps, 1, 1, 4, static_cast<int>(c.exposures.size()), 1,
                              c.threshold),
              0)
        << c.what;
    const std::vector<std::uint8_t> expected =
        c.chosen < 0 ? std::vector<std::uint8_t>(4, 0) : c.exposures[static_cast<std::size_t>(c.chosen)];
    EXPECT_EQ(out, expected) << c.what;
  }
}

TEST(FPP_GenerateHDR, EachFrequencyChoosesForItselfAndLogsItsPlace) {
  // Two pixels; frequency 0 has 3 steps, frequency 1 five (no saturation test: the strongest).
  const int steps[2] = {3, 5};
  // Rows are images and columns are pixels, so each row is one 2 x 1 image of the source.
  const std::uint8_t dim[8][2] = {{140, 10}, {80, 10}, {80, 10}, {100, 10}, {110, 10}, {90, 10}, {100, 10}, {100, 10}};
  const std::uint8_t bright[8][2] = {{252, 20},  {9, 20},   {9, 20},   {255, 60},
                                     {255, 250}, {200, 60}, {250, 60}, {250, 60}};
  std::vector<std::uint8_t> source;
  for (const auto* e : {dim, bright})
    for (int i = 0; i < 8; ++i) source.insert(source.end(), e[i], e[i] + 2);
  std::vector<std::uint8_t> out(16, 7);
  // Must exist before the call, since it collects only what is logged during its lifetime. The
  // expected position 3 is where frequency 1 starts, after the three images of frequency 0.
  LogCapture log;
  ASSERT_EQ(FPP_GenerateHDR(source.data(), out.data(), steps, 2, 1, 8, 2, 2, 1.0), 0);
  for (int i = 0; i < 8; ++i) {
    // Pixel 0: frequency 0 of the bright exposure clips (mean 90 + 162 > 250), its frequency 1
    // is the stronger; pixel 1 is flat in frequency 0 and strongest bright in frequency 1.
    const std::uint8_t want0 = i < 3 ? dim[i][0] : bright[i][0];
    const std::uint8_t want1 = i < 3 ? 0 : bright[i][1];
    EXPECT_EQ(out[2 * i], want0) << i;
    EXPECT_EQ(out[2 * i + 1], want1) << i;
  }
  EXPECT_EQ(log.Count(spdlog::level::debug, "FPP_GenerateHDR:num_images_in_each_frequency_each_exposure_current:5"), 1);
  EXPECT_EQ(log.Count(spdlog::level::debug, "FPP_GenerateHDR:current_offset_data_position:3"), 1);
}

// Each exposure has 7 Gray code images followed by 4 fringe samples. Only the fringe decides: the
// bright one has mean 130 and amplitude 50, peaking at 180, so its Gray code values of 250 do not
// count as saturation. At threshold 100 the energy 2500 is below 10000 and all 11 images become
// zero.
TEST(GCPS_GenerateHDR, CopiesTheGrayCodeOfTheChosenExposure) {
  const int steps[1] = {4};
  std::vector<std::uint8_t> source;
  const std::vector<std::uint8_t> dim = {30, 30, 200, 30, 200, 200, 30, 120, 100, 80, 100};
  const std::vector<std::uint8_t> bright = {60, 60, 250, 60, 250, 250, 60, 180, 130, 80, 130};
  source.insert(source.end(), dim.begin(), dim.end());
  source.insert(source.end(), bright.begin(), bright.end());
  std::vector<std::uint8_t> out(11, 7);
  HdrImagesParams p;
  p.source = source.data();
  p.output = out.data();
  p.steps = steps;
  p.gray_code = true;
  p.width = p.height = 1;
  p.num_exposures = 2;
  p.images_per_exposure = 11;
  ASSERT_EQ(GenerateHdrImages(p), 0);
  EXPECT_EQ(out, bright);
  p.threshold = 100;
  ASSERT_EQ(GenerateHdrImages(p), 0);
  EXPECT_EQ(out, std::vector<std::uint8_t>(11, 0));
}

// The last call shows the limit itself is accepted: 5 exposures of 4 + 4 = 8 images.
TEST(FPP_GenerateHDR, RefusesStacksItCannotRead) {
  std::vector<std::uint8_t> source(6 * 8, 0), out(8, 0);
  const int steps[2] = {4, 4};
  EXPECT_EQ(FPP_GenerateHDR(source.data(), out.data(), steps, 1, 1, 8, 6, 2, 0), -2);  // more than 5 exposures
  EXPECT_EQ(FPP_GenerateHDR(source.data(), out.data(), steps, 1, 1, 7, 1, 2, 0), -2);  // 8 images in 7
  EXPECT_EQ(FPP_GenerateHDR(source.data(), out.data(), nullptr, 1, 1, 8, 1, 2, 0), -2);
  EXPECT_EQ(FPP_GenerateHDR(source.data(), out.data(), steps, 0, 1, 8, 1, 2, 0), -2);
  EXPECT_EQ(GCPS_GenerateHDR(source.data(), out.data(), steps, 1, 1, 10, 1, 1, 0), -2);  // 7 + 4 in 10
  EXPECT_EQ(FPP_GenerateHDR(source.data(), out.data(), steps, 1, 1, 8, 5, 2, 0), 0);
}

}  // namespace
}  // namespace Zelk
