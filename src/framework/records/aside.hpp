// A SQLite file that cannot be used, kept whole under a new name beside it.
#pragma once

#include <string>

#include "framework/result.hpp"

namespace sw::fw::records {

// Moves the file and its -wal and -shm to "<path>.damaged-YYYY-MM-DD-HHMMSS"
// (UTC; "-2", "-3"... when taken), never over an existing file: the companions
// first, so that a database never meets the log of another. A failure puts back
// what moved. Gives the new name.
Result<std::string> set_aside(const std::string& path);

}  // namespace sw::fw::records
