/*
 * Answers the built-in page commands of three plugins: events, facts about the app, and windows
 * with their monitors. Each handle() compares the command's name, reads its arguments through
 * arg(), acts on the app or a window and answers through the call's responder. It returns true
 * once the command is its own, even when the call was rejected, and false when it does not know
 * the name. The answering calls return nothing, hence the form "return answer, true".
 */
#include "gtk.plugins.hpp"

#include <optional>
#include <string>

#include "gtk.app.hpp"

namespace sw::fw::gtk {

namespace {

// Reads one argument; on failure rejects the call in the bridge's words.
const json* arg(Invocation& call, const std::string& command, const char* key, bool required) {
  // A bytes payload has no named arguments, so the call is rejected here even for an optional key.
  if (call.bytes_payload) {
    call.responder->reject("invalid args `" + std::string(key) + "` for command `" + command + "`: command " +
                           command + " expected a value for key " + key + " but the IPC call used a bytes payload");
    return nullptr;
  }
  if (call.args.is_object()) {
    // The pointer leads into call.args and is good only while those stay unchanged. A key whose
    // value is JSON null counts as present.
    if (auto it = call.args.find(key); it != call.args.end()) return &*it;
  }
  // With required set, a null result means that the call has already been rejected, so the caller
  // just returns true without answering again.
  if (required) {
    call.responder->reject("invalid args `" + std::string(key) + "` for command `" + command + "`: command " +
                           command + " missing required key " + key);
  }
  return nullptr;
}

void wrong_type(Invocation& call, const std::string& command, const char* key, const char* expected) {
  call.responder->reject("invalid args `" + std::string(key) + "` for command `" + command + "`: expected " +
                         expected);
}

json size_json(PhysicalSize s) { return {{"height", s.height}, {"width", s.width}}; }
json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
json monitor_json(const std::optional<Monitor>& m) {
  // No monitor is an ordinary answer, JSON null, not a rejected call.
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", position_json(m->position)},
          {"scaleFactor", m->scale_factor},
          {"size", size_json(m->size)}};
}

// Passes page events on to the app. It holds no state beyond the app reference, which must stay
// valid as long as the plugin.
class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(GtkApp& app) : app_(app) {}
  std::string name() const override { return "event"; }

  bool handle(App&, const std::string& command, Invocation& call) override {
    if (command == "listen") {
      const json* event = arg(call, command, "event", true);
      if (!event) return true;
      // The order of the tests matters: get<std::string>() throws on a value that is not a string,
      // so the type is checked first.
      if (!event->is_string() || event->get<std::string>().empty()) return wrong_type(call, command, "event", "an event name"), true;
      const json* handler = arg(call, command, "handler", true);
      if (!handler) return true;
      // The page gets back the handler value it sent, unchanged; this plugin records no listener.
      call.responder->resolve(*handler);
      return true;
    }
    if (command == "unlisten") {
      call.responder->resolve(nullptr);
      return true;
    }
    if (command == "emit" || command == "emit_to") {
      const json* event = arg(call, command, "event", true);
      if (!event) return true;
      if (!event->is_string() || event->get<std::string>().empty()) return wrong_type(call, command, "event", "an event name"), true;
      const json* payload = arg(call, command, "payload", false);
      // A missing payload is sent as JSON null, so an event can be emitted with its name alone.
      const json value = payload ? *payload : json();
      Status status;
      if (command == "emit") {
        status = app_.emit(*event, value);
      } else {
        const json* target = arg(call, command, "target", true);
        if (!target) return true;
        // value() throws on anything but an object, hence the guard. A target given as a bare
        // string therefore yields a null label and ends as "invalid event target".
        const json label = target->is_object() ? target->value("label", json()) : json();
        // The kind "Any" wins over a label: {"kind": "Any", "label": "main"} goes out through
        // emit(), while {"label": "main"} goes through emit_to() to "main".
        const bool any = target->is_object() && target->value("kind", json()) == "Any";
        status = any ? app_.emit(*event, value)
                     : label.is_string() ? app_.emit_to(label, *event, value) : Status(Error{"invalid event target"});
      }
      // A Status that is set carries an error; an empty one means success.
      if (status) {
        call.responder->reject(status->message);
      } else {
        call.responder->resolve(nullptr);
      }
      return true;
    }
    return false;
  }

