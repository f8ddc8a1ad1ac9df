/*
 * Reads and writes a Basler camera's settings through its GenICam node map and answers whether the
 * camera is there and open. Most operations pass a lambda to Basler::Guarded, which returns early
 * with the code from Usable, runs the lambda, and turns a pylon exception into a program code; 0
 * means success. GigE and USB cameras differ in node names and units, so GigE() and RawGain()
 * choose the path. The setters for exposure, gain and gamma compare with a cached value before
 * they reach the camera, and the balance ratio methods share SelectBalanceChannel.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "camera/basler/basler_device.h"
#include "camera/basler/basler_error_code.h"
#include "camera/basler/basler_nodes.h"
#include "camera/exposure_rules.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

using Basler::GetFloatNode;
using Basler::GetIntNode;
using Basler::HasNode;

// USB cameras carry a link of 360 MB/s; the throughput limit is a share of it in bytes per second.
constexpr float kUsbLinkBytesPerSecond = 360000000.0f;

// Gives the entry name that the BalanceRatioSelector node takes. A value outside the three cases
// yields nullptr, which SelectBalanceChannel turns into 402.
const char* BalanceEntry(CameraBalanceSelector channel) {
  switch (channel) {
    case CameraBalanceSelector_Red: return "Red";
    case CameraBalanceSelector_Green: return "Green";
    case CameraBalanceSelector_Blue: return "Blue";
  }
  return nullptr;
}

}  // namespace

// True means only that a camera object exists, not that it is open.
bool BaslerDevice::IsValid() { return m_camera != nullptr; }

// A pylon exception counts as not open, so callers can use the result as a plain condition without
// a try block for it.
bool BaslerDevice::IsOpen() {
  if (m_camera == nullptr) return false;
  try {
    return m_camera->IsOpen();
  } catch (const GenICam::GenericException& e) {
    ZELK_LOG_ERROR(GigE() ? "Failed Open, cause by {0}" : "Failed use IsOpen, cause by {0}", e.GetDescription());
    return false;
  }
}

// Probes the connection by reading an exposure node. The value is thrown away; only whether the
// read throws decides the answer.
bool BaslerDevice::IsPhysicallyConnected() {
  if (!IsValid() || !IsOpen()) return false;
  const char* feature = HasNode(*m_node_map, "ExposureTimeAbs") ? "ExposureTimeAbs"
                        : HasNode(*m_node_map, "ExposureTime")  ? "ExposureTime"
                                                                : nullptr;
  // Without an exposure node there is nothing to probe. A USB camera then passes on the strength
  // of IsOpen alone, while a GigE camera is reported as not connected.
  if (feature == nullptr) {
    if (!GigE()) return true;
    ZELK_LOG_ERROR("Get ExposureTime Node error");
    return false;
  }
  try {
    GetFloatNode(*m_node_map, feature);
    return true;
  } catch (const GenICam::GenericException& e) {
    if (GigE()) ZELK_LOG_ERROR("Failed Connect, cause by {0}", e.GetDescription());
    return false;
  }
}

// Leans toward removal: a missing camera object and a failed query both return true, so false
// means that the query itself succeeded.
bool BaslerDevice::IsCameraRemoved() {
  if (m_camera == nullptr) return true;
  try {
    return m_camera->IsCameraDeviceRemoved();
  } catch (const GenICam::GenericException& e) {
    ZELK_LOG_ERROR(GigE() ? "Failed IsCameraRemoved, cause by:{}" : "Failed IsCameraRemoved, cause by: {}",
                   e.GetDescription());
    return true;
  }
}

// The output is assigned after the node read succeeds, so on a nonzero return *width still holds
// what the caller put there.
int BaslerDevice::GetWidth(int* width) {
  return Basler::Guarded(Usable(), __func__, "Failed GetWidth, cause by:", [&] {
    *width = static_cast<int>(GetIntNode(*m_node_map, "Width"));
    LogRecord(spdlog::level::debug, "GetWidth", fmt::format("Success get width {}", *width));
    return 0;
  });
}

int BaslerDevice::GetHeight(int* height) {
  return Basler::Guarded(Usable(), __func__, "Failed GetHeight, cause by:", [&] {
    *height = static_cast<int>(GetIntNode(*m_node_map, "Height"));
    if (GigE()) LogRecord(spdlog::level::debug, "GetHeight", fmt::format("Success get height {}", *height));
    return 0;
  });
}

// Answers from m_default_width and not from the Width node, so a smaller region set with SetROI
// does not change the result. The camera must still be usable.
int BaslerDevice::GetWidthMax(int* width) {
  const int usable = Usable();
  if (usable != 0) return usable;
  *width = m_default_width;
  ZELK_LOG_DEBUG(GigE() ? "Success get width max {}" : "Success get width max{}", *width);
  return 0;
}

// Takes m_default_height in the same way. GetRoiRange uses these two fields as its maxima, so the
// answers agree.
int BaslerDevice::GetHeightMax(int* height) {
  const int usable = Usable();
  if (usable != 0) return usable;
  *height = m_default_height;
  ZELK_LOG_DEBUG(GigE() ? "Success get height max {}" : "Success get Height max{}", *height);
  return 0;
}

// Picks the node by camera type: GigE tries ExposureTimeAbs first, other cameras ExposureTime, and
// each falls back to the other name. The result is nullptr if neither node exists. It dereferences
// the node map, so call it after the Usable check, as the lambdas inside Guarded do.
const char* BaslerDevice::ExposureFeatureToWrite() {
  const char* first = GigE() ? "ExposureTimeAbs" : "ExposureTime";
  const char* second = GigE() ? "ExposureTime" : "ExposureTimeAbs";
  return HasNode(*m_node_map, first) ? first : HasNode(*m_node_map, second) ? second : nullptr;
}

// The order is fixed here, with ExposureTimeAbs first whatever the camera type; nullptr again
// means that neither node exists.
const char* BaslerDevice::ExposureFeatureToRead() {
  return HasNode(*m_node_map, "ExposureTimeAbs") ? "ExposureTimeAbs"
         : HasNode(*m_node_map, "ExposureTime")  ? "ExposureTime"
                                                 : nullptr;
}

// A value that IsAlreadySet matches with m_exposure returns 0 at once, with no node written and
// before Usable is asked.
int BaslerDevice::SetExposureTime(float us) {
  if (IsAlreadySet(m_exposure, us)) {
    ZELK_LOG_DEBUG("Exposure time is already set");
    return 0;
  }
  return Basler::Guarded(Usable(), __func__, "Failed SetExposureTime, cause by:", [&] {
    const char* feature = ExposureFeatureToWrite();
    // SetFloatNode needs a node name, so a camera with neither node is turned away here with 401,
    // and m_exposure stays as it was.
    if (feature == nullptr) {
      LogRecord(spdlog::level::err, "SetExposureTime", "Failed SetExposureTime, cause by nodemap is non-valid!");
      return 401;
    }
    Basler::SetFloatNode(*m_node_map, feature, us);
    // The cache follows the write. If SetFloatNode throws, m_exposure keeps its old value and a
    // retry with the same argument goes to the camera again.
    m_exposure = us;
    LogRecord(spdlog::level::debug, "SetExposureTime",
              fmt::format(GigE() ? "Success set exposure time {}" : "Success set exposure time as {}", us));
    return 0;
  });
}

// With neither exposure node present the result is 401 and *us is left alone.
int BaslerDevice::GetExposureTime(float* us) {
  return Basler::Guarded(Usable(), __func__, "Failed GetExposureTime, cause by:", [&] {
    if (HasNode(*m_node_map, "ExposureTimeAbs")) {
      *us = static_cast<float>(GetFloatNode(*m_node_map, "ExposureTimeAbs"));
    } else if (HasNode(*m_node_map, "ExposureTime")) {
      *us = static_cast<float>(GetFloatNode(*m_node_map, "ExposureTime"));
      m_exposure = *us;
    } else {
      LogRecord(spdlog::level::err, "GetExposureTime", "Failed GetExposureTime, cause by nodemap is non-valid!");
      return 401;
    }
    LogRecord(spdlog::level::debug, "GetExposureTime", fmt::format("Success get exposure time {}", *us));
    return 0;
  });
}

int BaslerDevice::GetExposureTimeRange(FloatRange* range) {
  return Basler::Guarded(Usable(), __func__, "Failed GetExposureTimeRange, cause by:", [&] {
    const char* feature = ExposureFeatureToRead();
    if (feature == nullptr) {
      LogRecord(spdlog::level::err, "GetExposureTimeRange",
                "Failed GetExposureTimeRange, cause by nodemap is non-valid!");
      return 401;
    }
    // Value, minimum and maximum are read through one node pointer, so all three belong to the
    // same feature and unit.
    GenApi::CFloatPtr node(m_node_map->GetNode(feature));
    range->value = static_cast<float>(node->GetValue());
    range->min = static_cast<float>(node->GetMin());
    range->max = static_cast<float>(node->GetMax());
    // Runs before the log line, so the log shows the same range that the caller receives.
    LimitExposureRange(range);
    LogRecord(spdlog::level::debug, "GetExposureTimeRange",
              fmt::format(GigE() ? "Success get exposure time range=[{}, {}], cur_value={}"
                                 : "Get exposure time range=[{}, {}], cur_value={}",
                          range->min, range->max, range->value));
    return 0;
  });
}

// The automatic mode lasts until CloseAutoExposureTime writes Off; SetExposureTime does not switch
// it off.
int BaslerDevice::OpenAutoExposureTime() {
  return Basler::Guarded(Usable(), __func__, "Failed OpenAutoExposureTime, cause by:", [&] {
    Basler::SetEnumNode(*m_node_map, "ExposureAuto", "Continuous");
    LogRecord(spdlog::level::info, "OpenAutoExposureTime", "Success OpenAutoExposureTime");
    return 0;
  });
}

int BaslerDevice::CloseAutoExposureTime() {
  return Basler::Guarded(Usable(), __func__, "Failed CloseAutoExposureTime, cause by:", [&] {
    Basler::SetEnumNode(*m_node_map, "ExposureAuto", "Off");
    LogRecord(spdlog::level::info, "CloseAutoExposureTime", "Success CloseAutoExposureTime");
    return 0;
  });
}

// Turns on continuous white balance and confines its measurement to roi, after AdjustRoi has
// fitted that to the range from GetRoiRange. The check uses IsOpen directly, so a missing camera
// object gives 203 here and not the 200 of Usable.
int BaslerDevice::OpenAutoWhiteBalance(const CameraRoi& roi) {
  return Basler::Guarded(IsOpen() ? 0 : 203, __func__, "OpenAutoWhiteBalance failed, cause by:{}", [&] {
    GenApi::INodeMap& map = *m_node_map;
    Basler::SetEnumNode(map, "BalanceWhiteAuto", "Continuous");
    const CameraRoi r = AdjustRoi(roi);
    // The balance is measured over the second auto-function region alone.
    Basler::SetEnumNode(map, "AutoFunctionROISelector", "ROI1");
    // The AutoFunctionROI nodes act on whichever region the selector names at that moment, so each
    // write has to follow its own selector write. ROI2 stays selected for the size and offsets
    // below.
    Basler::SetBoolNode(map, "AutoFunctionROIUseWhiteBalance", false);
    Basler::SetEnumNode(map, "AutoFunctionROISelector", "ROI2");
    Basler::SetBoolNode(map, "AutoFunctionROIUseWhiteBalance", true);
    // An offset left from an earlier call could make a larger width or height invalid. The offsets
    // therefore drop to their minimum, the size is written, and the wanted offsets come last.
    Basler::SetIntNodeToMinimum(map, "AutoFunctionROIOffsetX");
    Basler::SetIntNodeToMinimum(map, "AutoFunctionROIOffsetY");
    Basler::SetIntNode(map, "AutoFunctionROIWidth", r.width);
    Basler::SetIntNode(map, "AutoFunctionROIHeight", r.height);
    // The region is given relative to the base offset: with r.x at 100 and m_base_offset_x at 16
    // the node gets 116. Widening r.x to 64 bits first keeps the sum from overflowing an int.
    Basler::SetIntNode(map, "AutoFunctionROIOffsetX", std::int64_t{r.x} + m_base_offset_x);
    Basler::SetIntNode(map, "AutoFunctionROIOffsetY", std::int64_t{r.y} + m_base_offset_y);
    return 0;
  });
}

// Changes the mode alone; the auto-function region set up by OpenAutoWhiteBalance keeps its size
// and position.
int BaslerDevice::CloseAutoWhiteBalance() {
  return Basler::Guarded(IsOpen() ? 0 : 203, __func__, "CloseAutoWhiteBalance failed, cause by:{}", [&] {
    Basler::SetEnumNode(*m_node_map, "BalanceWhiteAuto", "Off");
    return 0;
  });
}

// Holds the camera to a share of its link, where 1.0 is the whole link. A fraction outside 0.3 to
// 1.0 gives 400 before the camera is touched.
int BaslerDevice::SetBandwidth(float fraction) {
  // Written so that a NaN fails too.
  if (!(fraction >= 0.3f && fraction <= 1.0f)) {
    ZELK_LOG_ERROR("OutOfRange! percent should belongs to [0.3, 1.0]");
    return 400;
  }
  return Basler::Guarded(Usable(), __func__, "Failed SetBandwidth, cause by:", [&] {
    GenApi::INodeMap& map = *m_node_map;
    if (GigE()) {
      // The packet size stays; the delay between packets makes the camera use `fraction` of the link.
      const float packet = static_cast<float>(GetIntNode(map, "GevSCPSPacketSize"));
      // A packet size of 1500 at fraction 0.5 gives 1500 / 0.5 - 1500 = 1500, a pause as long as
      // the packet itself. At 1.0 the delay is 0. The cast drops any fractional part.
      const std::int64_t delay = std::max<std::int64_t>(0, static_cast<std::int64_t>(packet / fraction - packet));
      // An a2 model takes the delay times 8, so 1500 is written as 12000. GetBandwidth divides by
      // the same 8; the two must change together.
      Basler::SetIntNode(map, "GevSCPD", m_is_a2_model ? delay * 8 : delay);
      LogRecord(spdlog::level::debug, "SetBandwidth", fmt::format("Success set bandwidth {}", fraction));
    } else {
      // The limit applies only while its mode is On. A fraction of 0.5 becomes a limit of
      // 180000000 bytes per second.
      Basler::SetEnumNode(map, "DeviceLinkThroughputLimitMode", "On");
      Basler::SetIntNode(map, "DeviceLinkThroughputLimit",
                         static_cast<std::int64_t>(fraction * kUsbLinkBytesPerSecond));
      LogRecord(spdlog::level::debug, "SetBandwidth", fmt::format("Success set bandwidth as {}", fraction));
    }
    return 0;
  });
}

// Works the share out from the nodes' current values and not from a stored setting. The delay and
// the limit are whole numbers, so the result can differ slightly from the fraction given to
// SetBandwidth.
int BaslerDevice::GetBandwidth(float* fraction) {
  return Basler::Guarded(Usable(), __func__, "Failed GetBandwidth, cause by:", [&] {
    GenApi::INodeMap& map = *m_node_map;
    if (GigE()) {
      const std::int64_t packet = GetIntNode(map, "GevSCPSPacketSize");
      std::int64_t delay = GetIntNode(map, "GevSCPD");
      // Takes the a2 factor out before the share is computed: 12000 becomes 1500, and with a
      // packet of 1500 the result is 1500 / 3000 = 0.5.
      if (m_is_a2_model) delay /= 8;
      *fraction = std::min(1.0f, static_cast<float>(packet) / static_cast<float>(packet + delay));
      LogRecord(spdlog::level::info, "GetBandwidth", fmt::format("Success GetBandwidth {}!", *fraction));
    } else {
      *fraction = static_cast<float>(GetIntNode(map, "DeviceLinkThroughputLimit")) / kUsbLinkBytesPerSecond;
      LogRecord(spdlog::level::debug, "GetBandwidth", fmt::format("Success get bandwidth {}", *fraction));
    }
    return 0;
  });
}

// The string is not written and the camera is not asked; the answer is 401 in any state.
int BaslerDevice::GetModelName(std::string*) {
  ZELK_LOG_INFO("Basler not support GetModelName");
  return 401;
}

// RawGain chooses between the whole-number GainRaw node and the floating-point Gain node. SetGain
// and GetGainRange make the same choice, so values read, written and bounded share one scale.
int BaslerDevice::GetGain(float* gain) {
  return Basler::Guarded(Usable(), __func__, "Failed GetGain, cause by:", [&] {
    *gain = RawGain() ? static_cast<float>(GetIntNode(*m_node_map, "GainRaw"))
                      : static_cast<float>(GetFloatNode(*m_node_map, "Gain"));
    LogRecord(spdlog::level::debug, "GetGain",
              fmt::format(GigE() ? "Success get gain value {}" : "Success get gain {}", *gain));
    return 0;
  });
}

// As with exposure, a value matching m_gain returns 0 before Usable is asked.
int BaslerDevice::SetGain(float gain) {
  if (IsAlreadySet(m_gain, gain)) {
    ZELK_LOG_DEBUG("Gain is already set");
    return 0;
  }
  return Basler::Guarded(Usable(), __func__, "Failed SetGain, cause by:", [&] {
    if (RawGain()) {
      // Raw gain steps are whole: the value is truncated toward zero, the cache keeps the argument.
      if (!(std::fabs(gain) < 1e18f)) {
        // NaN, the infinities and magnitudes of 1e18 or more end here, because casting a float
        // that std::int64_t cannot hold is undefined.
        LogRecord(spdlog::level::err, "SetGain", fmt::format("Gain {} has no raw gain step", gain));
        return 400;
      }
      Basler::SetIntNode(*m_node_map, "GainRaw", static_cast<std::int64_t>(gain));
    } else {
      Basler::SetFloatNode(*m_node_map, "Gain", gain);
    }
    // Reached only after a successful write. For a raw gain of 7.9 the node gets 7 while the cache
    // holds 7.9, so a repeated call with 7.9 is recognised although GetGain would report 7.
    m_gain = gain;
    LogRecord(spdlog::level::debug, "SetGain",
              fmt::format(GigE() ? "Success set gain value {}" : "Success set gain {}", gain));
    return 0;
  });
}

int BaslerDevice::GetGainRange(FloatRange* range) {
  return Basler::Guarded(Usable(), __func__,
                         GigE() ? "Failed GetGainRange cause by:" : "Failed GetGainRange, cause by:", [&] {
                           // The limits come in the unit of the chosen node: whole steps for
                           // GainRaw, the camera's floating-point scale for Gain. They fit SetGain
                           // arguments without conversion.
                           if (RawGain()) {
                             GenApi::CIntegerPtr node(m_node_map->GetNode("GainRaw"));
                             range->value = static_cast<float>(node->GetValue());
                             range->min = static_cast<float>(node->GetMin());
                             range->max = static_cast<float>(node->GetMax());
                           } else {
                             GenApi::CFloatPtr node(m_node_map->GetNode("Gain"));
                             range->value = static_cast<float>(node->GetValue());
                             range->min = static_cast<float>(node->GetMin());
                             range->max = static_cast<float>(node->GetMax());
                           }
                           LogRecord(spdlog::level::debug, "GetGainRange",
                                     fmt::format(GigE() ? "Success get gain range=[{}, {}], cur_value={}"
                                                        : "Success get gain range [{}, {}], cur_value={}",
                                                 range->min, range->max, range->value));
                           return 0;
                         });
}

int BaslerDevice::GetGamma(float* gamma) {
  return Basler::Guarded(Usable(), __func__, GigE() ? "Failed, cause by:" : "Failed GetGamma, cause by:", [&] {
    *gamma = static_cast<float>(GetFloatNode(*m_node_map, "Gamma"));
    LogRecord(spdlog::level::debug, "GetGamma", fmt::format("Success get gamma {}", *gamma));
    return 0;
  });
}

// Compares, writes, then caches, as SetGain does. The value is not checked against the range here;
// one that the node refuses comes back as the code Guarded derives from the exception.
int BaslerDevice::SetGamma(float gamma) {
  if (IsAlreadySet(m_gamma, gamma)) {
    ZELK_LOG_DEBUG("Gamma is already set");
    return 0;
  }
  return Basler::Guarded(Usable(), __func__, GigE() ? "Failed cause by:" : "Failed SetGamma, cause by:", [&] {
    Basler::SetFloatNode(*m_node_map, "Gamma", gamma);
    m_gamma = gamma;
    LogRecord(spdlog::level::debug, "SetGamma", fmt::format("Success set gamma {}", gamma));
    return 0;
  });
}

// The fields are filled one at a time, so a read that throws midway leaves the earlier ones
// changed. Use *range only after a return of 0.
int BaslerDevice::GetGammaRange(FloatRange* range) {
  return Basler::Guarded(Usable(), __func__, GigE() ? "Failed, cause by:" : "Failed GetGammaRange, cause by:", [&] {
    GenApi::CFloatPtr node(m_node_map->GetNode("Gamma"));
    range->value = static_cast<float>(node->GetValue());
    range->min = static_cast<float>(node->GetMin());
    range->max = static_cast<float>(node->GetMax());
    LogRecord(spdlog::level::debug, "GetGammaRange",
              fmt::format(GigE() ? "Success get gamma range=[{}, {}], cur_value={}"
                                 : "Success get gamma range [{}, {}], cur_value={}",
                          range->min, range->max, range->value));
    return 0;
  });
}

// Prepares the BalanceRatio node for one channel and must succeed before that node is used. It
// catches nothing itself, so it has to run inside Guarded. The channel check at the top returns
// 401 before any node is touched.
int BaslerDevice::SelectBalanceChannel(const char* function, CameraBalanceSelector channel, const char* unknown) {
  if (m_config.channels != PixelFormat_BGR) {
    LogRecord(spdlog::level::err, function,
              fmt::format("Failed {}, this function only support color camera", function));
    return 401;
  }
  // Reading or writing a ratio takes the balance out of the camera's hands first.
  Basler::SetEnumNode(*m_node_map, "BalanceWhiteAuto", "Off");
  const char* entry = BalanceEntry(channel);
  // The automatic balance is already off at this point, and stays off when 402 is returned.
  if (entry == nullptr) {
    LogRecord(spdlog::level::err, function, GigE() ? unknown : "error enum value");
    return 402;
  }
  Basler::SetEnumNode(*m_node_map, "BalanceRatioSelector", entry);
  return 0;
}

// Leaves the automatic balance off, since in continuous mode the camera would go on adjusting the
// ratio just written.
int BaslerDevice::SetBalanceRatio(CameraBalanceSelector channel, float ratio) {
  return Basler::Guarded(Usable(), __func__, "Failed SetBalanceRatio, cause by:", [&] {
    const int selected =
        SelectBalanceChannel("SetBalanceRatio", channel, "Failed SetBalanceRatio, not support this enum");
    if (selected != 0) return selected;
    Basler::SetFloatNode(*m_node_map, "BalanceRatio", ratio);
    return 0;
  });
}

// Reading has side effects: the automatic balance is switched off and the channel stays selected.
int BaslerDevice::GetBalanceRatio(CameraBalanceSelector channel, float* ratio) {
  return Basler::Guarded(Usable(), __func__, "Failed GetBalanceRatio, cause by:", [&] {
    const int selected =
        SelectBalanceChannel("GetBalanceRatio", channel, "Failed GetBalanceRatio, not support this enum");
    if (selected != 0) return selected;
    *ratio = static_cast<float>(GetFloatNode(*m_node_map, "BalanceRatio"));
    return 0;
  });
}

int BaslerDevice::GetBalanceRange(CameraBalanceSelector channel, FloatRange* range) {
  return Basler::Guarded(Usable(), __func__, "Failed GetBalanceRange, cause by:", [&] {
    const int selected =
        SelectBalanceChannel("GetBalanceRange", channel, "Failed GetBalanceRange, not support this enum");
    if (selected != 0) return selected;
    // BalanceRatio stands for the channel selected just before, so value and limits are those of
    // that channel alone.
    GenApi::CFloatPtr node(m_node_map->GetNode("BalanceRatio"));
    range->value = static_cast<float>(node->GetValue());
    range->min = static_cast<float>(node->GetMin());
    range->max = static_cast<float>(node->GetMax());
    return 0;
  });
}

// Answers without asking the camera, so true comes back even when none is open.
bool BaslerDevice::CheckSupportFrameTriggerWait() {
  if (GigE()) ZELK_LOG_DEBUG("Basler always support FrameTriggerWait");
  return true;
}

}  // namespace Zelk
