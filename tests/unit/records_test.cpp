// The pages' records: a write is answered once committed, the newest pending
// text of a key wins, a refused write puts the key back to the disk's text, and
// the file found at start is checked before it is trusted.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "framework/records/pages.hpp"
#include "framework/records/records.hpp"
#include "framework/records/webkit.hpp"
#include "support/shell.hpp"

namespace {

namespace fs = std::filesystem;
using sw::fw::json;
using sw::fw::records::Answer;
using sw::fw::records::PIECE_BYTES;
using sw::fw::records::Store;
using sw::fw::records::Text;
using sw::test::TempDir;

// The answers of a run, in the order they came, to wait on.
struct Answers {
  // Guards got, which is filled from whichever thread runs the callback while the test's thread
  // waits or reads.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, Answer>> got;

  // The callback holds this and its own copy of the name, so an Answers has to outlive every store
  // that may still answer through it. That is why the tests declare it before the store, or close
  // the store by hand.
  Store::Done to(std::string name) {
    return [this, name = std::move(name)](const Answer& a) {
      const std::lock_guard lock(mu);
      got.emplace_back(name, a);
      cv.notify_all();
    };
  }
  // The count n is the total since this object was made, not the number of further answers. There
  // is no time limit: an answer that never comes hangs the test instead of failing it.
  void wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return got.size() >= n; });
  }
  // Gives the first answer kept under the name, so a test must use each name once per Answers. A
  // missing name fails the test but lets it run on with a default Answer, which is why callers
  // wait first.
  Answer of(const std::string& name) {
    const std::lock_guard lock(mu);
    for (auto& [n, a] : got)
      if (n == name) return a;
    ADD_FAILURE() << "no answer for " << name;
    return {};
  }
};

// A second connection to the file, as another program would have.
struct Other {
  sqlite3* db = nullptr;
  // Opened without a busy timeout, so a statement that meets a lock fails at once rather than
  // waiting. Closing the connection rolls back a transaction left open, and that is how a lock
  // taken with BEGIN EXCLUSIVE ends.
  explicit Other(const fs::path& path) { sqlite3_open(path.c_str(), &db); }
  ~Other() { sqlite3_close(db); }
  bool exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  // Reads what is on the disk, past anything the store still holds in memory. No row gives nullopt
  // and a row with an empty text gives "", a difference the test of pieces relies on.
  Text value(const std::string& key) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM records WHERE key = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    Text out;
    // The bytes belong to the statement and go with sqlite3_finalize, so they are copied into out
    // first. The copy is made from a C string and would end at a NUL.
    if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
  }
};

// A failed open is recorded here with its code and message and comes back as null. The caller must
// still stop on null, since EXPECT_TRUE does not end the test.
std::unique_ptr<Store> open_store(const fs::path& path) {
  auto opened = Store::open(path.string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().code + ": " + opened.error().message);
  return opened ? std::move(*opened) : nullptr;
}

TEST(Records, AnswersEachWriteAfterItsCommitAndKeepsItAcrossAStart) {
  TempDir dir;
  const fs::path file = dir.path() / "records.sqlite";
  Answers answers;
  {
    auto store = open_store(file);
    ASSERT_TRUE(store);
    Other reader(file);
    // Each answer finds its text on the disk already, through another connection.
    std::vector<std::string> seen;
    std::mutex mu;
    auto check = [&](const std::string& key, const std::string& want, Store::Done then) {
      // The key, the wanted text and the next callback are captured by value, because the
      // arguments are temporaries that are gone by the time the writer answers. Only reader, seen
      // and mu are held by reference.
      return [&, key, want, then](const Answer& a) {
        {
          const std::lock_guard lock(mu);
          seen.push_back(key + "=" + reader.value(key).value_or("<none>") + (want == reader.value(key) ? "" : "!"));
        }
        // Called after the lock on mu is given back, so that no two locks are held at once when
        // Answers takes its own.
        then(a);
      };
    };
    const std::string chinese = "本周完成了接口联调 😀 \u2028 \"quoted\" \\";
    ASSERT_TRUE(store->write("sw-entries", chinese, check("sw-entries", chinese, answers.to("a"))));
    ASSERT_TRUE(store->write("sw-tags", "[]", check("sw-tags", "[]", answers.to("b"))));
    EXPECT_EQ(store->get("sw-entries"), chinese) << "a reload sees the write before its commit";
    answers.wait_for(2);
    for (const auto& s : seen) EXPECT_EQ(s.back() == '!', false) << s;
    // Numbers follow the order of the write calls, across keys and not for each key apart.
    EXPECT_LT(answers.of("a").seq, answers.of("b").seq);
    EXPECT_TRUE(answers.of("a").ok && answers.of("b").ok);
    // An empty Text, unlike an empty string, removes the key. The second half of the test sees
    // this: after the restart only sw-entries is left in the snapshot.
    ASSERT_TRUE(store->write("sw-tags", Text(), answers.to("c")));
    // Closed without waiting for "c", so that the write may still be pending here. By the next
    // line all three answers, a, b and c, must have come.
    store->close();
    EXPECT_EQ(answers.got.size(), 3u) << "closing answers what was pending";
  }
  auto again = open_store(file);
  ASSERT_TRUE(again);
  const auto snap = again->snapshot();
  ASSERT_EQ(snap.texts.size(), 1u);
  EXPECT_EQ(snap.texts[0].first, "sw-entries");
  EXPECT_EQ(*snap.texts[0].second, "本周完成了接口联调 😀 \u2028 \"quoted\" \\");
}

