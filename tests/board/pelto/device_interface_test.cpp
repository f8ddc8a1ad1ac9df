/*
 * Drives DeviceHandle calls against a simulated older board on a pseudo-terminal. Open starts the
 * board, lists it through a fake scan that supplies the device document, and opens the resulting
 * handle. Some calls are answered from that document and others send commands to the board, so the
 * tests compare results, log lines and the requests the board received. Each test must call Open
 * before it uses handle_.
 */
#include <gtest/gtest.h>

#include "board/pelto/device_system.h"
#include "support/device_table_fixture.h"
#include "support/log_capture.h"

namespace Zelk::BRIX {
namespace {

using Pelto::Testing::SimulatedOlderDevice;
using Testing::FakeScanScope;
using Testing::Scanned;

// One open serial device in the table.
class DeviceInterface : public testing::Test {
 protected:
  // The board has to be up first, since its terminal path goes into the scan record. A null
  // document keeps the one Scanned provides. A failed ASSERT here leaves only this helper, not the
  // calling test.
  void Open(std::vector<std::string> knobs, nlohmann::json document = nullptr) {
    board_ = std::make_unique<SimulatedOlderDevice>(Pelto::kDevicePortSerial, std::move(knobs));
    ASSERT_TRUE(board_->Ready());
    auto device = Scanned(board_->PtyPath(), "DI-1");
    if (!document.is_null()) device.document = document;
    scope_ = std::make_unique<FakeScanScope>();
    auto listed = scope_->List({device});
    ASSERT_EQ(listed.size(), 1u);
    handle_ = listed[0];
    ASSERT_EQ(handle_.Open(true), 0);
  }
  // Drops the scan scope while the simulated board still exists; board_ goes later, with the
  // fixture.
  void TearDown() override { scope_.reset(); }
  std::unique_ptr<SimulatedOlderDevice> board_;
  std::unique_ptr<FakeScanScope> scope_;
  DeviceHandle handle_;
};

TEST_F(DeviceInterface, ColourRules) {
  Open({});
  // Taken after Open, whose own requests must not count: the unsupported colour 3 has to be
  // refused without sending anything.
  const size_t before = board_->Requests().size();
  EXPECT_EQ(handle_.LMSetColor(3), BrixResult_NotSupported);
  EXPECT_EQ(board_->Requests().size(), before);
  LogCapture log;
  ASSERT_EQ(handle_.LMSetColor(8), 0);
  int color = 0;
  ASSERT_EQ(handle_.LMGetColor(&color), 0);
  EXPECT_EQ(color, 8);
  EXPECT_TRUE(log.Has("info|LMSetColor:LMSetColor 8"));
  EXPECT_TRUE(log.Has("info|LMGetColor:LMGetColor 8"));
  EXPECT_EQ(handle_.LMGetColor(nullptr), kResultMissingOutput);
  // The right sid with a different gid: both must match, or the call fails although the device is
  // open.
  DeviceHandle stale{handle_.sid, handle_.gid + 1};
  EXPECT_EQ(stale.LMSetColor(8), BrixResult_Failure);
}

TEST_F(DeviceInterface, DocumentWithoutLightModule) {
  Open({});
  LogCapture log;
  unsigned support = 0, use = 0;
  // Nonzero starting values, so the zeros expected below must have been written by the calls.
  int type = 9, near_mm = 1, far_mm = 1;
  // A missing light module is no failure: the calls succeed with fallback values, colour 4 and
  // projector type 0, and only the log tells the difference.
  EXPECT_EQ(handle_.LMGetSupportColor(&support), 0);
  EXPECT_EQ(handle_.LMGetUseColor(&use), 0);
  EXPECT_EQ(handle_.LMGetProjectorType(&type), 0);
  EXPECT_EQ(handle_.GetWorkingDist(&near_mm, &far_mm), 0);
  EXPECT_EQ(support, 4u);
  EXPECT_EQ(use, 4u);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(near_mm, 0);
  EXPECT_TRUE(log.Has("warning|LMGetSupportColor:Not Support LMColor"));
  EXPECT_TRUE(log.Has("warning|LMGetProjectorType:Not Support WorkingDistNear"));
  EXPECT_EQ(handle_.GetWorkingDist(nullptr, &far_mm), kResultMissingOutput);
  DeviceCameraInfo camera;
  EXPECT_EQ(handle_.GetCameraInfo(3, &camera), BrixResult_Failure);
  EXPECT_TRUE(log.Has("error|GetCameraInfo:CameraIndex not found!"));
  ASSERT_EQ(handle_.GetCameraInfo(2, &camera), 0);
  EXPECT_EQ(camera.sn, "R1");
  std::vector<DeviceCameraInfo> cameras;
  ASSERT_EQ(handle_.GetCamerasInfo(&cameras), 0);
  EXPECT_EQ(cameras.size(), 2u);
}

TEST_F(DeviceInterface, IllTypedDocumentIsAnErrorNotACrash) {
  // A number as serial, a distance beyond int and text as colour: each must end in an error or a
  // fallback, not in an escaping JSON exception.
  Open({}, {{"Board", {{"serialNum", 7}, {"wokingdist_near", 1e300}, {"wokingdist_far", 900}}},
            {"LM", {{"SupportColor", "x"}}}});
  LogCapture log;
  DeviceBoardInfo board;
  EXPECT_EQ(handle_.GetBoardInfo(&board), BrixResult_BadData);
  EXPECT_TRUE(log.Has("error|GetBoardInfo:ERROR!! : ddata json is error!"));
  DeviceCameraInfo camera;
  EXPECT_EQ(handle_.GetCameraInfo(4, &camera), BrixResult_BadData);
  unsigned support = 0;
  // A colour of the wrong type is treated like a missing one and gives the fallback 4.
  EXPECT_EQ(handle_.LMGetSupportColor(&support), 0);
  EXPECT_EQ(support, 4u);
  std::string a, b, c, d;
  EXPECT_EQ(handle_.SDCardGetCalibrationData(&a, &b, &c, &d), BrixResult_Failure);
  EXPECT_TRUE(log.Has("error|SDCardGetCalibrationData:Json ddata has not CalibrationData"));
  // A distance no int can hold is no distance.
  int near_mm = 1;
  int far_mm = 1;
  EXPECT_EQ(handle_.GetWorkingDist(&near_mm, &far_mm), 0);
  EXPECT_EQ(near_mm, 0);
  // The document's 900 would fit an int, yet far comes back as 0 too: one unusable distance voids
  // the pair.
  EXPECT_EQ(far_mm, 0);
  EXPECT_TRUE(log.Has("warning|GetWorkingDist:Not Support WorkingDistNear"));
}

TEST_F(DeviceInterface, ProjectAndTriggerStates) {
  Open({"--run-status", "1"});
  // Three cameras are too many here. The refusal comes before command 1 is sent, as the empty
  // request list shows.
  EXPECT_EQ(handle_.ProjectorProjectAndTrigger(1, {2, 4, 8}, {0}), BrixResult_NotSupported);
  EXPECT_TRUE(board_->RequestsOf(1).empty());
  EXPECT_EQ(handle_.ProjectorProjectAndTrigger(1, {2}, {}), BrixResult_Failure);
  EXPECT_EQ(handle_.ProjectorProjectAndTrigger(1, {2, 4}, {5}), 0);  // one pattern, standby counts
  LogCapture log;
  // The board still reports status 1, which was enough for a single pattern but is an error with
  // two.
  EXPECT_EQ(handle_.ProjectorProjectAndTrigger(1, {2}, {5, 6}), BrixResult_Failure);
  EXPECT_TRUE(log.Has("error|ProjectorProjectAndTrigger:Status should be ProjectAndCapturing when start project"));
  // Camera mask 2 | 4, one round, one pattern.
  EXPECT_EQ(board_->RequestsOf(1)[0]["payload"].get<std::string>().substr(0, 24), "005006000053010000520100");
  // One more than the 32 patterns CheckBrixSettings allows.
  std::vector<uint16_t> too_many(33, 1);
  EXPECT_EQ(handle_.ProjectorProject(1, too_many), BrixResult_Failure);
}

TEST_F(DeviceInterface, TriggerCableStatesAreLogged) {
  Open({"--run-status", "3"});
  ASSERT_EQ(handle_.ProjectorProject(1, {0, 1}), 0);
  // Capturing starts after projection, so the message must come from the status query. That query
  // itself succeeds; the cable fault shows only in the status value and the log.
  LogCapture log;
  int status = 0;
  ASSERT_EQ(handle_.ProjectorGetStatus(&status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_TRUE(log.Has("error|ProjectorGetStatus:Camera trigger cable is not connected. *status: 3"));
}

TEST_F(DeviceInterface, DeviceDocumentWrites) {
  Open({});
  LogCapture log;
  // FFFFFFFF is the serial that decoding gives an unconfigured board, so a document carrying it
  // must not be written.
  nlohmann::json blank = {{"Board", {{"serialNum", "FFFFFFFF"}}}};
  EXPECT_EQ(handle_.SDCardWriteDeviceData(blank), BrixResult_Failure);
  EXPECT_TRUE(log.Has("error|SDCardWriteDeviceData:unReachable device!"));
  EXPECT_EQ(handle_.SDCardWriteDeviceData(nlohmann::json::object()), BrixResult_Failure);
  // Neither the blank nor the empty document may reach the board as a file write, command 3.
  EXPECT_TRUE(board_->RequestsOf(3).empty());
  nlohmann::json named = {{"Board", {{"serialNum", "NEW"}}}};
  ASSERT_EQ(handle_.SDCardWriteDeviceData(named), 0);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(handle_.GetUserFile("DDATA", &bytes), 0);
  // The file holds the compact JSON text plus a terminating zero byte.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(R"({"Board":{"serialNum":"NEW"}})") + '\0');
  EXPECT_EQ(handle_.NetworkSetConfig(1, "192.0.2.9", "255.255.255.0", ""), kResultOutOfRange);
  // The same arguments on a handle that was never listed give another result, so the handle is
  // judged before they are.
  DeviceHandle invalid{17, 0};
  EXPECT_EQ(invalid.NetworkSetConfig(1, "192.0.2.9", "255.255.255.0", ""), kResultMissingOutput);
}

}  // namespace
}  // namespace Zelk::BRIX
