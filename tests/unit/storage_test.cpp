// The profile's storage at start and while running: damaged local-storage
// databases are moved aside whole before WebKit would delete them, sound ones
// are left exactly as they were, and the page hears whether saves reach the disk.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "lib/storage.hpp"
#include "support/shell.hpp"

namespace {

namespace fs = std::filesystem;
using sw::fw::json;
using sw::storage::State;
using sw::test::LogCapture;
using sw::test::ShellApp;
using sw::test::TempDir;

const std::string DB = "app_localhost_0.localstorage";

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void overwrite(const fs::path& p, std::size_t at, const std::string& bytes) {
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename()] = read_bytes(e.path());
  return out;
}

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
}

// A local-storage database as WebKit keeps one: WAL mode, ItemTable, values as
// UTF-16. keep_log: the connection ends without a checkpoint, as when WebKit's
// process was ended, so that the last writes are only in the -wal.
void make_database(const fs::path& path, int rows, bool keep_log) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  exec(db, "PRAGMA journal_mode=WAL");
  if (keep_log) {
    exec(db, "PRAGMA wal_autocheckpoint=0");
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  exec(db, "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE PRIMARY KEY NOT NULL, value BLOB NOT NULL)");
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?, ?)", -1, &insert, nullptr), SQLITE_OK);
  const std::u16string value = u"本周完成了接口联调，修复三个缺陷；下周计划上线。";
  for (int i = 0; i < rows; ++i) {
    const std::string key = "sw-entries-" + std::to_string(i);
    std::u16string text;
    for (int k = 0; k < 40; ++k) text += value;
    sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, text.data(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

int rows_of(const fs::path& path) {
  sqlite3* db = nullptr;
  int n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "SELECT count(*) FROM ItemTable",
        [](void* p, int, char** v, char**) {
          *static_cast<int*>(p) = std::stoi(v[0]);
          return 0;
        },
        &n, nullptr);
  }
  sqlite3_close(db);
  return n;
}

struct Profile {
  TempDir dir;
  fs::path storage() const { return dir.path() / "localstorage"; }
  fs::path db() const { return storage() / DB; }
  Profile() { fs::create_directories(storage()); }
};

