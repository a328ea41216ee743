#include "gtk.app.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "framework/page_scripts.hpp"
#include "framework/records/webkit.hpp"
#include "framework/plugins/plugins.hpp"
#include "g_signal.hpp"
#include "gtk.instance.hpp"
#include "gtk.profile.hpp"
#include "gtk.protocol.hpp"
#include "gtk.webview.hpp"

namespace sw::fw::gtk {

namespace {

std::string dispatch_script(const std::string& event, const json& payload) {
  const auto dump = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
  return "window.__SW__&&window.__SW__.__dispatch(" + dump(event) + "," + dump(payload) + ");";
}

Monitor monitor_of(GdkMonitor* m) {
  GdkRectangle r{}, work{};
  gdk_monitor_get_geometry(m, &r);
  gdk_monitor_get_workarea(m, &work);
  const int s = std::max(1, gdk_monitor_get_scale_factor(m));
  const char* model = gdk_monitor_get_model(m);
  return Monitor{model ? model : "", {r.x * s, r.y * s},       {r.width * s, r.height * s},
                 double(s),          {work.x * s, work.y * s}, {work.width * s, work.height * s}};
}

void on_main_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, GtkApp* app) noexcept {
  guard("web-process-terminated", [&] {
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) app->tell_main_page(PageState::Failed);
  });
}

// A polite end (a session that logs out, a kill without -9) goes the way a
// closed window does, so that every received write is committed first.
gboolean on_end_signal(gpointer app) noexcept {
  guard("end signal", [&] { static_cast<GtkApp*>(app)->end_politely(); });
  return G_SOURCE_CONTINUE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, GtkApp* app) noexcept {
  return guard<WebKitWebView*>("create-web-view", nullptr, [&] { return app->main_view(); });
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, GtkApp* self) noexcept {
  guard("automation-started", [&] {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context().product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(self->context().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    connect(session, "create-web-view", on_create_web_view, self);
  });
}

}  // namespace

GtkApp::GtkApp(Builder& builder, Context context) : builder_(builder), context_(std::move(context)) {}

GtkApp::~GtkApp() {
  quitting_ = true;
  if (spare_boot_.first) webkit_user_script_unref(spare_boot_.first);
  if (load_timer_) g_source_remove(load_timer_);
  for (auto& w : windows_) w->destroy();
  windows_.clear();
}

