/*
 * Puts freshly drawn numbers in place of an HTML page's nonce placeholders and builds the policy
 * header that admits them. The policy text is parsed into directives, the sync origin joins
 * connect-src when there is one, then the nonces and script hashes join script-src and style-src,
 * and the list is joined back into text. The page's own copy of the policy is rewritten in the
 * middle of this, so it gains the sync origin and nothing else.
 */
#include "lib/page_policy.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "files/text.hpp"
#include "lib/assets.hpp"

namespace sw {

namespace {

// A fresh 64-bit number from OpenSSL's generator.
fw::Result<std::uint64_t> random_u64() {
  std::uint64_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
    return fw::Error{"no unguessable nonce could be made"};
  return value;
}

// Replaces every occurrence of the placeholder with a new nonce; gives the nonces in order.
fw::Result<std::vector<std::string>> fill_nonces(std::string& body, std::string_view placeholder) {
  std::vector<std::string> nonces;
  std::size_t pos = 0;
  while ((pos = body.find(placeholder, pos)) != std::string::npos) {
    const auto n = random_u64();
    // Earlier placeholders are already replaced by now, so after an error the body is half filled
    // and must not be served.
    if (!n) return n.error();
    std::string text = std::to_string(*n);
    body.replace(pos, placeholder.size(), text);
    // The search goes on behind the inserted digits, so new text is not scanned again.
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
  // The end itself is a valid start: an empty policy or the rest after a trailing semicolon gives
  // one empty part, which has no name and is dropped. "img-src data: blob:; " gives a single
  // directive, img-src, with two sources.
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

// With nothing to add the policy stays as it is. That matters because a directive created here
// replaces the fallback to default-src in the browser; a new one therefore starts with 'self'. The
// name must be passed in lower case, as only the policy's side is lowered.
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
  auto it = std::find_if(policy.begin(), policy.end(),
                         [](const Directive& d) { return ascii_lower(d.name) == "connect-src"; });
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

fw::Result<std::string> secure_page(std::string& body, const std::string& policy,
                                    const std::vector<std::string>& script_hashes,
                                    const std::optional<std::string>& sync_origin) {
  const auto script_nonces = fill_nonces(body, SCRIPT_NONCE_PLACEHOLDER);
  if (!script_nonces) return script_nonces.error();
  const auto style_nonces = fill_nonces(body, STYLE_NONCE_PLACEHOLDER);
  if (!style_nonces) return style_nonces.error();
  auto directives = parse_policy(policy);
  if (sync_origin) {
    admit_connect(directives, *sync_origin);
    // The page's meta copy must admit the server too: both policies are enforced.
    const std::string admitted = join_policy(directives);
    // The copy is found only where it equals the policy byte for byte. The step over the inserted
    // text is needed: when connect-src comes last, the admitted text begins with the old policy,
    // and a search from the same place would match forever.
    for (std::size_t at = 0; (at = body.find(policy, at)) != std::string::npos; at += admitted.size()) {
      body.replace(at, policy.size(), admitted);
    }
  }
  extend(directives, "script-src", *script_nonces, script_hashes);
  extend(directives, "style-src", *style_nonces, {});
  return join_policy(directives);
}

}  // namespace sw