TEST(Records, ABurstOfOneKeyIsWrittenOnceWithTheNewestText) {
  TempDir dir;
  Answers answers;
  auto store = open_store(dir.path() / "records.sqlite");
  ASSERT_TRUE(store);
  // The first answer holds the writer until the burst is queued behind it.
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, release = false;
  auto first = answers.to("first");
  // The callback runs on the store's writing side, so blocking in it stops further commits while
  // the test goes on queueing. The wait gives mu back while it sleeps, which lets the test see
  // entered and later set release.
  ASSERT_TRUE(store->write("other", "x", [&](const Answer& a) {
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    first(a);
  }));
  {
    // The writer has taken that one alone before the burst begins.
    std::unique_lock lock(mu);
    // The predicate also covers a callback that ran before this wait began, since entered is then
    // true already and no notification is needed.
    cv.wait(lock, [&] { return entered; });
  }
  std::vector<std::uint64_t> seqs;
  for (int step = 1; step <= 20; ++step) {
    // Every call gets a number of its own, though the texts replace one another while they wait.
    // On this new store "other" is write 1, so the steps are 2 to 21 and only 21 reaches the disk.
    auto seq = store->write("sw-settings", "{\"opacity\":" + std::to_string(step) + "}",
                            answers.to("step" + std::to_string(step)));
    ASSERT_TRUE(seq);
    seqs.push_back(*seq);
  }
  {
    // Set under the mutex the callback waits with. Set without it, the change could fall between
    // the callback's test of release and its sleep, and the notification would be lost.
    const std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  // One answer for "other" and one for each of the 20 steps: a text that was replaced while
  // pending is still answered.
  answers.wait_for(21);
  for (int step = 1; step <= 20; ++step) {
    const Answer a = answers.of("step" + std::to_string(step));
    EXPECT_TRUE(a.ok);
    // All 20 answers carry the last number: step 1, which was given 2, is answered with 21.
    EXPECT_EQ(a.seq, seqs.back()) << "step " << step << " is answered with the newest write's outcome";
  }
  Other reader(store->path());
  EXPECT_EQ(reader.value("sw-settings"), "{\"opacity\":20}");
}

// A long list is kept as pieces: a change writes the pieces it falls in, and
// the file read again holds every text that was answered, whatever was changed where.
TEST(Records, ALongTextIsKeptInPiecesAndReadBackWhole) {
  TempDir dir;
  const fs::path file = dir.path() / "records.sqlite";
  // A fixed seed gives the same edits on each run, so a failure can be repeated.
  std::mt19937 random(20261217);
  // Adds whole items until at least n bytes are reached, so the result may run over n by part of
  // an item, and n = 0 gives an empty string. The items end in commas; the text needs to be long,
  // not valid JSON.
  const auto record = [&](std::size_t n) {
    std::string r;
    while (r.size() < n) r += "{\"text\":\"周报第" + std::to_string(random() % 100000) + "条 😀\"},";
    return r;
  };
  std::string text = "[" + record(3 * 1024 * 1024) + "]";
  // Counts the rows through a connection of its own, so it sees committed pieces only. A query
  // that fails gives -1, which fails both the lower bound and the comparison with 0 below.
  const auto pieces = [&] {
    Other reader(file);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(reader.db, "SELECT count(*) FROM pieces WHERE key = 'sw-entries'", -1, &s, nullptr);
    const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
  };
  {
    Answers answers;
    auto store = open_store(file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->write("sw-entries", text, answers.to("whole")));
    answers.wait_for(1);
    // The division rounds down, so the bound leaves out a last piece that is only partly filled.
    EXPECT_GE(pieces(), static_cast<int>(text.size() / PIECE_BYTES));
    EXPECT_EQ(Other(file).value("sw-entries"), "") << "the row of a text in pieces is empty";
  }
  // Inserts, removals and replacements, small and over a piece long, at the
  // front, the end and anywhere, some answered one by one and some in bursts.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A new store each round makes the check of get below compare with what was read from the
    // file, not with what the last round's store had in memory. Answers comes first so that it is
    // destroyed last.
    Answers answers;
    auto store = open_store(file);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->get("sw-entries"), text);
    int sent = 0;
    for (int step = 0; step < 16; ++step) {
      // Steps 0, 7 and 14 change the front, steps 1, 8 and 15 the end, the others any byte. The
      // offset counts bytes, so an edit may split a character, and the store has to give back even
      // such bytes unchanged.
      const std::size_t at = step % 7 == 0 ? 0 : step % 7 == 1 ? text.size() : random() % text.size();
      // Steps 0, 5, 10 and 15 ask to remove from one piece up to just under two, the others up to
      // 299 bytes. The bound by what is left after at keeps at + cut within the text; beyond it
      // substr would throw. At the very end nothing is left to cut.
      const std::size_t cut = std::min(text.size() - at, step % 5 == 0 ? PIECE_BYTES + random() % PIECE_BYTES
                                                                       : static_cast<std::size_t>(random() % 300));
      // Every third step only removes. Of the rest, steps 4 and 8 add at least two pieces' length
      // and the others a little. Step 15 is a special case: it stands at the end, cuts 0 and adds
      // nothing, so it writes an unchanged text, which must be answered as well.
      const std::string added = step % 3 == 0 ? "" : record(step % 4 == 0 ? 2 * PIECE_BYTES : random() % 200);
      text = text.substr(0, at) + added + text.substr(at + cut);
      ASSERT_TRUE(store->write("sw-entries", text, answers.to("step" + std::to_string(step))));
      ++sent;
      // Steps 2, 5, 8, 11 and 14 go on without waiting, so their write may still be pending when
      // the next one comes. As sent counts all writes of the round, step 3 waits for four answers
      // and so for step 2's too.
      if (step % 3 != 2) answers.wait_for(sent);
    }
    answers.wait_for(sent);
    for (int step = 0; step < 16; ++step) EXPECT_TRUE(answers.of("step" + std::to_string(step)).ok);
  }
  {
    auto store = open_store(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("sw-entries"), text);
    // Short again: one row, and no pieces left behind.
    Answers answers;
    ASSERT_TRUE(store->write("sw-entries", "[]", answers.to("short")));
    answers.wait_for(1);
    EXPECT_EQ(pieces(), 0);
  }
  // Opened once more, so the short text is read from the file and not from the store that wrote
  // it.
  EXPECT_EQ(open_store(file)->get("sw-entries"), "[]");
}

TEST(Records, AFolderThatTakesNoFileIsSaidAtStart) {
  // Root is not held back by the mode bits, so the folder set to 0500 would still take the file
  // and the test would prove nothing.
  if (::geteuid() == 0)
    GTEST_SKIP() << "root writes whatever the modes say (the window tests mount a read-only folder)";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0500);
  // The folder can be listed and entered but takes no new file. Its mode is put back before the
  // results are looked at, so that a failed check can't leave a folder that TempDir is unable to
  // empty.
  const auto opened = sw::fw::records::open_for_pages(dir.path().string(), {}, {});
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_FALSE(opened.report.ready);
  EXPECT_EQ(opened.report.code, "read-only") << opened.report.detail;
}

struct RefusalCase {
  const char* name;
  // Brings about the failure after a first text has been committed. The connection goes out
  // through other because its lock has to last until the loop has seen the refusals, long after
  // this function has returned.
  std::function<void(const fs::path& dir, const fs::path& file, Store& store, std::unique_ptr<Other>& other)> cause;
  std::string code;
};

