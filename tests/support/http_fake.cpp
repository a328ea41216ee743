/*
 * Runs a small HTTP server on threads: one accepts connections, and each connection gets a worker
 * that reads one request, records it, picks a handler by path and writes the scripted response.
 * Routes, recorded requests and the worker list share mu_, while stopping_ tells the threads to
 * end. Handlers run outside the lock. stop() joins the acceptor before the workers, and the
 * destructor calls it, so no thread outlives the object.
 */
#include "support/http_fake.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace sw::test {

namespace {

std::string lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // plain char can hold for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The CRC-32 that a gzip trailer carries: the table is built once on first use, and the register
// starts with all bits set and is inverted at the end.
std::uint32_t crc32(const std::string& data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Writes the low byte first: 0x1234 in two bytes becomes 34 12.
void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
    // already closed into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

std::string FakeRequest::header(const std::string& lower_name) const {
  const auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

FakeResponse FakeResponse::text(std::string body, int status) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  return r;
}

FakeResponse FakeResponse::json(std::string body, int status) {
  FakeResponse r = text(std::move(body), status);
  r.headers = {{"Content-Type", "application/json"}};
  return r;
}

FakeResponse FakeResponse::redirect(const std::string& location, int status) {
  FakeResponse r;
  r.status = status;
  r.headers = {{"Location", location}};
  return r;
}

std::string gzip_bytes(const std::string& data) {
  // The length is given explicitly because the header contains zero bytes, at which a plain C
  // string would end.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::size_t pos = 0;
  // A do-while, so empty data still yields one final block of length 0, which the format needs.
  do {
    // A stored block's length field has 16 bits: 70000 bytes become a block of 65535 and a last
    // one of 4465.
    const std::size_t len = std::min<std::size_t>(65535, data.size() - pos);
    const bool last = pos + len == data.size();
    // The lowest bit marks the final block and the two type bits stay 0 for "stored"; the rest
    // pads to a byte boundary, so whole bytes can follow.
    out.push_back(last ? 1 : 0);
    put_le(out, static_cast<std::uint32_t>(len), 2);
    // A stored block repeats its length as a one's complement, which decoders check.
    put_le(out, static_cast<std::uint32_t>(~len & 0xFFFF), 2);
    out.append(data, pos, len);
    pos += len;
  } while (pos < data.size());
  put_le(out, crc32(data), 4);
  put_le(out, static_cast<std::uint32_t>(data.size()), 4);
  return out;
}

HttpFake::HttpFake(std::chrono::seconds lifetime) : deadline_(std::chrono::steady_clock::now() + lifetime) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads back which one.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    // A throwing constructor gets no destructor call, so the socket is closed by hand before this.
    throw std::runtime_error("bind/listen failed");
  }
  port_ = ntohs(addr.sin_port);
  otherwise_ = [](const FakeRequest&) { return FakeResponse::text("not found", 404); };
  // Started last: the listening socket, the port and the default handler must exist before the
  // thread uses them. Clients can connect as soon as the constructor returns.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpFake::~HttpFake() { stop(); }

std::string HttpFake::base() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string HttpFake::url(const std::string& target) const { return base() + target; }

void HttpFake::on(const std::string& path, FakeResponse response) {
  // The response is captured by value, and each request gets its own copy.
  on(path, [response](const FakeRequest&) { return response; });
}

void HttpFake::on(const std::string& path, FakeHandler handler) {
  std::lock_guard lock(mu_);
  // Replaces an earlier handler for the path. A request that already picked its handler keeps the
  // old one.
  routes_[path] = std::move(handler);
}

void HttpFake::otherwise(FakeHandler handler) {
  std::lock_guard lock(mu_);
  otherwise_ = std::move(handler);
}

std::vector<FakeRequest> HttpFake::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t HttpFake::count(const std::string& path) const {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const FakeRequest& r) { return r.path == path; }));
}

