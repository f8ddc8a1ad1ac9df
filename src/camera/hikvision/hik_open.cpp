// Open and close of a Hikvision camera, and the camera core's life.

#include <algorithm>
#include <cstring>
#include <shared_mutex>
#include <string_view>
#include <system_error>

#include "camera/grab_state.h"
#include "camera/hikvision/hik_camera_core.h"
#include "camera/hikvision/hik_device_registry.h"
#include "camera/hikvision/hik_error_code.h"
#include "foundation/log.h"

namespace Zelk::Hik {
namespace {

// The SDK keeps at most this many frames for the frame thread.
constexpr int kMostImageNodes = 30;

// The view points into the device record, so the registry's lock must be held while it is used;
// what is needed longer is copied into a string.
template <std::size_t N>
std::string_view TextOf(const unsigned char (&field)[N]) {
  const auto* begin = reinterpret_cast<const char*>(field);
  return std::string_view(begin, strnlen(begin, N));
}

void LogOpen(spdlog::level::level_enum level, const std::string& text) { LogRecord(level, "Open", text); }

}  // namespace

HikCameraCore::HikCameraCore(const CameraInfo& info, HikPort port) : m_info(info), m_port(port) {}

HikCameraCore::~HikCameraCore() {
  // A camera that was removed reads as not open, yet its handle and frame thread live on: release
  // whatever is held, so nothing outlives the object.
  if (m_handle != nullptr || m_work_thread.joinable()) CloseCamera();
}

// Finds the camera's record in the registry by serial number, creates a handle from it, opens the
// device exclusively and leaves the setup to OpenDevice. On success the camera is grabbing and the
// frame thread runs. A failure after the handle exists goes through AbandonOpen, so the object can
// be opened again.
int HikCameraCore::Open() {
  if (IsValid()) {
    LogOpen(spdlog::level::err, "HikCameraGigE is IsValid");
    return 201;
  }
  m_is_open = false;
  const bool usb = Usb();
  const MV_CC_DEVICE_INFO* record = nullptr;
  // A pass that gets no publication, or one without this serial number, is followed by one more;
  // after the second the answer is 214.
  for (int pass = 0; pass < 2 && m_handle == nullptr; ++pass) {
    // Declared inside the loop so that it is released at the end of each pass. The record points
    // into the published list, so the handle is created and the model name copied before that.
    std::shared_lock<std::shared_mutex> reading;
    HikDeviceRegistry& registry = HikDeviceRegistry::Instance();
    if (!registry.WaitForPublication(&reading)) continue;
    const MV_CC_DEVICE_INFO_LIST& published = registry.Published();
    for (unsigned int i = 0; i < published.nDeviceNum && record == nullptr; ++i) {
      const MV_CC_DEVICE_INFO* candidate = published.pDeviceInfo[i];
      // The layer type decides which part of the SpecialInfo union may be read, so it is checked
      // before the serial number.
      if (candidate == nullptr || candidate->nTLayerType != (usb ? MV_USB_DEVICE : MV_GIGE_DEVICE)) continue;
      const std::string_view serial = usb ? TextOf(candidate->SpecialInfo.stUsb3VInfo.chSerialNumber)
                                          : TextOf(candidate->SpecialInfo.stGigEInfo.chSerialNumber);
      if (serial == m_info.serial_number) record = candidate;
    }
    if (record == nullptr) continue;
    const int status = MV_CC_CreateHandle(&m_handle, record);
    if (status != MV_OK) {
      // The pointer must be null after a failure, since the loop above runs only while there is no
      // handle. This failure ends the open without a second pass.
      m_handle = nullptr;
      LogOpen(spdlog::level::err, fmt::format("Failed create {} handle!", ClassName()));
      return ErrorCode(status);
    }
    m_model_name = std::string(usb ? TextOf(record->SpecialInfo.stUsb3VInfo.chModelName)
                                   : TextOf(record->SpecialInfo.stGigEInfo.chModelName));
  }
  if (m_handle == nullptr) {
    LogOpen(spdlog::level::err, fmt::format("Failed Create {} handle, cause serial number[{}] is invalid!", ClassName(),
                                            m_info.serial_number));
    return 214;
  }
  const int status = MV_CC_OpenDevice(m_handle, MV_ACCESS_Exclusive, 0);
  if (status != MV_OK) {
    LogOpen(spdlog::level::err, usb ? "Failed Open HikCameraUSB!" : "Failed Open HikCameraGigE");
    const int code = ErrorCode(status);
    // The device itself was not opened, so only the handle is released.
    AbandonOpen(false);
    return code;
  }
  m_is_open = true;
  const int code = OpenDevice();
  if (code != 0) AbandonOpen(true);
  return code;
}

// The frame thread is joined before the handle is destroyed, so it does not outlive the handle.
// Pass true only when MV_CC_OpenDevice has succeeded.
void HikCameraCore::AbandonOpen(bool device_open) {
  StopWorkThread();
  if (device_open) {
    // Delivery may not have started yet; stopping it then fails harmlessly.
    MV_CC_StopGrabbing(m_handle);
    MV_CC_CloseDevice(m_handle);
  }
  m_is_open = false;
  // Without the handle a later Open can try again.
  MV_CC_DestroyHandle(m_handle);
  m_handle = nullptr;
}

// Configures an opened device step by step and returns the first error, leaving the clean-up to
// Open. Pixel format, transport, node count and maximum sizes are settled before StartSession
// begins grabbing and starts the frame thread; the initial values are read last.
int HikCameraCore::OpenDevice() {
  if (GetCameraPixelFormat() == PixelFormat_Default) {
    LogOpen(spdlog::level::err, "Failed calling GetCameraChannel");
    return 500;
  }
  const bool colour = Colour();
  int status = MV_CC_SetPixelFormat(m_handle, colour ? PixelType_Gvsp_BayerRG8 : PixelType_Gvsp_Mono8);
  if (status != MV_OK) {
    LogOpen(spdlog::level::err, colour ? "Failed set pixel format as BayerRG8" : "Failed set pixel format as mono8");
    return ErrorCode(status);
  }
  m_bayer_gamma = colour;
  if (const int code = CheckTransport(); code != 0) return code;
  MVCC_INTVALUE height{};
  MVCC_INTVALUE width{};
  if ((status = MV_CC_GetIntValue(m_handle, "Height", &height)) != MV_OK) {
    LogOpen(spdlog::level::err, fmt::format("Failed Get Height of {}{}", ClassName(), Usb() ? "!" : ""));
    return ErrorCode(status);
  }
  if ((status = MV_CC_GetIntValue(m_handle, "Width", &width)) != MV_OK) {
    LogOpen(spdlog::level::err, fmt::format("Failed Get Width of {}{}", ClassName(), Usb() ? "!" : ""));
    return ErrorCode(status);
  }
  LogOpen(spdlog::level::info, fmt::format("HIK-{}-{}-Height[{}]-Width[{}]-ModelName[{}]", Usb() ? "USB" : "GigE",
                                           colour ? "Color" : "Mono", height.nCurValue, width.nCurValue, m_model_name));
  // The configured count is capped: 50 becomes 30, while 10 stays 10.
  status =
      MV_CC_SetImageNodeNum(m_handle, static_cast<unsigned int>(std::min(m_config.image_node_count, kMostImageNodes)));
  if (status != MV_OK) {
    LogOpen(spdlog::level::err, "Failed Set ImageNodeNum!");
    return ErrorCode(status);
  }
  if (const int code = SetDefaultSetting(); code != 0) return code;
  // The frame thread sizes its buffers from the largest image: an open that cannot read it fails
  // rather than size them from nothing.
  if (const int code = GetHeightMax(&m_config.height_max); code != 0) return code;
  if (const int code = GetWidthMax(&m_config.width_max); code != 0) return code;
  if (colour) {
    status = MV_CC_SetBayerCvtQuality(m_handle, 2);
    m_gamma_param = MV_CC_GAMMA_PARAM{};
    m_gamma_param.enGammaType = 1;
    if (status != MV_OK) return ErrorCode(status);
  }
  if (const int code = StartSession(); code != 0) return code;
  return ReadInitialValues();
}

// A USB camera passes only with a speed value of 8; 4 gives 206 and anything else 500. A GigE
// camera gets its packet size and resend settings here, before grabbing starts.
int HikCameraCore::CheckTransport() {
  if (Usb()) {
    // A read that fails leaves the speed 0, which is no USB 3 link.
    MVCC_ENUMVALUE speed{};
    MV_CC_GetEnumValue(m_handle, "USBSpeedMode", &speed);
    if (speed.nCurValue == 4) {
      LogOpen(spdlog::level::err, "Failed Open HikCameraUSB, cause camera is connected to USB2.0");
      return 206;
    }
    if (speed.nCurValue != 8) {
      LogOpen(spdlog::level::err, "Failed Open HikCameraUSB, cause camera is not connected to USB3.0");
      return 500;
    }
    return 0;
  }
  const int packet_size = MV_CC_GetOptimalPacketSize(m_handle);
  LogOpen(spdlog::level::info, fmt::format("nPacketSize={}", packet_size));
  // The SDK returns the size itself or a negative error code in the same int, so anything below 1
  // is treated as a failure.
  if (packet_size < 1) {
    LogOpen(spdlog::level::err, fmt::format("Warning: Get Packet Size fail nRet[{0}]", packet_size));
    return 405;
  }
  int status = MV_CC_SetIntValue(m_handle, "GevSCPSPacketSize", static_cast<unsigned int>(packet_size));
  if (status != MV_OK) {
    LogOpen(spdlog::level::err, "Warning: Set Packet Size fail!");
    return ErrorCode(status);
  }
  // Unlike the steps around it, a failure here is only logged and the open goes on.
  if (MV_CC_SetIntValue(m_handle, "GevHeartbeatTimeout", 5000) != MV_OK) {
    LogOpen(spdlog::level::err, "Failed Set Gev HeartbeatTimeout");
  }
  if ((status = MV_GIGE_SetResend(m_handle, 1, 100, 50)) != MV_OK) {
    LogOpen(spdlog::level::err, "Failed Set Resend");
    return ErrorCode(status);
  }
  return 0;
}

// Starts delivery first and the frame thread last, once the exit flag, the frame indices and the
// data size are set. It undoes nothing on failure; Open does that through AbandonOpen.
int HikCameraCore::StartSession() {
  int status = MV_CC_StartGrabbing(m_handle);
  if (status != MV_OK) {
    LogOpen(spdlog::level::err, "Failed Set MV_CC_StartGrabbing.");
    return ErrorCode(status);
  }
  // StopWorkThread leaves this flag set, so it has to be cleared before a new thread starts.
  m_exit_thread = false;
  {
    std::lock_guard<std::mutex> lock(m_config.mutex);
    ClearFrameIndices(m_config);
    ReserveFrameIndices(m_config);
  }
  MVCC_INTVALUE payload{};
  if ((status = MV_CC_GetIntValue(m_handle, "PayloadSize", &payload)) != MV_OK) {
    LogOpen(spdlog::level::err, "Failed PayloadSize!");
    return ErrorCode(status);
  }
  m_data_size = payload.nCurValue;
  // The thread constructor throws when the system cannot provide a thread. Caught here, it becomes
  // an ordinary error code, and Open still releases the device.
  try {
    m_work_thread = std::thread(&HikCameraCore::WorkThread, this);
  } catch (const std::system_error& e) {
    LogOpen(spdlog::level::err, fmt::format("Failed to start the frame thread: {}", e.what()));
    return 500;
  }
  return 0;
}

// On a colour camera the gamma is set before it is read, so m_gamma holds the value after that
// change.
int HikCameraCore::ReadInitialValues() {
  if (const int code = GetExposureTime(&m_exposure); code != 0) return code;
  if (const int code = GetGain(&m_gain); code != 0) return code;
  if (Colour()) {
    if (const int code = SetGamma(1.0f); code != 0) return code;
  }
  return GetGamma(&m_gamma);
}

// Returns 200 when there is nothing to close. For a removed camera the result is 202 whatever the
// release itself returned.
int HikCameraCore::Close() {
  if (!IsValid()) return 200;
  if (!m_is_open) {
    // A removed camera still holds its handle and frame thread: let them go, so it can open again.
    CloseCamera();
    return 202;
  }
  return CloseCamera();
}

// Both the mode and the exit flag are set before the join, which waits until the thread function
// returns. It may be called repeatedly, since a joined thread is no longer joinable, but not from
// the frame thread, which cannot join itself.
void HikCameraCore::StopWorkThread() {
  m_trigger_mode = TriggerMode_Idle;
  m_exit_thread = true;
  if (m_work_thread.joinable()) m_work_thread.join();
}

// Joins the frame thread before the handle goes away, and does so even when there is no handle.
// The result is that of destroying the handle; errors from stopping or closing are not returned.
int HikCameraCore::CloseCamera() {
  StopWorkThread();
  m_is_open = false;
  if (m_handle == nullptr) return 0;
  // The device is closed only when grabbing stopped without error; the handle is destroyed in
  // either case.
  if (ErrorCode(MV_CC_StopGrabbing(m_handle)) == 0) ErrorCode(MV_CC_CloseDevice(m_handle));
  const int code = ErrorCode(MV_CC_DestroyHandle(m_handle));
  // A USB camera whose handle could not be destroyed keeps it, so a later call or the destructor
  // tries again; a GigE camera drops the pointer regardless.
  if (code == 0 || !Usb()) m_handle = nullptr;
  return code;
}

}  // namespace Zelk::Hik
