// The web profile's storage as the shell sees it before and while the pages use
// it: damaged local-storage databases moved aside before WebKit would delete
// them, and whether a save can reach the disk at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.hpp"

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

// The state now; a change of writability reaches every page as STATE_EVENT.
void publish(const State& state);

// The profile hook: the checks, then a watch of the profile while the program runs.
void on_profile(const std::string& profile, const fw::Status& claimed);

// {"message", "notices", "writable"}: the state now and this start's notices.
nlohmann::json status_reply();

// Probes on a thread of its own, at an interval, and hands on each change of writability.
class Watch {
 public:
  using Probe = std::function<State()>;
  using Notify = std::function<void(const State&)>;

  Watch(bool writable, Probe probe, Notify notify);
  ~Watch();  // stops the thread and waits for it
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Probes once; notify hears the state when writability changed.
  void check();
  void start(std::chrono::milliseconds every);

 private:
  Probe probe_;
  Notify notify_;
  bool writable_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace sw::storage
