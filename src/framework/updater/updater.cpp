/*
 * Answers two page commands, check and download_and_install, on worker threads and posts the
 * outcome back to the application. A check asks the endpoints in turn and stores a newer release
 * under a number, rid; an install takes that number, so it needs an earlier check in the same
 * process. The install downloads into a private folder, verifies the signature, stages the program
 * and, if restart is set, hands the process over. A program started by a handover reports back
 * through confirmation_, and a failed one leaves notice_ for the page script.
 */
#include "updater.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "files/files.hpp"
#include "framework/page_scripts.hpp"
#include "framework/updater/install.hpp"
#include "framework/updater/manifest.hpp"
#include "framework/updater/minisign.hpp"

namespace sw::fw {

namespace {

using json = nlohmann::json;

constexpr std::string_view NO_RELEASE = "更新服务器没有给出有效的版本信息";
constexpr std::string_view BAD_SIGNATURE = "更新包签名校验未通过，已停止安装";
constexpr std::string_view NOT_STORED = "无法保存更新包";

// One found update, kept between the check that offered it and the install that uses it. The page
// sends back only the number, so the address and signature are the ones the manifest gave.
struct Pending {  // NOLINT(bugprone-exception-escape): as Release
  Release release;
  Artifact artifact;
};

// A failure as the user reads it: what happened in Chinese, then the detail.
std::string told(std::string_view sentence, std::string_view detail) {
  return std::string(sentence) + "（" + std::string(detail) + "）";
}

// A refusal that src/lib/commands.json describes: its code, ": ", then what the user reads.
std::string refused(std::string_view code, std::string_view sentence, std::string_view detail) {
  return std::string(code) + ": " + told(sentence, detail);
}

// The page chooses the event name that progress is sent under, so it is held to a fixed prefix, a
// small ASCII alphabet and 128 bytes. "updater-progress-7" passes, while "updater-progress-a.b"
// fails at the dot.
bool valid_channel(const std::string& name) {
  constexpr std::string_view prefix = "updater-progress-";
  if (!name.starts_with(prefix) || name.size() > 128) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

class Updater final : public Plugin {
 public:
  explicit Updater(UpdaterOptions options) : opts_(std::move(options)) {
    // Read before any page process starts, so that none inherits the handover's descriptor.
    if (opts_.restart) {
      confirmation_ = install::Confirmation::from_environment();
      if (const auto version = install::failed_version_from_environment())
        notice_ = "新版本 " + *version + " 未能启动，已继续使用当前版本。";
    }
  }

  std::string name() const override { return "updater"; }
  // The page learns through its script whether the last update did not start.
  std::string page_script() const override {
    // An invalid byte in the notice is replaced instead of making dump throw, so the script can
    // still be built.
    const json notice = notice_.empty() ? json(nullptr) : json(notice_);
    return "window.__SW_UPDATER_NOTICE__ = " + notice.dump(-1, ' ', false, json::error_handler_t::replace) + ";\n" +
           std::string(updater_page_script());
  }

  // A start that no handover made clears what an install cut off left. One
  // that a handover made has its windows: from now on an end through exit()
  // is the user's or a page's, not a failed start.
  void setup(App&) override {
    if (!opts_.restart) return;
    if (!notice_.empty()) std::fprintf(stderr, "updater: the new version did not start; this one was started again\n");
    if (confirmation_) {
      confirmation_->say_when_exiting();
      return;
    }
    const std::string target = opts_.target.empty() ? install::running_executable() : opts_.target;
    if (const int removed = install::remove_leftovers(target, opts_.temp_root); removed > 0)
      std::fprintf(stderr, "updater: removed %d files or folders of an update that never started\n", removed);
  }

  // A program that a handover started tells its watcher how its main page fares.
  void main_page(App&, PageState state) override {
    if (!confirmation_) return;
    if (state == PageState::Running) {
      confirmation_->page_runs();
    } else {
      confirmation_->page_failed();
    }
  }

  // Returns true once the command is one of its own, even if its arguments were rejected.
  // Arguments are checked before a worker starts, and what the worker needs is copied out of the
  // call.
  bool handle(App& app, const std::string& command, Invocation& call) override {
    auto responder = call.responder;
    if (command == "check") {
      app.workers().start([this, &app, responder] { guarded(app, responder, [&] { check(app, responder); }); });
      return true;
    }
    if (command == "download_and_install") {
      const auto rid = call.args.find("rid");
      if (!call.args.is_object() || rid == call.args.end() || !rid->is_number_unsigned()) {
        responder->reject("invalid args `rid` for command `download_and_install`: expected an update id");
        return true;
      }
      std::string channel;
      if (const auto ch = call.args.find("channel"); ch != call.args.end() && !ch->is_null()) {
        if (!ch->is_string() || !valid_channel(ch->get<std::string>())) {
          responder->reject("invalid args `channel` for command `download_and_install`: not an updater channel");
          return true;
        }
        channel = ch->get<std::string>();
      }
      const auto id = rid->get<std::uint64_t>();
      app.workers().start([this, &app, responder, id, channel] {
        guarded(app, responder, [&] { download_and_install(app, responder, id, channel); });
      });
      return true;
    }
    return false;
  }

 private:
  // Every call is answered, also when a step throws.
  template <typename Fn>
  static void guarded(App& app, const std::shared_ptr<Responder>& r, Fn fn) {
    // Workers drops what its work throws, so an exception that got past this point would leave the
    // page without an answer.
    try {
      fn();
    } catch (const std::exception& e) {
      reject(app, r, told("更新失败", std::string("updater failed: ") + e.what()));
    }
  }

  static void resolve(App& app, const std::shared_ptr<Responder>& r, json value) {
    app.post([r, value = std::move(value)] { r->resolve(value); });
  }
  static void reject(App& app, const std::shared_ptr<Responder>& r, std::string message) {
    app.post([r, message = std::move(message)] { r->reject(message); });
  }

  // Gives an empty object when the section is missing or is not an object, so callers can use find
  // on the result without a check.
  json settings(App& app) const {
    const auto& all = app.context().plugin_settings;
    if (all.is_object()) {
      const auto it = all.find("updater");
      if (it != all.end() && it->is_object()) return *it;
    }
    return json::object();
  }

  // A set option replaces the configured list instead of joining it. Entries that are not strings
  // are skipped, and an empty result makes check answer not_checkable.
  std::vector<std::string> endpoints(App& app) const {
    if (opts_.endpoint) return {*opts_.endpoint};
    std::vector<std::string> out;
    const json s = settings(app);
    if (const auto e = s.find("endpoints"); e != s.end() && e->is_array())
      for (const auto& v : *e)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
  }

  std::string pubkey(App& app) const {
    if (opts_.pubkey) return *opts_.pubkey;
    const json s = settings(app);
    const auto k = s.find("pubkey");
    return k != s.end() && k->is_string() ? k->get<std::string>() : std::string();
  }

  // The manifest and the download: through the environment's proxy, and
  // redirects only to https.
  net::Request request(const std::string& url) {
    net::Request req;
    req.url = url;
    req.limits = opts_.limits;
    req.redirects = {5, false};
    return req;
  }

  std::string current_version(App& app) const {
    return opts_.current_version ? *opts_.current_version : app.context().version;
  }

  // Asks the endpoints in order until one gives a definite answer: an update, or null for none. A
  // refused address, a network error, a bad status or an unusable manifest only sets last_error
  // and moves on, so the page hears the reason of the last endpoint tried.
  void check(App& app, const std::shared_ptr<Responder>& r) {
    const std::string current_text = current_version(app);
    const auto current = SemVer::parse(current_text);
    if (!current)
      return reject(app, r,
                    refused("not_checkable", "无法检查更新",
                            "the running version \"" + current_text + "\" is not a semantic version"));
    const auto urls = endpoints(app);
    if (urls.empty())
      return reject(app, r, refused("not_checkable", "无法检查更新", "the updater has no update endpoint configured"));
    std::string last_error;
    for (const auto& url : urls) {
      if (!net::is_allowed_address(url)) {
        last_error = refused("not_https", "更新地址不是 https 地址，已停止检查",
                             "the update endpoint must be an https address: " + url);
        continue;
      }
      net::Request req = request(url);
      req.headers = {"Accept: application/json"};
      req.max_body = 1 << 20;
      const auto resp = net::perform(req);
      if (!resp) {
        last_error = refused("network", "无法连接更新服务器", "Network error: " + resp.error().message);
        continue;
      }
      const long status = resp->head.status;
      if (status == 204) return resolve(app, r, nullptr);
      if (status != 200) {
        last_error =
            refused("no_release", NO_RELEASE,
                    "The update server did not give a valid release JSON (HTTP " + std::to_string(status) + ")");
        continue;
      }
      auto release = parse_release(resp->body);
      if (!release) {
        last_error = refused("no_release", NO_RELEASE,
                             "The update server did not give a valid release JSON: " + release.error().message);
        continue;
      }
      // Ends the search without asking later endpoints. With 1.4.0 running, an offer of 1.4.0 or
      // 1.3.9 answers null and 1.5.0 goes on, so a check never offers a downgrade.
      if (release->semver.compare(*current) <= 0) return resolve(app, r, nullptr);
      // Looked up only for a newer release, so an old one without a build for this computer counts
      // as no update, not as an error.
      auto artifact = artifact_for(*release, updater_platform());
      if (!artifact) {
        last_error = refused("no_release", NO_RELEASE,
                             "The update server did not give a valid release JSON: " + artifact.error().message);
        continue;
      }
      // Filled in before the release is moved into pending_ below; afterwards its strings could no
      // longer be relied on.
      json meta = {{"version", release->version},
                   {"body", release->notes},
                   {"currentVersion", current_text},
                   {"date", release->pub_date.empty() ? json(nullptr) : json(release->pub_date)},
                   {"rawJson", release->raw}};
      {
        // Checks can overlap on several workers, so the number and the entry change under one
        // lock. Numbers start at 1, and two checks of the same release get two numbers.
        std::lock_guard lock(pending_mu_);
        const auto id = ++next_id_;
        meta["rid"] = id;
        pending_[id] = Pending{std::move(release).value(), std::move(artifact).value()};
      }
      return resolve(app, r, std::move(meta));
    }
    reject(app, r, last_error);
  }

  // Takes the number a check gave and carries the update through to the handover. A failed
  // download or staging keeps the pending entry, so the page can try the same number again; once
  // staged, the entry is gone and the number answers update_gone.
  void download_and_install(App& app, const std::shared_ptr<Responder>& r, std::uint64_t id,
                            const std::string& channel) {
    Pending pending;
    {
      std::lock_guard lock(pending_mu_);
      const auto it = pending_.find(id);
      if (it == pending_.end())
        return reject(
            app, r,
            refused("update_gone", "此更新已失效，请重新检查更新", "this update is no longer available: check again"));
      pending = it->second;
    }
    bool expected = false;
    // One atomic step, so of two workers arriving together only one gets through; the other is
    // rejected, not queued.
    if (!installing_.compare_exchange_strong(expected, true))
      return reject(app, r,
                    refused("already_installing", "另一个更新正在安装", "an update is already being installed"));
    const std::string target = opts_.target.empty() ? install::running_executable() : opts_.target;
    // The download folder is gone before the page hears the outcome.
    Status staged;
    // guarded would answer a throw too, but installing_ would stay set and block later installs;
    // as a Status it takes the common failure path below.
    try {
      staged = fetch_verify_stage(app, pending, channel, target);
    } catch (const std::exception& e) {
      staged = Error{told("更新失败", std::string("The update could not be installed: ") + e.what())};
    }
    if (!staged.ok()) {
      installing_ = false;
      return reject(app, r, staged.error().message);
    }
    {
      std::lock_guard lock(pending_mu_);
      pending_.erase(id);
    }
    if (!opts_.restart) {
      installing_ = false;
      return resolve(app, r, nullptr);
    }
    // No answer on success: the page goes with this process. Only a failed
    // exec comes back, with the installed executable as it was.
    app.post([this, &app, r, target, version = pending.release.version] {
      // Comes before the handover because nothing after a successful one runs in this process.
      app.commit_records();
      const std::string error = install::hand_over(target, version, opts_.watch);
      std::fprintf(stderr, "updater: %s\n", error.c_str());
      // Held until here so that no second install starts while the handover is under way. A new
      // try needs a new check, as the pending entry was erased.
      installing_ = false;
      r->reject(refused("did_not_start", "新版本无法启动，已继续使用当前版本", error));
    });
  }

  // Takes the update from its address to a staged executable. The order matters: address, key and
  // signature format are checked before any transfer, then the signature over the stored file,
  // then the executable check, and staging comes last. The first failure returns its message, so
  // nothing is staged unless all of them passed.
  Status fetch_verify_stage(App& app, const Pending& pending, const std::string& channel, const std::string& target) {
    auto emit = [&app, &channel](json payload) {
      if (channel.empty()) return;
      app.post([&app, name = channel, payload = std::move(payload)] { (void)app.emit(name, payload); });
    };

    if (!net::is_allowed_address(pending.artifact.url))
      return Error{refused("not_https", "更新包地址不是 https 地址，已停止下载",
                           "the update's address must be an https address: " + pending.artifact.url)};
    const auto key = minisign::parse_public_key(pubkey(app));
    if (!key) return Error{refused("bad_key", "更新公钥无效，无法校验更新包", key.error().message)};
    const auto signature = minisign::parse_signature(pending.artifact.signature);
    if (!signature)
      return Error{
          refused("bad_signature", BAD_SIGNATURE, "The update's signature is not valid: " + signature.error().message)};

    // Declared before fd, so on each return the file is closed before the folder goes.
    install::PrivateDir dir(opts_.temp_root);
    if (!dir.ok()) return Error{refused("not_stored", NOT_STORED, dir.error())};
    const std::string file = (std::filesystem::path(dir.path()) / "download").string();
    // O_EXCL refuses a name that already exists, 0600 keeps the file to this user, and O_CLOEXEC
    // closes it in programs started by exec.
    files::Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.ok()) return Error{refused("not_stored", NOT_STORED, "cannot store the update: " + files::system_error())};

    bool write_failed = false;
    bool too_large = false;
    std::uint64_t received = 0;
    net::Request req = request(pending.artifact.url);
    long status = 0;
    req.on_head = [&](long code, std::optional<std::uint64_t> length) {
      status = code;
      // A declared length is judged before a byte is stored. With the default limit of 536,870,912
      // bytes, a file of just that size passes and one byte more is refused; without a length the
      // count in on_body decides.
      too_large = length && *length > opts_.max_artifact;
      if (code == 200 && !too_large)
        emit({{"event", "Started"}, {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
    };
    req.on_body = [&](std::string_view chunk) {
      if (status != 200 || too_large) return false;
      received += chunk.size();
      if (received > opts_.max_artifact) {
        too_large = true;
        return false;
      }
      if (!files::write_all(fd.get(), chunk).ok()) {
        write_failed = true;
        return false;
      }
      emit({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
      return true;
    };
    const auto resp = net::perform(req);
    // The specific causes are tested before the general resp error, because a callback that
    // returns false also ends the exchange early. Status 0 means no head arrived, which is left to
    // the network message.
    if (status != 0 && status != 200)
      return Error{refused("download_failed", "更新包下载失败",
                           "The update download failed (HTTP " + std::to_string(status) + ")")};
    if (write_failed)
      return Error{refused("not_stored", NOT_STORED, "cannot store the update: the disk refused the data")};
    // The partial file goes with the download folder when this returns.
    if (too_large)
      return Error{refused("too_large", "更新包过大，已停止下载",
                           "The update download is larger than " + std::to_string(opts_.max_artifact) + " bytes")};
    if (!resp) return Error{refused("network", "更新包下载中断", "Network error: " + resp.error().message)};
    // Some write errors show up only at close, so its result counts too, and the file is closed
    // before it is read back by path.
    if (!fd.close().ok())
      return Error{refused("not_stored", NOT_STORED, "cannot store the update: the disk refused the data")};
    // Marks the end of the download only; verification and staging can still fail.
    emit({{"event", "Finished"}});

    if (const auto verified = minisign::verify_file(*key, *signature, file); !verified.ok())
      return Error{
          refused("bad_signature", BAD_SIGNATURE, "The update's signature is not valid: " + verified.error().message)};
    if (const auto native = install::check_executable(file); !native.ok())
      return Error{refused("not_executable", "更新包不是适用于本机的程序，已停止安装", native.error().message)};
    if (const auto staged = install::stage_executable(file, target); !staged.ok())
      return Error{
          refused("not_installed", "无法放置新版本", "The update could not be installed: " + staged.error().message)};
    return {};
  }

  UpdaterOptions opts_;
  // This program was started by a handover; its watcher hears how its main page fares.
  std::optional<install::Confirmation> confirmation_;
  // Why the update before this start did not take, for the pages.
  std::string notice_;
  std::atomic<bool> installing_{false};
  // Guards next_id_ and pending_.
  std::mutex pending_mu_;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, Pending> pending_;
};

}  // namespace

// Fixed when the program is built: a 32-bit x86 build on a 64-bit system still asks for
// "linux-i686".
std::string updater_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

std::unique_ptr<Plugin> make_updater_plugin() { return make_updater_plugin(UpdaterOptions{}); }

std::unique_ptr<Plugin> make_updater_plugin(UpdaterOptions options) {
  return std::make_unique<Updater>(std::move(options));
}

}  // namespace sw::fw
