#include "aside.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace sw::fw::records {

namespace {

constexpr const char* COMPANIONS[] = {"-wal", "-shm"};

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string dated() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d-%H%M%S", &tm);
  return buf;
}

// The name leaves the file's own ending off, so that nothing takes it for a live database.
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
Status rename_noreplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL) return Error{std::strerror(errno)};
  // A file system without the flag: the name was free a moment ago.
  if (exists(to)) return Error{to + ": exists"};
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return Error{std::strerror(errno)};
}

}  // namespace

Result<std::string> set_aside(const std::string& path) {
  const std::string to = aside_name(path);
  std::vector<std::pair<std::string, std::string>> moved;
  auto undo = [&] {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) (void)rename_noreplace(it->second, it->first);
  };
  for (const char* c : COMPANIONS) {
    if (!exists(path + c)) continue;
    if (auto renamed = rename_noreplace(path + c, to + c); !renamed.ok()) {
      undo();
      return Error{path + c + ": " + renamed.error().message};
    }
    moved.emplace_back(path + c, to + c);
  }
  if (auto renamed = rename_noreplace(path, to); !renamed.ok()) {
    undo();
    return Error{path + ": " + renamed.error().message};
  }
  return to;
}

}  // namespace sw::fw::records
