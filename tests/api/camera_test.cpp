// The Camera handle over the doubles' platform: creation codes, capture, grabbing driven by the
// Projector, and what copies and region changes may no longer do to memory.

#include <gtest/gtest.h>
#include <zelk/camera.h>
#include <zelk/projector.h>
#include <zelk/system.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fake_platform.h"

namespace Zelk::Testing {
namespace {

// Each test starts with one listed board, "A", and builds its Camera values from `device`. A
// Camera is a small value that names a slot in a shared registry, so copies and handles made
// separately can reach the same camera object. Tests that need the double behind a handle fetch it
// with CameraOf, where index 4 is the left camera.
class CameraHandle : public FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    device = ListOne(BoardRecord("A"));
  }

  // Lets the board's sequence end before the doubles go.
  void TearDown() override {
    Projector projector = Projector::Create(device);
    // Starting at 2 lets the first pass run. The wait lasts at most about one second (500 × 2 ms),
    // and a GetStatus that returns false ends it at once, so a test that destroyed its device does
    // not stall here.
    int status = 2;
    for (int i = 0; i < 500 && projector.GetStatus(&status) && status == 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FakePlatformTest::TearDown();
  }

  // Waits (at most 5 s) until the camera counts `frames`.
  static bool Grabbed(const Camera& camera, int frames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A closed camera answers -1, which counts as too few frames, so that case runs to the
    // deadline and fails rather than looping forever.
    while (camera.GetGrabbingImgBufferCount() < frames) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  Device device;
};

TEST_F(CameraHandle, CreateRefusesWhatTheDeviceCannotGive) {
  Device::Destroy(Device{});  // leaves code 301 behind
  EXPECT_EQ(Camera::Create(device, static_cast<CameraID>(3)).slot, 0u);
  EXPECT_STREQ(GetLastErrorMessage(), "camid not support 3!");
  // Still the code that Destroy left: this refusal replaces the message but not the code, so
  // callers cannot tell it from the code alone.
  EXPECT_EQ(GetLastError(), 301);
  // Public ids are not the board's camera indexes: CameraID_2 prints as 4 and is refused, although
  // the left camera has index 4 on the board.
  EXPECT_EQ(Camera::Create(device, CameraID_2).slot, 0u);
  EXPECT_STREQ(GetLastErrorMessage(), "camid not support 4!");
  EXPECT_EQ(Camera::Create(Device{}, CameraID_Left).slot, 0u);
  EXPECT_STREQ(GetLastErrorMessage(), "The device used to create Camera is invalid!");

  // A successful Create leaves the earlier code and message in place.
  const Camera left = Camera::Create(device, CameraID_Left);
  EXPECT_TRUE(left.IsValid());
  EXPECT_EQ(left.slot, 256u);
  EXPECT_STREQ(GetLastErrorMessage(), "The device used to create Camera is invalid!");
}

TEST_F(CameraHandle, CreateOnBoardsWithoutTheCamera) {
  // The two boards fail at different stages: B has no such camera in its description, while C
  // describes one but has no object for it. Only the second failure is checked for a code of its
  // own, 104.
  platform->boards = {BoardRecord("B", false), BoardRecord("C", true, 9)};
  std::vector<Device> devices;
  SystemListDevices(&devices, SystemListDeviceType::All);
  ASSERT_EQ(devices.size(), 2u);  // A went: it was no longer found
  EXPECT_EQ(Camera::Create(devices[0], CameraID_Right).slot, 0u);
  EXPECT_STREQ(GetLastErrorMessage(), "Can not find this camera on board!");

  // Described by the board but without a camera object: the slot taken goes back.
  EXPECT_EQ(Camera::Create(devices[1], CameraID_Right).slot, 0u);
  EXPECT_EQ(GetLastError(), 104);
  EXPECT_STREQ(GetLastErrorMessage(), "CameraID not support 2!");
  // All 256 places are free again. A slot leaked on this path would show as 255.
  EXPECT_EQ(Registry().cameras.FreeCount(), 256u);
}

TEST_F(CameraHandle, TheCameraSystemRunsOut) {
  std::vector<Camera> cameras;
  // Handles to one and the same camera each take a place of their own, so 256 of them use up the
  // registry and the next Create returns slot 0.
  for (int i = 0; i < 256; ++i) cameras.push_back(Camera::Create(device, CameraID_Left));
  EXPECT_TRUE(cameras.back().IsValid());
  EXPECT_EQ(Camera::Create(device, CameraID_Left).slot, 0u);
}

TEST_F(CameraHandle, OperationsOnAClosedOrInvalidCamera) {
  Camera camera = Camera::Create(device, CameraID_Left);
  EXPECT_FALSE(camera.IsOpen());
  EXPECT_FALSE(camera.SetGain(2.0f));
  EXPECT_STREQ(GetLastErrorMessage(), "Camera is not Open!");
  // Getters report failure through their return value: -1 for sizes and counts, 0.0f for the gain.
  // A caller must not take these for settings.
  EXPECT_EQ(camera.GetWidth(), -1);
  EXPECT_EQ(camera.GetGain(), 0.0f);
  EXPECT_FALSE(camera.Capture());
  EXPECT_FALSE(camera.GetCaptureImg().IsValid());
  EXPECT_EQ(camera.GetGrabbingImgBufferCount(), -1);

  Camera invalid;
  EXPECT_FALSE(invalid.IsValid());
  EXPECT_FALSE(invalid.Open());
  EXPECT_STREQ(GetLastErrorMessage(), "Camera is not valid!");
  EXPECT_FALSE(invalid.StartGrabbing(1));
  // StartGrabbing looks at the open state first, so an invalid handle gets the same message as a
  // closed one, unlike Open, which names the invalid handle.
  EXPECT_STREQ(GetLastErrorMessage(), "Camera is not Open!");

  ASSERT_TRUE(camera.Open());
  EXPECT_TRUE(camera.Close());
  EXPECT_FALSE(camera.Close());
  // Close has its own wording, with a small "o" in "open"; the comparison is exact.
  EXPECT_STREQ(GetLastErrorMessage(), "Camera is not open!");

  const Camera copy = camera;
  Camera::Destroy(camera);
  // Destroy works on the registry's slot, not on the value passed in, so every copy becomes
  // invalid with it.
  EXPECT_FALSE(copy.IsValid());
  Camera::Destroy(copy);  // only logs
}

TEST_F(CameraHandle, SettingsPassToTheCamera) {
  Camera camera = Camera::Create(device, CameraID_Left);
  ASSERT_TRUE(camera.Open());
  EXPECT_EQ(camera.GetWidth(), 8);
  EXPECT_EQ(camera.GetHeight(), 6);
  EXPECT_FALSE(camera.IsColorCamera());
  EXPECT_TRUE(camera.SetGain(3.5f));
  EXPECT_EQ(camera.GetGain(), 3.5f);
  EXPECT_TRUE(camera.SetExposureTime(12000.0f));
  EXPECT_EQ(camera.GetExposureTime(), 12000.0f);
  ASSERT_TRUE(camera.SetROI(ROI{2, 1, 4, 2}));
  ROI roi;
  ASSERT_TRUE(camera.GetROI(roi));
  EXPECT_EQ(roi.x, 2);
  EXPECT_EQ(roi.y, 1);
  EXPECT_EQ(roi.width, 4);
  EXPECT_EQ(roi.height, 2);
  float max = 0;
  // Only the minimum's pointer is null; one missing output is enough for the call to be refused.
  EXPECT_FALSE(camera.GetGainRange(nullptr, &max));
  EXPECT_EQ(GetLastError(), 416);
  EXPECT_TRUE(camera.Close());
}

TEST_F(CameraHandle, GrabbedFramesOfATriggeredSequence) {
  Camera camera = Camera::Create(device, CameraID_Left);
  ASSERT_TRUE(camera.Open());
  // The camera is armed before the projector triggers, with room for as many frames as there are
  // patterns; triggers sent earlier would find no grab waiting.
  ASSERT_TRUE(camera.StartGrabbing(4));
  Projector projector = Projector::Create(device);
  ASSERT_TRUE(projector.Open());
  const unsigned short cameras[] = {CameraID_Left};
  const unsigned short patterns[] = {5, 6, 7, 8};
  ASSERT_TRUE(projector.ProjectAndTrigger(1, cameras, 1, patterns, 4));
  // Frames arrive while the sequence runs, so nothing is read before all four are counted.
  ASSERT_TRUE(Grabbed(camera, 4));
  EXPECT_EQ(camera.GetFailedGrabbingCount(), 0);

  const Image first = camera.GetGrabbingImg(0);
  ASSERT_TRUE(first.IsValid());
  EXPECT_EQ(first.GetSize().width, 8);
  EXPECT_EQ(first.GetDataPtr()[0], TriggeredCameraDouble::StampOf(5));
  // Every call answers with the same image, now holding the later frame.
  const Image last = camera.GetGrabbingImg(3);
  EXPECT_EQ(last.slot, first.slot);
  // Read through `first` on purpose, to show the sharing. Index 47 is the last of the 8 × 6 = 48
  // pixels, so the later frame was copied to its end. A caller who needs both frames must copy the
  // pixels between the calls.
  EXPECT_EQ(first.GetDataPtr()[47], TriggeredCameraDouble::StampOf(8));
  EXPECT_TRUE(camera.StopGrabbing());
}

TEST_F(CameraHandle, CountsAndPositionsOutsideTheGrabBufferAreRefused) {
  Camera camera = Camera::Create(device, CameraID_Left);
  ASSERT_TRUE(camera.Open());
  // The accepted range is 1 to 32; these are the values just outside it and a negative one.
  for (const int count : {0, 33, -1}) {
    EXPECT_FALSE(camera.StartGrabbing(count)) << count;
    EXPECT_EQ(GetLastError(), 416);
  }
  EXPECT_TRUE(camera.StartGrabbing(32));
  // The position must be checked before it becomes an offset: 1 << 27 times 48 pixels is
  // 6,442,450,944, more than 32 bits hold.
  for (const int position : {-1, 32, 1 << 27}) {
    EXPECT_FALSE(camera.GetGrabbingImg(position).IsValid()) << position;
    EXPECT_EQ(GetLastError(), 416);
  }
  // The last position is answered although no frame has been triggered, so a valid image does not
  // prove that a frame has arrived.
  EXPECT_TRUE(camera.GetGrabbingImg(31).IsValid());
}

TEST_F(CameraHandle, ImagesAndBufferFollowTheRegion) {
  Camera camera = Camera::Create(device, CameraID_Left);
  ASSERT_TRUE(camera.Open());
  const std::shared_ptr<TriggeredCameraDouble> double_camera = CameraOf(device, 4);
  ASSERT_TRUE(camera.SetROI(ROI{0, 0, 4, 2}));
  double_camera->QueueSoftwareFrame(double_camera->FilledFrame(9));
  ASSERT_TRUE(camera.Capture());
  EXPECT_EQ(camera.GetCaptureImg().GetSize().width, 4);

  // Back to the full sensor: the capture image grows with it rather than taking a larger frame.
  ASSERT_TRUE(camera.SetROI(ROI{0, 0, 8, 6}));
  double_camera->QueueSoftwareFrame(double_camera->FilledFrame(11));
  ASSERT_TRUE(camera.Capture());
  const Image captured = camera.GetCaptureImg();
  EXPECT_EQ(captured.GetSize().width, 8);
  EXPECT_EQ(captured.GetSize().height, 6);
  // The earlier 4 × 2 image held only 8 pixels; index 47 exists only if the image really grew.
  EXPECT_EQ(captured.GetDataPtr()[47], 11);

  // An armed grab keeps its region.
  ASSERT_TRUE(camera.StartGrabbing(2));
  // The grab buffer was laid out for the region in force at StartGrabbing, so a change is refused
  // until StopGrabbing.
  EXPECT_FALSE(camera.SetROI(ROI{0, 0, 4, 2}));
  EXPECT_EQ(GetLastError(), 400);
  ASSERT_TRUE(camera.StopGrabbing());
  ASSERT_TRUE(camera.SetROI(ROI{0, 0, 4, 2}));
  ASSERT_TRUE(camera.StartGrabbing(2));
  EXPECT_EQ(camera.GetGrabbingImg(0).GetSize().width, 4);
}

TEST_F(CameraHandle, ACopyKeptAcrossCloseFindsNoFreedMemory) {
  Camera camera = Camera::Create(device, CameraID_Left);
  ASSERT_TRUE(camera.Open());
  ASSERT_TRUE(camera.StartGrabbing(2));
  // Taken while grabbing, so the copy remembers the images and buffer that the Close below gives
  // up.
  Camera copy = camera;
  ASSERT_TRUE(camera.Close());
  ASSERT_TRUE(camera.Open());  // new images and buffer for this value only
  EXPECT_FALSE(copy.GetGrabbingImg(0).IsValid());
  EXPECT_FALSE(copy.GetCaptureImg().IsValid());
  // The copy makes its own again where it needs them.
  EXPECT_TRUE(copy.StartGrabbing(1));
  EXPECT_TRUE(copy.GetGrabbingImg(0).IsValid());
  // The copy's new images do not displace those of `camera`, which has not called StartGrabbing
  // since it was reopened.
  EXPECT_TRUE(camera.GetGrabbingImg(0).IsValid());
}

TEST_F(CameraHandle, HandlesFollowTheirDevice) {
  Camera camera = Camera::Create(device, CameraID_Left);
  // Holding the old object keeps its address from being reused, so the inequality below proves
  // that a new one was built.
  const std::shared_ptr<TriggeredCameraDouble> before = CameraOf(device, 4);
  std::vector<Device> devices;
  SystemListDevices(&devices, SystemListDeviceType::All);
  // Rebuilt in place: the handle reaches the new camera object.
  EXPECT_TRUE(camera.IsValid());
  EXPECT_NE(CameraOf(device, 4), before);
  ASSERT_TRUE(camera.Open());
  EXPECT_TRUE(CameraOf(device, 4)->IsOpen());

  Device::Destroy(device);
  EXPECT_FALSE(camera.IsValid());
  EXPECT_FALSE(camera.IsOpen());
  // A new device in the same slot is another device.
  platform->boards = {BoardRecord("Z")};
  SystemListDevices(&devices, SystemListDeviceType::All);
  ASSERT_EQ(devices[0].slot, device.slot);
  // The slot number matches, yet the old handle stays invalid: equal slots alone do not make two
  // handles the same device.
  EXPECT_FALSE(camera.IsValid());
}

}  // namespace
}  // namespace Zelk::Testing
