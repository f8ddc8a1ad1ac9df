/*
 * Drives structured-light collections through Collect3D on camera and board doubles and checks
 * both ends: the settings with which the board was started, and the stamped frames that land in
 * the buffers. A collection settles the pattern list and the cameras first, then writes camera
 * parameters, then runs the board sequence, after which TakeBuffer hands each camera's frames over
 * once. Refusals are checked by what they leave alone: earlier buffers, the board's count of
 * starts and the cameras' recorded calls. Two tests look at what one collection leaves behind for
 * the next, in the regions and in the exposure.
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
using Testing::FrameFault;
using Testing::HoldsPatterns;
using Testing::MakeCameraDouble;
using Testing::PatternRun;
using Testing::TriggeredCameraDouble;

// Mode 1 is the default because it stands for the 20 patterns 0 to 19 that most checks here
// expect; mode 0 takes its list from custom_patterns.
CollectionParam3D Patterns(int camera_index, int pattern_mode = 1) {
  CollectionParam3D param;
  param.mode = kCollectPatterns;
  param.pattern_mode = PatternMode{pattern_mode};
  param.camera_index = camera_index;
  return param;
}

// Builds a rig holding the cameras named by the mask: 4 the left one, 2 the right one, 6 both. A
// camera left out is a null pointer, so tests that loop over both must check for it.
DoubleRig RigFor(int camera_index) {
  return DoubleRig(camera_index != 2 ? MakeCameraDouble(4) : nullptr,
                   camera_index != 4 ? MakeCameraDouble(2) : nullptr);
}

TEST(Collect3D, PatternCaptureStacksEveryCameraInPatternOrder) {
  for (const int index : {4, 2, 6}) {
    DoubleRig rig = RigFor(index);
    ASSERT_EQ(rig.device->Collect3D(Patterns(index)), 0) << index;
    const auto started = rig.board.Started();
    ASSERT_EQ(started.size(), 1u);
    const BrixSettings& settings = started[0];
    EXPECT_EQ(settings.patterns_num, 20);
    // The order of this array is the projection order, and frame k of the buffer must hold entry k
    // of it.
    EXPECT_EQ(std::vector<int>(settings.image_array, settings.image_array + 20), PatternRun(0, 20));
    EXPECT_EQ(settings.cameras, index);
    // No exposure is set by the test, so this is the default of 11 ms, in microseconds.
    EXPECT_EQ(settings.exposure_us, 11000);
    EXPECT_EQ(settings.brightness, 240);
    EXPECT_EQ(settings.rounds, 1);
    EXPECT_EQ(settings.trigger_wait, 0);
    EXPECT_EQ(settings.color, 4);
    for (const int camera : {4, 2}) {
      std::unique_ptr<Buffer> buffer = rig.device->TakeBuffer(camera);
      if ((index & camera) == 0) {
        EXPECT_EQ(buffer, nullptr);
        continue;
      }
      ASSERT_NE(buffer, nullptr) << index;
      EXPECT_EQ(buffer->count, 20);
      EXPECT_TRUE(HoldsPatterns(*buffer, PatternRun(0, 20))) << index << " " << camera;
      // The first take moved the buffer out to the caller, so a second one finds nothing.
      EXPECT_EQ(rig.device->TakeBuffer(camera), nullptr);
    }
  }
}

TEST(Collect3D, APatternListThatCannotBeCollectedLeavesTheLastBuffersInPlace) {
  DoubleRig rig = RigFor(4);
  // A good collection first, so that there are buffers and one board start for the refused ones to
  // disturb.
  ASSERT_EQ(rig.device->Collect3D(Patterns(4)), 0);
  struct Case {
    int pattern_mode;
    std::vector<std::int32_t> custom;
    int code;
  };
  // Mode 0 with an empty list is refused with 500, the code of the three modes before it. A list
  // of 33 is one over the limit of 32 and has its own code, 416.
  const Case cases[] = {{6, {}, 500}, {9, {}, 500}, {10, {}, 500}, {0, {}, 500}, {0, PatternRun(0, 33), 416}};
  for (const Case& c : cases) {
    CollectionParam3D param = Patterns(4, c.pattern_mode);
    param.custom_patterns = c.custom;
    EXPECT_EQ(rig.device->Collect3D(param), c.code) << c.pattern_mode;
  }
  // The last row's message, since each refusal replaces the one before.
  EXPECT_EQ(CopyLastErrorMessage(), "The pattern list holds 33 indices, at most 32!");
  // Still the start of the first collection: none of the refused lists reached the board.
  EXPECT_EQ(rig.board.Started().size(), 1u);
  const auto buffer = rig.device->TakeBuffer(4);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(HoldsPatterns(*buffer, PatternRun(0, 20)));
}

TEST(Collect3D, ACustomPatternListIsProjectedAsGiven) {
  DoubleRig rig = RigFor(4);
  CollectionParam3D param = Patterns(4, 0);
  // Neither ascending nor contiguous, so sorting the list or treating it as a range would show in
  // the stamps.
  param.custom_patterns = {50, 7, 21};
  ASSERT_EQ(rig.device->Collect3D(param), 0);
  EXPECT_EQ(rig.board.Started().at(0).patterns_num, 3);
  EXPECT_TRUE(HoldsPatterns(*rig.device->TakeBuffer(4), {50, 7, 21}));
}

TEST(Collect3D, TheBoardWaitsForHikvisionCamerasThatCannotSignalTheirFrameTrigger) {
  struct Case {
    int manufacturer;
    bool frame_trigger_wait;
    int trigger_wait;
  };
  // The wait of 65000 needs both conditions: manufacturer 2 and a camera without the frame trigger
  // signal. Changing either one brings it back to 0.
  for (const Case c : {Case{2, false, 65000}, Case{2, true, 0}, Case{1, false, 0}}) {
    DoubleRig rig(MakeCameraDouble(4, 8, 6, false, c.manufacturer), nullptr);
    rig.left->frame_trigger_wait = c.frame_trigger_wait;
    ASSERT_EQ(rig.device->Collect3D(Patterns(4)), 0);
    EXPECT_EQ(rig.board.Started().at(0).trigger_wait, c.trigger_wait) << c.manufacturer;
  }
}

TEST(Collect3D, AColourCameraCollectsThePlaneOfTheProjectedColour) {
  struct Case {
    int requested, color, format;
  };
  // The board is calibrated blue (4) and supports every colour; 3 names two colours.
  for (const Case c : {Case{2, 2, 4}, Case{1, 1, 2}, Case{8, 8, 1}, Case{3, 4, 5}, Case{0, 4, 5}}) {
    // The fourth argument makes this a colour camera. Each projected colour selects its own pixel
    // format: 2 gives format 4, 1 gives 2, 8 gives 1 and 4 gives 5. Requests 3 and 0 name no
    // single colour and fall back to the calibrated 4.
    DoubleRig rig(MakeCameraDouble(4, 8, 6, true), nullptr);
    CollectionParam3D param = Patterns(4);
    param.pattern_set.projector_color = c.requested;
    ASSERT_EQ(rig.device->Collect3D(param), 0) << c.requested;
    EXPECT_EQ(rig.board.Started().at(0).color, c.color) << c.requested;
    EXPECT_EQ(rig.left->CallsOf("StartGrabbing"),
              std::vector<std::string>{fmt::format("StartGrabbing {} 20", c.format)});
    // One byte per pixel: a single colour plane is stored, not the three of a BGR image.
    EXPECT_EQ(rig.device->TakeBuffer(4)->frame_bytes, 8 * 6);
  }
}

TEST(Collect3D, ASelectionThatNamesNoCameraTouchesNone) {
  struct Case {
    int cameras;  // 4, 2 or 6: which doubles the device has
    int camera_index;
    int mode;
    const char* message;
  };
  // The mask must match the cameras present: 6 and 2 fail on a device with just the left one, and
  // 3 fails even with both. The last row has a valid mask but an unknown mode, which is refused
  // without a message.
  const Case cases[] = {{4, 6, 0, "Invalid CameraIndex!"},
                        {4, 2, 0, "Invalid CameraIndex!"},
                        {6, 3, 0, "Invalid CameraIndex!"},
                        {6, 6, 3, nullptr}};
  for (const Case& c : cases) {
    DoubleRig rig = RigFor(c.cameras);
    // Clears the text of the previous row, which would otherwise hide that the unknown mode sets
    // none.
    SetLastErrorMessage("");
    CollectionParam3D param = Patterns(c.camera_index);
    param.mode = c.mode;
    EXPECT_EQ(rig.device->Collect3D(param), 500);
    EXPECT_EQ(CopyLastErrorMessage(), c.message != nullptr ? c.message : "");
    for (const auto& camera : {rig.left, rig.right}) {
      if (camera) {
        EXPECT_EQ(camera->Calls(), std::vector<std::string>{"Open"});
      }
    }
  }
}

// An entry of the device that holds no camera is refused, not used.
TEST(Collect3D, AnEntryWithoutACameraIsRefused) {
  Testing::BoardDouble board;
  CameraInfo info;
  info.index = 4;
  // The record says camera 4 while the pointer is null, so a lookup by index alone would find this
  // entry.
  IDevice device(&board, nullptr, info);
  EXPECT_EQ(device.Collect3D(Patterns(4)), 500);
  EXPECT_EQ(CopyLastErrorMessage(), "Invalid CameraIndex!");
  CollectionParam2D param;
  param.camera_index = 4;
  EXPECT_EQ(device.Collect2D(param), 500);
  // Closing also meets the entry without a camera and has to pass over it.
  device.CloseCameras();
}

// Cameras of two models keep their own regions (keep_roi): each buffer takes its own camera's size.
TEST(Collect3D, TwoCamerasOfDifferentSizesEachGetTheirOwnBuffer) {
  DoubleRig rig(MakeCameraDouble(4, 8, 6), MakeCameraDouble(2, 10, 4));
  CollectionParam3D param = Patterns(6);
  param.pattern_set.keep_roi = true;
  ASSERT_EQ(rig.device->Collect3D(param), 0);
  const auto left = rig.device->TakeBuffer(4);
  const auto right = rig.device->TakeBuffer(2);
  EXPECT_EQ(left->frame_bytes, 8 * 6);
  // 40 bytes against 48 on the left; one size used for both would give a wrong stride on one side.
  EXPECT_EQ(right->frame_bytes, 10 * 4);
  EXPECT_TRUE(HoldsPatterns(*left, PatternRun(0, 20)));
  EXPECT_TRUE(HoldsPatterns(*right, PatternRun(0, 20)));
}

TEST(Collect3D, CodesOfTwoCamerasAreAddedAndEachIsLogged) {
  DoubleRig rig = RigFor(6);
  // Two different codes make the sum 400 + 401 = 801 tell that both cameras were asked, the second
  // one even after the first had failed.
  rig.left->refuse = TriggeredCameraDouble::Refusing("SetGain", 400);
  rig.right->refuse = TriggeredCameraDouble::Refusing("SetGain", 401);
  CollectionParam3D param = Patterns(6);
  param.pattern_set.gain = 2.0f;
  LogCapture log;
  EXPECT_EQ(rig.device->Collect3D(param), 801);
  EXPECT_TRUE(log.Mentions("Private_Collect:SetGain failed on camera 4, ret=400"));
  EXPECT_TRUE(log.Mentions("Private_Collect:SetGain failed on camera 2, ret=401"));

  // With one camera failing the sum is that camera's own code, 400.
  rig.left->refuse = TriggeredCameraDouble::Refusing("SetExposureTime", 400);
  rig.right->refuse = nullptr;
  param.pattern_set.exposure_ms = 12;
  EXPECT_EQ(rig.device->Collect3D(param), 400);
  EXPECT_EQ(CopyLastErrorMessage(), "Failed To Set ExposureTime 12ms");
}

TEST(Collect3D, RegionsAreWrittenOnlyWhereTheyDiffer) {
  DoubleRig rig = RigFor(4);
  CollectionParam3D param = Patterns(4);
  ASSERT_EQ(rig.device->Collect3D(param), 0);
  // The default region equals what the camera already has, so nothing is written.
  EXPECT_TRUE(rig.left->CallsOf("SetROI").empty());
  param.pattern_set.roi_width = 4;
  param.pattern_set.roi_height = 2;
  param.pattern_set.roi_x = 2;
  param.pattern_set.roi_y = 1;
  ASSERT_EQ(rig.device->Collect3D(param), 0);
  EXPECT_EQ(rig.left->CallsOf("SetROI"), std::vector<std::string>{"SetROI 4 2 2 1"});
  EXPECT_EQ(rig.device->TakeBuffer(4)->frame_bytes, 4 * 2);
  // With keep_roi the requested region is ignored, even a width of 0, and the camera stays at 4 x
  // 2. The count below therefore remains at the single SetROI of the step before.
  param.pattern_set.keep_roi = true;
  param.pattern_set.roi_width = 0;
  ASSERT_EQ(rig.device->Collect3D(param), 0);
  EXPECT_EQ(rig.left->CallsOf("SetROI").size(), 1u);
}

// 3D collections of two models on one device take turns: a sequence never starts while another runs.
TEST(Collect3D, CollectionsOnOneDeviceTakeTurns) {
  DoubleRig rig = RigFor(6);
  int results[2] = {-1, -1};
  // The second thread uses the right camera and mode 5, the main thread the left camera and mode
  // 1: different cameras do not let the sequences overlap, as the board is shared.
  std::thread others([&] {
    for (int i = 0; i < 3; ++i) results[1] = rig.device->Collect3D(Patterns(2, 5));
  });
  for (int i = 0; i < 3; ++i) results[0] = rig.device->Collect3D(Patterns(4));
  others.join();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_FALSE(rig.board.overlapped);
  EXPECT_EQ(rig.board.Started().size(), 6u);
}

// After a 2D collection with automatic exposure, the camera's kept exposure is the one the
// automatic exposure left, so the next 3D collection really sets its own.
TEST(Collect3D, AnExposureAfterAutomaticExposureIsNotSkippedAsAlreadySet) {
  // Covers cameras whose exposure getter refreshes the kept value and those where it does not; the
  // result may not depend on it.
  for (const bool getter_keeps : {true, false}) {
    DoubleRig rig = RigFor(4);
    TriggeredCameraDouble& camera = *rig.left;
    camera.getter_keeps_exposure = getter_keeps;
    ASSERT_EQ(rig.device->Collect3D(Patterns(4)), 0);
    EXPECT_EQ(camera.sensor_exposure_us, 11000.0f);
    CollectionParam2D still;
    still.camera_index = 4;
    still.auto_exposure = true;
    camera.QueueSoftwareFrame(camera.FilledFrame(9));
    ASSERT_EQ(rig.device->Collect2D(still), 0);
    EXPECT_FALSE(camera.auto_exposure_on);
    // Switching automatic exposure off leaves the sensor at the value it had found, not at the
    // earlier 11 ms.
    EXPECT_EQ(camera.sensor_exposure_us, camera.auto_exposure_us);
    // Asks for the same 11 ms as the first collection. If the camera still believed that value to
    // be set, the write would be skipped and the sensor would stay at the automatic exposure.
    ASSERT_EQ(rig.device->Collect3D(Patterns(4)), 0);
    EXPECT_EQ(camera.sensor_exposure_us, 11000.0f) << getter_keeps;
  }
}

}  // namespace
}  // namespace Zelk
