// The content-service commands against a loopback content service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include <nlohmann/json.hpp>

#include "lib/commands.hpp"
#include "lib/content_service.hpp"
#include "support/content_fake.hpp"
#include "support/shell.hpp"

namespace {

using nlohmann::json;
using sw::test::ContentFake;

// fake_ is declared before base_, whose value is the address of the running fake; swapping them
// would read it before it exists.
class ContentService : public ::testing::Test {
 protected:
  std::string log_text() const { return log_.text(); }
  ContentFake fake_;
  sw::test::LogCapture log_;
  sw::test::ScopedEnv app_name_{"SW_APP_NAME", "Scribwell"};
  sw::test::ScopedEnv base_{"SW_CONTENT_BASE_URL", fake_.base()};
};

// Each row gives one status and body to all three actions and compares the answers as text. That
// works because this json type writes its keys in sorted order, whatever order they were set in.
TEST_F(ContentService, AnswersForEachKindOfBody) {
  struct Case {
    int status;
    std::string body;
    std::string changelog;  // answers as JSON text
    std::string message;
    std::string content;
    std::string content_log;
  };
  const std::string none = R"({"found":false})";
  const std::string nothing_new = R"({"message":"暂无新内容","ok":false})";
  const std::string network = R"({"message":"网络异常，无法检查内容更新","ok":false})";
  // The same body can be good for one command and empty for another: "errors: none" passes as a
  // push message but not as a changelog or content. Markup is recognised by <!, <html or <HTML, so
  // "<Html>" passes. The first row's length is counted in UTF-8 bytes after trimming: 11 ASCII
  // bytes and three characters of 3 bytes make 20.
  const std::vector<Case> cases = {
      {200, "  ## 2.9.2\n- 新功能 \n", R"({"content":"## 2.9.2\n- 新功能","found":true})",
       R"({"found":true,"message":"## 2.9.2\n- 新功能"})", R"({"data":"## 2.9.2\n- 新功能","ok":true})",
       "check_content_update: ok (20 chars)"},
      {204, "", none, none, R"j({"message":"内容服务器暂不可用 (HTTP 204)","ok":false})j",
       "check_content_update: HTTP 204"},
      {404, "missing", none, none, network, "check_content_update: error HTTP error: "},
      {500, "oops", none, none, network, "check_content_update: error HTTP error: "},
      {200, "null", none, none, nothing_new, "check_content_update: empty or error"},
      {200, " \n\t ", none, none, nothing_new, "check_content_update: empty or error"},
      {200, "<!DOCTYPE html><p>x</p>", none, none, nothing_new, "check_content_update: empty or error"},
      {200, "<html>x</html>", none, none, nothing_new, "check_content_update: empty or error"},
      {200, "<HTML>x", none, none, nothing_new, "check_content_update: empty or error"},
      {200, "errors: none", none, R"({"found":true,"message":"errors: none"})", nothing_new,
       "check_content_update: empty or error"},
      {200, "<", R"({"content":"<","found":true})", R"({"found":true,"message":"<"})", R"({"data":"<","ok":true})",
       "check_content_update: ok (1 chars)"},
      {200, "<Html>", R"({"content":"<Html>","found":true})", R"({"found":true,"message":"<Html>"})",
       R"({"data":"<Html>","ok":true})", "check_content_update: ok (6 chars)"},
      {200, "{\"templates\":[]}", R"({"content":"{\"templates\":[]}","found":true})",
       R"({"found":true,"message":"{\"templates\":[]}"})", R"({"data":"{\"templates\":[]}","ok":true})",
       "check_content_update: ok (16 chars)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    for (const char* act : {"get_changelog", "get_message", "get_content"}) fake_.answer(act, c.status, c.body);
    EXPECT_EQ(sw::get_changelog("2.9.2").dump(), c.changelog);
    EXPECT_EQ(sw::get_push_message().dump(), c.message);
    EXPECT_EQ(sw::check_content_update().dump(), c.content);
    EXPECT_NE(log_text().rfind("check_content_update: start\n"), std::string::npos);
    const std::string log = log_text();
    // The log grows over the rows, so the last entry is the one that belongs to this row; + 2
    // skips the "] " before the message.
    const auto last = log.rfind("] check_content_update: ");
    ASSERT_NE(last, std::string::npos);
    // Compared only as far as the expected text goes, since the HTTP error rows end in details
    // that are not pinned.
    EXPECT_EQ(log.substr(last + 2, c.content_log.size()), c.content_log);
  }
}

