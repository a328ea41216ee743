// Export documents drawn by WebKit itself: a hidden, offscreen view that runs
// no script and loads nothing lays the page's document out, then prints it to
// a PDF file through GTK's file printer, or takes its picture for a PNG. The
// view has a web process of its own, so the pages keep answering meanwhile.
#include <cairo.h>
#include <glib/gi18n.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "framework/framework.hpp"
#include "g_handle.hpp"
#include "gtk.app.hpp"
#include "gtk.profile.hpp"

namespace sw::fw::gtk {

namespace {

// What the document may use: its own inline styles and data: images and fonts.
constexpr const char* kExportPolicy =
    "default-src 'none'; style-src 'unsafe-inline' data:; img-src data:; font-src data:; media-src 'none'";

// A4 in CSS pixels (96 per inch), the width the page lays the report out at.
constexpr double kA4Width = 793.7;
constexpr double kPointsPerPixel = 0.75;
// The offscreen window's height: the document's own height does not depend on it.
constexpr int kViewHeight = 1123;

struct Job {
  GtkApp* app = nullptr;
  RenderRequest request;
  RenderDone done;
  std::string path;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  g_ptr<WebKitPrintOperation> print;
  bool loaded = false;
  bool answered = false;
  std::string error;
};

// The spare view's empty page, told apart from a document's by its address.
constexpr const char* kSpareAddress = "about:blank#spare";

// One hidden view kept between exports, so that its web process starts once.
struct Spare {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};
Spare spare;  // the main thread's

void release(Job* job) {
  // From an idle turn, not from inside one of the view's signals.
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        if (j->view) g_signal_handlers_disconnect_by_data(j->view, j);
        if (j->window && !spare.window) {
          // The document's memory goes; the process stays.
          webkit_web_view_load_html(j->view, "", kSpareAddress);
          spare = {j->window, j->view};
        } else if (j->window) {
          gtk_widget_destroy(j->window);
        }
        delete j;
        return G_SOURCE_REMOVE;
      },
      job);
}

// Answers once, then lets the view go.
void finish(Job* job, const std::string& error) {
  if (job->answered) return;
  job->answered = true;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (error.empty() && fs::file_size(job->path, ec) > 0 && !ec) {
    job->done(RenderedFile{fs::path(job->path).filename().string(), fs::path(job->path).parent_path().string()});
  } else {
    fs::remove(job->path, ec);
    job->done(Error{error.empty() ? "the export file was not written" : error});
  }
  release(job);
}

void print_failed(WebKitPrintOperation*, GError* error, gpointer data) noexcept {
  guard("print-failed", [&] { static_cast<Job*>(data)->error = message_of(error); });
}

void print_finished(WebKitPrintOperation*, gpointer data) noexcept {
  guard("print-finished", [&] {
    auto* job = static_cast<Job*>(data);
    finish(job, job->error);
  });
}

// GTK's file printer, by its name in the locale's language, which is the name
// WebKit looks the printer up by.
const char* file_printer_name() { return g_dgettext("gtk30", "Print to File"); }

void print_pdf(Job* job) {
  // Only the file printer is wanted: no wait on a print server to list the others.
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
  const RenderRequest& r = job->request;
  GError* raw = nullptr;
  g_string uri(g_filename_to_uri(job->path.c_str(), nullptr, &raw));
  g_error error(raw);
  if (!uri) return finish(job, message_of(error.get()));

  auto settings = g_ptr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), file_printer_name());
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());

  GtkPaperSize* paper = r.width ? gtk_paper_size_new_custom("sw-export", "export", *r.width * kPointsPerPixel,
                                                            *r.page_height * kPointsPerPixel, GTK_UNIT_POINTS)
                                : gtk_paper_size_new(GTK_PAPER_NAME_A4);
  auto setup = g_ptr<GtkPageSetup>::adopt(gtk_page_setup_new());
  gtk_page_setup_set_paper_size(setup.get(), paper);
  gtk_print_settings_set_paper_size(settings.get(), paper);
  gtk_paper_size_free(paper);
  // The document brings its own margins, as on screen.
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                   gtk_page_setup_set_right_margin})
    set(setup.get(), 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);

  job->print = g_ptr<WebKitPrintOperation>::adopt(webkit_print_operation_new(job->view));
  WebKitPrintOperation* op = job->print.get();
  webkit_print_operation_set_print_settings(op, settings.get());
  webkit_print_operation_set_page_setup(op, setup.get());
  g_signal_connect(op, "failed", G_CALLBACK(print_failed), job);
  g_signal_connect(op, "finished", G_CALLBACK(print_finished), job);
  webkit_print_operation_print(op);
}

