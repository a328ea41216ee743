// minisign key pairs and signatures made at test time with libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sw::test {

struct MinisignTestKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  static MinisignTestKey generate();
  // The base64 of the public key file, as the updater's setting holds it.
  std::string public_key_base64() const;
  // The text of a signature file over data.
  std::string sign(std::string_view data, std::string_view trusted_comment = "timestamp:1765843200\tfile:scribwell",
                   bool prehashed = true) const;
};

std::string base64(std::string_view bytes);

}  // namespace sw::test
