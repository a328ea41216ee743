// One GTK toplevel window with its web view, created from a window description.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/framework.hpp"
#include "framework/records/pages.hpp"
#include "g_handle.hpp"

namespace sw::fw::gtk {

class GtkApp;

class GtkWin final : public Window {
 public:
  GtkWin(GtkApp& app, WindowDesc desc);
  ~GtkWin() override;
  GtkWin(const GtkWin&) = delete;
  GtkWin& operator=(const GtkWin&) = delete;

  // Builds the window and its view; related shares its web process.
  Status create(WebKitWebView* related);
  // Starts loading the window's page, once.
  void load();
  // Hands the page that loads next the records' texts at document start: they
  // are made on a worker (anew when the records have changed since the last),
  // and the page's own request waits until they are placed. The page then asks
  // the shell only for what was written after them.
  void prepare_boot();
  // The texts are made elsewhere (the first page's, while the shell sets up):
  // the page's request waits for place_boot.
  void expect_boot();
  // The records are open now: texts that waited for them are made.
  void records_opened();
  // Places texts made as of write `seq` (none: nothing to place) and lets the
  // held requests through.
  void place_boot(records::Script made, std::uint64_t seq);
  // Holds a request for the page while its texts are on their way.
  bool hold(WebKitURISchemeRequest* request);
  // Takes the placed texts away again (the page has run them): their write's
  // sequence number, or nothing when none were placed.
  std::optional<std::uint64_t> take_boot();
  // The texts placed, not added yet or added (referenced), and their write's number.
  std::pair<WebKitUserScript*, std::uint64_t> placed_boot() const {
    return {boot_ ? webkit_user_script_ref(boot_) : nullptr, boot_seq_};
  }

  const std::string& label() const override { return desc_.label; }
  Status set_size(PhysicalSize size) override;
  Status set_position(PhysicalPosition pos) override;
  Status set_resizable(bool resizable) override;
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Status set_always_on_top(bool on) override;
  Status set_skip_taskbar(bool skip) override;
  Status toggle_maximize() override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition outer_position() const override;
  double scale_factor() const override;
  bool is_visible() const override;
  bool is_minimized() const override { return iconified_; }
  bool is_maximized() const override { return maximized_; }
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override { return resizable_; }
  bool is_always_on_top() const override { return above_; }
  bool is_fullscreen() const override { return fullscreen_; }
  std::string title() const override;
  void on_event(EventListener listener) override { listeners_.push_back(std::move(listener)); }
  Status start_move_drag() override { return start_move_drag_at(std::nullopt); }

  // A native move that starts from this root point (logical pixels), or from
  // the pointer's current position.
  Status start_move_drag_at(std::optional<std::pair<double, double>> root);
  bool alive() const { return window_ != nullptr; }
  WebKitWebView* view() const { return view_; }
  void evaluate(const std::string& script);
  // Runs body with the entries of args (a{sv}, floating or not) as its variables.
  void call(const char* body, GVariant* args);
  void destroy();
  void present();

 private:
  int scale() const;
  void apply_size_hints();
  void fire(const WindowEvent& event);
  void connect_signals();
  void drop_boot();
  void add_boot();
  void let_through();

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, GtkWin* self) noexcept;
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, GtkWin* self) noexcept;
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, GtkWin* self) noexcept;
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, GtkWin* self) noexcept;
  static gboolean on_delete(GtkWidget*, GdkEvent*, GtkWin* self) noexcept;
  static void on_destroy(GtkWidget*, GtkWin* self) noexcept;
  static void on_scale(GtkWidget*, GParamSpec*, GtkWin* self) noexcept;
  static void on_realize(GtkWidget*, GtkWin* self) noexcept;

  GtkApp& app_;
  WindowDesc desc_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  std::vector<EventListener> listeners_;
  bool resizable_ = true;
  bool iconified_ = false;
  bool maximized_ = false;
  bool above_ = false;
  bool fullscreen_ = false;
  bool loaded_ = false;
  WebKitUserScript* boot_ = nullptr;
  std::uint64_t boot_seq_ = 0;
  bool boot_coming_ = false;
  bool boot_added_ = false;
  std::vector<WebKitURISchemeRequest*> held_;  // referenced
  int want_width_ = 0, want_height_ = 0;       // logical size last asked for
  PhysicalSize last_size_;
  PhysicalPosition last_pos_;
  std::optional<std::pair<int, int>> pending_move_;  // logical; asked for while hidden
};

}  // namespace sw::fw::gtk
