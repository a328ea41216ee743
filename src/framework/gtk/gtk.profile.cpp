/*
 * Decides where the web view keeps its data and cache and where downloaded files land, and follows
 * each download to its end. A single Downloads record, handed over through handle_downloads,
 * serves every download of a context, while each download carries its own Landing. The destination
 * step fills that Landing, a failure adds its error, and the finish step turns it into the payload
 * for the landed callback. The folder and file name helpers also work on their own.
 */
#include "gtk.profile.hpp"

#include <cstdlib>
#include <filesystem>

#include "files/files.hpp"
#include "files/folders.hpp"
#include "g_handle.hpp"
#include "g_signal.hpp"

namespace sw::fw::gtk {

namespace {

std::string folder_name(const std::string& product) { return product.empty() ? "Scribwell" : product; }

// An unset variable and an empty one both come back as "", so callers need a single test.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct Downloads {
  std::string dir;
  DownloadLanded landed;
};

// What one download is to become, kept on the download object until it ends.
struct Landing {
  std::string suggested;
  std::string path;
  std::string error;
};

constexpr const char* kLanding = "sw-landing";

// Made on first use, since a download can fail before a destination was ever asked for. The
// download object owns it and deletes it when it goes, so the reference must not be kept beyond
// that.
Landing& landing_of(WebKitDownload* download) {
  auto* l = static_cast<Landing*>(g_object_get_data(G_OBJECT(download), kLanding));
  if (!l) {
    l = new Landing;
    g_object_set_data_full(G_OBJECT(download), kLanding, l, [](gpointer p) { delete static_cast<Landing*>(p); });
  }
  return *l;
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, Downloads* downloads) noexcept {
  return guard("decide-destination", FALSE, [&]() -> gboolean {
    const auto& dir = downloads->dir;
    g_mkdir_with_parents(dir.c_str(), 0700);
    const std::string path = unique_download_path(dir, suggested ? suggested : "");
    // Filled before the URI is built, so the finish step can still name the file if that
    // conversion fails.
    Landing& l = landing_of(download);
    l.suggested = suggested ? suggested : "";
    l.path = path;
    GError* raw = nullptr;
    g_string uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    g_error error(raw);
    if (!uri) {
      report_failure("download", message_of(error.get()).c_str());
      webkit_download_cancel(download);
      return TRUE;
    }
    // A file that appears under this name after the check in unique_download_path makes the
    // download fail instead of being replaced.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    return TRUE;
  });
}

// Only notes the error: WebKit emits "finished" after "failed" too, and the pages are told there,
// once.
void download_failed(WebKitDownload* download, GError* error, gpointer) noexcept {
  report_failure("download", message_of(error).c_str());
  guard("download-failed", [&] { landing_of(download).error = message_of(error); });
}

// Tells the pages where the file landed, or why it did not, so they can say so.
void download_finished(WebKitDownload* download, Downloads* downloads) noexcept {
  guard("download-finished", [&] {
    if (!downloads->landed) return;
    const Landing& l = landing_of(download);
    namespace fs = std::filesystem;
    json payload = {{"suggested", l.suggested}};
    // The error is tested first because the path is chosen before any data arrives, so a failed
    // download usually has one as well.
    if (!l.error.empty() || l.path.empty()) {
      payload["error"] = l.error.empty() ? "the download was not saved" : l.error;
      payload["name"] = "";
      payload["folder"] = "";
    } else {
      payload["name"] = fs::path(l.path).filename().string();
      payload["folder"] = fs::path(l.path).parent_path().string();
    }
    downloads->landed(payload);
  });
}

void download_started(WebKitWebContext*, WebKitDownload* download, Downloads* downloads) noexcept {
  guard("download-started", [&] {
    connect(download, "decide-destination", decide_destination, downloads);
    connect(download, "failed", download_failed, nullptr);
    connect(download, "finished", download_finished, downloads);
  });
}

}  // namespace

std::string profile_data_dir(const std::string& product) {
  return files::join(files::user_folder(files::Folder::Profile, folder_name(product)), "webview");
}

// The product's folder is checked before anything is created inside it.
Status claim_profile_dir(const std::string& product) {
  if (auto mine = files::refuse_foreign_dir(files::user_folder(files::Folder::Profile, folder_name(product)));
      !mine.ok())
    return mine;
  const std::string data = profile_data_dir(product);
  (void)files::make_private_dir(data);
  return files::refuse_foreign_dir(data);
}

std::string profile_cache_dir(const std::string& product) {
  return std::string(g_get_user_cache_dir()) + "/" + folder_name(product) + "/webview";
}

// First match wins: the environment, the context, the desktop's own setting, then Downloads under
// the home folder.
std::string download_dir(const Context& context) {
  if (std::string d = env("SW_DOWNLOAD_DIR"); !d.empty()) return d;
  if (!context.download_dir.empty()) return context.download_dir;
  if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return d;
  return std::string(g_get_home_dir()) + "/Downloads";
}

// With "report.pdf" taken, "../report.pdf" becomes "report (1).pdf" in dir. Only the last
// extension is split off, so "a.tar.gz" gives "a.tar (1).gz". Nothing is created here, so the name
// is not reserved.
std::string unique_download_path(const std::string& dir, const std::string& suggested) {
  namespace fs = std::filesystem;
  // Only a file name: a suggestion never picks the folder.
  std::string name = fs::path(suggested).filename().string();
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  // Reached by "", ".." or a suggestion ending in a slash.
  if (name.empty()) name = "download";
  const fs::path plain = fs::path(name);
  std::string stem = plain.stem().string(), ext = plain.extension().string();
  fs::path candidate = fs::path(dir) / name;
  std::error_code ec;
  for (int n = 1; fs::exists(candidate, ec) && n < 10000; ++n) {
    candidate = fs::path(dir) / (stem + " (" + std::to_string(n) + ")" + ext);
  }
  return candidate.string();
}

// The signal connection owns the Downloads record and deletes it when it goes. Handlers of single
// downloads borrow the same pointer, so the connection has to outlast them.
void handle_downloads(WebKitWebContext* context, std::string dir, DownloadLanded landed) {
  connect(context, "download-started", download_started, new Downloads{std::move(dir), std::move(landed)},
          [](gpointer p, GClosure*) { delete static_cast<Downloads*>(p); });
}

}  // namespace sw::fw::gtk
