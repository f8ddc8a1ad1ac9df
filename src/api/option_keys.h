#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "board/brix.h"

namespace Zelk {

// A signed field kept as an unsigned JSON integer.
struct AsUnsigned {
  std::int32_t& field;
};
// An enumeration kept as a plain JSON integer, read back with the integer accessor.
template <typename Enum>
struct AsInteger {
  Enum& field;
};

// A model's capture options in its board's high-level store: one key per field under the model's
// prefix, each written and read with the store accessor of the field's own kind. The results of all
// accesses are added up, so that one sum tells whether every key was stored or read.
class OptionKeys {
 public:
  OptionKeys(Brix& board, std::string prefix) : board_(board), prefix_(std::move(prefix)) {}

  template <typename Field>
  void Write(const char* name, Field&& field) {
    sum_ += WriteKey(Key(name), std::forward<Field>(field));
  }
  template <typename Field>
  void Read(const char* name, Field&& field) {
    sum_ += ReadKey(Key(name), std::forward<Field>(field));
  }
  // A read that is not added: whether the key is there and of a readable kind.
  template <typename Field>
  bool Probe(const char* name, Field&& field) {
    return ReadKey(Key(name), std::forward<Field>(field)) == 0;
  }
  // "use_auto_noise_removal": stores written before the key existed lack it and meant true.
  void ReadAutoNoiseRemoval(bool& field) {
    if (Probe("use_auto_noise_removal", field)) {
      Read("use_auto_noise_removal", field);
    } else {
      field = true;
    }
  }
  int sum() const { return sum_; }

 private:
  std::string Key(const char* name) const { return prefix_ + name; }

  int WriteKey(const std::string& key, AsUnsigned value) {
    return board_.SetParameter(key.c_str(), static_cast<std::uint32_t>(value.field));
  }
  template <typename Enum>
  int WriteKey(const std::string& key, AsInteger<Enum> value) {
    return board_.SetParameter(key.c_str(), static_cast<std::int32_t>(value.field));
  }
  template <typename T>
  int WriteKey(const std::string& key, T& value) {
    return board_.SetParameter(key.c_str(), value);
  }

  int ReadKey(const std::string& key, AsUnsigned value) {
    std::uint32_t number = 0;
    const int result = board_.GetParameter(key.c_str(), &number);
    if (result == 0) value.field = static_cast<std::int32_t>(number);
    return result;
  }
  template <typename Enum>
  int ReadKey(const std::string& key, AsInteger<Enum> value) {
    std::int32_t number = 0;
    const int result = board_.GetParameter(key.c_str(), &number);
    if (result == 0) value.field = static_cast<Enum>(number);
    return result;
  }
  template <typename T>
  int ReadKey(const std::string& key, T& value) {
    return board_.GetParameter(key.c_str(), &value);
  }

  Brix& board_;
  std::string prefix_;
  int sum_ = 0;
};

}  // namespace Zelk
