#include "lib/storage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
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

constexpr std::string_view DB_SUFFIX = ".localstorage";
// The companions SQLite keeps beside a database, moved with it.
constexpr const char* COMPANIONS[] = {"-wal", "-shm"};

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string local_storage_dir(const std::string& profile) { return files::join(profile, "localstorage"); }

// The regular files named *.localstorage in the folder, by name.
std::vector<std::string> databases(const std::string& dir) {
  std::vector<std::string> out;
  const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  if (!d) return out;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name = e->d_name;
    if (name.size() <= DB_SUFFIX.size() || !name.ends_with(DB_SUFFIX)) continue;
    const std::string path = files::join(dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

enum class Verdict { Sound, Damaged, Unchecked };
struct Check {
  Verdict verdict = Verdict::Sound;
  std::string detail;
};

using Db = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// PRAGMA quick_check over a read-only connection.
Check quick_check(const std::string& path) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  const Db db(raw, &sqlite3_close);
  if (opened != SQLITE_OK) return {Verdict::Unchecked, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)};
  // A WebKit process of the last run may still be committing.
  sqlite3_busy_timeout(db.get(), 5000);
  std::vector<std::string> rows;
  const int rc = sqlite3_exec(
      db.get(), "PRAGMA quick_check(5)",
      [](void* p, int n, char** values, char**) -> int {
        if (n > 0 && values[0]) static_cast<std::vector<std::string>*>(p)->emplace_back(values[0]);
        return 0;
      },
      &rows, nullptr);
  if (rc != SQLITE_OK) {
    const int primary = sqlite3_extended_errcode(db.get()) & 0xff;
    return {primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Verdict::Damaged : Verdict::Unchecked,
            sqlite3_errmsg(db.get())};
  }
  if (rows == std::vector<std::string>{"ok"}) return {};
  std::string detail;
  for (const auto& r : rows) detail += (detail.empty() ? "" : "; ") + r;
  return {Verdict::Damaged, detail};
}

// A read-only connection still makes the -wal and -shm it does not find (SQLite
// reads a WAL database through them); those it made are removed again, so that
// WebKit finds the files as they were.
Check check_database(const std::string& path) {
  bool had[std::size(COMPANIONS)];
  for (std::size_t i = 0; i < std::size(COMPANIONS); ++i) had[i] = exists(path + COMPANIONS[i]);
  Check out = quick_check(path);
  for (std::size_t i = 0; i < std::size(COMPANIONS); ++i) {
    if (!had[i]) (void)files::remove_file(path + COMPANIONS[i]);
  }
  return out;
}

// "YYYY-MM-DD-HHMMSS" (UTC), from the log's clock.
std::string dated() {
  const std::string t = compact_timestamp();
  if (t.size() != 14) return t;
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "-" + t.substr(8);
}

// The first free "<path>.damaged-<date>[-n]", counting its companions. The name
// leaves ".localstorage" off the end, so that WebKit never takes it for an origin's storage.
std::string aside_name(const std::string& path) {
  const std::string base = path + ".damaged-" + dated();
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    bool taken = exists(name);
    for (const char* c : COMPANIONS) taken = taken || exists(name + c);
    if (!taken) return name;
  }
}

// Never over an existing file, also when two starts share the second.
fw::Status rename_noreplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL) return fw::Error{files::system_error()};
  // A file system without the flag: the name was free a moment ago.
  if (exists(to)) return fw::Error{to + ": exists"};
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return fw::Error{files::system_error()};
}

// Moves the database and its companions to one new name: companions first, so
// that a database never meets the write-ahead log of another. A failure puts
// back what moved.
fw::Result<std::string> move_aside(const std::string& path) {
  const std::string to = aside_name(path);
  std::vector<std::pair<std::string, std::string>> moved;
  auto undo = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) (void)rename_noreplace(it->second, it->first);
  };
  for (const char* c : COMPANIONS) {
    if (!exists(path + c)) continue;
    if (auto renamed = rename_noreplace(path + c, to + c); !renamed.ok()) {
      undo();
      return fw::Error{path + c + ": " + renamed.error().message};
    }
    moved.emplace_back(path + c, to + c);
  }
  if (auto renamed = rename_noreplace(path, to); !renamed.ok()) {
    undo();
    return fw::Error{path + ": " + renamed.error().message};
  }
  return to;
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

