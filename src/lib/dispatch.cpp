// The application commands: argument reading, the bodies' threads and the answers.
#include "lib/dispatch.hpp"

#include <algorithm>
#include <exception>

#include "files/text.hpp"
#include "lib/commands.hpp"
#include "lib/export_document.hpp"
#include "lib/log.hpp"
#include "lib/storage.hpp"
#include "lib/sync_server.hpp"

namespace sw {

namespace {

using Answer = fw::Result<json, Refusal>;

// Words the refusal for an argument that is not a string: 42 gives "invalid type: integer `42`,
// expected a string". Arrays and objects are named by kind only, without their contents.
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

void deliver(fw::Responder& responder, const Answer& out) {
  if (out) {
    responder.resolve(*out);
  } else {
    const Refusal& refusal = out.error();
    // The page gets one string: code "busy" with message "try later" arrives as "busy: try later",
    // while an empty code leaves the message alone.
    responder.reject(refusal.code.empty() ? refusal.message : std::string(refusal.code) + ": " + refusal.message);
  }
}

// Turns an exception into a refusal, since a body on a worker runs outside the try block of
// dispatch_command and its exception would escape into the worker.
Answer run_body(const CommandBody& body, fw::App& app) {
  try {
    return body(app);
  } catch (const std::exception& e) {
    return Refusal({}, e.what());
  } catch (...) {
    return Refusal({}, "command failed");
  }
}

// Runs a body on one of the application's workers and answers on the main thread.
void answer_later(fw::App& app, fw::Invocation& call, CommandBody body) {
  // The responder is copied and the body moved in because call may be gone by the time the worker
  // runs; app is held by reference and must outlive the worker.
  app.workers().start([&app, responder = call.responder, body = std::move(body)] {
    const Answer out = run_body(body, app);
    app.post([responder, out]() { deliver(*responder, out); });
  });
}

// A command of the windows: no arguments, answered with null.
template <void (*Run)(fw::App&)>
CommandBody window_command(CommandArgs&) {
  // Run is a template argument, so the reader stays a plain function, as the pointer in
  // Command::read requires.
  return [](fw::App& app) -> Answer {
    Run(app);
    return json(nullptr);
  };
}

// A body that needs neither the arguments nor the application.
template <json (*Run)()>
CommandBody plain_command(CommandArgs&) {
  return [](fw::App&) -> Answer { return Run(); };
}

// A body that runs further work beside itself on the application's workers.
template <json (*Run)(fw::Workers&)>
CommandBody workers_command(CommandArgs&) {
  return [](fw::App& app) -> Answer { return Run(app.workers()); };
}

// ---- exports drawn by the web engine

json saved_file(const fw::RenderedFile& file) { return {{"folder", file.folder}, {"name", file.name}}; }

// Takes the checked request or its error and holds either until the body starts: an error is
// answered at once, a good request goes to the engine, whose callback answers with folder and
// name.
CallbackBody render_body(fw::Result<fw::RenderRequest> request) {
  return [request = std::move(request)](fw::App& app, CommandAnswer answer) mutable {
    if (!request) return answer(request.error());
    app.render_document(std::move(*request), [answer = std::move(answer)](fw::Result<fw::RenderedFile> file) {
      if (!file) return answer(file.error());
      answer(saved_file(*file));
    });
  };
}

// After a failed read the strings are empty and export_request returns an error too, but serve
// looks at the argument status first and never starts this body.
CallbackBody read_export_pdf(CommandArgs& args) {
  std::string html = args.required("html");
  std::string name = args.required("fileName");
  auto size = args.optional("pageSize");
  return render_body(export_request(fw::RenderFormat::Pdf, std::move(html), std::move(name), size));
}

CallbackBody read_export_png(CommandArgs& args) {
  std::string html = args.required("html");
  std::string name = args.required("fileName");
  // The width must come as a string, "800" and not 800, and unlike the PDF's page size it cannot
  // be left out.
  auto width = args.required("width");
  return render_body(export_request(fw::RenderFormat::Png, std::move(html), std::move(name), width));
}

// ----

const Command COMMANDS[] = {
    {"expand_floating", false, &window_command<&expand_floating>},
    {"collapse_floating", false, &window_command<&collapse_floating>},
    {"hide_floating", false, &window_command<&hide_floating>},
    {"open_quick_entry", false, &window_command<&open_quick_entry>},
    {"submit_from_floating", false, &window_command<&submit_from_floating>},
    {"get_app_version", false,
     [](CommandArgs&) -> CommandBody { return [](fw::App&) -> Answer { return get_app_version(); }; }},
    {"open_url", false,
     [](CommandArgs& args) -> CommandBody {
       // The capture reads the argument now, while args is alive and serve can still refuse the
       // call; the body keeps only the string.
       return [url = args.required("url")](fw::App& app) -> Answer {
         open_url(app, url);
         return json(nullptr);
       };
     }},
    {"ai_summarize", true,
     [](CommandArgs& args) -> CommandBody {
       // A designated list is read in its order, the order of the table.
       SummarizeArgs read{.data = args.required("data"),
                          .template_id = args.required("template"),
                          .endpoint = args.required("endpoint"),
                          .api_key = args.required("apiKey"),
                          .model = args.required("model"),
                          .system_prompt = args.optional("systemPrompt"),
                          .user_content = args.optional("userContent")};
       return [read = std::move(read)](fw::App&) -> Answer {
         auto text = ai_summarize(read);
         if (!text) return text.error();
         return json(std::move(*text));
       };
     }},
    {"get_encrypted_ai_config", false, &plain_command<&get_encrypted_ai_config>},
    {"set_encrypted_ai_config", false,
     [](CommandArgs& args) -> CommandBody {
       AiConfigArgs read{
           .endpoint = args.required("endpoint"), .api_key = args.required("apiKey"), .model = args.required("model")};
       return [read = std::move(read)](fw::App&) -> Answer { return set_encrypted_ai_config(read); };
     }},
    {"delete_encrypted_ai_config", false, &plain_command<&delete_encrypted_ai_config>},
    {"set_sync_server", false,
     [](CommandArgs& args) -> CommandBody {
       return [url = args.optional("url")](fw::App&) { return set_sync_server(url); };
     }},
    {"init_check", true, &workers_command<&init_check>},
    {"get_changelog", true,
     [](CommandArgs& args) -> CommandBody {
       return [version = args.required("version")](fw::App&) -> Answer { return get_changelog(version); };
     }},
    {"get_push_message", true, &plain_command<&get_push_message>},
    {"check_content_update", true, &plain_command<&check_content_update>},
    {"storage_status", false, &plain_command<&storage::status_reply>},
    {"export_pdf", false, nullptr, &read_export_pdf},
    {"export_png", false, nullptr, &read_export_png},
    {"prepare_exports", false,
     [](CommandArgs&) -> CommandBody {
       return [](fw::App& app) -> Answer {
         app.prepare_render();
         return json(nullptr);
       };
     }},
};

// Returns false only for a name not in the table, with the call untouched; once a command is found
// the result is true even if the call was rejected.
bool serve(fw::App& app, fw::Invocation& call) {
  const auto commands = command_table();
  const auto it =
      std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == call.command; });
  if (it == commands.end()) return false;
  CommandArgs args(call);
  // Entries with read_callback leave read null, so this test has to come before read is called.
  if (it->read_callback) {
    CallbackBody started = it->read_callback(args);
    if (const auto& read = args.status(); !read.ok()) {
      call.responder->reject(read.error().message);
    } else {
      // The responder is captured by value because the answer may come after serve has returned.
      started(app, [responder = call.responder](const fw::Result<json>& out) {
        if (out) {
          responder->resolve(*out);
        } else {
          responder->reject(out.error().message);
        }
      });
    }
    return true;
  }
  CommandBody body = it->read(args);
  if (const auto& read = args.status(); !read.ok()) {
    call.responder->reject(read.error().message);
  } else if (it->answers_later) {
    answer_later(app, call, std::move(body));
  } else {
    deliver(*call.responder, body(app));
  }
  return true;
}

