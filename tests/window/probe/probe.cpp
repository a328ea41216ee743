// Runs the GTK backend with the two windows of the program, an inline page and
// a few commands, so the backend can be tried before the shell exists.
#include <cstdio>
#include <cstdlib>

#include "framework/backend.hpp"

using namespace sw::fw;

namespace {

// Builder holds the behaviour (command handler and window events) and Context the data (windows,
// assets, permissions); main fills both and hands them to run, whose result becomes the exit
// status. The handler and the window events meet in the window labelled "floating", which is
// looked up anew each time and skipped if absent.
const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>probe</title>
<style>html,body{margin:0;background:#fafafa}</style></head>
<body><div id="root" data-sw-drag-region style="width:100vw;height:100vh">probe</div></body></html>)";

void place_ball(App& app) {
  Window* f = app.window("floating");
  if (!f) return;
  auto ms = app.monitors();
  if (!ms.empty()) {
    const auto& m = ms.front();
    // The offsets are the 72 ball plus margins of 16 and 32, scaled: a 1920x1080 monitor at factor
    // 1 gives (1832, 976). The clamp keeps a tiny monitor from giving negative coordinates.
    f->set_position({std::max(0, int(m.size.width - 88 * m.scale_factor)), std::max(0, int(m.size.height - 104 * m.scale_factor))});
  }
  f->set_size({72, 72});
}

}  // namespace

int main() {
  Builder builder;
  builder.process_facility();
  builder.invoke_handler([](App& app, Invocation& call) {
    // The comma answers the call first, then returns true to mark the command as handled; the
    // final false is for names not matched here.
    if (call.command == "get_app_version") return call.responder->resolve("2.9.2"), true;
    if (call.command == "open_url") {
      if (!call.args.contains("url"))
        return call.responder->reject("invalid args `url` for command `open_url`: command open_url missing required key url"), true;
      return call.responder->resolve(nullptr), true;
    }
    if (call.command == "expand_floating") {
      if (Window* f = app.window("floating")) {
        f->set_size({400, 620});
        f->set_resizable(false);
        if (auto m = app.primary_monitor()) f->set_position({m->size.width - 416, m->size.height - 652});
      }
      return call.responder->resolve(nullptr), true;
    }
    if (call.command == "collapse_floating") {
      place_ball(app);
      return call.responder->resolve(nullptr), true;
    }
    if (call.command == "submit_from_floating") {
      app.emit("entry-submitted", nullptr);
      return call.responder->resolve(nullptr), true;
    }
    return false;
  });
  builder.setup([](App& app) {
    Window* main = app.window("main");
    if (!main) return;
    main->on_event([&app](const WindowEvent& e) {
      Window* f = app.window("floating");
      if (!f) return;
      // A 0x0 resize is taken as the main window being minimised. The ball is placed before it is
      // shown, so that it doesn't appear elsewhere first.
      if (e.kind == WindowEventKind::Resized && e.size.width == 0 && e.size.height == 0) {
        place_ball(app);
        f->show();
      } else if ((e.kind == WindowEventKind::Resized && e.size.width != 0) || e.kind == WindowEventKind::Focused) {
        f->hide();
      }
    });
  });

  Context c;
  c.product_name = "Scribwell";
  c.version = "2.9.2";
  c.identifier = "com.vantelo.scribwell";
  WindowDesc main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Scribwell - Scribwell";
  main.width = 1280;
  main.height = 800;
  main.min_width = 900;
  main.min_height = 600;
  main.center = true;
  main.maximized = true;
  WindowDesc floating;
  floating.label = "floating";
  floating.url = "/index.html?mode=floating";
  floating.title = "快捷录入";
  floating.width = floating.height = 72;
  floating.resizable = false;
  floating.transparent = true;
  floating.visible = false;
  floating.decorations = false;
  floating.always_on_top = true;
  floating.skip_taskbar = true;
  floating.shadow = false;
  // Only the presence of the variable counts, so even PROBE_OPAQUE=0 applies. Both overrides must
  // precede the copy into c.windows.
  if (std::getenv("PROBE_OPAQUE")) floating.transparent = false;
  if (std::getenv("PROBE_SHOWN")) floating.visible = true;
  c.windows = {main, floating};
  c.assets = [](const std::string& path) -> std::optional<AssetResponse> {
    if (path.starts_with("/missing")) return std::nullopt;
    // Both window URLs get this same page, whatever the query. Its style block and style attribute
    // need 'unsafe-inline' to take effect.
    return AssetResponse{200, "text/html", kPage, {{"Content-Security-Policy", "default-src 'self'; style-src 'self' 'unsafe-inline'"}}};
  };
  c.permissions = [](const std::string& cmd, const std::string&, const std::string&, bool local) {
    // Callers that aren't local are refused everything; local ones are refused just this command,
    // which gives the page a denial to try.
    return local && cmd != "plugin:window|set_size";
  };
  RunResult r = run(builder, std::move(c));
  if (!r.ok) {
    std::fprintf(stderr, "probe: %s\n", r.error.c_str());
    // 101 marks a failed run, apart from the program's own exit code below.
    return 101;
  }
  return r.exit_code;
}
