#include "gtk.instance.hpp"

#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace sw::fw::gtk {

namespace {

g_ptr<GSocketAddress> address(const std::string& name) {
  return g_ptr<GSocketAddress>::adopt(
      g_unix_socket_address_new_with_type(name.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT));
}

}  // namespace

SingleInstance::SingleInstance(const std::string& profile_dir) {
  g_mkdir_with_parents(profile_dir.c_str(), 0700);
  const std::string lock = profile_dir + "/instance.lock";
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without a lock file the program still starts: a lone instance must not be refused.
  if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) primary_ = false;
  g_string digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, profile_dir.c_str(), -1));
  socket_name_ = "scribwell-" + std::string(digest.get()).substr(0, 32);
}

SingleInstance::~SingleInstance() {
  if (service_) g_socket_service_stop(service_.get());
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void SingleInstance::listen(std::function<void()> on_present) {
  on_present_ = std::move(on_present);
  service_ = g_ptr<GSocketService>::adopt(g_socket_service_new());
  auto addr = address(socket_name_);
  GError* raw = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), addr.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw)) {
    g_error error(raw);
    report_failure("instance listener", message_of(error.get()).c_str());
    service_.reset();
    return;
  }
  g_signal_connect(service_.get(), "incoming", G_CALLBACK(on_incoming), this);
  g_socket_service_start(service_.get());
}

void SingleInstance::ask_to_present() const {
  auto client = g_ptr<GSocketClient>::adopt(g_socket_client_new());
  auto addr = address(socket_name_);
  GError* raw = nullptr;
  auto connection = g_ptr<GSocketConnection>::adopt(
      g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(addr.get()), nullptr, &raw));
  g_error error(raw);
}

// The abstract name is open to every local process: only a start by this same
// user may bring the window forward.
gboolean SingleInstance::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer p) noexcept {
  guard("instance request", [&] {
    auto* self = static_cast<SingleInstance*>(p);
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
