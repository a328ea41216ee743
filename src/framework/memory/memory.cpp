/*
 * Plays the window system and main loop in plain memory, so that shell code can run without a
 * display. Window operations change public fields and leave a text in a log, while app operations
 * such as emit and open_external append to public lists. Work posted from any thread waits in a
 * queue until the test's thread pumps it; nothing runs by itself. Calls and bridge messages go
 * through the framework's routing with a RecordingResponder, which keeps the first answer. Errors
 * can be injected per window operation or per app effect.
 */
#include "framework/memory/memory.hpp"

#include "framework/backend.hpp"
#include "framework/plugins/plugins.hpp"

namespace sw::fw::memory {

// ---------------------------------------------------------------- window

MemoryWindow::MemoryWindow(const WindowDesc& desc, double scale_factor)
    : scale(scale_factor), label_(desc.label), title_(desc.title) {
  // The description's numbers are converted once with the scale given here; a later change of the
  // public scale field doesn't recompute size or position.
  size = {to_physical(desc.width, scale), to_physical(desc.height, scale)};
  position = {to_physical(desc.x.value_or(0), scale), to_physical(desc.y.value_or(0), scale)};
  visible = desc.visible;
  maximized = desc.maximized;
  fullscreen = desc.fullscreen;
  // A window created hidden doesn't start focused, even when its description asks for focus.
  focused = desc.visible && desc.focus;
  decorated = desc.decorations;
  resizable = desc.resizable;
  always_on_top = desc.always_on_top;
  skip_taskbar = desc.skip_taskbar;
}

// The text is logged even when the operation is set to fail. After fail("set_size"), a set_size to
// 72x72 adds "set_size 72x72" to ops, returns "set_size failed" and leaves size as it was.
Status MemoryWindow::record(const std::string& op, const std::string& text) {
  ops.push_back(text);
  if (failing_.contains(op)) return Error{op + " failed"};
  return {};
}

Status MemoryWindow::record(const std::string& op, const std::string& text, bool& flag, bool value) {
  auto st = record(op, text);
  if (st.ok()) flag = value;
  return st;
}

std::string MemoryWindow::on_off(const std::string& op, bool on) { return op + (on ? " true" : " false"); }

Status MemoryWindow::set_size(PhysicalSize s) {
  auto st = record("set_size", "set_size " + std::to_string(s.width) + "x" + std::to_string(s.height));
  if (st.ok()) size = s;
  return st;
}
Status MemoryWindow::set_position(PhysicalPosition p) {
  auto st = record("set_position", "set_position " + std::to_string(p.x) + "," + std::to_string(p.y));
  if (st.ok()) position = p;
  return st;
}
Status MemoryWindow::set_resizable(bool r) { return record("set_resizable", on_off("set_resizable", r), resizable, r); }
Status MemoryWindow::show() { return record("show", "show", visible, true); }
// Hiding also takes the focus away; show() doesn't give it back, that needs set_focus() or a
// Focused event.
Status MemoryWindow::hide() {
  auto st = record("hide", "hide");
  if (st.ok()) {
    visible = false;
    focused = false;
  }
  return st;
}
Status MemoryWindow::unminimize() { return record("unminimize", "unminimize", minimized, false); }
Status MemoryWindow::set_focus() { return record("set_focus", "set_focus", focused, true); }
Status MemoryWindow::set_always_on_top(bool on) {
  return record("set_always_on_top", on_off("set_always_on_top", on), always_on_top, on);
}
Status MemoryWindow::set_skip_taskbar(bool skip) {
  return record("set_skip_taskbar", on_off("set_skip_taskbar", skip), skip_taskbar, skip);
}
// The negated value is computed before record runs and passed by value, so a successful call flips
// the flag exactly once.
Status MemoryWindow::toggle_maximize() { return record("toggle_maximize", "toggle_maximize", maximized, !maximized); }
Status MemoryWindow::start_move_drag() { return record("start_move_drag", "start_move_drag"); }

// Plays an event coming from the window system: the fields are updated first, so listeners that
// query the window see the new state. A Resized of 0x0 means minimized and keeps the last real
// size; any other size ends the minimized state. Moved reaches the listeners but doesn't change
// position.
void MemoryWindow::fire(const WindowEvent& event) {
  if (event.kind == WindowEventKind::Resized) {
    minimized = event.size.width == 0 && event.size.height == 0;
    if (!minimized) size = event.size;
  } else if (event.kind == WindowEventKind::Focused) {
    focused = true;
  } else if (event.kind == WindowEventKind::Unfocused) {
    focused = false;
  }
  const auto listeners = listeners_;  // a listener may subscribe another
  for (const auto& l : listeners) l(event);
}

// ---------------------------------------------------------------- responder

void RecordingResponder::resolve(const json& value) {
  // Answers may come from a worker while the test's thread polls, hence the lock. The first answer
  // stays, with the thread that gave it; a later resolve or reject only raises the count, so a
  // double answer shows as attempts() == 2.
  std::lock_guard lock(mu_);
  ++attempts_;
  if (!answer_) answer_ = Answer{true, value, {}, std::this_thread::get_id()};
}
void RecordingResponder::reject(const std::string& message) {
  std::lock_guard lock(mu_);
  ++attempts_;
  if (!answer_) answer_ = Answer{false, nullptr, message, std::this_thread::get_id()};
}
bool RecordingResponder::answered() const {
  std::lock_guard lock(mu_);
  return answer_.has_value();
}
std::optional<RecordingResponder::Answer> RecordingResponder::answer() const {
  std::lock_guard lock(mu_);
  return answer_;
}
int RecordingResponder::attempts() const {
  std::lock_guard lock(mu_);
  return attempts_;
}

// ---------------------------------------------------------------- application

MemoryApp::MemoryApp(Builder& builder, Context context, std::vector<Monitor> monitors,
                     std::optional<std::size_t> primary)
    : builder_(builder), context_(std::move(context)), monitors_(std::move(monitors)), primary_(primary) {
  // Registered before start(), which sets up every plugin the builder holds by then.
  register_core_plugins(builder_);
  const auto p = primary_monitor();
  // Without a valid primary monitor the first one gives the scale, and with no monitors at all it
  // is 1.0.
  const double scale = p ? p->scale_factor : (monitors_.empty() ? 1.0 : monitors_.front().scale_factor);
  for (const auto& desc : context_.windows) {
    // Such a description gets no window, so window() gives nullptr for its label.
    if (!desc.create) continue;
    auto w = std::make_unique<MemoryWindow>(desc, scale);
    // Centring needs a primary monitor. On 1920x1080 at 0,0 a 720x480 window lands at 600,300; the
    // monitor's own position is added so that an offset monitor works too.
    if (desc.center && p) {
      w->position = {(p->size.width - w->size.width) / 2 + p->position.x,
                     (p->size.height - w->size.height) / 2 + p->position.y};
    }
    windows_.push_back(std::move(w));
  }
}

// Functions still queued after the drain are dropped without running, as nothing pumps here.
MemoryApp::~MemoryApp() { workers_.drain(); }

Window* MemoryApp::window(const std::string& label) { return memory_window(label); }

MemoryWindow* MemoryApp::memory_window(const std::string& label) {
  for (auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

std::vector<Window*> MemoryApp::windows() {
  std::vector<Window*> out;
  for (auto& w : windows_) out.push_back(w.get());
  return out;
}

// Destroys the window, so pointers obtained earlier from window(), windows() or memory_window()
// must not be used afterwards.
void MemoryApp::remove_window(const std::string& label) {
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

std::vector<Monitor> MemoryApp::monitors() const { return monitors_; }

std::optional<Monitor> MemoryApp::primary_monitor() const {
  // An index past the end counts as having no primary monitor.
  if (!primary_ || *primary_ >= monitors_.size()) return std::nullopt;
  return monitors_[*primary_];
}

Status MemoryApp::emit(const std::string& event, const json& payload) {
  // Recorded before the error is looked at, so a failed emit still shows up in the list.
  emitted.emplace_back(event, payload);
  if (emit_error) return Error{*emit_error};
  return {};
}

Status MemoryApp::emit_to(const std::string& label, const std::string& event, const json& payload) {
  // An unnamed event or an unknown window is refused without a record; only the injected error
  // comes after recording.
  if (event.empty()) return Error{"an event needs a name"};
  if (!window(label)) return Error{"window not found: " + label};
  emitted_to.push_back({label, event, payload});
  if (emit_error) return Error{*emit_error};
  return {};
}

void MemoryApp::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
  }
  // Wakes pump_until, which sleeps while the queue is empty.
  cv_.notify_all();
}

Status MemoryApp::exit(int code) {
  // A failing exit leaves exit_code unset.
  if (exit_error) return Error{*exit_error};
  exit_code = code;
  return {};
}

Status MemoryApp::open_external(const std::string& uri) {
  opened.push_back(uri);
  if (open_external_error) return Error{*open_external_error};
  return {};
}

// Answers from the queue, as the real backend answers from its main loop; the
// file is named as asked, in the context's download folder.
void MemoryApp::render_document(RenderRequest request, RenderDone done) {
  // Built first, because the next line moves the request away together with its file name.
  RenderedFile file{request.file_name, context_.download_dir};
  rendered.push_back(std::move(request));
  if (render_error) {
    post([done = std::move(done), e = *render_error] { done(Error{e}); });
  } else {
    post([done = std::move(done), file] { done(file); });
  }
}

void MemoryApp::start() {
  // The setup hook runs before any plugin's setup.
  if (builder_.setup_hook()) builder_.setup_hook()(*this);
  for (auto& p : builder_.plugins()) p->setup(*this);
}

// The window label is passed on as given, without a check that such a window exists. The returned
// responder may still be unanswered; call() is the variant that waits.
std::shared_ptr<RecordingResponder> MemoryApp::invoke(const std::string& command, json args, InvokeOptions options) {
  auto responder = std::make_shared<RecordingResponder>();
  Invocation call;
  call.command = command;
  call.args = std::move(args);
  call.bytes_payload = options.bytes_payload;
  call.window_label = options.window;
  call.webview_label = options.window;
  call.local_origin = options.local_origin;
  call.origin = options.local_origin ? context_.scheme + "://localhost" : "http://127.0.0.1";
  call.responder = responder;
  route_invocation(*this, builder_, call);
  return responder;
}

std::shared_ptr<RecordingResponder> MemoryApp::post_message(std::string_view text, InvokeOptions options) {
  auto responder = std::make_shared<RecordingResponder>();
  Caller caller{options.window, options.local_origin ? context_.scheme + "://localhost" : "http://127.0.0.1",
                options.local_origin};
  // May be null for an unknown label; the drag callback then answers with an error. The callback
  // ignores the start point it is given.
  MemoryWindow* w = memory_window(options.window);
  serve_bridge_message(*this, builder_, text, caller, responder, [w](std::optional<std::pair<double, double>>) {
    return w ? w->start_move_drag() : Status(Error{"no such window"});
  });
  return responder;
}

RecordingResponder::Answer MemoryApp::message(std::string_view text, InvokeOptions options,
                                              std::chrono::milliseconds timeout) {
  auto responder = post_message(text, std::move(options));
  pump_until([&] { return responder->answered(); }, timeout);
  if (auto a = responder->answer()) return *a;
  // A timeout looks like a rejection; the error text and the default thread id set it apart.
  return RecordingResponder::Answer{false, nullptr, "(no answer)", {}};
}

RecordingResponder::Answer MemoryApp::call(const std::string& command, json args, InvokeOptions options,
                                           std::chrono::milliseconds timeout) {
  auto responder = invoke(command, std::move(args), std::move(options));
  pump_until([&] { return responder->answered(); }, timeout);
  if (auto a = responder->answer()) return *a;
  return RecordingResponder::Answer{false, nullptr, "(no answer)", {}};
}

std::size_t MemoryApp::pump() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mu_);
    // The batch is taken out under the lock and run without it, so a function may call post().
    // What it posts waits for the next pump and isn't counted in this one.
    batch.swap(queue_);
  }
  for (auto& fn : batch) fn();
  return batch.size();
}

// Alternates between running queued work, testing pred and sleeping until something is posted. A
// change made without post() is therefore noticed only after the next posted function or at the
// deadline. With a zero timeout the queue is still pumped and pred tested.
bool MemoryApp::pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    pump();
    if (pred()) return true;
    std::unique_lock lock(mu_);
    if (!cv_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
      // pump() takes the same non-recursive mutex, so it must be free here. The last pump catches
      // a function that was posted just as the time ran out.
      lock.unlock();
      pump();
      return pred();
    }
  }
}

namespace {
// Outlives run(), so that a test can inspect the app afterwards.
std::unique_ptr<MemoryApp> last_app;
}

MemoryApp* last_run_app() { return last_app.get(); }

}  // namespace sw::fw::memory

namespace sw::fw {

// Pumps one batch and returns; an exit code not set by then counts as 0. The app keeps a reference
// to builder, which must therefore stay alive while last_run_app() is used. The next run replaces
// the app and makes earlier pointers to it invalid.
Result<int> run(Builder& builder, Context context) {
  memory::last_app = std::make_unique<memory::MemoryApp>(builder, std::move(context));
  memory::last_app->start();
  memory::last_app->pump();
  return memory::last_app->exit_code.value_or(0);
}

}  // namespace sw::fw
