#include "gtk.instance.hpp"

#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "g_signal.hpp"

namespace sw::fw::gtk {

namespace {

g_ptr<GSocketAddress> address(const std::string& path) {
  return g_ptr<GSocketAddress>::adopt(g_unix_socket_address_new(path.c_str()));
}

// GIO drops a path longer than a socket address holds without a word.
bool fits(const std::string& path) { return path.size() < sizeof(sockaddr_un::sun_path); }

}  // namespace

SingleInstance::SingleInstance(const std::string& profile_dir) : socket_path_(profile_dir + "/instance.sock") {
  const std::string lock = profile_dir + "/instance.lock";
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  // Without a lock file the program still starts: a lone instance must not be refused.
  if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) primary_ = false;
}

SingleInstance::~SingleInstance() {
  if (service_) {
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool SingleInstance::listen(std::function<void()> on_present) {
  on_present_ = std::move(on_present);
  if (!fits(socket_path_)) {
    report_failure("instance listener",
                   (socket_path_ + ": too long for a socket; a later start cannot bring this window forward").c_str());
    return false;
  }
  // A socket file left by an instance that did not end cleanly; the lock says
  // that no instance listens on it any more.
  struct stat st {};
  if (::lstat(socket_path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(socket_path_.c_str());
  service_ = g_ptr<GSocketService>::adopt(g_socket_service_new());
  auto addr = address(socket_path_);
  GError* raw = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), addr.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw)) {
    g_error error(raw);
    report_failure(
        "instance listener",
        (socket_path_ + ": " + message_of(error.get()) + "; a later start cannot bring this window forward").c_str());
    service_.reset();
    return false;
  }
  connect(service_.get(), "incoming", on_incoming, this);
  g_socket_service_start(service_.get());
  return true;
}

bool SingleInstance::ask_to_present() const {
  if (!fits(socket_path_)) {
    report_failure("handing over to the running instance", (socket_path_ + ": too long for a socket").c_str());
    return false;
  }
  auto client = g_ptr<GSocketClient>::adopt(g_socket_client_new());
  auto addr = address(socket_path_);
  GError* raw = nullptr;
  auto connection = g_ptr<GSocketConnection>::adopt(
      g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(addr.get()), nullptr, &raw));
  g_error error(raw);
  if (!connection) {
    report_failure("handing over to the running instance", (socket_path_ + ": " + message_of(error.get())).c_str());
    return false;
  }
  return true;
}

// Only this user can reach the socket in the private folder; the credentials
// are checked all the same, should the folder's mode ever be widened.
gboolean SingleInstance::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                     SingleInstance* self) noexcept {
  guard("instance request", [&] {
    GError* raw = nullptr;
    auto creds = g_ptr<GCredentials>::adopt(g_socket_get_credentials(g_socket_connection_get_socket(connection), &raw));
    g_error error(raw);
    const uid_t peer = creds ? g_credentials_get_unix_user(creds.get(), nullptr) : static_cast<uid_t>(-1);
    if (!creds || peer != ::geteuid()) {
      report_failure("instance request", creds ? "refused a start by another user" : message_of(error.get()).c_str());
      return;
    }
    if (self->on_present_) self->on_present_();
  });
  return FALSE;
}

}  // namespace sw::fw::gtk