TEST(Records, RefusalsCarryTheirCodeAndRestoreTheKey) {
  const RefusalCase cases[] = {
      {"full", [](const fs::path&, const fs::path&, Store& store, auto&) { store.limit_pages(1); }, "full"},
      {"locked by another program",
       [](const fs::path&, const fs::path& file, Store&, auto& other) {
         other = std::make_unique<Other>(file);
         // A failed ASSERT leaves only this lambda, not the test; the loop would go on and fail at
         // its own checks.
         ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE"));
       },
       "locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "records.sqlite";
    Answers answers;
    auto store = open_store(file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->write("sw-entries", "kept", answers.to("kept")));
    answers.wait_for(1);
    std::unique_ptr<Other> other;
    c.cause(dir.path(), file, *store, other);
    // Both texts are 64 KiB, far more than the one page the "full" case leaves. One replaces a
    // committed text and the other makes a new key, so putting back is tested with and without an
    // earlier text.
    ASSERT_TRUE(store->write("sw-entries", std::string(64 * 1024, 'x'), answers.to("refused")));
    ASSERT_TRUE(store->write("sw-new", std::string(64 * 1024, 'y'), answers.to("new")));
    // The count includes the answer to "kept", so this waits for the two refusals.
    answers.wait_for(3);
    for (const char* name : {"refused", "new"}) {
      const Answer a = answers.of(name);
      EXPECT_FALSE(a.ok) << name;
      EXPECT_EQ(a.refusal.code, c.code) << name << ": " << a.refusal.message;
      EXPECT_FALSE(a.refusal.message.empty());
      EXPECT_TRUE(a.reverted);
    }
    // A refused write's answer carries the text the key went back to: "kept" for the key that had
    // one, and nullopt, meaning no such key, for the one that was never committed.
    EXPECT_EQ(answers.of("refused").text, "kept");
    EXPECT_EQ(answers.of("new").text, std::nullopt);
    EXPECT_EQ(store->get("sw-entries"), "kept") << "a reload finds what the disk holds";
    EXPECT_EQ(store->get("sw-new"), std::nullopt);
    // Closes the second connection, if the case opened one, and with it ends the exclusive
    // transaction.
    other.reset();
  }
}

TEST(Records, ATextOverTheBoundIsRefusedBeforeAnythingChanges) {
  TempDir dir;
  Answers answers;
  auto store = open_store(dir.path() / "records.sqlite");
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->write("sw-entries", "kept", answers.to("kept")));
  // Taken once "kept" has its number, whether or not it is committed yet. A refused text must not
  // use up a number either.
  const auto seq_before = store->snapshot().seq;
  // Each x is one UTF-16 unit, so this is over the bound by exactly one. The refusal is the return
  // value of write itself, where the refusals for a full or locked file come through the callback.
  auto refused = store->write("sw-entries", std::string(sw::fw::records::MAX_TEXT_CHARS + 1, 'x'), answers.to("big"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "too-large");
  EXPECT_EQ(store->get("sw-entries"), "kept");
  EXPECT_EQ(store->snapshot().seq, seq_before);
  // A character outside the basic plane is two units.
  EXPECT_EQ(sw::fw::records::utf16_length("周报😀a"), 5u);
}

TEST(Records, ADamagedFileIsSetAsideWholeAndAnEmptyOneUsed) {
  TempDir dir;
  const fs::path file = dir.path() / "records.sqlite";
  {
    std::ofstream out(file, std::ios::binary);
    // 4096 bytes without SQLite's header, so the file is not empty and is no database either.
    out << std::string(4096, 'z');
  }
  {
    // SQLite finds a log by the name of its database file. One left behind under the old name
    // would sit beside the new file as if it were its log, so it has to move along with the
    // damaged one.
    std::ofstream wal(file.string() + "-wal", std::ios::binary);
    wal << "log";
  }
  Answers answers;
  auto store = open_store(file);
  ASSERT_TRUE(store);
  const auto& notes = store->notes();
  ASSERT_FALSE(notes.set_aside_as.empty());
  EXPECT_TRUE(notes.set_aside_as.starts_with(file.string() + ".damaged-")) << notes.set_aside_as;
  // The full size shows that the old file was moved as it was, and not cut or written over.
  EXPECT_EQ(fs::file_size(notes.set_aside_as), 4096u);
  EXPECT_TRUE(fs::exists(notes.set_aside_as + "-wal"));
  EXPECT_TRUE(store->snapshot().texts.empty());
  ASSERT_TRUE(store->write("sw-entries", "[]", answers.to("a")));
  answers.wait_for(1);
  EXPECT_TRUE(answers.of("a").ok);
}

TEST(Records, ALinkIsFollowedAndKept) {
  TempDir dir;
  fs::create_directories(dir.path() / "elsewhere");
  const fs::path target = dir.path() / "elsewhere" / "mine.sqlite";
  const fs::path link = dir.path() / "records.sqlite";
  // The link is made before its target exists, so the first open has to create the file through
  // the link.
  fs::create_symlink(target, link);
  {
    Answers answers;
    auto store = open_store(link);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->write("sw-entries", "[1]", answers.to("a")));
    answers.wait_for(1);
    // Looked at while the store is open, because SQLite normally removes the log when the last
    // connection closes.
    EXPECT_TRUE(fs::exists(target.string() + "-wal")) << "the log sits beside the file the link names";
  }
  // Still a link after writing and closing: replacing the file at this path would have left a
  // plain file here and the target without the text.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Other(target).value("sw-entries"), "[1]");
  auto again = open_store(link);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get("sw-entries"), "[1]");
}

TEST(Records, AFileHeldByAnotherProgramIsSaidAtStartNotOpenedEmpty) {
  TempDir dir;
  const fs::path file = dir.path() / "records.sqlite";
  {
    // The answers outlive the store, which answers what it still holds as it closes.
    Answers answers;
    auto store = open_store(file);
    ASSERT_TRUE(store->write("sw-entries", "[1]", answers.to("a")));
    answers.wait_for(1);
  }
  Other other(file);
  // Taken only after the block above has closed the first store, so the lock is the one thing that
  // stands in the way of the next open.
  ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
  const auto opened = sw::fw::records::open_for_pages(dir.path().string(), {}, {});
  // No store at all, rather than an empty one: pages shown an empty store would look as if the
  // records were lost, though the file is whole.
  EXPECT_FALSE(opened.store);
  EXPECT_FALSE(opened.report.ready);
  EXPECT_EQ(opened.report.code, "locked");
  EXPECT_NE(opened.report.failure.find("另一个程序"), std::string::npos) << opened.report.failure;
}

