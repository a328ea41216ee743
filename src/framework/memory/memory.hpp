// The in-memory framework backend: windows, monitors and the bridge without a
// display, with everything recorded for the shell's unit tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/framework.hpp"

namespace sw::fw::memory {

class MemoryWindow final : public Window {
 public:
  MemoryWindow(const WindowDesc& desc, double scale_factor);

  const std::string& label() const override { return label_; }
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
  PhysicalSize inner_size() const override { return size; }
  PhysicalSize outer_size() const override { return size; }
  PhysicalPosition outer_position() const override { return position; }
  double scale_factor() const override { return scale; }
  bool is_visible() const override { return visible; }
  bool is_minimized() const override { return minimized; }
  bool is_maximized() const override { return maximized; }
  bool is_focused() const override { return focused; }
  bool is_decorated() const override { return decorated; }
  bool is_resizable() const override { return resizable; }
  bool is_always_on_top() const override { return always_on_top; }
  bool is_fullscreen() const override { return fullscreen; }
  std::string title() const override { return title_; }
  void on_event(EventListener listener) override { listeners_.push_back(std::move(listener)); }
  Status start_move_drag() override;

  // Test controls.
  void fire(const WindowEvent& event);  // to every listener, in order
  std::size_t listener_count() const { return listeners_.size(); }
  void fail(const std::string& op) { failing_.insert(op); }  // that operation returns an error

  // Recorded state, open for the tests to read and set.
  PhysicalSize size;
  PhysicalPosition position;
  double scale = 1.0;
  bool visible = true, minimized = false, maximized = false, focused = false, decorated = true, resizable = true,
       always_on_top = false, skip_taskbar = false, fullscreen = false;
  std::vector<std::string> ops;  // "set_size 72x72", "set_position 1832,976", "show", ...

 private:
  Status record(const std::string& op, const std::string& text);
  // As above; the flag takes the value only when the call succeeds.
  Status record(const std::string& op, const std::string& text, bool& flag, bool value);
  static std::string on_off(const std::string& op, bool on);  // "set_resizable true"

  std::string label_;
  std::string title_;
  std::vector<EventListener> listeners_;
  std::set<std::string> failing_;
};

// Completes a call once; every attempt is counted.
class RecordingResponder final : public Responder {
 public:
  void resolve(const json& value) override;
  void reject(const std::string& message) override;
  bool answered() const override;

  struct Answer {
    bool ok = false;
    json value;         // resolved value
    std::string error;  // rejection text
    std::thread::id thread;
  };
  std::optional<Answer> answer() const;
  int attempts() const;

 private:
  mutable std::mutex mu_;
  std::optional<Answer> answer_;
  int attempts_ = 0;
};

struct InvokeOptions {
  std::string window = "main";
  bool local_origin = true;
  bool bytes_payload = false;
};

class MemoryApp final : public App {
 public:
  // Creates the context's windows (those with `create`), sized for the primary
  // monitor, and registers the framework's own plugins as the real backend does.
  MemoryApp(Builder& builder, Context context, std::vector<Monitor> monitors = {default_monitor()},
            std::optional<std::size_t> primary = 0);
  ~MemoryApp() override;

  static Monitor default_monitor() { return {"memory-0", {0, 0}, {1920, 1080}, 1.0}; }

  const Context& context() const override { return context_; }
  Window* window(const std::string& label) override;
  std::vector<Window*> windows() override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  Status emit(const std::string& event, const json& payload) override;
  Status emit_to(const std::string& label, const std::string& event, const json& payload) override;
  Status exit(int code) override;
  void post(std::function<void()> fn) override;
  Workers& workers() override { return workers_; }
  Status open_external(const std::string& uri) override;
  void render_document(RenderRequest request, RenderDone done) override;

  // Runs the setup hook and the plugins' setup, as the real backend does once the windows exist.
  void start();

  MemoryWindow* memory_window(const std::string& label);
  void remove_window(const std::string& label);

  // Hands a call to the bridge as a page would; the answer may come later (pump()).
  std::shared_ptr<RecordingResponder> invoke(const std::string& command, json args = json::object(),
                                             InvokeOptions options = {});
  // Hands a bridge message to the bridge as a page would post it (its JSON text).
  std::shared_ptr<RecordingResponder> post_message(std::string_view text, InvokeOptions options = {});
  // invoke(), then pumps posted work until the call is answered or the time is up.
  RecordingResponder::Answer call(const std::string& command, json args = json::object(), InvokeOptions options = {},
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // post_message(), then pumps like call().
  RecordingResponder::Answer message(std::string_view text, InvokeOptions options = {},
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Runs the posted functions queued now; gives how many ran.
  std::size_t pump();
  // Pumps until pred() holds or the time is up; gives pred().
  bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

  // Recorded effects.
  std::vector<std::pair<std::string, json>> emitted;
  struct Targeted {
    std::string label, event;
    json payload;
  };
  std::vector<Targeted> emitted_to;                // emit_to's events, which `emitted` does not hold
  std::vector<std::string> opened;                 // open_external's URIs
  std::optional<std::string> open_external_error;  // set: open_external fails with it
  std::optional<std::string> emit_error;           // set: emit records, then fails with it
  std::optional<std::string> exit_error;           // set: exit fails with it
  std::optional<int> exit_code;
  std::vector<RenderRequest> rendered;      // render_document's requests
  std::optional<std::string> render_error;  // set: render_document fails with it

 private:
  Builder& builder_;
  Context context_;
  std::vector<std::unique_ptr<MemoryWindow>> windows_;
  std::vector<Monitor> monitors_;
  std::optional<std::size_t> primary_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  Workers workers_;  // drained first, while what the work posts to is still there
};

// The MemoryApp of the last fw::run() of this backend (which returns at once), or nullptr.
MemoryApp* last_run_app();

}  // namespace sw::fw::memory
