// A loopback HTTP server for the tests, plain or over TLS with a self-signed
// certificate made at run time. It listens on 127.0.0.1 only, serves each
// connection on a thread of its own and stops by itself after its lifetime.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sw::test {

struct ReceivedRequest {
  std::string method;
  std::string target;                                        // path and query as sent
  std::string head;                                          // the whole request head, request line included
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;
  std::chrono::steady_clock::time_point at;
  std::optional<std::string> header(std::string_view name) const;
};

// The connection a handler answers on; writes may be spread over time.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual bool write(std::string_view bytes) = 0;
};

using Handler = std::function<void(const ReceivedRequest&, Connection&)>;

// A PEM certificate (its own issuer, for 127.0.0.1) and its private key.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
  static TlsIdentity self_signed();
};

// "HTTP/1.1 <status> <reason>", the headers, Content-Length and the body.
std::string http_response(int status, std::string_view body,
                          std::string_view content_type = "text/plain; charset=utf-8",
                          const std::vector<std::string>& extra_headers = {});

class LoopbackServer {
 public:
  explicit LoopbackServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt,
                          std::chrono::seconds lifetime = std::chrono::seconds(90));
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" + path (https when over TLS).
  std::string url(std::string_view path = "/") const;
  std::vector<ReceivedRequest> requests() const;
  // Waits until at least n requests have arrived; false after the timeout.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace sw::test

namespace sw::test {

// One scripted answer of a RouteServer.
struct Reply {
  Reply(int status_ = 200, std::string body_ = {}, std::string content_type_ = "text/plain; charset=utf-8",
        std::vector<std::string> headers_ = {})
      : status(status_), body(std::move(body_)), content_type(std::move(content_type_)), headers(std::move(headers_)) {}
  int status = 200;
  std::string body;
  std::string content_type = "text/plain; charset=utf-8";
  std::vector<std::string> headers;
  std::chrono::milliseconds delay{0};          // before anything is sent
  std::optional<std::size_t> cut_after;        // send only this much of the body, then hang up
  std::chrono::milliseconds stall{0};          // after the head and the first cut_after bytes, before hanging up
  std::size_t drip_chunks = 0;                 // send the body in this many pieces...
  std::chrono::milliseconds drip_interval{0};  // ...this far apart
  std::function<void()> hold;                  // runs first: a test holds the answer until an event
};

// Answers by the request path, or by the "act" query value; 404 otherwise.
class RouteServer {
 public:
  explicit RouteServer(std::optional<TlsIdentity> tls = std::nullopt);
  void route(const std::string& key, Reply reply);
  std::string url(std::string_view path = "/") const { return server_.url(path); }
  std::vector<ReceivedRequest> requests() const { return server_.requests(); }
  const LoopbackServer& server() const { return server_; }

 private:
  void answer(const ReceivedRequest& req, Connection& conn);
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Reply>> routes_;
  LoopbackServer server_;
};

}  // namespace sw::test
