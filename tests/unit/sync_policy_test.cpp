// set_sync_server: the pages' policy admits the entered sync server, and later starts remember it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "lib/assets.hpp"
#include "lib/sync_origin.hpp"
#include "lib/sync_server.hpp"
#include "support/shell.hpp"

namespace {

namespace fs = std::filesystem;
using sw::fw::json;
using sw::test::LogCapture;
using sw::test::ScopedEnv;
using sw::test::ShellApp;
using sw::test::TempDir;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives the sources of one directive without its name. From "default-src 'self'; connect-src a b;
// img-src c", the name connect-src gives "a b". A missing directive gives an empty string. For the
// last directive no semicolon is found, and the oversized length makes substr run to the end.
std::string directive(const std::string& policy, const std::string& name) {
  const auto at = policy.find(name + " ");
  if (at == std::string::npos) return "";
  const auto start = at + name.size() + 1;
  return policy.substr(start, policy.find(';', start) - start);
}

struct Served {
  std::string header;  // Content-Security-Policy
  std::string meta;    // the page shell's own copy
};

// Asks the asset handler for the page, as a page load would, and returns both copies of the
// policy. They are read separately because a change could reach one and miss the other. Without an
// answer both stay empty.
Served serve_index(ShellApp& shell) {
  const auto r = shell->context().assets("/index.html");
  Served out;
  if (!r) return out;
  for (const auto& [k, v] : r->headers) {
    if (k == "Content-Security-Policy") out.header = v;
  }
  const std::string marker = "http-equiv=\"Content-Security-Policy\" content=\"";
  if (const auto at = r->body.find(marker); at != std::string::npos) {
    // The sources inside the policy use single quotes, so the next double quote ends the
    // attribute.
    const auto start = at + marker.size();
    out.meta = r->body.substr(start, r->body.find('"', start) - start);
  }
  return out;
}

// Computed once, before a test can admit a server, and used as the baseline to which the expected
// origins are appended.
const std::string CONFIGURED_CONNECT = directive(sw::configured_policy(), "connect-src");

// The admitted server is state of the whole process, not of the shell, so it is cleared before and
// after each test. Otherwise one test's server would show up in the next one's policy.
class SyncPolicy : public ::testing::Test {
 protected:
  void SetUp() override { sw::admit_sync_server(std::nullopt); }
  void TearDown() override { sw::admit_sync_server(std::nullopt); }
  fs::path file() const { return dir_.path() / "Scribwell" / "sync_server.json"; }

