// The asset set the build packed into this binary.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "lib/assets.hpp"

namespace {

// Checks the packed asset set against values worked out afresh: the policy against its source
// text, and the script hashes against the unpacked bytes. hash_source builds the quoted SHA-256
// form that a Content-Security-Policy lists, and both hash tests use it on what get() returns. The
// last test takes the path a request takes through serve_asset and confirms that the script named
// by the page is in the set.
std::string hash_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  // Base64 turns every 3 bytes, or part of them, into 4 characters: a 32-byte digest gives 4 * 11
  // = 44. The extra byte is for the terminating NUL that EVP_EncodeBlock writes but leaves out of
  // its result, so the resize below drops it.
  std::string b64(4 * ((len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

// Without SW_SOURCE_DIR the path is relative to the working directory. A file that can't be opened
// gives an empty string, which the caller has to check.
std::string source_file(const std::string& rel) {
  const char* root = std::getenv("SW_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + rel, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(EmbeddedAssets, PolicyIsTheSourceText) {
  std::string text = source_file("web/csp-policy.txt");
  ASSERT_FALSE(text.empty()) << "SW_SOURCE_DIR not set";
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  EXPECT_EQ(sw::configured_policy(), text);
  EXPECT_TRUE(
      text.starts_with("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self'"));
  EXPECT_TRUE(text.ends_with("form-action 'self'; frame-ancestors 'none'"));
}

TEST(EmbeddedAssets, ShellPageCarriesThePolicyAndDecompresses) {
  const auto& set = sw::embedded_assets();
  const auto shell = set.get("/index.html");
  ASSERT_TRUE(shell.has_value());
  EXPECT_NE(shell->find("lang=\"zh-CN\""), std::string::npos);
  EXPECT_NE(shell->find("<title>Scribwell</title>"), std::string::npos);
  // The meta copy, as the serializer writes the attribute (quotes stay, no entity).
  EXPECT_NE(shell->find("content=\"" + sw::configured_policy() + "\""), std::string::npos) << *shell;
  EXPECT_EQ(shell->find("__SW_"), std::string::npos);  // the shell has neither placeholder
}

TEST(EmbeddedAssets, ScriptHashesMatchTheScriptsInPathOrder) {
  const auto& set = sw::embedded_assets();
  std::vector<std::string> expected;
  for (const auto& [key, asset] : set.assets) {
    const auto bytes = set.get(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_EQ(bytes->size(), asset.size);
    // The expected list follows the order of the asset map, and the comparison below is sensitive
    // to order, so the build must record its hashes in that same order.
    if (key.ends_with(".js")) expected.push_back(hash_source(*bytes));
  }
  EXPECT_EQ(set.script_hashes, expected);
  for (const auto& [key, asset] : set.assets) EXPECT_TRUE(key.starts_with("/")) << key;
}

TEST(EmbeddedAssets, InlineScriptHashesMatchThePagesText) {
  const auto& set = sw::embedded_assets();
  for (const auto& [key, hashes] : set.inline_hashes) {
    const auto page = set.get(key);
    ASSERT_TRUE(page.has_value()) << key;
    std::vector<std::string> found;
    // The lazy [\s\S] group crosses line breaks, which a dot would not, and stops at the first
    // closing tag.
    const std::regex script("<script(?: [^>]*)?>([\\s\\S]*?)</script>");
    for (std::sregex_iterator it(page->begin(), page->end(), script), end; it != end; ++it) {
      // Scripts loaded through src have no text of their own and get no inline hash. The others
      // are hashed exactly as written, white space included, since a browser hashes the same text.
      if ((*it)[1].length() > 0) found.push_back(hash_source((*it)[1]));
    }
    EXPECT_EQ(hashes, found) << key;
  }
}

TEST(EmbeddedAssets, ServedShellNamesTheBuildsScript) {
  const auto& set = sw::embedded_assets();
  // The query string must not take part in the lookup, or the page would not be found.
  const auto r = sw::serve_asset(set, sw::configured_policy(), "/index.html?mode=floating");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->headers.size(), 1u);
  EXPECT_EQ(r->headers[0].first, "Content-Security-Policy");
  if (r->body.find("built without the front end") != std::string::npos) GTEST_SKIP() << "a build without the front end";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r->body, m, std::regex("src=\"(/assets/[^\"]+\\.js)\""))) << r->body.substr(0, 2000);
  EXPECT_TRUE(set.assets.contains(m[1].str())) << m[1];
}

}  // namespace
