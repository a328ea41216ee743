// Reading JSON that comes from outside (bridge messages, AI answers, manifests,
// settings files). The reader copies, walks and writes values recursively, so
// text nested deeper than MAX_JSON_DEPTH is refused before it becomes a value.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

namespace sw::fw {

inline constexpr int MAX_JSON_DEPTH = 512;

// Parses text with at most MAX_JSON_DEPTH nested arrays and objects; the error
// is the reader's description. also(depth, event, value) sees every parser
// event as nlohmann's callback does; its false drops that value. Never throws
// for bad text.
template <class Also>
Result<nlohmann::json> parse_json(std::string_view text, Also&& also) {
  struct TooDeep {};
  try {
    nlohmann::json value = nlohmann::json::parse(
        text.begin(), text.end(), [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
          using E = nlohmann::json::parse_event_t;
          if ((event == E::object_start || event == E::array_start) && depth >= MAX_JSON_DEPTH) throw TooDeep{};
          return also(depth, event, parsed);
        });
    if (value.is_discarded()) return Error{"the whole value was dropped"};
    return value;
  } catch (const TooDeep&) {
    return Error{"nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels"};
  } catch (const nlohmann::json::exception& e) {
    return Error{e.what()};
  }
}

inline Result<nlohmann::json> parse_json(std::string_view text) {
  return parse_json(text, [](int, nlohmann::json::parse_event_t, nlohmann::json&) { return true; });
}

}  // namespace sw::fw
