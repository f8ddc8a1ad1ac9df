#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace Zelk {

// Fixed text fields of transport records always keep their terminating NUL: a longer text is
// cut to fit, and the rest of the field is zeroed.
template <std::size_t N>
void CopyFixedText(char (&field)[N], std::string_view text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

// The text of a fixed field, never reading past the field even when its NUL is missing.
template <std::size_t N>
std::string_view FixedText(const char (&field)[N]) {
  return std::string_view(field, ::strnlen(field, N));
}

// The text of a received block up to its first NUL, or the whole block when it holds none.
inline std::string_view TextUpToNul(const void* data, std::size_t size) {
  const char* text = static_cast<const char*>(data);
  return std::string_view(text, ::strnlen(text, size));
}

}  // namespace Zelk
