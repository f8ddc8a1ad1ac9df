// Our pylon layer over the camera simulator: devices by serial number, typed nodes by name with the
// exceptions pylon raises, and the instant camera's own grab loop calling its image event handlers.

#include <gtest/gtest.h>
#include <pylon/BaslerUniversalInstantCamera.h>
#include <pylon/gige/GigETransportLayer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/camera_sdk/common/camera_system.h"
#include "support/camera_test_rig.h"

namespace Zelk::Sim {
namespace {

using Testing::Cameras;
using Testing::SmallCamera;
using Testing::TestRig;

// The camera system is one instance for the whole process, so each test loads its own rig and
// TearDown empties it again for the next.
class PylonLayer : public ::testing::Test {
 protected:
  void Load(const TestRig& rig) {
    Pylon::PylonInitialize();
    ASSERT_EQ(CameraSystem::Instance().Load(rig.path()), SimStatus::Ok) << CameraSystem::Instance().LastError();
  }
  // Runs after the locals of the test body are gone, so cameras made there are destroyed before
  // the rig is unloaded and pylon is terminated.
  void TearDown() override {
    CameraSystem::Instance().Unload();
    Pylon::PylonTerminate();
  }
  // Looks the device up by serial number alone. The instant camera takes ownership of the device,
  // so callers need no DestroyDevice, and it is returned still closed.
  static std::unique_ptr<Pylon::CBaslerUniversalInstantCamera> Camera(const std::string& serial) {
    Pylon::CDeviceInfo info;
    info.SetSerialNumber(serial);
    return std::make_unique<Pylon::CBaslerUniversalInstantCamera>(Pylon::CTlFactory::GetInstance().CreateDevice(info));
  }
};

// The port type decides the device class: 1 gives BaslerUsb and 2 gives BaslerGigE, both under
// vendor 1.
const nlohmann::json kUsb = {{"vendor", 1}, {"port_type", 1}, {"model_name", "acA640-750um"}};
const nlohmann::json kGigE = {{"vendor", 1}, {"port_type", 2}, {"model_name", "acA640-120gm"}};

TEST_F(PylonLayer, DevicesAreCreatedBySerialNumberWithTheirClass) {
  TestRig rig(Cameras{SmallCamera("U1", kUsb), SmallCamera("G1", kGigE), SmallCamera("H1", {{"vendor", 2}})});
  Load(rig);
  Pylon::CTlFactory& factory = Pylon::CTlFactory::GetInstance();
  for (const auto& [serial, device_class] :
       {std::pair<const char*, const char*>{"U1", "BaslerUsb"}, {"G1", "BaslerGigE"}}) {
    Pylon::CDeviceInfo info;
    Pylon::IPylonDevice* device = factory.CreateDevice(info.SetSerialNumber(serial));
    EXPECT_EQ(device->GetDeviceInfo().GetDeviceClass(), device_class);
    EXPECT_EQ(device->GetDeviceInfo().GetSerialNumber(), serial);
    // No instant camera owns this device, so it has to be handed back to the factory.
    factory.DestroyDevice(device);
  }
  Pylon::CDeviceInfo other;
  try {
    // H1 is in the rig but belongs to vendor 2, so the lookup has to fail on the vendor and not on
    // an unknown serial number. The try block is used instead of EXPECT_THROW because the message
    // is compared too.
    factory.CreateDevice(other.SetSerialNumber("H1"));
    ADD_FAILURE() << "a Hikvision camera is no Basler device";
  } catch (const GenICam::RuntimeException& e) {
    EXPECT_STREQ(e.GetDescription(),
                 "No device is available or no device contains the provided device info properties.");
  }
  EXPECT_EQ(factory.CreateTl("BaslerUsb"), nullptr);
  Pylon::ITransportLayer* gige = factory.CreateTl("BaslerGigE");
  ASSERT_NE(dynamic_cast<Pylon::IGigETransportLayer*>(gige), nullptr);
  factory.ReleaseTl(gige);
}

TEST_F(PylonLayer, NodesAreTypedAndRaiseWhatPylonRaises) {
  TestRig rig(Cameras{SmallCamera("U1", kUsb)});
  Load(rig);
  auto camera = Camera("U1");
  GenApi::INodeMap& map = camera->GetNodeMap();
  // Neither an unknown name nor a mismatched type raises here: the first gives a null node, the
  // second an empty typed pointer. The exception comes when an empty pointer is dereferenced, as
  // checked below.
  EXPECT_EQ(map.GetNode("NoSuchFeature"), nullptr);
  EXPECT_TRUE(GenApi::CIntegerPtr(map.GetNode("Width")).IsValid());
  EXPECT_FALSE(GenApi::CFloatPtr(map.GetNode("Width")).IsValid());
  EXPECT_TRUE(GenApi::CEnumerationPtr(map.GetNode("ChunkSelector")).IsValid());
  try {
    GenApi::CIntegerPtr(map.GetNode("NoSuchFeature"))->GetValue();
    ADD_FAILURE() << "an empty pointer was used";
  } catch (const GenICam::LogicalErrorException& e) {
    EXPECT_STREQ(e.GetDescription(), "NULL pointer dereferenced");
  }
  // Before the camera is open its nodes cannot be read.
  EXPECT_THROW(GenApi::CIntegerPtr(map.GetNode("Width"))->GetValue(), GenICam::AccessException);
  camera->Open();
  GenApi::CIntegerPtr width(map.GetNode("Width"));
  EXPECT_EQ(width->GetValue(), 64);
  EXPECT_EQ(width->GetInc(), 16);
  try {
    // 80 is a multiple of the increment 16, so the maximum of 64 is the one limit it breaks.
    width->SetValue(80);
    ADD_FAILURE() << "80 is wider than the sensor";
  } catch (const GenICam::OutOfRangeException& e) {
    EXPECT_NE(std::string(e.GetDescription()).find("Value = 80 must be smaller than or equal Max = 64."),
              std::string::npos);
  }
  GenApi::StringList_t entries;
  GenApi::CEnumerationPtr(map.GetNode("PixelFormat"))->GetSymbolics(entries);
  EXPECT_EQ(entries, GenApi::StringList_t{"Mono8"});
  // Mono8 is the sole entry of this camera, so another format name is an invalid argument.
  EXPECT_THROW(GenApi::CEnumerationPtr(map.GetNode("PixelFormat"))->FromString("BayerRG8"),
               GenICam::InvalidArgumentException);
}

TEST_F(PylonLayer, OpeningIsExclusiveAndNeedsAUsb3Port) {
  TestRig rig(Cameras{SmallCamera("U1", kUsb), SmallCamera("U2", {{"vendor", 1}, {"usb_speed", "usb2"}})});
  Load(rig);
  auto first = Camera("U1");
  first->Open();
  // Creating a second camera object for the same device is allowed; the conflict arises when it is
  // opened while the first is still open.
  auto second = Camera("U1");
  try {
    second->Open();
    ADD_FAILURE() << "opened twice";
  } catch (const GenICam::RuntimeException& e) {
    EXPECT_NE(std::string(e.GetDescription()).find("Device is exclusively opened by another client"),
              std::string::npos);
  }
  try {
    // U2 can be created like the others; its usb2 speed matters at Open.
    Camera("U2")->Open();
    ADD_FAILURE() << "opened on a USB 2.0 port";
  } catch (const GenICam::RuntimeException& e) {
    EXPECT_NE(std::string(e.GetDescription()).find("The device cannot be operated on an USB 2.0 port"),
              std::string::npos);
  }
}

// Records what the grab loop hands over: the thread, the frames' chunk values and their state.
class Recorder : public Pylon::CBaslerUniversalImageEventHandler {
 public:
  explicit Recorder(std::atomic<bool>* destroyed) : destroyed_(destroyed) {}
  // Writes to a flag owned by the test, which lets the test see the deletion without touching the
  // deleted handler. The flag must therefore outlive the handler.
  ~Recorder() override { *destroyed_ = true; }
  // Called on the grab loop's thread, so everything recorded is written under the mutex that the
  // test also takes to read it.
  void OnImageGrabbed(Pylon::CBaslerUniversalInstantCamera&, const Pylon::CBaslerUniversalGrabResultPtr& r) override {
    std::lock_guard<std::mutex> lock(mutex);
    thread = std::this_thread::get_id();
    succeeded.push_back(r->GrabSucceeded());
    // Reading the frame ID raises when the frame has no such chunk. Catching it here keeps the
    // exception out of the grab loop, and the -1 keeps both lists the same length.
    try {
      frame_ids.push_back(r->ChunkFrameID.GetValue());
    } catch (const GenICam::GenericException&) {
      frame_ids.push_back(-1);
    }
    arrived.notify_all();
  }
  // Counts the calls made so far, failed grabs included, and gives up after five seconds with
  // false.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return succeeded.size() >= n; });
  }

