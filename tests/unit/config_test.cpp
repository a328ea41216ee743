/*
 * Builds the application context from the embedded assets and pins what it holds: the identity,
 * the two windows, the updater's settings, the pages and the permission answers. Environment
 * variables are set through ScopedEnv before the context or setting under test is read, so each
 * expectation shows whether that variable counts. The last test goes further and runs the whole
 * shell on the in-memory backend, then inspects the app that the run leaves behind.
 */
#include <gtest/gtest.h>

#include "framework/backend.hpp"
#include "lib/commands.hpp"
#include "lib/context.hpp"
#include "lib/run.hpp"
#include "lib/settings.hpp"
#include "support/shell.hpp"

namespace {

using sw::test::ScopedEnv;

TEST(Config, Identity) {
  const auto ctx = sw::build_app_context(sw::embedded_assets());
  EXPECT_EQ(ctx.product_name, "Scribwell");
  EXPECT_EQ(ctx.version, sw::APP_VERSION);
  EXPECT_EQ(ctx.identifier, "com.vantelo.scribwell");
  EXPECT_EQ(ctx.scheme, "app");
  ASSERT_TRUE(ctx.icon.has_value());
  EXPECT_EQ(ctx.icon->width, 32);
  EXPECT_EQ(ctx.icon->height, 32);
  // 32 x 32 pixels of four bytes each, red, green, blue and alpha.
  EXPECT_EQ(ctx.icon->rgba.size(), 4096u);
  EXPECT_EQ(ctx.icon->rgba[3], 0);  // the rounded corner is transparent
  // Alpha of the pixel in row 16, column 16: (16 * 32 + 16) * 4 + 3 = 2115. The middle is opaque.
  EXPECT_EQ(ctx.icon->rgba[(16 * 32 + 16) * 4 + 3], '\xff');
}

TEST(Config, WindowDescriptions) {
  const auto windows = sw::window_descriptions();
  // Fatal, since both entries are indexed below; main comes first and floating second.
  ASSERT_EQ(windows.size(), 2u);
  const auto& m = windows[0];
  EXPECT_EQ(m.label, "main");
  EXPECT_EQ(m.url, "index.html");
  EXPECT_EQ(m.title, "Scribwell");
  EXPECT_EQ(m.width, 1280);
  EXPECT_EQ(m.height, 800);
  EXPECT_EQ(m.min_width, 900);
  EXPECT_EQ(m.min_height, 600);
  EXPECT_FALSE(m.max_width || m.max_height || m.x || m.y);
  EXPECT_TRUE(m.center && m.resizable && m.maximized && m.visible && m.decorations && m.shadow && m.focus);
  EXPECT_FALSE(m.transparent || m.always_on_top || m.skip_taskbar || m.fullscreen || m.zoom_hotkeys_enabled);
  // An optional: main says false outright, while floating leaves it unset. An unset value would
  // not equal false here.
  EXPECT_EQ(m.devtools, false);

  const auto& f = windows[1];
  EXPECT_EQ(f.label, "floating");
  EXPECT_EQ(f.url, "/index.html?mode=floating");
  EXPECT_EQ(f.title, "快捷录入");
  EXPECT_EQ(f.width, 72);
  EXPECT_EQ(f.height, 72);
  EXPECT_FALSE(f.min_width || f.min_height);
  EXPECT_FALSE(f.center || f.resizable || f.maximized || f.visible || f.decorations || f.shadow);
  EXPECT_TRUE(f.transparent && f.always_on_top && f.skip_taskbar && f.focus && f.create);
  EXPECT_FALSE(f.devtools.has_value());
  EXPECT_FALSE(f.zoom_hotkeys_enabled);
}

TEST(Config, UpdaterSettings) {
  {
    const auto ctx = sw::build_app_context(sw::embedded_assets());
    const auto& u = ctx.plugin_settings.at("updater");
    ASSERT_EQ(u.at("endpoints").size(), 1u);
    const std::string endpoint = u.at("endpoints")[0];
    // Only the scheme and the path are pinned, so the host can change without touching this test.
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_TRUE(endpoint.ends_with("/api/update/latest.json")) << endpoint;
    EXPECT_EQ(u.at("windows"), sw::fw::json({{"installMode", "basicUi"}}));
    EXPECT_EQ(u.at("pubkey"), sw::settings::updater_pubkey());
    EXPECT_EQ(ctx.plugin_settings.size(), 1u);
  }
  // The shipped program's trust anchors and switches are its own: whoever sets
  // the user's environment cannot replace them.
  const auto before = sw::build_app_context(sw::embedded_assets()).plugin_settings;
  // These four are set after the first context was built, so the comparison below is between
  // settings read without them and with them.
  ScopedEnv endpoint("SW_UPDATE_ENDPOINT", "http://127.0.0.1:1/latest.json");
  ScopedEnv key("SW_UPDATER_PUBKEY", "a2V5");
  ScopedEnv automation("SW_AUTOMATION", "1");
  ScopedEnv exit("SW_TEST_REFUSE_EXIT", "no");
  // The expectations below are for the shipped variant only, so the test stops here in any other.
  ASSERT_FALSE(sw::settings::test_variant());
  const auto ctx = sw::build_app_context(sw::embedded_assets());
  EXPECT_EQ(ctx.plugin_settings, before);
  EXPECT_FALSE(ctx.automation);
  EXPECT_FALSE(ctx.exit_refusal);
}

TEST(Config, SettingsDefaultsAndOverrides) {
  {
    ScopedEnv a("SW_CONTENT_BASE_URL", std::nullopt);
    EXPECT_TRUE(sw::settings::content_base_url().starts_with("https://"));
    // The requests append their own query, beginning with ?act=, so the base must not bring one.
    EXPECT_EQ(sw::settings::content_base_url().find('?'), std::string::npos);
  }
  ScopedEnv a("SW_CONTENT_BASE_URL", "http://127.0.0.1:5/c");
  EXPECT_EQ(sw::settings::content_base_url(), "http://127.0.0.1:5/c");
}

TEST(Config, ContextServesThePagesAndChecksPermissions) {
  const auto ctx = sw::build_app_context(sw::embedded_assets());
  // The query has to be ignored in the lookup, or the floating window's URL would find no page.
  const auto shell = ctx.assets("/index.html?mode=floating");
  ASSERT_TRUE(shell.has_value());
  EXPECT_EQ(shell->mime, "text/html");
  ASSERT_EQ(shell->headers.size(), 1u);
  EXPECT_TRUE(ctx.assets("/").has_value());
  // Permission depends on command and window: floating may ask for an update check, but install is
  // refused even to main.
  EXPECT_TRUE(ctx.permissions("plugin:updater|check", "floating", "floating", true));
  EXPECT_FALSE(ctx.permissions("plugin:updater|install", "main", "main", true));
}

TEST(Config, RunRegistersTheShellAndRunsSetupOnce) {
  // The in-memory backend's loop returns at once.
  sw::test::TempDir home;
  // Keeps what the shell stores during the run in a temporary folder.
  ScopedEnv appdata("APPDATA", home.path().string());
  sw::fw::Builder builder;
  const auto result = sw::run_shell(builder);
  ASSERT_TRUE(result) << sw::test::failure(result);
  EXPECT_EQ(*result, 0);
  auto* app = sw::fw::memory::last_run_app();
  ASSERT_NE(app, nullptr);
  // Exactly one: setup running twice would add a second listener.
  EXPECT_EQ(app->memory_window("main")->listener_count(), 1u);
  EXPECT_EQ(app->call("get_app_version").value, sw::APP_VERSION);
}

}  // namespace
