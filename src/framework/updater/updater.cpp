#include "updater.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "files/files.hpp"
#include "framework/page_scripts.hpp"
#include "framework/updater/install.hpp"
#include "framework/updater/manifest.hpp"
#include "framework/updater/minisign.hpp"

namespace sw::fw {

namespace {

using json = nlohmann::json;

struct Pending {
  Release release;
  Artifact artifact;
};

bool valid_channel(const std::string& name) {
  constexpr std::string_view prefix = "updater-progress-";
  if (!name.starts_with(prefix) || name.size() > 128) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

class Updater final : public Plugin {
 public:
  explicit Updater(UpdaterOptions options) : opts_(std::move(options)) {}

  ~Updater() override {
    cancel_ = true;
    std::lock_guard lock(workers_mu_);
    for (auto& w : workers_)
      if (w.thread.joinable()) w.thread.join();
  }

  std::string name() const override { return "updater"; }
  std::string page_script() const override { return std::string(updater_page_script()); }

  bool handle(App& app, const std::string& command, Invocation& call) override {
    auto responder = call.responder;
    if (command == "check") {
      spawn([this, &app, responder] { guarded(app, responder, [&] { check(app, responder); }); });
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
      spawn([this, &app, responder, id, channel] {
        guarded(app, responder, [&] { download_and_install(app, responder, id, channel); });
      });
      return true;
    }
    return false;
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void spawn(std::function<void()> fn) {
    std::lock_guard lock(workers_mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([fn = std::move(fn), done] {
                          try {
                            fn();
                          } catch (...) {}
                          done->store(true);
                        }),
                        done});
  }

  // Every call is answered, also when a step throws.
  template <typename Fn>
  static void guarded(App& app, const std::shared_ptr<Responder>& r, Fn fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      reject(app, r, std::string("updater failed: ") + e.what());
    }
  }

  static void resolve(App& app, const std::shared_ptr<Responder>& r, json value) {
    app.post([r, value = std::move(value)] { r->resolve(value); });
  }
  static void reject(App& app, const std::shared_ptr<Responder>& r, std::string message) {
    app.post([r, message = std::move(message)] { r->reject(message); });
  }

  json settings(App& app) const {
    const auto& all = app.context().plugin_settings;
    if (all.is_object()) {
      const auto it = all.find("updater");
      if (it != all.end() && it->is_object()) return *it;
    }
    return json::object();
  }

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
    req.cancel = &cancel_;
    return req;
  }

  std::string current_version(App& app) const {
    return opts_.current_version ? *opts_.current_version : app.context().version;
  }

  void check(App& app, const std::shared_ptr<Responder>& r) {
    const std::string current_text = current_version(app);
    const auto current = SemVer::parse(current_text);
    if (!current) return reject(app, r, "the running version \"" + current_text + "\" is not a semantic version");
    const auto urls = endpoints(app);
    if (urls.empty()) return reject(app, r, "the updater has no update endpoint configured");
    std::string last_error;
    for (const auto& url : urls) {
      if (!net::is_allowed_address(url)) {
        last_error = "the update endpoint must be an https address: " + url;
        continue;
      }
      net::Request req = request(url);
      req.headers = {"Accept: application/json"};
      req.max_body = 1 << 20;
      const auto resp = net::perform(req);
      if (!resp) {
        last_error = "Network error: " + resp.error().message;
        continue;
      }
      const long status = resp->head.status;
      if (status == 204) return resolve(app, r, nullptr);
      if (status != 200) {
        last_error = "The update server did not give a valid release JSON (HTTP " + std::to_string(status) + ")";
        continue;
      }
      auto release = parse_release(resp->body);
      if (!release) {
        last_error = "The update server did not give a valid release JSON: " + release.error().message;
        continue;
      }
      if (release->semver.compare(*current) <= 0) return resolve(app, r, nullptr);
      auto artifact = artifact_for(*release, updater_platform());
      if (!artifact) {
        last_error = "The update server did not give a valid release JSON: " + artifact.error().message;
        continue;
      }
      json meta = {{"version", release->version},
                   {"body", release->notes},
                   {"currentVersion", current_text},
                   {"date", release->pub_date.empty() ? json(nullptr) : json(release->pub_date)},
                   {"rawJson", release->raw}};
      {
        std::lock_guard lock(pending_mu_);
        const auto id = ++next_id_;
        meta["rid"] = id;
        pending_[id] = Pending{std::move(release).value(), std::move(artifact).value()};
      }
      return resolve(app, r, std::move(meta));
    }
    reject(app, r, last_error);
  }