  TempDir dir_;
  // The initializer reads dir_, so dir_ must be declared first. Being destroyed in reverse order,
  // the variable is also put back before the folder goes.
  ScopedEnv appdata_{"APPDATA", dir_.path().string()};
  LogCapture log_;
  ShellApp shell_;
};

TEST_F(SyncPolicy, AdmitsTheServerInHeaderAndMetaCopyOfTheNextPage) {
  // Were the baseline empty, comparing it with a directive that is missing would pass without
  // proving a thing.
  ASSERT_FALSE(CONFIGURED_CONNECT.empty());
  Served before = serve_index(shell_);
  EXPECT_EQ(directive(before.header, "connect-src"), CONFIGURED_CONNECT);

  const auto a = shell_->call("set_sync_server", {{"url", "http://192.168.1.5:3000/"}});
  ASSERT_TRUE(a.ok) << a.error;
  // The answer is the origin alone, here without the trailing slash. The policy needs it twice,
  // once as http and once as ws, because the page also opens web sockets to the server.
  EXPECT_EQ(a.value, "http://192.168.1.5:3000");
  const Served after = serve_index(shell_);
  const std::string expected = CONFIGURED_CONNECT + " http://192.168.1.5:3000 ws://192.168.1.5:3000";
  EXPECT_EQ(directive(after.header, "connect-src"), expected);
  EXPECT_EQ(directive(after.meta, "connect-src"), expected);

  // A second server replaces the first: exactly one is admitted.
  const auto b = shell_->call("set_sync_server", {{"url", "HTTPS://Sync.Example.org/base"}});
  ASSERT_TRUE(b.ok) << b.error;
  // Scheme and host come back in lower case and the path /base is dropped; an https server is
  // paired with wss.
  EXPECT_EQ(b.value, "https://sync.example.org");
  const std::string tls = CONFIGURED_CONNECT + " https://sync.example.org wss://sync.example.org";
  EXPECT_EQ(directive(serve_index(shell_).header, "connect-src"), tls);
  EXPECT_EQ(directive(serve_index(shell_).meta, "connect-src"), tls);

  // Null admits none again and forgets the server.
  const auto c = shell_->call("set_sync_server", {{"url", nullptr}});
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_TRUE(c.value.is_null());
  EXPECT_EQ(directive(serve_index(shell_).header, "connect-src"), CONFIGURED_CONNECT);
  EXPECT_EQ(directive(serve_index(shell_).meta, "connect-src"), CONFIGURED_CONNECT);
  // Null must also delete the file, or the next start would admit the server again.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SyncPolicy, RefusesWhatIsNoServerAddressAndKeepsTheAdmittedOne) {
  ASSERT_TRUE(shell_->call("set_sync_server", {{"url", "http://127.0.0.1:3000"}}).ok);
  // Kept to prove that a refused call leaves the file byte for byte as it was.
  const std::string stored = read_text(file());
  const struct {
    json args;
    std::string error;
  } cases[] = {
      {{{"url", 5}}, "invalid args `url` for command `set_sync_server`: invalid type: integer `5`, expected a string"},
      {{{"url", json::array()}},
       "invalid args `url` for command `set_sync_server`: invalid type: sequence, expected a string"},
      {{{"url", "javascript:alert(1)"}}, "not_web_address: set_sync_server: not an http or https server address"},
      {{{"url", "http://x; script-src *"}}, "not_web_address: set_sync_server: not an http or https server address"},
      {{{"url", "http://evil' 'unsafe-inline"}},
       "not_web_address: set_sync_server: not an http or https server address"},
      {{{"url", "ws://127.0.0.1:3000"}}, "not_web_address: set_sync_server: not an http or https server address"},
      {{{"url", ""}}, "not_web_address: set_sync_server: not an http or https server address"},
  };
  for (const auto& c : cases) {
    const auto a = shell_->call("set_sync_server", c.args);
    EXPECT_FALSE(a.ok) << c.args.dump();
    EXPECT_EQ(a.error, c.error) << c.args.dump();
  }
  EXPECT_EQ(sw::admitted_sync_origin(), "http://127.0.0.1:3000");
  EXPECT_EQ(read_text(file()), stored);
  // No key travels with the call, so none can reach the log; the origin may.
  EXPECT_EQ(log_.lines().front(), "set_sync_server: admitted http://127.0.0.1:3000");
}

TEST_F(SyncPolicy, ALaterStartAdmitsTheRememberedServerFromItsFirstPage) {
  ASSERT_TRUE(shell_->call("set_sync_server", {{"url", "http://10.0.0.2:8080/sync/"}}).ok);
  // The file keeps the address as entered, path included, while the policy gets just its origin.
  EXPECT_EQ(read_text(file()), R"({"url":"http://10.0.0.2:8080/sync/"})");

  // This clears the origin in memory but leaves the file, unlike the command with a null url, so
  // load_sync_server has something to read.
  sw::admit_sync_server(std::nullopt);  // as at the start of the next run
  sw::load_sync_server();
  EXPECT_EQ(directive(serve_index(shell_).meta, "connect-src"),
            CONFIGURED_CONNECT + " http://10.0.0.2:8080 ws://10.0.0.2:8080");
}

// Whichever command writes the settings folder first, it is private, and so is the file.
TEST_F(SyncPolicy, TheSettingsFolderIsPrivateWhicheverCommandComesFirst) {
  // The mask keeps the set-user, set-group and sticky bits too, so an extra one of these would
  // fail the comparison.
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  ASSERT_TRUE(shell_->call("set_sync_server", {{"url", "http://127.0.0.1:3000"}}).ok);
  EXPECT_EQ(mode(file().parent_path()), fs::perms::owner_all);
  EXPECT_EQ(mode(file()), fs::perms::owner_read | fs::perms::owner_write);

  // An existing folder of this user that others could read is tightened.
  fs::permissions(file().parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  // A different port makes the file's content change, which shows that the call rewrote the file
  // as well as tightening the folder.
  ASSERT_TRUE(shell_->call("set_sync_server", {{"url", "http://127.0.0.1:3001"}}).ok);
  EXPECT_EQ(mode(file().parent_path()), fs::perms::owner_all);
  EXPECT_EQ(read_text(file()), R"({"url":"http://127.0.0.1:3001"})");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file().parent_path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"sync_server.json"});  // no temporary file left
}

TEST_F(SyncPolicy, ABrokenRememberedFileAdmitsNothingAndIsKept) {
  // The texts fail at different steps: no JSON at all, JSON that is no object, a url that is no
  // string, a scheme other than http or https, a missing url key, and an IPv6 host, which the
  // command refuses too.
  for (const std::string text : {"", "not json", "[]", R"({"url":5})", R"({"url":"ftp://x"})",
                                 R"({"other":"http://x"})", R"({"url":"http://[::1]:3000"})"}) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
    sw::load_sync_server();
    EXPECT_FALSE(sw::admitted_sync_origin().has_value()) << text;
    // Loading must not delete or rewrite a file it cannot use.
    EXPECT_EQ(read_text(file()), text);
  }
  // A missing file, as on a first start, also admits nothing.
  fs::remove(file());
  sw::load_sync_server();
  EXPECT_FALSE(sw::admitted_sync_origin().has_value());
}

// A server that the next start would not admit is not admitted now either: the
// page is told, and keeps the server it had.
TEST_F(SyncPolicy, ASettingsFolderThatCannotBeWrittenIsAFailureAndChangesNothing) {
  ASSERT_TRUE(shell_->call("set_sync_server", {{"url", "http://127.0.0.1:3000"}}).ok);
  // Each case breaks the settings folder with make and repairs it with undo, so the next one
  // starts from a folder that can be written.
  const struct {
    const char* name;
    std::function<void()> make;
    std::function<void()> undo;
  } cases[] = {
      // Root writes into a read-only folder, so that case needs another user.
      {"a read-only settings folder",
       [&] { fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec); },
       [&] { fs::permissions(file().parent_path(), fs::perms::owner_all); }},
      {"a folder where the file goes",
       [&] {
         fs::remove(file());
         // The entry inside keeps the folder from being empty, so neither a rename nor a plain
         // remove can clear the way for the file.
         fs::create_directories(file() / "taken");
       },
       [&] {
         fs::remove_all(file());
         std::ofstream(file()) << R"({"url":"http://127.0.0.1:3000"})";
       }},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) == "a read-only settings folder" && ::geteuid() == 0) continue;
    SCOPED_TRACE(c.name);
    c.make();
    const auto a = shell_->call("set_sync_server", {{"url", "http://10.0.0.7:3000"}});
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.error.starts_with("not_remembered: set_sync_server: the server could not be remembered: "))
        << a.error;
    // The old origin must survive in memory and in the served policy, so the new one may take
    // effect only after it has been stored.
    EXPECT_EQ(sw::admitted_sync_origin(), "http://127.0.0.1:3000");
    EXPECT_EQ(directive(serve_index(shell_).header, "connect-src"),
              CONFIGURED_CONNECT + " http://127.0.0.1:3000 ws://127.0.0.1:3000");
    c.undo();
  }
}

TEST_F(SyncPolicy, RefusesAnIpv6ServerThatNoPagePolicyCouldReach) {
  // One address is a bare loopback origin, the other has a path and no port; both get the same
  // refusal.
  for (const std::string url : {"http://[::1]:3000", "https://[2001:db8::5]/sync"}) {
    const auto a = shell_->call("set_sync_server", {{"url", url}});
    EXPECT_FALSE(a.ok) << url;
    EXPECT_EQ(a.error,
              "ipv6_address: set_sync_server: an IPv6 address cannot be admitted; use a host name or an IPv4 address");
  }
  EXPECT_FALSE(sw::admitted_sync_origin().has_value());
  // No server was set earlier in this test, so a file here could only come from a refused call.
  EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
