// A log or settings folder that another user made on the program's path: nothing
// is written through what they planted there, nothing read from it counts, and
// the refusal is said once on standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/files.hpp"
#include "lib/commands.hpp"
#include "lib/log.hpp"
#include "lib/sync_origin.hpp"
#include "lib/sync_server.hpp"
#include "support/shell.hpp"

namespace {

namespace fs = std::filesystem;
using sw::test::ScopedEnv;
using sw::test::TempDir;

// The folders are handed to this uid, which differs from the root uid the test runs under, so an
// ownership check has something to refuse.
constexpr uid_t OTHER = 65534;  // nobody

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The search resumes one place after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ForeignFolders, AreNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  TempDir base;
  const fs::path victim = base.path() / "victim.txt";
  { std::ofstream(victim) << "the victim's own text\n"; }
  const fs::path log_folder = base.path() / "local" / "Scribwell";
  const fs::path settings_folder = base.path() / "roaming" / "Scribwell";
  for (const auto& folder : {log_folder, settings_folder}) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);  // as open as the other user may leave it
  }
  // A log write that followed this link would add to victim.txt, which is compared with its first
  // text further down.
  fs::create_symlink(victim, log_folder / "debug.log");
  { std::ofstream(settings_folder / "sync_server.json") << R"({"url":"http://127.0.0.1:4444"})"; }
  // lchown changes the link itself; chown would follow it to the victim. The walk does not yield
  // base.path() itself, so only what lies below it changes hands.
  for (const auto& entry : fs::recursive_directory_iterator(base.path()))
    ASSERT_EQ(::lchown(entry.path().c_str(), OTHER, OTHER), 0) << entry.path();
  ScopedEnv local("LOCALAPPDATA", (base.path() / "local").string());
  ScopedEnv roaming("APPDATA", (base.path() / "roaming").string());
  // Starts with no server admitted, so an origin seen later can only come from the planted
  // sync_server.json.
  sw::admit_sync_server(std::nullopt);

  // The capture spans two log calls and three settings calls, enough to show a refusal that is
  // repeated.
  testing::internal::CaptureStderr();
  sw::debug_log("first line");
  sw::debug_log("second line");
  sw::load_sync_server();
  const auto saved =
      sw::set_encrypted_ai_config({.endpoint = "https://api.example.com/v1", .api_key = "sk-secret", .model = "m"});
  const auto read = sw::get_encrypted_ai_config();
  const std::string said = testing::internal::GetCapturedStderr();

  EXPECT_EQ(read_text(victim), "the victim's own text\n");
  EXPECT_FALSE(sw::admitted_sync_origin()) << "a server of the other user's choosing was admitted";
  EXPECT_EQ(saved["success"], false);
  EXPECT_NE(saved["error"].get<std::string>().find("belongs to another user"), std::string::npos) << saved.dump();
  EXPECT_EQ(read.dump(), R"({"found":false})");
  for (const auto& folder : {log_folder, settings_folder}) {
    // The folder's path is part of the text, so each folder's refusal is counted by itself and
    // must appear exactly once.
    EXPECT_EQ(count(said, "not using the folder " + folder.string() + ": belongs to another user"), 1u) << said;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, OTHER);
    // The mask 07777 also covers the set-id and sticky bits, so adding one of those would be
    // noticed as well.
    EXPECT_EQ(st.st_mode & 07777, 0777u) << "the other user's folder was changed";
  }
  // The one entry is the planted sync_server.json. A configuration or temporary file written by
  // the save would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(settings_folder), fs::directory_iterator()), 1)
      << "a file was left in their folder";
  EXPECT_FALSE(sw::files::make_private_dir(settings_folder.string()).ok());
}

}  // namespace