void snapshot_taken(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  auto* job = static_cast<Job*>(data);
  guard("export-snapshot", [&] {
    GError* raw = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw);
    g_error error(raw);
    if (!surface) return finish(job, message_of(error.get()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return finish(job, "the report is too long for one picture");
    }
    // The PNG is compressed on a worker; the surface is that worker's alone.
    GtkApp* app = job->app;
    app->workers().start([app, job, surface] {
      const cairo_status_t written = cairo_surface_write_to_png(surface, job->path.c_str());
      cairo_surface_destroy(surface);
      const std::string why = written == CAIRO_STATUS_SUCCESS ? "" : cairo_status_to_string(written);
      app->post([job, why] { finish(job, why); });
    });
  });
}

void take_snapshot(Job* job) {
  webkit_web_view_get_snapshot(job->view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               snapshot_taken, job);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  guard("export-load", [&] {
    auto* job = static_cast<Job*>(data);
    if (event != WEBKIT_LOAD_FINISHED || job->loaded || job->answered) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || std::string_view(uri) != "about:blank") return;
    job->loaded = true;
    if (job->request.format == RenderFormat::Pdf) {
      print_pdf(job);
    } else {
      take_snapshot(job);
    }
  });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) noexcept {
  guard("export-load-failed", [&] {
    // The spare view's empty page, cut short by this job's document.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
    finish(static_cast<Job*>(data), message_of(error));
  });
  return TRUE;
}

// The one navigation is the document's own load: a refresh or a link goes nowhere.
gboolean keep_document(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) noexcept {
  return guard("export-policy", FALSE, [&]() -> gboolean {
    auto* job = static_cast<Job*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !job->loaded) {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && std::string_view(uri) == "about:blank") return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  });
}

WebKitWebView* new_export_view(GtkApp& app) {
  auto settings = g_ptr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), FALSE);
  webkit_settings_set_enable_javascript_markup(settings.get(), FALSE);
  webkit_settings_set_print_backgrounds(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_webgl(settings.get(), FALSE);
  webkit_settings_set_enable_media(settings.get(), FALSE);
  // Its own content manager: none of the pages' scripts or bridge.
  auto ucm = g_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(), "settings",
                                            settings.get(), "user-content-manager", ucm.get(),
                                            "default-content-security-policy", kExportPolicy, nullptr));
  return view;
}

// Text in the fonts a report uses, so that the spare view's process has them
// loaded before the first export.
constexpr const char* kWarmUp =
    "<!DOCTYPE html><meta charset=\"utf-8\"><body style=\"font-family:sans-serif\">周报 <b>进展</b> 2026</body>";

}  // namespace

void GtkApp::prepare_render() {
  if (spare.window) return;
  spare.view = new_export_view(*this);
  spare.window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(spare.window), GTK_WIDGET(spare.view));
  gtk_window_resize(GTK_WINDOW(spare.window), static_cast<int>(kA4Width), kViewHeight);
  gtk_widget_show_all(spare.window);
  webkit_web_view_load_html(spare.view, kWarmUp, kSpareAddress);
}

void GtkApp::render_document(RenderRequest request, RenderDone done) {
  auto* job = new Job;
  job->app = this;
  job->request = std::move(request);
  job->done = std::move(done);
  const std::string dir = download_dir(context_);
  g_mkdir_with_parents(dir.c_str(), 0700);
  job->path = unique_download_path(dir, job->request.file_name);

  const RenderRequest& r = job->request;
  const bool png = r.format == RenderFormat::Png;
  if (spare.window) {
    job->window = spare.window;
    job->view = spare.view;
    spare = {};
  } else {
    job->view = new_export_view(*this);
    job->window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(job->window), GTK_WIDGET(job->view));
  }
  g_signal_connect(job->view, "decide-policy", G_CALLBACK(keep_document), job);
  g_signal_connect(job->view, "load-changed", G_CALLBACK(on_load_changed), job);
  g_signal_connect(job->view, "load-failed", G_CALLBACK(on_load_failed), job);
  // A PNG of twice the layout's pixels: the view shows the document at twice
  // its size in a view twice as wide. Printing lays the document out at the
  // page's width, whatever the view's.
  const double zoom = png ? r.scale : 1;
  const double width = png ? r.width.value_or(kA4Width) * zoom : kA4Width;
  webkit_web_view_set_zoom_level(job->view, zoom);
  gtk_window_resize(GTK_WINDOW(job->window), static_cast<int>(width), kViewHeight);
  gtk_widget_show_all(job->window);
  webkit_web_view_load_html(job->view, r.html.c_str(), "about:blank");
}

}  // namespace sw::fw::gtk
