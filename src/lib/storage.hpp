// The pages' records as the shell's status sees them: how opening them went,
// what was kept aside, and whether the disk has room for a save.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/framework.hpp"

namespace sw::storage {

inline constexpr std::string_view STATE_EVENT = "storage-state";

// A save writes a whole list into the records' write-ahead log, the history
// among them; below this much room beside the records there may be none for one.
inline constexpr std::uint64_t MIN_FREE_BYTES = 8ull * 1024 * 1024;

inline constexpr std::chrono::seconds WATCH_EVERY{10};

// Whether a save can reach the disk; when not, why, in Chinese for the user.
struct State {
  bool writable = true;
  std::string message;
};

// Whether the profile's folder takes new files and its disk has min_free bytes free.
State probe(const std::string& profile, std::uint64_t min_free = MIN_FREE_BYTES);

// Below this many free bytes the disk is said to be low: room for the records
// written once more, and MIN_FREE_BYTES besides.
std::uint64_t warn_below(std::uint64_t records_bytes);

// The checks at start; what storage_status answers from then on. A failed
// claimed: the framework keeps the pages' storage in memory only, for this reason.
void check_at_start(const std::string& profile, const fw::Status& claimed);

// The state now; a change of writability reaches every page of the application as STATE_EVENT.
void publish(fw::App& app, const State& state);

// The profile hook: the checks, and the profile to watch once the application runs.
void on_profile(const std::string& profile, const fw::Status& claimed);

// The framework's report of opening the records ({"path", "ready", "failure",
// "notices", ...}): a failure is the state from then on, its notices this start's.
void on_records(const nlohmann::json& report);

// Watches that profile, if any, on the application's workers while it runs.
void watch(fw::App& app);

// {"free_bytes", "message", "notices", "records_bytes", "records_path",
// "warn_below_bytes", "writable"}: the state now and this start's notices.
nlohmann::json status_reply();

// Probes at an interval and hands on each change of writability.
class Watch {
 public:
  using Probe = std::function<State()>;
  using Notify = std::function<void(const State&)>;

  Watch(bool writable, Probe probe, Notify notify);
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Probes once; notify hears the state when writability changed.
  void check();
  // Probes on one of the workers, every so often, until they drain; the watch
  // outlives them.
  void start(fw::Workers& workers, std::chrono::milliseconds every);

 private:
  Probe probe_;
  Notify notify_;
  bool writable_;
  std::atomic<bool> started_{false};
};

}  // namespace sw::storage
