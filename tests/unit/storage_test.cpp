// The records' state at start and while running: what opening them found, the
// disk's room, and the page hears whether saves can reach the disk.
#include <gtest/gtest.h>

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

TEST(Probe, SaysWhetherSavesCanReachTheDisk) {
  TempDir dir;
  // A regular file stands where a parent folder would have to be, so blocker / "webview" cannot
  // exist whichever user runs the test.
  const fs::path blocker = dir.path() / "a-file";
  { std::ofstream(blocker) << "x"; }
  struct Case {
    std::string name;
    fs::path profile;
    // UINT64_MAX asks for more room than a disk can have, which gives the full-disk answer without
    // filling one.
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
    // An empty text in the table means that the message must be exactly empty. Otherwise the
    // message has to hold the Chinese reason and the profile's path, so the user learns which
    // folder is meant.
    if (c.says.empty()) {
      EXPECT_EQ(s.message, "");
    } else {
      EXPECT_NE(s.message.find(c.says), std::string::npos) << s.message;
      EXPECT_NE(s.message.find(c.profile.string()), std::string::npos) << s.message;
      EXPECT_EQ(s.message.find(std::strerror(ENOTDIR)), std::string::npos) << "the user reads Chinese: " << s.message;
    }
  }
  // The listing must equal the one file made above. This also proves that the failed case did not
  // create the missing folder.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}), std::vector<fs::path>{blocker})
      << "the probe leaves nothing behind";
}

TEST(Probe, AReadOnlyFolderIsSaid) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root writes whatever the modes say (the window tests mount a read-only folder)";
  TempDir dir;
  // Read and execute without write: the folder can be opened and listed, but no file can be
  // created in it.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const State s = sw::storage::probe(dir.path().string());
  // The modes go back before the expectations run, so a failed one does not leave the folder
  // read-only.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_FALSE(s.writable);
  EXPECT_NE(s.message.find("无法写入"), std::string::npos) << s.message;
}

// One state is carried through the whole test: check_at_start begins a start, on_records adds what
// opening the records found, publish changes it while running, and storage_status reads it back.
// The blocks depend on that order.
TEST(StorageStatus, TheCommandAnswersTheStartsFindingsAndTheEventFollowsChanges) {
  LogCapture log;
  ShellApp shell;
  TempDir profile;
  const std::string records = (profile.path() / "records.sqlite").string();
  { std::ofstream(records) << std::string(3000, 'r'); }
  const std::string notice = "本地数据文件已损坏……已完整保留为“x”";
  sw::storage::check_at_start(profile.path().string(), {});
  sw::storage::on_records({{"path", records}, {"ready", true}, {"notices", {notice}}});

  const auto answer = shell->call("storage_status");
  ASSERT_TRUE(answer.ok) << answer.error;
  const json& v = answer.value;
  EXPECT_EQ(v["notices"], json::array({notice}));
  EXPECT_EQ(v["message"], "");
  EXPECT_EQ(v["writable"], true);
  EXPECT_EQ(v["records_path"], records);
  EXPECT_EQ(v["records_bytes"], 3000);
  // The warning bound grows with the records: the 3000 bytes written above are added to
  // MIN_FREE_BYTES.
  EXPECT_EQ(v["warn_below_bytes"], sw::storage::MIN_FREE_BYTES + 3000);
  EXPECT_GT(v["free_bytes"].get<std::uint64_t>(), 0u);
  // In byte order "free_bytes" comes before "message", "notices", "records_bytes" and the keys
  // that start with w, so it must open the text.
  EXPECT_TRUE(v.dump().starts_with(R"({"free_bytes":)")) << "keys in byte order";

  sw::storage::publish(*shell, {false, "磁盘空间不足"});
  shell->pump();
  ASSERT_EQ(shell->emitted.size(), 1u);
  EXPECT_EQ(shell->emitted[0].first, "storage-state");
  EXPECT_EQ(shell->emitted[0].second.dump(), R"({"message":"磁盘空间不足","writable":false})");
  // publish must change the stored state as well as emit the event, since a page that loads after
  // the event has just this command to ask.
  const auto later = shell->call("storage_status");
  EXPECT_EQ(later.value["writable"], false);
  EXPECT_EQ(later.value["notices"].size(), 1u) << "this start's notices stay for a page that loads later";

  // Records that could not be opened are the state, whatever the disk's room.
  sw::storage::check_at_start(profile.path().string(), {});
  sw::storage::on_records({{"path", records}, {"ready", false}, {"failure", "数据文件正被另一个程序占用"}});
  const auto held = shell->call("storage_status");
  EXPECT_EQ(held.value["writable"], false);
  EXPECT_EQ(held.value["message"], "数据文件正被另一个程序占用");

  // A profile the framework does not use is said.
  TempDir foreign;
  sw::storage::check_at_start(foreign.path().string(), sw::fw::Error{"belongs to another user"});
  const auto refused = shell->call("storage_status");
  EXPECT_EQ(refused.value["writable"], false);
  EXPECT_NE(refused.value["message"].get<std::string>().find("另一个用户"), std::string::npos);
  // The notice of the first start is gone: a new start does not inherit what an earlier one found.
  EXPECT_EQ(refused.value["notices"], json::array());
}

// The watch begins at true and reads true, false, false, true, true. Only the second and fourth
// readings differ from the one before, so two states are heard: first not writable, then writable.
TEST(StorageWatch, HandsOnEachChangeOfWritabilityOnce) {
  std::vector<bool> script = {true, false, false, true, true};
  std::size_t next = 0;
  std::vector<State> heard;
  sw::storage::Watch watch(
      true,
      [&] {
        // Each reading takes the next entry, so the five checks below use up the five entries in
        // turn.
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
  // Both flags are shared by the test's thread and the worker, and mu guards them.
  bool full = false, heard = false;
  {
    // The watch is declared before the workers, so it is destroyed after them and outlives the
    // thread that uses it. The mutex and the condition variable outlive both.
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
    // The lock is held while full changes. wait_for then releases it, which lets the worker's
    // probe read the flag and the callback set heard.
    std::unique_lock lock(mu);
    full = true;
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return heard; }));
    // The worker may be waiting for mu inside its probe, and draining with the lock still held
    // could then wait forever.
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
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize; 1000 blocks of 4096
    // bytes are 4096000 bytes.
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  };
  // With N bytes free, extra 0 asks for N and must pass, while extra 1 asks for N + 1 and must be
  // refused.
  for (const auto& [extra, writable] : {std::pair<std::uint64_t, bool>{0, true}, {1, false}}) {
    SCOPED_TRACE(extra);
    std::optional<State> steady;
    for (int attempt = 0; attempt < 100 && !steady; ++attempt) {
      const std::uint64_t before = free_bytes();
      const State s = sw::storage::probe(dir.path().string(), before + extra);
      // A reading is kept only if the free bytes did not move around it; otherwise the next
      // attempt measures afresh, up to 100 times.
      if (free_bytes() == before) steady = s;
    }
    ASSERT_TRUE(steady) << "the disk's free room never held still over a probe";
    EXPECT_EQ(steady->writable, writable) << steady->message;
    EXPECT_EQ(steady->message.find("磁盘空间不足") != std::string::npos, !writable) << steady->message;
  }
}

}  // namespace
