// The floating quick-entry window: its shapes, placement and the main-window watcher.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "lib/commands.hpp"

namespace sw {

namespace {

constexpr const char* FLOATING = "floating";
constexpr const char* MAIN = "main";
constexpr const char* FLOATING_COLLAPSED = "floating-collapsed";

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

// The shape's place at the bottom right of the monitor's work area, which keeps
// clear of panels and, on a second monitor, starts at that monitor's origin.
fw::PhysicalPosition corner(const fw::Monitor& m, const Shape& shape) {
  const double s = usable_scale(m.scale_factor);
  const bool whole = m.work_size.width <= 0 || m.work_size.height <= 0;
  const fw::PhysicalPosition origin = whole ? m.position : m.work_position;
  const fw::PhysicalSize area = whole ? m.size : m.work_size;
  const auto at = [](int start, int length, double offset) {
    const long long v = static_cast<long long>(start) + to_pixel(length - offset);
    return static_cast<int>(
        std::clamp<long long>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  };
  return {at(origin.x, area.width, shape.right * s), at(origin.y, area.height, shape.bottom * s)};
}

fw::PhysicalSize size_of(const Shape& shape, double scale) {
  const double s = usable_scale(scale);
  return {to_pixel(std::round(shape.width * s)), to_pixel(std::round(shape.height * s))};
}

bool holds(const fw::Monitor& m, long x, long y) {
  return x >= m.position.x && y >= m.position.y && x < long{m.position.x} + m.size.width &&
         y < long{m.position.y} + m.size.height;
}

// The monitor the main window is on (the one that holds its centre); else the
// primary one, else the first listed.
std::optional<fw::Monitor> main_monitor(fw::App& app) {
  const auto list = app.monitors();
  if (fw::Window* main = app.window(MAIN)) {
    const fw::PhysicalPosition p = main->outer_position();
    const fw::PhysicalSize size = main->outer_size();
    const long cx = long{p.x} + size.width / 2, cy = long{p.y} + size.height / 2;
    for (const auto& m : list)
      if (holds(m, cx, cy)) return m;
  }
  if (auto primary = app.primary_monitor()) return primary;
  if (list.empty()) return std::nullopt;
  return list.front();
}

// Gives the floating window the shape, in the scale of the main window's
// monitor, and fixes its size; the monitor, where the window then goes.
std::optional<fw::Monitor> reshape(fw::App& app, fw::Window& w, const Shape& shape) {
  const auto monitor = main_monitor(app);
  (void)w.set_size(size_of(shape, monitor ? monitor->scale_factor : w.scale_factor()));
  (void)w.set_resizable(false);
  return monitor;
}

}  // namespace

void show_floating_ball(fw::App& app) {
  fw::Window* w = app.window(FLOATING);
  if (w == nullptr) return;
  const auto monitor = main_monitor(app);
  if (monitor) (void)w->set_position(corner(*monitor, BALL));
  (void)w->set_size(size_of(BALL, monitor ? monitor->scale_factor : w->scale_factor()));
  (void)w->show();
  // The page may still show the panel it had open when main came back.
  (void)app.emit(FLOATING_COLLAPSED, nullptr);
}

void hide_floating_ball(fw::App& app) {
  if (fw::Window* w = app.window(FLOATING)) (void)w->hide();
}

void expand_floating(fw::App& app) {
  fw::Window* w = app.window(FLOATING);
  if (w == nullptr) return;
  const auto monitor = reshape(app, *w, PANEL);
  if (monitor) {
    const auto pos = corner(*monitor, PANEL);
    std::fprintf(stderr, "[expand_floating] monitor=%dx%d sf=%.2f -> pos=(%d,%d)\n", monitor->size.width,
                 monitor->size.height, monitor->scale_factor, pos.x, pos.y);
    (void)w->set_position(pos);
  } else {
    std::fputs("[expand_floating] WARNING: no primary monitor found\n", stderr);
  }
}

void collapse_floating(fw::App& app) {
  fw::Window* w = app.window(FLOATING);
  if (w == nullptr) return;
  if (const auto monitor = reshape(app, *w, BALL)) (void)w->set_position(corner(*monitor, BALL));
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
