// Export documents drawn by WebKit itself: a hidden, offscreen view that runs
// no script and loads nothing lays the page's document out, then prints it to
// a PDF file through GTK's file printer, or takes its picture for a PNG, a
// band of rows at a time. The view has a web process of its own, so the pages
// keep answering meanwhile.
#include <cairo.h>
#include <png.h>
#include <zlib.h>
#include <glib/gi18n.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/framework.hpp"
#include "g_handle.hpp"
#include "g_signal.hpp"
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
// A PNG's band: the rows of one picture of the view. A whole long report is
// more rows than one picture (or one cairo surface) may hold, and a picture
// past a few thousand rows costs WebKit more than its share of the time.
constexpr int kBandRows = 2048;

// The PNG, written a band of rows at a time on a worker: RGB, since the page
// is opaque, so the file holds what its pixels need and no alpha.
class PngFile {
 public:
  PngFile() = default;
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;
  ~PngFile() {
    if (png_) png_destroy_write_struct(&png_, &info_);
    if (file_) std::fclose(file_);
  }

  bool open(const std::string& path, int width, int height) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
      error_ = g_strerror(errno);
      return false;
    }
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
    if (!png_) return false;
    info_ = png_create_info_struct(png_);
    if (!info_) return false;
    return header(width, height);
  }

  // Premultiplied ARGB rows of a band; a translucent pixel is shown on white.
  bool write(cairo_surface_t* band, int first, int rows, bool opaque) {
    const int width = std::min(cairo_image_surface_get_width(band), width_);
    const int stride = cairo_image_surface_get_stride(band);
    const unsigned char* data = cairo_image_surface_get_data(band);
    row_.assign(static_cast<std::size_t>(width_) * 3, 0xff);
    for (int y = first; y < first + rows; ++y) {
      const auto* px = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        const std::uint32_t p = px[x];
        const unsigned white = opaque ? 0 : 255 - (p >> 24);
        row_[x * 3] = static_cast<unsigned char>(((p >> 16) & 0xff) + white);
        row_[x * 3 + 1] = static_cast<unsigned char>(((p >> 8) & 0xff) + white);
        row_[x * 3 + 2] = static_cast<unsigned char>((p & 0xff) + white);
      }
      if (!put_row(row_.data())) return false;
    }
    return true;
  }

  // Why the file could not be written, as libpng said it.
  const std::string& error() const { return error_; }

  bool close() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_end(png_, nullptr);
    const bool flushed = std::fflush(file_) == 0;
    return std::fclose(std::exchange(file_, nullptr)) == 0 && flushed;
  }

 private:
  // libpng leaves by longjmp on failure: these frames hold nothing to destroy.
  bool header(int width, int height) {
    if (setjmp(png_jmpbuf(png_))) return false;
    width_ = width;
    png_init_io(png_, file_);
    // A long report is taller than libpng's default bound of a million rows.
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A report is flat white with antialiased text, the same few glyphs over
    // and over: unfiltered rows let deflate match the glyphs themselves, which
    // any filter turns into differences that no longer repeat. Almost a third
    // smaller than UP at level 3, for a fifth more time on the worker, spent
    // while the next band is taken; a lower level is larger than the page's
    // own drawing was, a higher one gains little for its time.
    png_set_compression_level(png_, Z_DEFAULT_COMPRESSION);
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png_, info_);
    return true;
  }
  bool put_row(unsigned char* row) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_row(png_, row);
    return true;
  }

  static void on_error(png_structp png, png_const_charp message) {
    static_cast<PngFile*>(png_get_error_ptr(png))->error_ = message ? message : "libpng failed";
    png_longjmp(png, 1);
  }
  static void on_warning(png_structp, png_const_charp) {}

  std::string error_;
  std::FILE* file_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int width_ = 0;
  std::vector<unsigned char> row_;
};

// A band's picture and the rows of it that belong to the image.
struct Band {
  cairo_surface_t* surface = nullptr;
  int first = 0, rows = 0;
  bool opaque = false;  // its alpha byte unused
};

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
  // The PNG: its rows in all, those asked for so far, the band the worker
  // writes and the one taken meanwhile.
  std::unique_ptr<PngFile> png;
  int rows = 0, asked = 0;
  bool writing = false;
  std::optional<Band> waiting;
  int waiting_first = 0, waiting_rows = 0;  // of the band being taken
  // Calls of the view and of the worker not yet come back: the job outlives them.
  int pending = 0;
  // Where a picture's time went, for the debug log: the view's snapshots (the
  // shift included), the worker's encoding, and the whole from the measure on.
  using Clock = std::chrono::steady_clock;
  Clock::time_point started, asked_at;
  Clock::duration snapshots{}, encoding{};
  int bands = 0;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
  if (job->pending == 0) release(job);
}

