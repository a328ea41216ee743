#include "support/tls_fake.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <cstring>
#include <list>
#include <stdexcept>

namespace sw::test {

namespace {

using Clock = std::chrono::steady_clock;

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(len));
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

class PlainConnection : public Connection {
 public:
  explicit PlainConnection(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  int read(char* buf, int len) { return static_cast<int>(::recv(fd_, buf, static_cast<std::size_t>(len), 0)); }

 private:
  int fd_;
};

class TlsConnection : public Connection {
 public:
  explicit TlsConnection(SSL* ssl) : ssl_(ssl) {}
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  int read(char* buf, int len) { return SSL_read(ssl_, buf, len); }

 private:
  SSL* ssl_;
};

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  return std::nullopt;
}

TlsIdentity TlsIdentity::self_signed() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            {NID_basic_constraints, "critical,CA:TRUE"},
                            {NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(cert, key, EVP_sha256());
  TlsIdentity id;
  BIO* cb = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cb, cert);
  id.cert_pem = bio_text(cb);
  BIO_free(cb);
  BIO* kb = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(kb, key, nullptr, nullptr, 0, nullptr, nullptr);
  id.key_pem = bio_text(kb);
  BIO_free(kb);
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

std::string http_response(int status, std::string_view body, std::string_view content_type,
                          const std::vector<std::string>& extra_headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
  if (!content_type.empty()) out += "Content-Type: " + std::string(content_type) + "\r\n";
  for (const auto& h : extra_headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

struct LoopbackServer::Impl {
  Handler handler;
  SSL_CTX* tls = nullptr;
  int listen_fd = -1;
  Clock::time_point deadline;
  std::atomic<bool> stop{false};
  std::thread acceptor;
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<ReceivedRequest> received;
  std::list<std::thread> connections;

  template <typename Conn>
  void serve(Conn& conn) {
    std::string data;
    char buf[16384];
    std::size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const int n = conn.read(buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
    }
    ReceivedRequest req;
    req.at = Clock::now();
    req.head = data.substr(0, head_end + 4);
    std::size_t line_end = data.find("\r\n");
    const std::string request_line = data.substr(0, line_end);
    const auto sp1 = request_line.find(' ');
    const auto sp2 = request_line.find(' ', sp1 + 1);
    req.method = request_line.substr(0, sp1);
    req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end + 2;
    std::size_t length = 0;
    while (pos < head_end) {
      const auto eol = data.find("\r\n", pos);
      const std::string line = data.substr(pos, eol - pos);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        req.headers.emplace_back(line.substr(0, colon), value);
        if (strcasecmp(line.substr(0, colon).c_str(), "Content-Length") == 0) length = std::stoul(value);
      }
      pos = eol + 2;
    }
    std::string body = data.substr(head_end + 4);
    while (body.size() < length) {
      const int n = conn.read(buf, sizeof buf);
      if (n <= 0) break;
      body.append(buf, static_cast<std::size_t>(n));
    }
    req.body = body;
    {
      std::lock_guard lock(mu);
      received.push_back(req);
    }
    cv.notify_all();
    try {
      handler(req, conn);
    } catch (...) {}
  }

  void handle(int fd) {
    if (tls) {
      SSL* ssl = SSL_new(tls);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        TlsConnection conn(ssl);
        serve(conn);
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ERR_clear_error();
    } else {
      PlainConnection conn(fd);
      serve(conn);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  void accept_loop() {
    while (!stop && Clock::now() < deadline) {
      pollfd p{listen_fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) continue;
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::lock_guard lock(mu);
      connections.emplace_back([this, fd] { handle(fd); });
    }
    ::close(listen_fd);
    listen_fd = -1;
  }
};

LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsIdentity> tls, std::chrono::seconds lifetime)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->deadline = Clock::now() + lifetime;
  if (tls) {
    impl_->tls = SSL_CTX_new(TLS_server_method());
    BIO* cb = BIO_new_mem_buf(tls->cert_pem.data(), static_cast<int>(tls->cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(tls->key_pem.data(), static_cast<int>(tls->key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    if (!cert || !key || SSL_CTX_use_certificate(impl_->tls, cert) != 1 || SSL_CTX_use_PrivateKey(impl_->tls, key) != 1)
      throw std::runtime_error("cannot load the test certificate");
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listen_fd, 16) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t len = sizeof addr;
  ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  impl_->stop = true;
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  std::list<std::thread> conns;
  {
    std::lock_guard lock(impl_->mu);
    conns.swap(impl_->connections);
  }
  for (auto& t : conns)
    if (t.joinable()) t.join();
  if (impl_->tls) SSL_CTX_free(impl_->tls);
}

std::string LoopbackServer::url(std::string_view path) const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received;
}

bool LoopbackServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->received.size() >= n; });
}

}  // namespace sw::test

namespace sw::test {

RouteServer::RouteServer(std::optional<TlsIdentity> tls)
    : server_([this](const ReceivedRequest& req, Connection& conn) { answer(req, conn); }, std::move(tls)) {}

void RouteServer::route(const std::string& key, Reply reply) {
  std::lock_guard lock(mu_);
  for (auto& [k, r] : routes_)
    if (k == key) {
      r = std::move(reply);
      return;
    }
  routes_.emplace_back(key, std::move(reply));
}

void RouteServer::answer(const ReceivedRequest& req, Connection& conn) {
  const auto q = req.target.find('?');
  const std::string path = req.target.substr(0, q);
  std::string act;
  if (q != std::string::npos) {
    const std::string query = req.target.substr(q + 1);
    const auto at = query.find("act=");
    if (at != std::string::npos && (at == 0 || query[at - 1] == '&'))
      act = "act=" + query.substr(at + 4, query.find('&', at) - at - 4);
  }
  std::optional<Reply> found;
  {
    std::lock_guard lock(mu_);
    for (const auto& [k, r] : routes_)
      if (k == path || (!act.empty() && k == act)) {
        found = r;
        break;
      }
  }
  const Reply reply = found.value_or(Reply{404, "not found"});
  if (reply.hold) reply.hold();
  if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
  std::string whole = http_response(reply.status, reply.body, reply.content_type, reply.headers);
  if (reply.status == 204) whole = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
  const std::size_t head_len = whole.size() - (reply.status == 204 ? 0 : reply.body.size());
  if (reply.cut_after) {
    conn.write(std::string_view(whole).substr(0, head_len + *reply.cut_after));
    if (reply.stall.count() > 0) std::this_thread::sleep_for(reply.stall);
    return;
  }
  if (reply.drip_chunks > 1) {
    conn.write(std::string_view(whole).substr(0, head_len));
    const std::size_t piece = (reply.body.size() + reply.drip_chunks - 1) / reply.drip_chunks;
    for (std::size_t off = 0; off < reply.body.size(); off += piece) {
      std::this_thread::sleep_for(reply.drip_interval);
      if (!conn.write(std::string_view(reply.body).substr(off, piece))) return;
    }
    return;
  }
  conn.write(whole);
}

}  // namespace sw::test
