/*
 * Fetches small texts with one blocking GET per call and finds the application's name. http_get
 * fills a request, runs it and sorts the outcome: a status below 400 becomes a reply, while a
 * higher one or a failed transfer goes through status_error or request_error, which log one line
 * and return another wording to the caller. app_name tries the environment, then a file beside the
 * executable, then the built-in default.
 */
#include "lib/http.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "files/files.hpp"
#include "files/text.hpp"
#include "framework/net/client.hpp"
#include "lib/log.hpp"
#include "lib/settings.hpp"

namespace sw {

namespace {

using Clock = std::chrono::steady_clock;
namespace net = fw::net;

// 10,485,760 bytes, the figure quoted when a body is refused as too large.
constexpr std::size_t MAX_BODY = 10 * 1024 * 1024;
// The start-up waits for these small texts: 5 s to connect, 5 s of silence at
// most, and 10 s in all, so that a server trickling a byte every few seconds
// cannot hold it.
constexpr net::Limits LIMITS{std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(10)};
constexpr const char* USER_AGENT = "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
// A name is at most 32 bytes; a longer file is no name file.
constexpr std::size_t MAX_NAME_FILE = 64 * 1024;

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Two wordings of one failure: the first goes to the log, the second to the caller.
fw::Error failed(const std::string& log_line, std::string message) {
  debug_log(log_line);
  return {std::move(message)};
}

// A status from 400 names the address that gave it, and the one asked when redirects led there.
fw::Error status_error(const net::Head& head, const std::string& url, Clock::time_point start) {
  std::string why = head.url + ": status code " + std::to_string(head.status);
  // With a redirect from A to B and a 404 there, the text is "B: status code 404 (redirected from
  // A)".
  if (head.redirects > 0) why += " (redirected from " + url + ")";
  return failed("HTTP FAIL after " + std::to_string(ms_since(start)) + "ms: " + why, "HTTP error: " + why);
}

// Sorts a failure by how far the request got: setup, then after the head arrived, then before it.
// The seconds in the texts are written out and have to be changed together with LIMITS.
fw::Error request_error(const net::Failure& f, const std::string& url, Clock::time_point start) {
  if (f.cause == net::Cause::Setup) return failed("HTTP TLS build error: " + f.message, "TLS error: " + f.message);
  if (f.head) {
    // A bad status wins over a broken body: a 404 cut off halfway is reported as the 404.
    if (f.head->status >= 400) return status_error(*f.head, url, start);
    const std::string why =
        f.cause == net::Cause::TooLarge   ? "response body is larger than " + std::to_string(MAX_BODY) + " bytes"
        : f.cause == net::Cause::TimedOut ? "timed out: no data received for 5 s while reading the body"
        : f.cause == net::Cause::Overdue  ? "timed out: the body was not complete after 10 s"
                                          : f.message;
    return failed("HTTP read body error: " + why, "Read error: " + why);
  }
  std::string why = f.cause == net::Cause::TimedOut  ? "timed out: no data received for 5 s"
                    : f.cause == net::Cause::Overdue ? "timed out: no answer after 10 s"
                                                     : f.message;
  // The clearer wording applies only when the address asked was https; the client's own message
  // stays in brackets.
  if (f.cause == net::Cause::RedirectRefused && ascii_lower(url.substr(0, 8)) == "https://")
    why = "refused a redirect from https to another scheme (" + f.message + ")";
  return failed("HTTP FAIL after " + std::to_string(ms_since(start)) + "ms: " + why, "HTTP error: " + why);
}

}  // namespace

fw::Result<HttpReply> http_get(const std::string& url, const HttpOptions& options) {
  try {
    debug_log("HTTP GET " + url);
    net::Request req;
    req.url = url;
    req.headers = {"Cache-Control: no-cache", USER_AGENT};
    req.limits = options.limits.value_or(LIMITS);
    req.proxy = net::Proxy::None;
    req.redirects = {4, true};
    req.max_body = MAX_BODY;
    if (options.ca_pem) req.ca_pem = *options.ca_pem;
    req.http1_only = true;
    req.accept_gzip = true;

    const auto start = Clock::now();
    auto answer = net::perform(req);
    if (!answer) return request_error(answer.error(), url, start);
    const net::Head& head = answer->head;
    if (head.status >= 400) return status_error(head, url, start);
    // The cast loses nothing, as the status is below 400 here; the body is converted because
    // HttpReply promises valid UTF-8.
    HttpReply reply{static_cast<std::uint16_t>(head.status), to_utf8_lossy(answer->body)};
    debug_log("HTTP " + std::to_string(head.status) + " (" + std::to_string(head.after.count()) +
              "ms) body_len=" + std::to_string(reply.body.size()));
    return reply;
  } catch (const std::exception& e) {
    return failed(std::string("HTTP FAIL after 0ms: ") + e.what(), std::string("HTTP error: ") + e.what());
  }
}

std::string app_name() {
  try {
    // Taken as it stands, neither trimmed nor held to 32 bytes like the name in the file.
    if (const char* v = std::getenv("SW_APP_NAME"); v != nullptr && is_valid_utf8(v)) return v;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) {
      const std::string path = (exe.parent_path() / "app_name.cfg").string();
      const auto file = files::read_regular_file(path, MAX_NAME_FILE);
      // A missing file passes silently; other read failures are logged before the default is used.
      if (!file && !file.error().missing)
        debug_log("app_name: ignored an unreadable app_name.cfg: " + file.error().message);
      if (file && is_valid_utf8(*file)) {
        const std::string name(trim_unicode(*file));
        // Counted in bytes: ten three-byte characters make 30 and pass, eleven make 33 and lead to
        // the default.
        if (!name.empty() && name.size() <= 32) {
          debug_log("app_name: loaded from cfg = " + name);
          return name;
        }
      }
    }
  } catch (...) {
    // Every problem leads to the built-in default.
  }
  return settings::default_app_name();
}

}  // namespace sw
