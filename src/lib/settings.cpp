#include "lib/settings.hpp"

#include <cstdlib>

namespace sw::settings {

namespace {

constexpr const char* SITE = "https://scribwell.vantelo.com";

// The updater's public key (base64 of a minisign public key file). Set with the
// release key pair; SW_UPDATER_PUBKEY overrides it.
constexpr const char* UPDATER_PUBKEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjE3Mjk1QjVBMUFEQzYxQwpSV1FjeHEyaHRaVnlJUWRjcTRsYnFCY1g2V1FLVnllSUUxOVBtZmJnNVRIMGhQY2xBa1ZTNHRlYQo=";

std::string from_env(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  if (v != nullptr && *v != '\0') return v;
  return fallback;
}

}  // namespace

std::string content_base_url() { return from_env("SW_CONTENT_BASE_URL", std::string(SITE) + "/api/content.php"); }
std::string update_manifest_url() { return from_env("SW_UPDATE_ENDPOINT", std::string(SITE) + "/api/update/latest.json"); }
std::string updater_pubkey() { return from_env("SW_UPDATER_PUBKEY", UPDATER_PUBKEY); }
std::string privacy_url() { return from_env("SW_PRIVACY_URL", std::string(SITE) + "/privacy.html"); }
std::string default_app_name() { return "scribwell"; }

}  // namespace sw::settings
