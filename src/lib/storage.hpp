// The web profile's storage as the shell sees it before and while the pages use
// it: damaged local-storage databases moved aside before WebKit would delete
// them, and whether a save can reach the disk at all.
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

// A save writes a whole list into the database's write-ahead log, and the lists
// together may fill local storage's 5 MiB; below this there may be no room for one.
inline constexpr std::uint64_t MIN_FREE_BYTES = 8ull * 1024 * 1024;

inline constexpr std::chrono::seconds WATCH_EVERY{10};

// Whether a save can reach the disk; when not, why, in Chinese for the user.
struct State {
  bool writable = true;
  std::string message;
};

// Checks every <profile>/localstorage/*.localstorage with SQLite, without
// changing what WebKit will find; a damaged one is renamed, with its -wal and
// -shm, to a dated name beside it. Gives a notice for the user per damaged file.
std::vector<std::string> set_aside_damaged(const std::string& profile);

// Whether the profile's local-storage folder takes new files, its databases can
// be written, and its disk has min_free bytes free.
State probe(const std::string& profile, std::uint64_t min_free = MIN_FREE_BYTES);

// The checks at start; what storage_status answers from then on. A failed
// claimed: the framework keeps the pages' storage in memory only, for this reason.
void check_at_start(const std::string& profile, const fw::Status& claimed);

// The state now; a change of writability reaches every page of the application as STATE_EVENT.
void publish(fw::App& app, const State& state);

// The profile hook: the checks, and the profile to watch once the application runs.
void on_profile(const std::string& profile, const fw::Status& claimed);

// Watches that profile, if any, on the application's workers while it runs.
void watch(fw::App& app);

// {"message", "notices", "writable"}: the state now and this start's notices.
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
