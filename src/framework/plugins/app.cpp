// plugin:app: what the pages may read of the application.
#include "framework/plugins/plugins.hpp"

namespace sw::fw {

namespace {

class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }

  // Each branch answers first and then, through the comma operator, returns true to say the
  // command was taken. An unknown command returns false with the responder untouched, so the call
  // is still unanswered when the caller gets it back.
  bool handle(App& app, const std::string& command, Invocation& call) override {
    const Context& c = app.context();
    if (command == "name") return call.responder->resolve(c.product_name), true;
    if (command == "version") return call.responder->resolve(c.version), true;
    if (command == "identifier") return call.responder->resolve(c.identifier), true;
    if (command == "supports_multiple_windows") return call.responder->resolve(true), true;
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace sw::fw
