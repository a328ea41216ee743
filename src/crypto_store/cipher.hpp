// AES-256-GCM over a whole settings file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace sw::crypto_store {

using Key = std::array<std::uint8_t, 32>;

// File layout: 12-byte nonce, ciphertext, 16-byte tag.
// The text, or an error for bytes that do not decrypt with the key or give no UTF-8 text.
fw::Result<std::string> decrypt(std::string_view file_bytes, const Key& key);
// The file bytes under a fresh nonce; failures are "Cipher init error: ..." or "Encrypt error: ...".
fw::Result<std::string> encrypt(std::string_view text, const Key& key);

}  // namespace sw::crypto_store
