/*
 * Controls projection and reads temperatures on an open board. Every call first checks that the
 * board is open, sends one JSON request and judges the reply in two steps: whether the exchange
 * worked, then what the returned fields say. The start and stop calls succeed only when the board
 * reports the state they asked for, so a completed exchange alone is not enough.
 */
#include "board/zynq/zynq_brix.h"
#include "foundation/error_codes.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// The states a stop and a start must end in; other values are treated as failures by those calls.
constexpr std::int32_t kStandby = 1;
constexpr std::int32_t kRunning = 2;

// Passes the result through unchanged, so it can wrap an exchange directly.
int LogExchangeFailure(int result, const char* name) {
  if (result != BrixResult_Success) {
    LogRecord(spdlog::level::err, name, fmt::format("proto Receive Error {}", result));
  }
  return result;
}

// The projection state of a reply; false when the board left it out or sent no integer.
bool ProjectorStatus(const nlohmann::json& reply, std::int32_t* status) {
  // *status is written only on success, so callers may pass their own caller's pointer straight
  // in.
  const auto it = reply.find("int_ProjectorStatus");
  if (it == reply.end() || !it->is_number_integer()) return false;
  *status = it->get<std::int32_t>();
  return true;
}

}  // namespace

// Sends the current settings with the command, so the board gets them afresh at each start. The
// image array always goes out at its full length of PATTERNS_NUM_MAX, with int_ImageNum giving the
// pattern count. Callers check the settings beforehand; nothing is checked here.
int ZynqBrix::SendProjection(const char* command, ProtocolMessage& reply, const char* name) {
  const BrixSettings& s = m_brix_settings;
  ProtocolMessage request;
  request.json = {{"str_Type", "Type_Projector"},
                  {"int_ExposureUs", s.exposure_us},
                  {"int_Brightness", s.brightness},
                  {"int_Color", s.color},
                  {"int_ImageNum", s.patterns_num},
                  {"int_ImageArray", std::vector<std::int32_t>(s.image_array, s.image_array + PATTERNS_NUM_MAX)},
                  {"int_Rounds", s.rounds},
                  {"int_Cameras", s.cameras},
                  {"str_ProjectorCmd", command},
                  {"int_Laser_Delay", s.laser_delay}};
  return LogExchangeFailure(m_protocol.SendAndReceive(request, reply), name);
}

int ZynqBrix::GetTemperature(std::int32_t selector, float* value) {
  if (!IsOpen()) return BrixResult_Failure;
  if (value == nullptr) return Zelk_Error_NullPointer;
  ProtocolMessage request;
  ProtocolMessage reply;
  request.json = {{"str_Type", "Type_Temperature"}};
  const int result = LogExchangeFailure(m_protocol.SendAndReceive(request, reply), __func__);
  if (result != BrixResult_Success) return result;
  // The reply is fetched before the selector is judged, so a failed exchange is reported ahead of
  // an unknown selector. A key absent from the reply means this board does not offer that reading,
  // whereas a value that is no number is bad data.
  const char* key = selector == 0 ? "float_Temperature_Projector" : selector == 1 ? "float_Temperature_Soc" : nullptr;
  if (key == nullptr) return BrixResult_NotSupported;
  const auto it = reply.json.find(key);
  if (it == reply.json.end()) return BrixResult_NotSupported;
  if (!it->is_number()) return BrixResult_BadData;
  *value = it->get<float>();
  return BrixResult_Success;
}

int ZynqBrix::TriggerProjector() {
  if (!IsOpen()) return BrixResult_Failure;
  // Checked before sending, so refused settings never reach the board.
  const int checked = CheckBrixSettings(m_brix_settings, false);
  if (checked != BrixResult_Success) return checked;
  ProtocolMessage reply;
  const int result = SendProjection("StartProject", reply, __func__);
  if (result != BrixResult_Success) return result;
  std::int32_t status = 0;
  if (!ProjectorStatus(reply.json, &status)) {
    ZELK_LOG_ERROR("int_ProjectorStatus not found");
    return BrixResult_BadData;
  }
  // Any state other than running is an I/O error here; TriggerCameraAndProjector tells the states
  // apart instead.
  if (status == kRunning) return BrixResult_Success;
  ZELK_LOG_ERROR("int_ProjectorStatus is not right : {}", status);
  return BrixResult_IoError;
}

int ZynqBrix::TriggerCameraAndProjector() {
  if (!IsOpen()) return BrixResult_Failure;
  const int checked = CheckBrixSettings(m_brix_settings, true);
  if (checked != BrixResult_Success) return checked;
  ZELK_LOG_DEBUG("TriggerCameraAndProjector patterns_num {}, Cameras {}", m_brix_settings.patterns_num,
                 m_brix_settings.cameras);
  ProtocolMessage reply;
  const int result = SendProjection("StartTriggerCameraAndProjector", reply, __func__);
  if (result != BrixResult_Success) return result;
  std::int32_t status = 0;
  if (!ProjectorStatus(reply.json, &status)) return BrixResult_BadData;
  if (status == kRunning) return BrixResult_Success;
  ZELK_LOG_ERROR("int_ProjectorStatus {}", status);
  // Maps the reported state to its own error code: 3 gives 302, 4 gives 303 and 5 gives 305.
  // Everything else gives 304, including standby, which means that the start did not take hold.
  switch (status) {
    case 3: return 302;
    case 4: return 303;
    case 5: return 305;
    default: return 304;
  }
}

int ZynqBrix::StopTrigger() {
  if (!IsOpen()) return BrixResult_Failure;
  ProtocolMessage request;
  ProtocolMessage reply;
  // Stopping sends no settings and does not check them, so it works even when the current settings
  // would be refused for a start.
  request.json = {{"str_Type", "Type_Projector"}, {"str_ProjectorCmd", "Stop"}};
  const int result = LogExchangeFailure(m_protocol.SendAndReceive(request, reply), __func__);
  if (result != BrixResult_Success) return result;
  std::int32_t status = 0;
  if (!ProjectorStatus(reply.json, &status)) {
    ZELK_LOG_ERROR("int_ProjectorStatus not found");
    return BrixResult_BadData;
  }
  // The reverse of the start calls: here standby is the success and a board still running is an
  // I/O error.
  if (status == kStandby) return BrixResult_Success;
  ZELK_LOG_ERROR("int_ProjectorStatus is not right : {}", status);
  return BrixResult_IoError;
}

int ZynqBrix::GetTriggerStatus(std::int32_t* status) {
  if (!IsOpen()) return BrixResult_Failure;
  if (status == nullptr) return Zelk_Error_NullPointer;
  ProtocolMessage request;
  ProtocolMessage reply;
  // A projector request without a command is used as the query, so neither a start nor a stop is
  // asked for.
  request.json = {{"str_Type", "Type_Projector"}};
  const int result = LogExchangeFailure(m_protocol.SendAndReceive(request, reply), __func__);
  if (result != BrixResult_Success) return result;
  // The state is handed over as reported, without judging it. On failure the caller's value stays
  // as it was.
  if (!ProjectorStatus(reply.json, status)) return BrixResult_BadData;
  return BrixResult_Success;
}

}  // namespace Zelk
