// The diagnostic log and the shell's clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sw {

// <LOCALAPPDATA or its Linux equivalent>/Scribwell; "./Scribwell" when none is known.
std::string log_dir();

// Appends "[YYYY-MM-DD HH:MM:SS] message\n" (UTC) to debug.log (mode 0600, in a
// folder of mode 0700); never fails toward the caller. Messages carry text from
// pages and servers, so each is written through log_text. Only a regular file
// in a folder of this user is written.
void debug_log(std::string_view message);

// The message as one line: backslashes and control characters (line breaks
// included) escaped, invalid UTF-8 repaired, cut after 4096 bytes with a mark.
std::string log_text(std::string_view message);

// The current UTC time as fourteen digits, YYYYMMDDHHMMSS.
std::string compact_timestamp();
// The same for a given count of seconds since the epoch (negative: the epoch).
std::string compact_timestamp_at(std::int64_t unix_seconds);

}  // namespace sw
