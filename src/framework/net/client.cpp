/*
 * Carries out one HTTP exchange at a time with libcurl, blocking the calling thread. perform()
 * checks the headers, configures an easy handle and drives it through a multi handle, so that
 * between polls it can apply its own read limit and notice cancellation. curl's callbacks run
 * inside that loop on the same thread and share one State without a lock: they find the final
 * head, collect or forward the body, and note why they stopped. At the end curl's result code and
 * the State together become a Reply or a Failure with a cause.
 */
#include "framework/net/client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "files/text.hpp"
#include "framework/workers.hpp"

namespace sw::fw::net {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

// curl_global_init must be done once before other curl calls; call_once makes first uses from
// several threads wait for it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lives on perform's stack and reaches the callbacks as a plain pointer, so it must outlast the
// transfer.
struct State {
  const Request* req = nullptr;
  CURL* easy = nullptr;
  Clock::time_point start;
  // Last sign of progress: header or body data, growing upload, or a request about to go out. The
  // read limit is measured from here.
  Clock::time_point last;
  // A request is out and the read limit runs. A redirect's end disarms it, so
  // that the next connection's set-up runs under the connect limit.
  bool armed = false;
  bool location = false;    // the head being read carries a Location
  bool redirected = false;  // the last head read was a redirect to follow
  curl_off_t uploaded = 0;
  std::uint64_t received = 0;
  std::optional<Head> head;  // the final answer's
  std::string body;
  std::optional<Cause> stopped;  // why a callback stopped the transfer
};

// Decides whether the head just read belongs to the final answer. It is called at the end of a
// head, before each piece of body and once after success; as soon as a head is kept, later calls
// return at once, so on_head runs at most once.
void mark_head(State& st) {
  if (st.head) return;
  long code = 0;
  curl_easy_getinfo(st.easy, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return;  // an interim answer (100 Continue)
  // The statuses curl follows, when they name where to: not the final answer.
  const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
  // When redirects are off, or the answer names no target, a 302 is itself the final answer and is
  // reported like any other.
  if (st.req->redirects.max > 0 && redirect && st.location) {
    st.redirected = true;
    st.armed = false;
    return;
  }
  Head head;
  head.status = code;
  char* url = nullptr;
  curl_easy_getinfo(st.easy, CURLINFO_EFFECTIVE_URL, &url);
  // The string belongs to curl and is copied here; after redirects it names the last address, not
  // the one asked for.
  head.url = url ? url : st.req->url;
  curl_easy_getinfo(st.easy, CURLINFO_REDIRECT_COUNT, &head.redirects);
  head.after = std::chrono::duration_cast<milliseconds>(Clock::now() - st.start);
  st.redirected = false;
  st.head = std::move(head);
  if (st.req->on_head) {
    // curl reports -1 when the length isn't known, which becomes nullopt.
    curl_off_t length = -1;
    curl_easy_getinfo(st.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    st.req->on_head(code,
                    length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  }
}

// Exceptions must not pass through curl's C code, so they are caught and turned into a short
// return. curl then ends with CURLE_WRITE_ERROR, and st.stopped tells perform the reason.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& st = *static_cast<State*>(user);
  const size_t n = size * count;
  st.last = Clock::now();
  try {
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      // A status line opens a new head, so what was noted about the previous one, interim or
      // redirect, no longer counts.
      st.location = st.redirected = false;
    } else if (ascii_lower(line.substr(0, 9)) == "location:") {
      // Nine characters are the length of "location:". A value of only blanks doesn't count, as
      // there is nothing to follow.
      st.location = line.find_first_not_of(" \t\r\n", 9) != std::string_view::npos;
    } else if (line == "\r\n" || line == "\n") {
      mark_head(st);
    }
  } catch (...) {
    st.stopped = Cause::Aborted;
    return 0;
  }
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) noexcept {
  auto& st = *static_cast<State*>(user);
  const size_t n = size * count;
  st.last = Clock::now();
  try {
    // Settles the head first, so on_head comes before the first on_body.
    mark_head(st);
    st.received += n;
    // Zero means no limit. The total is checked before the piece is passed on: with a limit of
    // 1000, 900 bytes and then 200 make 1100, and the second piece is neither forwarded nor kept.
    // With gzip accepted, curl delivers decoded bytes, so the limit applies to the unpacked size.
    if (st.req->max_body && st.received > st.req->max_body) {
      st.stopped = Cause::TooLarge;
      return 0;
    }
    // A receiver takes the pieces itself, and the Reply's body then stays empty; returning false
    // ends the transfer.
    if (st.req->on_body) {
      if (!st.req->on_body(std::string_view(data, n))) {
        st.stopped = Cause::Aborted;
        return 0;
      }
    } else {
      st.body.append(data, n);
    }
  } catch (...) {
    st.stopped = Cause::Aborted;
    return 0;
  }
  return n;
}

// curl calls this once a connection is ready and the request is about to be sent, also for each
// followed redirect. From here on silence is measured against the read limit.
int on_prereq(void* user, char*, char*, int, int) noexcept {
  auto& st = *static_cast<State*>(user);
  st.armed = true;
  st.last = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) noexcept {
  auto& st = *static_cast<State*>(user);
  // Only growth counts as progress, so a stalled upload still runs into the read limit.
  if (ulnow > st.uploaded) {
    st.uploaded = ulnow;
    st.last = Clock::now();
  }
  // A nonzero value makes curl stop with CURLE_ABORTED_BY_CALLBACK.
  return Workers::stopping_here() ? 1 : 0;
}

Failure fail(Cause cause, std::string message, std::optional<Head> head = std::nullopt) {
  Failure f;
  f.message = std::move(message);
  f.cause = cause;
  f.head = std::move(head);
  return f;
}

// The options every exchange shares, then the request's own policy.
bool configure(CURL* h, const Request& req, State& st, curl_slist* headers, curl_blob& roots, char* errbuf) {
  // The first option that fails turns ok false, and the later ones are then skipped. curl keeps
  // pointers to errbuf, st, the header list and the body, so the caller must keep them alive until
  // the transfer is over.
  bool ok = true;
  auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(h, opt, value) == CURLE_OK; };
  const bool tls = ascii_lower(std::string_view(req.url).substr(0, 8)) == "https://";

  set(CURLOPT_URL, req.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, errbuf);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.limits.connect.count()));
  // Zero means no limit on the whole exchange.
  if (req.limits.total.count() > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(req.limits.total.count()));

  if (req.proxy == Proxy::None) {
    set(CURLOPT_PROXY, "");
  } else {
    set(CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  }
  // An exchange that starts with https can only be redirected to https, even when to_plain_http is
  // set; one that starts with http may go to http only with that flag.
  if (req.redirects.max > 0) {
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, static_cast<long>(req.redirects.max));
    set(CURLOPT_REDIR_PROTOCOLS_STR, req.redirects.to_plain_http && !tls ? "http,https" : "https");
  } else {
    set(CURLOPT_FOLLOWLOCATION, 0L);
  }
  // The given roots replace curl's default file and directory instead of adding to them. NOCOPY
  // makes curl read the request's own memory, which must stay unchanged during the transfer.
  if (req.ca_pem) {
    roots.data = const_cast<char*>(req.ca_pem->data());
    roots.len = req.ca_pem->size();
    roots.flags = CURL_BLOB_NOCOPY;
    set(CURLOPT_CAINFO, nullptr);
    set(CURLOPT_CAPATH, nullptr);
    set(CURLOPT_CAINFO_BLOB, &roots);
  }
  if (req.http1_only) set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (req.accept_gzip) set(CURLOPT_ACCEPT_ENCODING, "gzip");

  // The explicit size lets a body contain zero bytes. The body is sent with POST alone.
  if (req.method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    set(CURLOPT_POSTFIELDS, req.body.data());
  } else if (req.method != "GET") {
    set(CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (headers) set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &st);
  set(CURLOPT_WRITEFUNCTION, &on_write);
  set(CURLOPT_WRITEDATA, &st);
  set(CURLOPT_PREREQFUNCTION, &on_prereq);
  set(CURLOPT_PREREQDATA, &st);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_XFERINFODATA, &st);
  return ok;
}

