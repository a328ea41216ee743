// The updater plugin against a loopback update server: check, download,
// signature and machine checks, the staging of an executable in a test
// folder, and the handover between real processes.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "framework/updater/install.hpp"
#include "framework/updater/manifest.hpp"
#include "framework/updater/semver.hpp"
#include "framework/updater/updater.hpp"
#include "support/shell.hpp"
#include "support/update_fake.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace install = sw::fw::install;
using nlohmann::json;
using sw::test::MinisignTestKey;
using sw::test::UpdateFake;

// Started by the handover tests as the installed program, this binary plays
// the part that the handover's variables give it, notes it in the file that
// SW_TEST_HANDOVER names, and ends before any test runs. As the new program it
// plays SW_TEST_HANDOVER_PART; the watcher waits SW_TEST_HANDOVER_WATCH
// ("<deadline ms>,<grace ms>").
int play_handover_part(const std::string& notes) {
  const auto note = [&](const std::string& line) { std::ofstream(notes, std::ios::app) << line << "\n"; };
  if (const auto version = install::failed_version_from_environment()) {
    note("started again, told that " + *version + " did not start");
    return 0;
  }
  const std::string said = std::getenv("SW_UPDATE_CONFIRM") ? std::getenv("SW_UPDATE_CONFIRM") : "";
  // Kept, as the program keeps it, until the process ends.
  static auto confirmation = install::Confirmation::from_environment();
  if (confirmation) {
    const std::string part = std::getenv("SW_TEST_HANDOVER_PART");
    // As the program stops before its windows exist (a fatal error of its start).
    if (part == "stops before its windows exist") {
      note("stops");
      return 101;
    }
    confirmation->say_when_exiting();
    if (part == "runs") {
      confirmation->page_runs();
      // Runs on until the watcher has decided and gone.
      pollfd p{std::stoi(said.substr(3)), POLLRDHUP, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
      note("ran until the watcher had gone");
      return 0;
    }
    if (part == "runs, then crashes") {
      confirmation->page_runs();
      note("crashes");
      std::abort();
    }
    if (part == "runs, then is closed") {
      confirmation->page_runs();
      note("closed");
      return 0;
    }
    if (part == "is closed before its page runs") {
      note("closed");
      return 0;
    }
    if (part == "page fails") {
      note("page failed");
      confirmation->page_failed();
      for (;;) pause();
    }
    // Hangs with a process of its own, neither of which says a word.
    const pid_t child = fork();
    if (child == 0)
      for (;;) pause();
    note("hangs with " + std::to_string(child));
    for (;;) pause();
  }
  const std::string watch = std::getenv("SW_TEST_HANDOVER_WATCH");
  install::Watch w;
  w.deadline = std::chrono::milliseconds(std::stoll(watch));
  w.grace = std::chrono::milliseconds(std::stoll(watch.substr(watch.find(',') + 1)));
  note("exec failed: " + install::hand_over(install::running_executable(), "2.9.3", w));
  return 3;
}

const int handover_part = [] {
  if (const char* notes = std::getenv("SW_TEST_HANDOVER")) std::exit(play_handover_part(notes));
  return 0;
}();

class RecordingResponder : public sw::fw::Responder {
 public:
  void resolve(const json& v) override { settle(v, std::nullopt); }
  void reject(const std::string& m) override { settle(nullptr, m); }
  bool answered() const override {
    std::lock_guard lock(mu);
    return done;
  }
  json value;
  std::optional<std::string> error;
  mutable std::mutex mu;
  bool done = false;

 private:
  void settle(const json& v, std::optional<std::string> e) {
    std::lock_guard lock(mu);
    if (done) return;
    value = v;
    error = std::move(e);
    done = true;
  }
};

// An application with no windows whose main thread is the test's own.
class TestApp : public sw::fw::App {
 public:
  TestApp() {
    ctx_.version = "2.9.2";
    ctx_.plugin_settings = json::object();
  }
  const sw::fw::Context& context() const override { return ctx_; }
  sw::fw::Window* window(const std::string&) override { return nullptr; }
  std::vector<sw::fw::Window*> windows() override { return {}; }
  std::vector<sw::fw::Monitor> monitors() const override { return {}; }
  std::optional<sw::fw::Monitor> primary_monitor() const override { return std::nullopt; }
  sw::fw::Status emit(const std::string& event, const json& payload) override {
    events.emplace_back(event, payload);
    return {};
  }
  sw::fw::Status emit_to(const std::string&, const std::string&, const json&) override { return {}; }
  sw::fw::Status exit(int) override { return {}; }
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  sw::fw::Status open_external(const std::string&) override { return {}; }
  sw::fw::Workers& workers() override { return workers_; }

  // Runs posted work on this thread until the responder is answered.
  bool pump_until(const RecordingResponder& r, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!r.answered()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        if (!cv_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return false;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
    return true;
  }

  sw::fw::Context ctx_;
  std::vector<std::pair<std::string, json>> events;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  sw::fw::Workers workers_;
};

// The codes that src/lib/commands.json gives the updater command's refusals.
const json& described_codes(const std::string& command) {
  static const json refusals = [] {
    const char* root = std::getenv("SW_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/src/lib/commands.json");
    return json::parse(in, nullptr, false).value("refusals", json::object());
  }();
  static const json none = json::object();
  const auto it = refusals.find(command);
  return it == refusals.end() ? none : *it;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "app");
    fs::copy_file("/bin/true", target(), fs::copy_options::overwrite_existing);
    original_ = read_bytes(target());
    // A program for this computer, and not the installed one.
    new_exe_ = original_ + std::string(200000, '#');
    key_ = MinisignTestKey::generate();
  }
  fs::path target() const { return root_ / "app" / "scribwell"; }
  // Where an update waits until the new program has started.
  fs::path staged() const { return root_ / "app" / ".scribwell.update"; }

  std::unique_ptr<sw::fw::Plugin> plugin(const std::string& pubkey = {},
                                         std::uint64_t max_artifact = std::uint64_t{512} << 20) const {
    sw::fw::UpdaterOptions o;
    o.max_artifact = max_artifact;
    o.endpoint = fake_.endpoint();
    o.pubkey = pubkey.empty() ? key_.public_key_base64() : pubkey;
    o.target = target().string();
    o.restart = false;
    o.temp_root = (root_ / "tmp").string();
    o.limits = {std::chrono::seconds(2), std::chrono::seconds(2)};
    return sw::fw::make_updater_plugin(o);
  }

  std::shared_ptr<RecordingResponder> run(sw::fw::Plugin& p, const std::string& command, json args) {
    auto r = std::make_shared<RecordingResponder>();
    sw::fw::Invocation call;
    call.command = "plugin:updater|" + command;
    call.args = std::move(args);
    call.responder = r;
    EXPECT_TRUE(p.handle(app_, command, call));
    EXPECT_TRUE(app_.pump_until(*r)) << command << " gave no answer";
    // Each refusal but an argument error begins with a code that the description gives it.
    if (r->error && !r->error->starts_with("invalid args `")) {
      EXPECT_TRUE(described_codes(call.command).contains(r->error->substr(0, r->error->find(": ")))) << *r->error;
    }
    return r;
  }

  // check, then download_and_install; the error text, or nothing when it installed.
  std::optional<std::string> update(sw::fw::Plugin& p) {
    const auto checked = run(p, "check", json::object());
    if (checked->error) return "check: " + *checked->error;
    if (checked->value.is_null()) return "check: no update";
    const auto installed =
        run(p, "download_and_install", {{"rid", checked->value["rid"]}, {"channel", "updater-progress-t1"}});
    if (installed->error) return *installed->error;
    return std::nullopt;
  }

  void expect_untouched() {
    EXPECT_EQ(read_bytes(target()), original_);
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "app"), fs::directory_iterator()), 1);
  }

  // The installed executable as it was, the new one beside it, nothing else.
  void expect_staged() {
    EXPECT_EQ(read_bytes(target()), original_);
    EXPECT_EQ(read_bytes(staged()), new_exe_);
    struct stat st {};
    ASSERT_EQ(stat(staged().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "app"), fs::directory_iterator()), 2);
  }

  sw::test::TempDir dir_;
  const fs::path root_ = dir_.path();
  std::string original_;
  std::string new_exe_;
  MinisignTestKey key_;
  UpdateFake fake_;
  TestApp app_;
};

