// The records' texts placed ahead of a window's page load (see storage.js):
// made on a worker, placed as a document-start script, and the page's own
// request held until they are in place.
#include <memory>
#include <utility>

#include "gtk.app.hpp"
#include "gtk.webview.hpp"
#include "gtk.window.hpp"

namespace sw::fw::gtk {

void GtkWin::prepare_boot() {
  if (!view_ || boot_coming_) return;
  // The records are still opening: the texts follow once they are open.
  if (!app_.records_open()) {
    boot_coming_ = true;
    return;
  }
  records::Pages& pages = app_.pages();
  const records::Store* store = pages.store();
  if (!store || (boot_ && boot_seq_ == store->seq())) return;
  // The texts the first page was given serve the next window's first page too:
  // what was written since comes with the classic script, and the main loop
  // does not put a long script together a second time.
  if (auto [spare, seq] = app_.take_spare_boot(); spare) {
    (void)take_boot();
    boot_ = spare;
    boot_seq_ = seq;
    boot_coming_ = true;
    if (!held_.empty()) let_through();
    return;
  }
  boot_coming_ = true;
  app_.workers().start([&app = app_, &pages, label = desc_.label] {
    std::uint64_t seq = 0;
    auto made = std::make_shared<records::Script>(pages.boot_script(records::Pages::Boot::Ahead, &seq));
    post_main([&app, label, made, seq] {
      // The window may have gone meanwhile.
      if (auto* win = static_cast<GtkWin*>(app.window(label))) win->place_boot(std::move(*made), seq);
    });
  });
}

void GtkWin::expect_boot() { boot_coming_ = true; }

void GtkWin::records_opened() {
  if (!boot_coming_ || boot_) return;
  boot_coming_ = false;
  prepare_boot();
}

void GtkWin::place_boot(records::Script made, std::uint64_t seq) {
  (void)take_boot();
  if (view_ && made.text) {
    boot_ = new_page_script(app_.page_origin(), made.text.get());
    boot_seq_ = seq;
  }
  // Added before the page is asked for, a long script goes with the web
  // process's start and holds it up as long: it goes once the page is asked for.
  if (held_.empty() && boot_) return;
  let_through();
}

void GtkWin::let_through() {
  boot_coming_ = false;
  add_boot();
  for (WebKitURISchemeRequest* request : std::exchange(held_, {})) {
    app_.answer_held(request);
    g_object_unref(request);
  }
}

void GtkWin::add_boot() {
  if (!boot_ || boot_added_ || !view_) return;
  // The script reaches the web process before the answer to the page's request.
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), boot_);
  boot_added_ = true;
}

bool GtkWin::hold(WebKitURISchemeRequest* request) {
  if (!boot_coming_) return false;
  if (boot_) {
    // Made already: it goes now, and the page's request right after it.
    boot_coming_ = false;
    add_boot();
    return false;
  }
  held_.push_back(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)));
  return true;
}

std::optional<std::uint64_t> GtkWin::take_boot() {
  if (!boot_) return std::nullopt;
  const bool added = boot_added_;
  if (view_ && added) webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(view_), boot_);
  webkit_user_script_unref(boot_);
  boot_ = nullptr;
  boot_added_ = false;
  return added ? std::optional(boot_seq_) : std::nullopt;
}

void GtkWin::drop_boot() {
  boot_coming_ = false;
  if (boot_) webkit_user_script_unref(boot_);
  boot_ = nullptr;
  for (WebKitURISchemeRequest* request : std::exchange(held_, {})) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the window has closed");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_object_unref(request);
  }
}

}  // namespace sw::fw::gtk
