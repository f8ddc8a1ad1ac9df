/*
 * Runs single-image collections against a simulated board and camera doubles, through the device's
 * Collect2D and TakeBuffer. An unlit grab reads frames queued beforehand in the camera double,
 * while a lit one starts a projection sequence on the board. The stamp found in the buffer tells
 * which of the two paths supplied the image, and the recorded calls show what was touched or put
 * back. The last test runs lit stills against 3D collections from a second thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "acquisition/idevice.h"
#include "collection_checks.h"
#include "foundation/last_error.h"
#include "support/double_rig.h"
#include "support/log_capture.h"

namespace Zelk {
namespace {

using Testing::DoubleRig;
using Testing::DuetRig;
using Testing::HoldsPatterns;
using Testing::MakeCameraDouble;
using Testing::TriggeredCameraDouble;

// The camera index is a mask: 4 is the left camera, 2 the right one and 6 both.
CollectionParam2D Still(int camera_index, bool use_projector) {
  CollectionParam2D param;
  param.use_projector = use_projector;
  param.pixel_format = PixelFormat_Mono;
  param.brightness = 200;
  param.exposure_ms = 20;
  param.gamma = 1.0f;
  param.camera_index = camera_index;
  return param;
}

// Gives each camera present one frame stamped 99, a value that differs from the projected pattern
// 20, so a test can tell a software grab from a lit one. Must run before an unlit Collect2D, whose
// frame comes from this queue.
void QueueStills(DoubleRig& rig) {
  for (const auto& camera : {rig.left, rig.right}) {
    if (camera) camera->QueueSoftwareFrame(camera->FilledFrame(TriggeredCameraDouble::StampOf(99)));
  }
}

TEST(Collect2D, BothCamerasOnAOneCameraDeviceIsRefusedUntouched) {
  DoubleRig rig(MakeCameraDouble(4), nullptr);
  EXPECT_EQ(rig.device->Collect2D(Still(6, false)), 500);
  EXPECT_EQ(CopyLastErrorMessage(), "Invalid CameraIndex!");
  // The call made while the rig was built is the only one recorded, so the refusal came before any
  // camera was used.
  EXPECT_EQ(rig.left->Calls(), std::vector<std::string>{"Open"});
}

TEST(Collect2D, SoftwareAndProjectorGrabsFillOneFramePerCamera) {
  for (const bool lit : {false, true}) {
    DoubleRig rig = DuetRig();
    QueueStills(rig);
    // Asserted because the buffers taken below exist only after a successful collection.
    ASSERT_EQ(rig.device->Collect2D(Still(6, lit)), 0) << lit;
    for (const int index : {4, 2}) {
      const auto buffer = rig.device->TakeBuffer(index);
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(buffer->count, 1);
      EXPECT_TRUE(HoldsPatterns(*buffer, {lit ? 20 : 99})) << lit;
    }
    // The two paths exclude each other: a lit grab starts one board sequence and no Capture, an
    // unlit one the reverse.
    EXPECT_EQ(rig.board.Started().size(), lit ? 1u : 0u);
    EXPECT_EQ(rig.left->CallsOf("Capture").size(), lit ? 0u : 1u);
  }
}

// Automatic exposure is on for the collection only, on both cameras, whatever path it ends by.
TEST(Collect2D, AutomaticExposureIsSwitchedOffOnEveryPath) {
  struct Case {
    const char* name;
    bool lit;
    const char* right_refuses;
    int code;
  };
  // The refusals come from the right camera while the left one accepts, so the left has to be
  // undone although nothing failed on it.
  const Case cases[] = {
      {"software grab", false, "", 0},
      {"projector grab", true, "", 0},
      {"gain refused", false, "SetGain", 400},
      {"automatic exposure refused by the right camera", false, "OpenAutoExposureTime", 400},
      {"capture refused", false, "Capture", 400},
  };
  for (const Case& c : cases) {
    DoubleRig rig = DuetRig();
    QueueStills(rig);
    rig.right->refuse = TriggeredCameraDouble::Refusing(c.right_refuses, 400);
    CollectionParam2D param = Still(6, c.lit);
    param.auto_exposure = true;
    param.gain = 1.5f;
    EXPECT_EQ(rig.device->Collect2D(param), c.code) << c.name;
    for (const auto& camera : {rig.left, rig.right}) {
      EXPECT_FALSE(camera->auto_exposure_on) << c.name;
      // Exactly one call per camera, also on the right one when it refused to switch automatic
      // exposure on.
      EXPECT_EQ(camera->CallsOf("CloseAutoExposureTime").size(), 1u) << c.name;
    }
  }
}

TEST(Collect2D, AColourImageLitByTheProjectorUsesWhiteLight) {
  struct Case {
    int hardware_version;
    int supported;
    int pattern;  // 0: grabbed without the projector
  };
  // Support mask 15 includes the white bit 8, mask 4 does not. With white available, hardware
  // version 2 projects pattern 20 and version 3 pattern 16; without it the collection still
  // succeeds, but unlit.
  for (const Case c : {Case{2, 15, 20}, Case{3, 15, 16}, Case{2, 4, 0}}) {
    DoubleRig rig(MakeCameraDouble(4, 8, 6, true), nullptr);
    rig.board.m_brix_info.hardware_version = c.hardware_version;
    rig.board.m_brix_info.projector_support_color = c.supported;
    // Needed by the row that ends up without the projector, where the image is a software grab.
    rig.left->QueueSoftwareFrame(rig.left->FilledFrame(50));
    CollectionParam2D param = Still(4, true);
    param.pixel_format = PixelFormat_BGR;
    // A request for colour 4 that the colour image overrides: the board is expected to start with
    // 8.
    param.projector_color = 4;
    LogCapture log;
    ASSERT_EQ(rig.device->Collect2D(param), 0);
    // Three bytes for each of the 8 x 6 pixels, 144 in all.
    EXPECT_EQ(rig.device->TakeBuffer(4)->frame_bytes, 3 * 8 * 6);
    if (c.pattern == 0) {
      EXPECT_TRUE(rig.board.Started().empty());
      EXPECT_TRUE(log.Mentions("Collect2D:2D Caputre Not Support Use Projector"));
      continue;
    }
    const auto started = rig.board.Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].color, 8);
    EXPECT_EQ(started[0].image_array[0], c.pattern);
    EXPECT_EQ(started[0].patterns_num, 1);
  }
}

TEST(Collect2D, AMonoImageLitByTheProjectorUsesTheRequestedColour) {
  DoubleRig rig = DuetRig();
  CollectionParam2D param = Still(6, true);
  param.projector_color = 2;
  ASSERT_EQ(rig.device->Collect2D(param), 0);
  const BrixSettings settings = rig.board.Started().at(0);
  EXPECT_EQ(settings.color, 2);
  EXPECT_EQ(settings.cameras, 6);
  EXPECT_EQ(settings.brightness, 200);
  // The 20 ms of the request reach the board in microseconds.
  EXPECT_EQ(settings.exposure_us, 20000);
  EXPECT_EQ(settings.rounds, 1);
}

// Nothing is allocated or grabbed while a camera's frame size is unknown.
TEST(Collect2D, AnUnknownFrameSizeStopsBeforeTheGrab) {
  DoubleRig rig = DuetRig();
  QueueStills(rig);
  // The left camera has a frame queued and refuses nothing, so a missing Capture on it shows that
  // the collection stopped on the right camera's size.
  rig.right->refuse = TriggeredCameraDouble::Refusing("GetWidth", 203);
  EXPECT_EQ(rig.device->Collect2D(Still(6, false)), 203);
  EXPECT_EQ(rig.device->TakeBuffer(4), nullptr);
  EXPECT_TRUE(rig.left->CallsOf("Capture").empty());
}

TEST(Collect2D, TwoCamerasOfDifferentMaximaShareTheRegionOrKeepTheirOwn) {
  for (const bool keep : {false, true}) {
    DoubleRig rig(MakeCameraDouble(4, 8, 6), MakeCameraDouble(2, 10, 4));
    // Regions of 8 x 6 and 10 x 4 share 8 x 4, the smaller of each dimension; with keep_roi they
    // stay as they are. The queued frames must have the size in force at the grab, hence the
    // table.
    const int sizes[2][2] = {{keep ? 8 : 8, keep ? 6 : 4}, {keep ? 10 : 8, 4}};
    rig.left->QueueSoftwareFrame({std::vector<std::uint8_t>(sizes[0][0] * sizes[0][1], 1), sizes[0][0], sizes[0][1]});
    rig.right->QueueSoftwareFrame({std::vector<std::uint8_t>(sizes[1][0] * sizes[1][1], 2), sizes[1][0], sizes[1][1]});
    CollectionParam2D param = Still(6, false);
    param.keep_roi = keep;
    ASSERT_EQ(rig.device->Collect2D(param), 0);
    // The left camera's widest and the right camera's highest region, unless each keeps its own.
    EXPECT_EQ(rig.left->CallsOf("SetROI"),
              keep ? std::vector<std::string>{} : std::vector<std::string>{"SetROI 8 4 0 0"});
    // 48 bytes when the region is kept, 32 when it is shared.
    EXPECT_EQ(rig.device->TakeBuffer(4)->frame_bytes, keep ? 8 * 6 : 8 * 4);
    EXPECT_EQ(rig.device->TakeBuffer(2)->frame_bytes, keep ? 10 * 4 : 8 * 4);
  }
}

TEST(Collect2D, AProjectorGrabTakesTurnsWithThreeDimensionalCollections) {
  DoubleRig rig = DuetRig();
  CollectionParam3D patterns;
  patterns.mode = kCollectPatterns;
  patterns.pattern_mode = PatternMode{1};
  patterns.camera_index = 6;
  int still_results[3] = {-1, -1, -1};
  // Stills run on this thread and pattern collections on the main one, both using the same board.
  std::thread stills([&] {
    for (int& result : still_results) result = rig.device->Collect2D(Still(6, true));
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.device->Collect3D(patterns), 0);
  stills.join();
  for (const int result : still_results) EXPECT_EQ(result, 0);
  // The board double raises this flag if a sequence starts while another runs. Three stills and
  // three pattern collections must make six sequences, one after another.
  EXPECT_FALSE(rig.board.overlapped);
  EXPECT_EQ(rig.board.Started().size(), 6u);
}

}  // namespace
}  // namespace Zelk
