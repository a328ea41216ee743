// The policy an HTML page is served with: fresh nonces for its inline scripts
// and styles, the built-in scripts' hashes and, when one is admitted, the sync
// server in connect-src.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/result.hpp"

namespace sw {

// Fills the page's nonce placeholders and gives the policy header to send with
// it; with a sync origin, the page's meta copy of the policy admits it too.
// An error when no unguessable nonce could be made.
fw::Result<std::string> secure_page(std::string& body, const std::string& policy,
                                    const std::vector<std::string>& script_hashes,
                                    const std::optional<std::string>& sync_origin);

}  // namespace sw
