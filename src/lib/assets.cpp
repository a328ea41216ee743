// The embedded page assets: lookup, MIME types and the page protocol's answers.
#include "lib/assets.hpp"

#include <brotli/decode.h>
#include <openssl/crypto.h>

#include <cstdint>

#include "files/text.hpp"
#include "lib/asset_data.hpp"
#include "lib/page_policy.hpp"

namespace sw {

namespace {

// A malformed escape stays as it stands.
std::string percent_decode(std::string_view s) {
  // "%41" becomes "A", while "%zz" and a lone "%4" at the end are copied as they are. Decoding
  // runs once, so "%2541" gives "%41".
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      // Returns -1 for a character that is not a hex digit, hence the test for both being at least
      // 0.
      const int hi = OPENSSL_hexchar2int(static_cast<unsigned char>(s[i + 1]));
      const int lo = OPENSSL_hexchar2int(static_cast<unsigned char>(s[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Asset keys begin with a slash, so "index.html" has to become "/index.html" before a lookup.
std::string as_key(std::string path) {
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return path;
}

}  // namespace

std::optional<std::string> PageAssets::get(const std::string& key) const {
  const auto it = assets.find(key);
  if (it == assets.end()) return std::nullopt;
  const PageAsset& a = it->second;
  std::string out(a.size, '\0');
  // Goes in as the room available and comes out as the bytes written. The decoder fails if the
  // stream needs more than a.size, and the comparison below catches one that yields less.
  std::size_t out_size = out.size();
  const auto result =
      BrotliDecoderDecompress(a.compressed.size(), reinterpret_cast<const std::uint8_t*>(a.compressed.data()),
                              &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != a.size) return std::nullopt;
  return out;
}

std::vector<std::string> PageAssets::hashes_for(const std::string& key) const {
  std::vector<std::string> out = script_hashes;
  if (const auto it = inline_hashes.find(key); it != inline_hashes.end()) {
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

// Built on the first call and shared from then on; C++ makes that initialisation thread-safe. The
// assets hold views into blob(), so the packed bytes are not copied and are decompressed only in
// get.
const PageAssets& embedded_assets() {
  static const PageAssets set = [] {
    namespace d = asset_data;
    PageAssets s;
    const auto* base = reinterpret_cast<const char*>(d::blob());
    for (std::size_t i = 0; i < d::entry_count; ++i) {
      const auto& e = d::entries[i];
      s.assets.emplace(e.key, PageAsset{e.key, std::string_view(base + e.offset, e.packed_size), e.size});
    }
    for (std::size_t i = 0; i < d::script_hash_count; ++i) s.script_hashes.emplace_back(d::script_hashes[i]);
    for (std::size_t i = 0; i < d::page_hash_count; ++i) {
      const auto& p = d::page_hashes[i];
      s.inline_hashes[p.key] = std::vector<std::string>(p.hashes, p.hashes + p.count);
    }
    return s;
  }();
  return set;
}

const std::string& configured_policy() {
  static const std::string policy = asset_data::policy;
  return policy;
}

std::string mime_type(std::string_view key, std::string_view bytes) {
  static const std::map<std::string, std::string, std::less<>> by_ext = {
      {"html", "text/html"},        {"htm", "text/html"},        {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},         {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
      {"webp", "image/webp"},       {"svg", "image/svg+xml"},    {"ico", "image/x-icon"},
      {"json", "application/json"}, {"map", "application/json"}, {"txt", "text/plain"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
  };
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // The dot must come after the last slash, so "/v1.2/readme" counts as having no extension.
  // Missing and unknown extensions both fall through to the content checks.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    if (const auto it = by_ext.find(ascii_lower(key.substr(dot + 1))); it != by_ext.end()) return it->second;
  }
  static constexpr std::string_view png_magic = "\x89PNG\r\n\x1a\n";
  if (bytes.starts_with(png_magic)) return "image/png";
  std::size_t i = 0;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  // Sixteen bytes after leading white space are enough for the longer marker, "<!doctype html",
  // which has fourteen. Lowering the case lets "<!DOCTYPE HTML" match as well.
  const std::string head = ascii_lower(bytes.substr(i, 16));
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  return "application/octet-stream";
}

std::optional<fw::AssetResponse> serve_asset(const PageAssets& assets, const std::string& policy,
                                             const std::string& request_path,
                                             const std::optional<std::string>& sync_origin) {
  // The query and fragment are cut before decoding, so an escaped "%3F" stays part of the path
  // instead of starting a query.
  std::string path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.pop_back();
  path = percent_decode(path);
  if (path.empty()) path = "index.html";

  std::optional<std::string> body;
  std::string key;
  // The first key that exists wins. "/about" tries "/about", "/about.html" and
  // "/about/index.html", then "/index.html", so an unknown path is answered with the entry page.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    key = as_key(candidate);
    if (assets.assets.contains(key)) {
      // The search stops here even if decompression fails; the request then gets no answer rather
      // than a different page.
      body = assets.get(key);
      break;
    }
  }
  if (!body) return std::nullopt;

  fw::AssetResponse response;
  response.mime = mime_type(key, *body);
  // The policy depends on the detected type, not the requested path, so a path that fell back to
  // the entry page gets the header too. An empty policy leaves the page without one.
  if (response.mime == "text/html" && !policy.empty()) {
    auto header = secure_page(*body, policy, assets.hashes_for(key), sync_origin);
    if (!header) return std::nullopt;  // never serve a guessable nonce
    response.headers.emplace_back("Content-Security-Policy", std::move(*header));
  }
  // The body is moved only now because secure_page works on it first.
  response.body = std::move(*body);
  return response;
}

}  // namespace sw