// ---------------------------------------------------------------- the import of WebKit's store

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A store as WebKit keeps one: WAL mode, ItemTable, values as UTF-16LE. The
// connection is left open while the files are copied, as when WebKit's process
// was killed: the last writes are only in the -wal.
enum class Shape { Checkpointed, InTheLog, EmptyMainFile };
// Builds the store under another name and copies its files to path in the wanted shape. It returns
// void because ASSERT needs that, and a failure here does not stop the calling test.
void make_webkit_store(const fs::path& path, const std::vector<std::pair<std::string, std::u16string>>& items,
                       Shape shape) {
  const fs::path live = path.string() + ".live";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(live.c_str(), &db), SQLITE_OK);
  // Without this SQLite moves the log into the main file by itself once it has grown enough, and
  // the shapes that need the rows in the -wal would depend on how much was written.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE PRIMARY KEY NOT NULL, value "
                         "BLOB NOT NULL)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const auto& [key, value] : items) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?1, ?2)", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::string le;
    // Low byte first: "[" is U+005B and becomes 5B 00. A character outside the basic plane is
    // already two units here and gives four bytes.
    for (const char16_t u : value) le += {static_cast<char>(u & 0xff), static_cast<char>(u >> 8)};
    // For an empty value data() is still not null, so a blob of length 0 is bound. A null pointer
    // would bind NULL, which the column refuses.
    sqlite3_bind_blob(s, 2, le.data(), static_cast<int>(le.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  // Moves every page from the log into the main file and cuts the log to zero bytes.
  if (shape == Shape::Checkpointed) sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  // Copied before sqlite3_close, since closing the last connection would move the log into the
  // main file and delete it. The -shm is taken along when there is one.
  for (const char* c : {"", "-wal", "-shm"})
    if (fs::exists(live.string() + c)) fs::copy_file(live.string() + c, path.string() + c);
  // Only the copy is emptied. With automatic checkpoints off, the table and its rows are in the
  // -wal, so they can still be recovered from it.
  if (shape == Shape::EmptyMainFile) fs::resize_file(path, 0);
  sqlite3_close(db);
  for (const char* c : {"", "-wal", "-shm"}) fs::remove(live.string() + c);
}

TEST(RecordsImport, EveryRecordOfWebKitsStoreArrivesAndItsFilesStayAsTheyWere) {
  const std::u16string entries = u"[{\"content\":\"本周完成了接口联调\",\"mood\":\"😀\"}]";
  // Half of a surrogate pair, which a JavaScript string may hold but UTF-8 can't express. It is
  // joined on as a number because a literal may not name a surrogate, and it is expected to arrive
  // as U+FFFD.
  const std::u16string lone = std::u16string(u"半") + char16_t(0xD800) + u"个";
  std::vector<std::pair<std::string, std::u16string>> items = {
      {"sw-entries", entries}, {"sw-tags", u"[]"}, {"sw-lone", lone}, {"sw-empty", u""}};
  // Makes 204 records in all. These values alone come to over 14,000 bytes, so the table spreads
  // over several pages of SQLite's default size.
  for (int i = 0; i < 200; ++i) items.emplace_back("sw-item-" + std::to_string(i), entries);
  const struct {
    const char* name;
    Shape shape;
  } cases[] = {{"checkpointed", Shape::Checkpointed},
               {"its last writes only in the -wal", Shape::InTheLog},
               {"an empty main file beside the -wal", Shape::EmptyMainFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir profile;
    fs::create_directories(profile.path() / "localstorage");
    const fs::path webkit = profile.path() / "localstorage" / "app_localhost_0.localstorage";
    make_webkit_store(webkit, items, c.shape);
    if (c.shape == Shape::EmptyMainFile) {
      ASSERT_EQ(fs::file_size(webkit), 0u);
    }
    // The name and bytes of each file in the folder. Comparing the whole maps finds a file that
    // was added, removed or changed, which even opening a WAL database in place to read it could
    // cause.
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(webkit.parent_path())) before[e.path().filename()] = bytes_of(e.path());

    const auto importer = sw::fw::records::webkit_importer(webkit.string(), profile.path().string());
    auto opened = sw::fw::records::open_for_pages(profile.path().string(), {}, importer);
    ASSERT_TRUE(opened.store) << opened.report.detail;
    EXPECT_TRUE(opened.report.notices.empty());
    // The empty text and the one with the broken pair count as records too, so no item may be
    // skipped.
    EXPECT_EQ(opened.store->notes().imported, items.size());
    EXPECT_EQ(opened.store->get("sw-entries"), "[{\"content\":\"本周完成了接口联调\",\"mood\":\"😀\"}]");
    EXPECT_EQ(opened.store->get("sw-lone"), "半\uFFFD个");
    EXPECT_EQ(opened.store->get("sw-empty"), "");
    EXPECT_EQ(opened.store->snapshot().texts.size(), items.size());

    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(webkit.parent_path())) after[e.path().filename()] = bytes_of(e.path());
    EXPECT_EQ(after, before) << "WebKit's files are never touched";
    for (const auto& e : fs::directory_iterator(profile.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".import-")) << "the private copy is gone";

    // Once imported, never again: a later start keeps what was written since.
    Answers answers;
    ASSERT_TRUE(opened.store->write("sw-tags", "[\"新\"]", answers.to("a")));
    // Has to come before the second open, and it answers "a" while answers still exists: answers
    // was declared after the store and would be destroyed before it.
    opened.store->close();
    bool asked = false;
    // Wraps the real importer to record whether it is called at all. Had it run again, sw-tags
    // would be back to WebKit's "[]".
    auto again = sw::fw::records::open_for_pages(profile.path().string(), {}, [&] {
      asked = true;
      return importer();
    });
    ASSERT_TRUE(again.store);
    EXPECT_FALSE(asked);
    EXPECT_EQ(again.store->get("sw-tags"), "[\"新\"]");
  }
}

TEST(RecordsImport, AStoreThatCannotBeReadIsKeptAsideAndNamed) {
  TempDir profile;
  fs::create_directories(profile.path() / "localstorage");
  const fs::path webkit = profile.path() / "localstorage" / "app_localhost_0.localstorage";
  {
    std::ofstream out(webkit, std::ios::binary);
    // The 16 bytes of a real SQLite header followed by 4000 bytes of nonsense, so the file begins
    // like a database and fails further in. The NUL is written apart because streaming the literal
    // stops before it.
    out << "SQLite format 3" << '\0' << std::string(4000, 'q');
  }
  const std::string bytes = bytes_of(webkit);
  auto opened = sw::fw::records::open_for_pages(
      profile.path().string(), {}, sw::fw::records::webkit_importer(webkit.string(), profile.path().string()));
  // The start goes on with a store even though nothing could be imported; the trouble is told in a
  // notice.
  ASSERT_TRUE(opened.store);
  ASSERT_EQ(opened.report.notices.size(), 1u);
  EXPECT_FALSE(fs::exists(webkit));
  bool found = false;
  for (const auto& e : fs::directory_iterator(webkit.parent_path())) {
    // What follows "damaged-" in the name isn't known here, so the file is looked for by its
    // prefix. The flag found keeps the loop from passing when nothing matches.
    if (!e.path().filename().string().starts_with("app_localhost_0.localstorage.damaged-")) continue;
    found = true;
    EXPECT_EQ(bytes_of(e.path()), bytes);
    // The notice must hold the full path, so that the user can find the file that was kept.
    EXPECT_NE(opened.report.notices[0].find(e.path().string()), std::string::npos) << opened.report.notices[0];
  }
  EXPECT_TRUE(found);
}

// ---------------------------------------------------------------- the pages' side

