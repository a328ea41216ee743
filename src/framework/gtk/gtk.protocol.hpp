// The page protocol: app://localhost/<path> answered by the shell's asset handler.
#pragma once

#include <webkit2/webkit2.h>

#include "framework/framework.hpp"

namespace sw::fw::gtk {

// Registers the scheme on the context as secure and CORS-enabled; handler must
// outlive the context.
void register_page_protocol(WebKitWebContext* context, const std::string& scheme, const AssetHandler* handler);

}  // namespace sw::fw::gtk
