#include "lib/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "lib/text.hpp"

namespace sw {

namespace {

std::string join(std::string base, std::string_view name) {
  if (!base.empty() && !base.ends_with('/')) base += '/';
  base += name;
  return base;
}

}  // namespace

std::string log_dir() {
  if (const char* v = std::getenv("LOCALAPPDATA"); v != nullptr && is_valid_utf8(v)) return join(v, "Scribwell");
  if (const char* v = std::getenv("XDG_STATE_HOME"); v != nullptr && v[0] == '/') return join(v, "Scribwell");
  if (const char* v = std::getenv("HOME"); v != nullptr && v[0] == '/') return join(join(v, ".local/state"), "Scribwell");
  return "./Scribwell";
}

std::string compact_timestamp_at(std::int64_t unix_seconds) {
  if (unix_seconds < 0) unix_seconds = 0;
  std::int64_t days = unix_seconds / 86400;
  const std::int64_t secs = unix_seconds % 86400;
  auto leap = [](std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  std::int64_t year = 1970;
  while (days >= (leap(year) ? 366 : 365)) {
    days -= leap(year) ? 366 : 365;
    ++year;
  }
  int month = 0;
  std::int64_t day = 0;
  if (days < 31) {
    month = 1;
    day = days + 1;
  } else {
    days -= 31;
    const int feb = leap(year) ? 29 : 28;
    if (days < feb) {
      month = 2;
      day = days + 1;
    } else {
      days -= feb;
      // Cumulative ends of March to December, counted from 1 March.
      static constexpr int ends[] = {31, 61, 92, 122, 153, 184, 214, 245, 275, 306};
      int prev = 0;
      for (int i = 0; i < 10; ++i) {
        if (days < ends[i]) {
          month = 3 + i;
          day = days - prev + 1;
          break;
        }
        prev = ends[i];
      }
    }
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld%02d%02lld%02lld%02lld%02lld", static_cast<long long>(year), month,
                static_cast<long long>(day), static_cast<long long>(secs / 3600),
                static_cast<long long>(secs % 3600 / 60), static_cast<long long>(secs % 60));
  return buf;
}

std::string compact_timestamp() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return compact_timestamp_at(std::chrono::floor<std::chrono::seconds>(now).count());
}

void debug_log(std::string_view message) {
  try {
    const std::string dir = log_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string file = join(dir, "debug.log");
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string t = compact_timestamp();
    std::string line;
    line.reserve(message.size() + 32);
    line += '[';
    line += t.substr(0, t.size() - 10);
    line += '-';
    line += t.substr(t.size() - 10, 2);
    line += '-';
    line += t.substr(t.size() - 8, 2);
    line += ' ';
    line += t.substr(t.size() - 6, 2);
    line += ':';
    line += t.substr(t.size() - 4, 2);
    line += ':';
    line += t.substr(t.size() - 2, 2);
    line += "] ";
    line += message;
    line += '\n';
    // One write per line, so that concurrent writers never interleave.
    ssize_t n;
    do {
      n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
  } catch (...) {
    // Logging never fails toward its caller.
  }
}

}  // namespace sw
