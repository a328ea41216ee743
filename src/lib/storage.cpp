/*
 * Finds out whether the user's changes can reach the disk and keeps the answer for the page.
 * on_profile probes the profile and remembers it, on_records notes whether the records opened, and
 * watch, which has to come after on_profile, repeats the probe on a worker and sends an event when
 * the answer flips. They meet in one Shared behind a mutex, from which status_reply builds its
 * JSON.
 */
#include "lib/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "files/files.hpp"
#include "files/folders.hpp"
#include "lib/log.hpp"

namespace sw::storage {

namespace {

// A missing file counts as 0, so an absent "-wal" file simply adds nothing to the sums below.
std::uint64_t size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::optional<std::uint64_t> free_bytes(const std::string& dir) {
  struct statvfs vfs {};
  if (::statvfs(dir.c_str(), &vfs) != 0) return std::nullopt;
  // f_bavail leaves out the blocks reserved for the superuser, and it is counted in units of
  // f_frsize.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::string megabytes(std::uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buf;
}

// Why a write failed, in the user's words; the system's own text for the rare rest.
std::string cause(int err) {
  switch (err) {
    case EROFS: return "磁盘是只读的";
    case EACCES:
    case EPERM: return "没有写入权限";
    case ENOSPC:
    case EDQUOT: return "磁盘已满";
    case ENOENT:
    case ENOTDIR: return "文件夹不存在";
    default: return std::strerror(err);
  }
}

State cannot_write(const std::string& what, const std::string& where, int err) {
  return {false, what + "“" + where + "”无法写入（" + cause(err) +
                     "），这次的修改不会保存到磁盘。请检查它的权限，或者磁盘是否只读。"};
}

struct Records {
  std::string path;
  // True until a report says otherwise, so a status asked for before on_records shows no failure.
  bool ready = true;
  std::string failure;
};

// The hooks, the watch's worker and status_reply share this; mu must be held for any access to the
// other members.
struct Shared {
  std::mutex mu;
  State state;
  Records records;
  std::vector<std::string> notices;
  std::optional<std::string> watched;  // the profile to watch once the application runs
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

State probe(const std::string& profile, std::uint64_t min_free) {
  std::string temp = files::join(profile, ".write-check-XXXXXX");
  // Creating a real file also reveals a read-only mount or a used-up quota, which permission bits
  // would not show. It is unlinked at once, so no probe file stays in the profile.
  const files::Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.ok()) return cannot_write("数据文件夹", profile, errno);
  ::unlink(temp.c_str());
  // Free space that cannot be read is not held against the disk, and exactly min_free bytes still
  // pass.
  if (const auto free = free_bytes(profile); free && *free < min_free)
    return {false, "磁盘空间不足：数据文件夹“" + profile + "”所在的磁盘只剩 " + megabytes(*free) +
                       "，记录的修改可能无法保存。请先清理磁盘空间。"};
  return {};
}

// The limit grows with the records: 200 MB of them warn 200 MB earlier than none would.
std::uint64_t warn_below(std::uint64_t records_bytes) { return MIN_FREE_BYTES + records_bytes; }

// Starts over for this profile: notices and records are reset too, so a report that on_records
// stored before this call is lost. The probe runs before the lock is taken, so nobody waits on the
// disk for it.
void check_at_start(const std::string& profile, const fw::Status& claimed) {
  std::vector<std::string> notices;
  State state;
  if (!claimed.ok()) {
    debug_log("storage_check: the profile is not used: " + claimed.error().message);
    state = {false, "数据文件夹“" + profile + "”属于另一个用户，为了安全没有使用它，这次的修改不会保存到磁盘。"};
  } else {
    state = probe(profile);
    if (!state.writable) debug_log("storage_check: " + state.message);
  }
  Shared& s = shared();
  const std::lock_guard lock(s.mu);
  s.state = std::move(state);
  s.notices = std::move(notices);
  s.records = {};
}

void on_records(const nlohmann::json& report) {
  Shared& s = shared();
  const std::lock_guard lock(s.mu);
  s.records.path = report.value("path", "");
  // A report without "ready" counts as not opened. Absent keys get these defaults, but a key of
  // the wrong type makes value throw.
  s.records.ready = report.value("ready", false);
  s.records.failure = report.value("failure", "");
  if (!s.records.ready)
    debug_log("records: not opened (" + report.value("code", "") + "): " + report.value("detail", ""));
  if (const auto it = report.find("notices"); it != report.end() && it->is_array()) {
    for (const auto& n : *it) {
      if (!n.is_string()) continue;
      debug_log("records: " + n.get<std::string>());
      s.notices.push_back(n.get<std::string>());
    }
  }
}

void publish(fw::App& app, const State& state) {
  {
    Shared& s = shared();
    const std::lock_guard lock(s.mu);
    s.state = state;
  }
  debug_log(std::string("storage_watch: ") + (state.writable ? "saves reach the disk again" : state.message));
  const nlohmann::json payload = {{"message", state.message}, {"writable", state.writable}};
  // watch calls this from a worker, so the event is handed to app.post. The payload is copied into
  // the call, while app is held by reference and must outlive it.
  app.post([&app, payload] { (void)app.emit(std::string(STATE_EVENT), payload); });
}

void on_profile(const std::string& profile, const fw::Status& claimed) {
  check_at_start(profile, claimed);
  // A profile that was not claimed is not remembered, so watch finds none and starts nothing. The
  // lock is taken only after check_at_start, which locks the same non-recursive mutex itself.
  if (!claimed.ok()) return;
  Shared& s = shared();
  const std::lock_guard lock(s.mu);
  s.watched = profile;
}

void watch(fw::App& app) {
  std::optional<std::string> profile;
  bool writable = true;
  {
    Shared& s = shared();
    const std::lock_guard lock(s.mu);
    profile = s.watched;
    // The watcher starts from the state already found, so its first probe notifies only if
    // something changed since.
    writable = s.state.writable;
  }
  if (!profile) return;
  // One application per run; its workers are drained before the process ends.
  static Watch watcher(
      writable,
      [profile = *profile] {
        // Read anew for each probe: the records may be reported after the watch began, and the
        // limit follows their size. The lock is released before the disk is touched.
        std::string path;
        {
          Shared& s = shared();
          const std::lock_guard lock(s.mu);
          path = s.records.path;
        }
        return probe(profile, warn_below(size_of(path) + size_of(path + "-wal")));
      },
      [&app](const State& state) { publish(app, state); });
  watcher.start(app.workers(), WATCH_EVERY);
}

nlohmann::json status_reply() {
  Shared& s = shared();
  const std::lock_guard lock(s.mu);
  const std::uint64_t bytes = size_of(s.records.path) + size_of(s.records.path + "-wal");
  // Keeps the closing slash: "/a/b.db" gives "/a/". For an empty path rfind gives npos, which
  // wraps to 0 when 1 is added, so dir is empty and 0 free bytes are reported.
  const std::string dir = s.records.path.substr(0, s.records.path.rfind('/') + 1);
  // Records that could not be opened outweigh the disk's room.
  const bool writable = s.records.ready && s.state.writable;
  const std::string& message = s.records.ready ? s.state.message : s.records.failure;
  return {{"free_bytes", dir.empty() ? 0 : free_bytes(dir).value_or(0)},
          {"message", message},
          {"notices", s.notices},
          {"records_bytes", bytes},
          {"records_path", s.records.path},
          {"warn_below_bytes", warn_below(bytes)},
          {"writable", writable}};
}

Watch::Watch(bool writable, Probe probe, Notify notify)
    : probe_(std::move(probe)), notify_(std::move(notify)), writable_(writable) {}

// Only a flip of the flag is told, not a new message: answers of true, false, false, true notify
// twice. The flag is stored before notify_ runs, so a notification that throws is not repeated.
void Watch::check() {
  const State now = probe_();
  if (now.writable == writable_) return;
  writable_ = now.writable;
  notify_(now);
}

void Watch::start(fw::Workers& workers, std::chrono::milliseconds every) {
  // A second start returns here, so one Watch never runs two loops.
  if (started_.exchange(true)) return;
  workers.start([this, &workers, every] {
    // Rest comes before the first check, and a false from it ends the loop. The loop uses this
    // object, which must therefore outlive the worker.
    while (workers.rest(every)) {
      try {
        check();
      } catch (...) {
        // A failed look is tried again at the next turn.
      }
    }
  });
}

}  // namespace sw::storage
