/*
 * Checks the board's pattern bank, which turns a pattern index into a projected pattern, in two
 * independent ways. First, the index list of each capture mode must give the same patterns, in the
 * same order, as the stack built from that mode's record. Second, the bank's secondary steps,
 * drawn by one camera's renderer, must match the images that the stereo renderer makes itself. The
 * meaning of an index depends on the hardware version in the wiring, so each list is checked
 * against a particular one.
 */
#include "sim/render/pattern_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "sim/render/stereo_renderer.h"
#include "sim/render/stereo_rig.h"

namespace Zelk::Sim {
namespace {

// Both ends are included: Range(0, 19) has 20 entries.
std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The numbers are compared exactly, without a tolerance, so both sides must arrive at identical
// values.
bool Same(const Pattern& a, const Pattern& b) {
  return a.kind == b.kind && a.rate == b.rate && a.offset == b.offset && a.shift == b.shift && a.bits == b.bits &&
         a.bit == b.bit && a.xor_last == b.xor_last && a.along_rows == b.along_rows;
}

// The secondary pattern's steps as the bank projects them.
std::vector<Pattern> SecondarySteps(const ProjectorRig& projector) {
  // Always read with the default wiring, whichever hardware version the caller is checking.
  std::vector<Pattern> out;
  for (int index = 41; index <= 44; ++index) out.push_back(BoardPattern(index, BoardWiring{}, projector));
  return out;
}

void ExpectStack(const std::vector<int>& indices, const std::vector<Pattern>& expected, int hardware_version,
                 const ProjectorRig& projector, const char* what) {
  // On a length mismatch this returns before the loop, which would otherwise read past the end of
  // `expected`.
  ASSERT_EQ(indices.size(), expected.size()) << what;
  BoardWiring board;
  board.hardware_version = hardware_version;
  for (size_t i = 0; i < indices.size(); ++i) {
    EXPECT_TRUE(Same(BoardPattern(indices[i], board, projector), expected[i]))
        << what << " projector type " << projector.board_projector_type << " index " << indices[i];
  }
}

// Each capture mode's list of board pattern indices (the library's pattern-mode table) projects the
// stack that the mode's pattern records describe.
TEST(PatternBank, CaptureModeListsProjectTheirRecordsStacks) {
  // Each list is checked for three projector types, as both the records and the bank take the type
  // into account.
  for (int type : {1, 2, 4}) {
    ProjectorRig projector;
    projector.board_projector_type = type;
    const auto solo = [&](SoloCaptureMode mode) { return StackPatterns(SoloPatternRecord(mode, type)); };
    const auto duet = [&](DuetCaptureMode mode) {
      std::vector<Pattern> stack = StackPatterns(DuetRecords(mode, type).main);
      // Entry 6 of the secondary record is zero for a mode without a separate secondary pattern.
      // Otherwise its four steps follow the main stack, in the order the board projects them.
      if (DuetRecords(mode, type).secondary[6] > 0) {
        const std::vector<Pattern> secondary = SecondarySteps(projector);
        stack.insert(stack.end(), secondary.begin(), secondary.end());
      }
      return stack;
    };
    ExpectStack(Range(0, 19), solo(SoloCaptureMode::Normal), 2, projector, "Solo Normal (1)");
    ExpectStack(Range(46, 58), solo(SoloCaptureMode::Fast), 2, projector, "Solo Fast (3)");
    ExpectStack(Range(62, 77), solo(SoloCaptureMode::AntiInterReflection), 2, projector, "Solo AIR (7)");
    // The same low indices as in Solo Normal, but on hardware version 3 they stand for another
    // stack: 0 to 15 is the whole Ultra sequence.
    ExpectStack(Range(0, 15), solo(SoloCaptureMode::Ultra), 3, projector, "Solo Ultra (5)");
    ExpectStack(Range(17, 32), solo(SoloCaptureMode::AntiInterReflection), 3, projector, "Solo AIR (8)");
    // One unbroken run: 21 to 40 are the main patterns and 41 to 44 the secondary steps. The Fast
    // and AIR lists below have their main patterns elsewhere and join the same four steps on.
    ExpectStack(Range(21, 44), duet(DuetCaptureMode::Normal), 2, projector, "Duet Normal (2)");
    ExpectStack(Joined(Range(46, 58), Range(41, 44)), duet(DuetCaptureMode::Fast), 2, projector, "Duet Fast (4)");
    ExpectStack(Joined(Range(62, 77), Range(41, 44)), duet(DuetCaptureMode::AntiInterReflection), 2, projector,
                "Duet AIR (12)");
    // On version 3 the two Duet lists are the same as the Solo ones and contain none of the
    // secondary steps.
    ExpectStack(Range(0, 15), duet(DuetCaptureMode::Ultra), 3, projector, "Duet Ultra (5)");
    ExpectStack(Range(17, 32), duet(DuetCaptureMode::AntiInterReflectionV3), 3, projector, "Duet AIR (8)");
  }
}

TEST(PatternBank, WhiteAndDarkIndices) {
  ProjectorRig projector;
  BoardWiring board;
  EXPECT_EQ(BoardPattern(20, board, projector).kind, Pattern::Kind::White);
  // Indices between or after the lists, far out of range or negative all give a black pattern, not
  // an error. 45, for example, lies between the secondary steps and the Fast list.
  for (int index : {45, 59, 61, 78, 200, -1})
    EXPECT_EQ(BoardPattern(index, board, projector).kind, Pattern::Kind::Black);
  board.hardware_version = 3;
  // The gaps move with the version: here 16 separates the Ultra list from the AIR list, and 33
  // follows the latter.
  for (int index : {16, 33, 67}) EXPECT_EQ(BoardPattern(index, board, projector).kind, Pattern::Kind::Black);
}

// The bank's secondary pattern, drawn by one camera's renderer, is the stereo renderer's secondary image.
TEST(PatternBank, SecondaryStepsAreTheStereoRenderersSecondaryImages) {
  Rig rig = MakeDuetRig(DuetRigOptions{});
  PlaneSurface plane;
  plane.point = Eigen::Vector3d(0.0, 0.0, 520.0);
  // The tilt makes the depth vary across the image, so the comparison covers more than one
  // distance.
  plane.normal = Eigen::Vector3d(0.1, 0.05, -1.0).normalized();
  rig.scene.planes.push_back(plane);
  StereoRenderer stereo;
  std::string error;
  ASSERT_TRUE(stereo.Prepare(rig, &error)) << error;
  const std::vector<Pattern> steps = SecondarySteps(rig.projector);
  // Sized for camera 1, the one both drawings below use.
  const size_t n = static_cast<size_t>(stereo.width(1)) * stereo.height(1);
  std::vector<uint8_t> expected(n), got(n);
  for (int k = 0; k < 4; ++k) {
    // The four steps are a quarter period apart: k = 0 to 3 gives phases of 0, 90, 180 and 270
    // degrees.
    stereo.RenderSecondary(1, 45, 2.0 * M_PI * k / 4, Exposure{}, 7, expected.data());
    stereo.camera(1).RenderImage(steps[static_cast<size_t>(k)], Exposure{}, 7, got.data());
    int largest = 0;
    for (size_t i = 0; i < n; ++i) largest = std::max(largest, std::abs(int(expected[i]) - int(got[i])));
    // The two drawings may differ by one grey level in a pixel, which leaves room for rounding.
    EXPECT_LE(largest, 1) << "step " << k;
  }
}

}  // namespace
}  // namespace Zelk::Sim
