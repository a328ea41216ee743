// The sync server the pages may reach. A page's policy is fixed when it loads, so
// the server is remembered (its address only, no key or token) beside the encrypted
// AI settings, and every later start admits it from the first page on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/refusal.hpp"

namespace sw {

inline constexpr std::string_view SYNC_SERVER_FILE = "sync_server.json";

// Admits the server of this address (nothing: no server) in the policy of every page
// loaded from now on, and remembers it for later starts; gives the admitted origin, or
// null when none is. An address that is not a plain http(s) server address is refused
// and changes nothing.
fw::Result<nlohmann::json, Refusal> set_sync_server(const std::optional<std::string>& url);

// Admits the remembered server, if any; called once at start before the first page loads.
// A missing or unreadable file admits nothing and is left as it is.
void load_sync_server() noexcept;

}  // namespace sw
