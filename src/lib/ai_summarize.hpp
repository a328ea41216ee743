// The pieces of the AI summary command, for its tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/net/client.hpp"
#include "lib/commands.hpp"

namespace sw::ai {

struct Options {
  fw::net::Limits limits{std::chrono::seconds(10), std::chrono::seconds(60)};
  // Roots to trust in place of the built-in set.
  std::optional<std::string> ca_pem;
};

fw::Result<std::string> summarize(const std::string& data, const std::string& template_id, const std::string& endpoint,
                                  const std::string& api_key, const std::string& model,
                                  const std::optional<std::string>& system_prompt,
                                  const std::optional<std::string>& user_content, const Options& options);

std::string build_summary_prompt(const nlohmann::json& data);
std::string default_system_prompt(const std::string& template_id);
std::string strip_code_fence(std::string_view content);
std::string invalid_json_error(std::string_view cleaned);

extern const char* const SUMMARY_INSTRUCTION;
extern const char* const JSON_ONLY_REMINDER;
extern const char* const METHOD_NOT_ALLOWED_MESSAGE;

}  // namespace sw::ai
