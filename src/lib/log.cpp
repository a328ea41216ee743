#include "lib/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "files/files.hpp"
#include "lib/text.hpp"

namespace sw {

namespace {

std::string join(std::string base, std::string_view name) {
  if (!base.empty() && !base.ends_with('/')) base += '/';
  base += name;
  return base;
}

constexpr std::size_t MAX_MESSAGE = 4096;

void append_escape(std::string& out, const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  out += buf;
}

}  // namespace

std::string log_text(std::string_view message) {
  const std::string text = to_utf8_lossy(message);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      append_escape(out, "\\x", c, 2);
    } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {  // C1 controls, NEL among them
      append_escape(out, "\\u", next(1), 4);
      i += 2;
      continue;
    } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {  // line and paragraph separators
      append_escape(out, "\\u", 0x2000u + next(2) - 0x80u, 4);
      i += 3;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  if (out.size() > MAX_MESSAGE) {
    std::size_t cut = MAX_MESSAGE;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += " ...[cut, " + std::to_string(message.size()) + " bytes]";
  }
  return out;
}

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
    (void)files::make_private_dir(dir);
    const std::string file = join(dir, "debug.log");
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return;
    // A log written by an older version may still be readable by others.
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
      (void)::fchmod(fd, 0600);
    const std::string t = compact_timestamp();
    const std::string text = log_text(message);
    std::string line;
    line.reserve(text.size() + 32);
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
    line += text;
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
