/*
 * Carries out one HTTP request with libcurl, and tells which addresses may be used. perform blocks
 * until the transfer ends, but drives it through curl's multi interface so that it can look at the
 * cancel flag and the idle time between steps. The callbacks run inside curl_multi_perform on the
 * same thread and share one State on perform's stack: they note when data last moved, pass head
 * and body on, and leave a reason when they abort. After the loop, perform turns curl's result and
 * that reason into the Response.
 */
#include "transfer.hpp"

#include <arpa/inet.h>
#include <strings.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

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
// Strings from curl_url_get come from curl's allocator and must go back through curl_free.
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

// Runs before other curl calls in both public functions; the flag lets several threads arrive at
// once while one does the setup.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one transfer share. The pointers are borrowed from perform and hold only
// while it runs.
struct State {
  const Request* req = nullptr;
  Response* resp = nullptr;
  CURL* easy = nullptr;
  // When a header, body bytes or upload progress last came, or the connection was ready; the idle
  // limit counts from here.
  Clock::time_point last;
  bool connected = false;
  curl_off_t uploaded = 0;
  std::uint64_t received = 0;
  // curl reports a refusing callback only as a write error, so the callback leaves its own words
  // here for perform.
  std::string abort_reason;
};

// Reached from the blank line after the headers, from each piece of body and once more after
// success; head_done keeps on_head from running twice.
void mark_head(State& st) {
  if (st.resp->head_done) return;
  long code = 0;
  curl_easy_getinfo(st.easy, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return;  // an interim answer (100 Continue)
  if (st.req->max_redirects > 0 && code >= 300 && code < 400) {
    char* location = nullptr;
    curl_easy_getinfo(st.easy, CURLINFO_REDIRECT_URL, &location);
    if (location) return;  // curl follows it; this is not the final answer
  }
  st.resp->head_done = true;
  st.resp->status = code;
  if (st.req->on_head) {
    curl_off_t length = -1;
    // curl gives -1 when the length is not known, which on_head receives as nothing rather than as
    // 0.
    curl_easy_getinfo(st.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    st.req->on_head(code, length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                      : std::nullopt);
  }
}

// curl hands over one header line at a time, and the blank one closes a header block. An exception
// must not pass through curl's C code, so it ends here; returning a count other than n makes curl
// stop the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto& st = *static_cast<State*>(user);
  const size_t n = size * count;
  st.last = Clock::now();
  try {
    const std::string_view line(data, n);
    if (line == "\r\n" || line == "\n") mark_head(st);
  } catch (...) {
    st.abort_reason = "header handler failed";
    return 0;
  }
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) noexcept {
  auto& st = *static_cast<State*>(user);
  const size_t n = size * count;
  st.last = Clock::now();
  try {
    // on_head has to come before the first body bytes; this does nothing when the blank header
    // line has already marked the head.
    mark_head(st);
    st.received += n;
    // A max_body of 0 means no limit. The piece that crosses it is counted but not passed on: with
    // a limit of 100, pieces of 60 and 50 bytes stop at 110 with 60 delivered.
    if (st.req->max_body && st.received > st.req->max_body) {
      st.abort_reason = "the answer is longer than " + std::to_string(st.req->max_body) + " bytes";
      return 0;
    }
    if (st.req->on_body) {
      if (!st.req->on_body(std::string_view(data, n))) {
        st.abort_reason = "aborted by the receiver";
        return 0;
      }
    } else {
      st.resp->body.append(data, n);
    }
  } catch (...) {
    st.abort_reason = "body handler failed";
    return 0;
  }
  return n;
}

// curl calls this when the connection is ready and the request is about to be sent. From here on
// the idle limit in perform applies instead of the connect timeout.
int on_prereq(void* user, char*, char*, int, int) noexcept {
  auto& st = *static_cast<State*>(user);
  st.connected = true;
  st.last = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) noexcept {
  auto& st = *static_cast<State*>(user);
  // ulnow is a running total and curl calls this even when nothing moves, so only growth counts as
  // activity. Received data is noted by on_header and on_write.
  if (ulnow > st.uploaded) {
    st.uploaded = ulnow;
    st.last = Clock::now();
  }
  if (st.req->cancel && st.req->cancel->load()) return 1;
  return 0;
}

std::string describe(CURLcode code, const char* errbuf) {
  if (errbuf && *errbuf) return errbuf;
  return curl_easy_strerror(code);
}

}  // namespace

