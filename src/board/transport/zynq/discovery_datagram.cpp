/*
 * Builds the JSON texts that ask boards to identify themselves or to take a new network address,
 * and turns the replies into port details or a result code. The MAC address read from a discovery
 * reply is the field an address request carries to name its board. Sending and receiving are left
 * to the caller.
 */
#include "board/transport/zynq/discovery_datagram.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "board/transport/board_json.h"
#include "board/transport/brix_network_config.h"
#include "board/transport/brix_result.h"
#include "board/transport/fixed_text.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

using nlohmann::json;

// out is written only on success; a missing key and a value that is not a string fail alike.
bool TextKey(const json& object, const char* key, std::string* out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

// Numbers and booleans read as int32; a number the field cannot hold is ill-typed.
bool IntKey(const json& object, const char* key, std::int32_t* out) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_boolean()) {
    *out = it->get<bool>() ? 1 : 0;
    return true;
  }
  if (!it->is_number()) return false;
  // Each number is read in its own stored type first, so a large unsigned value does not turn
  // negative. Fractions are cut toward zero: 7.9 gives 7 and -7.9 gives -7.
  const double value = it->is_number_float()      ? std::trunc(it->get<double>())
                       : it->is_number_unsigned() ? static_cast<double>(it->get<std::uint64_t>())
                                                  : static_cast<double>(it->get<std::int64_t>());
  // The range test comes before the cast, which is undefined for values outside int32; 3000000000
  // is refused here. Written as a negated condition, it also refuses NaN, for which both
  // comparisons are false.
  if (!(value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())) {
    return false;
  }
  *out = static_cast<std::int32_t>(value);
  return true;
}

template <std::size_t N>
bool FixedKey(const json& object, const char* key, char (&field)[N]) {
  std::string text;
  if (!TextKey(object, key, &text)) return false;
  CopyFixedText(field, text);
  return true;
}

}  // namespace

std::string BuildDiscoveryRequest(std::string_view pc_mac) {
  json request = {{"IPConfig_CMD", "Type_Discovery"}, {"str_pc_mac", std::string(pc_mac)}};
  return CompactJson(request);
}

std::string BuildSetIpRequest(const ZYNQPort::PortInfo& port, const BrixNetworkConfig& config) {
  json request = {{"IPConfig_CMD", "Type_SetIp"}, {"str_mac", port.gige.mac},      {"str_method", config.method},
                  {"str_ip", config.ip},          {"str_netmask", config.netmask}, {"str_gateway", config.gateway}};
  return CompactJson(request);
}

// Every key below is required, and fields are filled as they are read, so false can leave info
// partly overwritten; its contents count only when the result is true.
bool ParseNetworkConfigBuffer(std::string_view text, ZYNQPort::PortInfo* info) {
  const json reply = ParseBoardJson(text);
  if (reply.is_discarded()) {
    ZELK_LOG_DEBUG("buffer is not Json format!");
    return false;
  }
  if (!reply.is_object()) return false;
  if (!FixedKey(reply, "str_serial_num", info->serial_num)) return false;
  if (!FixedKey(reply, "str_product_id", info->product_id)) return false;
  if (!FixedKey(reply, "str_nickname", info->nickname)) return false;
  std::string dna;
  if (!TextKey(reply, "str_dna", &dna)) return false;
  ZELK_LOG_INFO("dna {}!", dna);
  CopyFixedText(info->dna, dna);
  if (!IntKey(reply, "int_left_camera_type", &info->left_camera_type)) return false;
  if (!FixedKey(reply, "str_left_camera_sn", info->left_camera_sn)) return false;
  if (!IntKey(reply, "int_right_camera_type", &info->right_camera_type)) return false;
  if (!FixedKey(reply, "str_right_camera_sn", info->right_camera_sn)) return false;
  if (!FixedKey(reply, "str_fwversion", info->fwversion)) return false;
  if (!IntKey(reply, "int_status", &info->status)) return false;
  if (!IntKey(reply, "int_socket_method", &info->gige.method)) return false;
  if (!TextKey(reply, "str_socket_ip", &info->gige.ip)) return false;
  // The address text also serves as the port's name.
  CopyFixedText(info->name, info->gige.ip);
  if (!TextKey(reply, "str_socket_netmask", &info->gige.netmask)) return false;
  if (!TextKey(reply, "str_socket_gateway", &info->gige.gateway)) return false;
  if (!TextKey(reply, "str_socket_mac", &info->gige.mac)) return false;
  if (!TextKey(reply, "str_pc_mac", &info->gige.host_mac)) return false;
  if (!TextKey(reply, "str_pc_ip", &info->gige.interface_ip)) return false;
  return true;
}

int ParseSetIpReply(std::string_view text) {
  const json reply = ParseBoardJson(text);
  if (reply.is_discarded()) {
    ZELK_LOG_DEBUG("buffer is not Json format!");
    return BrixResult_BadData;
  }
  if (!reply.is_object()) return BrixResult_BadData;
  std::string result;
  // An object without a text result is a plain failure, whereas a reply that is no JSON object
  // counts as bad data; the board's "IP Invalid" gives that same code, so the caller cannot tell
  // those two apart.
  if (!TextKey(reply, "SetIp_result", &result)) return BrixResult_Failure;
  if (result == "OK") return BrixResult_Success;
  if (result == "Permission denied") return BrixResult_PermissionDenied;
  if (result == "IP Invalid") return BrixResult_BadData;
  return BrixResult_Failure;
}

}  // namespace Zelk