struct Recorded : sw::fw::Responder {
  // Holds refusals as well as successes: a write that is refused resolves with a code, while error
  // is only set for a message that was malformed.
  std::optional<json> value;
  std::optional<std::string> error;
  std::function<void()> on_answer;  // runs as the answer is given
  void resolve(const json& v) override {
    // Runs before value is set, so the hook sees what the windows had been handed at the moment of
    // the answer, and answered() is still false.
    if (on_answer) on_answer();
    value = v;
  }
  void reject(const std::string& m) override { error = m; }
  bool answered() const override { return value || error; }
};

// Plays the program around Pages: two windows, a queue for the main loop, and a record of what
// each window was sent. Only posted is filled from the writer's side and needs mu; scripts and
// changes are read by the tests without a lock.
struct PagesFixture {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> scripts;  // label, script, in order
  struct Handed {
    std::string label, key;
    sw::fw::records::Text text;
    std::uint64_t seq;
    // How many UTF-16 units of the window's old text stay at its front and its back; text then
    // replaces what lies between. Without a value, text is the whole new text.
    std::optional<std::pair<std::size_t, std::size_t>> keep;
    // The number of the write whose text the kept ends are counted in. The window must hold
    // exactly that text, or the ends would be cut in the wrong places.
    std::uint64_t base = 0;
  };
  std::vector<Handed> changes;  // the writes handed on as arguments, in order
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::function<void()>> posted;
  // Declared last so that it is destroyed first: closing the store may still call back into
  // posted, mu and cv, and its file lies in dir.
  std::unique_ptr<sw::fw::records::Pages> pages;

  PagesFixture() {
    auto opened = sw::fw::records::open_for_pages(dir.path().string(), {}, {});
    pages = std::make_unique<sw::fw::records::Pages>(
        std::move(opened.store), opened.report,
        [this](const std::string& label, const std::string& script) { scripts.emplace_back(label, script); },
        [] {
          return std::vector<std::string>{"main", "floating"};
        },
        [this](std::function<void()> fn) {
          const std::lock_guard lock(mu);
          posted.push_back(std::move(fn));
          cv.notify_all();
        },
        // As a backend whose arguments hold no NUL.
        [this](const std::string& label, const sw::fw::records::Pages::Change& c) {
          // Returning false says that the change could not be carried, and Pages then sends the
          // same write as a script. The test with a NUL in its text counts those scripts.
          if (c.text && c.text->find('\0') != std::string::npos) return false;
          changes.push_back(
              {label, c.key, c.text ? sw::fw::records::Text(*c.text) : std::nullopt, c.seq, c.keep, c.base});
          return true;
        });
  }
  // Runs what the writer posted, as the main loop would, until the responder has its answer.
  void pump_until(const Recorded& r) {
    // Returns at once if the answer is there already, and waits without limit if it never comes.
    // Functions posted for other writes run too, so one call may answer several responders.
    while (!r.answered()) {
      std::vector<std::function<void()>> now;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return !posted.empty(); });
        // Taken out under the lock and run after it is given back. A function that leads to
        // another post would otherwise lock mu a second time on the same thread.
        now.swap(posted);
      }
      for (auto& fn : now) fn();
    }
  }
  std::shared_ptr<Recorded> send(const json& message, const std::string& label = "floating", bool local = true) {
    auto r = std::make_shared<Recorded>();
    pages->serve(message.dump(), label, local, "app://localhost/index.html", r);
    return r;
  }
};

// The script with its texts as JSON strings, read as a page's parser reads
// them: a JSON string, a single-quoted string literal, or a function whose
// source toString gives and slice cuts (both ends of it ASCII, so bytes count
// as characters).
std::string as_json(std::string_view script) {
  constexpr std::string_view FN = "(function(){/*";
  std::string out;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script.substr(i, FN.size()) == FN) {
      const std::size_t end = script.find("*/}).toString().slice(", i);
      if (end == std::string_view::npos) return "not a function read back";
      const std::string_view source = script.substr(i + 1, end + 3 - i - 1);  // function(){/* ... */}
      const std::size_t args = end + std::string_view("*/}).toString().slice(").size();
      const std::size_t comma = script.find(',', args), close = script.find(')', args);
      const long from = std::stol(std::string(script.substr(args, comma - args)));
      const long to = std::stol(std::string(script.substr(comma + 1, close - comma - 1)));
      // A negative place counts from the end, as in JavaScript's slice.
      const auto at = [&](long n) {
        return static_cast<std::size_t>(n < 0 ? static_cast<long>(source.size()) + n : n);
      };
      out += json(std::string(source.substr(at(from), at(to) - at(from)))).dump();
      // Stands on the closing bracket of slice; the loop's own step then moves past it.
      i = close;
      continue;
    }
    if (script[i] == '"') {
      // A text that went as JSON, as it is.
      const std::size_t from = i;
      // After a backslash one more character is skipped, so an escaped quote does not end the
      // string.
      for (++i; i < script.size() && script[i] != '"'; ++i) i += script[i] == '\\' ? 1 : 0;
      out += script.substr(from, i + 1 - from);
      continue;
    }
    if (script[i] != '\'') {
      out += script[i];
      continue;
    }
    std::string text;
    // Undoes the escapes of a single-quoted literal. The text is then written out again as a JSON
    // string, so that the whole result can be parsed as JSON.
    for (++i; i < script.size() && script[i] != '\''; ++i) {
      if (script[i] != '\\') {
        text += script[i];
        continue;
      }
      const char e = script[++i];
      if (e == 'n')
        text += '\n';
      else if (e == 'r')
        text += '\r';
      else if (e == 'x')
        text += static_cast<char>(std::stoi(std::string(script.substr(i + 1, 2)), nullptr, 16)), i += 2;
      else if (e == 'u')
        text += script.substr(i + 1, 4) == "2028" ? "\u2028" : "\u2029", i += 4;
      else
        text += e;
    }
    out += json(text).dump();
  }
  return out;
}

// The data a boot script hands its page (__load or __boot), or the arguments of __since.
json boot_data(std::string_view boot, std::string call = "__load(") {
  // Takes what lies between the call's opening bracket and the last ");" of the script, since a
  // text inside may hold ");" too. If either is missing the result is a null json, and the
  // caller's checks fail on it.
  const auto open = boot.find(call);
  const auto close = boot.rfind(");");
  if (open == std::string::npos || close == std::string::npos) return json();
  const std::string inner = as_json(boot.substr(open + call.size(), close - open - call.size()));
  // __since is given several arguments, so brackets are put round them to make one array; the
  // other calls take a single value.
  return json::parse(call == "__since(" ? "[" + inner + "]" : inner);
}