// The header's name for a message; its value may be a secret.
std::string header_name(std::string_view line) {
  // Without a colon the whole line might be a value, so nothing of it is quoted. "X-Key: a\nb"
  // gives "the header X-Key".
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || holds_control(line.substr(0, colon))) return "a header";
  return "the header " + std::string(line.substr(0, colon));
}

}  // namespace

// A CR or LF would end the line and start another of the sender's choosing;
// no other control character belongs in a header either.
bool holds_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // With a signed char, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters. A tab, 0x09, is refused.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

// Accepts https to any host, but plain http only to this machine. The host is judged as written,
// without a name lookup. An address that doesn't parse is refused, and so is one without a scheme,
// since flags 0 makes curl guess none.
bool is_allowed_address(const std::string& url) {
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
  const std::string scheme = ascii_lower(std::unique_ptr<char, CurlFree>(raw).get());
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
  const std::string host = ascii_lower(std::unique_ptr<char, CurlFree>(raw).get());
  // curl keeps the brackets around an IPv6 host.
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

Result<Reply, Failure> perform(const Request& req) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail(Cause::Setup, "could not create the HTTP client");
  // Checked before anything is sent; one bad line refuses the whole request.
  for (const auto& line : req.headers)
    if (holds_control(line))
      return fail(Cause::HeaderRefused, "refused " + header_name(line) + ": it holds a control character");
  CURL* h = easy.get();
  State st;
  st.req = &req;
  st.easy = h;
  char errbuf[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  bool headers_ok = true;
  auto add_header = [&](const std::string& line) {
    // Returns the list's head, which is the old pointer unless the list was empty, or null with
    // the old list intact. The old pointer is released before reset, because reset would otherwise
    // free the list it is about to own.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    } else {
      headers_ok = false;
    }
  };
  bool expect_given = false;
  for (const auto& line : req.headers) {
    add_header(line);
    if (line.size() >= 7 && strncasecmp(line.c_str(), "Expect:", 7) == 0) expect_given = true;
  }
  // A header with no value tells curl to leave out the one it would add itself. A caller's own
  // Expect line is kept.
  if (req.method == "POST" && !expect_given) add_header("Expect:");  // no 100-continue round trip

  curl_blob roots{};
  if (!headers_ok || !configure(h, req, st, headers.get(), roots, errbuf))
    return fail(Cause::Setup, "could not configure the HTTP client");

  st.start = st.last = Clock::now();
  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return fail(Cause::Setup, "could not start the HTTP request");

  std::optional<Failure> broke_off;
  std::optional<CURLcode> result;
  // Ends with exactly one of the two set: result when curl finished the transfer, broke_off when
  // this loop gave up on it.
  while (!result && !broke_off) {
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) {
      broke_off = fail(Cause::Transport, curl_multi_strerror(mc), st.head);
      break;
    }
    int queued = 0;
    // Read before the checks below: a finished transfer also leaves running at 0, and one that
    // completes in the same round as a cancel still counts as completed.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
      if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    if (result) break;
    if (running == 0) {
      broke_off = fail(Cause::Transport, "the HTTP request ended without a result", st.head);
      break;
    }
    if (Workers::stopping_here()) {
      broke_off = fail(Cause::Cancelled, "the transfer was cancelled", st.head);
      break;
    }
    // Until a request is out curl's own connect timer wakes the poll.
    milliseconds wait{200};
    // The 200 ms above bound how long a cancel can go unnoticed while the connection is silent.
    if (st.armed) {
      const auto idle = Clock::now() - st.last;
      if (idle >= req.limits.read) {
        broke_off = fail(Cause::TimedOut,
                         "Timeout was reached: no data received for " + std::to_string(req.limits.read.count()) + " ms",
                         st.head);
        break;
      }
      // With a read limit of 500 ms and 450 ms of silence the poll lasts at most 50 ms. Rounding
      // up matters: a remainder of 0.4 ms cut to 0 would make the loop spin.
      wait = std::min(wait, std::chrono::ceil<milliseconds>(req.limits.read - idle));
    }
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  // Detached on both ways out, before the handles are cleaned up.
  curl_multi_remove_handle(multi.get(), h);
  if (broke_off) return *broke_off;

  if (*result == CURLE_OK) {
    // Covers a head that the callbacks haven't settled. If the status is still below 200, there is
    // no final answer and the exchange fails.
    mark_head(st);
    if (!st.head) return fail(Cause::Transport, "the answer had no head");
    return Reply{std::move(*st.head), std::move(st.body)};
  }
  // curl's buffer usually says more than the generic text for the code, but may be empty.
  const std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(*result));
  if (*result == CURLE_ABORTED_BY_CALLBACK && Workers::stopping_here())
    return fail(Cause::Cancelled, "the transfer was cancelled", st.head);
  // Every stop by on_header or on_write gives the same curl code; st.stopped tells them apart. A
  // write error without it falls through to Transport.
  if (*result == CURLE_WRITE_ERROR && st.stopped == Cause::TooLarge)
    return fail(Cause::TooLarge, "the answer is longer than " + std::to_string(req.max_body) + " bytes", st.head);
  if (*result == CURLE_WRITE_ERROR && st.stopped)
    return fail(Cause::Aborted, st.req->on_body ? "aborted by the receiver" : "the answer could not be kept", st.head);
  if (*result == CURLE_SSL_CACERT_BADFILE || *result == CURLE_SSL_ENGINE_INITFAILED || *result == CURLE_SSL_CRL_BADFILE)
    return fail(Cause::Setup, detail);
  // The last head was a redirect, so the refused scheme is that of its target, for example https
  // leading to http. For the request's own address the same code ends as Transport.
  if (*result == CURLE_UNSUPPORTED_PROTOCOL && st.redirected) return fail(Cause::RedirectRefused, detail);
  // curl's connect limit gives the same code. Once a request is out only the
  // total runs; while connecting, the limit that ends first.
  const auto& limits = req.limits;
  // With connect 5 s and total 30 s, a timeout after 5 s of connecting meets none of the three
  // conditions and is reported as Transport. With total 3 s the total must have ended first, so it
  // is Overdue.
  if (*result == CURLE_OPERATION_TIMEDOUT && limits.total.count() > 0 &&
      (st.armed || limits.total <= limits.connect || Clock::now() - st.start >= limits.total))
    return fail(Cause::Overdue,
                "Timeout was reached: the exchange took longer than " + std::to_string(limits.total.count()) + " ms",
                st.head);
  if (*result == CURLE_PEER_FAILED_VERIFICATION) return fail(Cause::Certificate, detail);
  // What is left lands here, such as failed name lookups, refused connections, connect timeouts
  // and too many redirects.
  return fail(Cause::Transport, detail, st.head);
}

}  // namespace sw::fw::net