TEST_F(Updater, InstallsAGoodSignedArtifact) {
  fake_.artifact("/scribwell-2.9.3", new_exe_);
  fake_.offer("2.9.3", "/scribwell-2.9.3", key_.sign(new_exe_), sw::fw::updater_platform());
  auto p = plugin();
  const auto checked = run(*p, "check", json::object());
  ASSERT_FALSE(checked->error) << *checked->error;
  const json& meta = checked->value;
  EXPECT_EQ(meta["version"], "2.9.3");
  EXPECT_EQ(meta["body"], "修复若干问题");
  EXPECT_EQ(meta["currentVersion"], "2.9.2");
  EXPECT_EQ(meta["date"], "2026-12-01T08:00:00Z");
  EXPECT_EQ(meta["rawJson"]["version"], "2.9.3");

  const auto installed = run(*p, "download_and_install", {{"rid", meta["rid"]}, {"channel", "updater-progress-a1"}});
  ASSERT_FALSE(installed->error) << *installed->error;
  EXPECT_TRUE(installed->value.is_null());
  expect_staged();

  ASSERT_GE(app_.events.size(), 3u);
  for (const auto& [name, payload] : app_.events) EXPECT_EQ(name, "updater-progress-a1");
  EXPECT_EQ(app_.events.front().second, json({{"event", "Started"}, {"data", {{"contentLength", new_exe_.size()}}}}));
  EXPECT_EQ(app_.events.back().second, json({{"event", "Finished"}}));
  std::size_t total = 0;
  for (std::size_t i = 1; i + 1 < app_.events.size(); ++i) {
    EXPECT_EQ(app_.events[i].second["event"], "Progress");
    total += app_.events[i].second["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(total, new_exe_.size());

  // The same update cannot be installed twice.
  const auto again = run(*p, "download_and_install", {{"rid", meta["rid"]}});
  EXPECT_TRUE(again->error);
}

TEST_F(Updater, RefusesEveryBadArtifact) {
  const std::string platform = sw::fw::updater_platform();
  const MinisignTestKey other = MinisignTestKey::generate();
  std::string flipped = new_exe_;
  flipped[100] = static_cast<char>(flipped[100] ^ 0x20);
  std::string edited = key_.sign(new_exe_, "timestamp:1765843200\tfile:scribwell");
  edited.replace(edited.find("file:scribwell"), 14, "file:scribwelL");
  const std::string bad_signature = "bad_signature: 更新包签名校验未通过，已停止安装（";
  struct Case {
    std::string name;
    std::string served;     // the artifact's bytes
    std::string signature;  // the signature file offered with it
    std::string told;       // how the refusal begins, in Chinese
    std::string error;      // a part of its detail
    bool cut = false;
  };
  const std::vector<Case> cases = {
      {"a flipped byte", flipped, key_.sign(new_exe_), bad_signature, "signature does not match"},
      {"another key", new_exe_, other.sign(new_exe_), bad_signature, "another key"},
      {"an edited trusted comment", new_exe_, edited, bad_signature, "trusted comment"},
      {"a cut download", new_exe_, key_.sign(new_exe_), "network: 更新包下载中断（", "Network", true},
      {"a legacy signature of other bytes", new_exe_, key_.sign(flipped, "c", false), bad_signature,
       "signature does not match"},
      {"no signature file", new_exe_, "untrusted comment: x\nabc\n", bad_signature, "signature is not valid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cut) {
      sw::test::Reply cut{200, c.served, "application/octet-stream"};
      cut.cut_after = c.served.size() / 2;
      fake_.route("/artifact", cut);
    } else {
      fake_.artifact("/artifact", c.served);
    }
    fake_.offer("2.9.3", "/artifact", c.signature, platform);
    auto p = plugin();
    const auto error = update(*p);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with(c.told)) << *error;
    EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    expect_untouched();
  }
  fake_.route("/missing", sw::test::Reply{404, "gone"});
  fake_.offer("2.9.3", "/missing", key_.sign(new_exe_), platform);
  auto p = plugin();
  const auto error = update(*p);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "download_failed: 更新包下载失败（The update download failed (HTTP 404)）");
  expect_untouched();

  // A legacy (not prehashed) signature of the right bytes is good.
  fake_.artifact("/artifact", new_exe_);
  fake_.offer("2.9.3", "/artifact", key_.sign(new_exe_, "legacy", false), platform);
  auto legacy = plugin();
  EXPECT_EQ(update(*legacy), std::nullopt);
  expect_staged();
}

