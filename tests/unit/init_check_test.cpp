// The start-up status command: the version query and the notice, side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>

#include <nlohmann/json.hpp>

#include "lib/commands.hpp"
#include "support/content_fake.hpp"
#include "support/shell.hpp"

namespace {

using nlohmann::json;
using sw::test::ContentFake;
using namespace std::chrono_literals;

// The order of the members matters. base_ reads fake_.base(), so fake_ must be declared before it.
// Members are destroyed in reverse, so workers_ goes first, while the fake server and the
// environment its work may use are still there.
class InitCheck : public ::testing::Test {
 protected:
  std::string log_text() const { return log_.text(); }
  ContentFake fake_;
  sw::test::LogCapture log_;
  sw::test::ScopedEnv app_name_{"SW_APP_NAME", "Scribwell"};
  sw::test::ScopedEnv base_{"SW_CONTENT_BASE_URL", fake_.base()};
  sw::fw::Workers workers_;
};

TEST_F(InitCheck, UnreachableServiceGivesTheDefaults) {
  setenv("SW_CONTENT_BASE_URL", "http://127.0.0.1:9/api", 1);
  // The whole object is compared as text, which works because nlohmann::json keeps its keys
  // sorted. An unanswered version query gives null and three times false, so a failure neither
  // asks for an update nor forces one.
  EXPECT_EQ(
      sw::init_check(workers_).dump(),
      std::string(R"({"current_version":")") + sw::APP_VERSION +
          R"(","force_update":false,"is_downgrade":false,"latest_version":null,"needs_update":false,"notice":"暂无公告"})");
  const std::string log = log_text();
  EXPECT_NE(log.find("=== init_check: start ==="), std::string::npos);
  EXPECT_NE(log.find("check_update: error HTTP error: "), std::string::npos);
  EXPECT_NE(log.find("fetch_notice: default"), std::string::npos);
  // notice=12 counts bytes: the default notice has four characters of three UTF-8 bytes each.
  EXPECT_NE(log.find("init_check: version=None needs=false force=false downgrade=false notice=12"), std::string::npos);
}

TEST_F(InitCheck, VersionAnswers) {
  struct Case {
    std::string body;
    std::string latest;  // JSON
    bool needs, force, downgrade;
  };
  // The client is 2.9.2. Three parts are compared as numbers, so 2.10.0 is newer, missing parts
  // count as 0 (2.9 is older, 3 is newer) and a fourth part is ignored. Force is read apart from
  // the comparison, in any letter case, but "forced" is not force. Only the outer blanks are
  // trimmed: "2.9.3 " keeps its inner one, its last part no longer counts as 3, and the answer
  // ranks as a downgrade. The word null is taken as a version, while HTML and blank bodies give
  // none.
  const std::vector<Case> cases = {
      {"2.9.2", "\"2.9.2\"", false, false, false},
      {"2.9.3|force", "\"2.9.3\"", true, true, false},
      {"2.9.1|force", "\"2.9.1\"", false, true, true},
      {"null", "\"null\"", false, false, true},
      {" 2.9.3 | FORCE \n", "\"2.9.3 \"", false, true, true},
      {"2.9.3|forced", "\"2.9.3\"", true, false, false},
      {"2.10.0", "\"2.10.0\"", true, false, false},
      {"2.9", "\"2.9\"", false, false, true},
      {"2.9.2.7", "\"2.9.2.7\"", false, false, false},
      {"3", "\"3\"", true, false, false},
      {"v2.9.3", "\"v2.9.3\"", true, false, false},
      {"+2.9.3", "\"+2.9.3\"", true, false, false},
      {"<!DOCTYPE html>", "null", false, false, false},
      {"   ", "null", false, false, false},
  };
  fake_.answer("get_notice", 200, "欢迎使用");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake_.answer("get_version", 200, c.body);
    const json status = sw::init_check(workers_);
    EXPECT_EQ(status["latest_version"].dump(), c.latest);
    EXPECT_EQ(status["needs_update"], c.needs);
    EXPECT_EQ(status["force_update"], c.force);
    EXPECT_EQ(status["is_downgrade"], c.downgrade);
    EXPECT_EQ(status["current_version"], sw::APP_VERSION);
    EXPECT_EQ(status["notice"], "欢迎使用");
  }
  // 204 is a success for http_get, yet it carries no version, so the result is null as after a
  // failure.
  fake_.answer("get_version", 204, "");
  EXPECT_EQ(sw::init_check(workers_)["latest_version"], nullptr);
  EXPECT_NE(log_text().find("check_update: HTTP 204"), std::string::npos);
  fake_.answer("get_version", 200, "2.9.3|force");
  sw::init_check(workers_);
  const std::string log = log_text();
  EXPECT_NE(log.find("check_update: server=2.9.3 client=2.9.2 update=true downgrade=false force=true"),
            std::string::npos);
  EXPECT_NE(log.find("init_check: version=Some(\"2.9.3\") needs=true force=true downgrade=false notice=12"),
            std::string::npos);
  EXPECT_NE(log.find("check_update: empty/html response"), std::string::npos);
}

