/*
 * Runs the stages of SoloFpp one by one on synthetic stacks and checks their return codes as well
 * as the phases they leave in the context. The fixture fills the per-serial table first and then
 * creates the context from it. A test sets a pattern record, loads a stack with SetImageData and
 * calls CalculatePhase, in that order, since each step works on what the one before left. Refusals
 * are provoked by changing one field or record at a time and putting it back before the next case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/log_capture.h"
#include "reconstruction/camera_image_info.h"
#include "reconstruction/solo_fpp.h"
#include "solo_calibration.h"

namespace Zelk {
namespace {

using namespace solo_calibration;

constexpr const char* kSerial = "stagewise-stages-camera";
constexpr int kPixels = kSensorW * kSensorH;

class SoloStagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both counts must be in the table before Create, which takes them from there under this
    // serial.
    SetCaptureImageCount(kSerial, 20);
    SetFrequencyCount(kSerial, 4);
    // A fatal failure in SetUp keeps the test body from running on a context without its work
    // block.
    ASSERT_EQ(fpp_.Create(ModelText(), CameraText(), kSerial, kSensorW, kSensorH), 0);
  }
  // Copies the phases, because the next CalculatePhase or TrimPhase writes over the context's own
  // buffer.
  std::vector<double> Phases() const { return std::vector<double>(fpp_.Phase(), fpp_.Phase() + kPixels); }

  SoloFpp fpp_;
};

TEST(SoloStages, ThreadCountOneToSixteen) {
  SoloFpp fpp;
  LogCapture log;
  EXPECT_EQ(fpp.SetNumThread(0), -2);
  EXPECT_EQ(fpp.SetNumThread(17), -2);
  // A refused count leaves the old one in place.
  EXPECT_EQ(fpp.num_threads, 1);
  EXPECT_EQ(log.Count(spdlog::level::err, "SetNumThread:RStatus_InvalidArgs: numThread: 17"), 1);
  EXPECT_EQ(fpp.SetNumThread(16), 0);
  EXPECT_EQ(fpp.num_threads, 16);
}

TEST_F(SoloStagesTest, HeterodynePhaseIsTheSameOnOneOrManyThreads) {
  PatternParams beats = NormalRecord();
  beats.num_frequencies = 3;
  const int fringes[3] = {80, 88, 97};  // beats of 8 and 9 periods, one period apart
  for (int f = 0; f < 3; ++f) beats.fringes[f] = fringes[f];
  ASSERT_EQ(fpp_.SetPatternParams(beats), 0);
  // Three frequencies of 4 steps fill 12 images; the other 8 stay zero.
  std::vector<std::uint8_t> stack(20 * kPixels, 0);  // the context reads images_per_capture images
  for (int f = 0; f < 3; ++f)
    for (int k = 0; k < 4; ++k)
      for (int r = 0; r < kSensorH; ++r)
        for (int c = 0; c < kSensorW; ++c)
          stack[(f * 4 + k) * kPixels + r * kSensorW + c] = Sample(fringes[f] * PatternPosition(c), k, 4);
  std::vector<double> phases[2];
  for (int threads : {1, 4}) {
    ASSERT_EQ(fpp_.SetNumThread(threads), 0);
    ASSERT_EQ(fpp_.SetImageData(stack.data()), 0);
    ASSERT_EQ(fpp_.CalculatePhase(), 0);
    phases[threads == 1 ? 0 : 1] = Phases();
  }
  // Exact equality, with no tolerance: the split into threads may not change a single value.
  EXPECT_EQ(phases[0], phases[1]);
  int valid = 0;
  for (int c = 2; c < kSensorW - 2; ++c) {
    const double phase = phases[0][3 * kSensorW + c];
    // Pixels without a phase hold 1000, so 999 separates them from real phases, which stay below
    // 97 here.
    if (phase >= 999) continue;
    ++valid;
    EXPECT_NEAR(phase, 97 * PatternPosition(c), 0.02) << c;
  }
  EXPECT_GT(valid, kSensorW * 9 / 10);
}

TEST_F(SoloStagesTest, TrimPhaseKeepsTheBoundsAndFiltersRunOnThePhase) {
  ASSERT_EQ(fpp_.SetPatternParams(NormalRecord()), 0);
  const std::vector<std::uint8_t> stack = NormalStack(0, 0, kSensorW, kSensorH);
  ASSERT_EQ(fpp_.SetImageData(stack.data()), 0);
  ASSERT_EQ(fpp_.CalculatePhase(), 0);
  const std::vector<double> before = Phases();
  // The pattern position grows with the column, so these are about 38.8 and 61.3 periods. Both
  // bounds belong to the kept range.
  const double low = before[4 * kSensorW + 300];
  const double high = before[4 * kSensorW + 500];
  ASSERT_LT(low, high);
  ASSERT_EQ(fpp_.TrimPhase(low, high), 0);
  for (int p = 0; p < kPixels; ++p) {
    if (before[p] >= low && before[p] <= high)
      ASSERT_EQ(fpp_.Phase()[p], before[p]) << p;
    else
      ASSERT_EQ(fpp_.Phase()[p], 1000.0) << p;
  }
  // A 3 x 3 median leaves the border rows as they were and smooths nothing on a clean ramp
  // but the step at each fringe order.
  fpp_.phase_filtering = true;
  fpp_.phase_filter_kind = 1;
  // Works from the stack loaded earlier, so the trimmed values are replaced: row 0 must match the
  // untrimmed phases again.
  ASSERT_EQ(fpp_.CalculatePhase(), 0);
  for (int c = 0; c < kSensorW; ++c) ASSERT_EQ(fpp_.Phase()[c], before[c]) << c;
  fpp_.phase_filter_kind = 2;
  EXPECT_EQ(fpp_.CalculatePhase(), -2);
}

TEST_F(SoloStagesTest, StagesRefuseWhatTheWorkBlockCannotHold) {
  const std::vector<std::uint8_t> stack(20 * kPixels, 100);
  SoloFpp empty;
  EXPECT_EQ(empty.SetImageData(stack.data()), -2);
  EXPECT_EQ(empty.CalculatePhase(), -2);
  double* xyz = nullptr;
  EXPECT_EQ(empty.GetXYZ(&xyz), -2);
  EXPECT_EQ(fpp_.SetImageData(nullptr), -2);
  EXPECT_EQ(fpp_.GetXYZ(nullptr), -2);
  ASSERT_EQ(fpp_.GetXYZ(&xyz), 0);
  // GetXYZ hands out the context's own block, not a copy.
  EXPECT_EQ(xyz, fpp_.XYZBlock());

  fpp_.image_filter_kind = 2;  // no such filter: the raw stack would keep the last capture
  EXPECT_EQ(fpp_.SetImageData(stack.data()), -2);
  fpp_.image_filter_kind = 0;
  ASSERT_EQ(fpp_.SetImageData(stack.data()), 0);

  fpp_.images_per_capture = 21;  // more than the stacks were sized for
  EXPECT_EQ(fpp_.SetImageData(stack.data()), -2);
  fpp_.images_per_capture = 20;
  PatternParams five = NormalRecord();
  five.num_frequencies = 5;  // the phase area holds 4
  five.steps[4] = 2;
  // The record itself is accepted; the stages that need the room refuse it.
  ASSERT_EQ(fpp_.SetPatternParams(five), 0);
  EXPECT_EQ(fpp_.CalculatePhase(), -2);
  EXPECT_EQ(fpp_.PhaseShifting(0, 0, 4), -2);
  PatternParams long_steps = NormalRecord();
  long_steps.steps[3] = 9;  // 21 images
  ASSERT_EQ(fpp_.SetPatternParams(long_steps), 0);
  EXPECT_EQ(fpp_.CalculatePhase(), -2);
  // Five steps from image 16 would end at image 20, one past the last of 20 counted from 0.
  EXPECT_EQ(fpp_.PhaseShifting(16, 3, 5), -2);
  EXPECT_EQ(fpp_.PhaseShifting(-1, 0, 4), -2);

  // Orders of 9 Gray-code bits reach 256 and do not fit the byte planes.
  ASSERT_EQ(fpp_.SetPatternParams(GrayCodeRecord(16, 6, 9)), 0);
  // Nine code and 6 phase images make 15, within the 20, so the number of bits alone causes this
  // refusal.
  EXPECT_EQ(fpp_.CalculateGrayCodePhase(), -2);
  ASSERT_EQ(fpp_.SetPatternParams(GrayCodeRecord(16, 6, 8)), 0);
  EXPECT_EQ(fpp_.CalculateGrayCodePhase(), 0);
}

TEST_F(SoloStagesTest, OtherPatternTypesLeaveTheStacksAlone) {
  PatternParams anti = GrayCodeRecord(16, 6, 5);
  anti.pattern_type = kPatternGrayCodeFitOnly;
  ASSERT_EQ(fpp_.SetPatternParams(anti), 0);
  LogCapture log;
  // The fixture's initial record gets -2 for a null stack; with this pattern type the pointer does
  // not matter.
  EXPECT_EQ(fpp_.SetImageData(nullptr), 0);
  EXPECT_EQ(log.Count(spdlog::level::debug, "SetImageData:FPP_SetImageData"), 1);
}

}  // namespace
}  // namespace Zelk
