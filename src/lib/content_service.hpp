// The content service's requests: latest version, notice, changelog,
// announcement and updatable content.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sw::content {

struct UpdateInfo {
  std::string version;  // as the service wrote it
  bool needs_update = false;
  bool force = false;
  bool downgrade = false;
};

inline constexpr const char* NO_NOTICE = "暂无公告";

// The version query; nothing when the service gave no usable answer.
std::optional<UpdateInfo> check_update();
// The start-up notice; nothing only when the clock reads before 1970.
std::optional<std::string> fetch_notice();

// Trimmed, not empty and not an HTML page; optionally also not "null" and not "error...".
bool usable(std::string_view trimmed, bool reject_null, bool reject_error);
// Major, minor and patch: the readable numbers between the dots, missing ones 0.
std::array<std::uint32_t, 3> version_triple(std::string_view text);
// Percent-encodes a query value; letters, digits and "-._~" stay as they are.
std::string query_value(std::string_view value);

}  // namespace sw::content
