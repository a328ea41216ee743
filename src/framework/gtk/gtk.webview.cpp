/*
 * Builds a window's web view, limits where it may navigate and reports when a load first shows on
 * screen. create_web_view registers the bridge, the storage and the page scripts on a content
 * manager first, then makes the view around it and connects the handlers for menu, navigation and
 * close. Navigation within the page origin also prepares the window's boot script before the load
 * goes on. after_first_paint must be called before the load it is to report, since it waits for
 * that load's finish or failure signal.
 */
#include "gtk.webview.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "g_signal.hpp"
#include "gtk.app.hpp"
#include "gtk.bridge.hpp"
#include "gtk.protocol.hpp"
#include "gtk.window.hpp"

namespace sw::fw::gtk {

namespace {

gboolean drop_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) noexcept {
  // TRUE tells WebKit the menu has been dealt with, so none opens.
  return TRUE;
}

// Pages of other origins stay out of the windows: a link that leaves the
// application would otherwise replace it.
gboolean keep_navigation_home(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              GtkApp* app) noexcept {
  return guard("decide-policy", FALSE, [&]() -> gboolean {
    // FALSE leaves the other kinds of decision, and a request without an address, to WebKit's
    // default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return FALSE;
    const std::string origin = origin_of(uri);
    if (origin == app->page_origin()) {
      // A page of the program's own loads (a reload, a page's own navigation): it
      // takes the records' texts of this moment along.
      if (is_page_path(uri + origin.size()))
        if (GtkWin* win = app->window_of(view)) win->prepare_boot();
      return FALSE;
    }
    // These addresses have no host, so origin_of gives "" for them and they need a test of their
    // own.
    if (g_str_has_prefix(uri, "about:") || g_str_has_prefix(uri, "blob:") || g_str_has_prefix(uri, "data:")) {
      return FALSE;
    }
    // The decision is made here, and TRUE keeps WebKit from applying its default after it.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  });
}

// A page's window.close(): the window goes on the next turn of the loop, not
// from inside the view's own signal.
void on_close(WebKitWebView*, GtkWin* win) noexcept {
  guard("close", [&] { post_main([win] { win->destroy(); }); });
}

// Shared by two signal handlers, then by the script's callback. Whichever of painted and
// on_load_failed ends the wait takes ownership and frees it.
struct FirstPaint {
  std::function<void(double, bool)> done;  // with the page's clock at the frame, in ms since the epoch
  bool called = false;
  void call(double at, bool painted) {
    if (called) return;
    // Set before done runs, so a done that throws or comes back here is not called a second time.
    called = true;
    guard("first paint", [&] { done(at, painted); });
  }
};

void painted(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  // Owned from the first line on, so the hook is freed whichever way the script ended.
  std::unique_ptr<FirstPaint> hook(static_cast<FirstPaint*>(data));
  GError* raw = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw);
  g_error error(raw);
  const bool painted = value && jsc_value_is_number(value);
  // The system clock counts microseconds; divided by 1000 it is in milliseconds since the epoch
  // like the page's clock, so 1500000 becomes 1500.0.
  const double at = painted ? jsc_value_to_double(value) : g_get_real_time() / 1000.0;
  if (value) g_object_unref(value);
  hook->call(at, painted);
}

// Declared ahead because on_load_changed has to disconnect it.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, FirstPaint* hook) noexcept;

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, FirstPaint* hook) noexcept {
  guard("load-changed", [&] {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Both handlers go before the script starts: from here the hook belongs to painted, and a
    // later load of this view must not reach it.
    disconnect(view, on_load_changed, hook);
    disconnect(view, on_load_failed, hook);
    // Two animation frames after the load: the first frame of the loaded page is on screen.
    const char* body =
        "return await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => "
        "r(performance.timeOrigin + performance.now()))));";
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, painted, hook);
  });
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar*, GError*, FirstPaint* hook) noexcept {
  guard("load-failed", [&] {
    // WebKit reports a failed load as finished too; without this, on_load_changed would then use
    // the hook freed below.
    disconnect(view, on_load_changed, hook);
    disconnect(view, on_load_failed, hook);
    std::unique_ptr<FirstPaint> owned(hook);
    owned->call(g_get_real_time() / 1000.0, false);
  });
  // FALSE lets WebKit go on with its own handling of the failure.
  return FALSE;
}

}  // namespace

std::string origin_of(const char* uri) {
  if (!uri) return {};
  GError* raw = nullptr;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, &raw);
  g_error error(raw);
  if (!parsed) return {};
  std::string origin;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && *host) {
    origin = std::string(scheme) + "://" + host;
    if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  // Scheme and host point into the parsed address, so the origin is put together before this.
  g_uri_unref(parsed);
  return origin;
}

WebKitWebView* create_web_view(GtkApp& app, GtkWin& win, const WindowDesc& desc, WebKitWebView* related,
                               std::string& error) {
  auto settings = g_ptr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), desc.devtools.value_or(false));
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);

  auto ucm = g_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Registered before the view exists, so the first script of a page already finds them.
  if (!connect_bridge(app, win, ucm.get()) || !connect_storage(app, win, ucm.get())) {
    error = "cannot register the command bridge";
    return nullptr;
  }
  for (const std::string& source : app.page_scripts()) {
    WebKitUserScript* script = new_page_script(app.page_origin(), source.c_str());
    webkit_user_content_manager_add_script(ucm.get(), script);
    // The manager keeps its own reference to the script.
    webkit_user_script_unref(script);
  }

  // A related view shares the first one's web process, and with it the context
  // and the automation flag.
  auto* view =
      WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings.get(),
                                             "user-content-manager", ucm.get(), nullptr)
                              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(), "settings",
                                             settings.get(), "user-content-manager", ucm.get(),
                                             "is-controlled-by-automation", app.automation() ? TRUE : FALSE, nullptr));
  if (!view) {
    error = "cannot create the web view";
    return nullptr;
  }
  // The handlers get app and win as bare pointers, so both must outlive the view's signals.
  connect(view, "context-menu", drop_context_menu, nullptr);
  connect(view, "decide-policy", keep_navigation_home, &app);
  connect(view, "close", on_close, &win);
  if (desc.transparent) {
    // Alpha 0 shows only if the window has a visual with alpha, which GtkWin::create asks for
    // under the same flag.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  return view;
}

WebKitUserScript* new_page_script(const std::string& origin, const char* source) {
  const std::string pattern = origin + "/*";
  const char* const only_app_pages[] = {pattern.c_str(), nullptr};
  return webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_app_pages, nullptr);
}

void after_first_paint(WebKitWebView* view, std::function<void(double, bool)> done) {
  // Held by no owner until the load finishes or fails.
  auto* hook = new FirstPaint{std::move(done)};
  connect(view, "load-changed", on_load_changed, hook);
  connect(view, "load-failed", on_load_failed, hook);
}

void load_page(WebKitWebView* view, const std::string& origin, const std::string& url) {
  std::string path = url;
  // "index.html" becomes "/index.html", and an empty url asks for "/".
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  webkit_web_view_load_uri(view, (origin + path).c_str());
}

}  // namespace sw::fw::gtk