TEST(RecordsPages, TheWriterHearsItsNumberAndTheOtherWindowTheWriteBeforeTheAnswer) {
  PagesFixture f;
  auto r = f.send({{"id", 7}, {"key", "sw-entries"}, {"text", "[\"快速录入\"]"}});
  ASSERT_EQ(f.scripts.size(), 1u);
  EXPECT_EQ(f.scripts[0].first, "floating");
  // The receipt pairs the page's own id, 7, with the number the store gave the write, 1. It goes
  // out before the commit and only to the window that wrote.
  EXPECT_NE(f.scripts[0].second.find("__receipt(7,1)"), std::string::npos) << f.scripts[0].second;
  ASSERT_EQ(f.changes.size(), 1u);
  EXPECT_EQ(f.changes[0].label, "main");
  EXPECT_EQ(f.changes[0].key, "sw-entries");
  EXPECT_EQ(f.changes[0].text, "[\"快速录入\"]");
  EXPECT_EQ(f.changes[0].seq, 1u);
  EXPECT_FALSE(r->answered()) << "answered only after the commit";
  f.pump_until(*r);
  EXPECT_EQ(*r->value, (json{{"ok", true}, {"seq", 1}}));
  // A page that loads now gets the write, in a script any text is safe in.
  const json boot = boot_data(f.pages->boot_script().view());
  // Each entry is a key, its text and the number of the write that set it.
  EXPECT_EQ(boot["texts"], json::parse(R"([["sw-entries", "[\"快速录入\"]", 1]])"));
  EXPECT_EQ(boot["seq"], 1);
}

TEST(RecordsPages, WritesWhileOneIsUnansweredReachTheOtherWindowAsTheNewestAtTheNextAnswer) {
  PagesFixture f;
  struct Step {
    const char* label;
    const char* text;
  };
  // One window's drag, and the two windows writing in turn.
  const std::vector<std::vector<Step>> cases = {
      {{"main", "[1]"}, {"main", "[2]"}, {"main", "[3]"}, {"main", "[4]"}},
      {{"floating", "[\"浮\"]"}, {"main", "[\"主\"]"}, {"floating", "[\"浮2\"]"}, {"main", "[\"主2\"]"}},
  };
  const auto other_of = [](const std::string& label) { return label == "main" ? "floating" : "main"; };
  for (const auto& steps : cases) {
    SCOPED_TRACE(steps[0].text);
    f.changes.clear();
    // The fixture is shared by both cases, so the numbers of the second go on from those of the
    // first.
    const std::uint64_t base = f.pages->store()->snapshot().seq;  // step i's write is base + i + 1
    std::vector<std::shared_ptr<Recorded>> answers;
    std::vector<std::uint64_t> held_at_answer(steps.size(), 0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      auto r = std::make_shared<Recorded>();
      // What the window that did not write holds when the writer hears its answer.
      r->on_answer = [&f, &held_at_answer, i, other = std::string(other_of(steps[i].label))] {
        // Keeps the highest number the other window had been handed by then, or 0 if it had been
        // handed nothing.
        for (const auto& c : f.changes)
          if (c.label == other) held_at_answer[i] = std::max(held_at_answer[i], c.seq);
      };
      f.pages->serve(json{{"id", i + 1}, {"key", "sw-entries"}, {"text", steps[i].text}}.dump(), steps[i].label, true,
                     "app://localhost/index.html", r);
      answers.push_back(r);
    }
    // Nothing is pumped until all steps are sent, so the first write is still unanswered as far as
    // the pages know and the later ones are held back.
    ASSERT_EQ(f.changes.size(), 1u) << "only the first write goes on at once";
    EXPECT_EQ(f.changes[0].text, steps[0].text);
    for (const auto& r : answers) f.pump_until(*r);
    EXPECT_LT(f.changes.size(), steps.size()) << "the later writes go on as their newest";
    EXPECT_EQ(f.changes.back().text, steps.back().text);
    EXPECT_EQ(f.changes.back().label, other_of(steps.back().label));
    for (std::size_t i = 0; i < steps.size(); ++i) {
      ASSERT_TRUE(answers[i]->value);
      EXPECT_TRUE((*answers[i]->value)["ok"]);
      // Unless that window wrote a newer text itself, it holds this write or a newer one.
      bool newer_of_its_own = false;
      // A window that wrote later itself already shows a newer text and need not be handed this
      // one. In the first case main writes every step, so all four are checked. In the second the
      // windows take turns, so only the last step is checked.
      for (std::size_t j = i + 1; j < steps.size(); ++j)
        newer_of_its_own |= std::string(steps[j].label) == other_of(steps[i].label);
      if (!newer_of_its_own) {
        // Step i's own number is base + i + 1, and a higher one means a newer text took its place.
        EXPECT_GE(held_at_answer[i], base + i + 1) << "step " << i;
      }
    }
  }
}

TEST(RecordsPages, MessagesThatMayNotWriteAreRefused) {
  PagesFixture f;
  struct Case {
    const char* name;
    std::string text;
    bool local;
    bool rejected;  // as a malformed message, not a refusal
  };
  // Only the first case is a well-formed write, and it is refused for where it comes from. The
  // others are rejected for their form, even though they come from the right origin.
  const Case cases[] = {
      {"another origin", json{{"id", 1}, {"key", "k"}, {"text", "v"}}.dump(), false, false},
      {"no key", json{{"id", 1}, {"text", "v"}}.dump(), true, true},
      {"a number for text", json{{"id", 1}, {"key", "k"}, {"text", 5}}.dump(), true, true},
      {"not JSON", "{", true, true},
      {"kept ends without their base", json{{"id", 1}, {"key", "k"}, {"text", "v"}, {"keep", {1, 1}}}.dump(), true,
       true},
      {"kept ends of a removal",
       json{{"id", 1}, {"key", "k"}, {"text", nullptr}, {"keep", {1, 1}}, {"baseId", 0}, {"baseSeq", 0}}.dump(), true,
       true},
      {"kept ends below zero",
       json{{"id", 1}, {"key", "k"}, {"text", "v"}, {"keep", {-1, 1}}, {"baseId", 0}, {"baseSeq", 0}}.dump(), true,
       true},
      {"a load that says nothing held", json{{"loaded", 3}}.dump(), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = std::make_shared<Recorded>();
    f.pages->serve(c.text, "main", c.local, "x", r);
    ASSERT_TRUE(r->answered());
    if (c.rejected) {
      EXPECT_TRUE(r->error);
    } else {
      ASSERT_TRUE(r->value);
      EXPECT_EQ((*r->value)["code"], "unavailable");
    }
  }
  // No receipt was sent for any of them, and none of the cases that name "k" left a text there.
  EXPECT_TRUE(f.scripts.empty());
  EXPECT_EQ(f.pages->store()->get("k"), std::nullopt);
}

TEST(Records, UTF16UnitsAreCountedToBytesFromEitherEnd) {
  using sw::fw::records::utf8_bytes_of_units;
  const std::string mixed = "ab周😀c";  // units: a b 周 😀😀 c; bytes 1 1 3 4 1
  // 601 units in 603 bytes. The one character of three bytes stands in the middle, so 301 units
  // from either end take it in and give 303 bytes.
  const std::string spans = std::string(300, 'x') + "周" + std::string(300, 'y');  // past one counting block
  struct Case {
    const std::string& text;
    std::size_t units;
    bool from_back;
    std::optional<std::size_t> bytes;
  };
  // From the front of mixed, 5 units are a, b, 周 and the pair: 1 + 1 + 3 + 4 = 9 bytes. From the
  // back, 4 units are c, the pair and 周: 1 + 4 + 3 = 8. A count that would split the pair or run
  // past the text gives nullopt.
  const Case cases[] = {
      {mixed, 0, false, 0},    {mixed, 3, false, 5},           {mixed, 4, false, std::nullopt},  // inside the pair
      {mixed, 5, false, 9},    {mixed, 6, false, 10},          {mixed, 7, false, std::nullopt},  // past the end
      {mixed, 1, true, 1},     {mixed, 2, true, std::nullopt}, {mixed, 4, true, 8},
      {mixed, 6, true, 10},    {spans, 301, false, 303},       {spans, 301, true, 303},
      {spans, 300, true, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.units) + (c.from_back ? " from the back of " : " from the front of ") +
                 c.text.substr(0, 10));
    EXPECT_EQ(utf8_bytes_of_units(c.text, c.units, c.from_back), c.bytes);
  }
}

