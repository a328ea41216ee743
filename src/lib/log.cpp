#include "lib/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "files/files.hpp"
#include "files/folders.hpp"
#include "files/text.hpp"

namespace sw {

namespace {

constexpr std::size_t MAX_MESSAGE = 4096;

std::int64_t seconds_now() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A moment (before the epoch: the epoch) in UTC, written with strftime's format.
std::string utc_text(std::int64_t unix_seconds, const char* format) {
  const std::time_t t = unix_seconds < 0 ? 0 : static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  char buf[64];
  if (::gmtime_r(&t, &parts) == nullptr || std::strftime(buf, sizeof buf, format, &parts) == 0) return {};
  return buf;
}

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
    out.resize(utf8_prefix(out, MAX_MESSAGE).size());
    out += " ...[cut, " + std::to_string(message.size()) + " bytes]";
  }
  return out;
}

std::string log_dir() { return files::user_folder(files::Folder::Log); }

std::string compact_timestamp_at(std::int64_t unix_seconds) { return utc_text(unix_seconds, "%Y%m%d%H%M%S"); }

std::string compact_timestamp() { return compact_timestamp_at(seconds_now()); }

void debug_log(std::string_view message) {
  try {
    const std::string dir = log_dir();
    if (!files::make_private_dir(dir).ok()) return;
    const std::string file = files::join(dir, "debug.log");
    // A link or a FIFO in the log's place is never written through or waited on.
    const files::Fd fd(
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd.ok()) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // A log written by an older version may still be readable by others.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) (void)::fchmod(fd.get(), 0600);
    const std::string text = log_text(message);
    std::string line = utc_text(seconds_now(), "[%Y-%m-%d %H:%M:%S] ");
    line.reserve(line.size() + text.size() + 1);
    line += text;
    line += '\n';
    // One write per line, so that concurrent writers never interleave.
    while (::write(fd.get(), line.data(), line.size()) < 0 && errno == EINTR) {}
  } catch (...) {
    // Logging never fails toward its caller.
  }
}

}  // namespace sw
