/*
 * Reads and writes the board's key-value stores through JSON requests, either a whole store at
 * once or one key of the factory store. Each operation builds a request, passes it through one
 * shared exchange step that logs failures, and then looks at the reply if it expects data back.
 * Typed reads go through one template, which picks the conversion by the type of the output, and
 * typed writes are wrapped as JSON and sent by one function.
 */
#include "board/zynq/kvsystem.h"

#include <cmath>
#include <limits>
#include <utility>

#include "board/json_number.h"
#include "board/transport/brix_result.h"
#include "foundation/log.h"

namespace Zelk {
namespace {

// Logs a failure under the caller's name and hands the code back unchanged, so callers can return
// it as it is.
int Exchange(Protocol* protocol, ProtocolMessage& request, ProtocolMessage& reply, const char* name) {
  const int result = protocol->SendAndReceive(request, reply);
  if (result != BrixResult_Success) {
    LogRecord(spdlog::level::err, name, fmt::format("proto Receive Error {}", result));
  }
  return result;
}

// The reply carries the value under the requested key itself: a read of "str_dna" looks for a
// field "str_dna". The overload of KvValueOf is chosen by Value, so supporting another type takes
// only another overload.
template <typename Value>
int ReadKey(Protocol* protocol, const std::string& key, Value* value) {
  ProtocolMessage request;
  ProtocolMessage reply;
  request.json = {{"str_Type", "Type_Kvsystem"},
                  {"str_KvsystemCmd", "Read"},
                  {"int_KvType", kKvTypeFactory},
                  {"str_KvsystemKey", key}};
  const int result = Exchange(protocol, request, reply, "_ZYNQ_Kvsystem_Read");
  if (result != BrixResult_Success) return result;
  const auto it = reply.json.find(key);
  if (it == reply.json.end()) {
    LogRecord(spdlog::level::err, "_ZYNQ_Kvsystem_Read", fmt::format("{} not found!", key));
    return BrixResult_BadData;
  }
  Value converted;
  if (!KvValueOf(*it, &converted)) {
    LogRecord(spdlog::level::err, "_ZYNQ_Kvsystem_Read", fmt::format("{} type error!", key));
    return BrixResult_BadData;
  }
  // Conversion goes into a local first, so the caller's value changes only on success. With a null
  // value the exchange and the type check still run, which makes the call a test for the key.
  if (value != nullptr) *value = std::move(converted);
  return BrixResult_Success;
}

}  // namespace

bool KvValueOf(const nlohmann::json& stored, std::int32_t* value) { return JsonInteger(stored, true, value); }

// All or nothing: one element that does not convert fails the whole array. An empty array succeeds
// and gives an empty vector.
bool KvValueOf(const nlohmann::json& stored, std::vector<std::int32_t>* value) {
  if (!stored.is_array()) return false;
  std::vector<std::int32_t> numbers(stored.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (!JsonInteger(stored[i], true, &numbers[i])) return false;
  }
  *value = std::move(numbers);
  return true;
}

bool KvValueOf(const nlohmann::json& stored, std::vector<float>* value) {
  if (!stored.is_array()) return false;
  std::vector<float> numbers(stored.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    double number = 0;
    // The range is checked before the cast, because converting a double beyond float's range is
    // undefined behaviour. A stored 1e39 is refused, and fabs covers the negative side as well.
    if (!JsonNumber(stored[i], true, &number) || std::fabs(number) > std::numeric_limits<float>::max()) return false;
    numbers[i] = static_cast<float>(number);
  }
  *value = std::move(numbers);
  return true;
}

int ZYNQ_KvsystemDump(Protocol* protocol, int kv_type, nlohmann::json* store) {
  ProtocolMessage request;
  ProtocolMessage reply;
  request.json = {{"str_Type", "Type_Kvsystem"}, {"str_KvsystemCmd", "Dump"}, {"int_KvType", kv_type}};
  const int result = Exchange(protocol, request, reply, "_ZYNQ_KvsystemDump");
  if (result != BrixResult_Success) return result;
  const auto it = reply.json.find("json_Dump");
  if (it == reply.json.end()) return BrixResult_BadData;
  // Moved, not copied, as the reply is a local about to go away and a dump can be large. When the
  // field is missing, *store keeps its old contents.
  if (store != nullptr) *store = std::move(*it);
  return BrixResult_Success;
}

int ZYNQ_Kvsystem_Writeall(Protocol* protocol, int kv_type, const nlohmann::json& store) {
  ProtocolMessage request;
  ProtocolMessage reply;
  request.json = {
      {"str_Type", "Type_Kvsystem"}, {"str_KvsystemCmd", "WriteAll"}, {"int_KvType", kv_type}, {"json_Data", store}};
  // The reply's contents are not examined: success here means that the exchange itself succeeded.
  return Exchange(protocol, request, reply, "_ZYNQ_Kvsystem_Writeall");
}

// Takes ready-made JSON, so arrays can be written as well as the integers and texts of the typed
// overloads. It addresses the factory store only.
int ZynqKvWriteValue(Protocol* protocol, const std::string& key, const nlohmann::json& value) {
  ProtocolMessage request;
  ProtocolMessage reply;
  request.json = {{"str_Type", "Type_Kvsystem"},
                  {"str_KvsystemCmd", "Write"},
                  {"int_KvType", kKvTypeFactory},
                  {"str_KvsystemKey", key},
                  {"json_KvsystemValue", value}};
  return Exchange(protocol, request, reply, "_ZYNQ_Kvsystem_Write");
}

int ZYNQ_Kvsystem_Write(Protocol* protocol, const std::string& key, std::int32_t value) {
  return ZynqKvWriteValue(protocol, key, nlohmann::json(value));
}

int ZYNQ_Kvsystem_Write(Protocol* protocol, const std::string& key, const std::string& value) {
  return ZynqKvWriteValue(protocol, key, nlohmann::json(value));
}

int ZYNQ_Kvsystem_Read(Protocol* protocol, const std::string& key, std::int32_t* value) {
  return ReadKey(protocol, key, value);
}

int ZYNQ_Kvsystem_Read(Protocol* protocol, const std::string& key, std::vector<std::int32_t>* value) {
  return ReadKey(protocol, key, value);
}

int ZYNQ_Kvsystem_Read(Protocol* protocol, const std::string& key, std::vector<float>* value) {
  return ReadKey(protocol, key, value);
}

}  // namespace Zelk