Result<int> GtkApp::run() {
  set_main_thread();
  automation_ = context_.automation;
  // A remote inspector would open the pages to any local process.
  if (!automation_) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // GTK 3 can neither place windows nor see them minimised on Wayland.
  gdk_set_allowed_backends("x11");

  // A profile of another user is not used: the pages then keep their storage
  // in memory, and without its folder there is no instance to hand over to.
  const std::string profile = profile_data_dir(context_.product_name);
  const Status claimed = claim_profile_dir(context_.product_name);
  std::optional<SingleInstance> instance;
  if (claimed.ok()) {
    instance.emplace(profile);
    if (!instance->primary()) {
      instance->ask_to_present();
      return 0;
    }
  }
  if (builder_.profile_hook()) guard("profile hook", [&] { builder_.profile_hook()(profile, claimed); });
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the X display"};
  // The records open, and the first page's texts are made, on a worker while
  // GTK and WebKit set up and the first page's web process starts: for a heavy
  // user's years of entries each takes about as long.
  opening_ = workers_.run([this, profile, claimed] {
    Opening o;
    o.opened = open_records(profile, claimed);
    if (o.opened.store)
      o.boot = records::boot_script(o.opened.store.get(), o.opened.report, records::Pages::Boot::Ahead, &o.seq);
    post_main([this] { records_opened(); });
    return o;
  });
  g_unix_signal_add(SIGTERM, on_end_signal, this);
  g_unix_signal_add(SIGHUP, on_end_signal, this);

  std::string error;
  if (!create_web_context(claimed.ok(), error)) return Error{"Failed to setup app: " + error};
  register_core_plugins(builder_);
  page_scripts_.emplace_back(page_interface_script());
  page_scripts_.emplace_back(storage_page_script());
  for (auto& p : builder_.plugins()) {
    if (std::string s = p->page_script(); !s.empty()) page_scripts_.push_back(std::move(s));
  }

  WebKitWebView* first = nullptr;
  for (const WindowDesc& desc : context_.windows) {
    if (!desc.create) continue;
    if (window(desc.label)) return Error{"Failed to setup app: two windows are labelled " + desc.label};
    auto win = std::make_unique<GtkWin>(*this, desc);
    if (Status created = win->create(first); !created.ok())
      return Error{"Failed to setup app: " + created.error().message};
    if (!first) first = win->view();
    windows_.push_back(std::move(win));
  }
  if (windows_.empty()) return Error{"Failed to setup app: no window to create"};
  // The first page loads meanwhile; it waits for its texts.
  windows_.front()->expect_boot();
  load_pages();

  if (instance) {
    instance->listen([this] {
      if (windows_.empty() || !windows_.front()->alive()) return;
      GtkWin& main = *windows_.front();
      (void)main.show();
      (void)main.unminimize();
      main.present();
    });
  }

  for (auto& p : builder_.plugins()) guard("plugin setup", [&] { p->setup(*this); });
  if (builder_.setup_hook()) guard("setup hook", [&] { builder_.setup_hook()(*this); });

  if (!quitting_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  quitting_ = true;
  for (auto& w : windows_) w->destroy();
  records_opened();
  // Every write a page was told of, or is waiting on, reaches the disk before the process ends.
  pages_->close();
  // Work still running (a request, a download) breaks off; its answer has no page left.
  workers_.drain();
  return exit_code_;
}

bool GtkApp::create_web_context(bool persistent, std::string& error) {
  const std::string data = profile_data_dir(context_.product_name);
  const std::string cache = profile_cache_dir(context_.product_name);
  auto manager = g_ptr<WebKitWebsiteDataManager>::adopt(
      persistent ? webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                   cache.c_str(), nullptr)
                 : webkit_website_data_manager_new_ephemeral());
  if (!manager) {
    error = "cannot open the web profile in " + data;
    return false;
  }
  web_context_ = g_ptr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitWebContext* ctx = web_context_.get();
  // A local application: no page cache or prefetching is worth its memory.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The pages speak Chinese whatever the desktop's locale: date fields,
  // toLocaleDateString and navigator.language follow the interface.
  const char* const languages[] = {"zh-CN", nullptr};
  webkit_web_context_set_preferred_languages(ctx, languages);
  hold_ = [this](WebKitURISchemeRequest* request, const std::string& path) {
    // A window's page, not what it loads, waits for the texts ahead of it.
    if (!is_page_path(path)) return false;
    GtkWin* win = window_of(webkit_uri_scheme_request_get_web_view(request));
    return win && win->hold(request);
  };
  answer_held_ = register_page_protocol(ctx, context_.scheme, &context_.assets, &own_assets_, &hold_);
  handle_downloads(ctx, download_dir(context_),
                   [this](const json& landed) { (void)emit("download-finished", landed); });
  if (automation_) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    connect(ctx, "automation-started", on_automation_started, this);
  }
  return true;
}

records::Opened GtkApp::open_records(const std::string& profile, const Status& claimed) const {
  // WebKit keeps the origin's local storage under the profile, named after the origin.
  const std::string webkit_store = profile + "/localstorage/" + context_.scheme + "_localhost_0.localstorage";
  return records::open_for_pages(profile, claimed, records::webkit_importer(webkit_store, profile));
}

void GtkApp::records_opened() {
  if (pages_ || !opening_.valid()) return;
  Opening o = opening_.get();
  take_records(std::move(o.opened));
  for (auto& w : windows_)
    if (w == windows_.front()) {
      w->place_boot(std::move(o.boot), o.seq);
      if (windows_.size() > 1 && !quitting_) spare_boot_ = w->placed_boot();
    } else {
      w->records_opened();
    }
}

