#include "lib/assets.hpp"

#include <brotli/decode.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "lib/asset_data.hpp"

namespace sw {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape stays as it stands.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string as_key(std::string path) {
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return path;
}

// A fresh 64-bit number from the system's random source, or nothing.
std::optional<std::uint64_t> random_u64() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (got == sizeof value) return value;
  if (RAND_bytes(bytes, sizeof value) == 1) return value;
  return std::nullopt;
}

// Replaces every occurrence of the placeholder with a new nonce; gives the nonces in order.
std::optional<std::vector<std::string>> fill_nonces(std::string& body, std::string_view placeholder) {
  std::vector<std::string> nonces;
  std::size_t pos = 0;
  while ((pos = body.find(placeholder, pos)) != std::string::npos) {
    const auto n = random_u64();
    if (!n) return std::nullopt;
    std::string text = std::to_string(*n);
    body.replace(pos, placeholder.size(), text);
    pos += text.size();
    nonces.push_back(std::move(text));
  }
  return nonces;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = policy.substr(start, end - start);
    Directive d;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
      std::size_t j = i;
      while (j < part.size() && !std::isspace(static_cast<unsigned char>(part[j]))) ++j;
      if (j > i) {
        if (d.name.empty()) {
          d.name = std::string(part.substr(i, j - i));
        } else {
          d.sources.emplace_back(part.substr(i, j - i));
        }
      }
      i = j;
    }
    if (!d.name.empty()) out.push_back(std::move(d));
    start = end + 1;
  }
  return out;
}

void extend(std::vector<Directive>& policy, std::string_view name, const std::vector<std::string>& nonces,
            const std::vector<std::string>& hashes) {
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return ascii_lower(d.name) == name; });
  if (it == policy.end()) {
    policy.push_back({std::string(name), {}});
    it = std::prev(policy.end());
  }
  auto& src = it->sources;
  if (std::find(src.begin(), src.end(), "'self'") == src.end()) src.emplace_back("'self'");
  for (const auto& n : nonces) src.push_back("'nonce-" + n + "'");
  src.insert(src.end(), hashes.begin(), hashes.end());
}

std::string join_policy(const std::vector<Directive>& policy) {
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

}  // namespace

std::optional<std::string> PageAssets::get(const std::string& key) const {
  const auto it = assets.find(key);
  if (it == assets.end()) return std::nullopt;
  const PageAsset& a = it->second;
  std::string out(a.size, '\0');
  std::size_t out_size = out.size();
  const auto result = BrotliDecoderDecompress(a.compressed.size(), reinterpret_cast<const std::uint8_t*>(a.compressed.data()),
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
      {"html", "text/html"},     {"htm", "text/html"},       {"js", "text/javascript"},
      {"mjs", "text/javascript"}, {"css", "text/css"},        {"png", "image/png"},
      {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
      {"webp", "image/webp"},     {"svg", "image/svg+xml"},   {"ico", "image/x-icon"},
      {"json", "application/json"}, {"map", "application/json"}, {"txt", "text/plain"},
      {"woff", "font/woff"},      {"woff2", "font/woff2"},    {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
  };
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    if (const auto it = by_ext.find(ascii_lower(key.substr(dot + 1))); it != by_ext.end()) return it->second;
  }
  static constexpr std::string_view png_magic = "\x89PNG\r\n\x1a\n";
  if (bytes.starts_with(png_magic)) return "image/png";
  std::size_t i = 0;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  const std::string head = ascii_lower(bytes.substr(i, 16));
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  return "application/octet-stream";
}

std::optional<fw::AssetResponse> serve_asset(const PageAssets& assets, const std::string& policy,
                                             const std::string& request_path) {
  std::string path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.pop_back();
  path = percent_decode(path);
  if (path.empty()) path = "index.html";

  std::optional<std::string> body;
  std::string key;
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    key = as_key(candidate);
    if (assets.assets.contains(key)) {
      body = assets.get(key);
      break;
    }
  }
  if (!body) return std::nullopt;

  fw::AssetResponse response;
  response.mime = mime_type(key, *body);
  if (response.mime == "text/html" && !policy.empty()) {
    const auto script_nonces = fill_nonces(*body, SCRIPT_NONCE_PLACEHOLDER);
    const auto style_nonces = fill_nonces(*body, STYLE_NONCE_PLACEHOLDER);
    if (!script_nonces || !style_nonces) return std::nullopt;  // never serve a guessable nonce
    auto directives = parse_policy(policy);
    extend(directives, "script-src", *script_nonces, assets.hashes_for(key));
    extend(directives, "style-src", *style_nonces, {});
    response.headers.emplace_back("Content-Security-Policy", join_policy(directives));
  }
  response.body = std::move(*body);
  return response;
}

}  // namespace sw
