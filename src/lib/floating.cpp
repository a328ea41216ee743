// The floating quick-entry window: its shapes, placement and the main-window watcher.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "lib/commands.hpp"
#include "lib/shell_app.hpp"

namespace sw {

namespace {

constexpr const char* FLOATING = "floating";
constexpr const char* MAIN = "main";

// Logical pixels; times the scale factor they become the physical figures.
struct Shape {
  double width, height, right, bottom;  // right/bottom: size plus the margin to the screen's edge
};
constexpr Shape BALL{72, 72, 88, 104};
constexpr Shape PANEL{400, 620, 416, 652};

double usable_scale(double s) { return std::isfinite(s) && s > 0 ? s : 1.0; }

int to_pixel(double v) {
  if (!(v > 0)) return 0;
  v = std::trunc(v);
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<int>(v);
}

fw::PhysicalPosition corner(const fw::Monitor& m, const Shape& shape) {
  const double s = usable_scale(m.scale_factor);
  return {to_pixel(m.size.width - shape.right * s), to_pixel(m.size.height - shape.bottom * s)};
}

fw::PhysicalSize size_of(const Shape& shape, double scale) {
  const double s = usable_scale(scale);
  return {to_pixel(std::round(shape.width * s)), to_pixel(std::round(shape.height * s))};
}

std::optional<fw::Monitor> first_monitor(fw::App& app) {
  const auto list = app.monitors();
  if (list.empty()) return std::nullopt;
  return list.front();
}

std::atomic<fw::App*> running_app{nullptr};

}  // namespace

fw::App* current_app() { return running_app.load(); }

void show_floating_ball(fw::App& app) {
  fw::Window* w = app.window(FLOATING);
  if (w == nullptr) return;
  const auto monitor = first_monitor(app);
  if (monitor) (void)w->set_position(corner(*monitor, BALL));
  (void)w->set_size(size_of(BALL, monitor ? monitor->scale_factor : w->scale_factor()));
  (void)w->show();
}

void hide_floating_ball(fw::App& app) {
  if (fw::Window* w = app.window(FLOATING)) (void)w->hide();
}

void expand_floating(fw::App& app) {
  fw::Window* w = app.window(FLOATING);
  if (w == nullptr) return;
  const auto primary = app.primary_monitor();
  (void)w->set_size(size_of(PANEL, primary ? primary->scale_factor : w->scale_factor()));
  (void)w->set_resizable(false);
  if (primary) {
    const auto pos = corner(*primary, PANEL);
    std::fprintf(stderr, "[expand_floating] monitor=%dx%d sf=%.2f -> pos=(%d,%d)\n", primary->size.width,
                 primary->size.height, primary->scale_factor, pos.x, pos.y);
    (void)w->set_position(pos);
  } else {
    std::fputs("[expand_floating] WARNING: no primary monitor found\n", stderr);
  }
}

void collapse_floating(fw::App& app) {
  fw::Window* w = app.window(FLOATING);
  if (w == nullptr) return;
  const auto monitor = first_monitor(app);
  (void)w->set_size(size_of(BALL, monitor ? monitor->scale_factor : w->scale_factor()));
  (void)w->set_resizable(false);
  if (monitor) (void)w->set_position(corner(*monitor, BALL));
}

void hide_floating(fw::App& app) { hide_floating_ball(app); }

void open_quick_entry(fw::App& app) {
  if (fw::Window* main = app.window(MAIN)) {
    (void)main->unminimize();
    (void)main->set_focus();
  }
  if (fw::Window* w = app.window(FLOATING)) (void)w->hide();
  (void)app.emit("open-quick-entry", nullptr);
}

void submit_from_floating(fw::App& app) { (void)app.emit("entry-submitted", nullptr); }

void on_main_window_event(fw::App& app, const fw::WindowEvent& event) {
  using K = fw::WindowEventKind;
  if (event.kind == K::Resized) {
    if (event.size.width == 0 && event.size.height == 0) {
      show_floating_ball(app);
    } else if (event.size.width != 0) {
      hide_floating_ball(app);
    }
  } else if (event.kind == K::Focused) {
    hide_floating_ball(app);
  }
}

void setup_hook(fw::App& app) {
  running_app.store(&app);
  fw::Window* main = app.window(MAIN);
  if (main == nullptr) return;
  main->on_event([&app](const fw::WindowEvent& event) {
    try {
      on_main_window_event(app, event);
    } catch (...) {
      // A window event never takes the loop down.
    }
  });
}

}  // namespace sw
