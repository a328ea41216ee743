// The sync server whose origin the pages' policy admits.
#pragma once

#include <optional>
#include <string>

namespace sw {

// The sync server's origin ("http://host:port", "https://host") from an address the
// user entered, or nothing for an address that is not a plain http(s) server address.
std::optional<std::string> sync_origin_of(const std::string& address);

// Whether the origin's host is an IPv6 literal ("http://[::1]:3000"). WebKit's page policy
// matches no IPv6 source, so such a server could never be reached from a page.
bool is_ipv6_origin(const std::string& origin);

// The sync server the pages' policy admits from the next page load on; nothing admits none.
// Gives false (and changes nothing) for an address that sync_origin_of refuses or whose
// host is an IPv6 literal.
bool admit_sync_server(const std::optional<std::string>& address);
std::optional<std::string> admitted_sync_origin();

}  // namespace sw