bool is_web_address(const std::string& url) {
  const std::string head = ascii_lower(std::string_view(url).substr(0, 8));
  return (head.starts_with("http://") && url.size() > 7) || (head.starts_with("https://") && url.size() > 8);
}

}  // namespace

// An empty result can be a real empty string or a failure, so the caller has to consult status()
// before using it.
std::string CommandArgs::required(const char* key) {
  const json* v = lookup(key);
  if (v == nullptr) {
    fail(key, "command " + call_.command + " missing required key " + key);
    return {};
  }
  if (!v->is_string()) {
    fail(key, describe_mismatch(*v));
    return {};
  }
  return v->get<std::string>();
}

std::optional<std::string> CommandArgs::optional(const char* key) {
  const json* v = lookup(key);
  // Missing and null mean the same here, and neither is a failure by itself; a value of another
  // type is.
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail(key, describe_mismatch(*v));
    return std::nullopt;
  }
  return v->get<std::string>();
}

// nullptr for a missing key (or a failure already met, or a bytes payload, which fail here).
const json* CommandArgs::lookup(const char* key) {
  // One failure ends the reading: later keys are not looked at, so the page hears about the first
  // bad argument in reading order.
  if (!status_.ok()) return nullptr;
  if (call_.bytes_payload) {
    fail(key,
         "command " + call_.command + " expected a value for key " + key + " but the IPC call used a bytes payload");
    return nullptr;
  }
  // Arguments that are not an object hold no keys: required then reports a missing key, optional
  // gives nothing.
  if (!call_.args.is_object()) return nullptr;
  const auto it = call_.args.find(key);
  return it == call_.args.end() ? nullptr : &*it;
}

void CommandArgs::fail(const char* key, const std::string& reason) {
  if (!status_.ok()) return;
  // For open_url without its address the text is "invalid args `url` for command `open_url`:
  // command open_url missing required key url".
  status_ = fw::Error{"invalid args `" + std::string(key) + "` for command `" + call_.command + "`: " + reason};
}

std::span<const Command> command_table() { return COMMANDS; }

std::string get_app_version() { return APP_VERSION; }

void open_url(fw::App& app, const std::string& url) {
  if (!is_web_address(url)) {
    debug_log("open_url failed: only http and https addresses are opened");
    return;
  }
  // A failure to open is only logged; the command still answers null.
  if (const auto opened = app.open_external(url); !opened.ok()) debug_log("open_url failed: " + opened.error().message);
}

// The outer guard for readers and for bodies run in place: an exception becomes a rejection and
// the call counts as served.
bool dispatch_command(fw::App& app, fw::Invocation& call) {
  try {
    return serve(app, call);
  } catch (const std::exception& e) {
    // The exception may come after the answer was given, and a call must not be answered twice.
    if (!call.responder->answered()) call.responder->reject(e.what());
    return true;
  } catch (...) {
    if (!call.responder->answered()) call.responder->reject("command failed");
    return true;
  }
}

}  // namespace sw
