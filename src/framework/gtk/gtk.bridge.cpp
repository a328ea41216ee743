/*
 * Receives what pages post to the "ipc" and "storage" script handlers and sees that each call gets
 * an answer. The connect functions register a handler on a view's content manager and tie it to
 * one app and window through a BridgeTarget. A message arrives on the signal, is wrapped in a
 * shared GtkResponder and passed on, either to the command bridge or to the pages' records.
 * Whoever holds the responder may answer later and from another thread; the first answer counts.
 */
#include "gtk.bridge.hpp"

#include <atomic>
#include <string>
#include <utility>

#include "g_signal.hpp"
#include "gtk.app.hpp"
#include "gtk.webview.hpp"
#include "gtk.window.hpp"

namespace sw::fw::gtk {

namespace {

// Completes one page call. WebKit objects are touched on the main thread only;
// an answer given on another thread travels there first.
class GtkResponder final : public Responder {
 public:
  // Takes references of its own: the signal lends both objects only while it is emitted, and the
  // answer may come long after. The job built in finish() gives them back.
  GtkResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

  // Runs when the last shared_ptr goes, so a command that drops its responder unanswered still
  // rejects the page's call.
  ~GtkResponder() override {
    if (!answered_.exchange(true)) finish(false, "the command ended without an answer");
  }

