/*
 * Finds, opens, configures and closes Daheng cameras through GxIAPI. The constructor initialises
 * the library; Open then matches the serial number in a fresh listing, takes the device, writes
 * the default settings, registers the frame callback and starts acquisition, in that order. From
 * then on the library's callback and this object share the grab record, guarded by its mutex. A
 * refused call in that sequence usually ends it with the code from DahengResult.
 */
#include "camera/daheng/daheng_camera.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "camera/daheng/daheng_error.h"
#include "camera/grab_state.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// A text field of a device record, which need not be terminated.
template <size_t N>
std::string Text(const char (&field)[N]) {
  // strnlen stops at the first zero or at N, so a field filled to its last byte is still read
  // within bounds.
  return std::string(field, strnlen(field, N));
}

int PortTypeOf(int32_t device_class) {
  if (device_class == GX_DEVICE_CLASS_GEV) return CameraPortType_GigE;
  if (device_class == GX_DEVICE_CLASS_U3V) return CameraPortType_USB3;
  return 0;
}

constexpr std::uint32_t kListTimeoutMs = 1000;
constexpr std::uint64_t kAcquisitionBuffers = 32;
constexpr std::int64_t kStreamTransferSize = 0x400000;
constexpr std::int64_t kStreamTransferRequests = 64;

}  // namespace

// The record lives on the heap so its address stays fixed while the library holds it as the
// callback's user pointer.
DahengCamera::DahengCamera(const CameraInfo& info) : Camera2D(info), m_grab(std::make_unique<DahengGrabRecord>()) {
  if (GXInitLib() != GX_STATUS_SUCCESS) {
    ParseDahengError();
    throw std::runtime_error("init daheng camera failed");
  }
  ReserveFrameIndices(*m_grab);
}

DahengCamera::~DahengCamera() {
  // The callback must be unregistered before m_grab is destroyed, and Close does that.
  if (IsOpen()) Close();
}

void DahengCamera::ListCameras(std::vector<CameraInfo>& cameras) {
  cameras.clear();
  if (GXInitLib() != GX_STATUS_SUCCESS) {
    ZELK_LOG_DEBUG("Daheng camera init failed");
    return;
  }
  std::uint32_t count = 0;
  if (GXUpdateDeviceList(&count, kListTimeoutMs) != GX_STATUS_SUCCESS || count == 0) return;
  std::vector<GX_DEVICE_BASE_INFO> records(count);
  size_t bytes = records.size() * sizeof(GX_DEVICE_BASE_INFO);
  if (GXGetAllDeviceBaseInfo(records.data(), &bytes) != GX_STATUS_SUCCESS) return;
  // The size goes in as the room available and comes back as the bytes written. With room for 3
  // records and 2 records' worth returned, the list shrinks to 2; min keeps it from growing with
  // blank records.
  records.resize(std::min<size_t>(records.size(), bytes / sizeof(GX_DEVICE_BASE_INFO)));
  for (const GX_DEVICE_BASE_INFO& record : records) {
    CameraInfo info;
    info.manufacturer = CameraManufacturer_Daheng;
    info.port_type = PortTypeOf(record.deviceClass);
    info.serial_number = Text(record.szSN);
    info.model_name = Text(record.szModelName);
    cameras.push_back(std::move(info));
  }
}

