// The shell's file-system helpers for the files it keeps per user: reading a
// file that may be anything but a regular file, the private settings folders,
// and replacing a file atomically.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sw::files {

struct ReadResult {
  std::optional<std::string> bytes;  // the whole file, when it could be read
  bool missing = false;              // nothing by that name
  std::string error;                 // why it could not be read (empty when missing)
};

// Reads a regular file of at most max_bytes. A folder, a FIFO or device, a file
// without read permission, a longer file or a failed read give no bytes; the
// call never blocks on a FIFO and never throws.
ReadResult read_regular_file(const std::string& path, std::size_t max_bytes);

// Makes the folder and its missing parents (mode 0700); an existing folder that
// this user owns loses any access of group and others. Nothing, or why not.
std::optional<std::string> make_private_dir(const std::string& path);

// Puts bytes in place of the file through a temporary file in the same folder,
// so that the file is always either the old or the whole new one. Nothing, or
// the system's description of the failure.
std::optional<std::string> replace_file(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Removes a file or a link, never a folder; a missing file is no error.
std::optional<std::string> remove_file(const std::string& path);

}  // namespace sw::files
