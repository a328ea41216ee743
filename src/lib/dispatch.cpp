// The application commands: argument reading, the bodies' threads and the answers.
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "lib/commands.hpp"
#include "lib/log.hpp"
#include "lib/shell_app.hpp"
#include "lib/sync_server.hpp"

namespace sw {

namespace {

std::string describe_mismatch(const json& v) {
  std::string what;
  switch (v.type()) {
    case json::value_t::null: what = "null"; break;
    case json::value_t::boolean: what = std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`"; break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: what = "integer `" + v.dump() + "`"; break;
    case json::value_t::number_float: what = "floating point `" + v.dump() + "`"; break;
    case json::value_t::array: what = "sequence"; break;
    case json::value_t::object: what = "map"; break;
    case json::value_t::binary: what = "byte array"; break;
    default: what = "unexpected value"; break;
  }
  return "invalid type: " + what + ", expected a string";
}

// Reads the arguments in order and remembers the first failure.
class Args {
 public:
  explicit Args(const fw::Invocation& call) : call_(call) {}

  std::string required(const char* key) {
    const json* v = lookup(key);
    if (v == nullptr) {
      if (!error_) fail(key, "command " + call_.command + " missing required key " + key);
      return {};
    }
    if (!v->is_string()) {
      fail(key, describe_mismatch(*v));
      return {};
    }
    return v->get<std::string>();
  }

  std::optional<std::string> optional(const char* key) {
    const json* v = lookup(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
      fail(key, describe_mismatch(*v));
      return std::nullopt;
    }
    return v->get<std::string>();
  }

  // Rejects the call when an argument failed; gives whether the body may run.
  bool ok() const {
    if (!error_) return true;
    call_.responder->reject(*error_);
    return false;
  }

 private:
  // nullptr for a missing key (or a failure already met, or a bytes payload, which fail here).
  const json* lookup(const char* key) {
    if (error_) return nullptr;
    if (call_.bytes_payload) {
      fail(key, "command " + call_.command + " expected a value for key " + key +
                    " but the IPC call used a bytes payload");
      return nullptr;
    }
    if (!call_.args.is_object()) return nullptr;
    const auto it = call_.args.find(key);
    return it == call_.args.end() ? nullptr : &*it;
  }

  void fail(const char* key, const std::string& reason) {
    if (error_) return;
    error_ = "invalid args `" + std::string(key) + "` for command `" + call_.command + "`: " + reason;
  }

  const fw::Invocation& call_;
  std::optional<std::string> error_;
};

struct Rejection {
  std::string message;
};
using Outcome = std::variant<json, Rejection>;

void deliver(fw::Responder& responder, const Outcome& out) {
  if (const auto* v = std::get_if<json>(&out)) {
    responder.resolve(*v);
  } else {
    responder.reject(std::get<Rejection>(out).message);
  }
}

// Runs a network body on a worker and answers on the main thread, so that the
// windows keep painting while it waits.
void answer_later(fw::App& app, fw::Invocation& call, std::function<Outcome()> body) {
  auto responder = call.responder;
  auto work = [&app, responder, body = std::move(body)]() noexcept {
    Outcome out;
    try {
      out = body();
    } catch (const std::exception& e) {
      out = Rejection{e.what()};
    } catch (...) {
      out = Rejection{"command failed"};
    }
    try {
      app.post([responder, out]() { deliver(*responder, out); });
    } catch (...) {
      // Nothing left to answer through.
    }
  };
  try {
    std::thread(work).detach();
  } catch (const std::system_error&) {
    work();
  }
}

Outcome text_or_error(const TextOrError& r) {
  if (r.error) return Rejection{*r.error};
  return json(r.text);
}

bool serve(fw::App& app, fw::Invocation& call) {
  const std::string& name = call.command;
  auto& reply = *call.responder;

  // The window commands take the application handle and no JSON arguments.
  static const std::map<std::string, void (*)(fw::App&)> window_commands = {
      {"expand_floating", &expand_floating},   {"collapse_floating", &collapse_floating},
      {"hide_floating", &hide_floating},       {"open_quick_entry", &open_quick_entry},
      {"submit_from_floating", &submit_from_floating},
  };
  if (const auto it = window_commands.find(name); it != window_commands.end()) {
    it->second(app);
    reply.resolve(nullptr);
    return true;
  }
  if (name == "get_app_version") {
    reply.resolve(get_app_version());
    return true;
  }
  if (name == "open_url") {
    Args args(call);
    const std::string url = args.required("url");
    if (!args.ok()) return true;
    open_url(app, url);
    reply.resolve(nullptr);
    return true;
  }
  if (name == "ai_summarize") {
    Args args(call);
    std::string data = args.required("data");
    std::string template_id = args.required("template");
    std::string endpoint = args.required("endpoint");
    std::string api_key = args.required("apiKey");
    std::string model = args.required("model");
    auto system_prompt = args.optional("systemPrompt");
    auto user_content = args.optional("userContent");
    if (!args.ok()) return true;
    answer_later(app, call, [=] {
      return text_or_error(ai_summarize(data, template_id, endpoint, api_key, model, system_prompt, user_content));
    });
    return true;
  }
  if (name == "get_encrypted_ai_config") {
    reply.resolve(get_encrypted_ai_config());
    return true;
  }
  if (name == "set_encrypted_ai_config") {
    Args args(call);
    const std::string endpoint = args.required("endpoint");
    const std::string api_key = args.required("apiKey");
    const std::string model = args.required("model");
    if (!args.ok()) return true;
    reply.resolve(set_encrypted_ai_config(endpoint, api_key, model));
    return true;
  }
  if (name == "delete_encrypted_ai_config") {
    reply.resolve(delete_encrypted_ai_config());
    return true;
  }
  if (name == "set_sync_server") {
    Args args(call);
    const auto url = args.optional("url");
    if (!args.ok()) return true;
    const SyncServerAnswer answer = set_sync_server(url);
    if (answer.error) {
      reply.reject(*answer.error);
    } else {
      reply.resolve(answer.value);
    }
    return true;
  }
  if (name == "init_check") {
    answer_later(app, call, [] { return Outcome(init_check()); });
    return true;
  }
  if (name == "get_changelog") {
    Args args(call);
    std::string version = args.required("version");
    if (!args.ok()) return true;
    answer_later(app, call, [version] { return Outcome(get_changelog(version)); });
    return true;
  }
  if (name == "get_push_message") {
    answer_later(app, call, [] { return Outcome(get_push_message()); });
    return true;
  }
  if (name == "check_content_update") {
    answer_later(app, call, [] { return Outcome(check_content_update()); });
    return true;
  }
  return false;
}

bool is_web_address(const std::string& url) {
  std::string head = url.substr(0, 8);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (head.starts_with("http://") && url.size() > 7) || (head.starts_with("https://") && url.size() > 8);
}

}  // namespace

std::string get_app_version() { return APP_VERSION; }

void open_url(fw::App& app, const std::string& url) {
  if (!is_web_address(url)) {
    debug_log("open_url failed: only http and https addresses are opened");
    return;
  }
  if (const auto error = app.open_external(url)) debug_log("open_url failed: " + error->message);
}

void open_url(const std::string& url) {
  if (fw::App* app = current_app()) {
    open_url(*app, url);
  } else {
    debug_log("open_url failed: the application is not running");
  }
}

bool dispatch_command(fw::App& app, fw::Invocation& call) {
  try {
    return serve(app, call);
  } catch (const std::exception& e) {
    if (!call.responder->answered()) call.responder->reject(e.what());
    return true;
  } catch (...) {
    if (!call.responder->answered()) call.responder->reject("command failed");
    return true;
  }
}

}  // namespace sw
