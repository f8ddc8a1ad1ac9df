/*
 * Runs Collect3D in max fusion mode on a camera double and a board double, and checks the fused
 * frames, the exact settings sent to the camera and the codes returned when a step is refused.
 * Each test configures the doubles first, because their render and refuse hooks act during the
 * collection, then collects and reads the recorded calls. Without fusion in the camera, each
 * repetition fills its own block of frames and the maximum goes into the first block. With it, the
 * camera takes bursts that the trigger delay shifts against each other.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "acquisition/idevice.h"
#include "foundation/last_error.h"
#include "support/double_rig.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

using Testing::DoubleRig;
using Testing::MakeCameraDouble;
using Testing::TriggeredCameraDouble;
using Testing::TriggerEvent;

// Frames of one repetition: pattern mode 1 shows images 0 to 19, so pattern j of repetition r is
// trigger and frame r * 20 + j.
constexpr int kPatterns = 20;

CollectionParam3D Fusion(int repetitions, int exposure_ms) {
  CollectionParam3D param;
  param.mode = kCollectMaxFusion;
  param.pattern_mode = PatternMode{1};
  param.camera_index = 4;
  param.fusion_set.repetitions = repetitions;
  param.fusion_set.exposure_ms = exposure_ms;
  return param;
}

// A frame whose every pixel depends on the trigger that lit it, so the fused result is known.
std::uint8_t Lit(int trigger, std::size_t pixel) {
  // The remainder stays below 251 and so fits a byte. Pixel 0 gets 0, 238 and 225 from triggers 0,
  // 20 and 40: its fused value, 238, comes from the middle repetition, which keeping just the
  // first or the last would miss.
  return static_cast<std::uint8_t>((trigger * 37 + pixel * 101) % 251);
}

void RenderByTrigger(TriggeredCameraDouble& camera) {
  camera.render = [](const TriggerEvent&, int trigger, TriggeredCameraDouble::Frame* frame) {
    for (std::size_t p = 0; p < frame->bytes.size(); ++p) frame->bytes[p] = Lit(trigger, p);
  };
}

TEST(MaxFusionCollection, RepetitionsOnALaserBoardAreDelayedByTheirShareAndFused) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  rig.board.m_brix_info.hardware_version = 3;
  RenderByTrigger(*rig.left);
  ASSERT_EQ(rig.device->Collect3D(Fusion(3, 30)), 0);
  // 30 ms split three ways gives delay steps of 10000, and the exposure is one share plus 1000,
  // set once for all repetitions. The closing delay of 0 puts the camera back.
  EXPECT_EQ(rig.left->CallsOf("SetTriggerDelay"),
            (std::vector<std::string>{"SetTriggerDelay 0", "SetTriggerDelay 10000", "SetTriggerDelay 20000",
                                      "SetTriggerDelay 0"}));
  EXPECT_EQ(rig.left->CallsOf("SetExposureTime"), std::vector<std::string>{"SetExposureTime 11000"});
  EXPECT_EQ(rig.board.Started().size(), 3u);
  EXPECT_EQ(rig.board.Started().at(0).exposure_us, 30000);
  const auto buffer = rig.device->TakeBuffer(4);
  ASSERT_EQ(buffer->count, 3 * kPatterns);
  EXPECT_EQ(buffer->data, buffer->Memory());
  for (int j = 0; j < kPatterns; ++j) {
    for (std::size_t p = 0; p < static_cast<std::size_t>(buffer->frame_bytes); ++p) {
      const std::uint8_t expected = std::max({Lit(j, p), Lit(kPatterns + j, p), Lit(2 * kPatterns + j, p)});
      ASSERT_EQ(buffer->data[j * buffer->frame_bytes + p], expected) << j << " " << p;
    }
  }
  // The later frames keep the raw repetitions.
  EXPECT_EQ(buffer->data[2 * kPatterns * buffer->frame_bytes], Lit(2 * kPatterns, 0));
}

TEST(MaxFusionCollection, CamerasThatFuseInTheCameraTakeBurstsSpreadOverTheExposure) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  TriggeredCameraDouble& camera = *rig.left;
  camera.max_fusion = true;
  camera.offers_burst_controls = true;
  // At 200 frames per second a frame takes 5 ms: 30 ms hold the 6 frames of a burst, and the
  // second of two repetitions is delayed by half a frame, 2500.
  camera.fps = 200.0f;
  LogCapture log;
  ASSERT_EQ(rig.device->Collect3D(Fusion(2, 30)), 0);
  const std::vector<std::string> expected = {
      "SetExposureTime 1000", "SetFrameRateControl false 0", "GetResultingFrameRate", "SetFrameRateControl true 200",
      "SetBurstFrameCount 6", "SetTriggerDelay 0",           "SetExposureTime 3000",  "SetTriggerDelay 2500",
      "SetBurstFrameCount 1", "SetFrameRateControl false 0", "SetTriggerDelay 0"};
  std::vector<std::string> settings;
  for (const std::string& call : camera.Calls()) {
    // rfind from position 0 is a prefix test. The one getter is kept because its place, after the
    // short exposure and before the rate is fixed, is part of the expected order.
    if (call.rfind("Set", 0) == 0 || call.rfind("GetResultingFrameRate", 0) == 0) settings.push_back(call);
  }
  // Gain and gamma keep their values, so only the burst settings reach the camera.
  EXPECT_EQ(settings, expected);
  for (const char* line : {"GetResultingFrameRate 200!", "SetBurstFrameCount 6!", "SetFrameRateControl to 200!",
                           "cam_triggerdelay 2.5!", "exposure_time 3!"}) {
    EXPECT_TRUE(log.Mentions(std::string("Private_Collect:") + line)) << line;
  }
}

// A camera that does not offer the burst controls has none to put back afterwards.
TEST(MaxFusionCollection, ACameraWithoutBurstControlsIsNotAFailure) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  ASSERT_EQ(rig.device->Collect3D(Fusion(2, 30)), 0);
  EXPECT_EQ(rig.left->CallsOf("SetFrameRateControl"), std::vector<std::string>{"SetFrameRateControl false 0"});
}

// A setting refused inside the loop: with in-camera bursts the loop ends and the burst count is
// put back; without them the collection ends at once and nothing is put back.
TEST(MaxFusionCollection, ASettingRefusedInTheLoop) {
  struct Case {
    bool in_camera;
    const char* refused;
    const char* message;
    std::vector<std::string> burst_counts;
    std::size_t sequences;
  };
  // The 2500 delay belongs to the second repetition, so one sequence has already run. 16000 is
  // 30000 / 2 + 1000 and is set ahead of the first trigger, so no sequence has.
  const Case cases[] = {
      {true, "SetTriggerDelay 2500", "SetTriggerDelay failed!", {"SetBurstFrameCount 6", "SetBurstFrameCount 1"}, 1},
      {false, "SetExposureTime 16000", "SetExposureTime Error", {}, 0},
  };
  for (const Case& c : cases) {
    DoubleRig rig(MakeCameraDouble(4), nullptr);
    TriggeredCameraDouble& camera = *rig.left;
    camera.max_fusion = c.in_camera;
    camera.offers_burst_controls = c.in_camera;
    camera.fps = 200.0f;
    const std::string refused = c.refused;
    // Compares the whole call text, so the SetTriggerDelay 0 of the first repetition still passes.
    camera.refuse = [refused](const std::string& call) { return call == refused ? 400 : 0; };
    EXPECT_EQ(rig.device->Collect3D(Fusion(2, 30)), 400) << c.refused;
    EXPECT_EQ(CopyLastErrorMessage(), c.message);
    EXPECT_EQ(camera.CallsOf("SetBurstFrameCount"), c.burst_counts) << c.refused;
    EXPECT_EQ(rig.board.Started().size(), c.sequences);
    const auto buffer = rig.device->TakeBuffer(4);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->data, buffer->Memory());
  }
}

// The collection's failure is the result unless putting the cameras back fails too.
TEST(MaxFusionCollection, ARestoreThatFailsOutweighsTheCollection) {
  for (const int restore : {0, 500}) {
    DoubleRig rig(MakeCameraDouble(4), nullptr);
    rig.board.trigger_result = 302;
    rig.left->refuse = [restore](const std::string& call) { return call == "SetBurstFrameCount 1" ? restore : 0; };
    EXPECT_EQ(rig.device->Collect3D(Fusion(2, 30)), restore != 0 ? restore : 302);
    // The burst count is put back before the trigger delay. A refusal there ends the restore, so
    // the delay is not sent at all; otherwise its reset is the one call seen.
    EXPECT_EQ(rig.left->CallsOf("SetTriggerDelay").size(), restore != 0 ? 0u : 1u);
  }
}

TEST(MaxFusionCollection, NoRepetitionsIsRefused) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  EXPECT_EQ(rig.device->Collect3D(Fusion(0, 30)), 416);
  EXPECT_EQ(CopyLastErrorMessage(), "fusion_set.repetitions 0 is out of range!");
  // Open is the only call recorded, so the count is checked before any setting reaches the camera.
  EXPECT_EQ(rig.left->Calls(), std::vector<std::string>{"Open"});
}

}  // namespace
}  // namespace Zelk