struct Shared {
  std::mutex mu;
  State state;
  std::vector<std::string> notices;
  std::optional<std::string> watched;  // the profile to watch once the application runs
};

Shared& shared() {
  static Shared s;
  return s;
}

}  // namespace

std::vector<std::string> set_aside_damaged(const std::string& profile) {
  std::vector<std::string> notices;
  for (const std::string& path : databases(local_storage_dir(profile))) {
    const Check check = check_database(path);
    if (check.verdict == Verdict::Unchecked) {
      debug_log("storage_check: could not check " + path + ": " + check.detail);
      continue;
    }
    if (check.verdict == Verdict::Sound) continue;
    debug_log("storage_check: damaged " + path + ": " + check.detail);
    const auto moved = move_aside(path);
    if (!moved) {
      debug_log("storage_check: could not move it aside: " + moved.error().message);
      notices.push_back("本地数据文件“" + path + "”已损坏，而且没能另存一份（" + moved.error().message +
                        "）。请先关闭程序，把这个文件复制到别处保存。");
      continue;
    }
    debug_log("storage_check: moved aside as " + *moved);
    notices.push_back("本地数据文件已损坏，程序无法读取其中的记录。原文件没有删除，已完整保留为“" + *moved +
                      "”；本次以空白数据启动。");
  }
  return notices;
}

State probe(const std::string& profile, std::uint64_t min_free) {
  const std::string storage = local_storage_dir(profile);
  const std::string dir = exists(storage) ? storage : profile;
  std::string temp = files::join(dir, ".write-check-XXXXXX");
  const files::Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.ok()) return cannot_write("数据文件夹", dir, errno);
  ::unlink(temp.c_str());
  for (const std::string& db : databases(storage)) {
    if (::access(db.c_str(), W_OK) != 0) return cannot_write("数据文件", db, errno);
  }
  struct statvfs vfs {};
  if (::statvfs(dir.c_str(), &vfs) == 0) {
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (free < min_free)
      return {false, "磁盘空间不足：数据文件夹“" + dir + "”所在的磁盘只剩 " + megabytes(free) +
                         "，记录的修改可能无法保存。请先清理磁盘空间。"};
  }
  return {};
}

void check_at_start(const std::string& profile, const fw::Status& claimed) {
  std::vector<std::string> notices;
  State state;
  if (!claimed.ok()) {
    debug_log("storage_check: the profile is not used: " + claimed.error().message);
    state = {false, "数据文件夹“" + profile + "”属于另一个用户，为了安全没有使用它，这次的修改不会保存到磁盘。"};
  } else {
    notices = set_aside_damaged(profile);
    state = probe(profile);
    if (!state.writable) debug_log("storage_check: " + state.message);
  }
  Shared& s = shared();
  const std::lock_guard lock(s.mu);
  s.state = std::move(state);
  s.notices = std::move(notices);
}

void publish(fw::App& app, const State& state) {
  {
    Shared& s = shared();
    const std::lock_guard lock(s.mu);
    s.state = state;
  }
  debug_log(std::string("storage_watch: ") + (state.writable ? "saves reach the disk again" : state.message));
  const nlohmann::json payload = {{"message", state.message}, {"writable", state.writable}};
  app.post([&app, payload] { (void)app.emit(std::string(STATE_EVENT), payload); });
}

void on_profile(const std::string& profile, const fw::Status& claimed) {
  check_at_start(profile, claimed);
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
    writable = s.state.writable;
  }
  if (!profile) return;
  // One application per run; its workers are drained before the process ends.
  static Watch watcher(
      writable, [profile = *profile] { return probe(profile); }, [&app](const State& state) { publish(app, state); });
  watcher.start(app.workers(), WATCH_EVERY);
}

nlohmann::json status_reply() {
  Shared& s = shared();
  const std::lock_guard lock(s.mu);
  return {{"message", s.state.message}, {"notices", s.notices}, {"writable", s.state.writable}};
}

Watch::Watch(bool writable, Probe probe, Notify notify)
    : probe_(std::move(probe)), notify_(std::move(notify)), writable_(writable) {}

void Watch::check() {
  const State now = probe_();
  if (now.writable == writable_) return;
  writable_ = now.writable;
  notify_(now);
}

void Watch::start(fw::Workers& workers, std::chrono::milliseconds every) {
  if (started_.exchange(true)) return;
  workers.start([this, &workers, every] {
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