 private:
  GtkApp& app_;
};

// Answers from the context of the App passed with each call, so unlike the other two it keeps no
// reference.
class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  bool handle(App& app, const std::string& command, Invocation& call) override {
    const Context& c = app.context();
    if (command == "name") return call.responder->resolve(c.product_name), true;
    if (command == "version") return call.responder->resolve(c.version), true;
    if (command == "identifier") return call.responder->resolve(c.identifier), true;
    if (command == "supports_multiple_windows") return call.responder->resolve(true), true;
    return false;
  }
};

// Serves monitor queries and window commands. The commands about the whole app come first, as they
// need no target window; the rest find their window by label.
class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(GtkApp& app) : app_(app) {}
  std::string name() const override { return "window"; }

  bool handle(App&, const std::string& command, Invocation& call) override {
    if (command == "available_monitors") {
      json list = json::array();
      for (const Monitor& m : app_.monitors()) list.push_back(monitor_json(m));
      return call.responder->resolve(list), true;
    }
    if (command == "primary_monitor") return call.responder->resolve(monitor_json(app_.primary_monitor())), true;
    if (command == "get_all_windows") {
      json labels = json::array();
      for (Window* w : app_.windows()) labels.push_back(w->label());
      return call.responder->resolve(labels), true;
    }
    // Checked before the window lookup, so that an unknown command returns false instead of being
    // rejected for a missing window.
    if (!known(command)) return false;

    // The calling window is the default target. A "label" argument names another one; a label that
    // is not a string is ignored.
    std::string label = call.window_label;
    if (const json* l = arg(call, command, "label", false); l && l->is_string()) label = *l;
    // The cast holds because the app keeps its windows as GtkWin; a null result stays null through
    // it.
    auto* win = static_cast<GtkWin*>(app_.window(label));
    if (!win) return call.responder->reject("window not found: " + label), true;

    if (command == "set_position" || command == "set_always_on_top" || command == "set_skip_taskbar") {
      const json* value = arg(call, command, "value", true);
      if (!value) return true;
      Status status;
      if (command == "set_position") {
        // A logical position is scaled by the target window's factor, not the caller's.
        auto pos = position_of(*value, win->scale_factor());
        if (!pos) return wrong_type(call, command, "value", "a position"), true;
        status = win->set_position(*pos);
      } else if (!value->is_boolean()) {
        return wrong_type(call, command, "value", "a boolean"), true;
      } else {
        status = command == "set_always_on_top" ? win->set_always_on_top(*value) : win->set_skip_taskbar(*value);
      }
      return answer(call, status), true;
    }
    if (command == "hide") return answer(call, win->hide()), true;
    if (command == "show") return answer(call, win->show()), true;
    if (command == "set_focus") return answer(call, win->set_focus()), true;
    if (command == "unminimize") return answer(call, win->unminimize()), true;
    if (command == "internal_toggle_maximize") return answer(call, win->toggle_maximize()), true;
    // Stays null if no branch matches. The closable, maximizable and minimizable answers come from
    // the window's description, while is_enabled is a fixed true.
    json value;
    if (command == "is_minimized") value = win->is_minimized();
    else if (command == "is_visible") value = win->is_visible();
    else if (command == "is_maximized") value = win->is_maximized();
    else if (command == "is_focused") value = win->is_focused();
    else if (command == "is_decorated") value = win->is_decorated();
    else if (command == "is_resizable") value = win->is_resizable();
    else if (command == "is_always_on_top") value = win->is_always_on_top();
    else if (command == "is_closable") value = win->desc().closable;
    else if (command == "is_maximizable") value = win->desc().maximizable;
    else if (command == "is_minimizable") value = win->desc().minimizable;
    else if (command == "is_enabled") value = true;
    else if (command == "is_fullscreen") value = win->is_fullscreen();
    else if (command == "inner_size") value = size_json(win->inner_size());
    else if (command == "outer_size") value = size_json(win->outer_size());
    else if (command == "outer_position") value = position_json(win->outer_position());
    else if (command == "scale_factor") value = win->scale_factor();
    else if (command == "title") value = win->title();
    else if (command == "current_monitor") value = monitor_json(current_monitor(*win));
    call.responder->resolve(value);
    return true;
  }

 private:
  // Must agree with the branches in handle(): a command left out here never reaches its branch,
  // and a name listed without a branch resolves to null.
  static bool known(const std::string& c) {
    static const char* const names[] = {
        "hide", "show", "set_focus", "set_position", "unminimize", "internal_toggle_maximize", "set_always_on_top",
        "set_skip_taskbar", "is_minimized", "is_visible", "is_maximized", "is_focused", "is_decorated",
        "is_resizable", "is_always_on_top", "is_closable", "is_maximizable", "is_minimizable", "is_enabled",
        "is_fullscreen", "inner_size", "outer_size", "outer_position", "scale_factor", "title", "current_monitor"};
    for (const char* n : names)
      if (c == n) return true;
    return false;
  }

  static void answer(Invocation& call, const Status& status) {
    if (status) {
      call.responder->reject(status->message);
    } else {
      call.responder->resolve(nullptr);
    }
  }

  // {"Physical": {x, y}}, {"Logical": {x, y}} or a bare {x, y} (physical).
  static std::optional<PhysicalPosition> position_of(const json& v, double scale) {
    auto xy = [](const json& o) -> std::optional<std::pair<double, double>> {
      // Missing coordinates default to null and fail the number test. That test also protects the
      // next line, because operator[] on a const object requires the key to exist.
      if (!o.is_object() || !o.value("x", json()).is_number() || !o.value("y", json()).is_number()) return std::nullopt;
      return std::pair{o["x"].get<double>(), o["y"].get<double>()};
    };
    if (!v.is_object()) return std::nullopt;
    // "Logical" is looked for first and wins if both keys are present. A malformed inner object
    // gives no position; there is no fallback to the bare form.
    if (v.contains("Logical")) {
      auto p = xy(v["Logical"]);
      if (!p) return std::nullopt;
      // The cast cuts towards zero: at scale 1.5, x 101 gives 151.5 and becomes 151, and y -3
      // gives -4.5 and becomes -4.
      return PhysicalPosition{static_cast<int>(p->first * scale), static_cast<int>(p->second * scale)};
    }
    auto p = xy(v.contains("Physical") ? v["Physical"] : v);
    if (!p) return std::nullopt;
    return PhysicalPosition{static_cast<int>(p->first), static_cast<int>(p->second)};
  }

  // Picks the monitor holding the window's centre. With two monitors 1920 wide side by side from x
  // 0, a window at x 1800 with width 400 has its centre at 2000 and belongs to the second.
  std::optional<Monitor> current_monitor(const GtkWin& win) const {
    const PhysicalPosition p = win.outer_position();
    const PhysicalSize s = win.outer_size();
    const int cx = p.x + s.width / 2, cy = p.y + s.height / 2;
    auto all = app_.monitors();
    for (const Monitor& m : all) {
      // The left and top edges are inside, the right and bottom ones outside, so a centre at x
      // 1920 matches only the second of those monitors. Where monitors overlap, the first in the
      // list wins.
      if (cx >= m.position.x && cy >= m.position.y && cx < m.position.x + m.size.width &&
          cy < m.position.y + m.size.height)
        return m;
    }
    // A centre outside every monitor, as for a window dragged mostly off screen, falls back to the
    // first in the list. With no monitors the page receives null.
    if (!all.empty()) return all.front();
    return std::nullopt;
  }

  GtkApp& app_;
};

}  // namespace

// The caller owns the plugins, but two of them refer to the app, so it must outlive them.
std::vector<std::unique_ptr<Plugin>> core_plugins(GtkApp& app) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<EventPlugin>(app));
  plugins.push_back(std::make_unique<AppPlugin>());
  plugins.push_back(std::make_unique<WindowPlugin>(app));
  return plugins;
}

}  // namespace sw::fw::gtk
