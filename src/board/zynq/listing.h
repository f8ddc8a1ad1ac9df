#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "board/brix.h"
#include "board/transport/zynq/port.h"

namespace Zelk {

// Lists the current-generation boards (USB first, then network) into at most max records and
// keeps the ports as the latest listing: the count written, 416 for a max below 1, 417 without
// an array.
std::int32_t ListZynqBrixInfos(BrixInfo* infos, std::int32_t max);

// The date yyyymmdd that ends a firmware version text, as a number: the leading digits of its
// last eight characters; 0 for a text shorter than eight characters.
std::int32_t FirmwareDate(const std::string& fwversion);

// Fills a record from a board's factory store, in listing order, up to the first key that is
// missing or of another type.
void FillFromFactoryStore(const nlohmann::json& store, std::int32_t port_type, BrixInfo* info);

// The flags every kept record derives at the end: extended capture modes (a projector type and
// firmware after 20220705) and Duet support (both camera serial numbers known).
void FinishRecord(BrixInfo* info);

}  // namespace Zelk
