// One running instance per profile: two would not see each other's storage
// events and could overwrite each other's records. GLib and GIO only, so that
// it is tested without a display.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "g_handle.hpp"

namespace sw::fw::gtk {

class SingleInstance {
 public:
  // Takes the lock in the profile's folder (held until the process ends). The
  // caller has made the folder private: its lock and socket are then out of
  // other users' reach.
  explicit SingleInstance(const std::string& profile_dir);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another process holds the lock.
  bool primary() const { return primary_; }
  // In the running instance: on_present runs whenever a later start asks.
  // False, said on standard error, when the socket cannot be made.
  bool listen(std::function<void()> on_present);
  // In a later start: asks the running instance to present its main window.
  // False, said on standard error, when no instance answers.
  bool ask_to_present() const;
  // The socket file the running instance listens on, in the profile's folder.
  const std::string& socket_path() const { return socket_path_; }

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection*, GObject*, SingleInstance* self) noexcept;

  int lock_fd_ = -1;
  bool primary_ = true;
  std::string socket_path_;
  g_ptr<GSocketService> service_;
  std::function<void()> on_present_;
};

}  // namespace sw::fw::gtk
