#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace Zelk {

// Entry by entry; a NaN entry makes two arrays unequal.
template <typename T, std::size_t N>
bool SameArray(const T (&a)[N], const T (&b)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

// The name of the first field whose value is not a finite number, or null when all are.
inline const char* FirstNonFinite(std::initializer_list<std::pair<const char*, double>> fields) {
  for (const auto& [name, value] : fields) {
    if (!std::isfinite(value)) return name;
  }
  return nullptr;
}

}  // namespace Zelk
