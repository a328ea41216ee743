#include "crypto_store/store.hpp"

#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/files.hpp"
#include "framework/json_text.hpp"

namespace sw::crypto_store {

namespace {

constexpr std::size_t NONCE_LEN = 12;
constexpr std::size_t MAX_FILE = 1024 * 1024;
constexpr std::size_t TAG_LEN = 16;

// The built-in key material; SW_AI_CONFIG_KEY replaces it.
constexpr Key BUILT_IN_MATERIAL = {0x11, 0xae, 0xd6, 0x2c, 0x6b, 0xd7, 0x9f, 0x49, 0x3f, 0x56, 0x33,
                                   0x51, 0xf6, 0x4c, 0xde, 0xa6, 0xeb, 0x19, 0x66, 0x49, 0xf9, 0x56,
                                   0xaf, 0x66, 0x5e, 0xd5, 0x19, 0xe3, 0x9c, 0xb9, 0x89, 0x14};

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "unknown cipher failure";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

std::string join(std::string base, std::string_view name) {
  if (!base.empty() && !base.ends_with('/')) base += '/';
  base += name;
  return base;
}

bool valid_utf8(std::string_view s) {
  // Decoded by the JSON reader later; here only the shape of the sequences matters.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

std::string trim_ascii(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string read_small_file(const char* path) {
  auto file = files::read_regular_file(path, 4096);
  return file.bytes ? trim_ascii(std::move(*file.bytes)) : std::string();
}

std::optional<Key> parse_hex_key(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  Key key{};
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

}  // namespace

std::string data_dir() {
  if (const char* v = std::getenv("APPDATA"); v != nullptr && valid_utf8(v)) return join(v, "Scribwell");
  if (const char* v = std::getenv("XDG_CONFIG_HOME"); v != nullptr && v[0] == '/') return join(v, "Scribwell");
  if (const char* v = std::getenv("HOME"); v != nullptr && v[0] == '/') return join(join(v, ".config"), "Scribwell");
  return "./Scribwell";
}

std::string data_file_path(std::string_view name) { return join(data_dir(), name); }

std::string machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string id = read_small_file(path);
    if (!id.empty()) return id;
  }
  char host[256] = {0};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
  return "scribwell-unknown-machine";
}

Key key_material() {
  if (const char* v = std::getenv("SW_AI_CONFIG_KEY"); v != nullptr && *v != '\0') {
    if (const auto key = parse_hex_key(v)) return *key;
  }
  return BUILT_IN_MATERIAL;
}

Key derive_file_key(std::string_view machine, const Key& material) {
  std::string input(machine);
  input.append(reinterpret_cast<const char*>(material.data()), material.size());
  Key key{};
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), key.data());
  OPENSSL_cleanse(input.data(), input.size());
  return key;
}

Key derive_file_key() { return derive_file_key(machine_id(), key_material()); }

std::optional<std::string> decrypt(std::string_view file, const Key& key) {
  if (file.size() < NONCE_LEN + TAG_LEN) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(file.data());
  const auto* cipher = nonce + NONCE_LEN;
  const std::size_t cipher_len = file.size() - NONCE_LEN - TAG_LEN;
  const auto* tag = cipher + cipher_len;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_LEN, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::string plain(cipher_len + 16, '\0');
  int out = 0, fin = 0;
  if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &out, cipher,
                        static_cast<int>(cipher_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_LEN, const_cast<unsigned char*>(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + out, &fin) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(out + fin));
  if (!valid_utf8(plain)) return std::nullopt;
  return plain;
}

Sealed encrypt(std::string_view text, const Key& key) {
  Sealed s;
  if (text.size() > static_cast<std::size_t>(INT32_MAX) - 64) {
    s.error = "Encrypt error: the text is too long";
    return s;
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  unsigned char nonce[NONCE_LEN];
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_LEN, nullptr) != 1) {
    s.error = "Cipher init error: " + openssl_error();
    return s;
  }
  if (RAND_bytes(nonce, NONCE_LEN) != 1 || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) {
    s.error = "Cipher init error: " + openssl_error();
    return s;
  }
  std::string out(NONCE_LEN + text.size() + 16 + TAG_LEN, '\0');
  std::memcpy(out.data(), nonce, NONCE_LEN);
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + NONCE_LEN;
  int n = 0, fin = 0;
  if (EVP_EncryptUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), dst + n, &fin) != 1) {
    s.error = "Encrypt error: " + openssl_error();
    return s;
  }
  const std::size_t cipher_len = static_cast<std::size_t>(n + fin);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_LEN, dst + cipher_len) != 1) {
    s.error = "Encrypt error: " + openssl_error();
    return s;
  }
  out.resize(NONCE_LEN + cipher_len + TAG_LEN);
  s.bytes = std::move(out);
  return s;
}

std::optional<std::string> read_encrypted_file(std::string_view name, std::string* unreadable) {
  auto file = files::read_regular_file(data_file_path(name), MAX_FILE);
  if (!file.bytes) {
    if (unreadable != nullptr && !file.missing) *unreadable = file.error;
    return std::nullopt;
  }
  const auto& bytes = file.bytes;
  Key key = derive_file_key();
  auto plain = decrypt(*bytes, key);
  OPENSSL_cleanse(key.data(), key.size());
  return plain;
}

std::optional<std::string> write_encrypted_file(std::string_view name, std::string_view text, const Key& key) {
  const Sealed sealed = encrypt(text, key);
  if (!sealed.error.empty()) return sealed.error;
  if (auto failed = files::make_private_dir(data_dir())) return "Create dir error: " + *failed;
  if (auto failed = files::replace_file(data_file_path(name), sealed.bytes)) return "Write error: " + *failed;
  return std::nullopt;
}

std::optional<std::string> write_encrypted_file(std::string_view name, std::string_view text) {
  Key key = derive_file_key();
  auto result = write_encrypted_file(name, text, key);
  OPENSSL_cleanse(key.data(), key.size());
  return result;
}

std::string serialize_ai_config(const AIConfig& c) {
  nlohmann::ordered_json j;
  j["endpoint"] = c.endpoint;
  j["api_key"] = c.api_key;
  j["model"] = c.model;
  return j.dump();
}

std::optional<AIConfig> parse_ai_config(std::string_view text) {
  bool repeated = false;
  std::vector<std::set<std::string>> seen;
  const fw::JsonText parsed_text =
      fw::parse_json(text, [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start) seen.emplace_back();
        if (event == E::object_end && !seen.empty()) seen.pop_back();
        if (event == E::key && seen.size() == 1 && !seen.back().insert(parsed.get<std::string>()).second) repeated = true;
        return true;
      });
  const nlohmann::json& doc = parsed_text.value;
  if (repeated || !parsed_text.ok() || !doc.is_object()) return std::nullopt;
  AIConfig c;
  for (auto [key, field] : {std::pair{"endpoint", &c.endpoint}, {"api_key", &c.api_key}, {"model", &c.model}}) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  return c;
}

std::optional<AIConfig> load_ai_config(std::string* unreadable) {
  const auto text = read_encrypted_file(AI_CONFIG_FILE, unreadable);
  if (!text) return std::nullopt;
  return parse_ai_config(*text);
}

std::optional<std::string> save_ai_config(const AIConfig& config) {
  std::string text;
  try {
    text = serialize_ai_config(config);
  } catch (const std::exception& e) {
    return std::string("Serialize error: ") + e.what();
  }
  return write_encrypted_file(AI_CONFIG_FILE, text);
}

void delete_ai_config() { (void)files::remove_file(data_file_path(AI_CONFIG_FILE)); }

}  // namespace sw::crypto_store
