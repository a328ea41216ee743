/*
 * Collects what an application registers and routes the pages' calls to it. Builder's methods
 * store their argument and return the builder, so calls can be chained. A command starting with
 * "plugin:" goes to the plugin of that name after a permission check, and other commands go to the
 * invoke handler, for local origins only. Calls refused here are answered through their responder;
 * accepted ones are left to the plugin or handler.
 */
#include <string_view>

#include "framework.hpp"

namespace sw::fw {

Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}
// Replaces an earlier handler, whereas plugin() adds to a list.
Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::profile_hook(ProfileHook hook) {
  profile_ = std::move(hook);
  return *this;
}
Builder& Builder::records_hook(std::function<void(const json&)> hook) {
  records_ = std::move(hook);
  return *this;
}
Builder& Builder::process_facility() {
  process_ = true;
  return *this;
}

void App::render_document(RenderRequest, RenderDone done) {
  // The error is handed over through post rather than by calling done directly.
  post([done = std::move(done)] { done(Error{"export documents are not drawn here"}); });
}

namespace {

void reject_unknown(Invocation& call) { call.responder->reject("Command " + call.command + " not found"); }

}  // namespace

void route_invocation(App& app, Builder& builder, Invocation& call) {
  constexpr std::string_view prefix = "plugin:";
  const std::string& name = call.command;
  if (name.starts_with(prefix)) {
    const auto bar = name.find('|', prefix.size());
    // Refuses by default: a foreign origin or a context without a permission callback allows no
    // plugin command. The check comes before the plugin is looked up, so the answer to a forbidden
    // name does not depend on whether it exists.
    const bool allowed = call.local_origin && app.context().permissions &&
                         app.context().permissions(name, call.window_label, call.webview_label, call.local_origin);
    if (!allowed) {
      call.responder->reject(name + " not allowed. Command not found in the permissions of window `" +
                             call.window_label + "`");
      return;
    }
    if (bar == std::string::npos) {
      reject_unknown(call);
      return;
    }
    // "plugin:window|close" splits at index 13 into the plugin "window" and the command "close".
    const std::string plugin = name.substr(prefix.size(), bar - prefix.size());
    const std::string command = name.substr(bar + 1);
    for (auto& p : builder.plugins()) {
      // The first plugin of this name decides; if it declines, no later one is asked.
      if (p->name() == plugin) {
        if (!p->handle(app, command, call)) reject_unknown(call);
        return;
      }
    }
    reject_unknown(call);
    return;
  }
  if (!call.local_origin) {
    call.responder->reject(name + " not allowed on this origin");
    return;
  }
  // A false return means that the handler does not know the command, and the rejection here then
  // becomes the answer.
  if (!builder.handler() || !builder.handler()(app, call)) reject_unknown(call);
}

}  // namespace sw::fw