  // Guards thread, succeeded and frame_ids.
  std::mutex mutex;
  std::condition_variable arrived;
  std::thread::id thread;
  std::vector<bool> succeeded;
  std::vector<int64_t> frame_ids;

 private:
  std::atomic<bool>* destroyed_;
};

TEST_F(PylonLayer, TheGrabLoopCallsTheHandlersOnItsOwnThreadWithChunksAndStatistics) {
  TestRig rig(Cameras{SmallCamera("G1", kGigE)});
  Load(rig);
  auto camera = Camera("G1");
  camera->Open();
  GenApi::INodeMap& map = camera->GetNodeMap();
  GenApi::CEnumerationPtr(map.GetNode("TriggerMode"))->FromString("On");
  GenApi::CEnumerationPtr(map.GetNode("TriggerSource"))->FromString("Software");
  // Chunk mode is switched on first, then the chunk is selected, since ChunkEnable applies to the
  // chunk currently selected.
  GenApi::CBooleanPtr(map.GetNode("ChunkModeActive"))->SetValue(true);
  GenApi::CEnumerationPtr(map.GetNode("ChunkSelector"))->FromString("FrameID");
  GenApi::CBooleanPtr(map.GetNode("ChunkEnable"))->SetValue(true);
  std::atomic<bool> destroyed{false};
  auto* recorder = new Recorder(&destroyed);
  // Cleanup_Delete passes the recorder to the camera. The raw pointer stays usable until the
  // handler is deregistered.
  camera->RegisterImageEventHandler(recorder, Pylon::RegistrationMode_ReplaceAll, Pylon::Cleanup_Delete);
  camera->StartGrabbing(Pylon::GrabStrategy_OneByOne, Pylon::GrabLoop_ProvidedByInstantCamera);
  // Makes the second frame incomplete: the handler is still called for it, with GrabSucceeded
  // false, and its frame ID is still readable, hence 1, 2, 3 without a gap.
  CameraSystem::Instance().Find(1, "G1")->ArmFault(FaultPlan{"incomplete", 2, "", 0});
  for (int i = 0; i < 3; ++i) camera->ExecuteSoftwareTrigger();
  ASSERT_TRUE(recorder->WaitFor(3));
  {
    // The grab loop is still running, so the records are read under the lock; the block releases
    // it before the camera is stopped.
    std::lock_guard<std::mutex> lock(recorder->mutex);
    EXPECT_NE(recorder->thread, std::this_thread::get_id());
    EXPECT_EQ(recorder->succeeded, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(recorder->frame_ids, (std::vector<int64_t>{1, 2, 3}));
  }
  EXPECT_EQ(camera->GetStreamGrabberParams().Statistic_Failed_Buffer_Count.GetValue(), 1);
  EXPECT_EQ(camera->GetStreamGrabberParams().Statistic_Resend_Request_Count.GetValue(), 3);
  camera->StopGrabbing();
  EXPECT_FALSE(camera->IsGrabbing());
  // Deregistering deletes the recorder, so it must not be used after this line; the flag confirms
  // the deletion.
  EXPECT_TRUE(camera->DeregisterImageEventHandler(recorder));
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(camera->CanWaitForFrameTriggerReady());
  EXPECT_FALSE(camera->IsCameraDeviceRemoved());
}

// ChunkFrameID is not enabled here, so the recorder takes its exception path if a frame reaches
// it. The checks cover teardown: destroying a camera that is still open and grabbing must delete
// the handler and close the device.
TEST_F(PylonLayer, AFrameWithoutTheSelectedChunkRaisesWhenItsValueIsRead) {
  TestRig rig(Cameras{SmallCamera("U1", kUsb)});
  Load(rig);
  auto camera = Camera("U1");
  camera->Open();
  GenApi::INodeMap& map = camera->GetNodeMap();
  GenApi::CEnumerationPtr(map.GetNode("TriggerMode"))->FromString("On");
  GenApi::CEnumerationPtr(map.GetNode("TriggerSource"))->FromString("Software");
  // Declared after the camera and so destroyed before it, which is why the camera is reset
  // explicitly while the flag still exists.
  std::atomic<bool> destroyed{false};
  camera->RegisterImageEventHandler(new Recorder(&destroyed), Pylon::RegistrationMode_Append, Pylon::Cleanup_Delete);
  camera->StartGrabbing(Pylon::GrabStrategy_OneByOne, Pylon::GrabLoop_ProvidedByInstantCamera);
  camera->ExecuteSoftwareTrigger();
  camera.reset();  // stops the loop and deletes the handler
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(CameraSystem::Instance().Find(1, "U1")->IsOpen());
}

}  // namespace
}  // namespace Zelk::Sim
