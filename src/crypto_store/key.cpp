/*
 * Derives the 32-byte key of the settings files by hashing a text that identifies the computer
 * together with 32 bytes of key material. Both inputs are gathered anew for each derivation and
 * nothing is cached, so equal inputs give the same key again. When either one changes, such as the
 * host name on a computer without a machine-id, files sealed earlier no longer decrypt.
 */
#include "crypto_store/key.hpp"

#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>

#include "files/files.hpp"

namespace sw::crypto_store {

namespace {

// The built-in key material; SW_AI_CONFIG_KEY replaces it.
constexpr Key BUILT_IN_MATERIAL = {0x11, 0xae, 0xd6, 0x2c, 0x6b, 0xd7, 0x9f, 0x49, 0x3f, 0x56, 0x33,
                                   0x51, 0xf6, 0x4c, 0xde, 0xa6, 0xeb, 0x19, 0x66, 0x49, 0xf9, 0x56,
                                   0xaf, 0x66, 0x5e, 0xd5, 0x19, 0xe3, 0x9c, 0xb9, 0x89, 0x14};

std::string trim_ascii(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// A failed read, a file over 4096 bytes and one of white space only all give an empty string,
// which sends machine_id on to its next source.
std::string read_small_file(const char* path) {
  auto file = files::read_regular_file(path, 4096);
  return file ? trim_ascii(std::move(*file)) : std::string();
}

std::optional<Key> parse_hex_key(const char* hex) {
  if (std::strlen(hex) != 2 * Key().size()) return std::nullopt;
  Key key{};
  std::size_t len = 0;
  // The '\0' separator means that the digit pairs follow each other directly, so 64 characters
  // must fill exactly 32 bytes. The error queue is cleared afterwards, or a later cipher failure
  // could report this refusal.
  const bool ok = OPENSSL_hexstr2buf_ex(key.data(), key.size(), &len, hex, '\0') == 1 && len == key.size();
  ERR_clear_error();
  if (!ok) return std::nullopt;
  return key;
}

}  // namespace

std::string machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string id = read_small_file(path);
    if (!id.empty()) return id;
  }
  char host[256] = {0};
  // One byte less than the buffer is offered, so the last one stays zero and ends the name even if
  // it was cut short.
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
  // No separator is needed: the material is always 32 bytes long, so two different pairs cannot
  // give the same input. This copy contains the material and is therefore wiped after hashing.
  input.append(reinterpret_cast<const char*>(material.data()), material.size());
  Key key{};
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), key.data());
  OPENSSL_cleanse(input.data(), input.size());
  return key;
}

Key derive_file_key() { return derive_file_key(machine_id(), key_material()); }

}  // namespace sw::crypto_store
