/*
 * Fires events on the main window and calls the window commands, then reads recorded operations,
 * sizes and positions from windows held in memory. The setup puts one listener on main: minimising
 * main shows the ball, and restoring or focusing it hides the floating window. Expanding and
 * collapsing turn that same window into a 400x620 panel or a 72x72 ball, both multiplied by the
 * scale factor. Both sit at the bottom right of the work area, 16 units from the side and 32 from
 * the bottom before scaling. Operations are compared as ordered lists, so their order is part of
 * what is tested.
 */
#include <gtest/gtest.h>

#include "lib/commands.hpp"
#include "support/shell.hpp"

namespace {

using sw::fw::Monitor;
using sw::fw::PhysicalPosition;
using sw::fw::PhysicalSize;
using sw::fw::WindowEvent;
using sw::fw::WindowEventKind;
using sw::test::ShellApp;
using Ops = std::vector<std::string>;

Monitor monitor(int w, int h, double scale, int x = 0) { return {"m", {x, 0}, {w, h}, scale}; }

// A resize to 0x0 is what the watcher takes for a minimised main window; the tests below use it to
// bring up the ball.
WindowEvent resized(int w, int h) { return {WindowEventKind::Resized, {w, h}, {}}; }
WindowEvent event(WindowEventKind kind) { return {kind, {}, {}}; }

sw::fw::memory::MemoryWindow& floating(ShellApp& s) { return *s->memory_window("floating"); }
sw::fw::memory::MemoryWindow& main_window(ShellApp& s) { return *s->memory_window("main"); }

TEST(Floating, StartsHiddenWithTheWatcherOnMain) {
  ShellApp shell;
  EXPECT_EQ(shell->windows().size(), 2u);
  EXPECT_TRUE(main_window(shell).visible);
  EXPECT_FALSE(floating(shell).visible);
  EXPECT_EQ(floating(shell).size, (PhysicalSize{72, 72}));
  // The listener count shows that the setup hook has run and watches main, not the floating
  // window.
  EXPECT_EQ(main_window(shell).listener_count(), 1u);
  EXPECT_EQ(floating(shell).listener_count(), 0u);
}

TEST(Floating, PlacementAtScaleOneTwoAndOneAndAHalf) {
  struct Case {
    Monitor m;
    PhysicalPosition ball;
    PhysicalSize ball_size;
    PhysicalPosition panel;
    PhysicalSize panel_size;
  };
  // At scale 1.5 the ball is 72 * 1.5 = 108 wide, so x is 2560 - 108 - 24 = 2428 and y is 1440 -
  // 108 - 48 = 1284. On the 80x90 monitor the same sum gives 80 - 72 - 16 = -8, which is raised to
  // 0.
  const Case cases[] = {
      {monitor(1920, 1080, 1.0), {1832, 976}, {72, 72}, {1504, 428}, {400, 620}},
      {monitor(3840, 2160, 2.0), {3664, 1952}, {144, 144}, {3008, 856}, {800, 1240}},
      {monitor(2560, 1440, 1.5), {2428, 1284}, {108, 108}, {1936, 462}, {600, 930}},
      {monitor(80, 90, 1.0), {0, 0}, {72, 72}, {0, 0}, {400, 620}},  // smaller than the offsets
  };
  for (const auto& c : cases) {
    // The second argument is the index of the primary monitor in the list; std::nullopt stands for
    // none.
    ShellApp shell({c.m}, 0);
    auto& f = floating(shell);
    main_window(shell).fire(resized(0, 0));
    // Position and size come before show, so the ball first appears where it belongs.
    EXPECT_EQ(f.ops, (Ops{"set_position " + std::to_string(c.ball.x) + "," + std::to_string(c.ball.y),
                          "set_size " + std::to_string(c.ball_size.width) + "x" + std::to_string(c.ball_size.height),
                          "show"}));
    EXPECT_TRUE(f.visible);

    f.ops.clear();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(shell->call("expand_floating").ok);
    const std::string err = testing::internal::GetCapturedStderr();
    // Expanding and collapsing set the size first and the position last, the reverse of showing
    // the ball. The window is visible all the while, and no show or hide is recorded.
    EXPECT_EQ(f.ops, (Ops{"set_size " + std::to_string(c.panel_size.width) + "x" + std::to_string(c.panel_size.height),
                          "set_resizable false",
                          "set_position " + std::to_string(c.panel.x) + "," + std::to_string(c.panel.y)}));
    char line[128];
    std::snprintf(line, sizeof line, "[expand_floating] monitor=%dx%d sf=%.2f -> pos=(%d,%d)\n", c.m.size.width,
                  c.m.size.height, c.m.scale_factor, c.panel.x, c.panel.y);
    EXPECT_EQ(err, line);
    EXPECT_TRUE(f.visible);  // neither shown nor hidden

    f.ops.clear();
    EXPECT_TRUE(shell->call("collapse_floating").ok);
    EXPECT_EQ(f.ops, (Ops{"set_size " + std::to_string(c.ball_size.width) + "x" + std::to_string(c.ball_size.height),
                          "set_resizable false",
                          "set_position " + std::to_string(c.ball.x) + "," + std::to_string(c.ball.y)}));
  }
}

TEST(Floating, ExpandLogLineAtScaleOne) {
  ShellApp shell;
  testing::internal::CaptureStderr();
  sw::expand_floating(*shell);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[expand_floating] monitor=1920x1080 sf=1.00 -> pos=(1504,428)\n");
}

// The corner is that of the work area of the monitor main is on, its origin included.
TEST(Floating, BallAndPanelOnTheWorkAreaOfMainsMonitor) {
  const Monitor left{"left", {-1280, 0}, {1280, 1024}, 1.0};
  const Monitor centre{"centre", {0, 0}, {1920, 1080}, 1.0, {0, 0}, {1920, 1040}};  // a 40-pixel panel at the bottom
  const Monitor right{"right", {1920, 0}, {1280, 1024}, 1.0, {1920, 24}, {1280, 1000}};  // a panel on top
  struct Case {
    PhysicalPosition main_at;
    PhysicalPosition ball, panel;
  };
  // On right, the ball's x is 1920 + 1280 - 72 - 16 = 3112 and its y is 24 + 1000 - 72 - 32 = 920.
  // On centre, the work area ends at 1040, which gives y = 1040 - 72 - 32 = 936. left names no
  // work area and is measured by its full size: x = -1280 + 1280 - 72 - 16 = -88.
  const Case cases[] = {
      {{320, 140}, {1832, 936}, {1504, 388}},
      {{2000, 100}, {3112, 920}, {2784, 372}},
      {{-1000, 200}, {-88, 920}, {-416, 372}},
      {{5000, 5000}, {1832, 936}, {1504, 388}},  // off every monitor: the primary one
  };
  for (const auto& c : cases) {
    // centre is the primary monitor but not the first in the list, so the last row tells the two
    // choices apart.
    ShellApp shell({right, centre, left}, 1);
    main_window(shell).position = c.main_at;
    main_window(shell).size = {1280, 800};
    auto& f = floating(shell);
    main_window(shell).fire(resized(0, 0));
    EXPECT_EQ(f.position, c.ball) << c.main_at.x;
    testing::internal::CaptureStderr();
    sw::expand_floating(*shell);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.position, c.panel) << c.main_at.x;
    sw::collapse_floating(*shell);
    EXPECT_EQ(f.position, c.ball) << c.main_at.x;
  }
}

