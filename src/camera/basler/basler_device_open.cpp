/*
 * Takes a Basler camera from a serial number to a running grab loop, and down again. Open finds
 * the device, opens the instant camera, loads the default settings, sets up frame delivery and
 * warms up, and each step uses what the earlier ones stored: the colour kind steers the settings,
 * and the default region sizes the stream buffers. A step returns 0 or the code that ends Open.
 * Close and the destructor share DestroyInstantCamera, which also keeps the process-wide count of
 * open GigE cameras right.
 */
#include <atomic>
#include <new>

#include "camera/basler/basler_device.h"
#include "camera/basler/basler_error_code.h"
#include "camera/basler/basler_nodes.h"
#include "camera/grab_state.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// Open GigE cameras of the process. Every second one opened gets a frame-transmission delay, so that
// two cameras triggered together do not send their frames into the link at the same moment.
std::atomic<int> g_open_gige_cameras{0};

constexpr std::int64_t kPacketSize = 1500;
constexpr std::int64_t kFrameTransmissionDelay = 1500;
// A GigE camera drops its connection after this long without a heartbeat, so one whose host
// program died can be opened again about five seconds later.
constexpr std::int64_t kHeartbeatTimeoutMs = 5000;

}  // namespace

BaslerDevice::BaslerDevice(BaslerPort port, const CameraInfo& info) : m_port(port), m_info(info) {
  ReserveFrameIndices(m_config);
  // pylon counts these calls. Each device pairs its own with the PylonTerminate of its destructor,
  // which keeps the library up until the last device is gone.
  Pylon::PylonInitialize();
}

BaslerDevice::~BaslerDevice() {
  if (m_camera != nullptr && IsOpen()) Close();
  // Covers a camera that exists but is not open. It has to come before PylonTerminate; left to the
  // unique_ptr, the camera would be released only after the destructor's body.
  DestroyInstantCamera();
  Pylon::PylonTerminate(true);
}

int BaslerDevice::Usable() {
  if (!IsValid()) return 200;
  if (!IsOpen()) return 203;
  return 0;
}

int BaslerDevice::Open() {
  if (IsValid() || IsOpen()) return 201;
  const int created = OpenDevice();
  if (created != 0) return created;
  try {
    return OpenInstantCamera();
  } catch (const GenICam::GenericException& e) {
    if (GigE()) {
      ZELK_LOG_ERROR("Failed Open, cause by:");
    } else {
      ZELK_LOG_INFO("Failed Open, cause by:");
    }
    const int code = Basler::ErrorCode(e);
    // Close also destroys a camera that never got as far as open. Its own result is dropped,
    // because the caller needs the code of the exception that stopped Open.
    Close();
    return code;
  }
}

int BaslerDevice::OpenDevice() {
  try {
    Pylon::CDeviceInfo wanted;
    wanted.SetSerialNumber(m_info.serial_number);
    Pylon::CTlFactory& factory = Pylon::CTlFactory::GetInstance();
    Pylon::IPylonDevice* device = factory.CreateDevice(wanted);
    if (device == nullptr) return 214;
    // The search went by serial number alone, so it can find a camera of the other kind. Nothing
    // owns the device until the instant camera takes it with Cleanup_Delete, so a mismatch must be
    // handed back to the factory here.
    if (device->GetDeviceInfo().GetDeviceClass() != (GigE() ? "BaslerGigE" : "BaslerUsb")) {
      factory.DestroyDevice(device);
      return GigE() ? 212 : 211;
    }
    m_camera = std::make_unique<Pylon::CBaslerUniversalInstantCamera>(device, Pylon::Cleanup_Delete);
    m_node_map = &m_camera->GetNodeMap();
    m_model_name = m_camera->GetDeviceInfo().GetModelName();
    // Only the first two characters count, and an empty model name simply gives false. The flag
    // later picks trigger lines, feature names and the frame-number chunk.
    m_is_a2_model = m_model_name.compare(0, 2, "a2") == 0;
    return 0;
  } catch (const GenICam::GenericException& e) {
    if (GigE()) {
      LogRecord(spdlog::level::info, "Open", "Failed CreateDevice, cause by:");
    } else {
      LogRecord(spdlog::level::err, "Open", "Failed Create BaslerCameraUSB, cause by:");
    }
    return Basler::ErrorCode(e);
  }
}

