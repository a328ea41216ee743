// plugin:window: the pages' reads and changes of the windows and monitors.
// Positions arrive as {"Physical": {x, y}}, {"Logical": {x, y}} or a bare {x, y}
// (physical); every answer is in physical pixels.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "framework/plugins/args.hpp"
#include "framework/plugins/plugins.hpp"

namespace sw::fw {

namespace {

using plugin_args::arg;
using plugin_args::wrong_type;

json size_json(PhysicalSize s) { return {{"height", s.height}, {"width", s.width}}; }
json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
// An absent monitor becomes JSON null, which is what the page receives when there is no primary or
// current monitor.
json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", position_json(m->position)},
          {"scaleFactor", m->scale_factor},
          {"size", size_json(m->size)}};
}

// A whole pixel an int can hold, else nothing: converting a larger value is undefined.
std::optional<int> pixel(double whole) {
  // The isfinite test is needed for NaN, which compares false with both limits and would otherwise
  // pass. Both limits themselves are accepted: 2147483647 converts, 2147483648 gives nothing.
  if (!std::isfinite(whole) || whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(whole);
}

// Turns any of the three accepted shapes into physical pixels, or nothing if it is malformed. At
// scale 1.5, {"Logical": {"x": 101, "y": -7}} gives 151.5 and -10.5, which round away from zero to
// 152 and -11. {"Physical": {"x": 10.9, "y": -10.9}} ignores the scale and gives 10 and -10.
std::optional<PhysicalPosition> position_of(const json& v, double scale) {
  auto xy = [](const json& o) -> std::optional<std::pair<double, double>> {
    // A missing key reads as null and fails is_number. This must come before the o["x"] below,
    // because indexing a const object by an absent key is undefined.
    if (!o.is_object() || !o.value("x", json()).is_number() || !o.value("y", json()).is_number()) return std::nullopt;
    return std::pair{o["x"].get<double>(), o["y"].get<double>()};
  };
  if (!v.is_object()) return std::nullopt;
  const bool logical = v.contains("Logical");
  // Logical is looked at first, so an object with both keys uses Logical, and a malformed Logical
  // is not rescued by a good Physical.
  auto p = xy(logical ? v["Logical"] : v.contains("Physical") ? v["Physical"] : v);
  if (!p) return std::nullopt;
  // Logical pixels round as to_physical does; physical ones drop their fraction.
  auto whole = [&](double c) { return logical ? std::round(c * scale) : std::trunc(c); };
  const auto x = pixel(whole(p->first));
  const auto y = pixel(whole(p->second));
  // One coordinate out of range discards the whole position, so a window is never moved along one
  // axis only.
  if (!x || !y) return std::nullopt;
  return PhysicalPosition{*x, *y};
}

// The monitor under the window's centre, else the first one.
std::optional<Monitor> current_monitor(const App& app, const Window& win) {
  const PhysicalPosition p = win.outer_position();
  const PhysicalSize s = win.outer_size();
  // Integer halves: x 100 and width 801 give a centre of 500. The right and bottom edges below are
  // exclusive, so with monitors at 0 and 1920, each 1920 wide, a centre at 1920 belongs to the
  // second one only.
  const int cx = p.x + s.width / 2, cy = p.y + s.height / 2;
  auto all = app.monitors();
  for (const Monitor& m : all) {
    if (cx >= m.position.x && cy >= m.position.y && cx < m.position.x + m.size.width &&
        cy < m.position.y + m.size.height)
      return m;
  }
  // Reached when the centre lies on no monitor, as with a window dragged mostly off the screen.
  if (!all.empty()) return all.front();
  return std::nullopt;
}

// The window's description in the configuration, for what it fixes once.
WindowDesc desc_of(const App& app, const std::string& label) {
  for (const WindowDesc& d : app.context().windows)
    if (d.label == label) return d;
  // A label the configuration does not list gets a default WindowDesc, so its fixed properties are
  // that type's defaults.
  return {};
}

// The gate for commands that act on one window. It must agree with the branches in handle and
// read: a branch whose name is missing here is never reached, and a name here without a branch is
// answered with the current monitor. The size must follow the list too, since too small a number
// does not compile and too large a one leaves empty names that an empty command would match.
constexpr std::array<std::string_view, 26> WINDOW_COMMANDS = {"hide",
                                                              "show",
                                                              "set_focus",
                                                              "set_position",
                                                              "unminimize",
                                                              "internal_toggle_maximize",
                                                              "set_always_on_top",
                                                              "set_skip_taskbar",
                                                              "is_minimized",
                                                              "is_visible",
                                                              "is_maximized",
                                                              "is_focused",
                                                              "is_decorated",
                                                              "is_resizable",
                                                              "is_always_on_top",
                                                              "is_closable",
                                                              "is_maximizable",
                                                              "is_minimizable",
                                                              "is_enabled",
                                                              "is_fullscreen",
                                                              "inner_size",
                                                              "outer_size",
                                                              "outer_position",
                                                              "scale_factor",
                                                              "title",
                                                              "current_monitor"};

class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }

  // Commands about the whole application come first, as they need no window. The rest pass the
  // gate, find their window, and then either change it or fall through to read.
  bool handle(App& app, const std::string& command, Invocation& call) override {
    if (command == "available_monitors") {
      json list = json::array();
      for (const Monitor& m : app.monitors()) list.push_back(monitor_json(m));
      return call.responder->resolve(list), true;
    }
    if (command == "primary_monitor") return call.responder->resolve(monitor_json(app.primary_monitor())), true;
    if (command == "get_all_windows") {
      json labels = json::array();
      for (Window* w : app.windows()) labels.push_back(w->label());
      return call.responder->resolve(labels), true;
    }
    // Leaves before any argument is read, so an unknown command is handed back unanswered.
    if (std::find(WINDOW_COMMANDS.begin(), WINDOW_COMMANDS.end(), command) == WINDOW_COMMANDS.end()) return false;

    std::string label = call.window_label;
    // Without a label the calling window is meant, and a label that is not a string, such as 5, is
    // ignored in the same way. A null result can mean either absent or rejected, which is why
    // answered() is asked next.
    if (const json* l = arg(call, command, "label", false); l && l->is_string()) label = *l;
    if (call.responder->answered()) return true;  // refused (a bytes payload): nothing runs
    Window* win = app.window(label);
    if (!win) return call.responder->reject("window not found: " + label), true;

    if (command == "set_position" || command == "set_always_on_top" || command == "set_skip_taskbar") {
      const json* value = arg(call, command, "value", true);
      if (!value) return true;
      if (command == "set_position") {
        // The scale is that of the window being moved, which need not be the one that made the
        // call.
        auto pos = position_of(*value, win->scale_factor());
        if (!pos) return wrong_type(call, command, "value", "a position"), true;
        return call.responder->complete(win->set_position(*pos)), true;
      }
      // Must precede the conversions to bool below, which throw on any other JSON type.
      if (!value->is_boolean()) return wrong_type(call, command, "value", "a boolean"), true;
      call.responder->complete(command == "set_always_on_top" ? win->set_always_on_top(*value)
                                                              : win->set_skip_taskbar(*value));
      return true;
    }
    if (command == "hide") return call.responder->complete(win->hide()), true;
    if (command == "show") return call.responder->complete(win->show()), true;
    if (command == "set_focus") return call.responder->complete(win->set_focus()), true;
    if (command == "unminimize") return call.responder->complete(win->unminimize()), true;
    if (command == "internal_toggle_maximize") return call.responder->complete(win->toggle_maximize()), true;
    // Every command that changes a window has returned by now, so only the reads are left.
    call.responder->resolve(read(app, *win, command));
    return true;
  }

 private:
  // Takes the window as const and answers nothing itself; handle resolves the call with whatever
  // comes back.
  static json read(const App& app, const Window& win, const std::string& command) {
    if (command == "is_minimized") return win.is_minimized();
    if (command == "is_visible") return win.is_visible();
    if (command == "is_maximized") return win.is_maximized();
    if (command == "is_focused") return win.is_focused();
    if (command == "is_decorated") return win.is_decorated();
    if (command == "is_resizable") return win.is_resizable();
    if (command == "is_always_on_top") return win.is_always_on_top();
    // This and the next two come from the configuration by label, not from the live window.
    if (command == "is_closable") return desc_of(app, win.label()).closable;
    if (command == "is_maximizable") return desc_of(app, win.label()).maximizable;
    if (command == "is_minimizable") return desc_of(app, win.label()).minimizable;
    if (command == "is_enabled") return true;
    if (command == "is_fullscreen") return win.is_fullscreen();
    if (command == "inner_size") return size_json(win.inner_size());
    if (command == "outer_size") return size_json(win.outer_size());
    if (command == "outer_position") return position_json(win.outer_position());
    if (command == "scale_factor") return win.scale_factor();
    if (command == "title") return win.title();
    // Also the fallback for any name without a branch above, so a new read needs its test before
    // this line.
    return monitor_json(current_monitor(app, win));  // current_monitor
  }
};

}  // namespace

std::unique_ptr<Plugin> window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace sw::fw