  void download_and_install(App& app, const std::shared_ptr<Responder>& r, std::uint64_t id,
                            const std::string& channel) {
    Pending pending;
    {
      std::lock_guard lock(pending_mu_);
      const auto it = pending_.find(id);
      if (it == pending_.end()) return reject(app, r, "this update is no longer available: check again");
      pending = it->second;
    }
    bool expected = false;
    if (!installing_.compare_exchange_strong(expected, true))
      return reject(app, r, "an update is already being installed");
    const std::string target = opts_.target.empty() ? install::running_executable() : opts_.target;
    // The download folder is gone before the page hears the outcome.
    Status failed;
    try {
      failed = fetch_verify_install(app, pending, channel, target);
    } catch (const std::exception& e) {
      failed = Error{std::string("The update could not be installed: ") + e.what()};
    }
    installing_ = false;
    if (failed) return reject(app, r, failed->message);
    {
      std::lock_guard lock(pending_mu_);
      pending_.erase(id);
    }
    resolve(app, r, nullptr);
    if (opts_.restart) {
      // Let the answer reach the page before the process is replaced.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      app.post([target] {
        const std::string error = install::restart_into(target);
        std::fprintf(stderr, "updater: %s\n", error.c_str());
      });
    }
  }

  Status fetch_verify_install(App& app, const Pending& pending, const std::string& channel, const std::string& target) {
    auto emit = [&app, &channel](json payload) {
      if (channel.empty()) return;
      app.post([&app, name = channel, payload = std::move(payload)] { app.emit(name, payload); });
    };

    if (!net::is_allowed_address(pending.artifact.url))
      return Error{"the update's address must be an https address: " + pending.artifact.url};
    const auto key = minisign::parse_public_key(pubkey(app));
    if (!key) return key.status();
    const auto signature = minisign::parse_signature(pending.artifact.signature);
    if (!signature) return Error{"The update's signature is not valid: " + signature.error().message};

    install::PrivateDir dir(opts_.temp_root);
    if (!dir.ok()) return Error{dir.error()};
    const std::string file = (std::filesystem::path(dir.path()) / "download").string();
    files::Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.ok()) return Error{"cannot store the update: " + files::system_error()};

    bool write_failed = false;
    bool too_large = false;
    std::uint64_t received = 0;
    net::Request req = request(pending.artifact.url);
    long status = 0;
    req.on_head = [&](long code, std::optional<std::uint64_t> length) {
      status = code;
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
      if (files::write_all(fd.get(), chunk)) {
        write_failed = true;
        return false;
      }
      emit({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
      return true;
    };
    const auto resp = net::perform(req);
    if (status != 0 && status != 200) return Error{"The update download failed (HTTP " + std::to_string(status) + ")"};
    if (write_failed) return Error{"cannot store the update: the disk refused the data"};
    // The partial file goes with the download folder when this returns.
    if (too_large) return Error{"The update download is larger than " + std::to_string(opts_.max_artifact) + " bytes"};
    if (!resp) return Error{"Network error: " + resp.error().message};
    if (fd.close()) return Error{"cannot store the update: the disk refused the data"};
    emit({{"event", "Finished"}});

    if (const auto bad = minisign::verify_file(*key, *signature, file))
      return Error{"The update's signature is not valid: " + bad->message};
    if (const auto not_installed = install::replace_executable(file, target))
      return Error{"The update could not be installed: " + not_installed->message};
    return std::nullopt;
  }

  UpdaterOptions opts_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> installing_{false};
  std::mutex pending_mu_;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, Pending> pending_;
  std::mutex workers_mu_;
  std::list<Worker> workers_;
};

}  // namespace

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
