// The content service's blocking GET, and the application name sent to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/net/client.hpp"
#include "framework/result.hpp"

namespace sw {

struct HttpReply {
  std::uint16_t status = 0;  // always below 400
  std::string body;          // valid UTF-8
};

struct HttpOptions {
  std::optional<std::string> ca_pem;      // roots to trust in place of the system's (tests)
  std::optional<fw::net::Limits> limits;  // in place of 5 s / 5 s / 10 s in all (tests)
};
// A failure's message begins "HTTP error: ", "Read error: " or "TLS error: ".
fw::Result<HttpReply> http_get(const std::string& url, const HttpOptions& options = {});

// SW_APP_NAME, else app_name.cfg beside the executable (1..32 bytes trimmed), else the default.
std::string app_name();

}  // namespace sw