// A long text changed in its middle crosses as that middle, and both windows
// put together the same text the store holds.
TEST(RecordsPages, ALongTextCrossesAsItsChangedMiddle) {
  using sw::fw::records::utf8_bytes_of_units;
  PagesFixture f;
  const std::string head = std::string(20000, 'a') + "周";  // 20,001 units
  const std::string tail = "😀" + std::string(20000, 'z');   // 20,002 units
  std::map<std::string, std::string> main_page;             // what main's page holds, by key
  // Does what main's page does with a change: a whole text replaces the old one, a middle is put
  // between the kept ends. The ends come in UTF-16 units and are turned into bytes of the old text
  // before it is cut.
  const auto apply = [&](const PagesFixture::Handed& c) {
    ASSERT_TRUE(c.text);
    if (!c.keep) {
      main_page[c.key] = *c.text;
      return;
    }
    const std::string& old = main_page[c.key];
    const auto front = utf8_bytes_of_units(old, c.keep->first, false);
    const auto back = utf8_bytes_of_units(old, c.keep->second, true);
    ASSERT_TRUE(front && back);
    main_page[c.key] = old.substr(0, *front) + *c.text + old.substr(old.size() - *back);
  };
  // A middle names its base in one of two ways, and the other is 0: base_id is an earlier message
  // of the same page, which may not have an answer yet, and base_seq is a numbered write of the
  // store.
  const auto middle = [](int id, const char* text, std::size_t front, std::size_t back, json base_id, json base_seq) {
    return json{{"id", id},          {"key", "sw-entries"}, {"text", text}, {"keep", {front, back}},
                {"baseId", base_id}, {"baseSeq", base_seq}};
  };

  auto first = f.send({{"id", 1}, {"key", "sw-entries"}, {"text", head + "[一]" + tail}});
  f.pump_until(*first);
  ASSERT_EQ(f.changes.size(), 1u);
  EXPECT_FALSE(f.changes[0].keep) << "main held nothing of it yet";
  apply(f.changes[0]);

  // Against the key's write 1, which main holds: main gets the middle only.
  auto second = f.send(middle(2, "[二二]", 20001, 20002, 0, 1));
  ASSERT_EQ(f.changes.size(), 2u);
  EXPECT_EQ(f.changes[1].text, "[二二]");
  // The numbers are the lengths of head and tail in units, so only the bracketed part between them
  // crosses.
  EXPECT_EQ(f.changes[1].keep, (std::pair<std::size_t, std::size_t>(20001, 20002)));
  EXPECT_EQ(f.changes[1].base, 1u);
  apply(f.changes[1]);
  // Two more against this page's own writes, still unanswered: main gets the newest once, as what both changed.
  auto third = f.send(middle(3, "周[三]", 20000, 20002, 2, 0));
  // Its base is message 3, the page's own write just before it. It keeps 周 at the front but
  // replaces the emoji and one z, so it cuts deeper at the back than message 3 did.
  auto fourth = f.send(middle(4, "[四]😀z", 20001, 20000, 3, 0));
  f.pump_until(*second);
  f.pump_until(*third);
  f.pump_until(*fourth);
  for (const auto& r : {second, third, fourth}) EXPECT_EQ((*r->value)["ok"], true) << r->value->dump();
  ASSERT_EQ(f.changes.size(), 3u);
  // Main holds write 2, and two edits followed it: message 3 kept 20000 and 20002 units, message 4
  // kept 20001 and 20000. What both left alone is the smaller of each pair, 20000 and 20000.
  EXPECT_EQ(f.changes[2].keep, (std::pair<std::size_t, std::size_t>(20000, 20000)));
  EXPECT_EQ(f.changes[2].base, 2u);
  apply(f.changes[2]);
  const std::string expected = std::string(20000, 'a') + "周[四]😀z" + std::string(20000, 'z');
  EXPECT_EQ(f.pages->store()->get("sw-entries"), expected);
  EXPECT_EQ(main_page["sw-entries"], expected);

  // Against a text the key no longer holds, or an own write that is not the key's last: sent again whole.
  const std::uint64_t seq = f.pages->store()->snapshot().seq;
  // Three bases that don't hold: write 1 has been replaced, message 3 was followed by message 4,
  // and message 4 is sent by main although floating wrote it, since ids count for each page apart.
  for (const json& stale : {middle(5, "x", 1, 1, 0, 1), middle(5, "x", 1, 1, 3, 0), middle(5, "x", 1, 1, 4, 0)}) {
    auto r = f.send(stale, stale["baseId"] == 4 ? "main" : "floating");
    ASSERT_TRUE(r->answered());
    EXPECT_EQ((*r->value)["code"], "rebase") << stale.dump();
  }
  EXPECT_EQ(f.pages->store()->snapshot().seq, seq);
  EXPECT_EQ(f.pages->store()->get("sw-entries"), expected);

  // A page loaded anew says what it holds: it is handed what changed since then.
  auto loaded = f.send({{"loaded", seq}, {"held", json::array({json::array({"sw-entries", seq})})}}, "main");
  ASSERT_TRUE(loaded->answered());
  auto fifth = f.send(middle(5, "[五]", 20001, 20001, 0, seq));
  f.pump_until(*fifth);
  ASSERT_EQ(f.changes.size(), 4u);
  EXPECT_EQ(f.changes[3].base, seq);
  apply(f.changes[3]);
  EXPECT_EQ(main_page["sw-entries"], f.pages->store()->get("sw-entries"));
  // The front keeps 20000 a and 周. The back keeps 20001 units, which are the 20000 z and the
  // single z that message 4 added, so only "[四]😀" is replaced.
  EXPECT_EQ(main_page["sw-entries"], std::string(20000, 'a') + "周[五]" + std::string(20001, 'z'));
}