  void resolve(const json& value) override {
    // exchange tests and claims in one step. If two threads answer at once, just one reads false
    // and reaches finish(), which must not run twice.
    if (answered_.exchange(true)) return;
    // The value crosses as JSON text in a string, not as a script object. The replace handler
    // turns invalid UTF-8 into U+FFFD where dump would otherwise throw.
    finish(true, value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  void reject(const std::string& message) override {
    if (answered_.exchange(true)) return;
    finish(false, message);
  }
  bool answered() const override { return answered_; }

 private:
  // Runs once; hands the reply and the context, with their references, to the main thread.
  void finish(bool ok, std::string text) noexcept {
    guard("bridge answer", [&] {
      // The members become null and the job carries the bare pointers. Its body drops the
      // references, not a destructor, so the job may be moved or copied but has to run exactly
      // once.
      auto job = [reply = std::exchange(reply_, nullptr), context = std::exchange(context_, nullptr), ok,
                  text = std::move(text)] {
        if (ok) {
          JSCValue* value = jsc_value_new_string(context, text.c_str());
          webkit_script_message_reply_return_value(reply, value);
          g_object_unref(value);
        } else {
          webkit_script_message_reply_return_error_message(reply, text.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      };
      // On the main thread the page is answered before resolve() or reject() returns; elsewhere
      // the answer waits for the main loop.
      if (on_main_thread()) {
        job();
      } else {
        post_main(std::move(job));
      }
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// Allocated once for each connected handler and deleted with the signal's closure. Both pointers
// are borrowed, so the app and the window must live as long as messages can arrive.
struct BridgeTarget {
  GtkApp* app;
  GtkWin* win;
};

void handle_message(BridgeTarget& target, JSCValue* value, const std::shared_ptr<Responder>& responder) {
  GtkApp& app = *target.app;
  GtkWin& win = *target.win;
  if (!jsc_value_is_string(value)) {
    responder->reject("malformed bridge message");
    return;
  }
  g_string text(jsc_value_to_string(value));
  Caller caller;
  caller.window_label = win.label();
  // The origin comes from the view's address at this moment, not from the message, and
  // local_origin compares it with the app's own.
  caller.origin = origin_of(win.view() ? webkit_web_view_get_uri(win.view()) : nullptr);
  caller.local_origin = caller.origin == app.page_origin();
  serve_bridge_message(app, app.builder(), text ? std::string_view(text.get()) : std::string_view(), caller, responder,
                       [&win](std::optional<std::pair<double, double>> from) { return win.start_move_drag_at(from); });
}

// A message whose handling threw is still answered, so that the page's call does not wait for ever.
void answer_failure(const char* where, const std::shared_ptr<Responder>& responder, const char* what) noexcept {
  report_failure(where, what ? what : "unknown exception");
  // The responder is null if creating it was what threw. If the command had already answered, this
  // reject does nothing.
  if (responder) responder->reject(what ? std::string("internal error: ") + what : std::string("internal error"));
}

// Called from C code, so no exception may leave it. TRUE tells WebKit that the reply is being
// dealt with, even if the responder answers later.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    BridgeTarget* target) noexcept {
  std::shared_ptr<Responder> responder;
  try {
    responder = std::make_shared<GtkResponder>(reply, jsc_value_get_context(value));
    handle_message(*target, value, responder);
  } catch (const std::exception& e) {
    answer_failure("command bridge", responder, e.what());
  } catch (...) {
    answer_failure("command bridge", responder, nullptr);
  }
  return TRUE;
}

void free_target(gpointer data, GClosure*) noexcept { delete static_cast<BridgeTarget*>(data); }

// With its length: a text may hold U+0000.
std::string utf8_of(JSCValue* string) {
  GBytes* bytes = jsc_value_to_string_as_bytes(string);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // GLib may give a null pointer for empty bytes, and std::string must not be built from null.
  std::string out(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return out;
}

gboolean on_storage_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            BridgeTarget* data) noexcept {
  records::stage("message-received", 0);
  std::shared_ptr<Responder> responder;
  try {
    responder = std::make_shared<GtkResponder>(reply, jsc_value_get_context(value));
    auto& target = *data;
    const char* uri = target.win->view() ? webkit_web_view_get_uri(target.win->view()) : nullptr;
    const bool local = origin_of(uri) == target.app->page_origin();
    // A plain string is passed on as a request in text form; anything else has to be a write
    // object.
    if (jsc_value_is_string(value)) {
      g_string text(jsc_value_to_string(value));
      target.app->pages().serve(text ? std::string_view(text.get()) : std::string_view(), target.win->label(), local,
                                uri ? uri : "", responder);
      return TRUE;
    }
    // {id, key, text[, keep, baseId, baseSeq]}: the text crosses as a string of its own, never escaped into JSON.
    auto property = [value](const char* name) {
      return g_ptr<JSCValue>::adopt(jsc_value_object_get_property(value, name));
    };
    // Properties are read from objects only; for other values the handles stay null and ok becomes
    // false. A property the object lacks arrives as undefined, not as a null handle.
    const auto id = jsc_value_is_object(value) ? property("id") : g_ptr<JSCValue>();
    const auto key = jsc_value_is_object(value) ? property("key") : g_ptr<JSCValue>();
    const auto text = jsc_value_is_object(value) ? property("text") : g_ptr<JSCValue>();
    const auto keep = jsc_value_is_object(value) ? property("keep") : g_ptr<JSCValue>();
    const auto count = [](JSCValue* v) -> std::optional<std::size_t> {
      if (!v || !jsc_value_is_number(v)) return std::nullopt;
      const double d = jsc_value_to_double(v);
      // Accepts whole numbers from 0 to 2^53 - 1, the range a double holds exactly. The range test
      // comes first because casting a double that does not fit is undefined; written as a
      // negation, it also refuses NaN. 2.5 casts to 2, differs from 2.0 and is refused.
      if (!(d >= 0 && d <= 9007199254740991.0) || d != static_cast<double>(static_cast<std::uint64_t>(d)))
        return std::nullopt;
      return static_cast<std::size_t>(d);
    };
    records::Pages::Write write;
    // A null text is valid and leaves write.text unset, which differs from an empty string.
    bool ok = id && key && text && jsc_value_is_number(id.get()) && jsc_value_is_string(key.get()) &&
              (jsc_value_is_string(text.get()) || jsc_value_is_null(text.get()));
    if (ok && keep && !jsc_value_is_undefined(keep.get())) {
      const auto front = g_ptr<JSCValue>::adopt(jsc_value_object_get_property_at_index(keep.get(), 0));
      const auto back = g_ptr<JSCValue>::adopt(jsc_value_object_get_property_at_index(keep.get(), 1));
      const auto base_id = count(property("baseId").get());
      const auto base_seq = count(property("baseSeq").get());
      const auto f = count(front.get());
      const auto b = count(back.get());
      // A write with keep needs all its parts: both counts, the base's id and sequence, and a
      // string text. One missing part refuses the whole message, so no half-filled write reaches
      // the records.
      ok = jsc_value_is_array(keep.get()) && jsc_value_is_string(text.get()) && f && b && base_id && base_seq;
      if (ok) {
        write.keep = std::pair(*f, *b);
        write.base_id = static_cast<std::int64_t>(*base_id);
        write.base_seq = *base_seq;
      }
    }
    if (!ok) {
      responder->reject("malformed storage message");
      return TRUE;
    }
    write.id = static_cast<std::int64_t>(jsc_value_to_double(id.get()));
    write.key = utf8_of(key.get());
    if (jsc_value_is_string(text.get())) write.text = utf8_of(text.get());
    records::stage("text-read", write.text ? write.text->size() : 0);
    target.app->pages().serve(std::move(write), target.win->label(), local, uri ? uri : "", responder);
  } catch (const std::exception& e) {
    report_failure("storage", e.what());
    if (responder) responder->reject(std::string("internal error: ") + e.what());
  } catch (...) {
    report_failure("storage", "unknown exception");
    if (responder) responder->reject("internal error");
  }
  return TRUE;
}

}  // namespace

bool connect_bridge(GtkApp& app, GtkWin& win, WebKitUserContentManager* ucm) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", nullptr)) return false;
  // The detail after "::" must match the registered name. The connection owns the BridgeTarget and
  // frees it through free_target; it is made only once registration has succeeded, so a refusal
  // leaves nothing to free.
  connect(ucm, "script-message-with-reply-received::ipc", on_message, new BridgeTarget{&app, &win}, free_target);
  return true;
}

bool connect_storage(GtkApp& app, GtkWin& win, WebKitUserContentManager* ucm) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "storage", nullptr)) return false;
  connect(ucm, "script-message-with-reply-received::storage", on_storage_message, new BridgeTarget{&app, &win},
          free_target);
  return true;
}

}  // namespace sw::fw::gtk
