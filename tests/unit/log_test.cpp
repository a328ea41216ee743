/*
 * Writes through debug_log into temporary folders and reads the file back, to pin down what a line
 * looks like and where it may go. Each message passes through the escaping that log_text shows by
 * itself, gets a time stamp and is appended as one line. The file's place follows LOCALAPPDATA,
 * which the tests point at a folder of their own, and permissions and file type are looked at
 * again on later calls, not just the first. A line that cannot be written is dropped without an
 * error to the caller. The last tests check the calendar arithmetic behind the compact time
 * stamps.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "lib/log.hpp"
#include "support/shell.hpp"

namespace {

using sw::test::LogCapture;
using sw::test::ScopedEnv;
using sw::test::TempDir;

TEST(DebugLog, AppendsStampedLinesAndNeverTruncates) {
  LogCapture log;
  std::filesystem::create_directories(log.file().parent_path());
  { std::ofstream(log.file()) << "[2020-01-01 00:00:00] older line\n"; }

  // Stamps taken before and after enclose the logged one, so the test holds even if the second
  // changes in between. Having a fixed width, they sort as text in the order of time.
  const std::string before = sw::compact_timestamp();
  sw::debug_log("check_content_update: start");
  sw::debug_log("two\nlines");
  const std::string after = sw::compact_timestamp();

  const std::string text = log.text();
  ASSERT_TRUE(text.starts_with("[2020-01-01 00:00:00] older line\n")) << text;
  const std::regex line(R"(\[(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\] check_content_update: start\n)");
  std::smatch m;
  // Skips the older line, whose stamp would not lie between the two.
  const std::string second = text.substr(text.find('\n') + 1);
  ASSERT_TRUE(std::regex_search(second, m, line)) << text;
  const std::string stamp = m[1].str() + m[2].str() + m[3].str() + m[4].str() + m[5].str() + m[6].str();
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
  EXPECT_TRUE(text.ends_with("] two\\nlines\n")) << text;
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"older line", "check_content_update: start", "two\\nlines"}));
}

// Text from pages and servers cannot forge a line, break a terminal or fill the disk in one line.
TEST(DebugLog, OutsideTextStaysOnItsOwnLine) {
  LogCapture log;
  // Written as it is, the part after the newline would look like a genuine entry with its own
  // stamp.
  const std::string forged = "ai_summarize: template=x\n[2026-01-01 00:00:00] HTTP 200 (1ms) body_len=0";
  sw::debug_log(forged);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"ai_summarize: template=x\\n[2026-01-01 00:00:00] HTTP 200 (1ms) body_len=0"}));
  struct Case {
    std::string message;
    std::string logged;
  };
  const Case cases[] = {
      {"a\rb\tc\x1b[2Jd\x7f", "a\\rb\\tc\\x1b[2Jd\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"nel\xc2\x85 csi\xc2\x9b ls\xe2\x80\xa8 ps\xe2\x80\xa9", "nel\\u0085 csi\\u009b ls\\u2028 ps\\u2029"},
      {"bad \xff utf-8", "bad \xef\xbf\xbd utf-8"},
      {"周报 ✓", "周报 ✓"},
  };
  for (const auto& c : cases) EXPECT_EQ(sw::log_text(c.message), c.logged) << c.message;

  // Each newline grows to two characters, so the limit of 4096 has to apply to the escaped text,
  // while the note at the end gives the original 10001 bytes. The 40 allowed on top are for that
  // note.
  const std::string big = "x" + std::string(10000, '\n');
  const std::string cut = sw::log_text(big);
  EXPECT_TRUE(cut.starts_with("x\\n\\n")) << cut.substr(0, 20);
  EXPECT_TRUE(cut.ends_with(" ...[cut, 10001 bytes]")) << cut.substr(cut.size() - 40);
  EXPECT_LE(cut.size(), 4096u + 40u);
  // One byte is left after the 4095 letters and the character needs three, so it is dropped whole.
  // The note says 4098, the size of the input.
  const std::string wide = sw::log_text(std::string(4095, 'a') + "周");  // the cut never splits a character
  EXPECT_EQ(wide, std::string(4095, 'a') + " ...[cut, 4098 bytes]");
}

TEST(DebugLog, FolderIsPrivateAndTheFileTooAlsoWhenOlderOnesWereNot) {
  LogCapture log;
  namespace fs = std::filesystem;
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  sw::debug_log("first");
  EXPECT_EQ(mode(log.file().parent_path()), fs::perms::owner_all);
  EXPECT_EQ(mode(log.file()), fs::perms::owner_read | fs::perms::owner_write);

  // Opens both up to 0755 and 0644, as an older folder and file might be; the next write has to
  // narrow them again.
  fs::permissions(log.file().parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(log.file(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  sw::debug_log("second");
  EXPECT_EQ(mode(log.file().parent_path()), fs::perms::owner_all);
  EXPECT_EQ(mode(log.file()), fs::perms::owner_read | fs::perms::owner_write);
  // The file was narrowed in place: replacing it with a new one would have lost "first".
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"first", "second"}));
}

TEST(DebugLog, UnwritableFolderDropsTheLineAndTheNextCallTriesAgain) {
  TempDir dir;
  const auto blocker = dir.path() / "file";
  { std::ofstream(blocker) << "x"; }
  {
    ScopedEnv local("LOCALAPPDATA", blocker.string());  // a file where the folder should go
    sw::debug_log("lost");
    EXPECT_FALSE(std::filesystem::exists(blocker / "Scribwell"));
  }
  // The same process now gets a usable folder, so the earlier failure must not have been
  // remembered.
  ScopedEnv local("LOCALAPPDATA", dir.path().string());
  std::filesystem::create_directories(dir.path() / "Scribwell" / "debug.log");  // a folder in the file's place
  sw::debug_log("lost too");
  std::filesystem::remove(dir.path() / "Scribwell" / "debug.log");
  sw::debug_log("kept");
  std::ifstream in(dir.path() / "Scribwell" / "debug.log");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(content.ends_with("] kept\n")) << content;
  // This finds "lost too" as well, so neither dropped line was kept back and written later.
  EXPECT_EQ(content.find("lost"), std::string::npos);
}

// A link or FIFO in the log's place: nothing is written through it and no call waits.
TEST(DebugLog, WritesOnlyToARegularFile) {
  LogCapture log;
  namespace fs = std::filesystem;
  fs::create_directories(log.file().parent_path());
  TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "victim.txt";
  { std::ofstream(victim) << "kept\n"; }
  fs::create_symlink(victim, log.file());
  sw::debug_log("through the link");
  // Reading does follow the link, so this is the victim's text, still without the logged line.
  EXPECT_EQ(log.text(), "kept\n");
  fs::remove(log.file());

  ASSERT_EQ(::mkfifo(log.file().c_str(), 0600), 0);
  sw::debug_log("to a FIFO nobody reads");  // would wait for a reader without O_NONBLOCK
  // Opening to read without waiting succeeds though nobody writes. With a reader present, opening
  // the FIFO to write would succeed too, so only a check of the file's type keeps the next line
  // out.
  const int reader = ::open(log.file().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  sw::debug_log("to a FIFO that is read");
  char buf[64];
  // With nothing written, read gives 0 when no writer is left or -1 when one still holds the FIFO
  // open; both pass.
  EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "a line went into the FIFO";
  ::close(reader);
}

TEST(DebugLog, ConcurrentLinesNeverMix) {
  LogCapture log;
  // Long enough that a line written in pieces would show, yet below the 4096 bytes at which a
  // message is cut.
  const std::string payload(3000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < 50; ++i) sw::debug_log("t" + std::to_string(t) + " " + payload);
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& l : lines) {
    // The 3 are the "t", one digit for threads 0 to 7 and the blank, so a whole line has 3003
    // characters.
    ASSERT_EQ(l.size(), payload.size() + 3);
    ASSERT_EQ(l.substr(3), payload);
  }
}

TEST(CompactTimestamp, CalendarCases) {
  struct Case {
    std::int64_t seconds;
    const char* stamp;
  };
  // The pairs one second apart check the carry: 4107542399 ends 28 February 2100 and the next
  // second is 1 March, while 951782400 is 29 February 2000.
  const Case cases[] = {
      {0, "19700101000000"},
      {-1, "19700101000000"},         // before the epoch: the epoch
      {951782400, "20000229000000"},  // 2000 is a leap year
      {951868800, "20000301000000"},
      {4107542399, "21000228235959"},  // 2100 is not
      {4107542400, "21000301000000"},
      {1735689599, "20241231235959"},  // the last second of a leap year stays in it
      {1735689600, "20250101000000"},
      {1741338301, "20250307090501"},
      {1709164800, "20240229000000"},
      {1709251200, "20240301000000"},
      {1719791999, "20240630235959"},
      {1727740800, "20241001000000"},
      {253402300799, "99991231235959"},
  };
  for (const auto& c : cases) EXPECT_EQ(sw::compact_timestamp_at(c.seconds), c.stamp) << c.seconds;
}

TEST(CompactTimestamp, NowHasFourteenDigits) {
  const std::string now = sw::compact_timestamp();
  // The leading 20 holds for the years 2000 to 2099, so a clock left at the epoch would fail here.
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(20\d{12})"))) << now;
}

}  // namespace
