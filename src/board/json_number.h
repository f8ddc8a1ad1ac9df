#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace Zelk {

// A number or boolean as a double; false for any other kind.
inline bool JsonNumber(const nlohmann::json& value, bool accept_bool, double* out) {
  if (value.is_boolean() && accept_bool) {
    *out = value.get<bool>() ? 1.0 : 0.0;
    return true;
  }
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    *out = static_cast<double>(value.get<std::int64_t>());
    return true;
  }
  if (value.is_number_unsigned()) {
    *out = static_cast<double>(value.get<std::uint64_t>());
    return true;
  }
  if (value.is_number_float()) {
    *out = value.get<double>();
    return true;
  }
  return false;
}

// Integer reads truncate toward zero; a value the type cannot hold is of the wrong kind.
template <typename Integer>
bool JsonInteger(const nlohmann::json& value, bool accept_bool, Integer* out) {
  double number = 0;
  if (!JsonNumber(value, accept_bool, &number)) return false;
  const double truncated = std::trunc(number);
  if (!(truncated >= static_cast<double>(std::numeric_limits<Integer>::min()) &&
        truncated <= static_cast<double>(std::numeric_limits<Integer>::max()))) {
    return false;
  }
  *out = static_cast<Integer>(truncated);
  return true;
}

}  // namespace Zelk
