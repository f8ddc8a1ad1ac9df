#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/transport/zynq/protocol.h"

namespace Zelk {

// The board's two key-value stores: 1 the high-level parameters, 2 the factory description.
constexpr int kKvTypeHighLevel = 1;
constexpr int kKvTypeFactory = 2;

// Their failures are logged under the board tools' names, which begin with an underscore
// ("_ZYNQ_Kvsystem_Read"); the functions themselves drop it, since such names are reserved in C++.

// The whole store into *store: 0, the exchange's code, or 3 when the reply carries no dump.
int ZYNQ_KvsystemDump(Protocol* protocol, int kv_type, nlohmann::json* store);
// Replaces the whole store.
int ZYNQ_Kvsystem_Writeall(Protocol* protocol, int kv_type, const nlohmann::json& store);

// One key of the factory store.
int ZYNQ_Kvsystem_Write(Protocol* protocol, const std::string& key, std::int32_t value);
int ZYNQ_Kvsystem_Write(Protocol* protocol, const std::string& key, const std::string& value);
// The form behind both, also used for the laser tables (JSON arrays).
int ZynqKvWriteValue(Protocol* protocol, const std::string& key, const nlohmann::json& value);

// A value a board keeps under a key, as the type asked for: integers truncated toward zero, every
// number within what the type holds. False, with the output untouched, when it does not convert.
bool KvValueOf(const nlohmann::json& stored, std::int32_t* value);
bool KvValueOf(const nlohmann::json& stored, std::vector<std::int32_t>* value);
bool KvValueOf(const nlohmann::json& stored, std::vector<float>* value);

// One key of the factory store: 0, the exchange's code, or 3 when the key is missing or holds
// a value that does not convert.
int ZYNQ_Kvsystem_Read(Protocol* protocol, const std::string& key, std::int32_t* value);
int ZYNQ_Kvsystem_Read(Protocol* protocol, const std::string& key, std::vector<std::int32_t>* value);
int ZYNQ_Kvsystem_Read(Protocol* protocol, const std::string& key, std::vector<float>* value);

}  // namespace Zelk
