#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace Zelk {

// No board writes a document nested deeper than this. Copying or writing out a document
// recurses once per level, so a deeper one from a board would end the process on its stack.
constexpr int kBoardJsonMaxDepth = 32;

// Parses JSON text that came from a board or a package: a discarded value on a parse error or
// when the text nests deeper than kBoardJsonMaxDepth.
nlohmann::json ParseBoardJson(std::string_view text);

// The compact text of a document; bytes that are not UTF-8 are written replaced, so writing a
// document out never throws.
std::string CompactJson(const nlohmann::json& document);

// Board texts are bytes; a JSON string must be UTF-8. The text with every invalid byte replaced.
std::string ValidUtf8(std::string_view bytes);

}  // namespace Zelk
