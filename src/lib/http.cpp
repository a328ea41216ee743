#include "lib/http.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "files/files.hpp"
#include "lib/log.hpp"
#include "lib/settings.hpp"
#include "files/text.hpp"

namespace sw {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MAX_BODY = 10 * 1024 * 1024;
constexpr auto READ_TIMEOUT = std::chrono::seconds(5);
constexpr long CONNECT_TIMEOUT_MS = 5000;
constexpr const char* USER_AGENT = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
// A name is at most 32 bytes; a longer file is no name file.
constexpr std::size_t MAX_NAME_FILE = 64 * 1024;

struct Transfer {
  std::string body;
  bool too_large = false;
  bool timed_out = false;
  bool armed = false;       // a request is out and we are waiting for bytes
  bool final_head = false;  // the head of the answer that is not followed has been read
  int head_status = 0;
  bool head_location = false;
  Clock::time_point last_byte;
  Clock::time_point head_time;
};

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  t.last_byte = Clock::now();
  if (line.starts_with("HTTP/")) {
    t.final_head = false;
    t.head_location = false;
    t.head_status = 0;
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos) t.head_status = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (starts_with_nocase(line, "location:")) {
    t.head_location = line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos;
  } else if (line == "\r\n" || line == "\n") {
    if (t.head_status >= 200 && !(is_redirect(t.head_status) && t.head_location)) {
      t.final_head = true;
      t.head_time = t.last_byte;
    } else if (t.head_status >= 200) {
      t.armed = false;  // the next connection's set-up runs under the connect time-out
    }
  }
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  t.last_byte = Clock::now();
  if (t.body.size() + len > MAX_BODY) {
    t.too_large = true;
    return 0;
  }
  try {
    t.body.append(data, len);
  } catch (...) {
    return 0;
  }
  return len;
}

int on_prereq(void* user, char*, char*, int, int) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  t.armed = true;
  t.last_byte = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl has no per-read limit; this one counts from the last byte received.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  if (t.armed && Clock::now() - t.last_byte > READ_TIMEOUT) {
    t.timed_out = true;
    return 1;
  }
  return 0;
}

long long ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResult failure(std::string text) {
  HttpResult r;
  r.error = std::move(text);
  return r;
}

HttpResult tls_build_error(const std::string& why) {
  debug_log("HTTP TLS build error: " + why);
  return failure("TLS error: " + why);
}

}  // namespace

HttpResult http_get(const std::string& url) { return http_get(url, HttpOptions{}); }

HttpResult http_get(const std::string& url, const HttpOptions& options) {
  try {
    debug_log("HTTP GET " + url);
    init_curl_once();

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return tls_build_error("could not create the HTTP client");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Cache-Control: no-cache"), curl_slist_free_all);
    if (!headers) return tls_build_error("could not create the HTTP client");

    Transfer t;
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    bool ok = true;
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(h, opt, value) == CURLE_OK; };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // A request made over TLS never continues in the clear.
    const bool tls = starts_with_nocase(url, "https://");
    set(CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 4L);
    set(CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_ACCEPT_ENCODING, "gzip");
    set(CURLOPT_USERAGENT, USER_AGENT);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_blob roots{};
    if (options.ca_pem) {
      roots.data = const_cast<char*>(options.ca_pem->data());
      roots.len = options.ca_pem->size();
      roots.flags = CURL_BLOB_COPY;
      set(CURLOPT_CAINFO_BLOB, &roots);
    }
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_ERRORBUFFER, errbuf);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, &t);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, &t);
    set(CURLOPT_PREREQFUNCTION, &on_prereq);
    set(CURLOPT_PREREQDATA, &t);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, &t);
    set(CURLOPT_NOPROGRESS, 0L);
    if (!ok) return tls_build_error("could not configure the HTTP client");

    const auto start = Clock::now();
    const CURLcode rc = curl_easy_perform(h);
    const auto end = Clock::now();

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));

    if (rc == CURLE_HTTP_RETURNED_ERROR || (rc == CURLE_OK && status >= 400)) {
      char* final_url = nullptr;
      curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url);
      long redirects = 0;
      curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
      std::string why = std::string(final_url != nullptr ? final_url : url.c_str()) + ": status code " + std::to_string(status);
      if (redirects > 0) why += " (redirected from " + url + ")";
      debug_log("HTTP FAIL after " + std::to_string(ms_between(start, end)) + "ms: " + why);
      return failure("HTTP error: " + why);
    }
    if (rc != CURLE_OK && t.final_head) {
      std::string why = t.too_large  ? "response body is larger than " + std::to_string(MAX_BODY) + " bytes"
                        : t.timed_out ? std::string("timed out: no data received for 5 s while reading the body")
                                      : detail;
      debug_log("HTTP read body error: " + why);
      return failure("Read error: " + why);
    }
    if (rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_SSL_ENGINE_INITFAILED || rc == CURLE_SSL_CRL_BADFILE) {
      return tls_build_error(detail);
    }
    if (rc != CURLE_OK) {
      std::string why = t.timed_out ? std::string("timed out: no data received for 5 s") : detail;
      if (rc == CURLE_UNSUPPORTED_PROTOCOL && tls && t.head_location)
        why = "refused a redirect from https to another scheme (" + detail + ")";
      debug_log("HTTP FAIL after " + std::to_string(ms_between(start, end)) + "ms: " + why);
      return failure("HTTP error: " + why);
    }

    HttpReply reply;
    reply.status = static_cast<std::uint16_t>(status);
    reply.body = to_utf8_lossy(t.body);
    const auto head_ms = ms_between(start, t.final_head ? t.head_time : end);
    debug_log("HTTP " + std::to_string(status) + " (" + std::to_string(head_ms) + "ms) body_len=" +
              std::to_string(reply.body.size()));
    HttpResult result;
    result.reply = std::move(reply);
    return result;
  } catch (const std::exception& e) {
    debug_log(std::string("HTTP FAIL after 0ms: ") + e.what());
    return failure(std::string("HTTP error: ") + e.what());
  }
}

std::string app_name() {
  try {
    if (const char* v = std::getenv("SW_APP_NAME"); v != nullptr && is_valid_utf8(v)) return v;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) {
      const std::string path = (exe.parent_path() / "app_name.cfg").string();
      const files::ReadResult file = files::read_regular_file(path, MAX_NAME_FILE);
      if (!file.bytes && !file.missing) debug_log("app_name: ignored an unreadable app_name.cfg: " + file.error);
      if (file.bytes && is_valid_utf8(*file.bytes)) {
        const std::string name(trim_unicode(*file.bytes));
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
