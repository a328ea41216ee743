// Files the shell reads at start and on use, damaged or replaced by something
// that is no file: each reads as absent, the start goes on, and nothing is overwritten.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app_version.hpp"
#include "lib/assets.hpp"
#include "lib/sync_origin.hpp"
#include "lib/http.hpp"
#include "lib/settings.hpp"
#include "lib/sync_server.hpp"
#include "support/shell.hpp"

namespace {

namespace fs = std::filesystem;
using sw::test::LogCapture;
using sw::test::ScopedEnv;
using sw::test::ShellApp;
using sw::test::TempDir;

struct Oddity {
  std::string name;
  std::function<void(const fs::path&, const std::string& good)> make;
};

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

const std::vector<Oddity>& oddities() {
  static const std::vector<Oddity> list = {
      {"a folder", [](const fs::path& p, const std::string&) { fs::create_directories(p / "inside"); }},
      {"no read permission",
       [](const fs::path& p, const std::string& good) {
         write(p, good);
         fs::permissions(p, fs::perms::none);
       }},
      {"a FIFO", [](const fs::path& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"empty", [](const fs::path& p, const std::string&) { write(p, ""); }},
      {"1 MiB of zeros", [](const fs::path& p, const std::string&) { write(p, std::string(1 << 20, '\0')); }},
      {"a link to itself", [](const fs::path& p, const std::string&) { fs::create_symlink(p.filename(), p); }},
  };
  return list;
}

// What the entry is, as far as the shell could change it.
std::string fingerprint(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "gone";
  std::string out = std::to_string(st.st_mode) + "/" + std::to_string(st.st_size) + "/" + std::to_string(st.st_mtime);
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(p, std::ios::binary);
    out += "/" + std::string((std::istreambuf_iterator<char>(in)), {});
  }
  return out;
}

// Root reads any file whatever its mode; that row then shows nothing.
bool skipped(const Oddity& o) { return o.name == "no read permission" && ::geteuid() == 0; }

TEST(OddFiles, InTheSettingsFolder) {
  for (const std::string file : {"sync_server.json", "ai_config.enc"}) {
    for (const auto& odd : oddities()) {
      if (skipped(odd)) continue;
      SCOPED_TRACE(file + " as " + odd.name);
      LogCapture log;
      TempDir roaming;
      ScopedEnv appdata("APPDATA", roaming.path().string());
      const fs::path folder = roaming.path() / "Scribwell";
      fs::create_directories(folder);
      const fs::path path = folder / file;
      odd.make(path, file == "sync_server.json" ? R"({"url":"http://127.0.0.1:3000"})" : std::string(40, 'x'));
      const std::string before = fingerprint(path);
      sw::admit_sync_server(std::nullopt);

      // The start-up path, then the page's first calls.
      sw::load_sync_server();
      EXPECT_FALSE(sw::admitted_sync_origin());
      ShellApp shell;
      const auto config = shell->call("get_encrypted_ai_config");
      EXPECT_TRUE(config.ok) << config.error;
      EXPECT_EQ(config.value.dump(), R"({"found":false})");
      EXPECT_EQ(shell->call("get_app_version").value, sw::APP_VERSION);

      EXPECT_EQ(fingerprint(path), before);
      EXPECT_LE(log.lines().size(), 1u);
      std::error_code ec;
      fs::permissions(path, fs::perms::owner_all, ec);  // so that the folder can go
    }
  }
  sw::admit_sync_server(std::nullopt);
}

// Runs in a copy of this binary in a folder of its own (below), so that the
// file never shows up beside the other test binaries.
TEST(OddFilesInCopy, BesideTheExecutable) {
  if (std::getenv("SW_ODD_FILES_IN_COPY") == nullptr) GTEST_SKIP() << "runs through OddFiles.BesideTheExecutable";
  ScopedEnv name("SW_APP_NAME", std::nullopt);
  const fs::path cfg = fs::read_symlink("/proc/self/exe").parent_path() / "app_name.cfg";
  for (const auto& odd : oddities()) {
    if (skipped(odd)) continue;
    SCOPED_TRACE(odd.name);
    LogCapture log;
    odd.make(cfg, "sales-east");
    const std::string before = fingerprint(cfg);
    EXPECT_EQ(sw::app_name(), sw::settings::default_app_name());
    EXPECT_EQ(fingerprint(cfg), before);
    EXPECT_LE(log.lines().size(), 1u);
    fs::remove_all(cfg);
  }
}

TEST(OddFiles, BesideTheExecutable) {
  std::string output;
  EXPECT_TRUE(sw::test::run_in_copy("OddFilesInCopy.*", "SW_ODD_FILES_IN_COPY", output)) << output;
}

}  // namespace
