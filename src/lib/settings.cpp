#include "lib/settings.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "build_settings.hpp"

namespace sw::settings {

namespace {

constexpr const char* SITE = "https://scribwell.vantelo.com";

#ifdef SW_TEST_VARIANT
constexpr bool TEST_VARIANT = true;
#else
constexpr bool TEST_VARIANT = false;
#endif

std::string from_env(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  if (v != nullptr && *v != '\0') return v;
  return fallback;
}

}  // namespace

std::string content_base_url() { return from_env("SW_CONTENT_BASE_URL", std::string(SITE) + "/api/content.php"); }
// In the shipped program the environment never replaces a trust anchor.
std::string update_manifest_url() {
  if constexpr (TEST_VARIANT) return from_env("SW_UPDATE_ENDPOINT", build::UPDATE_ENDPOINT);
  return build::UPDATE_ENDPOINT;
}
std::string updater_pubkey() {
  if constexpr (TEST_VARIANT) return from_env("SW_UPDATER_PUBKEY", build::UPDATER_PUBKEY);
  return build::UPDATER_PUBKEY;
}
std::string default_app_name() { return "scribwell"; }

namespace {

// In scribwell-test only, a shorter limit from the variable, in ms.
std::chrono::milliseconds test_limit(const char* name, std::chrono::milliseconds limit) {
  if constexpr (!TEST_VARIANT) return limit;
  const char* v = std::getenv(name);
  if (v == nullptr) return limit;
  const std::string_view text(v);
  long ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (ec != std::errc() || end != text.data() + text.size() || ms <= 0) return limit;
  return std::chrono::milliseconds(ms);
}

}  // namespace

// The longest answer, 4096 tokens, takes under 3 minutes at the 25 tokens a
// second of a slow provider.
std::chrono::milliseconds ai_time_limit() { return test_limit("SW_TEST_AI_TIME_LIMIT_MS", std::chrono::minutes(3)); }

// A start on a slow, busy machine shows its first page well within a minute.
std::chrono::milliseconds update_deadline() {
  return test_limit("SW_TEST_UPDATE_DEADLINE_MS", std::chrono::minutes(1));
}

bool test_variant() { return TEST_VARIANT; }

bool automation() {
  if constexpr (!TEST_VARIANT) return false;
  const char* v = std::getenv("SW_AUTOMATION");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

std::optional<std::string> exit_refusal() {
  if constexpr (!TEST_VARIANT) return std::nullopt;
  const char* v = std::getenv("SW_TEST_REFUSE_EXIT");
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace sw::settings