// A signed file that is no program for this computer never reaches the
// installed one's folder.
TEST_F(Updater, RefusesWhatThisComputerCannotRun) {
  const auto edited = [&](auto change) {
    std::string bytes = new_exe_;
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes.data(), sizeof header);
    change(header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
  };
  ElfW(Ehdr) own;
  std::memcpy(&own, new_exe_.data(), sizeof own);
  const ElfW(Half) other_machine = own.e_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MZ\x90\x00\x03\x00\x00\x00" + std::string(4000, '\0'), "not an ELF executable"},
      {"#!/bin/sh\necho 2.9.3\n", "not an ELF executable"},
      {"", "not an ELF executable"},
      {new_exe_.substr(0, 40), "cut short inside its ELF header"},
      {edited([](auto& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }), "32-bit program; this computer runs 64-bit"},
      {edited([](auto& h) { h.e_ident[EI_DATA] = ELFDATA2MSB; }), "byte order"},
      {edited([&](auto& h) { h.e_machine = other_machine; }),
       "built for another processor (ELF machine " + std::to_string(other_machine)},
      {edited([](auto& h) { h.e_type = ET_REL; }), "not an executable (ELF type 1)"},
      {edited([](auto& h) { h.e_type = ET_CORE; }), "not an executable (ELF type 4)"},
  };
  for (const auto& [served, detail] : cases) {
    SCOPED_TRACE(detail);
    fake_.artifact("/artifact", served);
    fake_.offer("2.9.3", "/artifact", key_.sign(served), sw::fw::updater_platform());
    auto p = plugin();
    const auto error = update(*p);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("not_executable: 更新包不是适用于本机的程序，已停止安装（the update")) << *error;
    EXPECT_NE(error->find(detail), std::string::npos) << *error;
    expect_untouched();
  }
  // A position-independent executable (as /bin/true is) and a fixed-address one are both programs.
  for (const auto type : {ET_DYN, ET_EXEC}) {
    new_exe_ = edited([&](auto& h) { h.e_type = type; });
    fake_.artifact("/artifact", new_exe_);
    fake_.offer("2.9.3", "/artifact", key_.sign(new_exe_), sw::fw::updater_platform());
    auto p = plugin();
    EXPECT_EQ(update(*p), std::nullopt);
    expect_staged();
  }
}

