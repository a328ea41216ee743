// A command's refusal: the text the user reads, and the stable code that
// src/lib/commands.json describes for it. The page switches on the code; the
// dispatcher rejects with "<code>: <text>", or the text alone when it has none.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "framework/result.hpp"

namespace sw {

struct Refusal : fw::Error {
  // An empty code for a failure that no description names, such as a body's exception.
  Refusal(std::string_view refusal_code, std::string text) : fw::Error{std::move(text)}, code(refusal_code) {}

  std::string_view code;
};

}  // namespace sw
