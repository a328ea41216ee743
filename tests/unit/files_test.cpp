// The per-user folders and the atomic replacement of a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/files.hpp"
#include "files/folders.hpp"
#include "support/shell.hpp"

namespace {

namespace fs = std::filesystem;
using sw::files::Folder;
using sw::test::ScopedEnv;
using sw::test::TempDir;

// Reads the bytes without line-end translation. A file that cannot be opened reads as empty text,
// so a missing file shows up as a failed comparison.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(UserFolders, FollowTheVariablesInOrder) {
  struct Kind {
    Folder folder;
    const char* windows;
    const char* xdg;
    std::string under_home;
  };
  // Log and Profile share LOCALAPPDATA and differ in their XDG variable and in the path under
  // HOME.
  const Kind kinds[] = {
      {Folder::Settings, "APPDATA", "XDG_CONFIG_HOME", "/home/ann/.config/Scribwell"},
      {Folder::Log, "LOCALAPPDATA", "XDG_STATE_HOME", "/home/ann/.local/state/Scribwell"},
      {Folder::Profile, "LOCALAPPDATA", "XDG_DATA_HOME", "/home/ann/.local/share/Scribwell"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.windows + std::string(" / ") + k.xdg);
    ScopedEnv home("HOME", "/home/ann");
    ScopedEnv xdg(k.xdg, "/var/xdg");
    {
      // The Windows variable wins although the other two are set as well, and its trailing slash
      // is not doubled in the result.
      ScopedEnv windows(k.windows, "/data/roaming/");
      EXPECT_EQ(sw::files::user_folder(k.folder), "/data/roaming/Scribwell");
    }
    for (const char* passed_over : {"/data/\xff", ""}) {
      ScopedEnv windows(k.windows, passed_over);  // not UTF-8, or empty
      EXPECT_EQ(sw::files::user_folder(k.folder), "/var/xdg/Scribwell");
    }
    // Lives to the end of the loop body, so the steps below run without the Windows variable. They
    // then take away XDG and HOME in turn.
    ScopedEnv no_windows(k.windows, std::nullopt);
    EXPECT_EQ(sw::files::user_folder(k.folder), "/var/xdg/Scribwell");
    {
      ScopedEnv relative(k.xdg, "relative/xdg");  // only an absolute one counts
      EXPECT_EQ(sw::files::user_folder(k.folder), k.under_home);
    }
    ScopedEnv no_xdg(k.xdg, std::nullopt);
    EXPECT_EQ(sw::files::user_folder(k.folder), k.under_home);
    {
      // A relative HOME is passed over like a relative XDG value, which leaves the current
      // directory.
      ScopedEnv relative_home("HOME", "ann");
      EXPECT_EQ(sw::files::user_folder(k.folder), "./Scribwell");
    }
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(sw::files::user_folder(k.folder), "./Scribwell");
  }
}

TEST(ReplaceFile, TheFileIsTheOldOrTheWholeNewOneAndNothingIsLeft) {
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  // Lists the whole folder, so a temporary file left behind would show as a second entry.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename());
    return out;
  };
  // The first call finds no file to replace and creates it.
  ASSERT_TRUE(sw::files::replace_file(file.string(), "old").ok());
  EXPECT_EQ(read_text(file), "old");

  // A writer that fails halfway: the old file stays, its message comes back.
  const auto failed = sw::files::replace_file(file.string(), [](int fd) -> sw::fw::Status {
    // Real bytes are written before the error, so the old text below proves that they went
    // somewhere other than the target. The two messages differ to show which step failed.
    if (!sw::files::write_all(fd, "half").ok()) return sw::fw::Error{"could not write"};
    return sw::fw::Error{"the disk is full"};
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "the disk is full");
  EXPECT_EQ(read_text(file), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});

  ASSERT_TRUE(sw::files::replace_file(file.string(), "new text", 0640).ok());
  EXPECT_EQ(read_text(file), "new text");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

}  // namespace