// A download beyond the cap (512 MiB in the program) is refused, its partial file deleted.
TEST_F(Updater, RefusesADownloadLargerThanTheCap) {
  fake_.artifact("/big", new_exe_);
  fake_.offer("2.9.3", "/big", key_.sign(new_exe_), sw::fw::updater_platform());
  for (const std::uint64_t cap : {std::uint64_t{1000}, std::uint64_t{new_exe_.size() - 1}}) {
    auto p = plugin({}, cap);
    const auto error = update(*p);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "too_large: 更新包过大，已停止下载（The update download is larger than " + std::to_string(cap) +
                          " bytes）");
    expect_untouched();
  }
  auto exact = plugin({}, new_exe_.size());
  EXPECT_EQ(update(*exact), std::nullopt);
  expect_staged();
}

TEST_F(Updater, ManifestAnswers) {
  const std::string platform = sw::fw::updater_platform();
  const std::string sig = key_.sign(new_exe_);
  struct Case {
    std::string name;
    std::function<void()> serve;
    std::string outcome;  // "null", or a part of the error, which begins with the Chinese sentence
  };
  const std::string no_release = "no_release: 更新服务器没有给出有效的版本信息（";
  const std::vector<Case> cases = {
      {"an older version", [&] { fake_.offer("2.9.1", "/a", sig, platform); }, "null"},
      {"the same version", [&] { fake_.offer("2.9.2", "/a", sig, platform); }, "null"},
      {"a pre-release of the running one", [&] { fake_.offer("2.9.2-rc.1", "/a", sig, platform); }, "null"},
      {"no content", [&] { fake_.manifest(204, ""); }, "null"},
      {"HTML in place of JSON", [&] { fake_.manifest(200, "<!DOCTYPE html><html></html>", "text/html"); },
       "valid release JSON"},
      {"an error page", [&] { fake_.manifest(404, "<html>404</html>", "text/html"); }, "valid release JSON"},
      {"no version", [&] { fake_.manifest(200, R"({"platforms":{}})"); }, "valid release JSON"},
      {"not a version", [&] { fake_.manifest(200, R"({"version":"latest","platforms":{}})"); }, "valid release JSON"},
      {"another platform only", [&] { fake_.offer("2.9.3", "/a", sig, "windows-x86_64"); }, "valid release JSON"},
      {"a signature that is not base64",
       [&] {
         fake_.manifest(200, json({{"version", "2.9.3"},
                                   {"platforms", {{platform, {{"url", fake_.url("/a")}, {"signature", "%%"}}}}}})
                                 .dump());
       },
       "valid release JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    auto p = plugin();
    const auto r = run(*p, "check", json::object());
    if (c.outcome == "null") {
      ASSERT_FALSE(r->error) << *r->error;
      EXPECT_TRUE(r->value.is_null());
    } else {
      ASSERT_TRUE(r->error);
      EXPECT_TRUE(r->error->starts_with(no_release)) << *r->error;
      EXPECT_NE(r->error->find(c.outcome), std::string::npos) << *r->error;
    }
  }
  sw::fw::UpdaterOptions o;
  o.endpoint = "http://127.0.0.1:9/latest.json";
  auto unreachable = sw::fw::make_updater_plugin(o);
  const auto r = run(*unreachable, "check", json::object());
  ASSERT_TRUE(r->error);
  EXPECT_TRUE(r->error->starts_with("network: 无法连接更新服务器（Network error: ")) << *r->error;
  o.endpoint = "http://updates.example.com/latest.json";
  auto plain = sw::fw::make_updater_plugin(o);
  EXPECT_EQ(run(*plain, "check", json::object())->error,
            "not_https: 更新地址不是 https 地址，已停止检查（the update endpoint must be an https address: "
            "http://updates.example.com/latest.json）");
}

// The reason is shown to the user whole: a server's "version" of any length is quoted in part.
TEST(UpdateManifest, QuotesAVersionOfAnyLengthInPart) {
  for (const std::string& version : {std::string(100000, 'v'), std::string(40000, 'x') + "版本"}) {
    const auto r = sw::fw::parse_release(json({{"version", version}, {"platforms", json::object()}}).dump());
    ASSERT_FALSE(r);
    const std::string& message = r.error().message;
    EXPECT_LT(message.size(), 120u) << message.substr(0, 200);
    EXPECT_NE(message.find("\"" + version.substr(0, 64) + "…\" is not a semantic version"), std::string::npos)
        << message;
  }
  const auto short_one = sw::fw::parse_release(R"({"version":"latest","platforms":{}})");
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error().message, "the version \"latest\" is not a semantic version");
}

