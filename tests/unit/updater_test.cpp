// The updater plugin against a loopback update server: check, download,
// signature checks and the replacement of an executable in a test folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <nlohmann/json.hpp>

#include "framework/updater/semver.hpp"
#include "framework/updater/updater.hpp"
#include "support/update_fake.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sw::test::MinisignTestKey;
using sw::test::UpdateFake;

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
    return std::nullopt;
  }
  sw::fw::Status emit_to(const std::string&, const std::string&, const json&) override { return std::nullopt; }
  sw::fw::Status exit(int) override { return std::nullopt; }
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  sw::fw::Status open_external(const std::string&) override { return std::nullopt; }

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
};

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "sw-updater-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "app");
    fs::copy_file("/bin/true", target(), fs::copy_options::overwrite_existing);
    original_ = read_bytes(target());
    new_exe_ = "#!/bin/sh\necho scribwell 2.9.3\n" + std::string(200000, '#') + "\n";
    key_ = MinisignTestKey::generate();
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path target() const { return root_ / "app" / "scribwell"; }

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

  fs::path root_;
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
  EXPECT_EQ(read_bytes(target()), new_exe_);
  struct stat st {};
  ASSERT_EQ(stat(target().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "app"), fs::directory_iterator()), 1);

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
  struct Case {
    std::string name;
    std::string served;     // the artifact's bytes
    std::string signature;  // the signature file offered with it
    std::string error;      // a part of the refusal
    bool cut = false;
  };
  const std::vector<Case> cases = {
      {"a flipped byte", flipped, key_.sign(new_exe_), "signature does not match"},
      {"another key", new_exe_, other.sign(new_exe_), "another key"},
      {"an edited trusted comment", new_exe_, edited, "trusted comment"},
      {"a cut download", new_exe_, key_.sign(new_exe_), "Network", true},
      {"a legacy signature of other bytes", new_exe_, key_.sign(flipped, "c", false), "signature does not match"},
      {"no signature file", new_exe_, "untrusted comment: x\nabc\n", "signature is not valid"},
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
    EXPECT_NE(error->find(c.error), std::string::npos) << *error;
    expect_untouched();
  }
  fake_.route("/missing", sw::test::Reply{404, "gone"});
  fake_.offer("2.9.3", "/missing", key_.sign(new_exe_), platform);
  auto p = plugin();
  const auto error = update(*p);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("HTTP 404"), std::string::npos) << *error;
  expect_untouched();

  // A legacy (not prehashed) signature of the right bytes is good.
  fake_.artifact("/artifact", new_exe_);
  fake_.offer("2.9.3", "/artifact", key_.sign(new_exe_, "legacy", false), platform);
  auto legacy = plugin();
  EXPECT_EQ(update(*legacy), std::nullopt);
  EXPECT_EQ(read_bytes(target()), new_exe_);
}

// A download beyond the cap (512 MiB in the program) is refused, its partial file deleted.
TEST_F(Updater, RefusesADownloadLargerThanTheCap) {
  fake_.artifact("/big", new_exe_);
  fake_.offer("2.9.3", "/big", key_.sign(new_exe_), sw::fw::updater_platform());
  for (const std::uint64_t cap : {std::uint64_t{1000}, std::uint64_t{new_exe_.size() - 1}}) {
    auto p = plugin({}, cap);
    const auto error = update(*p);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "The update download is larger than " + std::to_string(cap) + " bytes");
    expect_untouched();
  }
  auto exact = plugin({}, new_exe_.size());
  EXPECT_EQ(update(*exact), std::nullopt);
  EXPECT_EQ(read_bytes(target()), new_exe_);
}

TEST_F(Updater, ManifestAnswers) {
  const std::string platform = sw::fw::updater_platform();
  const std::string sig = key_.sign(new_exe_);
  struct Case {
    std::string name;
    std::function<void()> serve;
    std::string outcome;  // "null", or a part of the error
  };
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
      EXPECT_NE(r->error->find(c.outcome), std::string::npos) << *r->error;
    }
  }
  sw::fw::UpdaterOptions o;
  o.endpoint = "http://127.0.0.1:9/latest.json";
  auto unreachable = sw::fw::make_updater_plugin(o);
  const auto r = run(*unreachable, "check", json::object());
  ASSERT_TRUE(r->error);
  EXPECT_NE(r->error->find("Network"), std::string::npos) << *r->error;
  o.endpoint = "http://updates.example.com/latest.json";
  auto plain = sw::fw::make_updater_plugin(o);
  EXPECT_TRUE(run(*plain, "check", json::object())->error);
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
  EXPECT_EQ(read_bytes(target()), new_exe_);
  EXPECT_EQ(key_.public_key_base64().size(), 152u);

  sw::fw::Invocation call;
  call.responder = std::make_shared<RecordingResponder>();
  EXPECT_FALSE(p->handle(app_, "download", call));
  EXPECT_FALSE(p->handle(app_, "install", call));
  const std::string script = p->page_script();
  EXPECT_NE(script.find("plugin:updater|check"), std::string::npos);
  EXPECT_NE(script.find("plugin:updater|download_and_install"), std::string::npos);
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