int DahengCamera::Open() {
  if (IsOpen()) return 0;
  std::vector<CameraInfo> cameras;
  ListCameras(cameras);
  // 210 means the listing gave nothing, a failed listing included; 214 below means that cameras
  // were listed but not this serial number.
  if (cameras.empty()) {
    ZELK_LOG_ERROR("camera not found");
    return 210;
  }
  const auto found = std::find_if(cameras.begin(), cameras.end(), [&](const CameraInfo& camera) {
    return camera.serial_number == m_camera_info.serial_number;
  });
  if (found == cameras.end()) return 214;
  m_opened_serial = found->serial_number;
  m_model_name = found->model_name;
  std::string serial = m_opened_serial;
  GX_OPEN_PARAM parameters{serial.data(), GX_OPEN_SN, GX_ACCESS_CONTROL};
  int code = DahengResult(GXOpenDevice(&parameters, &m_device));
  if (code != 0) return code;
  bool colour = false;
  // A camera counts as colour when it has the colour filter feature. This must be known before
  // _SetDefaultConfig, which picks the pixel format by m_colour.
  code = DahengResult(GXIsImplemented(m_device, GX_ENUM_PIXEL_COLOR_FILTER, &colour));
  if (code != 0) return code;
  m_colour = colour;
  code = _SetDefaultConfig();
  if (code == 0) code = GetExposureTime(&m_exposure);
  if (code == 0) code = GetGain(&m_gain);
  if (code != 0) return code;
  {
    std::lock_guard<std::mutex> lock(m_grab->mutex);
    // With a target of 0 the callback drops what arrives, since 0 filed frames already reach it.
    // It is set before acquisition starts, so no early frame is stored.
    m_grab->target_count = 0;
    m_grab->frame_start = 0;
    ClearFrameIndices(*m_grab);
  }
  code = DahengResult(GXRegisterCaptureCallback(m_device, m_grab.get(), OnFrameCallbackFun));
  if (code == 0) code = DahengResult(GXSendCommand(m_device, GX_COMMAND_ACQUISITION_START));
  return code;
}

