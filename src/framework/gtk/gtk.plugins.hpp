// The framework's own plugins: event, app and window.
#pragma once

#include <memory>
#include <vector>

#include "framework/framework.hpp"

namespace sw::fw::gtk {

class GtkApp;

std::vector<std::unique_ptr<Plugin>> core_plugins(GtkApp& app);

}  // namespace sw::fw::gtk
