// Scribwell's own desktop application framework: the neutral interface.
// No GTK or WebKit type appears here; the GTK backend lives under gtk/, the
// in-memory backend used by the shell's unit tests under memory/.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"
#include "framework/workers.hpp"

namespace sw::fw {

using json = nlohmann::json;

// ---------------------------------------------------------------- windows

// A window description. Sizes are logical pixels, as in the configuration.
struct WindowDesc {
  std::string label;
  std::string url;  // a page of the embedded assets, e.g. "index.html"
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  std::optional<bool> devtools;
  bool create = true;
  bool zoom_hotkeys_enabled = false;
};

// Physical pixels throughout (logical pixels times the monitor's scale factor).
struct PhysicalSize {
  int width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  int x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

// A logical length in physical pixels, rounded to the nearest (halves away from
// zero); every backend converts this way.
inline int to_physical(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

struct Monitor {
  Monitor() = default;
  Monitor(std::string name_, PhysicalPosition position_, PhysicalSize size_, double scale_factor_,
          PhysicalPosition work_position_ = {}, PhysicalSize work_size_ = {})
      : name(std::move(name_)),
        position(position_),
        size(size_),
        scale_factor(scale_factor_),
        work_position(work_position_),
        work_size(work_size_) {}

  std::string name;
  PhysicalPosition position;  // full geometry, not the work area
  PhysicalSize size;
  double scale_factor = 1.0;
  // The part that panels and docks leave free; an empty one means the whole monitor.
  PhysicalPosition work_position;
  PhysicalSize work_size;
};

enum class WindowEventKind {
  Resized,  // size in `size`; a minimise arrives as Resized {0, 0}
  Moved,
  Focused,    // focus gained
  Unfocused,  // focus lost
  CloseRequested,
  Destroyed,
  ScaleFactorChanged,
  ThemeChanged,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Resized;
  PhysicalSize size;          // Resized
  PhysicalPosition position;  // Moved
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Status set_size(PhysicalSize size) = 0;
  virtual Status set_position(PhysicalPosition pos) = 0;
  virtual Status set_resizable(bool resizable) = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;
  virtual Status toggle_maximize() = 0;

  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual std::string title() const = 0;

  // Every event of this window, on the main thread, in subscription order.
  using EventListener = std::function<void(const WindowEvent&)>;
  virtual void on_event(EventListener listener) = 0;

  // Starts a native move of the window (the page's drag regions).
  virtual Status start_move_drag() = 0;
};

// ---------------------------------------------------------------- bridge

// Completes one page call exactly once; later calls are ignored.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(const json& value) = 0;
  virtual void reject(const std::string& message) = 0;
  virtual bool answered() const = 0;

  // Resolves with null, or rejects with the status's message.
  void complete(const Status& status) {
    if (status.ok()) {
      resolve(nullptr);
    } else {
      reject(status.error().message);
    }
  }
};

// One command call as the bridge hands it on.
struct Invocation {
  std::string command;
  json args = json::object();
  bool bytes_payload = false;  // the page sent raw bytes instead of a JSON object
  std::string window_label;
  std::string webview_label;
  std::string origin;        // e.g. "app://localhost"
  bool local_origin = true;  // served from the embedded assets
  std::shared_ptr<Responder> responder;
};

class App;

// Gives true when it recognised the command (and has answered or will answer
// through the responder), false to let the bridge reject it as unknown.
using CommandHandler = std::function<bool(App&, Invocation&)>;
using SetupHook = std::function<void(App&)>;
// Sees the web profile's folder before the web view opens it, in the one
// instance that runs; claimed fails when the profile is not kept there (a
// folder of another user), in which case the pages' storage lasts this run only.
using ProfileHook = std::function<void(const std::string& folder, const Status& claimed)>;

// ---------------------------------------------------------------- page protocol

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::string body;  // bytes
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request path of the page protocol (path with query, as requested).
// Nothing: the request fails.
using AssetHandler = std::function<std::optional<AssetResponse>(const std::string& path)>;

// The headers a backend sends with the response: its own, with the MIME type as
// Content-Type unless they carry one (a header map replaces the type otherwise).
std::vector<std::pair<std::string, std::string>> response_headers(const AssetResponse& response);

// ---------------------------------------------------------------- permissions

// Allows a plugin command ("plugin:<plugin>|<command>") for a page, or not.
using PermissionCheck = std::function<bool(const std::string& command, const std::string& window_label,
                                           const std::string& webview_label, bool local_origin)>;

// ---------------------------------------------------------------- plugins

// How the main window's page fares: it has loaded and its script has drawn a
// frame, or it could not load or its process ended.
enum class PageState { Running, Failed };

// A plugin serves the commands "plugin:<name>|<command>".
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once after the windows exist.
  virtual void setup(App& /*app*/) {}
  // Called on the main thread when the main window's page runs, and when it
  // fails; each state at most once.
  virtual void main_page(App& /*app*/, PageState /*state*/) {}
  // Gives false for a command it does not know.
  virtual bool handle(App& app, const std::string& command, Invocation& call) = 0;
  // Script placed on every page after the page interface object.
  virtual std::string page_script() const { return {}; }
};

// ---------------------------------------------------------------- application

// A window icon: width × height pixels, four bytes each (red, green, blue,
// alpha), rows from the top.
struct WindowIcon {
  int width = 0, height = 0;
  std::string rgba;
};

// Everything the framework runs the application from; built once, read-only.
struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDesc> windows;
  std::string scheme = "app";  // pages are served as app://localhost/<path>
  AssetHandler assets;
  PermissionCheck permissions;
  json plugin_settings = json::object();
  std::string download_dir;        // where pages' downloads land; empty: the user's download folder
  std::optional<WindowIcon> icon;  // given to every window
  // Only the build made for the tests sets these two: WebDriver may drive the
  // pages, and process.exit is refused with this text.
  bool automation = false;
  std::optional<std::string> exit_refusal;
};

