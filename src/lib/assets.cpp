#include "lib/assets.hpp"

#include <brotli/decode.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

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

void admit_connect(std::vector<Directive>& policy, const std::string& origin) {
  auto it = std::find_if(policy.begin(), policy.end(), [](const Directive& d) { return ascii_lower(d.name) == "connect-src"; });
  if (it == policy.end()) {
    policy.push_back({"connect-src", {"'self'"}});
    it = std::prev(policy.end());
  }
  const bool tls = origin.starts_with("https://");
  const std::string socket = (tls ? "wss://" : "ws://") + origin.substr(tls ? 8 : 7);
  for (const auto& src : {origin, socket}) {
    if (std::find(it->sources.begin(), it->sources.end(), src) == it->sources.end()) it->sources.push_back(src);
  }
}

std::mutex sync_mu;
std::optional<std::string> sync_origin_admitted;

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

std::optional<std::string> sync_origin_of(const std::string& address) {
  const std::string lower = ascii_lower(address);
  std::size_t start;
  if (lower.starts_with("http://")) {
    start = 7;
  } else if (lower.starts_with("https://")) {
    start = 8;
  } else {
    return std::nullopt;
  }
  std::size_t end = lower.find_first_of("/?#", start);
  if (end == std::string::npos) end = lower.size();
  // Only a path may follow the authority; a query or fragment means this is no server address.
  if (end < lower.size() && lower[end] != '/') return std::nullopt;
  const std::string authority = lower.substr(start, end - start);
  std::string host = authority, port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    if (host.size() < 3 || host.find_first_not_of("0123456789abcdef:.", 1) != host.size() - 1) return std::nullopt;
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    if (colon != std::string::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (host.empty() || host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string::npos ||
        host.front() == '.' || host.front() == '-') {
      return std::nullopt;
    }
  }
  if (authority.find(':') != std::string::npos && !authority.starts_with('[') && port.empty()) return std::nullopt;
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int n = std::stoi(port);
    if (n < 1 || n > 65535) return std::nullopt;
  }
  return lower.substr(0, start) + host + (port.empty() ? "" : ":" + port);
}

bool admit_sync_server(const std::optional<std::string>& address) {
  std::optional<std::string> origin;
  if (address) {
    origin = sync_origin_of(*address);
    if (!origin) return false;
  }
  std::lock_guard lock(sync_mu);
  sync_origin_admitted = origin;
  return true;
}

std::optional<std::string> admitted_sync_origin() {
  std::lock_guard lock(sync_mu);
  return sync_origin_admitted;
}

std::optional<fw::AssetResponse> serve_asset(const PageAssets& assets, const std::string& policy,
                                             const std::string& request_path,
                                             const std::optional<std::string>& sync_origin) {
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
    if (sync_origin) {
      admit_connect(directives, *sync_origin);
      // The page's meta copy must admit the server too: both policies are enforced.
      const std::string admitted = join_policy(directives);
      for (std::size_t at = 0; (at = body->find(policy, at)) != std::string::npos; at += admitted.size()) {
        body->replace(at, policy.size(), admitted);
      }
    }
    extend(directives, "script-src", *script_nonces, assets.hashes_for(key));
    extend(directives, "style-src", *style_nonces, {});
    response.headers.emplace_back("Content-Security-Policy", join_policy(directives));
  }
  response.body = std::move(*body);
  return response;
}

}  // namespace sw
