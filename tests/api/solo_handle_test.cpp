// Opening and closing Solo models on the simulated device: the device's hold count, what the first
// open and the last close do to the camera, the board and its store, and failed opens.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "api/handle_registry.h"
#include "simulated_solo.h"

namespace Zelk::Testing {
namespace {

// Looks the listed device up once and keeps a shared pointer to it, so the hold count, camera and
// board can still be read after a model is closed or destroyed. The state comes from the device
// itself and not through a Solo, so a check does not depend on the model under test being valid or
// open.
class HeldDevice {
 public:
  explicit HeldDevice(const Device& device) : device_(Listed(device)) {}
  int holders() const { return device_->Acquisition().GetOpenCount(); }
  bool camera_open() const { return device_->Acquisition().GetCamera(4)->IsOpen(); }
  bool board_open() const { return device_->Board().IsOpen(); }
  Brix& board() const { return device_->Board(); }

 private:
  static std::shared_ptr<ListedDevice> Listed(const Device& device) { return FindDevice(device); }
  std::shared_ptr<ListedDevice> device_;
};

class SoloHandle : public SimulatedSolo {
 protected:
  // The high-level stores the board received when it was closed.
  std::vector<nlohmann::json> StoresWritten() {
    // The list is rebuilt from the recorded requests at each call, so a caller compares sizes:
    // empty before the last close, one entry after it.
    std::vector<nlohmann::json> stores;
    for (const nlohmann::json& event : RequestsOf("Type_Kvsystem", "str_KvsystemCmd", "WriteAll")) {
      // value() turns a missing int_KvType into 0, so such a request is skipped. Plain operator[]
      // on a const json needs the key to be there, which holds for json_Data in the requests that
      // pass this test.
      if (event["json"].value("int_KvType", 0) == 1) stores.push_back(event["json"]["json_Data"]);
    }
    return stores;
  }
};

TEST_F(SoloHandle, TheHoldCountOpensTheDeviceOnceAndClosesItWithTheLastModel) {
  const Device device = StartDevice();
  const HeldDevice held(device);
  Solo first = Solo::Create(device, CameraID_Left);
  Solo second = Solo::Create(device, CameraID_Left);
  ASSERT_TRUE(first.IsValid() && second.IsValid());
  // Creating two models has not touched the camera; that is left to the first Open().
  EXPECT_FALSE(held.camera_open());
  EXPECT_EQ(Solo::Create(device, CameraID_Right).slot, 0u);  // the device has no right camera
  EXPECT_EQ(GetLastError(), 104);
  EXPECT_EQ(Solo::Create(device, CameraID_Both).slot, 0u);
  EXPECT_EQ(GetLastError(), 104);

  ASSERT_TRUE(first.Open()) << GetLastErrorMessage();
  EXPECT_EQ(held.holders(), 1);
  EXPECT_TRUE(held.camera_open() && held.board_open());
  ASSERT_TRUE(second.Open()) << GetLastErrorMessage();
  EXPECT_EQ(held.holders(), 2);
  // A second Open() on an open model must fail without raising the count. The count goes 0, 1, 2,
  // stays at 2 here, then drops to 1 and 0 with the two closes; an extra hold would keep the
  // device open for good.
  EXPECT_FALSE(first.Open());
  EXPECT_EQ(GetLastError(), 105);
  EXPECT_EQ(held.holders(), 2);

  Solo::CaptureOptions options;
  // 3.5 has an exact binary form, so it can be compared with == after its way through float, JSON
  // and back.
  options.gain_2d = 3.5f;
  ASSERT_TRUE(first.SaveCaptureOptionParameters(options));
  first.Close();
  EXPECT_EQ(held.holders(), 1);
  EXPECT_TRUE(held.camera_open() && held.board_open());
  // The second model still holds the device, so the saved options have not been sent to the board
  // as a store yet.
  EXPECT_TRUE(StoresWritten().empty());

  second.Close();
  // The outcome of Close() is read from the last error, where 0 means success.
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_EQ(held.holders(), 0);
  EXPECT_FALSE(held.camera_open() || held.board_open());
  const std::vector<nlohmann::json> stores = StoresWritten();
  ASSERT_EQ(stores.size(), 1u);
  EXPECT_EQ(stores[0]["solo_l_gain_2d"], 3.5);

  // The store comes back from the board at the next open.
  ASSERT_TRUE(first.Open());
  Solo::CaptureOptions loaded;
  ASSERT_TRUE(first.LoadCaptureOptionParameters(loaded));
  EXPECT_EQ(loaded.gain_2d, 3.5f);
  EXPECT_EQ(held.holders(), 1);

  // The copy carries the same slot number. Destroy() zeroes the slot in the handle it is given, so
  // the copy keeps a nonzero slot and must be found invalid by other means.
  const Solo copy = first;
  Solo::Destroy(first);
  EXPECT_EQ(first.slot, 0u);
  EXPECT_FALSE(copy.IsValid());
  // first was still open: destroying it gave back its hold and closed the device without a call to
  // Close().
  EXPECT_EQ(held.holders(), 0);
  EXPECT_FALSE(held.board_open());
  // The slot is 0 by now, so a repeated Destroy() is an error with its own code and not a silent
  // success.
  Solo::Destroy(first);
  EXPECT_EQ(GetLastError(), 103);
  Solo::Destroy(second);
}

TEST_F(SoloHandle, CloseReleasesWhatItHoldsWhenTheCameraWasClosedElsewhere) {
  const Device device = StartDevice();
  const HeldDevice held(device);
  Solo solo = OpenSolo(device);
  // Another handle on the same camera closes it under the model.
  Camera camera = solo.GetCamera();
  ASSERT_TRUE(camera.Close());
  // IsOpen() follows the camera, so it turns false although the model still has its hold. Close()
  // therefore cannot take a false IsOpen() as a sign that nothing is left to release.
  EXPECT_FALSE(solo.IsOpen());
  solo.Close();
  EXPECT_EQ(GetLastError(), 0);
  EXPECT_EQ(held.holders(), 0);
  EXPECT_FALSE(held.board_open());
  // The store is still written to the board, once, even though the camera was already closed.
  EXPECT_EQ(StoresWritten().size(), 1u);
  EXPECT_FALSE(solo.GetPointMap().IsValid());

  // A hold count that no open raised is reported with a code; the device is closed all the same.
  ASSERT_TRUE(solo.Open());
  // GetOpenCount() gives a reference, so the test can overwrite the 1 that Open() left there.
  // Close() then finds no hold to give back.
  Listed(device)->Acquisition().GetOpenCount() = 0;
  solo.Close();
  EXPECT_EQ(GetLastError(), 500);
  EXPECT_STREQ(GetLastErrorMessage(), "Hold_Num <= 0! Invalid State!");
  EXPECT_FALSE(held.board_open() || held.camera_open());
  Camera::Destroy(camera);
}

TEST_F(SoloHandle, OnlyAnOpenedModelCapturesOrHandsOutItsResults) {
  const Device device = StartDevice();
  Solo opened = OpenSolo(device);
  // The camera is open, through the other model; this one has no engine context and no maps.
  Solo created = Solo::Create(device, CameraID_Left);
  ASSERT_TRUE(created.IsValid());
  // The device is open and has a holder, yet this model is not open: the answer depends on the
  // model's own Open() too.
  EXPECT_FALSE(created.IsOpen());
  EXPECT_FALSE(created.Capture(Solo::CaptureOptions()));
  EXPECT_EQ(GetLastError(), 101);
  EXPECT_FALSE(created.Capture2D(Solo::CaptureOptions()));
  EXPECT_EQ(GetLastError(), 101);
  EXPECT_FALSE(created.GetImage().IsValid());
  EXPECT_EQ(GetLastError(), 101);
  EXPECT_FALSE(created.GetCamera().IsValid());
  EXPECT_EQ(GetLastError(), 101);
  float matrix[16];
  EXPECT_FALSE(created.GetExtrinsicMatrix(matrix));
  EXPECT_EQ(GetLastError(), 101);
  EXPECT_FALSE(created.GetConfidenceMap().IsValid());
  // The refused calls on the other model have not disturbed this one.
  EXPECT_TRUE(opened.IsOpen());
  Solo::Destroy(created);
  Solo::Destroy(opened);
}

// An open that fails leaves the device as it found it: closed, with no holder.
struct OpenFailure {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold just
  // letters, digits or underscores.
  const char* what;
  SoloRigSpec spec;
  int code;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OpenFailure. Without it a failing case would be printed as raw bytes.
void PrintTo(const OpenFailure& failure, std::ostream* out) { *out << failure.what; }

class SoloOpenFailure : public SimulatedSolo, public testing::WithParamInterface<OpenFailure> {};

TEST_P(SoloOpenFailure, LeavesTheDeviceClosed) {
  const OpenFailure& failure = GetParam();
  const Device device = StartDevice(failure.spec);
  const HeldDevice held(device);
  Solo solo = Solo::Create(device, CameraID_Left);
  // Create() succeeds in these cases, so the expected code and message come from Open().
  ASSERT_TRUE(solo.IsValid());
  EXPECT_FALSE(solo.Open());
  EXPECT_EQ(GetLastError(), failure.code);
  EXPECT_STREQ(GetLastErrorMessage(), failure.message);
  EXPECT_EQ(held.holders(), 0);
  EXPECT_FALSE(held.camera_open() || held.board_open());
  EXPECT_FALSE(solo.GetPointMap().IsValid());
  Solo::Destroy(solo);
}

// The other members of the spec keep their defaults, so a case built with this or with
// WithFactory() departs from a working device in one place.
SoloRigSpec WithCamera(nlohmann::json camera) {
  SoloRigSpec spec;
  spec.camera = std::move(camera);
  return spec;
}
SoloRigSpec WithFactory(nlohmann::json factory) {
  SoloRigSpec spec;
  spec.factory = std::move(factory);
  return spec;
}

// The braces build JSON: the camera case is {"faults": [{"kind": "occupied"}]}, an array with one
// object, and the calibration case sets its key to null. The engine case keeps its key but gives
// it a text of three numbers, and fails with another code.
INSTANTIATE_TEST_SUITE_P(
    Injected, SoloOpenFailure,
    testing::Values(OpenFailure{"camera", WithCamera({{"faults", {{{"kind", "occupied"}}}}}), 205,
                                "Open Camera failed! Closing device."},
                    // A board without the camera's calibration cannot reconstruct anything.
                    OpenFailure{"calibration", WithFactory({{"str_left_camera_param31415926535a", nullptr}}), 3,
                                "Can not read the calibration of camera SOLO-CAM from the device!"},
                    OpenFailure{"engine", WithFactory({{"str_left_camera_param31415926norm", "1 2 3"}}), 404,
                                "pimpl->fpp->Create error."}),
    [](const testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.what); });

TEST_F(SoloHandle, ABoardThatCannotBeReachedFailsTheOpenAndTheCameraIsClosedAgain) {
  const Device device = StartDevice();
  const HeldDevice held(device);
  // Stopped after the device was found, so the model can still be asked to open it.
  sim.Stop();
  Solo solo = Solo::Create(device, CameraID_Left);
  EXPECT_FALSE(solo.Open());
  EXPECT_NE(GetLastError(), 0);
  EXPECT_STREQ(GetLastErrorMessage(), "Can not open device!");
  EXPECT_EQ(held.holders(), 0);
  EXPECT_FALSE(held.camera_open() || held.board_open());
  Solo::Destroy(solo);
}

TEST_F(SoloHandle, AFullMapSystemFailsTheOpenWithACode) {
  const Device device = StartDevice();
  Solo solo = Solo::Create(device, CameraID_Left);
  std::vector<PointMap> taken;
  // Takes 1x1 maps until Create() returns an invalid one. The handles are kept so that they can be
  // freed below.
  for (PointMap map; (map = PointMap::Create(PointMapType::PointsOnly, Size{1, 1})).IsValid();) taken.push_back(map);
  EXPECT_FALSE(solo.Open());
  EXPECT_EQ(GetLastError(), 404);
  EXPECT_EQ(HeldDevice(device).holders(), 0);
  for (PointMap& map : taken) PointMap::Destroy(map, true);
  // The same model opens once the maps are freed, so the failed attempt left nothing behind that
  // blocks a later one.
  EXPECT_TRUE(solo.Open()) << GetLastErrorMessage();
  Solo::Destroy(solo);
}

}  // namespace
}  // namespace Zelk::Testing
