// Verification of minisign signatures (Ed25519, prehashed with BLAKE2b-512 or legacy).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace sw::fw::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed" over the raw file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// A public key given as the base64 text of a minisign public key file.
Result<PublicKey> parse_public_key(std::string_view base64_file);

// A signature given as the text of a minisign signature file.
Result<Signature> parse_signature(std::string_view file_text);

// Checks the key id, the signature over the file and the one over the trusted
// comment. Nothing on success, else why it failed.
Status verify_file(const PublicKey& key, const Signature& sig, const std::string& path);

// Standard base64 with padding; nothing when the text is not base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace sw::fw::minisign