// A call of the view or the worker came back: false when the job was answered
// meanwhile, which is then let go once nothing else is out.
bool returned(Job* job) {
  --job->pending;
  if (!job->answered) return true;
  if (job->pending == 0) release(job);
  return false;
}

// The number a script of this job gave back; nothing once the job is answered,
// by now or here with the script's failure.
std::optional<double> number_returned(Job* job, GObject* view, GAsyncResult* result) {
  GError* raw = nullptr;
  auto value = g_ptr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  g_error error(raw);
  if (!returned(job)) return std::nullopt;
  if (!value || !jsc_value_is_number(value.get())) {
    finish(job, message_of(error.get()));
    return std::nullopt;
  }
  return jsc_value_to_double(value.get());
}

void print_failed(WebKitPrintOperation*, GError* error, Job* job) noexcept {
  guard("print-failed", [&] { job->error = message_of(error); });
}

void print_finished(WebKitPrintOperation*, Job* job) noexcept {
  guard("print-finished", [&] { finish(job, job->error); });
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
  connect(op, "failed", print_failed, job);
  connect(op, "finished", print_finished, job);
  webkit_print_operation_print(op);
}

void next_band(Job* job);

// Hands a band to the worker: one at a time, in order.
void write_band(Job* job, Band band) {
  job->writing = true;
  ++job->pending;
  GtkApp* app = job->app;
  app->workers().start([app, job, band] {
    const auto t0 = Job::Clock::now();
    const bool ok = job->png->write(band.surface, band.first, band.rows, band.opaque);
    cairo_surface_destroy(band.surface);
    const auto spent = Job::Clock::now() - t0;
    app->post([job, ok, spent] {
      job->writing = false;
      job->encoding += spent;
      if (!returned(job)) return;
      if (!ok) return finish(job, "the picture could not be written: " + job->png->error());
      if (job->waiting) {
        write_band(job, *std::exchange(job->waiting, std::nullopt));
        next_band(job);
      } else if (job->asked >= job->rows) {
        const auto t0 = Job::Clock::now();
        const bool closed = job->png->close();
        job->encoding += Job::Clock::now() - t0;
        g_log("scribwell-export", G_LOG_LEVEL_DEBUG,
              "picture: %d rows in %d bands, %.1f s: snapshots %.1f s, encoding %.1f s (worker)", job->rows, job->bands,
              seconds(Job::Clock::now() - job->started), seconds(job->snapshots), seconds(job->encoding));
        finish(job, closed ? "" : "the picture could not be written: " + job->png->error());
      }
    });
  });
}

void band_taken(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  auto* job = static_cast<Job*>(data);
  guard("export-snapshot", [&] {
    GError* raw = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw);
    g_error error(raw);
    if (!returned(job)) {
      if (surface) cairo_surface_destroy(surface);
      return;
    }
    if (!surface) return finish(job, message_of(error.get()));
    cairo_surface_flush(surface);
    const int first = job->waiting_first;
    const int rows = std::min(job->waiting_rows, cairo_image_surface_get_height(surface) - first);
    const bool image = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                       cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE;
    const cairo_format_t format = image ? cairo_image_surface_get_format(surface) : CAIRO_FORMAT_INVALID;
    if ((format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) || rows <= 0) {
      const std::string why = "the report's picture could not be taken (format " + std::to_string(format) + ", rows " +
                              std::to_string(first) + "+" + std::to_string(rows) + " of a picture " +
                              std::to_string(image ? cairo_image_surface_get_height(surface) : 0) + " tall)";
      cairo_surface_destroy(surface);
      return finish(job, why);
    }
    job->asked += rows;
    job->snapshots += Job::Clock::now() - job->asked_at;
    ++job->bands;
    const Band band{surface, first, rows, format == CAIRO_FORMAT_RGB24};
    if (job->writing) {
      job->waiting = band;
      return;
    }
    write_band(job, band);
    next_band(job);
  });
}

// The move's answer only says whether it failed: the picture asked for behind
// it already shows the document moved.
void shifted(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  auto* job = static_cast<Job*>(data);
  guard("export-shift", [&] { number_returned(job, view, result); });
}