int DahengCamera::_SetDefaultConfig() {
  int code = DahengResult(GXSetEnum(m_device, GX_ENUM_ACQUISITION_MODE, GX_ACQ_MODE_CONTINUOUS));
  if (code == 0)
    code = DahengResult(GXSetEnum(m_device, GX_ENUM_ACQUISITION_FRAME_RATE_MODE, GX_ACQUISITION_FRAME_RATE_MODE_OFF));
  // Acquisition runs continuously, but with the trigger on each frame waits for a trigger.
  if (code == 0) code = DahengResult(GXSetEnum(m_device, GX_ENUM_TRIGGER_MODE, GX_TRIGGER_MODE_ON));
  if (code != 0) return code;

  // MER2 models tell the board on line 3 when they wait for the next trigger.
  char model[64] = {};
  size_t model_size = sizeof(model);
  code = DahengResult(GXGetString(m_device, GX_STRING_DEVICE_MODEL_NAME, model, &model_size));
  if (code != 0) return code;
  if (std::strstr(model, "MER2") != nullptr) {
    if (GXSetEnum(m_device, GX_ENUM_LINE_SELECTOR, GX_LINE_SELECTOR_LINE3) != GX_STATUS_SUCCESS) {
      ZELK_LOG_WARN("DahengCamera not support LINE3");
    } else {
      code = DahengResult(GXSetEnum(m_device, GX_ENUM_LINE_MODE, GX_LINE_MODE_OUTPUT));
      if (code == 0) code = DahengResult(GXSetEnum(m_device, GX_ENUM_LINE_SOURCE, GX_LINE_SOURCE_FRAME_TRIGGER_WAIT));
      if (code != 0) return code;
    }
  }

  code = DahengResult(GXSetEnum(m_device, GX_ENUM_TRIGGER_ACTIVATION, GX_TRIGGER_ACTIVATION_RISINGEDGE));
  if (code == 0) code = DahengResult(GXSetFloat(m_device, GX_FLOAT_TRIGGER_DELAY, 0.0));
  if (code == 0) code = DahengResult(GXSetFloat(m_device, GX_FLOAT_TRIGGER_FILTER_RAISING, 0.0));
  if (code == 0) code = DahengResult(GXSetEnum(m_device, GX_ENUM_EXPOSURE_MODE, GX_EXPOSURE_MODE_TIMED));
  if (code == 0) code = DahengResult(GXSetEnum(m_device, GX_ENUM_EXPOSURE_AUTO, GX_EXPOSURE_AUTO_OFF));
  // Limits for automatic exposure, which was just switched off; they matter once it is switched
  // on.
  if (code == 0) code = DahengResult(GXSetFloat(m_device, GX_FLOAT_AUTO_EXPOSURE_TIME_MIN, 3000.0));
  if (code == 0) code = DahengResult(GXSetFloat(m_device, GX_FLOAT_AUTO_EXPOSURE_TIME_MAX, 100000.0));
  // These are the two formats that Store in the frame callback can write; it refuses a frame in
  // another format.
  if (code == 0) {
    code = DahengResult(
        GXSetEnum(m_device, GX_ENUM_PIXEL_FORMAT, m_colour ? GX_PIXEL_FORMAT_BAYER_RG8 : GX_PIXEL_FORMAT_MONO8));
  }
  if (code == 0) code = DahengResult(GXSetAcqusitionBufferNumber(m_device, kAcquisitionBuffers));
  if (code != 0) return code;

  bool implemented = false;
  // Optional features: a camera without them, or whose query fails, is left as it is, but a
  // refused write is an error.
  if (GXIsImplemented(m_device, GX_DS_INT_STREAM_TRANSFER_SIZE, &implemented) == GX_STATUS_SUCCESS && implemented) {
    code = DahengResult(GXSetInt(m_device, GX_DS_INT_STREAM_TRANSFER_SIZE, kStreamTransferSize));
  }
  implemented = false;
  if (code == 0 && GXIsImplemented(m_device, GX_DS_INT_STREAM_TRANSFER_NUMBER_URB, &implemented) == GX_STATUS_SUCCESS &&
      implemented) {
    code = DahengResult(GXSetInt(m_device, GX_DS_INT_STREAM_TRANSFER_NUMBER_URB, kStreamTransferRequests));
  }
  if (code != 0) return code;

  GX_INT_RANGE throughput{};
  code = DahengResult(GXSetInt(m_device, GX_INT_DEVICE_LINK_SELECTOR, 0));
  if (code == 0) {
    code = DahengResult(
        GXSetEnum(m_device, GX_ENUM_DEVICE_LINK_THROUGHPUT_LIMIT_MODE, GX_DEVICE_LINK_THROUGHPUT_LIMIT_MODE_ON));
  }
  if (code == 0) code = DahengResult(GXGetIntRange(m_device, GX_INT_DEVICE_LINK_THROUGHPUT_LIMIT, &throughput));

  GX_FLOAT_RANGE gain{};
  if (code == 0) code = DahengResult(GXSetEnum(m_device, GX_ENUM_GAIN_SELECTOR, GX_GAIN_SELECTOR_ALL));
  if (code == 0) code = DahengResult(GXSetEnum(m_device, GX_ENUM_GAIN_AUTO, GX_GAIN_AUTO_OFF));
  if (code == 0) code = DahengResult(GXGetFloatRange(m_device, GX_FLOAT_GAIN, &gain));
  if (code == 0) code = DahengResult(GXSetFloat(m_device, GX_FLOAT_AUTO_GAIN_MAX, gain.dMax));
  if (code == 0) code = DahengResult(GXSetFloat(m_device, GX_FLOAT_AUTO_GAIN_MIN, gain.dMin));
  // The gain starts at its minimum: a range of 0 to 24 gives automatic limits of 0 and 24 and a
  // gain of 0, which Open then reads back into m_gain.
  if (code == 0) code = DahengResult(GXSetFloat(m_device, GX_FLOAT_GAIN, gain.dMin));
  if (code != 0) return code;

  implemented = false;
  code = DahengResult(GXIsImplemented(m_device, GX_ENUM_ACQUISITION_STATUS_SELECTOR, &implemented));
  if (code != 0) return code;
  // Missing support is no error. Where it exists, the selector is set so that later reads of the
  // acquisition status tell of the trigger wait.
  m_frame_trigger_wait = implemented;
  if (!implemented) return 0;
  return DahengResult(
      GXSetEnum(m_device, GX_ENUM_ACQUISITION_STATUS_SELECTOR, GX_ACQUISITION_STATUS_SELECTOR_FRAME_TRIGGER_WAIT));
}

int DahengCamera::Close() {
  if (!IsOpen()) return 0;
  // Their results change nothing: the device is released either way.
  GXSendCommand(m_device, GX_COMMAND_ACQUISITION_STOP);
  // Comes before the handle is closed, so that the library lets go of the pointer to m_grab.
  GXUnregisterCaptureCallback(m_device);
  GXCloseDevice(m_device);
  m_device = nullptr;
  m_opened_serial.clear();
  m_model_name.clear();
  m_frame_trigger_wait = false;
  return 0;
}

bool DahengCamera::IsValid() { return !m_opened_serial.empty(); }
bool DahengCamera::IsOpen() { return m_device != nullptr; }

}  // namespace Zelk