TEST_F(Updater, ReadsItsSettingsFromTheConfiguration) {
  fake_.artifact("/artifact", new_exe_);
  fake_.offer("2.9.3", "/artifact", key_.sign(new_exe_), sw::fw::updater_platform());
  app_.ctx_.plugin_settings = {{"updater", {{"endpoints", {fake_.endpoint()}}, {"pubkey", key_.public_key_base64()}}}};
  sw::fw::UpdaterOptions o;
  o.target = target().string();
  o.restart = false;
  o.temp_root = (root_ / "tmp").string();
  auto p = sw::fw::make_updater_plugin(o);
  EXPECT_EQ(p->name(), "updater");
  EXPECT_EQ(update(*p), std::nullopt);
  expect_staged();
  EXPECT_EQ(key_.public_key_base64().size(), 152u);

  sw::fw::Invocation call;
  call.responder = std::make_shared<RecordingResponder>();
  EXPECT_FALSE(p->handle(app_, "download", call));
  EXPECT_FALSE(p->handle(app_, "install", call));
  const std::string script = p->page_script();
  EXPECT_NE(script.find("plugin:updater|check"), std::string::npos);
  EXPECT_NE(script.find("plugin:updater|download_and_install"), std::string::npos);
}

// The handover between real processes. This test binary, copied, is the
// installed program (see play_handover_part); it hands over to what is staged
// beside it.
class Handover : public ::testing::Test {
 protected:
  void SetUp() override {
    // What the handover leaves behind (its watcher, and what that starts) comes back here to be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    fs::copy_file("/proc/self/exe", target());
    fs::permissions(target(), fs::perms::owner_all);
    installed_ = read_bytes(target());
  }