TEST(RecordsPages, TheBootScriptKeepsEveryKeyAndTextIntact) {
  PagesFixture f;
  const std::string odd =
      std::string("line\u2028para\u2029“引号”\u2028") + "</script>\"\\" + std::string(1, '\0') + "end\u2029";
  // The first two are names that every plain JavaScript object already has, so a script that set
  // texts by key on such an object could lose or mangle them.
  for (const std::string key : {"__proto__", "constructor", "sw-entries"}) {
    auto r = f.send({{"id", 1}, {"key", key}, {"text", odd}});
    f.pump_until(*r);
  }
  // Kept in a variable because view() only refers to the script's characters and would dangle if
  // the Script were gone.
  const sw::fw::records::Script script = f.pages->boot_script();
  const std::string_view boot = script.view();
  // Older JavaScript engines end a line at these two characters even inside a string, so they must
  // be escaped wherever they occur.
  EXPECT_EQ(boot.find("\u2028"), std::string::npos);
  EXPECT_EQ(boot.find("\u2029"), std::string::npos);
  EXPECT_EQ(boot.find('\0'), std::string::npos);
  const json loaded = boot_data(boot);
  EXPECT_EQ(loaded["state"], "ready");
  ASSERT_EQ(loaded["texts"].size(), 3u);
  for (const auto& pair : loaded["texts"]) EXPECT_EQ(pair[1], odd);
  // The other window got each write too: a text its backend cannot carry as an argument, as a script.
  EXPECT_TRUE(f.changes.empty());
  std::size_t handed = 0;
  for (const auto& [label, script] : f.scripts)
    if (label == "main" && script.find("__change(") != std::string::npos) {
      ++handed;
      EXPECT_EQ(script.find('\0'), std::string::npos);
      // The NUL has to be there as an escape: the check above shows that the raw byte is gone,
      // this one that it was not simply dropped.
      EXPECT_NE(script.find("\\u0000end"), std::string::npos) << script;
    }
  EXPECT_EQ(handed, 3u);
}

// A page that ran texts made ahead of its load asks only for what was written
// since; long texts are made in parts, whatever falls at a part's edge, a long
// text goes as a comment unless it cannot, and a text that is no UTF-8 still
// reaches the page, as JSON.
TEST(RecordsPages, TextsMadeAheadAndWhatFollowsThemReachThePageWhole) {
  PagesFixture f;
  std::string unit = "进度 \u2028'引号'\\ 😀\n/* **x** /";
  std::string long_text;
  while (long_text.size() < (9u << 20)) long_text += unit + std::string(long_text.size() % 7, 'x');
  // Long texts a comment cannot hold: one that ends a comment, one whose two
  // parts would end it between them (4 MiB + 1 is where they meet), one with a NUL.
  std::string ends_comment = long_text;
  ends_comment.insert(ends_comment.size() / 3, "*/");
  std::string across(8u << 20 | 2, 'x');
  across[4u << 20] = '*';
  across[(4u << 20) + 1] = '/';
  std::string with_nul = long_text;
  with_nul.insert(100, 1, '\0');
  // The first three bytes are a surrogate written as if it were UTF-8, and FF occurs nowhere in
  // UTF-8; both are invalid for different reasons.
  const std::string bad = std::string("ok \xED\xA0\x80 ") + "\xFF end";
  const std::map<std::string, std::string> texts = {{"sw-entries", long_text},
                                                    {"sw-ends-comment", ends_comment},
                                                    {"sw-across", across},
                                                    {"sw-nul", with_nul},
                                                    {"sw-tags", "[]"}};
  for (const auto& [key, text] : texts) {
    auto r = f.send({{"id", 1}, {"key", key}, {"text", text}});
    f.pump_until(*r);
  }
  // No page writes such bytes; a file changed by another program may hold them.
  ASSERT_TRUE(f.pages->store()->write("sw-bad", bad, [](const Answer&) {}));
  std::uint64_t seq = 0;
  // Fills seq with the number of the last write the script covers, which is where since_script
  // takes up. The write of sw-bad was not waited for, so its text counts even while pending.
  const sw::fw::records::Script ahead = f.pages->boot_script(sw::fw::records::Pages::Boot::Ahead, &seq);
  // strlen stops at the first NUL, so equal lengths also show that the text is ended by one
  // exactly at size.
  EXPECT_EQ(std::strlen(ahead.text.get()), ahead.size) << "no NUL inside";
  // Of the four long texts, three can't stand in a comment, and "[]" is short, so sw-entries is
  // the one that is counted.
  std::size_t comments = 0;
  for (auto at = ahead.view().find("{/*"); at != std::string::npos; at = ahead.view().find("{/*", at + 1)) ++comments;
  EXPECT_EQ(comments, 1u) << "only the long text that can be a comment is one";
  const json boot = boot_data(ahead.view(), "__boot(");
  EXPECT_EQ(boot["seq"], seq);
  ASSERT_EQ(boot["texts"].size(), texts.size() + 1);
  std::map<std::string, std::string> got;
  for (const auto& t : boot["texts"]) got[t[0]] = t[1];
  // Compared inside EXPECT_TRUE so that a failure prints the key and not megabytes of text.
  for (const auto& [key, text] : texts) EXPECT_TRUE(got[key] == text) << key << " differs";
  const std::string& replaced = got["sw-bad"];
  EXPECT_TRUE(replaced.starts_with("ok ") && replaced.ends_with(" end") && replaced.find("\uFFFD") != std::string::npos)
      << "bad bytes replaced: " << replaced;

  // Nothing written since; then a change and a removal.
  EXPECT_EQ(boot_data(f.pages->since_script(seq), "__since("),
            json::parse("[" + std::to_string(seq) + "," + std::to_string(seq) + ",[]]"));
  // These get the numbers seq + 1 and seq + 2. The second has null for its text, which removes the
  // key.
  for (const json& m :
       {json{{"id", 2}, {"key", "sw-tags"}, {"text", "[1]"}}, json{{"id", 3}, {"key", "sw-bad"}, {"text", nullptr}}}) {
    auto r = f.send(m);
    f.pump_until(*r);
  }
  const json since = boot_data(f.pages->since_script(seq), "__since(");
  EXPECT_EQ(since[0], seq);
  EXPECT_EQ(since[1], seq + 2);
  // The removal has to be listed with a null text, or a page that ran the earlier script would
  // keep the key. The entries stand in the order of their keys, so sw-bad comes first though it
  // was written last.
  EXPECT_EQ(since[2], json::parse(R"([["sw-bad", null, )" + std::to_string(seq + 2) + R"(], ["sw-tags", "[1]", )" +
                                  std::to_string(seq + 1) + "]]"));
}

}  // namespace
