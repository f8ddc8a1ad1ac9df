// Our GxIAPI layer over the camera simulator: the device list, features by identifier with the
// library's entry values, the last error of each thread and the capture callback on the library's
// own thread.

#include <GxIAPI.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/camera_sdk/common/camera_system.h"
#include "support/camera_test_rig.h"

namespace Zelk::Sim {
namespace {

using Testing::Cameras;
using Testing::SmallCamera;
using Testing::TestRig;

// The layer works on one process-wide CameraSystem, so each test loads its own rig and TearDown
// unloads it, even after a failed assertion. TearDown runs after the test body, when the body's
// local TestRig is already gone.
class GxLayer : public ::testing::Test {
 protected:
  void Load(const TestRig& rig) {
    ASSERT_EQ(GXInitLib(), GX_STATUS_SUCCESS);
    ASSERT_EQ(CameraSystem::Instance().Load(rig.path()), SimStatus::Ok) << CameraSystem::Instance().LastError();
  }
  void TearDown() override { CameraSystem::Instance().Unload(); }
  static GX_DEV_HANDLE Open(const char* serial) {
    // The open parameters take a writable char pointer, so the serial is copied into a string that
    // lives until GXOpenDevice has returned.
    std::string content = serial;
    GX_OPEN_PARAM open{content.data(), GX_OPEN_SN, GX_ACCESS_CONTROL};
    GX_DEV_HANDLE device = nullptr;
    // ASSERT macros cannot be used in a function that returns a value, so a failed open is
    // recorded here and the caller gets a null handle.
    EXPECT_EQ(GXOpenDevice(&open, &device), GX_STATUS_SUCCESS);
    return device;
  }
  // Asks twice: a null buffer yields the size, then the text is fetched into a string of that
  // length. Returning through c_str() cuts the result at the terminator, so it compares equal to a
  // plain literal.
  static std::string LastErrorText() {
    GX_STATUS status = GX_STATUS_SUCCESS;
    size_t size = 0;
    EXPECT_EQ(GXGetLastError(&status, nullptr, &size), GX_STATUS_SUCCESS);
    std::string text(size, '\0');
    EXPECT_EQ(GXGetLastError(&status, text.data(), &size), GX_STATUS_SUCCESS);
    return text.c_str();
  }
};

// Vendor 3 marks a camera as belonging to this layer, and port type 1 makes it a USB3 device; the
// same 3 is passed to Find.
const nlohmann::json kDaheng = {{"vendor", 3}, {"port_type", 1}, {"model_name", "MER2-160-227U3M"}};

// Of the three cameras in the rig only the two of vendor 3 are listed, in rig order; B1 belongs to
// another vendor.
TEST_F(GxLayer, ListsDevicesInRecordsOf672Bytes) {
  TestRig rig(Cameras{SmallCamera("D1", kDaheng), SmallCamera("B1", {{"vendor", 1}}),
                      SmallCamera("D2", {{"vendor", 3}, {"port_type", 2}, {"model_name", "ME2P-900-8GC"}})});
  Load(rig);
  uint32_t count = 0;
  ASSERT_EQ(GXUpdateDeviceList(&count, 1000), GX_STATUS_SUCCESS);
  ASSERT_EQ(count, 2u);
  std::vector<GX_DEVICE_BASE_INFO> records(count);
  // Room for one record is too little for two devices, and the call reports that instead of
  // filling in a part of the list.
  size_t size = sizeof(GX_DEVICE_BASE_INFO);
  EXPECT_EQ(GXGetAllDeviceBaseInfo(records.data(), &size), GX_STATUS_NEED_MORE_BUFFER);
  // The literal 672 is deliberate: with sizeof, a change in the record's layout would go
  // unnoticed.
  size = 2 * 672;
  ASSERT_EQ(GXGetAllDeviceBaseInfo(records.data(), &size), GX_STATUS_SUCCESS);
  EXPECT_EQ(size, 2u * 672u);
  EXPECT_STREQ(records[0].szSN, "D1");
  EXPECT_STREQ(records[0].szModelName, "MER2-160-227U3M");
  EXPECT_STREQ(records[0].szVendorName, "Daheng Imaging");
  EXPECT_EQ(records[0].deviceClass, GX_DEVICE_CLASS_U3V);
  EXPECT_EQ(records[1].deviceClass, GX_DEVICE_CLASS_GEV);
}

TEST_F(GxLayer, EnumerationsTakeTheLibrarysEntryValues) {
  TestRig rig(Cameras{SmallCamera("D1", kDaheng)});
  Load(rig);
  GX_DEV_HANDLE device = Open("D1");
  // The simulator's own view of the camera, used to see which named entry the library's number was
  // turned into.
  const auto camera = CameraSystem::Instance().Find(3, "D1");
  ASSERT_EQ(GXSetEnum(device, GX_ENUM_TRIGGER_SOURCE, GX_TRIGGER_SOURCE_LINE2), GX_STATUS_SUCCESS);
  std::string entry;
  int64_t number = 0;
  ASSERT_EQ(camera->GetEnum("TriggerSource", &entry, &number), SimStatus::Ok);
  EXPECT_EQ(entry, "Line2");
  int64_t value = 0;
  ASSERT_EQ(GXGetEnum(device, GX_ENUM_TRIGGER_SOURCE, &value), GX_STATUS_SUCCESS);
  EXPECT_EQ(value, GX_TRIGGER_SOURCE_LINE2);
  ASSERT_EQ(GXSetEnum(device, GX_ENUM_PIXEL_FORMAT, GX_PIXEL_FORMAT_MONO8), GX_STATUS_SUCCESS);
  // A value without an entry is refused, and the error text names the feature. It is read back on
  // the thread that made the failing call.
  EXPECT_EQ(GXSetEnum(device, GX_ENUM_TRIGGER_SOURCE, 9), GX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(LastErrorText(), "TriggerSource: no entry has that value");
  // Starts as true so that the false below must come from the call.
  bool implemented = true;
  ASSERT_EQ(GXIsImplemented(device, GX_ENUM_PIXEL_COLOR_FILTER, &implemented), GX_STATUS_SUCCESS);
  EXPECT_FALSE(implemented);
  // The model name has 15 characters, so 8 bytes cannot hold it.
  char model[8];
  size_t size = sizeof(model);
  EXPECT_EQ(GXGetString(device, GX_STRING_DEVICE_MODEL_NAME, model, &size), GX_STATUS_NEED_MORE_BUFFER);
  EXPECT_EQ(GXCloseDevice(device), GX_STATUS_SUCCESS);
  // A closed handle is recognised and refused when it is closed again.
  EXPECT_EQ(GXCloseDevice(device), GX_STATUS_INVALID_HANDLE);
}

// Filled by the callback on the library's thread and read by the test, so every access goes
// through the mutex.
struct Delivered {
  std::mutex mutex;
  std::thread::id thread;
  std::vector<uint64_t> ids;
  std::vector<int32_t> statuses;
};

// Gets its Delivered back through pUserParam, the pointer given at registration, which must
// therefore outlive the registration.
void Keep(GX_FRAME_CALLBACK_PARAM* frame) {
  auto* delivered = static_cast<Delivered*>(frame->pUserParam);
  std::lock_guard<std::mutex> lock(delivered->mutex);
  delivered->thread = std::this_thread::get_id();
  delivered->ids.push_back(frame->nFrameID);
  delivered->statuses.push_back(frame->status);
}

TEST_F(GxLayer, TheCaptureCallbackRunsOnTheLibrarysThreadWithFrameIds) {
  TestRig rig(Cameras{SmallCamera("D1", kDaheng)});
  Load(rig);
  GX_DEV_HANDLE device = Open("D1");
  ASSERT_EQ(GXSetEnum(device, GX_ENUM_TRIGGER_MODE, GX_TRIGGER_MODE_ON), GX_STATUS_SUCCESS);
  ASSERT_EQ(GXSetEnum(device, GX_ENUM_TRIGGER_SOURCE, GX_TRIGGER_SOURCE_SOFTWARE), GX_STATUS_SUCCESS);
  Delivered delivered;
  ASSERT_EQ(GXRegisterCaptureCallback(device, &delivered, Keep), GX_STATUS_SUCCESS);
  ASSERT_EQ(GXSendCommand(device, GX_COMMAND_ACQUISITION_START), GX_STATUS_SUCCESS);
  // The second of three frames is withheld, so three triggers lead to two callbacks.
  CameraSystem::Instance().Find(3, "D1")->ArmFault(FaultPlan{"missing", 2, "", 0});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(GXSendCommand(device, GX_COMMAND_TRIGGER_SOFTWARE), GX_STATUS_SUCCESS);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    {
      // The lock is confined to this block, so the callback can take the mutex while the test
      // sleeps. The deadline turns a lost frame into a failure instead of an endless loop.
      std::lock_guard<std::mutex> lock(delivered.mutex);
      if (delivered.ids.size() >= 2) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Unregisters before taking the mutex: a callback still waiting for it in Keep could otherwise
  // never finish.
  ASSERT_EQ(GXUnregisterCaptureCallback(device), GX_STATUS_SUCCESS);
  std::lock_guard<std::mutex> lock(delivered.mutex);
  EXPECT_NE(delivered.thread, std::this_thread::get_id());
  // The frame the camera never sent leaves a gap in the ids.
  EXPECT_EQ(delivered.ids, (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(delivered.statuses, (std::vector<int32_t>{GX_FRAME_STATUS_SUCCESS, GX_FRAME_STATUS_SUCCESS}));
  EXPECT_EQ(GXCloseDevice(device), GX_STATUS_SUCCESS);
}

}  // namespace
}  // namespace Zelk::Sim