int BaslerDevice::OpenInstantCamera() {
  using Basler::SetIntNode;
  const std::int64_t buffers = m_config.image_node_count;
  m_camera->MaxNumBuffer.SetValue(buffers);
  m_camera->MaxNumQueuedBuffer.SetValue(buffers);
  m_camera->Open();
  // Stream parameters become available once the camera is open, and this one belongs to USB
  // streams.
  if (!GigE()) m_camera->GetStreamGrabberParams().NumMaxQueuedUrbs.SetValue(buffers);
  if (!IsOpen()) return 203;
  if (GigE()) SetIntNode(*m_node_map, "GevSCPSPacketSize", kPacketSize);
  // Stores the colour kind in m_config.channels, which SetDefaultSetting and StartDelivery test,
  // so it must run before both.
  const PixelFormat channels = GetCameraPixelFormat();
  if (channels == PixelFormat_Default) {
    Close();
    return 500;
  }
  Basler::SetEnumNode(*m_node_map, "PixelFormat", channels == PixelFormat_BGR ? "BayerRG8" : "Mono8");
  if (GigE()) m_camera->GetTLParams().HeartbeatTimeout.SetValue(kHeartbeatTimeoutMs);
  int code = SetBandwidth(1.0f);
  if (code != 0) {
    Close();
    return code;
  }
  if (GigE()) {
    m_counted_open_gige = true;
    // fetch_add returns the count before this camera: 0 gives no delay, 1 gives the delay, 2 none
    // again. The flag is set beforehand, so the camera is taken out of the count even if a later
    // step fails.
    if (g_open_gige_cameras.fetch_add(1) % 2 == 1) SetIntNode(*m_node_map, "GevSCFTD", kFrameTransmissionDelay);
    if (m_is_a2_model) {
      Basler::SetEnumNode(*m_node_map, "BandwidthReserveMode", "Manual");
      SetIntNode(*m_node_map, "GevSCBWRA", 3);
    }
    SetIntNode(*m_node_map, "GevSCBWR", 10);
  }
  // Must precede StartDelivery, which computes the stream's buffer size from the default width and
  // height read here.
  code = SetDefaultSetting();
  if (code != 0) {
    Close();
    return code;
  }
  return StartDelivery();
}

int BaslerDevice::StartDelivery() {
  GenApi::INodeMap& map = *m_node_map;
  const bool colour = m_config.channels == PixelFormat_BGR;
  m_config.height = static_cast<int>(Basler::GetIntNode(map, "Height"));
  m_config.width = static_cast<int>(Basler::GetIntNode(map, "Width"));
  if (GigE()) {
    LogRecord(spdlog::level::info, "Open",
              fmt::format("Basler-GigE-{}-Height[{}]-Width[{}]-ModelName[{}]", colour ? "Color" : "Mono",
                          m_config.height, m_config.width, m_model_name));
    if (m_default_width < 1 || m_default_height < 1) {
      LogRecord(spdlog::level::err, "Open", "Failed Open, cause by nodemap Width is non-valid!");
      Close();
      return 401;
    }
  } else {
    LogRecord(spdlog::level::info, "Open",
              fmt::format("Basler-USB-{}-Height[{}]-Width[{}]-ModelName[{}]", colour ? "Color" : "Mono",
                          m_config.height, m_config.width, m_model_name));
  }
  // The handler keeps the address of this cell, so ArmInto can redirect frames by writing a new
  // pointer into it. It stays null through the warm-up. A failed allocation yields null and code
  // 404 instead of std::bad_alloc, which Open does not catch.
  m_buffer_cell.reset(new (std::nothrow) std::uint8_t*(nullptr));
  if (m_buffer_cell == nullptr) {
    Close();
    return 404;
  }
  // Widening the first factor makes the multiplication 64-bit. A default region of 1920 by 1200
  // gives 2304000 bytes for mono and three times that, 6912000, for colour.
  const std::int64_t frame_pixels = std::int64_t{m_default_width} * m_default_height;
  if (colour) {
    LogRecord(spdlog::level::debug, "Open", "Start disable light source presets");
    // The feature's name depends on the model: a2 cameras share one name on both ports, and the
    // others differ between GigE and USB.
    const char* preset = m_is_a2_model ? "BslLightSourcePreset" : GigE() ? "LightSourceSelector" : "LightSourcePreset";
    Basler::SetEnumNode(map, preset, "Off");
    LogRecord(spdlog::level::debug, "Open", "Finish disable light source presets");
    m_camera->GetStreamGrabberParams().MaxBufferSize.SetValue(frame_pixels * 3);
  } else {
    m_camera->GetStreamGrabberParams().MaxBufferSize.SetValue(frame_pixels);
  }
  const bool frame_id_chunk = GigE() || m_is_a2_model;
  Basler::SetBoolNode(map, "ChunkModeActive", true);
  // ChunkEnable acts on the chunk selected here, so the order matters. use_frame_id_chunk records
  // the choice for the handler: 0 for USB cameras that are not a2 models, 1 for the rest.
  Basler::SetEnumNode(map, "ChunkSelector", frame_id_chunk ? "FrameID" : "CounterValue");
  Basler::SetBoolNode(map, "ChunkEnable", true);
  m_config.use_frame_id_chunk = frame_id_chunk ? 1 : 0;
  m_handler = new Pylon::CSaveImageHandler(&m_config, m_buffer_cell.get());
  // Registered before grabbing starts, so no frame goes by unhandled. ReplaceAll removes earlier
  // handlers, which leaves exactly one to file each frame.
  m_camera->RegisterImageEventHandler(m_handler, Pylon::RegistrationMode_ReplaceAll, Pylon::Cleanup_Delete);
  if (GigE()) {
    // The answer is kept in a variable because Close destroys the camera, which can then no longer
    // be asked whether 204 or 213 applies.
    const bool removed = IsCameraRemoved();
    if (removed || !m_camera->CanWaitForFrameTriggerReady()) {
      Close();
      return removed ? 204 : 213;
    }
  }
  // From here on pylon's own thread uses m_config, so the unlocked writes to it above must stay
  // above this call.
  m_camera->StartGrabbing(Pylon::GrabStrategy_OneByOne, Pylon::GrabLoop_ProvidedByInstantCamera);
  int code = GetExposureTime(&m_exposure);
  if (code == 0) code = GetGain(&m_gain);
  if (code == 0) code = GetGamma(&m_gamma);
  if (code != 0) {
    Close();
    return code;
  }
  // WarmUp closes the camera itself when it fails, so its code is passed on without another Close.
  code = WarmUp();
  if (code == 0 && GigE()) LogRecord(spdlog::level::info, "Open", "Success Open camera");
  return code;
}