TEST(Floating, WithoutMonitorsThePositionStays) {
  ShellApp shell({}, std::nullopt);
  auto& f = floating(shell);
  f.position = {10, 20};
  f.scale = 2.0;  // sizes then follow the window's own factor
  main_window(shell).fire(resized(0, 0));
  // With no monitor there is no corner to work out, so set_position is missing, but sizing and
  // showing still happen: 72 * 2.0 = 144.
  EXPECT_EQ(f.ops, (Ops{"set_size 144x144", "show"}));

  f.ops.clear();
  testing::internal::CaptureStderr();
  sw::expand_floating(*shell);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[expand_floating] WARNING: no primary monitor found\n");
  // The panel is still resized to 400 * 2 by 620 * 2 after the warning, and it opens where the
  // window already stood.
  EXPECT_EQ(f.ops, (Ops{"set_size 800x1240", "set_resizable false"}));

  f.ops.clear();
  sw::collapse_floating(*shell);
  EXPECT_EQ(f.ops, (Ops{"set_size 144x144", "set_resizable false"}));
  EXPECT_EQ(f.position, (PhysicalPosition{10, 20}));
}

TEST(Floating, MonitorsButNoPrimaryTakeMainsOrTheFirst) {
  // At 320,140 main lies on the monitor; at -5000,0 it lies on none, and the first in the list is
  // taken. Both lead to the same corner.
  for (const PhysicalPosition main_at : {PhysicalPosition{320, 140}, PhysicalPosition{-5000, 0}}) {
    ShellApp shell({monitor(1920, 1080, 1.0)}, std::nullopt);
    main_window(shell).position = main_at;
    testing::internal::CaptureStderr();
    sw::expand_floating(*shell);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[expand_floating] monitor=1920x1080 sf=1.00 -> pos=(1504,428)\n");
    EXPECT_EQ(floating(shell).size, (PhysicalSize{400, 620}));
    EXPECT_FALSE(floating(shell).resizable);
    sw::collapse_floating(*shell);
    EXPECT_EQ(floating(shell).position, (PhysicalPosition{1832, 976}));
  }
}

TEST(Floating, WatcherReactsToMinimiseRestoreAndFocusOnly) {
  ShellApp shell;
  auto& f = floating(shell);
  auto& m = main_window(shell);
  struct Step {
    WindowEvent e;
    bool visible_after;
  };
  // The steps share one shell and build on each other. The ball is already up during the Unfocused
  // to Destroyed steps, so these show that such events do not hide it. The second resize to 0x0
  // brings it back so that Focused has something to hide.
  const Step steps[] = {
      {resized(0, 0), true},
      {event(WindowEventKind::Unfocused), true},
      {event(WindowEventKind::Moved), true},
      {resized(0, 500), true},  // width 0 alone: nothing
      {event(WindowEventKind::ScaleFactorChanged), true},
      {event(WindowEventKind::ThemeChanged), true},
      {event(WindowEventKind::CloseRequested), true},
      {event(WindowEventKind::Destroyed), true},
      {resized(1280, 800), false},
      {resized(0, 0), true},
      {event(WindowEventKind::Focused), false},
  };
  for (const auto& s : steps) {
    m.fire(s.e);
    EXPECT_EQ(f.visible, s.visible_after) << static_cast<int>(s.e.kind);
  }
}