void GtkApp::take_records(records::Opened opened) {
  if (builder_.records_hook()) {
    const json report = records::to_json(opened.report);
    guard("records hook", [&] { builder_.records_hook()(report); });
  }
  pages_ = std::make_unique<records::Pages>(
      std::move(opened.store), std::move(opened.report),
      [this](const std::string& label, const std::string& script) {
        if (auto* w = static_cast<GtkWin*>(window(label))) w->evaluate(script);
      },
      [this] {
        std::vector<std::string> labels;
        for (Window* w : windows()) labels.push_back(w->label());
        return labels;
      },
      [](std::function<void()> fn) { post_main(std::move(fn)); },
      [this](const std::string& label, const records::Pages::Change& change) {
        // A GVariant string holds valid UTF-8 without NUL; other texts go as a script.
        const auto plain = [](const std::string& s) { return g_utf8_validate_len(s.data(), s.size(), nullptr); };
        if (!plain(change.key) || !plain(change.url) || (change.text && !plain(*change.text))) return false;
        auto* w = static_cast<GtkWin*>(window(label));
        if (!w) return true;
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&args, "{sv}", "key", g_variant_new_string(change.key.c_str()));
        // An argument is a string or a number: a removal is the call without the text.
        if (change.text) g_variant_builder_add(&args, "{sv}", "text", g_variant_new_string(change.text->c_str()));
        g_variant_builder_add(&args, "{sv}", "seq", g_variant_new_double(static_cast<double>(change.seq)));
        g_variant_builder_add(&args, "{sv}", "url", g_variant_new_string(change.url.c_str()));
        const auto number = [](std::uint64_t n) { return g_variant_new_double(static_cast<double>(n)); };
        if (change.keep) {
          g_variant_builder_add(&args, "{sv}", "front", number(change.keep->first));
          g_variant_builder_add(&args, "{sv}", "back", number(change.keep->second));
          g_variant_builder_add(&args, "{sv}", "base", number(change.base));
        }
        w->call(!change.text ? "window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__change(key,null,seq,url);"
                : change.keep
                    ? "window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__change(key,text,seq,url,[front,"
                      "back],base);"
                    : "window.__SW__&&window.__SW__.storage&&window.__SW__.storage.__change(key,text,seq,url);",
                g_variant_builder_end(&args));
        return true;
      });
  own_assets_ = [this](const std::string& path, WebKitWebView* view) -> std::optional<AssetResponse> {
    if (path.substr(0, path.find('?')) != records::BOOT_PATH) return std::nullopt;
    AssetResponse r;
    r.mime = "text/javascript";
    // The page ran the texts placed ahead of its load: only what was written since
    // goes now. It asks for the whole texts when it ran none or others.
    GtkWin* win = window_of(view);
    const std::optional<std::uint64_t> ahead = win ? win->take_boot() : std::nullopt;
    r.body = ahead && path.find("?whole") == std::string::npos ? pages_->since_script(*ahead)
                                                               : std::string(pages_->boot_script().view());
    r.headers = {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}};
    return r;
  };
}

void GtkApp::end_politely() {
  if (quitting_) return;
  quit();
}

