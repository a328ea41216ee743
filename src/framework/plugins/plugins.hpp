// The framework's own plugins, event, app and window, which every backend
// offers; they need nothing but the neutral interface.
#pragma once

#include <memory>

#include "framework/framework.hpp"

namespace sw::fw {

// Registers each of them whose name no registered plugin takes yet.
void register_core_plugins(Builder& builder);

std::unique_ptr<Plugin> event_plugin();
std::unique_ptr<Plugin> app_plugin();
std::unique_ptr<Plugin> window_plugin();

}  // namespace sw::fw
