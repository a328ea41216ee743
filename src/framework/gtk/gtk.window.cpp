// Window descriptions onto GTK 3 on X11. GTK works in logical pixels; the
// interface speaks physical ones (logical × the window's integer scale).
#include "gtk.window.hpp"

#include <algorithm>
#include <cmath>

#include "gtk.app.hpp"
#include "gtk.webview.hpp"

namespace sw::fw::gtk {

namespace {

// The answer of the setters while window_ is null, which it is before create and after the
// window's end. The getters give zeros, false or empty text instead.
Status gone() { return Error{"the window has been destroyed"}; }

int to_logical(int physical, int scale) { return std::max(1, static_cast<int>(std::lround(physical / double(scale)))); }

}  // namespace

GtkWin::GtkWin(GtkApp& app, WindowDesc desc) : app_(app), desc_(std::move(desc)) {}

GtkWin::~GtkWin() {
  // Widgets first; drop_boot then fails the page requests still held, which nobody would answer
  // any more.
  destroy();
  drop_boot();
}

// Makes the window and its view but asks for no page; load does that, so a caller can hook the
// first paint in between. After a failure window_ is null again.
Status GtkWin::create(WebKitWebView* related) {
  GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window_ = GTK_WIDGET(w);
  // These members follow later changes through the setters, while desc_ keeps what was first asked
  // for.
  resizable_ = desc_.resizable;
  above_ = desc_.always_on_top;
  want_width_ = std::max(1, static_cast<int>(std::lround(desc_.width)));
  want_height_ = std::max(1, static_cast<int>(std::lround(desc_.height)));

  gtk_window_set_title(w, desc_.title.c_str());
  gtk_window_set_default_size(w, want_width_, want_height_);
  // A position needs both coordinates; with only one given, the window is centered if that was
  // asked for. They go to GTK unscaled, so they are logical, unlike those of set_position.
  if (desc_.x && desc_.y) {
    gtk_window_move(w, static_cast<int>(std::lround(*desc_.x)), static_cast<int>(std::lround(*desc_.y)));
  } else if (desc_.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(w, desc_.decorations);
  gtk_window_set_deletable(w, desc_.closable);
  gtk_window_set_keep_above(w, desc_.always_on_top);
  gtk_window_set_accept_focus(w, desc_.focusable);
  gtk_window_set_focus_on_map(w, desc_.focus && desc_.focusable);
  if (desc_.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    // The type hint is set before the first showing, as window managers read it when the window is
    // mapped. set_skip_taskbar later changes only the other two hints.
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  if (desc_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    // A visual can only be chosen before the window is realized. Without an alpha visual on the
    // screen the default one stays.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  // Pixels must be exactly four bytes each: a 32×32 icon needs 4096, and another length means no
  // icon is set. The size_t conversion comes first so that the product is not computed in int.
  if (const auto& icon = app_.context().icon;
      icon && icon->width > 0 && icon->height > 0 && icon->rgba.size() == size_t(icon->width) * icon->height * 4) {
    // Copies the pixels, so the pixbuf does not depend on the context's icon; it keeps its own
    // reference to the bytes.
    GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    auto pixbuf = g_ptr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_icon(w, pixbuf.get());
  }
  if (desc_.maximized) gtk_window_maximize(w);
  if (desc_.fullscreen) gtk_window_fullscreen(w);
  apply_size_hints();

  std::string error;
  view_ = create_web_view(app_, *this, desc_, related, error);
  if (!view_) {
    gtk_widget_destroy(window_);
    // connect_signals has not run yet, so the pointer is cleared by hand.
    window_ = nullptr;
    return Error{error};
  }
  // The container takes over the new view's floating reference, so the view lives and ends with
  // the window.
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(view_));
  connect_signals();

  // The view is always marked as shown, so later only the window's own state decides what is
  // visible.
  gtk_widget_show(GTK_WIDGET(view_));
  if (desc_.visible) {
    gtk_widget_show(window_);
    if (desc_.focus && desc_.focusable) gtk_window_present(w);
  } else {
    // A realized hidden window still loads its page.
    gtk_widget_realize(window_);
  }
  return {};
}

void GtkWin::load() {
  if (loaded_ || !view_) return;
  loaded_ = true;
  // Must come before the page is asked for: it marks the boot script as coming, and hold keeps the
  // page's request back only while that mark is set.
  prepare_boot();
  load_page(view_, app_.page_origin(), desc_.url);
}

// A non-resizable window keeps GTK's resizable flag and pins its size with equal
// minimum and maximum hints: a web view in a GTK non-resizable window cannot be
// made smaller than 200×200, and gtk_window_resize would be ignored.
void GtkWin::apply_size_hints() {
  if (!window_) return;
  GdkGeometry g{};
  int mask = 0;
  if (!resizable_) {
    g.min_width = g.max_width = want_width_;
    g.min_height = g.max_height = want_height_;
    mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else {
    // A side left out gets a bound that does not limit: a minimum width of 400 alone gives 400×1,
    // and a missing maximum becomes G_MAXSHORT.
    if (desc_.min_width || desc_.min_height) {
      g.min_width = static_cast<int>(std::lround(desc_.min_width.value_or(1)));
      g.min_height = static_cast<int>(std::lround(desc_.min_height.value_or(1)));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (desc_.max_width || desc_.max_height) {
      g.max_width = static_cast<int>(std::lround(desc_.max_width.value_or(G_MAXSHORT)));
      g.max_height = static_cast<int>(std::lround(desc_.max_height.value_or(G_MAXSHORT)));
      mask |= GDK_HINT_MAX_SIZE;
    }
  }
  // With no limits wanted, the empty mask lifts hints set earlier, such as the pinned size of a
  // window made resizable again.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, mask ? &g : nullptr, GdkWindowHints(mask));
}

int GtkWin::scale() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1; }

Status GtkWin::set_size(PhysicalSize size) {
  if (!window_) return gone();
  if (size.width <= 0 || size.height <= 0) return Error{"a window size must be positive"};
  want_width_ = to_logical(size.width, scale());
  want_height_ = to_logical(size.height, scale());
  // The pinned size has to move first, or the old hints would refuse the resize.
  if (!resizable_) apply_size_hints();
  gtk_window_resize(GTK_WINDOW(window_), want_width_, want_height_);
  return {};
}

Status GtkWin::set_position(PhysicalPosition pos) {
  if (!window_) return gone();
  const int s = scale();
  // Rounds down on both sides of zero, where integer division would round toward it: -3 at scale 2
  // gives -2, not -1.
  const int x = static_cast<int>(std::floor(pos.x / double(s))), y = static_cast<int>(std::floor(pos.y / double(s)));
  gtk_window_move(GTK_WINDOW(window_), x, y);
  // GTK keeps the move of a hidden window only until its first showing; one
  // shown before would come back where it last was. Moved again once shown.
  if (gtk_widget_get_mapped(window_)) {
    pending_move_.reset();
  } else {
    // A second move while hidden replaces the first.
    pending_move_ = std::pair{x, y};
  }
  return {};
}

Status GtkWin::set_resizable(bool resizable) {
  if (!window_) return gone();
  if (resizable == resizable_) return {};
  // The user may have resized the window since, so the size it has now is the one to pin.
  if (!resizable) gtk_window_get_size(GTK_WINDOW(window_), &want_width_, &want_height_);
  resizable_ = resizable;
  apply_size_hints();
  return {};
}

Status GtkWin::show() {
  if (!window_) return gone();
  gtk_widget_show(window_);
  // If the window is not mapped yet, the move is kept for a later call.
  if (pending_move_ && gtk_widget_get_mapped(window_)) {
    gtk_window_move(GTK_WINDOW(window_), pending_move_->first, pending_move_->second);
    pending_move_.reset();
  }
  return {};
}

Status GtkWin::hide() {
  if (!window_) return gone();
  gtk_widget_hide(window_);
  return {};
}

Status GtkWin::unminimize() {
  if (!window_) return gone();
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

Status GtkWin::set_focus() {
  if (!window_) return gone();
  // Success means only that the window exists; the window manager decides whether it gets the
  // focus.
  present();
  return {};
}

void GtkWin::present() {
  // The time of the current event lets the window manager tell a user's action from a window
  // pushing itself forward.
  if (window_) gtk_window_present_with_time(GTK_WINDOW(window_), gtk_get_current_event_time());
}

Status GtkWin::set_always_on_top(bool on) {
  if (!window_) return gone();
  above_ = on;
  gtk_window_set_keep_above(GTK_WINDOW(window_), on);
  return {};
}

Status GtkWin::set_skip_taskbar(bool skip) {
  if (!window_) return gone();
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), skip);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), skip);
  return {};
}

Status GtkWin::toggle_maximize() {
  if (!window_) return gone();
  // A window that may not be maximized is left alone, and that counts as success.
  if (!resizable_ || !desc_.maximizable) return {};
  // The state is only read here; the request goes to the window manager, which may not follow it.
  if (maximized_) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
  return {};
}

PhysicalSize GtkWin::inner_size() const {
  if (!window_) return {};
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return {w * scale(), h * scale()};
}

PhysicalSize GtkWin::outer_size() const {
  if (!window_) return {};
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // Before the window is realized there is no frame to measure, so the inner size stands in.
  if (!gdk) return inner_size();
  GdkRectangle r{};
  gdk_window_get_frame_extents(gdk, &r);
  return {r.width * scale(), r.height * scale()};
}

PhysicalPosition GtkWin::outer_position() const {
  if (!window_) return {};
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  // Reads back multiples of the scale: a position of 101 set at scale 2 became 50 and returns as
  // 100.
  return {x * scale(), y * scale()};
}

double GtkWin::scale_factor() const { return scale(); }

bool GtkWin::is_visible() const { return window_ && gtk_widget_get_visible(window_); }

bool GtkWin::is_focused() const { return window_ && gtk_window_has_toplevel_focus(GTK_WINDOW(window_)); }

bool GtkWin::is_decorated() const { return window_ && gtk_window_get_decorated(GTK_WINDOW(window_)); }

std::string GtkWin::title() const {
  const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
  return t ? t : "";
}

Status GtkWin::start_move_drag_at(std::optional<std::pair<double, double>> root) {
  if (!window_) return gone();
  // Checked before the pointer is queried, because that needs the window's GdkWindow.
  if (!gtk_widget_get_visible(window_)) return Error{"the window is not shown"};
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Error{"no pointer device"};
  // A move begun without the button held would leave the window manager
  // moving the window until the next click: the press may be over already.
  GdkModifierType mask{};
  gdk_window_get_device_position(gtk_widget_get_window(window_), pointer, nullptr, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return Error{"the primary button is not pressed"};
  int x = 0, y = 0;
  // A given point is in logical root coordinates, like the pointer position read in its absence;
  // neither is scaled.
  if (root) {
    x = static_cast<int>(std::lround(root->first));
    y = static_cast<int>(std::lround(root->second));
  } else {
    gdk_device_get_position(pointer, nullptr, &x, &y);
  }
  // Button 1 is the one found pressed above.
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
  return {};
}

void GtkWin::evaluate(const std::string& script) {
  // The script's result and errors are dropped, and without a view the call does nothing.
  if (view_ && window_)
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWin::call(const char* body, GVariant* args) {
  // Takes over a floating args, so the caller's new variant is freed below even when there is no
  // view to call; args must not be null.
  g_variant_ref_sink(args);
  if (view_ && window_)
    webkit_web_view_call_async_javascript_function(view_, body, -1, args, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(args);
}

void GtkWin::destroy() {
  // Destroying the window takes the view inside it along, and a repeated call finds window_ null
  // and does nothing.
  if (window_) gtk_widget_destroy(window_);  // on_destroy clears the pointers
}

}  // namespace sw::fw::gtk
