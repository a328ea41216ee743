// The framework's own event, app and window plugins, as a page calls them,
// through the in-memory backend.
#include <gtest/gtest.h>

#include <limits>

#include "framework/memory/memory.hpp"
#include "framework/plugins/plugins.hpp"

namespace {

using sw::fw::json;
using sw::fw::memory::MemoryApp;

// Two windows that differ in what the tests read: floating starts hidden and cannot be closed.
// Every permission is granted, so a refusal seen below comes from the plugin or the dispatcher and
// not from a permission check.
sw::fw::Context context() {
  sw::fw::Context c;
  c.product_name = "Scribwell";
  c.version = "1.2.3";
  c.identifier = "com.example.test";
  sw::fw::WindowDesc main;
  main.label = "main";
  main.width = 640;
  main.height = 400;
  sw::fw::WindowDesc floating;
  floating.label = "floating";
  floating.width = 72;
  floating.height = 72;
  floating.visible = false;
  floating.closable = false;
  c.windows = {main, floating};
  c.permissions = [](const std::string&, const std::string&, const std::string&, bool) { return true; };
  return c;
}

// builder_ is declared before app_ because the constructor hands it over; in the other order app_
// would be given an object not yet built.
class CorePlugins : public ::testing::Test {
 protected:
  // A monitor at scale 2, so that logical and physical pixels differ.
  CorePlugins() : app_(builder_, context(), {{"hidpi", {0, 0}, {3840, 2160}, 2.0}}, 0) {}

  // Every call comes from the main window, so a command without a label acts on main.
  sw::fw::memory::RecordingResponder::Answer call(const std::string& command, json args = json::object()) {
    return app_.call(command, std::move(args), {"main"});
  }
  // Dereferenced without a check, as context() describes a window of this label.
  sw::fw::memory::MemoryWindow& floating() { return *app_.memory_window("floating"); }