// ---------------------------------------------------------------- export documents

// A document that the page built, drawn by the web engine itself into a file of
// the download folder: a view that runs no script and loads nothing lays it
// out, then prints it (PDF, vector pages) or takes its picture (PNG).
enum class RenderFormat { Pdf, Png };

struct RenderRequest {
  RenderFormat format = RenderFormat::Pdf;
  std::string html;
  std::string file_name;  // a bare name; the backend picks the folder and keeps names unique
  // The layout width in CSS pixels, and for a PDF the page height; a PDF
  // without them has A4 pages.
  std::optional<double> width, page_height;
  double scale = 2;  // PNG pixels per CSS pixel
};

// Where the file landed: its name there (a taken name gets a number) and the folder.
struct RenderedFile {
  std::string name, folder;
};

// Called once on the main thread.
using RenderDone = std::function<void(Result<RenderedFile>)>;

class App {
 public:
  virtual ~App() = default;
  virtual const Context& context() const = 0;
  // The window with this label, or nullptr.
  virtual Window* window(const std::string& label) = 0;
  virtual std::vector<Window*> windows() = 0;
  // Monitors in the system's order; the primary one may be absent.
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // Sends an event with a payload to every page of every window.
  virtual Status emit(const std::string& event, const json& payload) = 0;
  // Sends it to the pages of the one window with this label.
  virtual Status emit_to(const std::string& label, const std::string& event, const json& payload) = 0;
  // Ends the process with this status; an error when it cannot.
  virtual Status exit(int code) = 0;
  // Runs fn on the main thread (safe from any thread).
  virtual void post(std::function<void()> fn) = 0;
  // Where the application's work off the main thread runs; drained when its loop ends.
  virtual Workers& workers() = 0;
  // Hands a URI to the system's default opener and waits for its verdict.
  virtual Status open_external(const std::string& uri) = 0;
  // Draws an export document into a file; the answer comes later, from the main loop.
  // A backend that draws none refuses.
  virtual void render_document(RenderRequest request, RenderDone done);
  // Readies what render_document draws with, ahead of the first export.
  virtual void prepare_render() {}
  // Waits until every write of the pages' records received so far is committed
  // or refused: before the process is replaced, which ends no loop.
  virtual void commit_records() {}
};

// Registers the shell's pieces, then runs the application.
class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& profile_hook(ProfileHook hook);
  // Hears how opening the pages' records went, once, before any page loads.
  Builder& records_hook(std::function<void(const json& report)> hook);
  Builder& process_facility();  // offers process.exit(code) to the pages

  // The registrations, for the backends.
  std::vector<std::unique_ptr<Plugin>>& plugins() { return plugins_; }
  const CommandHandler& handler() const { return handler_; }
  const SetupHook& setup_hook() const { return setup_; }
  const ProfileHook& profile_hook() const { return profile_; }
  const std::function<void(const json&)>& records_hook() const { return records_; }
  bool has_process_facility() const { return process_; }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  SetupHook setup_;
  ProfileHook profile_;
  std::function<void(const json&)> records_;
  bool process_ = false;
};

// Serves one page call: plugin commands pass the permission check first;
// application commands go to the handler. Rejections use the bridge's texts.
// Shared by every backend.
void route_invocation(App& app, Builder& builder, Invocation& call);

// ---------------------------------------------------------------- bridge messages

// Longer messages are refused before they are read.
inline constexpr std::size_t MAX_BRIDGE_MESSAGE = 16 * 1024 * 1024;

// The page a bridge message came from.
struct Caller {
  std::string window_label;
  std::string origin;
  bool local_origin = true;
};

// Starts the native move of the caller's window from a root point, or from the pointer.
using DragStarter = std::function<Status(std::optional<std::pair<double, double>> from)>;

// Serves one message that a page posted, as its JSON text: an invocation goes
// through route_invocation, an exit to the process facility, a drag to drag.
// Every message is answered through the responder. Shared by every backend.
void serve_bridge_message(App& app, Builder& builder, std::string_view text, const Caller& caller,
                          const std::shared_ptr<Responder>& responder, const DragStarter& drag);

// The JSON text with every lone UTF-16 surrogate escape ("\ud800" without its
// partner) replaced by "\ufffd", which the JSON reader would otherwise refuse.
std::string repair_lone_surrogates(std::string_view json_text);

}  // namespace sw::fw
