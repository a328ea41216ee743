// The pieces of the AI summary command, for its tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/net/client.hpp"
#include "lib/commands.hpp"
#include "lib/settings.hpp"

namespace sw::ai {

struct Options {
  fw::net::Limits limits{std::chrono::seconds(10), std::chrono::seconds(60), settings::ai_time_limit()};
  // Roots to trust in place of the built-in set.
  std::optional<std::string> ca_pem;
};

fw::Result<std::string, Refusal> summarize(const SummarizeArgs& args, const Options& options);

std::string build_summary_prompt(const nlohmann::json& data);
std::string default_system_prompt(const std::string& template_id);
std::string strip_code_fence(std::string_view content);
std::string invalid_json_error(std::string_view cleaned);
// The provider's own error.message from an error answer's body, as one line of
// at most PROVIDER_MESSAGE_BYTES; empty when it gave none.
std::string provider_message(std::string_view body);

inline constexpr std::size_t PROVIDER_MESSAGE_BYTES = 300;
// A report of 4096 tokens is some 25 KB even with every character escaped to
// six bytes, and a reasoning model's thinking beside it a few hundred KB at
// most; an answer beyond this is no report, and reading on would only fill memory.
inline constexpr std::uint64_t MAX_ANSWER_BYTES = 512u << 10;

extern const char* const SUMMARY_INSTRUCTION;
extern const char* const JSON_ONLY_REMINDER;
extern const char* const METHOD_NOT_ALLOWED_MESSAGE;
extern const char* const KEY_CONTROL_MESSAGE;

}  // namespace sw::ai
