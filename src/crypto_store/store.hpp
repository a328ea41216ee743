// The encrypted settings store: texts kept in files of the data folder under
// AES-256-GCM with a key bound to this computer, and the AI provider settings on it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sw::crypto_store {

using Key = std::array<std::uint8_t, 32>;

// APPDATA/Scribwell when APPDATA is set, else $XDG_CONFIG_HOME or ~/.config, else the current folder.
std::string data_dir();
std::string data_file_path(std::string_view name);

// Stable per computer: /etc/machine-id (or D-Bus's copy), else the host name.
std::string machine_id();
// SW_AI_CONFIG_KEY (64 hexadecimal digits) when set and well formed, else the built-in value.
Key key_material();
// SHA-256 of the machine identifier followed by the key material.
Key derive_file_key(std::string_view machine, const Key& material);
Key derive_file_key();

// File layout: 12-byte nonce, ciphertext, 16-byte tag.
std::optional<std::string> decrypt(std::string_view file_bytes, const Key& key);
// The file bytes, or the error text ("Cipher init error: ...", "Encrypt error: ...").
struct Sealed {
  std::string bytes;
  std::string error;
};
Sealed encrypt(std::string_view text, const Key& key);

// Nothing for a missing, unreadable or undecryptable file; unreadable, when given,
// gets the reason for a file that exists but cannot be read.
std::optional<std::string> read_encrypted_file(std::string_view name, std::string* unreadable = nullptr);
// Nothing on success, else the message text.
std::optional<std::string> write_encrypted_file(std::string_view name, std::string_view text);
std::optional<std::string> write_encrypted_file(std::string_view name, std::string_view text, const Key& key);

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

std::optional<AIConfig> load_ai_config(std::string* unreadable = nullptr);
std::optional<std::string> save_ai_config(const AIConfig& config);
void delete_ai_config();

}  // namespace sw::crypto_store
