#include "files/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace sw::files {

namespace {

std::string sys_error() { return std::strerror(errno); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

ReadResult read_regular_file(const std::string& path, std::size_t max_bytes) {
  ReadResult r;
  try {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (f.fd < 0) {
      r.missing = errno == ENOENT || errno == ENOTDIR;
      if (!r.missing) r.error = sys_error();
      return r;
    }
    struct stat st{};
    if (::fstat(f.fd, &st) != 0) {
      r.error = sys_error();
      return r;
    }
    if (S_ISDIR(st.st_mode)) {
      r.error = "is a folder";
      return r;
    }
    if (!S_ISREG(st.st_mode)) {
      r.error = "not a regular file";
      return r;
    }
    if (static_cast<std::size_t>(st.st_size) > max_bytes) {
      r.error = "larger than " + std::to_string(max_bytes) + " bytes";
      return r;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(f.fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        r.error = sys_error();
        return r;
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
        r.error = "larger than " + std::to_string(max_bytes) + " bytes";
        return r;
      }
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    r.bytes = std::move(bytes);
  } catch (const std::bad_alloc&) {
    r.bytes.reset();
    r.error = "out of memory";
  }
  return r;
}

std::optional<std::string> make_private_dir(const std::string& path) {
  if (path.empty()) return std::string("no folder given");
  // Parents first, each created (when missing) for this user only.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string parent = path.substr(0, at);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return parent + ": " + sys_error();
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return path + ": " + sys_error();
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return path + ": " + sys_error();
  if (!S_ISDIR(st.st_mode)) return path + ": not a folder";
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(path.c_str(), st.st_mode & 0700) != 0)
    return path + ": " + sys_error();
  return std::nullopt;
}

std::optional<std::string> replace_file(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return sys_error();
  auto fail = [&](bool close_fd) {
    std::string message = sys_error();
    if (close_fd) ::close(fd);
    ::unlink(temp.c_str());
    return message;
  };
  if (mode != 0600 && ::fchmod(fd, mode) != 0) return fail(true);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(true);
    }
    done += static_cast<std::size_t>(w);
  }
  if (::fsync(fd) != 0) return fail(true);
  if (::close(fd) != 0) return fail(false);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(false);
  return std::nullopt;
}

std::optional<std::string> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  return sys_error();
}

}  // namespace sw::files
