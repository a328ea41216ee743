/*
 * Reduces an address to scheme, host and explicit port, and holds the one origin currently
 * admitted. sync_origin_of lets libcurl parse the text, then looks at the raw text again for forms
 * the parser tolerates, and rebuilds the origin from the parsed parts, so a path falls away.
 * admit_sync_server stores that result under a mutex, and admitted_sync_origin hands out a copy
 * under the same mutex.
 */
#include "lib/sync_origin.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "files/text.hpp"

namespace sw {

namespace {

// Guards sync_origin_admitted, which is empty until a server is admitted and again after
// admit_sync_server(nullopt).
std::mutex sync_mu;
std::optional<std::string> sync_origin_admitted;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A part of the parsed address; nothing when it has none.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  // libcurl reports an absent part as an error code, so absence and failure both come back as
  // nothing.
  if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::string text(raw);
  curl_free(raw);
  return text;
}

// Expects lower case: an upper-case letter, an underscore, a percent sign or a non-ASCII byte
// fails the check.
bool is_host_name(std::string_view host) {
  return !host.empty() && host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string_view::npos &&
         host.front() != '.' && host.front() != '-';
}

// Checks the characters only; three is the least size, so "[]" is refused.
bool is_bracketed_ipv6(std::string_view host) {
  return host.size() >= 3 && host.front() == '[' && host.back() == ']' &&
         host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdef:.") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> sync_origin_of(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto scheme = part(url.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) || part(url.get(), CURLUPART_ZONEID))
    return std::nullopt;
  // curl takes a query or fragment right after the authority, and an empty port,
  // as parts of an address; a server address has neither.
  const std::size_t slashes = address.find("://");
  if (slashes == std::string::npos) return std::nullopt;
  const std::size_t authority = slashes + 3;
  const std::size_t end = address.find_first_of("/?#", authority);
  if (end != std::string::npos && address[end] != '/') return std::nullopt;
  if (address.substr(authority, end - authority).ends_with(':')) return std::nullopt;

  const auto host = part(url.get(), CURLUPART_HOST);
  if (!host) return std::nullopt;
  const std::string name = ascii_lower(*host);
  if (!is_host_name(name) && !is_bracketed_ipv6(name)) return std::nullopt;
  std::string origin = *scheme + "://" + name;
  if (const auto port = part(url.get(), CURLUPART_PORT)) {
    if (*port == "0") return std::nullopt;
    origin += ":" + *port;
  }
  return origin;
}

bool is_ipv6_origin(const std::string& origin) {
  const std::size_t slashes = origin.find("://");
  return slashes != std::string::npos && origin.compare(slashes + 3, 1, "[") == 0;
}

bool admit_sync_server(const std::optional<std::string>& address) {
  std::optional<std::string> origin;
  if (address) {
    origin = sync_origin_of(*address);
    if (!origin || is_ipv6_origin(*origin)) return false;
  }
  // A refused address has already returned, so the earlier origin is still in place for it.
  std::lock_guard lock(sync_mu);
  sync_origin_admitted = origin;
  return true;
}

std::optional<std::string> admitted_sync_origin() {
  std::lock_guard lock(sync_mu);
  return sync_origin_admitted;
}

}  // namespace sw
