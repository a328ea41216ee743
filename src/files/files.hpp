// The file-system helpers for the files the program keeps: reading a file that
// may be anything but a regular file, private folders, and replacing a file
// atomically.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace sw::files {

// A file descriptor, closed with the object.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes it now, for a caller that must hear whether the close failed.
  fw::Status close();

 private:
  int fd_;
};

// The system's description of errno.
std::string system_error();

// Writes every byte, through interrupted and short writes.
fw::Status write_all(int fd, std::string_view bytes);

struct ReadFailure : fw::Error {
  bool missing = false;  // nothing by that name (and no message)
};

// Reads a regular file of at most max_bytes. A folder, a FIFO or device, a file
// without read permission, a longer file or a failed read give no bytes; the
// call never blocks on a FIFO and never throws.
fw::Result<std::string, ReadFailure> read_regular_file(const std::string& path, std::size_t max_bytes);

// An error when the folder exists and belongs to another user, whose links or
// FIFOs planted there would be written through: such a folder is not used. The
// first refusal of each folder is said on standard error.
fw::Status refuse_foreign_dir(const std::string& path);

// Makes the folder and its missing parents (mode 0700); an existing folder that
// this user owns loses any access of group and others; one of another user is
// refused (refuse_foreign_dir).
fw::Status make_private_dir(const std::string& path);

// Writes the new contents into a file.
using Filler = std::function<fw::Status(int fd)>;

// Puts new contents in place of the file: fill writes them into a new file of
// this mode beside it, which reaches the disk and is then renamed over the
// file, so that the file is always either the old or the whole new one. A
// failure leaves the old file and nothing else; its message is fill's own or
// the system's description.
fw::Status replace_file(const std::string& path, const Filler& fill, mode_t mode = 0600);
fw::Status replace_file(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Removes a file or a link, never a folder; a missing file is no error.
fw::Status remove_file(const std::string& path);

}  // namespace sw::files