bool is_allowed_address(const std::string& url) {
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // With no flags set, curl does not guess a scheme, so an address without one is refused here.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
  std::unique_ptr<char, CurlFree> scheme(raw);
  std::string s(scheme.get());
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (s == "https") return true;
  if (s != "http") return false;
  raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return false;
  std::unique_ptr<char, CurlFree> host_raw(raw);
  std::string host(host_raw.get());
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  // s_addr is in network byte order; after ntohl the first number of the address is the top byte.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

Response perform(const Request& req) {
  global_init();
  Response resp;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    resp.error = "cannot create an HTTP client";
    return resp;
  }
  CURL* h = easy.get();
  State st;
  st.req = &req;
  st.resp = &resp;
  st.easy = h;
  char errbuf[CURL_ERROR_SIZE] = {0};

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    // The list that append returns includes the old one, so ownership is let go first; reset would
    // otherwise free nodes still in use. On failure append gives null and the old list stays.
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  bool expect_given = false;
  for (const auto& line : req.headers) {
    add_header(line);
    if (line.size() >= 7 && strncasecmp(line.c_str(), "Expect:", 7) == 0) expect_given = true;
  }
  // A name with nothing after the colon makes curl leave that header out. An Expect line from the
  // caller takes precedence.
  if (req.method == "POST" && !expect_given) add_header("Expect:");  // no 100-continue round trip

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Stricter than for the first address: a redirect to plain http fails the transfer even when the
  // request itself began with http.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Requests to this computer go direct even when the environment names a proxy.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.limits.connect.count()));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob blob{};
  if (req.ca_pem) {
    blob.data = const_cast<char*>(req.ca_pem->data());
    blob.len = req.ca_pem->size();
    // curl keeps only the pointer, so ca_pem must stay unchanged until the transfer ends. The
    // default file and folder are cleared so that the given certificates replace them.
    blob.flags = CURL_BLOB_NOCOPY;
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (req.max_redirects > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(req.max_redirects));
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (req.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The size is given because the body may hold zero bytes, at which curl would otherwise stop.
    // The body is not copied and must outlive the transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
  } else if (req.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_prereq);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &st);
  // Without this curl never calls on_progress, and neither upload activity nor a cancel during
  // curl_multi_perform would be noticed.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &st);

  st.last = Clock::now();
  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
    resp.error = "cannot start the HTTP request";
    return resp;
  }

  bool finished = false;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) {
      resp.error = curl_multi_strerror(mc);
      break;
    }
    int queued = 0;
    // The multi holds a single handle, so one DONE message ends the request; only that message
    // carries the result code.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        finished = true;
        result = msg->data.result;
      }
    }
    if (finished || running == 0) break;
    if (req.cancel && req.cancel->load()) {
      resp.cancelled = true;
      resp.error = "the transfer was cancelled";
      break;
    }
    // Until the connection stands curl's own connect timer wakes the poll.
    milliseconds wait{200};
    if (st.connected) {
      const auto idle = Clock::now() - st.last;
      // The limit is on silence, not on total time: a slow transfer goes on for as long as bytes
      // keep moving.
      if (idle >= req.limits.read) {
        resp.timed_out = true;
        resp.error = "Timeout was reached: no data received for " + std::to_string(req.limits.read.count()) + " ms";
        break;
      }
      // Waits no longer than the idle time left: with a limit of 30000 ms and 29950 ms idle, 50 ms
      // instead of 200. Rounding up keeps a remainder below 1 ms from becoming a wait of 0, which
      // would spin the loop.
      wait = std::min(wait, std::chrono::ceil<milliseconds>(req.limits.read - idle));
    }
    // Returns early when a socket is ready, so the wait only bounds how late a cancel or an idle
    // limit is seen.
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  // The easy handle must leave the multi before either is cleaned up.
  curl_multi_remove_handle(multi.get(), h);

  // A cancel, an idle timeout or a multi error seen in the loop has already put its reason in
  // resp.
  if (!finished) return resp;
  if (result == CURLE_OK) {
    resp.ok = true;
    mark_head(st);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
    return resp;
  }
  if (result == CURLE_OPERATION_TIMEDOUT) resp.timed_out = true;
  // A cancel caught by on_progress ends up here, and gets the same flag and text as one caught in
  // the loop.
  if (result == CURLE_ABORTED_BY_CALLBACK && req.cancel && req.cancel->load()) {
    resp.cancelled = true;
    resp.error = "the transfer was cancelled";
  } else if (result == CURLE_WRITE_ERROR && !st.abort_reason.empty()) {
    resp.error = st.abort_reason;
  } else {
    resp.error = describe(result, errbuf);
  }
  return resp;
}

}  // namespace sw::fw::net