TEST(SetAside, SoundDatabasesAreLeftExactlyAsTheyWere) {
  LogCapture log;
  struct Case {
    std::string name;
    bool keep_log;
    std::function<void(const fs::path&)> then;
  };
  const Case cases[] = {
      {"checkpointed, no -wal", false, nullptr},
      {"its last writes only in the -wal", true, nullptr},
      // Only a check that reads the log sees the first page that WebKit will see.
      {"a stale first page whose current one the -wal holds", true,
       [](const fs::path& db) { overwrite(db, 0, std::string(100, 'x')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    make_database(profile.db(), 60, c.keep_log);
    if (c.then) c.then(profile.db());
    ASSERT_EQ(fs::exists(profile.db().string() + "-wal"), c.keep_log);
    const auto before = contents(profile.storage());

    EXPECT_EQ(sw::storage::set_aside_damaged(profile.dir.path().string()), std::vector<std::string>{});
    // Byte for byte, and no -wal or -shm left behind by the check.
    const auto after = contents(profile.storage());
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
      if (name.ends_with("-shm")) continue;  // the log's index, which readers may rebuild
      EXPECT_EQ(after.at(name), bytes) << name;
    }
    EXPECT_EQ(rows_of(profile.db()), 60);
  }
}

TEST(SetAside, ADamagedDatabaseIsMovedAsideWholeUnderADatedName) {
  LogCapture log;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {"truncated", [](const fs::path& db) { fs::resize_file(db, fs::file_size(db) / 2); }},
      {"a page overwritten", [](const fs::path& db) { overwrite(db, 3 * 4096, std::string(4096, 'Z')); }},
      {"the header overwritten", [](const fs::path& db) { overwrite(db, 0, std::string(100, 'x')); }},
      {"the header overwritten, beside a -wal and -shm",
       [](const fs::path& db) {
         overwrite(db, 0, std::string(100, 'x'));
         std::ofstream(db.string() + "-wal", std::ios::binary) << std::string(4096, 'W');
         std::ofstream(db.string() + "-shm", std::ios::binary) << std::string(32768, '\0');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    make_database(profile.db(), 60, false);
    c.damage(profile.db());
    const auto before = contents(profile.storage());

    const auto notices = sw::storage::set_aside_damaged(profile.dir.path().string());
    ASSERT_EQ(notices.size(), 1u);
    // The same files under one new name, with the same bytes; nothing left under the old one.
    const auto after = contents(profile.storage());
    ASSERT_EQ(after.size(), before.size());
    std::string copy;
    for (const auto& [name, bytes] : after) {
      ASSERT_TRUE(name.starts_with(DB + ".damaged-")) << name;
      ASSERT_FALSE(name.ends_with(".localstorage")) << "WebKit would take it for an origin's storage";
      if (!name.ends_with("-wal") && !name.ends_with("-shm")) copy = name;
    }
    for (const auto& [name, bytes] : before) {
      const std::string moved = copy + name.substr(DB.size());
      ASSERT_TRUE(after.contains(moved)) << moved;
      if (!name.ends_with("-shm")) {
        EXPECT_EQ(after.at(moved), bytes) << name;
      }
    }
    EXPECT_NE(notices[0].find((profile.storage() / copy).string()), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("已损坏"), std::string::npos) << notices[0];
  }
}

TEST(SetAside, ASecondDamagedFileInTheSameSecondKeepsTheFirstCopy) {
  LogCapture log;
  Profile profile;
  std::set<std::string> copies;
  for (const char fill : {'x', 'y'}) {
    make_database(profile.db(), 10, false);
    overwrite(profile.db(), 0, std::string(100, fill));
    ASSERT_EQ(sw::storage::set_aside_damaged(profile.dir.path().string()).size(), 1u);
  }
  const auto files = contents(profile.storage());
  ASSERT_EQ(files.size(), 2u);
  std::set<char> heads;
  for (const auto& [name, bytes] : files) heads.insert(bytes[0]);
  EXPECT_EQ(heads, (std::set<char>{'x', 'y'}));
}

TEST(Probe, SaysWhetherSavesCanReachTheDisk) {
  TempDir dir;
  const fs::path blocker = dir.path() / "a-file";
  { std::ofstream(blocker) << "x"; }
  struct Case {
    std::string name;
    fs::path profile;
    std::uint64_t min_free;
    bool writable;
    std::string says;
  };
  const Case cases[] = {
      {"a fresh profile", dir.path(), sw::storage::MIN_FREE_BYTES, true, ""},
      {"a disk with less room than a save may need", dir.path(), UINT64_MAX, false, "磁盘空间不足"},
      {"a folder that could not be made", blocker / "webview", sw::storage::MIN_FREE_BYTES, false,
       "无法写入（文件夹不存在）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const State s = sw::storage::probe(c.profile.string(), c.min_free);
    EXPECT_EQ(s.writable, c.writable);
    if (c.says.empty()) {
      EXPECT_EQ(s.message, "");
    } else {
      EXPECT_NE(s.message.find(c.says), std::string::npos) << s.message;
      EXPECT_NE(s.message.find(c.profile.string()), std::string::npos) << s.message;
      EXPECT_EQ(s.message.find(std::strerror(ENOTDIR)), std::string::npos) << "the user reads Chinese: " << s.message;
    }
  }
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}), std::vector<fs::path>{blocker})
      << "the probe leaves nothing behind";
}

TEST(Probe, ReadOnlyFolderOrDatabase) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root writes whatever the modes say (the window tests mount a read-only folder)";
  Profile profile;
  make_database(profile.db(), 1, false);
  fs::permissions(profile.db(), fs::perms::owner_read);
  EXPECT_FALSE(sw::storage::probe(profile.dir.path().string()).writable);
  fs::permissions(profile.db(), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(profile.storage(), fs::perms::owner_read | fs::perms::owner_exec);
  const State s = sw::storage::probe(profile.dir.path().string());
  fs::permissions(profile.storage(), fs::perms::owner_all);
  EXPECT_FALSE(s.writable);
  EXPECT_NE(s.message.find("无法写入"), std::string::npos) << s.message;
}

TEST(StorageStatus, TheCommandAnswersTheStartsFindingsAndTheEventFollowsChanges) {
  LogCapture log;
  ShellApp shell;
  Profile profile;
  make_database(profile.db(), 10, false);
  overwrite(profile.db(), 0, std::string(100, 'x'));
  sw::storage::check_at_start(profile.dir.path().string(), {});

  const auto answer = shell->call("storage_status");
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_EQ(answer.value["notices"].size(), 1u);
  const std::string notice = answer.value["notices"][0];
  EXPECT_EQ(answer.value.dump(), json({{"message", ""}, {"notices", {notice}}, {"writable", true}}).dump());
  EXPECT_TRUE(answer.value.dump().starts_with(R"({"message":"","notices":[)")) << "keys in byte order";
  EXPECT_FALSE(fs::exists(profile.db()));

  sw::storage::publish(*shell, {false, "磁盘空间不足"});
  shell->pump();
  ASSERT_EQ(shell->emitted.size(), 1u);
  EXPECT_EQ(shell->emitted[0].first, "storage-state");
  EXPECT_EQ(shell->emitted[0].second.dump(), R"({"message":"磁盘空间不足","writable":false})");
  const auto later = shell->call("storage_status");
  EXPECT_EQ(later.value["writable"], false);
  EXPECT_EQ(later.value["notices"].size(), 1u) << "this start's notices stay for a page that loads later";

  // A profile the framework does not use is not looked into.
  Profile foreign;
  make_database(foreign.db(), 1, false);
  overwrite(foreign.db(), 0, std::string(100, 'x'));
  sw::storage::check_at_start(foreign.dir.path().string(), sw::fw::Error{"belongs to another user"});
  const auto refused = shell->call("storage_status");
  EXPECT_EQ(refused.value["writable"], false);
  EXPECT_NE(refused.value["message"].get<std::string>().find("另一个用户"), std::string::npos);
  EXPECT_EQ(refused.value["notices"], json::array());
  EXPECT_TRUE(fs::exists(foreign.db()));
}

TEST(StorageWatch, HandsOnEachChangeOfWritabilityOnce) {
  std::vector<bool> script = {true, false, false, true, true};
  std::size_t next = 0;
  std::vector<State> heard;
  sw::storage::Watch watch(
      true,
      [&] {
        return State{script[next++], ""};
      },
      [&](const State& s) { heard.push_back(s); });
  for (std::size_t i = 0; i < script.size(); ++i) watch.check();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_FALSE(heard[0].writable);
  EXPECT_TRUE(heard[1].writable);
}

TEST(StorageWatch, LooksAgainOnAWorkerUntilTheWorkersDrain) {
  std::mutex mu;
  std::condition_variable cv;
  bool full = false, heard = false;
  {
    sw::storage::Watch watch(
        true,
        [&] {
          const std::lock_guard lock(mu);
          return State{!full, ""};
        },
        [&](const State& s) {
          const std::lock_guard lock(mu);
          heard = !s.writable;
          cv.notify_all();
        });
    sw::fw::Workers workers;
    watch.start(workers, std::chrono::milliseconds(1));
    std::unique_lock lock(mu);
    full = true;
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return heard; }));
    lock.unlock();
    workers.drain();
    EXPECT_EQ(workers.running(), 0u);
  }
}

// The disk's room against the bound, byte for byte: exactly min_free is enough,
// one byte less is not. Other programs write to the same disk, so a probe counts
// only when the free bytes are the same before and after it.
TEST(Probe, TheBoundOfFreeRoomHoldsToTheByte) {
  TempDir dir;
  const auto free_bytes = [&] {
    struct statvfs vfs {};
    EXPECT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  };
  for (const auto& [extra, writable] : {std::pair<std::uint64_t, bool>{0, true}, {1, false}}) {
    SCOPED_TRACE(extra);
    std::optional<State> steady;
    for (int attempt = 0; attempt < 100 && !steady; ++attempt) {
      const std::uint64_t before = free_bytes();
      const State s = sw::storage::probe(dir.path().string(), before + extra);
      if (free_bytes() == before) steady = s;
    }
    ASSERT_TRUE(steady) << "the disk's free room never held still over a probe";
    EXPECT_EQ(steady->writable, writable) << steady->message;
    EXPECT_EQ(steady->message.find("磁盘空间不足") != std::string::npos, !writable) << steady->message;
  }
}

}  // namespace
