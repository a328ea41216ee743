/*
 * Checks which commands a page may call, from the built permission table up to a call through the
 * shell's bridge. Most tests ask one shared table, whose keys have the form "plugin:name|command"
 * and whose grants list window and webview patterns. The glob test fills a small table of its own,
 * and the last test sends real calls to tell a refusal from a command that is merely unknown. The
 * exact counts make any added or lost grant show up as a failure, so a deliberate change to the
 * permissions has to change them too.
 */
#include <gtest/gtest.h>

#include "lib/permissions.hpp"
#include "support/shell.hpp"

namespace {

// Built on first use and then shared; it is const, so no test can alter it for the next.
const sw::CommandPermissionTable& table() {
  static const auto t = sw::build_permission_table();
  return t;
}

// Uses one label for both the window and the webview, and asks as a local page.
bool allowed(const std::string& command, const std::string& window = "main") {
  return table().allows(command, window, window, true);
}

TEST(Permissions, TableShape) {
  const auto& t = table();
  std::size_t grants = 0;
  std::map<std::string, int> per_plugin;
  for (const auto& [key, list] : t.allowed) {
    grants += list.size();
    const auto bar = key.find('|');
    ASSERT_TRUE(key.starts_with("plugin:") && bar != std::string::npos) << key;
    // The 7 is the length of "plugin:". For "plugin:window|hide" the bar is at 13, so substr(7, 6)
    // gives "window".
    ++per_plugin[key.substr(7, bar - 7)];
    for (const auto& g : list) {
      EXPECT_TRUE(g.local_origin);
      EXPECT_EQ(g.window_patterns, (std::vector<std::string>{"floating", "main"}));
      EXPECT_TRUE(g.webview_patterns.empty());
    }
  }
  EXPECT_EQ(t.allowed.size(), 101u);
  // Three more grants than commands, because the three commands checked at the end of this test
  // are each granted twice. The counts per plugin are of commands, so they add up to 101.
  EXPECT_EQ(grants, 104u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_FALSE(t.check_app_commands);
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"updater", 2},
                                                    {"webview", 4},
                                                    {"window", 35}}));
  for (const std::string twice : {"plugin:event|emit", "plugin:event|listen", "plugin:window|is_minimized"}) {
    EXPECT_EQ(t.allowed.at(twice).size(), 2u) << twice;
  }
}

TEST(Permissions, GrantedAndRefused) {
  for (const std::string ok :
       {"plugin:window|hide", "plugin:window|show", "plugin:window|set_focus", "plugin:window|set_position",
        "plugin:window|set_always_on_top", "plugin:window|set_skip_taskbar", "plugin:window|unminimize",
        "plugin:window|is_minimized", "plugin:window|primary_monitor", "plugin:updater|check",
        "plugin:updater|download_and_install", "plugin:app|version", "plugin:event|listen", "plugin:event|unlisten",
        "plugin:path|join", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:webview|webview_size"}) {
    EXPECT_TRUE(allowed(ok)) << ok;
    EXPECT_TRUE(allowed(ok, "floating")) << ok;
  }
  // Matching is exact: another case, a trailing space or a missing command part is refused. A
  // combined command doesn't bring its parts along either: the updater's download_and_install is
  // granted above, while download and install are refused here.
  for (const std::string no :
       {"plugin:window|set_size", "plugin:window|close", "plugin:window|minimize", "plugin:window|start_dragging",
        "plugin:updater|download", "plugin:updater|install", "plugin:app|default_window_icon", "plugin:app|app_hide",
        "plugin:app|app_show", "plugin:webview|create_webview_window", "plugin:Window|hide", "plugin:window|HIDE",
        "plugin:window|hide ", "plugin:shell|open", "plugin:window"}) {
    EXPECT_FALSE(allowed(no)) << no;
  }
}

TEST(Permissions, OnlyLocalPagesOfTheTwoWindows) {
  const auto& t = table();
  // The same command passes for "main" on a local page, so each refusal here comes from the one
  // thing changed: the origin, or the label. Wildcards count only in a grant's patterns; a window
  // labelled "main*" matches nothing.
  EXPECT_FALSE(t.allows("plugin:window|hide", "main", "main", false));
  EXPECT_FALSE(t.allows("plugin:window|hide", "other", "other", true));
  EXPECT_FALSE(t.allows("plugin:window|hide", "main*", "x", true));
  // Application commands bypass the table for local pages only.
  EXPECT_TRUE(t.allows("get_app_version", "other", "other", true));
  EXPECT_FALSE(t.allows("get_app_version", "main", "main", false));
}

TEST(Permissions, WindowPatternsAreGlobs) {
  sw::CommandPermissionTable t;
  // A grant holds if either list matches. Here the window pattern is enough although the webview
  // is "x", and below a webview pattern is enough for any window.
  t.allowed["plugin:window|hide"] = {sw::CommandGrant{true, {"pop-*"}, {}}};
  EXPECT_TRUE(t.allows("plugin:window|hide", "pop-1", "x", true));
  EXPECT_FALSE(t.allows("plugin:window|hide", "main", "x", true));
  t.allowed["plugin:window|show"] = {sw::CommandGrant{true, {}, {"view-?"}}};
  EXPECT_TRUE(t.allows("plugin:window|show", "any", "view-2", true));
}

TEST(Permissions, TheContextCheckAnswersThroughTheBridge) {
  sw::test::ShellApp shell;
  const auto refused = shell->call("plugin:window|set_size", {{"width", 10}});
  EXPECT_FALSE(refused.ok);
  // The page gets the refused command's name in the error, which the next call's "not found" has
  // to stay distinct from.
  EXPECT_NE(refused.error.find("plugin:window|set_size"), std::string::npos) << refused.error;
  // Allowed, but no plugin of that name is registered here: past the check, then unknown.
  const auto passed = shell->call("plugin:path|join");
  EXPECT_EQ(passed.error, "Command plugin:path|join not found");
}

}  // namespace
