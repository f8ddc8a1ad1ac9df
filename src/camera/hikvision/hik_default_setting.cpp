// The configuration a Hikvision camera receives at each open.

#include <string>

#include "camera/hikvision/hik_camera_core.h"
#include "camera/hikvision/hik_error_code.h"
#include "camera/hikvision/hik_memory_record.h"
#include "foundation/log.h"

namespace Zelk::Hik {
namespace {

// Selects the SDK setter in Write: Entry goes by the entry's name, the other three by number.
enum class Kind { Entry, Enum, Int, Bool };

// One feature write; `value` is the number of an Enum, Int or Bool write.
struct DefaultWrite {
  Kind kind;
  const char* feature;
  // Read for Kind::Entry only; the other kinds leave it null and use `value`.
  const char* entry;
  long long value;
  // Logged as it stands when the write fails, so each row names its own failure.
  const char* failure;
};

// Makes one write and hands back the raw SDK status; WriteAll does the logging and the
// translation.
int Write(void* handle, const DefaultWrite& w) {
  switch (w.kind) {
    case Kind::Entry: return MV_CC_SetEnumValueByString(handle, w.feature, w.entry);
    case Kind::Enum: return MV_CC_SetEnumValue(handle, w.feature, static_cast<unsigned int>(w.value));
    case Kind::Int: return MV_CC_SetIntValue(handle, w.feature, static_cast<unsigned int>(w.value));
    case Kind::Bool: return MV_CC_SetBoolValue(handle, w.feature, w.value != 0);
  }
  // Reached only by a kind outside the four, which then counts as a failed write.
  return MV_E_PARAMETER;
}

// The writes in order; the first that fails ends the configuration with its logged failure.
template <std::size_t N>
int WriteAll(void* handle, const DefaultWrite (&writes)[N]) {
  for (const DefaultWrite& w : writes) {
    const int status = Write(handle, w);
    if (status == MV_OK) continue;
    LogRecord(spdlog::level::err, "SetDefaultSetting", w.failure);
    // ErrorCode logs too, so a failed write leaves two records: the row's own text, then the
    // meaning of the status.
    return ErrorCode(status);
  }
  return 0;
}

// Hardware trigger on line 0 (rising edges, debounced) and line 2 as the strobe output.
constexpr DefaultWrite kTriggerAndStrobe[] = {
    {Kind::Entry, "TriggerSelector", "FrameBurstStart", 0, "Failed set TriggerSelector!"},
    {Kind::Enum, "TriggerMode", nullptr, 1, "Failed set TriggerMode!"},
    {Kind::Enum, "TriggerSource", nullptr, 0, "Failed set TriggerSource!"},
    {Kind::Entry, "TriggerActivation", "RisingEdge", 0, "Failed set TriggerActivation!"},
    {Kind::Entry, "LineSelector", "Line0", 0, "Failed set LineSelector!"},
    {Kind::Int, "LineDebouncerTime", nullptr, 20, "Failed set LineDebouncerTime!"},
    {Kind::Entry, "LineSelector", "Line2", 0, "Failed set LineSelector!"},
    {Kind::Entry, "LineMode", "Strobe", 0, "Failed set LineMode!"},
};

// The selector comes first because GammaEnable and the later SetGamma are meant for the user
// gamma.
constexpr DefaultWrite kMonoGamma[] = {
    {Kind::Enum, "GammaSelector", nullptr, 1, "Failed set gamma selector as user!"},
    {Kind::Bool, "GammaEnable", nullptr, 1, "Failed open gamma enable!"},
};

// Written although auto exposure is off at this point: the limits bound the exposure once it is
// turned on.
constexpr DefaultWrite kAutoExposureLimits[] = {
    {Kind::Int, "AutoExposureTimeLowerLimit", nullptr, 3000, "Failed Set AutoExposureTimeLowerLimit"},
    {Kind::Int, "AutoExposureTimeUpperLimit", nullptr, 100000, "Failed Set AutoExposureTimeUpperLimit"},
};

// The frame-rate switch is written off on both sides of the burst count. The two failure texts
// differ, so the log tells which of the two was refused.
constexpr DefaultWrite kGigEAcquisition[] = {
    {Kind::Bool, "AcquisitionFrameRateEnable", nullptr, 0, "Failed set AcquisitionFrameRateEnable!"},
    {Kind::Int, "AcquisitionBurstFrameCount", nullptr, 1, "Failed Set AcquisitionBurstFrameCount"},
    {Kind::Bool, "AcquisitionFrameRateEnable", nullptr, 0, "Failed to set AcquisitionFrameRateEnable to false"},
};

constexpr DefaultWrite kSingleFrameBurst[] = {
    {Kind::Int, "AcquisitionBurstFrameCount", nullptr, 1, "Failed Set AcquisitionBurstFrameCount"},
};

}  // namespace

// Runs as one of Open's steps and returns at the first write that must succeed, leaving the device
// for Open to release. Writes a model may lack only log a warning or set a flag. USB and GigE
// share the first part and then part ways, with the region applied at a different point for each.
int HikCameraCore::SetDefaultSetting() {
  // The table ends with Line2 selected. The LineInverter, LineSource and StrobeEnable writes below
  // act on the selected line, so no other LineSelector write may come between.
  if (const int code = WriteAll(m_handle, kTriggerAndStrobe); code != 0) return code;
  // The strobe of the MV-CS and (on GigE) MV-CB models is active low already.
  const bool plain_strobe =
      m_model_name.find("MV-CS") != std::string::npos || (!Usb() && m_model_name.find("MV-CB") != std::string::npos);
  // The value depends on model and link: an MV-CB model gets 0 on GigE but 1 on USB, while an
  // MV-CS model gets 0 on both. An empty model name gets 1, so the name has to be read before this
  // runs.
  const DefaultWrite inverter[] = {
      {Kind::Bool, "LineInverter", nullptr, plain_strobe ? 0 : 1, "Failed set LineInverter!"}};
  if (const int code = WriteAll(m_handle, inverter); code != 0) return code;
  // A refusal here is not fatal: the flag behind CheckSupportFrameTriggerWait is cleared and
  // source 0 is tried, and only a refusal of that one ends the configuration.
  if (MV_CC_SetEnumValueByString(m_handle, "LineSource", "FrameTriggerWait") != MV_OK) {
    m_frame_trigger_wait = false;
    LogRecord(spdlog::level::warn, "SetDefaultSetting",
              "Failed set LineSource to FrameTriggerWait, Change to ExposureActive");
    const int status = MV_CC_SetEnumValue(m_handle, "LineSource", 0);
    if (status != MV_OK) return ErrorCode(status);
  }
  // The strobe stays off between grabs; StartGrabbing turns it on and StopGrabbing off again.
  const DefaultWrite strobe_off[] = {{Kind::Bool, "StrobeEnable", nullptr, 0, "Failed set StrobeEnable!"}};
  if (const int code = WriteAll(m_handle, strobe_off); code != 0) return code;
  if (!Usb()) {
    const DefaultWrite pause[] = {
        {Kind::Bool, "GevPAUSEFrameReception", nullptr, 1, "Failed Set GevPAUSEFrameReception as true."}};
    if (const int code = WriteAll(m_handle, pause); code != 0) return code;
  }
  // Mono cameras get a neutral gamma of 1.0; for the others the automatic white balance is
  // switched off instead, so the ratios do not drift between frames.
  if (m_config.channels == 1) {
    if (const int code = WriteAll(m_handle, kMonoGamma); code != 0) return code;
    if (const int code = SetGamma(1.0f); code != 0) {
      ZELK_LOG_ERROR("Failed SetGamma!");
      return code;
    }
  } else if (const int status = MV_CC_SetBalanceWhiteAuto(m_handle, 0); status != MV_OK) {
    ZELK_LOG_ERROR("Failed Set BALANCEWHITE AUTO OFF!");
    return ErrorCode(status);
  }
  const DefaultWrite gain_off[] = {
      {Kind::Enum, "GainAuto", nullptr, 0, Usb() ? "Failed set MV_GAIN_MODE_OFF" : "Failed set GainAuto off!"}};
  if (const int code = WriteAll(m_handle, gain_off); code != 0) return code;

  // On USB the region is applied here, on GigE only after the acquisition writes below.
  if (Usb()) {
    if (const int code = ApplyMaxRoiRecord(); code != 0) return code;
  }
  if (const int status = MV_CC_SetExposureAutoMode(m_handle, 0); status != MV_OK) {
    ZELK_LOG_ERROR("Failed Set EXPOSURE_AUTO_MODE_OFF");
    return ErrorCode(status);
  }
  if (const int code = WriteAll(m_handle, kAutoExposureLimits); code != 0) return code;
  // USB is done at this point, so `hb_decode` and the max fusion flag are not touched for it.
  if (Usb()) {
    if (!WriteFrameSpecInfo()) ZELK_LOG_WARN("Failed Set FrameSpecInfo.");
    return 0;
  }

  if (const int code = WriteAll(m_handle, kGigEAcquisition); code != 0) return code;
  // The result is ignored, so a camera that refuses this feature still opens.
  MV_CC_SetBoolValue(m_handle, "Function1Enable", false);
  if (const int code = ApplyMaxRoiRecord(); code != 0) return code;
  const int compression = MV_CC_SetEnumValueByString(m_handle, "ImageCompressionMode", "HB");
  const int bandwidth = MV_CC_SetEnumValueByString(m_handle, "HighBandwidthMode", "Burst");
  // Decoding needs both modes: if only one of the two writes is accepted, the flag is false.
  m_config.hb_decode = compression == MV_OK && bandwidth == MV_OK;
  if (m_config.hb_decode) {
    ZELK_LOG_INFO("set ImageCompressionMode to HB and HighBandwidthMode to Burst!");
  } else {
    ZELK_LOG_WARN("Failed set ImageCompressionMode to HB and HighBandwidthMode to Burst!");
  }
  // The write doubles as the probe: a camera that accepts it supports max fusion, and the feature
  // is then already on.
  m_max_fusion_supported = MV_CC_SetBoolValue(m_handle, "MaxFusionEnable", true) == MV_OK;
  if (m_max_fusion_supported) {
    ZELK_LOG_INFO("MaxFusionEnable");
    // Returns before the frame information is set up, so only GigE cameras without max fusion
    // reach that step.
    return WriteAll(m_handle, kSingleFrameBurst);
  }
  if (!WriteFrameSpecInfo()) ZELK_LOG_ERROR("Failed Set FrameSpecInfo.");
  return 0;
}

// Stops at the first refused write. The selector has to come before the FrameSpecInfo switch,
// which acts on the selected item. Both callers log a false and carry on.
bool HikCameraCore::WriteFrameSpecInfo() {
  // The frame counter travels in the frame information, not in chunks.
  return MV_CC_SetBoolValue(m_handle, "ChunkModeActive", false) == MV_OK &&
         MV_CC_SetEnumValue(m_handle, "FrameSpecInfoSelector", 5) == MV_OK &&
         MV_CC_SetBoolValue(m_handle, "FrameSpecInfo", true) == MV_OK;
}

// Takes the maximum region from a record in the camera's own memory and writes it as the current
// region. Only a failed memory read gives a non-zero code; a refused region is logged and the open
// goes on.
int HikCameraCore::ApplyMaxRoiRecord() {
  // One zeroed byte more than is read, so the bytes end in a zero even when the record fills the
  // whole length.
  std::uint8_t bytes[kMaxRoiReadLength + 1] = {};
  const int status = MV_CC_ReadMemory(m_handle, bytes, static_cast<int64_t>(kMaxRoiAddress), kMaxRoiReadLength);
  if (status != MV_OK) return ErrorCode(status);
  MaxRoi record;
  switch (DecodeMaxRoiRecord(bytes, kMaxRoiReadLength, !Usb(), &record)) {
    case MaxRoiRecordContent::NoRecord: {
      // Without a record the camera gets its full range at offset 0, and `max_roi` keeps what it
      // held.
      const ROIRange range = GetRoiRange();
      if (WriteRegion(range.width_max, range.height_max, 0, 0) != MV_OK) {
        LogRecord(spdlog::level::err, "SetDefaultSetting", "Failed to set roi");
      }
      return 0;
    }
    // A record that does not hold integers changes neither the region nor `max_roi`.
    case MaxRoiRecordContent::NotIntegers: return 0;
    case MaxRoiRecordContent::Record: break;
  }
  m_config.max_roi = record;
  if (WriteRegion(record.width, record.height, record.offset_x, record.offset_y) != MV_OK) {
    LogRecord(spdlog::level::err, "SetDefaultSetting",
              fmt::format("Failed to set roi, width={}, height={}", record.width, record.height));
    // Back to the default, so the configuration does not keep a region the camera refused.
    m_config.max_roi = MaxRoi{};
  }
  return 0;
}

}  // namespace Zelk::Hik
