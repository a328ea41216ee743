#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "lib/commands.hpp"
#include "lib/content_service.hpp"
#include "lib/log.hpp"

namespace sw {

namespace {

// Runs fn on a thread of its own; a thread that cannot start runs fn here instead.
template <typename Result>
class Job {
 public:
  template <typename Fn>
  explicit Job(Fn fn) : fn_(std::move(fn)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      run();
    }
  }
  Result take() {
    if (thread_.joinable()) thread_.join();
    return std::move(result_);
  }

 private:
  void run() noexcept {
    try {
      result_ = fn_();
    } catch (...) {
      result_ = Result{};
    }
  }
  std::function<Result()> fn_;
  Result result_{};
  std::thread thread_;
};

}  // namespace

json init_check() {
  debug_log("=== init_check: start ===");
  Job<std::optional<content::UpdateInfo>> update([] { return content::check_update(); });
  Job<std::optional<std::string>> notice_job([] { return content::fetch_notice(); });
  const auto info = update.take();
  const std::string notice = notice_job.take().value_or(content::NO_NOTICE);

  const content::UpdateInfo values = info.value_or(content::UpdateInfo{});
  auto flag = [](bool b) { return b ? "true" : "false"; };
  debug_log(std::string("init_check: version=") + (info ? "Some(\"" + info->version + "\")" : std::string("None")) +
            " needs=" + flag(values.needs_update) + " force=" + flag(values.force) +
            " downgrade=" + flag(values.downgrade) + " notice=" + std::to_string(notice.size()));
  return {{"current_version", APP_VERSION},      {"force_update", values.force},
          {"is_downgrade", values.downgrade},    {"latest_version", info ? json(info->version) : json(nullptr)},
          {"needs_update", values.needs_update}, {"notice", notice}};
}

}  // namespace sw