TEST(Floating, DraggedBallGoesBackToTheCorner) {
  ShellApp shell;
  auto& f = floating(shell);
  main_window(shell).fire(resized(0, 0));
  // Setting the field moves the window without going through the app, as a user's drag would. The
  // next minimise works out the corner anew instead of keeping this place.
  f.position = {300, 300};
  main_window(shell).fire(resized(0, 0));
  EXPECT_EQ(f.position, (PhysicalPosition{1832, 976}));
}

// The page may still show the panel it had open when main came back: every
// showing of the ball tells the pages that the floating window is the ball.
TEST(Floating, ShowingTheBallTellsThePagesItIsCollapsed) {
  ShellApp shell;
  EXPECT_TRUE(shell->call("expand_floating", sw::fw::json::object(), {"floating"}).ok);
  main_window(shell).fire(resized(1280, 800));
  EXPECT_FALSE(floating(shell).visible);
  // Neither expanding nor hiding has emitted anything, so the single event counted below comes
  // from showing the ball.
  ASSERT_TRUE(shell->emitted.empty());
  main_window(shell).fire(resized(0, 0));
  // The window was hidden as a panel; showing it again restores the ball's size as well as its
  // corner.
  EXPECT_EQ(floating(shell).size, (PhysicalSize{72, 72}));
  EXPECT_EQ(floating(shell).position, (PhysicalPosition{1832, 976}));
  ASSERT_EQ(shell->emitted.size(), 1u);
  EXPECT_EQ(shell->emitted[0].first, "floating-collapsed");
  EXPECT_TRUE(shell->emitted[0].second.is_null());
}

TEST(Floating, FailingOperationsDoNotStopTheRest) {
  ShellApp shell;
  auto& f = floating(shell);
  f.fail("set_position");
  f.fail("set_size");
  main_window(shell).fire(resized(0, 0));
  // Failed operations are recorded too, so three entries mean that show was still tried after
  // set_position and set_size had failed.
  EXPECT_EQ(f.ops.size(), 3u);
  EXPECT_TRUE(f.visible);
}

TEST(Floating, OpenQuickEntryFocusesMainHidesBallAndEmits) {
  ShellApp shell;
  auto& f = floating(shell);
  auto& m = main_window(shell);
  main_window(shell).fire(resized(0, 0));
  const auto a = shell->call("open_quick_entry");
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.value.is_null());
  EXPECT_EQ(m.ops, (Ops{"unminimize", "set_focus"}));
  EXPECT_FALSE(m.minimized);
  EXPECT_FALSE(f.visible);
  // The first of the two events is floating-collapsed from the minimise above; open-quick-entry is
  // the second.
  ASSERT_EQ(shell->emitted.size(), 2u);
  EXPECT_EQ(shell->emitted[1].first, "open-quick-entry");
  EXPECT_TRUE(shell->emitted[1].second.is_null());

  // Also when main is not minimised, without floating, and when the event bus fails.
  shell->remove_window("floating");
  shell->emit_error = "bus down";
  EXPECT_TRUE(shell->call("open_quick_entry").ok);
  // The event is recorded although the bus reports a failure, and the command still answers ok.
  // With the floating window gone, this call adds exactly one event.
  EXPECT_EQ(shell->emitted.size(), 3u);
}

TEST(Floating, SubmitFromFloatingEmitsToEveryPage) {
  ShellApp shell;
  const auto a = shell->call("submit_from_floating", sw::fw::json::object(), {"floating"});
  EXPECT_TRUE(a.ok);
  // The call names floating as its window, but the event goes out through the app, where pages
  // other than the sender can hear it.
  ASSERT_EQ(shell->emitted.size(), 1u);
  EXPECT_EQ(shell->emitted[0].first, "entry-submitted");
  EXPECT_TRUE(shell->emitted[0].second.is_null());
}

TEST(Floating, HideFloating) {
  ShellApp shell;
  // Shows the ball directly, without a minimised main, so that there is something to hide.
  sw::show_floating_ball(*shell);
  EXPECT_TRUE(shell->call("hide_floating").ok);
  EXPECT_FALSE(floating(shell).visible);
}

TEST(Floating, SetupHookWithoutMainDoesNothing) {
  sw::fw::Builder builder;
  // An empty context describes no windows, so the hook finds no main to put its listener on.
  auto ctx = sw::fw::Context{};
  sw::fw::memory::MemoryApp app(builder, ctx);
  EXPECT_NO_THROW(sw::setup_hook(app));
}

}  // namespace