// Line3 is the trigger input on USB cameras that are not a2 models, but the status output on all
// others, whose input is Line1. SetDefaultSetting picks the matching output.
const char* BaslerDevice::HardwareTriggerLine() const { return GigE() || m_is_a2_model ? "Line1" : "Line3"; }

int BaslerDevice::SetDefaultSetting() {
  using Basler::SetEnumNode;
  try {
    GenApi::INodeMap& map = *m_node_map;
    SetEnumNode(map, "UserSetSelector", "Default");
    // Loading a user set overwrites the camera's live settings, so it comes before the settings
    // made below. The region read next is the one stored in that set.
    Basler::ExecuteNode(map, "UserSetLoad");
    m_base_offset_x = static_cast<int>(Basler::GetIntNode(map, "OffsetX"));
    m_base_offset_y = static_cast<int>(Basler::GetIntNode(map, "OffsetY"));
    m_default_width = static_cast<int>(Basler::GetIntNode(map, "Width"));
    m_default_height = static_cast<int>(Basler::GetIntNode(map, "Height"));
    if (GigE()) m_roi_cache = CameraRoi{0, 0, m_default_width, m_default_height, false};
    SetEnumNode(map, "AcquisitionMode", "Continuous");
    // The trigger features below act on the trigger selected here, as the line features act on the
    // line chosen by LineSelector, so each selector must be written first.
    SetEnumNode(map, "TriggerSelector", "FrameStart");
    SetEnumNode(map, "TriggerMode", "On");
    SetEnumNode(map, "TriggerSource", HardwareTriggerLine());
    // The output line that tells the board when the camera waits for its next trigger.
    SetEnumNode(map, "LineSelector", GigE() || m_is_a2_model ? "Line3" : "Line4");
    if (!GigE() && m_is_a2_model) Basler::SetBoolNode(map, "LineInverter", true);
    SetEnumNode(map, "TriggerActivation", "RisingEdge");
    SetEnumNode(map, "LineMode", "Output");
    SetEnumNode(map, "LineSource", "FrameTriggerWait");
    if (GigE() && m_is_a2_model) {
      Basler::SetBoolNode(map, "LineInverter", true);
    } else if (GigE()) {
      Basler::SetBoolNode(map, "GammaEnable", true);
      SetEnumNode(map, "GammaSelector", "User");
    }
    // With the automatics on, the camera would change the exposure and gain that callers set.
    SetEnumNode(map, "ExposureAuto", "Off");
    SetEnumNode(map, "ExposureMode", "Timed");
    SetEnumNode(map, "GainAuto", "Off");
    if (m_config.channels == PixelFormat_BGR) SetEnumNode(map, "BalanceWhiteAuto", "Off");
    // In microseconds: automatic exposure, once switched on, stays between 3 ms and 100 ms.
    Basler::SetFloatNode(map, "AutoExposureTimeLowerLimit", 3000.0);
    Basler::SetFloatNode(map, "AutoExposureTimeUpperLimit", 100000.0);
    return 0;
  } catch (const GenICam::GenericException& e) {
    ZELK_LOG_ERROR("Failed Open, cause by:");
    return Basler::ErrorCode(e);
  }
}

