// The settings files' key, bound to this computer.
#pragma once

#include <string>
#include <string_view>

#include "crypto_store/cipher.hpp"

namespace sw::crypto_store {

// Stable per computer: /etc/machine-id (or D-Bus's copy), else the host name.
std::string machine_id();
// SW_AI_CONFIG_KEY (64 hexadecimal digits) when set and well formed, else the built-in value.
Key key_material();
// SHA-256 of the machine identifier followed by the key material.
Key derive_file_key(std::string_view machine, const Key& material);
Key derive_file_key();

}  // namespace sw::crypto_store
