// The content service's blocking GET, and the application name sent to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sw {

struct HttpReply {
  std::uint16_t status = 0;  // always below 400
  std::string body;          // valid UTF-8
};

// Either a reply or a request error text ("HTTP error: ", "Read error: " or "TLS error: " ...).
struct HttpResult {
  std::optional<HttpReply> reply;
  std::string error;
  bool ok() const { return reply.has_value(); }
};

HttpResult http_get(const std::string& url);

struct HttpOptions {
  std::optional<std::string> ca_pem;  // roots to trust in place of the system's (tests)
};
HttpResult http_get(const std::string& url, const HttpOptions& options);

// SW_APP_NAME, else app_name.cfg beside the executable (1..32 bytes trimmed), else the default.
std::string app_name();

}  // namespace sw
