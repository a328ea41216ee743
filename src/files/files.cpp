/*
 * Reads, replaces and removes files and makes private folders with POSIX calls, turning errno into
 * messages inside the returned results. Replacing goes through a temporary file in the same folder
 * that is written, synced and closed before it is renamed over the target. Open descriptors are
 * held by Fd objects, so an early return closes them too. The only state that outlives a call is
 * the set of folders already reported as foreign, which a mutex guards.
 */
#include "files/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

namespace sw::files {

namespace {

// Reads errno, so it has to come right after the failing system call, before another call can
// overwrite it.
fw::Error failure() { return {system_error()}; }

}  // namespace

Fd::~Fd() { (void)close(); }

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, moving an object onto itself would close its descriptor and leave it empty.
  if (this != &other) {
    (void)close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

fw::Status Fd::close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  // Forgotten before the system call, so that the destructor does not close it again after a
  // failure: Linux has released the number by then, and another open file may already have it.
  fd_ = -1;
  if (::close(fd) != 0) return failure();
  return {};
}

std::string system_error() { return std::strerror(errno); }

fw::Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    // A write may take only part of the bytes: if 4 of 10 are accepted, the next round offers the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return {};
}

fw::Result<std::string, ReadFailure> read_regular_file(const std::string& path, std::size_t max_bytes) {
  ReadFailure r;
  try {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!f.ok()) {
      // ENOTDIR counts as missing too: if "a" is a plain file, nothing can exist under "a/b".
      r.missing = errno == ENOENT || errno == ENOTDIR;
      if (!r.missing) r.message = system_error();
      return r;
    }
    struct stat st {};
    // Examines the open descriptor rather than the path, so the checks below concern the very file
    // being read even if the name is given to another one meanwhile.
    if (::fstat(f.get(), &st) != 0) {
      r.message = system_error();
      return r;
    }
    if (S_ISDIR(st.st_mode)) {
      r.message = "is a folder";
      return r;
    }
    if (!S_ISREG(st.st_mode)) {
      r.message = "not a regular file";
      return r;
    }
    if (static_cast<std::size_t>(st.st_size) > max_bytes) {
      r.message = "larger than " + std::to_string(max_bytes) + " bytes";
      return r;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(f.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        r.message = system_error();
        return r;
      }
      if (n == 0) break;
      // The file can grow after fstat, so the limit is checked again before each append; exactly
      // max_bytes is still accepted.
      if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
        r.message = "larger than " + std::to_string(max_bytes) + " bytes";
        return r;
      }
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
  } catch (const std::bad_alloc&) {
    r.message = "out of memory";
  }
  return r;
}

fw::Status refuse_foreign_dir(const std::string& path) {
  struct stat st {};
  // A folder that cannot be examined, such as a missing one, is not refused here: make_private_dir
  // has still to create it, and a read reports the file as missing by itself.
  if (::stat(path.c_str(), &st) != 0 || st.st_uid == ::geteuid()) return {};
  const std::string why = path + ": belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  static std::mutex mu;
  static std::set<std::string> told;
  const std::lock_guard lock(mu);
  if (told.insert(path).second) std::fprintf(stderr, "scribwell: not using the folder %s\n", why.c_str());
  return fw::Error{why};
}

fw::Status make_private_dir(const std::string& path) {
  if (path.empty()) return fw::Error{"no folder given"};
  auto fail = [](const std::string& where) { return fw::Error{where + ": " + system_error()}; };
  // Parents first, each created (when missing) for this user only.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    // For "/home/u/.config/App" this makes "/home", "/home/u" and "/home/u/.config" in turn. The
    // search starts at index 1 to pass over the root slash, and the last folder is made after the
    // loop.
    const std::string parent = path.substr(0, at);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return fail(parent);
  }
  // EEXIST also comes back when a plain file has this name, which is why the type is checked
  // further down.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(path);
  if (auto foreign = refuse_foreign_dir(path); !foreign.ok()) return foreign;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(path);
  if (!S_ISDIR(st.st_mode)) return fw::Error{path + ": not a folder"};
  // Changes the mode only if group or others have some access: 0755 becomes 0700, while 0500 stays
  // as it is.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), st.st_mode & 0700) != 0) return fail(path);
  return {};
}

fw::Status replace_file(const std::string& path, const Filler& fill, mode_t mode) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file must lie in the target's folder, because rename works only within one file
  // system. "/a/b.enc" gives the folder "/a" and the template "/a/.b.enc.XXXXXX"; a bare "b.enc"
  // uses the current folder.
  std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + name + ".XXXXXX";

  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
  if (!fd.ok()) return failure();
  fw::Status failed;
  if (mode != 0600 && ::fchmod(fd.get(), mode) != 0) failed = failure();
  if (failed.ok()) failed = fill(fd.get());
  // Each step runs only if those before it succeeded. The contents must be on disk before the
  // rename, or a crash could leave the name pointing at an incomplete file; the close is checked
  // because some write errors surface only there.
  if (failed.ok() && ::fsync(fd.get()) != 0) failed = failure();
  if (failed.ok()) failed = fd.close();
  if (failed.ok() && ::rename(temp.c_str(), path.c_str()) != 0) failed = failure();
  if (!failed.ok()) {
    (void)fd.close();
    ::unlink(temp.c_str());
    return failed;
  }
  // The rename itself reaches the disk with the folder.
  if (Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.ok()) (void)::fsync(dir.get());
  return {};
}

fw::Status replace_file(const std::string& path, std::string_view bytes, mode_t mode) {
  // Capturing the view is enough, since the filler runs before this call returns.
  return replace_file(
      path, [bytes](int fd) { return write_all(fd, bytes); }, mode);
}

fw::Status remove_file(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return failure();
}

}  // namespace sw::files