void HttpFake::stop() {
  // The exchange lets the first call alone do the shutdown; a later one, such as the destructor's
  // after an explicit stop(), returns at once.
  if (stopping_.exchange(true)) return;
  cv_.notify_all();
  // The acceptor goes first, because it is what adds to workers_; after this join the list no
  // longer grows.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // The threads are moved out so that the joins run without mu_. A worker needs that mutex to
    // record its request, and joining while holding it would deadlock.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

bool HttpFake::pause(std::chrono::milliseconds d) {
  if (d.count() <= 0) return !stopping_;
  std::unique_lock lock(mu_);
  // wait_for gives the predicate's value, so true means stopping, and the negation reports whether
  // the full time passed undisturbed.
  return !cv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

void HttpFake::accept_loop() {
  while (!stopping_ && std::chrono::steady_clock::now() < deadline_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 100 ms limit on poll brings the loop back to its condition, so a stop or the deadline is
    // noticed without a connection arriving.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Passing the deadline ends accepting, but finished and running workers stay in the list until
    // stop() joins them.
    std::lock_guard lock(mu_);
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void HttpFake::serve(int fd) {
  // A silent client makes recv fail after ten seconds, and the read loops then give up on the
  // connection.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string in;
  char buf[16384];
  std::size_t head_end;
  while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
    // Limits a head whose blank line has not come to about 1 MiB; returning closes the connection
    // without an answer.
    if (stopping_ || in.size() > (1u << 20)) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    in.append(buf, static_cast<std::size_t>(n));
  }

  FakeRequest req;
  const std::string head = in.substr(0, head_end);
  // The head was cut before its blank line, so a request without header fields has no line break
  // here; npos then means the whole head is the request line.
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  req.method = request_line.substr(0, sp1);
  req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  const auto q = req.target.find('?');
  // Without "?" q is npos and the path is the whole target. Routes match on this path, so "/a?x=1"
  // is answered by the route "/a".
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.query = req.target.substr(q + 1);
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      // The name is stored in lower case, which FakeRequest::header relies on. A repeated header
      // keeps its last value.
      req.headers[lower(line.substr(0, colon))] = value;
    }
    pos = end + 2;
  }

  std::size_t want = 0;
  if (const auto cl = req.header("content-length"); !cl.empty()) want = std::stoul(cl);
  // A client that sent this header may hold its body back until it sees the interim answer.
  if (lower(req.header("expect")) == "100-continue") send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  // The reads above may have gone past the head; those bytes are the start of the body and count
  // toward want.
  req.body = in.substr(head_end + 4);
  while (req.body.size() < want) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    req.body.append(buf, static_cast<std::size_t>(n));
  }

  FakeHandler handler;
  {
    std::lock_guard lock(mu_);
    // Recorded before the handler runs, so count() includes requests that are still being delayed
    // or are later cut off.
    requests_.push_back(req);
    const auto it = routes_.find(req.path);
    // The handler is copied under the lock and called after it is released. A slow one does not
    // hold up other connections, and one that calls requests() or on() does not deadlock.
    handler = it != routes_.end() ? it->second : otherwise_;
  }
  FakeResponse res;
  try {
    res = handler(req);
  } catch (const std::exception& e) {
    // A handler's exception becomes a 500 with its message as the body; left uncaught, it would
    // end the whole process from this thread.
    res = FakeResponse::text(e.what(), 500);
  }

  if (!pause(res.delay)) return;
  std::string body = res.gzip ? gzip_bytes(res.body) : res.body;
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
  for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
  if (res.gzip) out += "Content-Encoding: gzip\r\n";
  // Chunking takes precedence over a length. With no_length neither header is sent, and the client
  // finds the end of the body by the connection closing.
  if (res.chunk > 0) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (!res.no_length && res.status != 204 && res.status != 304) {
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  if (!send_all(fd, out)) return;
  if (req.method == "HEAD") return;
  // Done after the head went out, so the announced length stays whole: with 100 bytes and
  // cut_after 40 the client is promised 100 and gets 40. With gzip it counts encoded bytes.
  if (res.cut_after && *res.cut_after < body.size()) body.resize(*res.cut_after);

  if (res.chunk > 0) {
    // A body of 10 bytes with chunk 4 goes out as pieces of 4, 4 and 2, each after its own drip
    // wait and with its size in hexadecimal.
    for (std::size_t at = 0; at < body.size(); at += res.chunk) {
      if (!pause(res.drip)) return;
      const std::string piece = body.substr(at, res.chunk);
      char size_line[32];
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
      if (!send_all(fd, size_line + piece + "\r\n")) return;
    }
    // The zero-size chunk marks a complete transfer; leaving it out lets the client detect the
    // cut.
    if (!res.cut_after) send_all(fd, "0\r\n\r\n");
  } else {
    send_all(fd, body);
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket closes.
  while (::recv(fd, buf, sizeof buf, 0) > 0) {}
}

}  // namespace sw::test
