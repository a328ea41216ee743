// The page protocol: app://localhost/<path> answered by the shell's asset handler.
#pragma once

#include <webkit2/webkit2.h>

#include "framework/framework.hpp"

namespace sw::fw::gtk {

// Registers the scheme on the context as secure and CORS-enabled; the
// framework's own paths go to own before the handler. Both must outlive the context.
void register_page_protocol(WebKitWebContext* context, const std::string& scheme, const AssetHandler* handler,
                            const AssetHandler* own);

}  // namespace sw::fw::gtk