  fs::path target() const { return root_ / "scribwell"; }
  fs::path staged() const { return install::staged_path(target().string()); }
  std::string notes() const { return read_bytes(root_ / "notes.txt"); }

  void stage(const std::string& bytes) {
    const fs::path download = root_ / "download";
    std::ofstream(download, std::ios::binary) << bytes;
    const auto staged = install::stage_executable(download.string(), target().string());
    ASSERT_TRUE(staged.ok()) << staged.error().message;
    fs::remove(download);
  }

  // Starts the installed program, the new one playing `part`, and waits until
  // it, and every process the handover left, has ended. Gives how each ended
  // (the exit status, or 128 + the signal), the installed program's under 0.
  std::map<pid_t, int> start_installed(const std::string& part, const std::string& watch) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("SW_TEST_HANDOVER=" + (root_ / "notes.txt").string());
    env.push_back("SW_TEST_HANDOVER_PART=" + part);
    env.push_back("SW_TEST_HANDOVER_WATCH=" + watch);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = target().string();
    char* argv[] = {path.data(), nullptr};
    std::map<pid_t, int> ended;
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return ended;
    for (;;) {
      int status = 0;
      const pid_t one = waitpid(-1, &status, 0);
      if (one < 0 && errno == EINTR) continue;
      if (one < 0) break;
      ended[one == pid ? 0 : one] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return ended;
  }

  sw::test::TempDir dir_;
  const fs::path root_ = dir_.path();
  std::string installed_;
};

// The installed program hands over to what is staged beside it, which plays a
// new version: the new one takes the installed one's place only once its page
// has run and it has then kept running for the grace period (or been closed
// in it). /bin/true ends at once, as a new version would that cannot open its
// windows; with its loader's name changed the exec itself fails.
TEST_F(Handover, TheInstalledProgramGoesOnlyOnceTheNewOneHasRunItsGracePeriod) {
  const std::string next = installed_ + "2.9.3";
  std::string no_loader = read_bytes("/bin/true");
  ElfW(Ehdr) header;
  std::memcpy(&header, no_loader.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) ph;
    std::memcpy(&ph, no_loader.data() + header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize, sizeof ph);
    if (ph.p_type == PT_INTERP) no_loader[ph.p_offset + 1] = 'X';  // "/Xib64/ld-linux-..."
  }
  ASSERT_NE(no_loader, read_bytes("/bin/true")) << "/bin/true names no loader";
  const std::string again = "started again, told that 2.9.3 did not start\n";
  // Waits that decide the outcome are short; the others outlast any slow start.
  const std::string short_grace = "60000,200";
  const std::string long_wait = "60000,60000";
  struct Case {
    std::string part;
    std::string staged;     // what the handover starts
    std::string watch;      // the watcher's deadline and grace period
    int status;             // how the installed program's process ended
    std::string notes;      // what the parts noted
    std::string installed;  // the installed executable afterwards
  };
  const std::vector<Case> cases = {
      {"runs", next, short_grace, 0, "ran until the watcher had gone\n", next},
      {"runs, then is closed", next, long_wait, 0, "closed\n", next},
      {"runs, then crashes", next, long_wait, 128 + SIGABRT, "crashes\n" + again, installed_},
      {"page fails", next, long_wait, 128 + SIGKILL, "page failed\n" + again, installed_},
      {"hangs", next, "3000,60000", 128 + SIGKILL, "hangs\n" + again, installed_},
      {"is closed before its page runs", next, long_wait, 0, "closed\n", installed_},
      {"stops before its windows exist", next, long_wait, 101, "stops\n" + again, installed_},
      {"ends unconfirmed", read_bytes("/bin/true"), long_wait, 0, again, installed_},
      {"exec fails", no_loader, long_wait, 3,
       "exec failed: cannot start the new executable: No such file or directory\n", installed_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    std::ofstream(target(), std::ios::binary | std::ios::trunc) << installed_;
    fs::remove(root_ / "notes.txt");
    stage(c.staged);
    auto ended = start_installed(c.part, c.watch);
    EXPECT_EQ(ended[0], c.status);
    std::string notes = this->notes();
    // What the hung program started was ended with it.
    if (const auto at = notes.find("hangs with "); at != std::string::npos) {
      const auto end = notes.find('\n', at);
      EXPECT_EQ(ended[std::stoi(notes.substr(at + 11, end - at - 11))], 128 + SIGKILL);
      notes.erase(at + 5, end - at - 5);
    }
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(read_bytes(target()), c.installed);
    EXPECT_FALSE(fs::exists(staged()));
  }
}

