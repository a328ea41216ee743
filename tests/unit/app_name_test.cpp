#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>

#include "lib/http.hpp"
#include "lib/settings.hpp"
#include "support/shell.hpp"

namespace {

using sw::test::LogCapture;
using sw::test::ScopedEnv;

std::filesystem::path cfg_path() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "app_name.cfg";
}

TEST(AppName, VariableWinsUnchanged) {
  LogCapture log;
  ScopedEnv name("SW_APP_NAME", "  team one  ");
  EXPECT_EQ(sw::app_name(), "  team one  ");
  EXPECT_TRUE(log.lines().empty());
}

// Runs in a copy of this binary in a folder of its own (see below), so that the
// file never shows up beside the other test binaries.
TEST(AppNameInCopy, FileBesideTheExecutableThenTheDefault) {
  if (std::getenv("SW_APP_NAME_IN_COPY") == nullptr) GTEST_SKIP() << "runs through AppName.FileCases";
  LogCapture log;
  ScopedEnv invalid("SW_APP_NAME", std::string("bad\xff"));  // not UTF-8: passed over
  const auto cfg = cfg_path();
  struct Case {
    std::string content;
    std::string expected;  // empty: the built-in default
  };
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"sales-east\n", "sales-east"},
      {"\t  sales west \r\n", "sales west"},
      {"\u3000名字\u00A0\n", "名字"},  // Unicode white space trims too
      {std::string(32, 'n'), std::string(32, 'n')},
      {std::string(33, 'n'), ""},
      {" \n\t ", ""},
      {bom + std::string(29, 'b'), bom + std::string(29, 'b')},  // the mark stays and counts
      {bom + std::string(30, 'b'), ""},
      {std::string("na\xffme"), ""},
  };
  for (const auto& c : cases) {
    { std::ofstream(cfg, std::ios::binary) << c.content; }
    const std::string expected = c.expected.empty() ? sw::settings::default_app_name() : c.expected;
    EXPECT_EQ(sw::app_name(), expected) << c.content;
    if (!c.expected.empty()) {
      EXPECT_EQ(log.lines().back(), "app_name: loaded from cfg = " + c.expected);
    }
  }
  const auto logged = log.lines().size();
  std::filesystem::remove(cfg);
  EXPECT_EQ(sw::app_name(), sw::settings::default_app_name());
  EXPECT_EQ(log.lines().size(), logged);
  EXPECT_FALSE(sw::settings::default_app_name().empty());
}

TEST(AppName, FileCases) {
  std::string output;
  EXPECT_TRUE(sw::test::run_in_copy("AppNameInCopy.*", "SW_APP_NAME_IN_COPY", output)) << output;
}

}  // namespace
