/*
 * Makes each core plugin first, since its name is read from the object, and drops it if that name
 * is already registered.
 */
#include "framework/plugins/plugins.hpp"

namespace sw::fw {

void register_core_plugins(Builder& builder) {
  for (auto make : {&event_plugin, &app_plugin, &window_plugin}) {
    auto plugin = make();
    bool taken = false;
    for (const auto& existing : builder.plugins()) taken = taken || existing->name() == plugin->name();
    if (!taken) builder.plugin(std::move(plugin));
  }
}

}  // namespace sw::fw
