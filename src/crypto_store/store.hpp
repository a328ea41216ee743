// The encrypted settings store: texts kept in files of the settings folder
// under the computer's key, and the AI provider settings on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto_store/cipher.hpp"
#include "framework/result.hpp"

namespace sw::crypto_store {

// The file of this name in the settings folder.
std::string settings_file(std::string_view name);

// The text; nothing for a missing or undecryptable file, an error for one that
// exists but cannot be read.
fw::Result<std::optional<std::string>> read_encrypted_file(std::string_view name);
fw::Status write_encrypted_file(std::string_view name, std::string_view text);
fw::Status write_encrypted_file(std::string_view name, std::string_view text, const Key& key);

inline constexpr std::string_view AI_CONFIG_FILE = "ai_config.enc";

struct AIConfig {
  std::string endpoint;
  std::string api_key;
  std::string model;
};

// Compact JSON with the keys endpoint, api_key, model in this order.
std::string serialize_ai_config(const AIConfig& config);
// All three keys required as texts, none given twice; other keys ignored.
std::optional<AIConfig> parse_ai_config(std::string_view text);

// As read_encrypted_file; a text that parse_ai_config refuses is no settings either.
fw::Result<std::optional<AIConfig>> load_ai_config();
fw::Status save_ai_config(const AIConfig& config);
void delete_ai_config();

}  // namespace sw::crypto_store
