#include "board/transport/board_json.h"

namespace Zelk {

nlohmann::json ParseBoardJson(std::string_view text) {
  bool too_deep = false;
  // The parser itself keeps its own stack, so it reaches any depth; the callback drops every value
  // from the first level too deep on, and the flag refuses the document.
  const nlohmann::json::parser_callback_t limit = [&too_deep](int depth, nlohmann::json::parse_event_t event,
                                                              nlohmann::json&) {
    const bool opens =
        event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
    if (opens && depth >= kBoardJsonMaxDepth) too_deep = true;
    return !too_deep;
  };
  nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), limit, false);
  if (too_deep) return nlohmann::json(nlohmann::json::value_t::discarded);
  return parsed;
}

std::string CompactJson(const nlohmann::json& document) {
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ValidUtf8(std::string_view bytes) {
  // Written out with the replacing handler and read back, the text is what the library itself
  // accepts as UTF-8.
  return nlohmann::json::parse(CompactJson(std::string(bytes))).get<std::string>();
}

}  // namespace Zelk
