/*
 * Drives simulated cameras end to end: trigger edges sent on the rig's channel, or software
 * trigger commands, become frames that reach a FrameCollector through the camera's sink. A camera
 * takes a board edge only while it is acquiring, with trigger mode on, the source on Line0 and its
 * own bit in the edge's mask. Frames arrive asynchronously, so the tests wait for a frame count or
 * poll a camera counter before they read results. Faults come from the rig description or from
 * ArmFault and change a chosen frame, open or feature access.
 */
#include "sim/camera_sdk/common/sim_camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "sim/render/pattern_bank.h"
#include "support/camera_test_rig.h"

namespace Zelk::Sim {
namespace {

using Testing::ArmForHardwareTrigger;
using Testing::Cameras;
using Testing::Edge;
using Testing::FrameCollector;
using Testing::SendEvent;
using Testing::SmallCamera;
using Testing::TestRig;

// Keeps the order of arrival, so comparing the result with a plain vector checks sequence and
// content at once.
std::vector<int> Patterns(const std::vector<FrameStamp>& stamps) {
  std::vector<int> out;
  for (const FrameStamp& s : stamps) out.push_back(s.pattern_index);
  return out;
}

std::vector<uint32_t> Counters(const std::vector<FrameStamp>& stamps) {
  std::vector<uint32_t> out;
  for (const FrameStamp& s : stamps) out.push_back(s.frame_counter);
  return out;
}

// Pattern, board sequence and camera counter are three separate numberings: the edges carry
// patterns 10 to 14 and sequences 70 to 74, while the camera counts its own frames from 1. The
// fifth stamp therefore holds pattern 14, sequence 74 and counter 5.
TEST(SimCamera, BoardEdgesBecomeFramesStampedInOrder) {
  TestRig rig(Cameras{SmallCamera("C0")});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  for (uint16_t k = 0; k < 5; ++k) ASSERT_EQ(SendEvent(rig.channel(), Edge(static_cast<uint16_t>(10 + k), 70 + k)), 1);
  ASSERT_TRUE(frames.WaitFor(5));
  const std::vector<FrameStamp> stamps = frames.Stamps();
  EXPECT_EQ(Patterns(stamps), (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_EQ(Counters(stamps), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(stamps[4].trigger_sequence, 74u);
  const SimFrame first = frames.Frames()[0];
  EXPECT_EQ(first.width, 64);
  EXPECT_EQ(first.height, 48);
  // Mono8 takes one byte per pixel, so a 64 by 48 frame is 3072 bytes with no padding between
  // rows.
  EXPECT_EQ(first.data.size(), 64u * 48u);
  EXPECT_EQ(first.format, SimPixelFormat::Mono8);
  EXPECT_EQ(first.frame_number, 1u);
  EXPECT_FALSE(first.incomplete);
  EXPECT_EQ(first.data[100], 10);  // the pattern index fills the frame beyond the stamp
  EXPECT_EQ(camera->FrameCounter(), 5u);
  EXPECT_EQ(camera->FramesSent(), 5u);
}

// Each case sends three edges the camera must not take, then arms it properly and sends one it
// must take. Edges that carry the camera's bit (mask 4) but meet the wrong state count as ignored;
// edges for another bit, or for no camera, leave no trace in the counter.
TEST(SimCamera, TakesOnlyEdgesOfItsBitInTriggerModeFromTheWiredLine) {
  struct Case {
    const char* what;
    const char* mode;
    const char* source;
    uint16_t mask;
    bool acquiring;
    bool counted;  // an edge on the camera's bit that it did not take
  };
  const Case cases[] = {
      {"trigger mode off", "Off", "Line0", 4, true, true},
      {"another line", "On", "Line1", 4, true, true},
      {"software source", "On", "Software", 4, true, true},
      {"not acquiring", "On", "Line0", 4, false, true},
      {"the other camera's bit", "On", "Line0", 2, true, false},
      {"projection without cameras", "On", "Line0", 0, true, false},
  };
  for (const Case& c : cases) {
    TestRig rig(Cameras{SmallCamera("C0")});
    auto camera = rig.Camera();
    FrameCollector frames;
    ASSERT_EQ(camera->Open("test"), SimStatus::Ok);
    camera->SetSink(frames.Sink());
    ASSERT_EQ(camera->SetEnumEntry("TriggerMode", c.mode), SimStatus::Ok);
    ASSERT_EQ(camera->SetEnumEntry("TriggerSource", c.source), SimStatus::Ok);
    if (c.acquiring) {
      ASSERT_EQ(camera->StartAcquisition(), SimStatus::Ok);
    }
    for (uint32_t k = 0; k < 3; ++k) SendEvent(rig.channel(), Edge(1, k, c.mask));
    // Waits up to about 2 s until the camera has handled all three edges, because arming it
    // earlier could turn a late one into a frame. The uncounted cases skip the wait: their mask
    // excludes the camera in whatever mode the edges find it.
    for (int i = 0; i < 400 && c.counted && camera->EdgesIgnored() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(camera->SetEnumEntry("TriggerMode", "On"), SimStatus::Ok);
    ASSERT_EQ(camera->SetEnumEntry("TriggerSource", "Line0"), SimStatus::Ok);
    // Five of the six cases are already acquiring here, so starting a second time has to answer Ok
    // as well.
    ASSERT_EQ(camera->StartAcquisition(), SimStatus::Ok);
    SendEvent(rig.channel(), Edge(9, 3));
    ASSERT_TRUE(frames.WaitFor(1)) << c.what;
    // Pattern 9 as the first frame, with counter 1, shows that none of the three earlier edges
    // made a frame or used up a number.
    EXPECT_EQ(Patterns(frames.Stamps()), std::vector<int>{9}) << c.what;
    EXPECT_EQ(camera->FrameCounter(), 1u) << c.what;
    EXPECT_EQ(camera->EdgesIgnored(), c.counted ? 3u : 0u) << c.what;
  }
}

TEST(SimCamera, SoftwareTriggerFiresOneFrameAndSeesWhatTheProjectorShows) {
  TestRig rig(Cameras{SmallCamera("C0")});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  ASSERT_EQ(camera->SetEnumEntry("TriggerSource", "Software"), SimStatus::Ok);
  ASSERT_EQ(camera->Execute("TriggerSoftware"), SimStatus::Ok);
  ASSERT_TRUE(frames.WaitFor(1));
  // A board edge is not the software source, but it tells the camera what the projector shows, which
  // lights the next software frame.
  auto lit = Edge(20, 5);
  // The pattern lasts 2 s, so it is still showing when the software trigger fires after the poll
  // below, which gives up after about 1 s.
  lit.exposure_us = 2000000;
  SendEvent(rig.channel(), lit);
  // The edge makes no frame to wait for, so the ignored count is the sign that the camera has seen
  // it. Triggering sooner could expose the frame before the camera knows about pattern 20.
  for (int i = 0; i < 200 && camera->EdgesIgnored() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(camera->Execute("TriggerSoftware"), SimStatus::Ok);
  ASSERT_TRUE(frames.WaitFor(2));
  const std::vector<SimFrame> got = frames.Frames();
  EXPECT_TRUE(got[0].software_trigger);
  // No edge had arrived before the first trigger, so there is no pattern to report and the index
  // is -1.
  EXPECT_EQ(got[0].pattern_index, -1);
  EXPECT_EQ(got[1].pattern_index, 20);
  EXPECT_EQ(Counters(frames.Stamps()), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(camera->EdgesIgnored(), 1u);
}

// One fault and the deliveries it should lead to. The two vectors run in parallel, one entry per
// frame that arrives, so a missing frame shortens both and an extra one lengthens both.
struct FaultCase {
  FaultPlan fault;
  std::vector<int> patterns;  // of the frames in arrival order, after edges of patterns 0, 1 and 2
  std::vector<uint32_t> counters;
  // The default of -1 equals no loop index, so every frame of such a case must be complete.
  int incomplete = -1;  // the arrival position of an incomplete frame
};

// Each fault strikes the second frame. A missing frame still uses its number, so the counters read
// 1, 3; a late one keeps counter 2 but arrives after 3. An extra frame repeats pattern 1 under a
// new number, which moves pattern 2 to counter 4. A counter reset restarts at 1 on the struck
// frame, giving 1, 1, 2, and a disconnect leaves just the first frame.
TEST(SimCamera, EachFrameFaultShowsInTheDeliveredFrames) {
  const FaultCase cases[] = {
      {{"incomplete", 2, "", 0}, {0, 1, 2}, {1, 2, 3}, 1},     {{"missing", 2, "", 0}, {0, 2}, {1, 3}, -1},
      {{"late", 2, "", 300}, {0, 2, 1}, {1, 3, 2}, -1},        {{"extra", 2, "", 0}, {0, 1, 1, 2}, {1, 2, 3, 4}, -1},
      {{"counter_reset", 2, "", 0}, {0, 1, 2}, {1, 1, 2}, -1}, {{"disconnect", 2, "", 0}, {0}, {1}, -1},
  };
  for (const FaultCase& c : cases) {
    TestRig rig(Cameras{SmallCamera("C0", {{"port_type", 2}})});
    auto camera = rig.Camera();
    FrameCollector frames;
    ArmForHardwareTrigger(*camera, frames);
    camera->ArmFault(c.fault);
    SendEvent(rig.channel(), Edge(0, 0));
    // The first frame is in hand before the struck one is triggered, so the disconnect case can
    // expect exactly one frame however the drop treats frames in flight.
    ASSERT_TRUE(frames.WaitFor(1)) << c.fault.kind;
    for (uint16_t k = 1; k < 3; ++k) SendEvent(rig.channel(), Edge(k, k));
    // For the disconnect case this count is 1 and already reached; for the late case it holds the
    // closing edge back until the delayed frame is in.
    ASSERT_TRUE(frames.WaitFor(c.patterns.size())) << c.fault.kind;
    // Nothing more comes: a further taken edge is the next frame.
    if (c.fault.kind != "disconnect") {
      SendEvent(rig.channel(), Edge(7, 3));
      ASSERT_TRUE(frames.WaitFor(c.patterns.size() + 1)) << c.fault.kind;
    }
    std::vector<FrameStamp> stamps = frames.Stamps();
    std::vector<SimFrame> got = frames.Frames();
    if (c.fault.kind != "disconnect") {
      EXPECT_EQ(stamps.back().pattern_index, 7) << c.fault.kind;
      // The closing frame of pattern 7 has done its work as an end marker, so it leaves both lists
      // before they are compared with the expected ones.
      stamps.pop_back();
      got.pop_back();
    }
    EXPECT_EQ(Patterns(stamps), c.patterns) << c.fault.kind;
    EXPECT_EQ(Counters(stamps), c.counters) << c.fault.kind;
    for (size_t i = 0; i < got.size(); ++i) {
      const bool incomplete = static_cast<int>(i) == c.incomplete;
      EXPECT_EQ(got[i].incomplete, incomplete) << c.fault.kind << " frame " << i;
      EXPECT_EQ(got[i].lost_packets, incomplete ? 3u : 0u) << c.fault.kind;
      if (incomplete) {
        // The struck frame belongs to pattern 1, whose index would otherwise fill the frame to its
        // end, so a 0 in the last byte can only mean lost data.
        EXPECT_EQ(got[i].data.back(), 0) << "the lost half is empty";
      }
    }
  }
}

// Losing the connection does not close the camera: IsOpen stays true while feature and memory
// access answer Disconnected. After Close, Open is refused too, until SetConnected plugs the
// camera back in.
TEST(SimCamera, DisconnectedCameraRefusesEverythingUntilPluggedIn) {
  TestRig rig(Cameras{SmallCamera("C0")});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  camera->ArmFault(FaultPlan{"disconnect", 1, "", 0});
  SendEvent(rig.channel(), Edge(0, 0));
  // The fault takes effect only once the camera handles the edge, so the test polls for up to
  // about 2 s instead of checking straight after the send.
  for (int i = 0; i < 400 && camera->IsConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(camera->IsConnected());
  EXPECT_TRUE(camera->IsOpen());
  double exposure = 0.0;
  EXPECT_EQ(camera->GetFloat("ExposureTime", &exposure), SimStatus::Disconnected);
  uint8_t byte = 0;
  EXPECT_EQ(camera->ReadMemory(0, &byte, 1), SimStatus::Disconnected);
  camera->Close();
  EXPECT_EQ(camera->Open("test"), SimStatus::Disconnected);
  camera->SetConnected(true);
  EXPECT_EQ(camera->Open("test"), SimStatus::Ok);
  EXPECT_EQ(camera->FrameCounter(), 0u);
}

// Ownership blocks an open in three ways here: a first opener inside the program, a one-time
// fault, and an owner named in the rig that stands for another program.
TEST(SimCamera, OpenIsExclusiveAndOpenFaultsStrikeOnce) {
  TestRig rig(Cameras{SmallCamera("C0"), SmallCamera("C1", {{"owner", "another program"}})});
  auto camera = rig.Camera(0);
  EXPECT_TRUE(camera->IsAccessible());
  ASSERT_EQ(camera->Open("first"), SimStatus::Ok);
  EXPECT_EQ(camera->Owner(), "first");
  EXPECT_FALSE(camera->IsAccessible());
  EXPECT_EQ(camera->Open("second"), SimStatus::Occupied);
  camera->Close();
  EXPECT_EQ(camera->Owner(), "");

  camera->ArmFault(FaultPlan{"occupied", 1, "", 0});
  camera->ArmFault(FaultPlan{"usb2", 1, "", 0});
  // Both faults are armed, yet this refused open uses up only "occupied". The link stays Usb3
  // until an open succeeds, and that one comes up as Usb2.
  EXPECT_EQ(camera->Open("first"), SimStatus::Occupied);
  EXPECT_EQ(camera->Link(), UsbLink::Usb3);
  EXPECT_EQ(camera->Open("first"), SimStatus::Ok);
  EXPECT_EQ(camera->Link(), UsbLink::Usb2);
  camera->Close();

  auto held = rig.Camera(1);
  EXPECT_EQ(held->Owner(), "another program");
  EXPECT_EQ(held->Open("first"), SimStatus::Occupied);
  // Once the outside owner is taken away, the same Open that was just refused goes through.
  held->SetExternalOwner("");
  EXPECT_EQ(held->Open("first"), SimStatus::Ok);
}

// A feature fault is used up by one access to the feature it names, so repeating the identical
// call succeeds. The Gain fault comes from the rig description and the ExposureTime fault is armed
// at run time; both behave alike.
TEST(SimCamera, FeatureFaultsStrikeOnTheNextAccess) {
  TestRig rig(Cameras{SmallCamera("C0", {{"faults", {{{"kind", "refuse_feature"}, {"feature", "Gain"}}}}})});
  auto camera = rig.Camera();
  ASSERT_EQ(camera->Open("test"), SimStatus::Ok);
  EXPECT_EQ(camera->SetFloat("Gain", 3.0), SimStatus::Refused);
  EXPECT_EQ(camera->SetFloat("Gain", 3.0), SimStatus::Ok);
  camera->ArmFault(FaultPlan{"missing_feature", 1, "ExposureTime", 0});
  double value = 0.0;
  EXPECT_EQ(camera->GetFloat("ExposureTime", &value), SimStatus::NotAvailable);
  EXPECT_EQ(camera->GetFloat("ExposureTime", &value), SimStatus::Ok);
  EXPECT_EQ(value, 1000.0);
}

TEST(SimCamera, RegionLimitsFollowEachOtherAndUserSetLoadRestores) {
  TestRig rig(Cameras{SmallCamera("C0")});
  auto camera = rig.Camera();
  ASSERT_EQ(camera->Open("test"), SimStatus::Ok);
  IntRange range;
  ASSERT_EQ(camera->GetIntRange("OffsetX", &range), SimStatus::Ok);
  // Offset and width share the 64 pixel sensor width, so at full width the offset has no room at
  // all.
  EXPECT_EQ(range.max, 0);
  EXPECT_EQ(camera->SetInt("Width", 40), SimStatus::OutOfRange);  // 32 + 16 k only
  EXPECT_EQ(camera->SetInt("Width", 32), SimStatus::Ok);
  EXPECT_EQ(camera->SetInt("OffsetX", 36), SimStatus::OutOfRange);  // steps of 8
  EXPECT_EQ(camera->SetInt("OffsetX", 32), SimStatus::Ok);
  ASSERT_EQ(camera->GetIntRange("Width", &range), SimStatus::Ok);
  EXPECT_EQ(range.min, 32);
  // The limit works in both directions: with OffsetX at 32 only 64 - 32 = 32 pixels remain, so a
  // width of 48 would end at 80 and is refused although it fits the step.
  EXPECT_EQ(range.max, 32);
  EXPECT_EQ(camera->SetInt("Width", 48), SimStatus::OutOfRange);
  EXPECT_EQ(camera->SetInt("Height", 16), SimStatus::Ok);
  int64_t payload = 0;
  ASSERT_EQ(camera->GetInt("PayloadSize", &payload), SimStatus::Ok);
  EXPECT_EQ(payload, 32 * 16);
  EXPECT_EQ(camera->SetInt("PayloadSize", 1), SimStatus::NotWritable);

  FrameCollector frames;
  camera->SetSink(frames.Sink());
  ASSERT_EQ(camera->SetEnumNumber("TriggerMode", 1), SimStatus::Ok);
  // Entry number 7 is the software source, as the TriggerSoftware command below relies on it to
  // make a frame.
  ASSERT_EQ(camera->SetEnumNumber("TriggerSource", 7), SimStatus::Ok);
  ASSERT_EQ(camera->Execute("AcquisitionStart"), SimStatus::Ok);
  ASSERT_EQ(camera->Execute("TriggerSoftware"), SimStatus::Ok);
  ASSERT_TRUE(frames.WaitFor(1));
  const SimFrame frame = frames.Frames()[0];
  EXPECT_EQ(frame.width, 32);
  EXPECT_EQ(frame.height, 16);
  EXPECT_EQ(frame.offset_x, 32);
  EXPECT_EQ(frame.data.size(), 32u * 16u);

  // No stop command has been sent before this. The load brings the width back from 32 to 64 and
  // the trigger mode from On to Off.
  ASSERT_EQ(camera->Execute("UserSetLoad"), SimStatus::Ok);
  int64_t width = 0;
  ASSERT_EQ(camera->GetInt("Width", &width), SimStatus::Ok);
  EXPECT_EQ(width, 64);
  std::string mode;
  ASSERT_EQ(camera->GetEnum("TriggerMode", &mode, nullptr), SimStatus::Ok);
  EXPECT_EQ(mode, "Off");

  const std::vector<FeatureWrite> writes = camera->FeatureWrites();
  ASSERT_GE(writes.size(), 3u);
  // The log keeps refused writes too, with the value as text. Its first entry is the failed Width
  // of 40, so the range query made before it is not recorded.
  EXPECT_EQ(writes[0].name, "Width");
  EXPECT_EQ(writes[0].value, "40");
  EXPECT_EQ(writes[0].status, SimStatus::OutOfRange);
}

// Memory can be read only while the camera is open. The rig places text at one address, and bytes
// that nobody wrote read as zero, which is also what ends the text for the string comparison.
TEST(SimCamera, UserMemoryHoldsTheRigContentsAndKeepsWrites) {
  TestRig rig(
      Cameras{SmallCamera("C0", {{"user_memory", {{"contents", {{{"address", 0x400000}, {"text", "{\"a\":1}"}}}}}}})});
  auto camera = rig.Camera();
  char text[16] = {};
  EXPECT_EQ(camera->ReadMemory(0x400000, text, sizeof(text)), SimStatus::NotOpen);
  ASSERT_EQ(camera->Open("test"), SimStatus::Ok);
  ASSERT_EQ(camera->ReadMemory(0x400000, text, sizeof(text)), SimStatus::Ok);
  EXPECT_STREQ(text, "{\"a\":1}");
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(camera->WriteMemory(0x40FFE, bytes, sizeof(bytes)), SimStatus::Ok);  // across a page boundary
  uint8_t back[8] = {};
  // Reads one byte more on either side of the six written, from 0x40FFD to 0x41004, to show that
  // the write across 0x41000 left its neighbours at 0.
  ASSERT_EQ(camera->ReadMemory(0x40FFD, back, sizeof(back)), SimStatus::Ok);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 0}));
  // Only the first 4 of these 8 bytes lie below 0x401000, and the whole read is refused rather
  // than cut short.
  EXPECT_EQ(camera->ReadMemory(0x401000 - 4, back, 8), SimStatus::InvalidArgument);
  EXPECT_EQ(camera->ReadMemory(0, nullptr, 4), SimStatus::InvalidArgument);
}

TEST(SimCamera, SceneFramesShowTheBoardPatternUnderExposureAndGain) {
  TestRig rig(Cameras{SmallCamera("C0", {{"frames", "scene"}})});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  // The width has to shrink before the offset moves: at the full 64 pixels no OffsetX but 0 is
  // allowed, while 32 leaves room for 16.
  ASSERT_EQ(camera->SetInt("Width", 32), SimStatus::Ok);
  ASSERT_EQ(camera->SetInt("OffsetX", 16), SimStatus::Ok);
  SendEvent(rig.channel(), Edge(20, 0));  // white
  SendEvent(rig.channel(), Edge(45, 1));  // nothing
  // Both frames must be in before the gain changes, so that only the third one is taken with it.
  ASSERT_TRUE(frames.WaitFor(2));
  // Gain is in decibels: 20 log10(2), about 6.02 dB, doubles the signal.
  ASSERT_EQ(camera->SetFloat("Gain", 20.0 * std::log10(2.0)), SimStatus::Ok);
  SendEvent(rig.channel(), Edge(20, 2));
  ASSERT_TRUE(frames.WaitFor(3));
  const std::vector<SimFrame> got = frames.Frames();

  // The same picture straight from the renderer: 1 ms of exposure, full brightness for 3 ms of pattern.
  Rig loaded;
  std::string error;
  ASSERT_TRUE(LoadRigFile(rig.path(), &loaded, &error)) << error;
  SceneRenderer renderer;
  // The region repeats the camera's settings: offset 16 and 0, size 32 by 48. With any other
  // region the pictures could not match byte for byte.
  ASSERT_TRUE(renderer.Prepare(loaded, 0, Roi{16, 0, 32, 48}, &error)) << error;
  std::vector<uint8_t> expected(32 * 48);
  renderer.RenderImage(BoardPattern(20, loaded.board, loaded.projector), Exposure{1.0, 1.0, 1.0}, 1, expected.data());
  EXPECT_EQ(got[0].data, expected);
  double lit = 0.0, dark = 0.0, doubled = 0.0;
  for (size_t i = 0; i < expected.size(); ++i) {
    lit += got[0].data[i];
    dark += got[1].data[i];
    doubled += got[2].data[i];
  }
  EXPECT_GT(lit, 5.0 * dark);
  // Sums over the whole picture are compared, with 5 hundredths of slack, because single pixels
  // are rounded to whole numbers.
  EXPECT_NEAR(doubled / lit, 2.0, 0.05);
}

// The same white pattern is taken once under red light and once under the edge's default light, so
// the second frame serves as the reference for the first.
TEST(SimCamera, ColourCameraSendsBayerFramesLitInTheProjectorsColour) {
  TestRig rig(Cameras{SmallCamera("C0", {{"frames", "scene"}, {"colour", true}})});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  std::string format;
  ASSERT_EQ(camera->GetEnum("PixelFormat", &format, nullptr), SimStatus::Ok);
  EXPECT_EQ(format, "BayerRG8");
  auto red = Edge(20, 0);
  red.colour = 1;
  SendEvent(rig.channel(), red);
  SendEvent(rig.channel(), Edge(20, 1));
  ASSERT_TRUE(frames.WaitFor(2));
  const std::vector<SimFrame> got = frames.Frames();
  EXPECT_EQ(got[0].format, SimPixelFormat::BayerRG8);
  // Red light: the red pixels (even row, even column) as under white light, the blue ones in the dark.
  const size_t red_pixel = 20 * 64 + 30;
  // Indexes are row times 64 plus column: row 20, column 30 is a red pixel in the RGGB mosaic, and
  // row 21, column 31, odd in both, is a blue one.
  const size_t blue_pixel = 21 * 64 + 31;
  EXPECT_EQ(got[0].data[red_pixel], got[1].data[red_pixel]);
  // The blue pixel must fall below a quarter of its value in the reference frame. The product is
  // computed as int, so it cannot wrap at 255.
  EXPECT_LT(got[0].data[blue_pixel] * 4, got[1].data[blue_pixel]);
}

// The exposure of 200000 us, or 0.2 s, keeps the frames of the four edges unfinished when the sink
// is removed and the camera closed, so none may reach the collector.
TEST(SimCamera, CloseEndsDeliveryWithFramesInFlight) {
  TestRig rig(Cameras{SmallCamera("C0", {{"features", {{"ExposureTime", {{"value", 200000}}}}}})});
  auto camera = rig.Camera();
  FrameCollector frames;
  ArmForHardwareTrigger(*camera, frames);
  for (uint16_t k = 0; k < 4; ++k) SendEvent(rig.channel(), Edge(k, k));
  camera->SetSink(nullptr);
  camera->Close();
  EXPECT_TRUE(frames.Frames().empty());
  EXPECT_FALSE(camera->IsOpen());
  // A camera dropped while open closes itself.
  ArmForHardwareTrigger(*camera, frames);
  SendEvent(rig.channel(), Edge(0, 9));
  // The camera goes away with its last edge only just sent, so its teardown has to cope with a
  // frame in progress.
  camera.reset();
}

}  // namespace
}  // namespace Zelk::Sim
