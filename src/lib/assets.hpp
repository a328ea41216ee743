// The embedded page assets and the page protocol that serves them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/framework.hpp"

namespace sw {

// The texts the build step puts in place of nonces (tools/pack-assets.mjs).
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__SW_SCRIPT_NONCE__";
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__SW_STYLE_NONCE__";

struct PageAsset {
  std::string key;              // "/index.html"
  std::string_view compressed;  // a Brotli stream
  std::size_t size = 0;         // bytes once decompressed
};

struct PageAssets {
  std::map<std::string, PageAsset> assets;
  std::vector<std::string> script_hashes;                         // every .js, in path order
  std::map<std::string, std::vector<std::string>> inline_hashes;  // per HTML page, document order

  // The decompressed bytes of a key, or nothing for a key that is not in the set.
  std::optional<std::string> get(const std::string& key) const;
  // The script hashes for all pages followed by the page's inline-script hashes.
  std::vector<std::string> hashes_for(const std::string& key) const;
};

// The set built into the executable, and the configured policy text that came with it.
const PageAssets& embedded_assets();
const std::string& configured_policy();

// Answers one request path ("/index.html?mode=floating") of the page protocol.
// With a sync origin, the HTML pages' policy (header and meta copy alike) also
// admits that origin and its WebSocket twin in connect-src.
std::optional<fw::AssetResponse> serve_asset(const PageAssets& assets, const std::string& policy,
                                             const std::string& request_path,
                                             const std::optional<std::string>& sync_origin = std::nullopt);

// The MIME type of an asset, by extension and, failing that, by content.
std::string mime_type(std::string_view key, std::string_view bytes);

}  // namespace sw