void run_script(Job* job, const std::string& script, GAsyncReadyCallback done) {
  ++job->pending;
  webkit_web_view_evaluate_javascript(job->view, script.c_str(), -1, nullptr, nullptr, nullptr, done, job);
}

void next_band(Job* job) {
  if (job->asked >= job->rows) return;
  const double top = job->asked / job->request.scale;
  job->asked_at = Job::Clock::now();
  // Moved, not scrolled: a view fresh from printing may not scroll its root.
  run_script(
      job,
      "document.documentElement.style.transform='translateY(-" + std::to_string(top) + "px)';" + std::to_string(top),
      shifted);
  // The web process takes the script and the picture in the order they are
  // sent: no wait for the script's answer in between.
  job->waiting_first = std::max(0, static_cast<int>(std::lround(job->asked - top * job->request.scale)));
  job->waiting_rows = std::min(kBandRows, job->rows - job->asked);
  ++job->pending;
  webkit_web_view_get_snapshot(job->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               band_taken, job);
}

// The document's height, with the root's scroll bar gone (the picture has none).
void measured(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  auto* job = static_cast<Job*>(data);
  guard("export-measure", [&] {
    const auto height = number_returned(job, view, result);
    if (!height) return;
    const RenderRequest& r = job->request;
    const double rows = std::ceil(*height * r.scale);
    const int width = static_cast<int>(std::lround(r.width.value_or(kA4Width) * r.scale));
    // PNG's own bound on a side, far above any report.
    if (!(rows >= 1 && rows < 0x7fffffff)) return finish(job, "the report rendered empty");
    job->rows = static_cast<int>(rows);
    job->started = Job::Clock::now();
    // Laid out and sized by now: hidden, the view stops drawing itself for a
    // screen nobody sees, and each band is painted once, for its picture.
    gtk_widget_hide(job->window);
    job->png = std::make_unique<PngFile>();
    if (!job->png->open(job->path, width, job->rows))
      return finish(job, "the picture could not be written: " + job->png->error());
    next_band(job);
  });
}

void take_picture(Job* job) {
  run_script(job,
             "document.documentElement.style.overflow='hidden';"
             "Math.max(document.documentElement.scrollHeight,document.body?document.body.scrollHeight:0)",
             measured);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Job* job) noexcept {
  guard("export-load", [&] {
    if (event != WEBKIT_LOAD_FINISHED || job->loaded || job->answered) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || std::string_view(uri) != "about:blank") return;
    job->loaded = true;
    if (job->request.format == RenderFormat::Pdf) {
      print_pdf(job);
    } else {
      take_picture(job);
    }
  });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, Job* job) noexcept {
  guard("export-load-failed", [&] {
    // The spare view's empty page, cut short by this job's document.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
    finish(job, message_of(error));
  });
  return TRUE;
}

// The one navigation is the document's own load: a refresh or a link goes nowhere.
gboolean keep_document(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       Job* job) noexcept {
  return guard("export-policy", FALSE, [&]() -> gboolean {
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
  // The document's own scripts never run (nor does its policy allow any); only
  // the shell's few lines that measure and move it for the picture do.
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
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
  gtk_widget_set_size_request(GTK_WIDGET(spare.view), static_cast<int>(kA4Width), kViewHeight);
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
  connect(job->view, "decide-policy", keep_document, job);
  connect(job->view, "load-changed", on_load_changed, job);
  connect(job->view, "load-failed", on_load_failed, job);
  // A PNG of twice the layout's pixels: the view shows the document at twice
  // its size in a view twice as wide. Printing lays the document out at the
  // page's width, whatever the view's.
  const double zoom = png ? r.scale : 1;
  const double width = png ? std::round(r.width.value_or(kA4Width) * zoom) : kA4Width;
  webkit_web_view_set_zoom_level(job->view, zoom);
  // An offscreen window takes the size its child asks for, not the one it is given.
  const int height = png ? kBandRows : kViewHeight;
  gtk_widget_set_size_request(GTK_WIDGET(job->view), static_cast<int>(width), height);
  gtk_window_resize(GTK_WINDOW(job->window), static_cast<int>(width), height);
  gtk_widget_show_all(job->window);
  webkit_web_view_load_html(job->view, r.html.c_str(), "about:blank");
}

}  // namespace sw::fw::gtk
