// A scriptable HTTP/1.1 server on 127.0.0.1 (random port) for tests. Each route
// answers by path; the server stops when destroyed or after its lifetime.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sw::test {

struct FakeRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;                           // without "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lower_name) const;
};

struct FakeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool gzip = false;                     // send the body gzip-encoded
  std::chrono::milliseconds delay{0};    // wait before the status line
  std::size_t chunk = 0;                 // > 0: chunked transfer, this many bytes a chunk
  std::chrono::milliseconds drip{0};     // with chunk: wait before each chunk
  std::optional<std::size_t> cut_after;  // close after this many body bytes (the head announces all)
  bool no_length = false;                // neither Content-Length nor chunked: the body ends at close

  static FakeResponse text(std::string body, int status = 200);
  static FakeResponse json(std::string body, int status = 200);
  static FakeResponse redirect(const std::string& location, int status = 302);
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

class HttpFake {
 public:
  explicit HttpFake(std::chrono::seconds lifetime = std::chrono::seconds(120));
  ~HttpFake();
  HttpFake(const HttpFake&) = delete;
  HttpFake& operator=(const HttpFake&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base() const;                          // "http://127.0.0.1:<port>"
  std::string url(const std::string& target) const;  // base() + target

  void on(const std::string& path, FakeResponse response);
  void on(const std::string& path, FakeHandler handler);
  void otherwise(FakeHandler handler);  // unmatched paths; default: 404 "not found"

  std::vector<FakeRequest> requests() const;
  std::size_t count(const std::string& path) const;

  void stop();

 private:
  void accept_loop();
  void serve(int fd);
  bool pause(std::chrono::milliseconds d);  // false when stopping

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, FakeHandler> routes_;
  FakeHandler otherwise_;
  std::vector<FakeRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A gzip member (stored deflate blocks) holding these bytes.
std::string gzip_bytes(const std::string& data);

}  // namespace sw::test
