/*
 * Checks how the page protocol turns a requested path into a response, and which
 * Content-Security-Policy goes with it. A fixture compresses a handful of pages with Brotli and
 * serves them through serve_asset, so path lookup, decompression, MIME type and policy are tested
 * together. For HTML, the configured policy is extended with script hashes, with fresh nonces that
 * also replace placeholders in the body, and with the admitted sync server. That server's origin
 * is process-wide state, so the test that admits one has to clear it again.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <set>

#include "lib/assets.hpp"
#include "lib/sync_origin.hpp"

namespace {

const std::string POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; "
    "frame-ancestors 'none'";
// The length is given because the bytes contain NULs: 8 of signature, 4 of chunk length and 4 of
// "IHDR" make 16.
const std::string PNG("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string SHELL = "<!DOCTYPE html><html><head></head><body><div id=\"root\"></div></body></html>";
// Placeholders stand in the order style, script, style, which the nonce test relies on. The last
// script has none and depends on the page's inline hash instead.
const std::string BUTTON =
    "<!DOCTYPE html><html><head><style nonce=\"__SW_STYLE_NONCE__\">b{}</style>"
    "<script src=\"https://cdn.example/x.js\" nonce=\"__SW_SCRIPT_NONCE__\"></script></head>"
    "<body><style nonce=\"__SW_STYLE_NONCE__\">i{}</style><script>go()</script></body></html>";

// A small asset set stored the way the build stores it.
struct Fixture {
  // A deque, because push_back leaves references to its earlier elements valid. A vector could
  // move the strings as it grows, and short ones would take their bytes along.
  std::deque<std::string> streams;
  sw::PageAssets set;

  void add(const std::string& key, const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    // Goes in as the room available and comes back as the bytes written; the resize below cuts off
    // the unused rest.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    streams.push_back(std::move(out));
    // Records the uncompressed length beside the compressed bytes. Adding a key again replaces the
    // asset, which the sync server test uses to swap the shell.
    set.assets[key] = sw::PageAsset{key, streams.back(), bytes.size()};
  }

  Fixture() {
    add("/index.html", SHELL);
    add("/floating-btn.html", BUTTON);
    add("/docs/index.html", "<html>docs</html>");
    add("/about.html", "<html>about</html>");
    add("/assets/index-AAAA1111.js", "console.log(1)");
    add("/assets/index-BBBB2222.css", "body{}");
    add("/tutorial/s06-gantt.png", PNG);
    add("/tutorial/a b.png", PNG);
    add("/LICENSE", "plain text");
    // Made-up tokens are enough, since the tests only look for them unchanged in the policy. The
    // script hashes are shared by the HTML pages, while an inline hash belongs to the one page it
    // is listed under.
    set.script_hashes = {"'sha256-one='", "'sha256-two='", "'sha256-three='", "'sha256-four='"};
    set.inline_hashes["/floating-btn.html"] = {"'sha256-inline='"};
    set.inline_hashes["/index.html"] = {};
  }

  sw::fw::AssetResponse get(const std::string& path, const std::string& policy = POLICY) {
    auto r = sw::serve_asset(set, policy, path);
    EXPECT_TRUE(r.has_value()) << path;
    // A missing answer fails the test but still yields an empty response, so the caller's further
    // checks run without touching an empty optional.
    return r.value_or(sw::fw::AssetResponse{});
  }
};

// Compares names exactly, case included, and returns the first match. A missing header gives an
// empty string, in which directive() then finds "<absent>".
std::string header(const sw::fw::AssetResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "";
}

std::string directive(const std::string& policy, const std::string& name) {
  std::smatch m;
  // The name must stand at the start or after "; " and be followed by a space, so a longer name
  // such as script-src-elem is not taken for script-src. The value runs up to the next ";".
  if (std::regex_search(policy, m, std::regex("(?:^|; )" + name + " ([^;]*)"))) return m[1];
  return "<absent>";
}

TEST(PageProtocol, PathsAndFallbacks) {
  Fixture f;
  struct Case {
    std::string path;
    std::string body;
  };
  // The query is dropped and a missing leading "/" makes no difference. An unknown path gets the
  // shell rather than an error, so the page's own routes survive a reload.
  const Case cases[] = {
      {"", SHELL},
      {"/", SHELL},
      {"/index.html?mode=floating", SHELL},
      {"index.html", SHELL},
      {"/about", "<html>about</html>"},  // + ".html"
      {"/docs", "<html>docs</html>"},    // + "/index.html"
      {"/docs/", "<html>docs</html>"},   // one trailing "/" dropped
      {"/no/such/page", SHELL},          // the page shell
      {"/tutorial/a%20b.png", PNG},      // percent-decoded
      {"/tutorial/s06-gantt.png?v=2", PNG},
  };
  for (const auto& c : cases) EXPECT_EQ(f.get(c.path).body, c.body) << c.path;
}

TEST(PageProtocol, NoShellNoAnswer) {
  Fixture f;
  // The fallback needs the shell to exist: without it an unknown path has no answer at all, while
  // paths with an asset of their own still work.
  f.set.assets.erase("/index.html");
  EXPECT_FALSE(sw::serve_asset(f.set, POLICY, "/missing").has_value());
  EXPECT_TRUE(sw::serve_asset(f.set, POLICY, "/about").has_value());
}

TEST(PageProtocol, MimeTypes) {
  Fixture f;
  EXPECT_EQ(f.get("/").mime, "text/html");
  EXPECT_EQ(f.get("/assets/index-AAAA1111.js").mime, "text/javascript");
  EXPECT_EQ(f.get("/assets/index-BBBB2222.css").mime, "text/css");
  EXPECT_EQ(f.get("/tutorial/s06-gantt.png").mime, "image/png");
  EXPECT_EQ(f.get("/LICENSE").mime, "application/octet-stream");
  EXPECT_EQ(sw::mime_type("/x", PNG), "image/png");  // by content when the name says nothing
  // Leading blanks don't hide the doctype. Content that gives no hint, like the plain text of
  // /LICENSE, ends up as application/octet-stream.
  EXPECT_EQ(sw::mime_type("/x", "  <!DOCTYPE html><html>"), "text/html");
}

// A backend's header map replaces the type it is given, so every response
// carries its type as a Content-Type header too: fetch() and blob.type see it.
TEST(PageProtocol, EveryResponseCarriesItsTypeAsAHeader) {
  Fixture f;
  f.add("/icons/mark.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  f.add("/data/sample.json", "{}");
  struct Case {
    std::string path;
    std::string type;
  };
  const Case cases[] = {
      {"/", "text/html"},
      {"/assets/index-AAAA1111.js", "text/javascript"},
      {"/assets/index-BBBB2222.css", "text/css"},
      {"/tutorial/s06-gantt.png", "image/png"},
      {"/icons/mark.svg", "image/svg+xml"},
      {"/data/sample.json", "application/json"},
  };
  for (const auto& c : cases) {
    const auto r = f.get(c.path);
    std::vector<std::string> types;
    for (const auto& [k, v] : sw::fw::response_headers(r))
      if (k == "Content-Type") types.push_back(v);
    // Comparing the whole list checks the value and also that the header occurs exactly once.
    EXPECT_EQ(types, std::vector<std::string>{c.type}) << c.path;
  }
  // A type the answer names itself is not given twice.
  sw::fw::AssetResponse named{200, "text/plain", "x", {{"content-type", "text/plain; charset=utf-8"}}};
  EXPECT_EQ(sw::fw::response_headers(named).size(), 1u);
}

TEST(PageProtocol, OnlyHtmlCarriesThePolicyHeader) {
  Fixture f;
  // This looks at the answer's own headers, before response_headers() adds the Content-Type.
  EXPECT_TRUE(f.get("/tutorial/s06-gantt.png").headers.empty());
  EXPECT_TRUE(f.get("/assets/index-AAAA1111.js").headers.empty());
  EXPECT_TRUE(f.get("/", "").headers.empty());  // no policy configured: none sent
}

TEST(PageProtocol, ShellHeaderHasTheScriptHashesAndConfiguredStyles) {
  Fixture f;
  const auto r = f.get("/");
  const std::string csp = header(r, "Content-Security-Policy");
  EXPECT_EQ(directive(csp, "script-src"), "'self' 'sha256-one=' 'sha256-two=' 'sha256-three=' 'sha256-four='");
  // The shell has no style placeholder, so its style-src stays exactly as configured; only
  // script-src grows.
  EXPECT_EQ(directive(csp, "style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(directive(csp, "default-src"), "'self'");
  EXPECT_EQ(directive(csp, "img-src"), "'self' data: https:");
  EXPECT_EQ(directive(csp, "frame-ancestors"), "'none'");
}

TEST(PageProtocol, FreshNoncesPerPlaceholderAndResponse) {
  Fixture f;
  // Lives across both loads, so all six nonces, three for each response, must differ.
  std::set<std::string> seen;
  for (int load = 0; load < 2; ++load) {
    const auto r = f.get("/floating-btn.html");
    EXPECT_EQ(r.body.find("__SW_"), std::string::npos) << r.body;
    std::vector<std::string> nonces;
    const std::regex attr("nonce=\"(\\d+)\"");
    for (std::sregex_iterator it(r.body.begin(), r.body.end(), attr), end; it != end; ++it) nonces.push_back((*it)[1]);
    ASSERT_EQ(nonces.size(), 3u);  // style, script, style in document order
    for (const auto& n : nonces) {
      EXPECT_TRUE(seen.insert(n).second) << "nonce used twice: " << n;
      EXPECT_LE(n.size(), 20u);
    }
    const std::string csp = header(r, "Content-Security-Policy");
    // The order is fixed: configured sources, the nonce, the shared hashes, then the page's own
    // inline hash. Each nonce goes only to the directive of its element, so the second one, from
    // the script tag, appears here and the first and third in style-src.
    EXPECT_EQ(directive(csp, "script-src"), "'self' 'nonce-" + nonces[1] +
                                                "' 'sha256-one=' 'sha256-two=' 'sha256-three=' 'sha256-four=' "
                                                "'sha256-inline='");
    EXPECT_EQ(directive(csp, "style-src"),
              "'self' 'unsafe-inline' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[2] + "'");
  }
}

TEST(PageProtocol, CreatesScriptSrcWhenThePolicyLacksIt) {
  Fixture f;
  const std::string csp =
      header(f.get("/floating-btn.html", "default-src 'none'; style-src https://x"), "Content-Security-Policy");
  // A missing script-src is created starting from 'self', since otherwise default-src 'none' would
  // govern scripts. An existing style-src keeps its source and gains 'self' ahead of the nonces.
  EXPECT_TRUE(directive(csp, "script-src").starts_with("'self' 'nonce-")) << csp;
  EXPECT_TRUE(directive(csp, "style-src").starts_with("https://x 'self' 'nonce-")) << csp;
  EXPECT_EQ(directive(csp, "default-src"), "'none'");
}

TEST(PageProtocol, WithoutScriptsTheScriptSrcStaysAsConfigured) {
  Fixture f;
  f.set.script_hashes.clear();
  const std::string csp = header(f.get("/about"), "Content-Security-Policy");
  EXPECT_EQ(directive(csp, "script-src"), "'self'");
  // With no hashes and no placeholders there is nothing to add, and the policy comes out character
  // for character as configured.
  EXPECT_EQ(csp, POLICY);
}

TEST(PageProtocol, SyncServerIsAdmittedInHeaderAndMetaCopy) {
  Fixture f;
  const std::string policy = "default-src 'self'; connect-src 'self' https://api.example.com; frame-ancestors 'none'";
  // Replaces the fixture's shell with one that repeats the policy in a meta tag. A browser
  // enforces both copies, so an origin admitted in only one of them would still be blocked.
  f.add("/index.html",
        "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\"></head></html>");
  const auto r = sw::serve_asset(f.set, policy, "/", std::string("http://192.168.1.5:3000"));
  ASSERT_TRUE(r.has_value());
  const std::string expected =
      "default-src 'self'; connect-src 'self' https://api.example.com http://192.168.1.5:3000 ws://192.168.1.5:3000; "
      "frame-ancestors 'none'";
  // In the meta copy only connect-src changes. The header may also carry script hashes, so there
  // just the one directive is compared.
  EXPECT_NE(r->body.find("content=\"" + expected + "\""), std::string::npos) << r->body;
  EXPECT_EQ(directive(header(*r, "Content-Security-Policy"), "connect-src"),
            "'self' https://api.example.com http://192.168.1.5:3000 ws://192.168.1.5:3000");
  // The WebSocket scheme follows the server's: https brings wss, as http brought ws above.
  const auto tls = sw::serve_asset(f.set, policy, "/", std::string("https://sync.example.org"));
  EXPECT_EQ(directive(header(*tls, "Content-Security-Policy"), "connect-src"),
            "'self' https://api.example.com https://sync.example.org wss://sync.example.org");
  // Nothing admitted: the meta copy stays the configured text.
  EXPECT_NE(f.get("/", policy).body.find("content=\"" + policy + "\""), std::string::npos);
}

TEST(PageProtocol, SyncOriginFromTheEnteredAddress) {
  // Only scheme, host and a given port remain, in lower case; the path is dropped and no default
  // port is filled in.
  const std::pair<std::string, std::string> good[] = {
      {"http://localhost:3000", "http://localhost:3000"},
      {"HTTPS://Sync.Example.org/api/", "https://sync.example.org"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"http://10.0.0.2", "http://10.0.0.2"},
  };
  for (const auto& [in, out] : good) EXPECT_EQ(sw::sync_origin_of(in), out) << in;
  for (const std::string bad : {"ftp://x", "http://", "http://a b", "http://x;script-src *", "http://x'", "http://u@x",
                                "http://x:0", "http://x:70000", "http://x:", "http://x?q", "http://x#f", "http:/x",
                                "http://[fe80::1%25eth0]:3000", "http://-x", "ws://x", "x.example"}) {
    EXPECT_FALSE(sw::sync_origin_of(bad).has_value()) << bad;
  }
  EXPECT_TRUE(sw::admit_sync_server(std::string("http://127.0.0.1:3000")));
  EXPECT_EQ(sw::admitted_sync_origin(), "http://127.0.0.1:3000");
  // A refused address returns false and leaves the earlier one admitted; only std::nullopt
  // withdraws it, which also resets the state for the tests that follow.
  EXPECT_FALSE(sw::admit_sync_server(std::string("javascript:x")));
  EXPECT_EQ(sw::admitted_sync_origin(), "http://127.0.0.1:3000");
  EXPECT_TRUE(sw::admit_sync_server(std::nullopt));
  EXPECT_FALSE(sw::admitted_sync_origin().has_value());
}

TEST(PageAssets, HashesForAPage) {
  Fixture f;
  EXPECT_EQ(f.set.hashes_for("/floating-btn.html").back(), "'sha256-inline='");
  // An entry with an empty list and no entry at all give the same result: just the shared hashes.
  EXPECT_EQ(f.set.hashes_for("/index.html"), f.set.script_hashes);
  EXPECT_EQ(f.set.hashes_for("/no-entry.html"), f.set.script_hashes);
  EXPECT_FALSE(f.set.get("/no-entry.html").has_value());
}

}  // namespace
