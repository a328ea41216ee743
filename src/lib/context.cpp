/*
 * Builds the one fw::Context the framework starts from: identity, windows, icon, page assets,
 * command permissions and plugin settings. build_app_context calls the window and icon builders,
 * then wraps the assets and the permission table in callbacks that run after it has returned, so
 * each callback shares ownership of its data. An exception inside a callback ends as a plain
 * refusal: no asset, or not allowed.
 */
#include "lib/context.hpp"

#include <memory>

#include "lib/commands.hpp"
#include "lib/permissions.hpp"
#include "lib/settings.hpp"
#include "lib/sync_origin.hpp"

namespace sw {

std::vector<fw::WindowDesc> window_descriptions() {
  fw::WindowDesc main;
  // floating.cpp finds both windows by label, so "main" and "floating" have to match the names
  // used there.
  main.label = "main";
  main.url = "index.html";
  main.title = "Scribwell";
  main.width = 1280;
  main.height = 800;
  main.min_width = 900;
  main.min_height = 600;
  main.center = true;
  main.maximized = true;
  main.devtools = false;

  fw::WindowDesc floating;
  floating.label = "floating";
  floating.url = "/index.html?mode=floating";
  floating.title = "快捷录入";
  floating.width = 72;
  floating.height = 72;
  floating.resizable = false;
  floating.transparent = true;
  // Stays hidden until show_floating_ball runs, when the main window reports a size of 0 × 0; the
  // 72 × 72 above is that ball's size.
  floating.visible = false;
  floating.decorations = false;
  floating.always_on_top = true;
  floating.skip_taskbar = true;
  floating.shadow = false;

  return {main, floating};
}

// 32 × 32 RGBA: a rounded blue tile with three white lines, the entries of a log.
fw::WindowIcon window_icon() {
  constexpr int N = 32, R = 6;
  fw::WindowIcon icon{N, N, std::string(N * N * 4, '\0')};
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      // cx and cy measure how far a pixel lies inside a corner band, 0 between the bands: x = 0
      // gives 6, x = 5 gives 1, x = 26 gives 1, x = 31 gives 6. Pixel (0, 0) has 36 + 36 > 36 and
      // keeps its zero alpha; (6, 0) has 0 + 36 and is painted.
      const int cx = x < R ? R - x : (x >= N - R ? x - (N - R - 1) : 0);
      const int cy = y < R ? R - y : (y >= N - R ? y - (N - R - 1) : 0);
      if (cx * cx + cy * cy > R * R) continue;  // outside the rounded corner
      const bool line = (y >= 9 && y <= 11 && x >= 8 && x <= 23) || (y >= 15 && y <= 17 && x >= 8 && x <= 23) ||
                        (y >= 21 && y <= 23 && x >= 8 && x <= 17);
      auto* px = &icon.rgba[(static_cast<std::size_t>(y) * N + static_cast<std::size_t>(x)) * 4];
      px[0] = static_cast<char>(line ? 0xFF : 0x3B);
      px[1] = static_cast<char>(line ? 0xFF : 0x82);
      px[2] = static_cast<char>(line ? 0xFF : 0xF6);
      px[3] = static_cast<char>(0xFF);
    }
  }
  return icon;
}

fw::Context build_app_context(PageAssets assets) {
  fw::Context ctx;
  ctx.product_name = PRODUCT_NAME;
  ctx.version = APP_VERSION;
  ctx.identifier = APP_IDENTIFIER;
  ctx.windows = window_descriptions();
  ctx.scheme = "app";
  ctx.icon = window_icon();

  auto set = std::make_shared<const PageAssets>(std::move(assets));
  // Both are called from the framework's C callbacks: nothing may escape them.
  ctx.assets = [set](const std::string& path) noexcept -> std::optional<fw::AssetResponse> {
    try {
      // The policy and the sync origin are asked for anew at each request, not fixed when the
      // context is built.
      return serve_asset(*set, configured_policy(), path, admitted_sync_origin());
    } catch (...) {
      return std::nullopt;
    }
  };

  auto table = std::make_shared<const CommandPermissionTable>(build_permission_table());
  ctx.permissions = [table](const std::string& command, const std::string& window, const std::string& webview,
                            bool local) noexcept {
    try {
      return table->allows(command, window, webview, local);
    } catch (...) {
      return false;
    }
  };

  ctx.plugin_settings = fw::json::object();
  ctx.plugin_settings["updater"] = {
      {"endpoints", fw::json::array({settings::update_manifest_url()})},
      {"pubkey", settings::updater_pubkey()},
      {"windows", {{"installMode", "basicUi"}}},
  };
  ctx.automation = settings::automation();
  ctx.exit_refusal = settings::exit_refusal();
  return ctx;
}

}  // namespace sw
