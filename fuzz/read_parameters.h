#pragma once

// Reads every key of a board object's high-level store in every type a device model asks for, as
// the models do when they load capture options kept on a board.

#include <cstdint>
#include <string>
#include <vector>

#include "board/brix.h"

enum class FuzzedOption : std::int32_t {};

inline void ReadEveryParameter(Zelk::Brix& brix) {
  if (!brix.m_highlevel.is_object()) return;
  std::vector<std::string> keys;
  for (const auto& item : brix.m_highlevel.items()) keys.push_back(item.key());
  for (const std::string& key : keys) {
    bool flag = false;
    std::uint32_t count = 0;
    std::int32_t number = 0;
    float single = 0;
    double wide = 0;
    FuzzedOption option{};
    brix.GetParameter(key.c_str(), &flag);
    brix.GetParameter(key.c_str(), &count);
    brix.GetParameter(key.c_str(), &number);
    brix.GetParameter(key.c_str(), &single);
    brix.GetParameter(key.c_str(), &wide);
    brix.GetParameter(key.c_str(), &option);
  }
}
