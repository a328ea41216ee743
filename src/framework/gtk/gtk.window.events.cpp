// The window's GTK signals, turned into the interface's window events.
#include "g_signal.hpp"
#include "gtk.app.hpp"
#include "gtk.window.hpp"

namespace sw::fw::gtk {

// Turns the GTK signals of one toplevel into WindowEvents for its listeners. The handlers get the
// GtkWin as user data, and those that track size, position or state flags store the new value
// before they fire, so a listener that queries the window sees the same state as the event.
// Handlers with a result return FALSE, which leaves GTK's own handling in force. They are
// noexcept, so their bodies run through guard. A window realized before this call won't emit
// "realize" again for that realization, hence the direct call to on_realize.
void GtkWin::connect_signals() {
  connect(window_, "configure-event", on_configure, this);
  connect(window_, "window-state-event", on_state, this);
  connect(window_, "focus-in-event", on_focus_in, this);
  connect(window_, "focus-out-event", on_focus_out, this);
  connect(window_, "delete-event", on_delete, this);
  connect(window_, "destroy", on_destroy, this);
  connect(window_, "notify::scale-factor", on_scale, this);
  connect(window_, "realize", on_realize, this);
  if (gtk_widget_get_realized(window_)) on_realize(window_, this);
}

void GtkWin::fire(const WindowEvent& event) {
  // A listener may add listeners; iterate over the ones present now.
  const size_t n = listeners_.size();
  // The second bound covers a list that has become shorter while a listener ran.
  for (size_t i = 0; i < n && i < listeners_.size(); ++i) {
    // The copy keeps the running function alive: on_event called from inside it may make the
    // vector reallocate and destroy the stored one.
    auto listener = listeners_[i];
    guard("window event listener", [&] { listener(event); });
  }
}

gboolean GtkWin::on_configure(GtkWidget*, GdkEventConfigure* e, GtkWin* self) noexcept {
  return guard("configure-event", FALSE, [&]() -> gboolean {
    // on_state has reported 0x0 for the minimized window; a configure event now would overwrite
    // last_size_ and announce a real size too early.
    if (self->iconified_) return FALSE;
    // GTK updates its own idea of the size after this handler: take the event's.
    const int s = self->scale();
    // GDK gives logical pixels: 800x600 at scale 2 is reported as 1600x1200.
    PhysicalSize size{e->width * s, e->height * s};
    PhysicalPosition pos = self->outer_position();
    // A fixed window keeps the size that was asked for, whatever size the event carries.
    if (self->resizable_) {
      self->want_width_ = e->width;
      self->want_height_ = e->height;
    }
    // One signal serves both moves and resizes, so each is compared with its last value: a pure
    // move fires Moved alone, and a repeat of both fires nothing.
    if (!(size == self->last_size_)) {
      self->last_size_ = size;
      self->fire({WindowEventKind::Resized, size, {}});
    }
    if (!(pos == self->last_pos_)) {
      self->last_pos_ = pos;
      self->fire({WindowEventKind::Moved, {}, pos});
    }
    return FALSE;
  });
}

gboolean GtkWin::on_state(GtkWidget*, GdkEventWindowState* e, GtkWin* self) noexcept {
  return guard("window-state-event", FALSE, [&]() -> gboolean {
    self->maximized_ = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self->fullscreen_ = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // Above and iconified are touched only when the mask says they changed; otherwise maximizing a
    // minimized window, say, would fire a second Resized.
    if (e->changed_mask & GDK_WINDOW_STATE_ABOVE) self->above_ = (e->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
    if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
      self->iconified_ = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      if (self->iconified_) {
        // Minimizing has no event kind of its own here; listeners learn of it as a resize to 0x0,
        // and of the return as a resize to the real size.
        self->last_size_ = {0, 0};
        self->fire({WindowEventKind::Resized, {0, 0}, {}});
      } else {
        self->last_size_ = self->inner_size();
        self->fire({WindowEventKind::Resized, self->last_size_, {}});
      }
    }
    return FALSE;
  });
}

gboolean GtkWin::on_focus_in(GtkWidget*, GdkEvent*, GtkWin* self) noexcept {
  guard("focus-in-event", [&] { self->fire({WindowEventKind::Focused, {}, {}}); });
  return FALSE;
}

gboolean GtkWin::on_focus_out(GtkWidget*, GdkEvent*, GtkWin* self) noexcept {
  guard("focus-out-event", [&] { self->fire({WindowEventKind::Unfocused, {}, {}}); });
  return FALSE;
}

gboolean GtkWin::on_delete(GtkWidget*, GdkEvent*, GtkWin* self) noexcept {
  guard("delete-event", [&] { self->fire({WindowEventKind::CloseRequested, {}, {}}); });
  // FALSE lets GTK's default run, which destroys the window; on_destroy then follows.
  return FALSE;
}

void GtkWin::on_destroy(GtkWidget*, GtkWin* self) noexcept {
  guard("destroy", [&] {
    self->drop_boot();
    // Cleared before the event goes out, so alive() is already false for a Destroyed listener. The
    // app is told last, and nothing uses self after that call.
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->fire({WindowEventKind::Destroyed, {}, {}});
    self->app_.window_destroyed(*self);
  });
}

void GtkWin::on_scale(GtkWidget*, GParamSpec*, GtkWin* self) noexcept {
  // The event carries neither scale nor size; a listener asks the window for them.
  guard("notify::scale-factor", [&] { self->fire({WindowEventKind::ScaleFactorChanged, {}, {}}); });
}

void GtkWin::on_realize(GtkWidget* widget, GtkWin* self) noexcept {
  guard("realize", [&] {
    // The GdkWindow exists only from realization on, so the limits can't be set earlier. With both
    // allowed, the default functions stay untouched.
    if (self->desc_.minimizable && self->desc_.maximizable) return;
    int functions = GDK_FUNC_ALL;
    // Example: not minimizable but maximizable gives ALL|MINIMIZE, which means everything except
    // minimizing.
    if (!self->desc_.minimizable) functions |= GDK_FUNC_MINIMIZE;  // with FUNC_ALL, listed ones are removed
    if (!self->desc_.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_set_functions(gdk, GdkWMFunction(functions));
  });
}

}  // namespace sw::fw::gtk
