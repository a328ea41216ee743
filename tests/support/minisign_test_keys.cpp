#include "support/minisign_test_keys.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sw::test {

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

MinisignTestKey MinisignTestKey::generate() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  MinisignTestKey k;
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  // Every byte non-zero keeps the printed id at 16 digits.
  do randombytes_buf(k.id.data(), k.id.size());
  while (k.id[7] < 0x10);
  return k;
}

std::string MinisignTestKey::public_key_base64() const {
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", id[static_cast<std::size_t>(7 - i)]);
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(id.data()), id.size());
  raw.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
  const std::string file = "untrusted comment: minisign public key " + std::string(hex) + "\n" + base64(raw) + "\n";
  return base64(file);
}

std::string MinisignTestKey::sign(std::string_view data, std::string_view trusted_comment, bool prehashed) const {
  unsigned char sig[64];
  if (prehashed) {
    unsigned char digest[64];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, secret_key.data());
  } else {
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         secret_key.data());
  }
  std::string line = prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(id.data()), id.size());
  line.append(reinterpret_cast<const char*>(sig), sizeof sig);
  std::string global_input(reinterpret_cast<const char*>(sig), sizeof sig);
  global_input += trusted_comment;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), secret_key.data());
  return "untrusted comment: signature from minisign secret key\n" + base64(line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         base64(std::string_view(reinterpret_cast<const char*>(global), 64)) + "\n";
}

}  // namespace sw::test
