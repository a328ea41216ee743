/*
 * Hands the update check and the notice fetch to the workers before waiting for either, then folds
 * both answers into one JSON reply. A request that throws or gives nothing costs only its own
 * fields, which fall back to defaults, so the page still gets a complete reply.
 */
#include <future>
#include <optional>

#include "lib/commands.hpp"
#include "lib/content_service.hpp"
#include "lib/log.hpp"

namespace sw {

namespace {

// What the request gave; a request that threw gave nothing.
template <class T>
std::optional<T> taken(std::future<std::optional<T>>& answer) {
  try {
    return answer.get();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

json init_check(fw::Workers& workers) {
  debug_log("=== init_check: start ===");
  auto update = workers.run([] { return content::check_update(); });
  auto notice_answer = workers.run([] { return content::fetch_notice(); });
  const auto info = taken(update);
  const std::string notice = taken(notice_answer).value_or(content::NO_NOTICE);

  // The default stands in for a missing answer, so the flags can be read without a test;
  // latest_version asks info itself and becomes null.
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