// A new version started by an installed one from before the grace period
// confirms the old way, once, when its page runs; it has nothing else to say.
TEST(HandoverLegacy, ConfirmsWithTheOneByteTheOldWatcherTakes) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  setenv("SW_UPDATE_CONFIRM", (std::to_string(ends[0]) + ":" + std::to_string(getpid())).c_str(), 1);
  {
    auto confirmation = install::Confirmation::from_environment();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(std::getenv("SW_UPDATE_CONFIRM"), nullptr);
    confirmation->say_when_exiting();
    confirmation->page_failed();
    confirmation->page_runs();
  }
  char said[4] = {};
  EXPECT_EQ(read(ends[1], said, sizeof said), 1);  // then the end of the stream
  EXPECT_EQ(said[0], '1');
  close(ends[1]);
  for (const char* bad : {"", "v2:", "v2:x", "x:1", "v2:1"}) {
    setenv("SW_UPDATE_CONFIRM", bad, 1);
    EXPECT_FALSE(install::Confirmation::from_environment()) << bad;  // descriptor 1 is no socket here
  }
}

// What an install that was cut off left goes at the next start: a copy that a
// kill stopped halfway, the staged file, and a download folder that a killed
// program held. What a running program still holds stays, and so do names
// that only look alike, and links.
TEST(UpdaterStart, RemovesWhatAnInstallCutOffLeft) {
  const sw::test::TempDir dir;
  const fs::path& root = dir.path();
  const fs::path app = root / "app";
  const fs::path tmp = root / "tmp";
  fs::create_directories(app);
  fs::create_directories(tmp);
  const std::string target = (app / "scribwell").string();
  std::ofstream(target) << "installed";
  const std::string bytes(1 << 20, '#');

  // Stages from a pipe in a child of its own, which waits for the rest after
  // half; gives the child, the pipe and the copy it is writing.
  const auto staging = [&](const char* fifo_name, const fs::path& other) {
    const fs::path fifo = root / fifo_name;
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = fork();
    if (child == 0) _exit(install::stage_executable(fifo.string(), target).ok() ? 0 : 1);
    const int w = open(fifo.c_str(), O_WRONLY);
    EXPECT_EQ(write(w, bytes.data(), bytes.size() / 2), static_cast<ssize_t>(bytes.size() / 2));
    // The copy holds what came: the child now waits on the pipe.
    const auto partial = [&] {
      for (const auto& e : fs::directory_iterator(app))
        if (e.path() != other && e.path().filename().string().starts_with("..scribwell.update.") &&
            fs::file_size(e.path()) == bytes.size() / 2)
          return e.path();
      return fs::path();
    };
    fs::path copy;
    while ((copy = partial()).empty()) {
      if (waitpid(child, nullptr, WNOHANG) == child) {
        ADD_FAILURE() << "the staging ended early";
        break;
      }
      sched_yield();
    }
    return std::tuple{child, w, copy};
  };
  const auto [killed_stage, killed_pipe, cut_copy] = staging("a", fs::path());
  kill(killed_stage, SIGKILL);
  waitpid(killed_stage, nullptr, 0);
  close(killed_pipe);
  const auto [live_stage, live_pipe, live_copy] = staging("b", cut_copy);

  // A download folder whose program was killed, and one of a program that runs.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t downloader = fork();
  if (downloader == 0) {
    install::PrivateDir dir(tmp.string());
    std::ofstream(fs::path(dir.path()) / "download") << "half";
    (void)!write(ready[1], "1", 1);
    for (;;) pause();
  }
  char one = 0;
  ASSERT_EQ(read(ready[0], &one, 1), 1);
  kill(downloader, SIGKILL);
  waitpid(downloader, nullptr, 0);
  install::PrivateDir running(tmp.string());
  ASSERT_TRUE(running.ok()) << running.error();

  std::ofstream(app / ".scribwell.update") << "staged, never started";
  std::ofstream(app / "..scribwell.update.notes") << "a name of another length";
  fs::create_directories(root / "elsewhere");
  std::ofstream(root / "elsewhere" / "keep") << "keep";
  fs::create_directory_symlink(root / "elsewhere", tmp / "scribwell-update-linked");

  const auto names = [](const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  };
  EXPECT_EQ(names(tmp).size(), 3u);
  EXPECT_EQ(install::remove_leftovers(target, tmp.string()), 3);
  EXPECT_EQ(names(app),
            (std::set<std::string>{"scribwell", "..scribwell.update.notes", live_copy.filename().string()}));
  EXPECT_EQ(names(tmp),
            (std::set<std::string>{fs::path(running.path()).filename().string(), "scribwell-update-linked"}));
  EXPECT_TRUE(fs::exists(root / "elsewhere" / "keep"));
  EXPECT_FALSE(fs::exists(cut_copy));

  // The live staging finishes with its copy in place.
  EXPECT_EQ(write(live_pipe, bytes.data(), bytes.size() / 2), static_cast<ssize_t>(bytes.size() / 2));
  close(live_pipe);
  int status = -1;
  waitpid(live_stage, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_bytes(app / ".scribwell.update"), bytes);
}

