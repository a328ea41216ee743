/*
 * Keeps texts encrypted in the settings folder and stores the AI provider settings there as JSON.
 * Saving serializes, encrypts, makes the folder private and then replaces the file; loading checks
 * who owns the folder, reads a bounded number of bytes, decrypts and parses. Unless the caller
 * passes a key, it is derived for each call and wiped after use. On loading, an error means a file
 * that exists but could not be read, while other failures count as having no settings.
 */
#include "crypto_store/store.hpp"

#include <openssl/crypto.h>

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto_store/key.hpp"
#include "files/files.hpp"
#include "files/folders.hpp"
#include "framework/json_text.hpp"

namespace sw::crypto_store {

namespace {

// The limit applies to the sealed bytes, nonce and tag included.
constexpr std::size_t MAX_FILE = 1024 * 1024;

}  // namespace

std::string settings_file(std::string_view name) {
  return files::join(files::user_folder(files::Folder::Settings), name);
}

fw::Result<std::optional<std::string>> read_encrypted_file(std::string_view name) {
  // Another user could have written a file of their choosing there.
  if (!files::refuse_foreign_dir(files::user_folder(files::Folder::Settings)).ok()) return std::optional<std::string>();
  const auto file = files::read_regular_file(settings_file(name), MAX_FILE);
  // Tested before the general failure, because a missing file carries no message and is a normal
  // state, as on a first start.
  if (!file && file.error().missing) return std::optional<std::string>();
  if (!file) return fw::Error{file.error().message};
  Key key = derive_file_key();
  auto plain = decrypt(*file, key);
  OPENSSL_cleanse(key.data(), key.size());
  // A wrong key, a damaged file and text that is not UTF-8 all end here, so a file copied from
  // another computer reads as no settings instead of an error.
  if (!plain) return std::optional<std::string>();
  return std::optional<std::string>(std::move(plain).value());
}

fw::Status write_encrypted_file(std::string_view name, std::string_view text, const Key& key) {
  // Encryption comes first, so that a cipher failure leaves the folder and the old file untouched.
  const auto sealed = encrypt(text, key);
  if (!sealed) return sealed.status();
  if (auto made = files::make_private_dir(files::user_folder(files::Folder::Settings)); !made.ok())
    return fw::Error{"Create dir error: " + made.error().message};
  if (auto written = files::replace_file(settings_file(name), *sealed); !written.ok())
    return fw::Error{"Write error: " + written.error().message};
  return {};
}

fw::Status write_encrypted_file(std::string_view name, std::string_view text) {
  Key key = derive_file_key();
  // The result is held back so that the key is wiped after a failed write as well as a successful
  // one.
  auto result = write_encrypted_file(name, text, key);
  OPENSSL_cleanse(key.data(), key.size());
  return result;
}

std::string serialize_ai_config(const AIConfig& c) {
  // The ordered variant keeps the order of insertion; plain nlohmann::json would sort the keys and
  // put api_key first.
  nlohmann::ordered_json j;
  j["endpoint"] = c.endpoint;
  j["api_key"] = c.api_key;
  j["model"] = c.model;
  return j.dump();
}

std::optional<AIConfig> parse_ai_config(std::string_view text) {
  bool repeated = false;
  // Holds one set of keys for each object still open, so a size of 1 means the outermost one. The
  // callback is needed because the finished document no longer shows a repeated key.
  // {"model":"a","model":"b"} is refused, while {"x":{"model":"a"},"model":"b"} passes, since the
  // inner key arrives with two sets open.
  std::vector<std::set<std::string>> seen;
  const auto parsed =
      fw::parse_json(text, [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start) seen.emplace_back();
        if (event == E::object_end && !seen.empty()) seen.pop_back();
        if (event == E::key && seen.size() == 1 && !seen.back().insert(parsed.get<std::string>()).second)
          repeated = true;
        return true;
      });
  if (repeated || !parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& doc = *parsed;
  AIConfig c;
  for (auto [key, field] : {std::pair{"endpoint", &c.endpoint}, {"api_key", &c.api_key}, {"model", &c.model}}) {
    const auto it = doc.find(key);
    // The type is checked before the value is taken, so a null or a number refuses the whole text
    // instead of throwing.
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  return c;
}

fw::Result<std::optional<AIConfig>> load_ai_config() {
  const auto text = read_encrypted_file(AI_CONFIG_FILE);
  if (!text) return text.error();
  // The outer result tells whether the file could be read, the inner optional whether it held
  // settings; a text that does not parse empties only the inner one.
  if (!*text) return std::optional<AIConfig>();
  return parse_ai_config(**text);
}

fw::Status save_ai_config(const AIConfig& config) {
  std::string text;
  // dump() throws when a field is not valid UTF-8; the caller gets that as a status, and the
  // stored file is not touched.
  try {
    text = serialize_ai_config(config);
  } catch (const std::exception& e) {
    return fw::Error{std::string("Serialize error: ") + e.what()};
  }
  return write_encrypted_file(AI_CONFIG_FILE, text);
}

void delete_ai_config() {
  // The same ownership check as for reading: nothing is unlinked in a folder of another user.
  if (!files::refuse_foreign_dir(files::user_folder(files::Folder::Settings)).ok()) return;
  (void)files::remove_file(settings_file(AI_CONFIG_FILE));
}

}  // namespace sw::crypto_store
