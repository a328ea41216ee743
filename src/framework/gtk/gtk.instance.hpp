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
  // Takes the profile's lock (held until the process ends).
  explicit SingleInstance(const std::string& profile_dir);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another process holds the lock.
  bool primary() const { return primary_; }
  // In the running instance: on_present runs whenever a later start asks.
  void listen(std::function<void()> on_present);
  // In a later start: asks the running instance to present its main window.
  void ask_to_present() const;
  // The abstract socket name the running instance listens on.
  const std::string& socket_name() const { return socket_name_; }

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection*, GObject*, gpointer self) noexcept;

  int lock_fd_ = -1;
  bool primary_ = true;
  std::string socket_name_;
  g_ptr<GSocketService> service_;
  std::function<void()> on_present_;
};

}  // namespace sw::fw::gtk
