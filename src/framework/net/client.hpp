// The one HTTP client of the program, over libcurl: the content service's GET,
// the AI request and the updater each state their policy in the request.
// TLS certificates are always verified, only http and https are spoken, a
// request made over https never continues in the clear, and no header line
// carries a control character.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace sw::fw::net {

struct Limits {
  std::chrono::milliseconds connect{10000};  // TCP and TLS set-up of each connection
  std::chrono::milliseconds read{60000};     // longest silence once a request is out
  std::chrono::milliseconds total{0};        // the whole exchange, redirects included; 0: none
};

enum class Proxy {
  Environment,  // the proxy the environment names (http_proxy, ...); direct to this computer's own addresses
  None,         // always direct
};

struct Redirects {
  int max = 0;                 // 0: a redirect is the final answer
  bool to_plain_http = false;  // may lead to an http address (never from an https one)
};

struct Request {
  std::string url;
  std::string method = "GET";
  std::string body;                  // sent when method is POST
  std::vector<std::string> headers;  // "Name: value"; "Name:" removes a default header

  // The policy. Each option says why its users differ.

  // The content service answers small texts that the start-up waits for
  // (5 s / 5 s, 10 s in all); the updater's files are large (10 s / 30 s); a
  // model may think for a minute before its first byte (10 s / 60 s) and
  // write for a few more. A server that trickles a byte now and then passes
  // every read limit: only the total ends it.
  Limits limits;
  // The AI request and the updater go through the environment's proxy, which
  // an office network may need to reach the internet; the content service's
  // GET has always gone direct, so the start-up never waits on a proxy.
  Proxy proxy = Proxy::Environment;
  // The AI request follows none: its POST carries the API key, which goes to
  // the endpoint the user typed and nowhere else. The updater follows five,
  // to https only, since the update's trust rests on it. The content service
  // follows four, and from a plain http base address may stay on http.
  Redirects redirects;
  // 0: no limit. The content service takes 10 MiB, an AI answer 512 KiB and
  // the update manifest 1 MiB; the download counts its own limit in on_body.
  std::uint64_t max_body = 0;
  // Roots to trust in place of the system's store: the AI request brings its
  // own built-in set of public roots, as the product does; the content service
  // and the updater trust the system's store (tests give their own).
  std::optional<std::string_view> ca_pem;
  // The content service sees the requests it always got: HTTP/1.1 with a
  // gzip-encoded answer. The others let libcurl choose.
  bool http1_only = false;
  bool accept_gzip = false;

  // Called once the final answer's head is in: status and Content-Length (if any).
  std::function<void(long status, std::optional<std::uint64_t> length)> on_head;
  // Receives the body chunk by chunk instead of collecting it; false aborts.
  std::function<bool(std::string_view chunk)> on_body;
};

// The final answer's head.
struct Head {
  long status = 0;
  std::string url;                     // the address that gave it, after any redirects
  long redirects = 0;                  // how many were followed
  std::chrono::milliseconds after{0};  // from the start of the exchange
};

struct Reply {
  Head head;
  std::string body;  // when no on_body was given
};

enum class Cause {
  Setup,            // the client or its roots could not be set up
  Transport,        // no connection, TLS refused, a broken answer, curl's own time-outs: libcurl's words
  TimedOut,         // silent for longer than limits.read
  Overdue,          // longer than limits.total in all
  Certificate,      // the server's certificate was not accepted
  HeaderRefused,    // a header line holds a control character: nothing was sent
  TooLarge,         // a body longer than max_body
  RedirectRefused,  // a redirect to a scheme the policy does not allow
  Aborted,          // on_body said stop
  Cancelled,        // made on an application's worker, and the application drains them
};

struct Failure : Error {
  Cause cause = Cause::Transport;
  std::optional<Head> head;  // set when it failed while reading the final answer's body
};

// One exchange. Any status is a reply; only a failed exchange is an error.
Result<Reply, Failure> perform(const Request& request);

// True when the text holds a CR, LF or other control character, which no header line may carry.
bool holds_control(std::string_view text);

// True for https addresses and for http addresses whose host is this computer.
bool is_allowed_address(const std::string& url);

}  // namespace sw::fw::net
