// The page protocol: app://localhost/<path> answered by the shell's asset handler.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/framework.hpp"

namespace sw::fw::gtk {

// The framework's own paths, answered for the view that asked.
using OwnAssets = std::function<std::optional<AssetResponse>(const std::string& path, WebKitWebView* view)>;

// Takes a request to answer it later (true), or lets it be answered now.
using Hold = std::function<bool(WebKitURISchemeRequest* request, const std::string& path)>;
// Answers a request that a hold took, as it would have been answered then.
using AnswerHeld = std::function<void(WebKitURISchemeRequest* request)>;

// Whether a path of the page protocol is a window's page ("/", "", or an
// .html), not something a page loads; a query or fragment does not count.
bool is_page_path(std::string_view path);

// Registers the scheme on the context as secure and CORS-enabled; the
// framework's own paths go to own before the handler, and hold sees every
// request first. All three must outlive the context.
AnswerHeld register_page_protocol(WebKitWebContext* context, const std::string& scheme, const AssetHandler* handler,
                                  const OwnAssets* own, const Hold* hold);

}  // namespace sw::fw::gtk