TEST(UpdaterStart, TakesWhatTheLastHandoverLeft) {
  const sw::test::TempDir dir;
  const fs::path& root = dir.path();
  const std::string prefix = "window.__SW_UPDATER_NOTICE__ = ";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"2.9.3", "\"新版本 2.9.3 未能启动，已继续使用当前版本。\";\n"},
      {"2.9.3\";alert(1);//", "null;\n"},
      {nullptr, "null;\n"},
  };
  for (const auto& [value, notice] : cases) {
    SCOPED_TRACE(value ? value : "unset");
    if (value) setenv("SW_UPDATE_NOT_STARTED", value, 1);
    sw::fw::UpdaterOptions o;
    o.target = (root / "scribwell").string();
    o.temp_root = root.string();
    std::ofstream(root / ".scribwell.update") << "left over";
    auto p = sw::fw::make_updater_plugin(o);
    EXPECT_EQ(std::getenv("SW_UPDATE_NOT_STARTED"), nullptr);
    EXPECT_TRUE(p->page_script().starts_with(prefix + notice)) << p->page_script().substr(0, 120);
    TestApp app;
    p->setup(app);
    EXPECT_FALSE(fs::exists(root / ".scribwell.update"));
  }
}

TEST(SemVer, Precedence) {
  const std::vector<std::string> ordered = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                            "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                            "2.9.2",        "2.9.3",         "2.10.0",           "10.0.0"};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    const auto a = sw::fw::SemVer::parse(ordered[i]);
    const auto b = sw::fw::SemVer::parse(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i];
    EXPECT_EQ(a->compare(*b), -1) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(b->compare(*a), 1);
  }
  EXPECT_EQ(sw::fw::SemVer::parse("v2.9.3+build.7")->compare(*sw::fw::SemVer::parse("2.9.3")), 0);
  for (const char* bad : {"2.9", "2.9.3.1", "02.9.3", "2.9.x", "", "2.9.3-", "2.9.3-01"})
    EXPECT_FALSE(sw::fw::SemVer::parse(bad)) << bad;
}

}  // namespace