// The main window's page loads first and alone: the others share its web
// process and would hold back its first frame. They follow that frame, or a
// few seconds at the latest.
void GtkApp::load_pages() {
  GtkWin& main = *windows_.front();
  const bool bench = std::getenv("SW_BENCH_FIRST_PAINT") != nullptr;
  auto rest = [this] {
    for (auto& w : windows_) w->load();
  };
  after_first_paint(main.view(), [this, bench, rest](double at, bool painted) {
    if (bench) {
      std::printf("SW_FIRST_PAINT %.3f\n", at);
      std::fflush(stdout);
    }
    tell_main_page(painted ? PageState::Running : PageState::Failed);
    if (!quitting_) rest();
  });
  connect(main.view(), "web-process-terminated", on_main_page_ended, this);
  main.load();
  load_timer_ = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 5,
      [](gpointer self) noexcept -> gboolean {
        guard("page loads", [&] {
          auto* app = static_cast<GtkApp*>(self);
          app->load_timer_ = 0;
          if (!app->quitting_)
            for (auto& w : app->windows_) w->load();
        });
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkApp::tell_main_page(PageState state) {
  bool& told = state == PageState::Running ? told_running_ : told_failed_;
  if (told || quitting_) return;
  told = true;
  for (auto& p : builder_.plugins()) guard("main page", [&] { p->main_page(*this, state); });
}

Window* GtkApp::window(const std::string& label) {
  for (auto& w : windows_) {
    if (w->label() == label && w->alive()) return w.get();
  }
  return nullptr;
}

std::vector<Window*> GtkApp::windows() {
  std::vector<Window*> list;
  for (auto& w : windows_) {
    if (w->alive()) list.push_back(w.get());
  }
  return list;
}

GtkWin* GtkApp::window_of(WebKitWebView* view) {
  for (auto& w : windows_)
    if (w->view() == view) return w.get();
  return nullptr;
}

WebKitWebView* GtkApp::main_view() const {
  return windows_.empty() || !windows_.front()->alive() ? nullptr : windows_.front()->view();
}

std::vector<Monitor> GtkApp::monitors() const {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) list.push_back(monitor_of(m));
  }
  return list;
}

// The system's primary monitor; when it names none, the one holding the
// desktop's origin.
std::optional<Monitor> GtkApp::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  if (GdkMonitor* m = gdk_display_get_primary_monitor(display)) return monitor_of(m);
  for (const Monitor& m : monitors()) {
    if (m.position.x <= 0 && m.position.y <= 0 && m.position.x + m.size.width > 0 && m.position.y + m.size.height > 0)
      return m;
  }
  return std::nullopt;
}

Status GtkApp::emit(const std::string& event, const json& payload) {
  if (event.empty()) return Error{"an event needs a name"};
  std::string script = dispatch_script(event, payload);
  post_or_run([this, script = std::move(script)] {
    for (auto& w : windows_) w->evaluate(script);
  });
  return {};
}

Status GtkApp::emit_to(const std::string& label, const std::string& event, const json& payload) {
  if (event.empty()) return Error{"an event needs a name"};
  if (!window(label)) return Error{"window not found: " + label};
  std::string script = dispatch_script(event, payload);
  post_or_run([this, label, script = std::move(script)] {
    if (auto* w = static_cast<GtkWin*>(window(label))) w->evaluate(script);
  });
  return {};
}

void GtkApp::post_or_run(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
  } else {
    post_main(std::move(fn));
  }
}

Status GtkApp::exit(int code) {
  if (context_.exit_refusal) return Error{*context_.exit_refusal};
  post_or_run([this, code] {
    if (quitting_) return;
    exit_code_ = code;
    quit();
  });
  return {};
}

// Ending from inside a view's own callback would destroy the view under it:
// the windows go from the next turn of the loop.
void GtkApp::quit() {
  quitting_ = true;
  post_main([this] {
    for (auto& w : windows_) w->destroy();
    if (loop_running_) gtk_main_quit();
  });
}

void GtkApp::window_destroyed(GtkWin& win) {
  // The main window's end is the program's: a hidden window must not keep it alive.
  const bool main = !windows_.empty() && windows_.front().get() == &win;
  if (!quitting_ && (main || windows().empty())) quit();
}

Status GtkApp::open_external(const std::string& uri) {
  GError* raw = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
  g_error error(raw);
  if (!ok) return Error{message_of(error.get())};
  return {};
}

Result<int> run_app(Builder& builder, Context context) {
  // The application outlives its loop on purpose: what its workers posted
  // before they were drained stays queued in GLib and refers to it, harmlessly,
  // since that loop no longer runs. The process ends right after this returns.
  auto* app = new GtkApp(builder, std::move(context));
  return app->run();
}

}  // namespace sw::fw::gtk

namespace sw::fw {

Result<int> run(Builder& builder, Context context) {
  return gtk::guard<Result<int>>("run", Error{"the application failed to start"},
                                 [&] { return gtk::run_app(builder, std::move(context)); });
}

}  // namespace sw::fw