int BaslerDevice::WarmUp() {
  // The first frames after a camera starts may arrive broken; Open is done once one arrives whole.
  for (int round = 0; round < 3; ++round) {
    Basler::SetEnumNode(*m_node_map, "TriggerSource", "Software");
    Arm(TriggerMode_Count, 1);
    m_camera->ExecuteSoftwareTrigger();
    const bool arrived = PollEveryMillisecond([this] { return FiledFrameCount(m_config) > 0; }, kCaptureTimeout);
    if (!arrived) {
      Close();
      return 215;
    }
    // A broken frame leaves the grabbed list empty and costs one round. Broken, broken, whole
    // succeeds in the third round; three broken frames end in 209. A frame that never arrives is
    // not retried and gives 215 at once.
    if (CopyGrabbedIndices(m_config).size() == 1) return 0;
  }
  Close();
  return 209;
}

int BaslerDevice::Close() {
  int result = 0;
  if (!IsValid()) {
    result = 200;
  } else if (!IsOpen()) {
    result = 202;
  } else {
    try {
      if (GigE()) LogStreamStatistics(__func__);
      // The loop stops before the handler is removed, so no frame is being filed when the pointer
      // is cleared. If a step throws, the rest are skipped, but the instant camera is still
      // destroyed below.
      m_camera->StopGrabbing();
      if (m_handler != nullptr) m_camera->DeregisterImageEventHandler(m_handler);
      m_handler = nullptr;
      m_camera->Close();
      if (GigE()) ZELK_LOG_INFO("Success Close!");
    } catch (const GenICam::GenericException& e) {
      ZELK_LOG_ERROR("Failed Close, cause by: {}", e.what());
      result = Basler::ErrorCode(e);
    }
  }
  // The instant camera goes first: until it is destroyed its grab loop may still be filing a frame
  // through the buffer cell.
  DestroyInstantCamera();
  m_buffer_cell.reset();
  return result;
}

void BaslerDevice::DestroyInstantCamera() {
  // Lets the destructor call this again after Close has already done the work.
  if (m_camera == nullptr) return;
  if (GigE()) {
    // Destroying the device can throw; catching it here makes sure the pointers and the count
    // below are still put in order.
    try {
      m_camera->DestroyDevice();
    } catch (const GenICam::GenericException& e) {
      LogRecord(spdlog::level::err, "Close", fmt::format("Failed Close, cause by: {}", e.what()));
    }
  }
  m_camera.reset();
  // Both pointers lead to objects that went away with the instant camera.
  m_node_map = nullptr;
  m_handler = nullptr;
  // Clearing the flag with the decrement takes a camera out of the count once, however often this
  // runs.
  if (m_counted_open_gige) {
    m_counted_open_gige = false;
    --g_open_gige_cameras;
  }
}

void BaslerDevice::LogStreamStatistics(const char* function) {
  Pylon::CBaslerUniversalStreamParams& stream = m_camera->GetStreamGrabberParams();
  // The text reaches fmt as a variable, not a literal, so it needs fmt::runtime. A counter of 2
  // turns "Failed_Buffer_Count  = {0}" into "Failed_Buffer_Count  = 2".
  const auto line = [function](const char* text, const Pylon::CIntegerParameter& counter) {
    LogRecord(spdlog::level::info, function, fmt::format(fmt::runtime(text), counter.GetValue()));
  };
  line("Resend_Request_Count = {0}", stream.Statistic_Resend_Request_Count);
  line("Resend_Packet_Count  = {0}", stream.Statistic_Resend_Packet_Count);
  line("Failed_Packet_Count  = {0}", stream.Statistic_Failed_Packet_Count);
  line("Failed_Buffer_Count  = {0}", stream.Statistic_Failed_Buffer_Count);
}

}  // namespace Zelk
