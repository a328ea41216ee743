// One HTTP exchange over libcurl with a time-out per read: the limit counts the
// silence since the last byte moved, not the length of the whole exchange.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sw::fw::net {

struct Limits {
  std::chrono::milliseconds connect{10000};  // TCP and TLS set-up
  std::chrono::milliseconds read{60000};     // longest silence once connected
};

struct Request {
  std::string url;
  std::string method = "GET";
  std::string body;                  // sent when method is POST
  std::vector<std::string> headers;  // "Name: value"; "Name:" removes a default header
  Limits limits;
  // PEM roots to trust instead of the system's store.
  std::optional<std::string_view> ca_pem;
  int max_redirects = 0;  // 0: redirects are final answers
  // Called once the final answer's head is in: status and Content-Length (if any).
  std::function<void(long status, std::optional<std::uint64_t> length)> on_head;
  // Receives the body chunk by chunk instead of collecting it; false aborts.
  std::function<bool(std::string_view chunk)> on_body;
  std::uint64_t max_body = 0;  // 0: no limit; a longer body is a read error
  const std::atomic<bool>* cancel = nullptr;
};

struct Response {
  bool ok = false;         // the exchange ended normally (any status)
  long status = 0;         // of the final answer, when a head arrived
  bool head_done = false;  // the final answer's head was read
  bool timed_out = false;  // connect or read limit reached
  bool cancelled = false;
  std::string body;   // when no on_body was given
  std::string error;  // why the exchange failed
};

Response perform(const Request& request);

// True for https addresses and for http addresses whose host is this computer.
bool is_allowed_address(const std::string& url);

}  // namespace sw::fw::net