TEST_F(ContentService, UnreachableService) {
  // Replaces the fake's address for this test, so the connection itself fails. Only the content
  // check tells the page of the network; the other two answer as if nothing were found.
  setenv("SW_CONTENT_BASE_URL", "http://127.0.0.1:9/api", 1);
  EXPECT_EQ(sw::get_changelog("2.9.2").dump(), R"({"found":false})");
  EXPECT_EQ(sw::get_push_message().dump(), R"({"found":false})");
  EXPECT_EQ(sw::check_content_update().dump(), R"({"message":"网络异常，无法检查内容更新","ok":false})");
}

TEST_F(ContentService, QueriesNameTheActionAppVersionAndTime) {
  fake_.answer("get_changelog", 200, "x");
  sw::get_changelog("2.9.2");
  // This action and the next have no prepared answer; what counts here is the request each one
  // sends.
  sw::get_push_message();
  sw::check_content_update();
  // The name holds characters that would break the query if sent raw: & would start a new
  // parameter and # would end the query. They go out as %26 and %23, and a space as %20, not as a
  // plus sign.
  setenv("SW_APP_NAME", "周报 & Co#1", 1);
  sw::get_changelog("2.9 beta#2");
  const auto reqs = fake_.requests();
  ASSERT_EQ(reqs.size(), 4u);
  // Fourteen digits; the time differs on each run, so only its form is checked.
  const std::regex stamp("\\d{14}");
  // before_t is the fixed part of the query up to the time. The ASSERT leaves only this lambda, so
  // the remaining requests are still checked.
  auto expect_query = [&](const std::string& target, const std::string& before_t) {
    ASSERT_TRUE(target.starts_with("/api/content.php" + before_t + "&t=")) << target;
    EXPECT_TRUE(std::regex_match(target.substr(target.find("&t=") + 3), stamp)) << target;
  };
  expect_query(reqs[0].target, "?act=get_changelog&app=Scribwell&v=2.9.2");
  expect_query(reqs[1].target, "?act=get_message&app=Scribwell");
  expect_query(reqs[2].target, "?act=get_content&app=Scribwell");
  expect_query(reqs[3].target, "?act=get_changelog&app=%E5%91%A8%E6%8A%A5%20%26%20Co%231&v=2.9%20beta%232");
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  }
}

TEST(ContentRules, VersionPartsAndUsableText) {
  using Triple = std::array<std::uint32_t, 3>;
  // Parts that are not a 32-bit number are dropped and the later ones move up: "v2.9.3" loses "v2"
  // and gives 9, 3, 0, and "4294967296.1" loses its first part to overflow. One leading plus is
  // accepted, two are not. Missing parts become 0 and a fourth is ignored.
  const std::vector<std::pair<std::string, Triple>> versions = {
      {"2.9.2", {2, 9, 2}},
      {"2.10.0", {2, 10, 0}},
      {"2.9", {2, 9, 0}},
      {"2.9.2.7", {2, 9, 2}},
      {"3", {3, 0, 0}},
      {"v2.9.3", {9, 3, 0}},
      {"+2.9.3", {2, 9, 3}},
      {"2.9.3 ", {2, 9, 0}},
      {"null", {0, 0, 0}},
      {"2.-1.4", {2, 4, 0}},
      {"4294967295.1", {4294967295u, 1, 0}},
      {"4294967296.1", {1, 0, 0}},
      {"2..9", {2, 9, 0}},
      {"++2", {0, 0, 0}},
  };
  for (const auto& [text, triple] : versions) EXPECT_EQ(sw::content::version_triple(text), triple) << text;
  // The first flag refuses "null" and the second "error"; a body that is empty or starts like a
  // page is refused with both off. "<htm" is still too short to count as a page.
  EXPECT_FALSE(sw::content::usable("", false, false));
  EXPECT_TRUE(sw::content::usable("<", false, false));
  EXPECT_FALSE(sw::content::usable("<!", false, false));
  EXPECT_TRUE(sw::content::usable("<htm", false, false));
  EXPECT_TRUE(sw::content::usable("null", false, false));
  EXPECT_FALSE(sw::content::usable("null", true, false));
  EXPECT_TRUE(sw::content::usable("error", true, false));
  EXPECT_FALSE(sw::content::usable("error", true, true));
  // Letters, digits and - . _ ~ pass through without escapes.
  EXPECT_EQ(sw::content::query_value("Scribwell-2.9.2_x~"), "Scribwell-2.9.2_x~");
}

}  // namespace
