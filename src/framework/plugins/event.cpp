// plugin:event: the pages' listen, unlisten and emit. Listening needs nothing of
// the shell: every event reaches every page, whose page interface keeps the handlers.
#include "framework/plugins/args.hpp"
#include "framework/plugins/plugins.hpp"

namespace sw::fw {

namespace {

using plugin_args::arg;
using plugin_args::wrong_type;

class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }

  bool handle(App& app, const std::string& command, Invocation& call) override {
    // Answered before any argument is read, so it succeeds even without an event name; the page
    // interface has already dropped its handler when it sends this.
    if (command == "unlisten") return call.responder->resolve(nullptr), true;
    if (command != "listen" && command != "emit" && command != "emit_to") return false;
    const json* event = arg(call, command, "event", true);
    // arg has already rejected the call, so true here means handled, not succeeded.
    if (!event) return true;
    if (!event->is_string() || event->get<std::string>().empty()) {
      return wrong_type(call, command, "event", "an event name"), true;
    }
    if (command == "listen") {
      const json* handler = arg(call, command, "handler", true);
      // The page's own handler number goes straight back as the answer: 3 resolves with 3.
      if (handler) call.responder->resolve(*handler);
      return true;
    }
    const json* payload = arg(call, command, "payload", false);
    // An absent payload is emitted as null.
    const json value = payload ? *payload : json();
    if (command == "emit") return call.responder->complete(app.emit(*event, value)), true;

    const json* target = arg(call, command, "target", true);
    if (!target) return true;
    // value() throws on anything but an object, hence the is_object guards; other targets fall
    // through to the error below.
    const json label = target->is_object() ? target->value("label", json()) : json();
    const bool any = target->is_object() && target->value("kind", json()) == "Any";
    // Kind "Any" wins over a label: {"kind": "Any", "label": "main"} uses emit, while {"label":
    // "main"} alone uses emit_to.
    const Status status = any                 ? app.emit(*event, value)
                          : label.is_string() ? app.emit_to(label, *event, value)
                                              : Status(Error{"invalid event target"});
    call.responder->complete(status);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace sw::fw