TEST_F(InitCheck, NoticeAnswers) {
  fake_.answer("get_version", 200, "2.9.2");
  // Outer blanks are trimmed, and a blank body or an HTML page gives way to the default. A lone
  // "<" is not taken for a page, and "null" is ordinary text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  今日维护  ", "今日维护"}, {"null", "null"}, {"<!DOCTYPE html>", "暂无公告"}, {"   ", "暂无公告"}, {"<", "<"}};
  for (const auto& [body, notice] : cases) {
    SCOPED_TRACE(body);
    fake_.answer("get_notice", 200, body);
    const json status = sw::init_check(workers_);
    EXPECT_EQ(status["notice"], notice);
    EXPECT_EQ(status["latest_version"], "2.9.2");
  }
  // The length is logged before the default steps in, so the log says 0 although the user sees a
  // notice.
  EXPECT_NE(log_text().find("fetch_notice: ok (0 chars)"), std::string::npos);
  fake_.answer("get_notice", 404, "x");
  EXPECT_EQ(sw::init_check(workers_)["notice"], "暂无公告");
}

// An answer held until both requests are in comes only when they run side by
// side: one after the other, the first would wait longer than a read may.
TEST_F(InitCheck, BothRequestsRunAtOnceAndBothAreAwaited) {
  struct Case {
    bool hold_version;  // else answered at once: a fast version beside a slow notice
    std::string notice;
  };
  for (const Case& c : {Case{true, "慢公告"}, Case{false, "迟到的公告"}}) {
    SCOPED_TRACE(c.notice);
    ContentFake fake;
    setenv("SW_CONTENT_BASE_URL", fake.base().c_str(), 1);
    // The 15 s outlast the 5 s a read may wait, so requests made one after the other fail on the
    // client's side first. The type is spelled out because a capturing lambda and nullptr have no
    // common type in the conditional below.
    const std::function<void()> both_in = [&fake] { fake.server().wait_for_requests(2, 15s); };
    fake.answer("get_version", 200, "2.9.3", 0ms, c.hold_version ? both_in : nullptr);
    fake.answer("get_notice", 200, c.notice, 0ms, both_in);
    const json status = sw::init_check(workers_);
    EXPECT_EQ(status["latest_version"], "2.9.3");
    EXPECT_EQ(status["notice"], c.notice);
    const auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // Requests made side by side may arrive in either order, so they are told apart by their
    // target. version must stay a reference into reqs, as the next line compares addresses.
    const auto& version = reqs[0].target.find("get_version") != std::string::npos ? reqs[0] : reqs[1];
    const auto& notice = &version == &reqs[0] ? reqs[1] : reqs[0];
    // t has 14 digits in this query and 10 in the notice's. Only the number of digits is checked,
    // since the value changes with the clock.
    EXPECT_TRUE(
        std::regex_match(version.target, std::regex("/api/content.php\\?act=get_version&app=Scribwell&t=\\d{14}")))
        << version.target;
    EXPECT_TRUE(
        std::regex_match(notice.target, std::regex("/api/content.php\\?act=get_notice&app=Scribwell&t=\\d{10}")))
        << notice.target;
  }
}

}  // namespace
