// The diagnostic log and the shell's clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sw {

// <LOCALAPPDATA or its Linux equivalent>/Scribwell; "./Scribwell" when none is known.
std::string log_dir();

// Appends "[YYYY-MM-DD HH:MM:SS] message\n" (UTC) to debug.log; never fails toward the caller.
void debug_log(std::string_view message);

// The current UTC time as fourteen digits, YYYYMMDDHHMMSS.
std::string compact_timestamp();
// The same for a given count of seconds since the epoch (negative: the epoch).
std::string compact_timestamp_at(std::int64_t unix_seconds);

}  // namespace sw