  sw::fw::Builder builder_;
  MemoryApp app_;
};

TEST_F(CorePlugins, SetPositionTakesLogicalAndPhysicalPixels) {
  struct Case {
    json value;
    sw::fw::PhysicalPosition expected;
  };
  // Logical values are multiplied by the scale of 2 and then rounded: 10.25 gives 20.5 and so 21,
  // 0.2 gives 0.4 and so 0, 0.3 gives 0.6 and so 1. Physical values are cut instead, so
  // 2147483647.9 still fits as 2147483647. A bare x and y, without a tag, count as physical
  // pixels.
  const Case cases[] = {
      {{{"Logical", {{"x", 100}, {"y", 50}}}}, {200, 100}},
      // Halves round away from zero, in both backends alike.
      {{{"Logical", {{"x", 10.25}, {"y", -10.25}}}}, {21, -21}},
      {{{"Logical", {{"x", 0.2}, {"y", 0.3}}}}, {0, 1}},
      {{{"Physical", {{"x", 1832}, {"y", 976}}}}, {1832, 976}},
      // The edges of an int still fit; a physical fraction is dropped.
      {{{"Physical", {{"x", 2147483647.9}, {"y", -2147483648.0}}}}, {2147483647, -2147483648}},
      {{{"Logical", {{"x", 1073741823.5}, {"y", -1073741824}}}}, {2147483647, -2147483648}},
      {{{"x", 7}, {"y", 9}}, {7, 9}},
  };
  for (const auto& c : cases) {
    const auto a = call("plugin:window|set_position", {{"label", "floating"}, {"value", c.value}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, nullptr);
    EXPECT_EQ(floating().position, c.expected) << c.value.dump();
  }
  // Reads back the last row's position, in physical pixels and without a tag.
  EXPECT_EQ(call("plugin:window|outer_position", {{"label", "floating"}}).value, json({{"x", 7}, {"y", 9}}));

  const std::string bad = "invalid args `value` for command `set_position`: ";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The range is checked after scaling: 1073741824 fits an int as sent, but doubled it is
  // 2147483648, one more than an int holds. NaN and infinity are refused like a value of the wrong
  // type, all with the same words.
  for (const json& value :
       {json("10,20"), json({{"Logical", {{"x", "a"}, {"y", 1}}}}), json({{"Physical", 5}}), json({{"y", 1}}),
        // Coordinates no int can hold, as they are and once scaled.
        json({{"Physical", {{"x", 1e308}, {"y", 0}}}}), json({{"x", 0}, {"y", -1e19}}),
        json({{"Physical", {{"x", 2147483648.0}, {"y", 0}}}}), json({{"Logical", {{"x", 0}, {"y", 1073741824}}}}),
        json({{"Logical", {{"x", -1e19}, {"y", 0}}}}), json({{"x", nan}, {"y", 0}}),
        json({{"Logical", {{"x", 0}, {"y", -inf}}}})}) {
    EXPECT_EQ(call("plugin:window|set_position", {{"label", "floating"}, {"value", value}}).error,
              bad + "expected a position")
        << value.dump();
  }
  EXPECT_EQ(call("plugin:window|set_position", {{"label", "floating"}}).error,
            bad + "command set_position missing required key value");
  // Still the position of the last good call, so none of the refused ones moved the window.
  EXPECT_EQ(floating().position, (sw::fw::PhysicalPosition{7, 9}));
}

TEST_F(CorePlugins, WindowChangesReachTheNamedWindowOrTheCaller) {
  auto& f = floating();
  const json on = {{"label", "floating"}};
  ASSERT_TRUE(call("plugin:window|show", on).ok);
  EXPECT_TRUE(f.visible);
  // Set directly on the fake, to give unminimize something to undo; this leaves no entry in ops.
  f.minimized = true;
  ASSERT_TRUE(call("plugin:window|unminimize", on).ok);
  EXPECT_FALSE(f.minimized);
  ASSERT_TRUE(call("plugin:window|set_focus", on).ok);
  EXPECT_TRUE(f.focused);
  EXPECT_EQ(call("plugin:window|is_visible", on).value, true);
  ASSERT_TRUE(call("plugin:window|set_always_on_top", {{"label", "floating"}, {"value", true}}).ok);
  ASSERT_TRUE(call("plugin:window|set_skip_taskbar", {{"label", "floating"}, {"value", true}}).ok);
  EXPECT_TRUE(f.always_on_top);
  EXPECT_TRUE(f.skip_taskbar);
  EXPECT_EQ(call("plugin:window|is_always_on_top", on).value, true);
  ASSERT_TRUE(call("plugin:window|set_always_on_top", {{"label", "floating"}, {"value", false}}).ok);
  EXPECT_FALSE(f.always_on_top);
  ASSERT_TRUE(call("plugin:window|hide", on).ok);
  EXPECT_FALSE(f.visible);
  // The whole record in order. The reads is_visible and is_always_on_top leave no entry, so only
  // changes are listed, and each change reached the window once.
  EXPECT_EQ(f.ops, (std::vector<std::string>{"show", "unminimize", "set_focus", "set_always_on_top true",
                                             "set_skip_taskbar true", "set_always_on_top false", "hide"}));

  // Without a label the calling page's own window.
  ASSERT_TRUE(call("plugin:window|hide").ok);
  EXPECT_FALSE(app_.memory_window("main")->visible);
  EXPECT_EQ(call("plugin:window|is_visible").value, false);
}

// The page sees these texts, so they are pinned word for word: a wrong type, a missing key, an
// unknown window, an unknown command and a failure of the window itself.
TEST_F(CorePlugins, WindowCommandsFailInTheBridgeWords) {
  auto& f = floating();
  EXPECT_EQ(call("plugin:window|set_skip_taskbar", {{"label", "floating"}, {"value", "yes"}}).error,
            "invalid args `value` for command `set_skip_taskbar`: expected a boolean");
  EXPECT_EQ(
      call("plugin:window|set_always_on_top", {{"label", "floating"}}).error,
      "invalid args `value` for command `set_always_on_top`: command set_always_on_top missing required key value");
  EXPECT_EQ(call("plugin:window|show", {{"label", "nowhere"}}).error, "window not found: nowhere");
  EXPECT_EQ(call("plugin:window|set_size", {{"label", "floating"}}).error, "Command plugin:window|set_size not found");
  // Makes the window's own operation fail, to show that its error reaches the page unchanged and
  // that the window stays hidden, as it started.
  f.fail("show");
  EXPECT_EQ(call("plugin:window|show", {{"label", "floating"}}).error, "show failed");
  EXPECT_FALSE(f.visible);
  // A bytes payload has no keys, so the label cannot be read. That is an error and not a missing
  // label, which would have hidden the calling window; main is still visible afterwards.
  const auto bytes = app_.call("plugin:window|hide", json::array({1, 2}), {"main", true, true});
  EXPECT_EQ(bytes.error,
            "invalid args `label` for command `hide`: command hide expected a value for key label but the IPC call "
            "used a bytes payload");
  EXPECT_TRUE(app_.memory_window("main")->visible);
}

// Some reads come from the live window and the monitor, others, such as is_closable, from the
// values set in context().
TEST_F(CorePlugins, WindowReadsComeFromTheWindowAndItsDescription) {
  const json on = {{"label", "floating"}};
  // 72 logical pixels at scale 2 are 144 physical ones.
  EXPECT_EQ(call("plugin:window|inner_size", on).value, json({{"height", 144}, {"width", 144}}));
  EXPECT_EQ(call("plugin:window|scale_factor", on).value, 2.0);
  EXPECT_EQ(call("plugin:window|is_closable", on).value, false);
  EXPECT_EQ(call("plugin:window|is_closable").value, true);
  EXPECT_EQ(call("plugin:window|is_fullscreen", on).value, false);
  EXPECT_EQ(call("plugin:window|current_monitor", on).value.at("name"), "hidpi");
  // In the order in which context() lists the windows.
  EXPECT_EQ(call("plugin:window|get_all_windows").value, json::array({"main", "floating"}));
  EXPECT_EQ(call("plugin:window|primary_monitor").value, json({{"name", "hidpi"},
                                                               {"position", {{"x", 0}, {"y", 0}}},
                                                               {"scaleFactor", 2.0},
                                                               {"size", {{"height", 2160}, {"width", 3840}}}}));
  EXPECT_EQ(call("plugin:app|version").value, "1.2.3");
  EXPECT_EQ(call("plugin:app|identifier").value, "com.example.test");
}

TEST_F(CorePlugins, EventsGoToEveryPageOrToOneWindow) {
  // The answer to listen is the handler's own number, which the page passes back as eventId to
  // stop listening.
  EXPECT_EQ(call("plugin:event|listen", {{"event", "entry-submitted"}, {"handler", 7}}).value, 7);
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "entry-submitted"}, {"eventId", 7}}).value, nullptr);

  ASSERT_TRUE(
      call("plugin:event|emit_to", {{"event", "ping"}, {"payload", {{"n", 1}}}, {"target", {{"label", "floating"}}}})
          .ok);
  // A targeted event is recorded apart from the broadcast ones, so emitted must still be empty
  // here.
  ASSERT_EQ(app_.emitted_to.size(), 1u);
  EXPECT_EQ(app_.emitted_to[0].label, "floating");
  EXPECT_EQ(app_.emitted_to[0].event, "ping");
  EXPECT_EQ(app_.emitted_to[0].payload, json({{"n", 1}}));
  EXPECT_TRUE(app_.emitted.empty());

  // The target kind Any turns emit_to into a broadcast, and the missing payload arrives as null;
  // both show in the list below.
  ASSERT_TRUE(call("plugin:event|emit_to", {{"event", "all"}, {"target", {{"kind", "Any"}}}}).ok);
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "again"}, {"payload", "x"}}).ok);
  EXPECT_EQ(app_.emitted, (std::vector<std::pair<std::string, json>>{{"all", nullptr}, {"again", "x"}}));

  struct Case {
    json args;
    std::string error;
  };
  // A label must name an existing window, the target must be given and have a usable form, and the
  // event name must not be empty.
  const Case cases[] = {
      {{{"event", "e"}, {"target", {{"label", "nowhere"}}}}, "window not found: nowhere"},
      {{{"event", "e"}, {"target", 5}}, "invalid event target"},
      {{{"event", "e"}}, "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {{{"event", ""}, {"target", {{"kind", "Any"}}}},
       "invalid args `event` for command `emit_to`: expected an event name"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("plugin:event|emit_to", c.args).error, c.error) << c.args.dump();
  // Still the one event from above: no refused call was recorded as sent to a window.
  EXPECT_EQ(app_.emitted_to.size(), 1u);
}

// The shell can replace a core plugin by registering its own under the same name first;
// registering the core ones must then leave it in place.
TEST(CorePluginRegistration, AShellPluginOfTheSameNameStays) {
  struct Own final : sw::fw::Plugin {
    std::string name() const override { return "window"; }
    // Takes every command of the plugin and returns true for handled, so an answer of "own" proves
    // that the call came here.
    bool handle(sw::fw::App&, const std::string&, sw::fw::Invocation& call) override {
      call.responder->resolve("own");
      return true;
    }
  };
  sw::fw::Builder builder;
  // Must come before the core plugins are registered, as the name is already taken when they are
  // added.
  builder.plugin(std::make_unique<Own>());
  MemoryApp app(builder, context());
  sw::fw::register_core_plugins(builder);
  // Own, event and app make three; a second plugin called window would make four.
  EXPECT_EQ(builder.plugins().size(), 3u);
  EXPECT_EQ(app.call("plugin:window|hide").value, "own");
  // The other core plugins work as usual beside the replacement.
  EXPECT_EQ(app.call("plugin:app|name").value, "Scribwell");
}

}  // namespace
