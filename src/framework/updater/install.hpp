// Putting a verified executable in place of the running one, and restarting into it.
//
// The new executable is staged beside the installed one and the process execs
// into it. A watcher forked just before keeps the installed executable until
// the new program confirms that its windows exist; only then does the staged
// file take the installed one's name. When the new program ends before it
// confirms, the watcher removes the staged file and starts the installed
// executable again, telling it which version did not start.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "framework/result.hpp"

namespace sw::fw::install {

// A folder only this user can enter, removed with everything in it on destruction.
class PrivateDir {
 public:
  explicit PrivateDir(const std::string& root);
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

// The running executable's path (the target of /proc/self/exe).
std::string running_executable();

// Nothing when the file is an ELF executable (or position-independent one)
// that this computer runs: its class, byte order and machine are this
// program's own. Else why not.
Status check_executable(const std::string& path);

// Where the new executable waits beside target until it has started.
std::string staged_path(const std::string& target);

// Copies source to the staged place of target (mode 0755), atomically.
Status stage_executable(const std::string& source, const std::string& target);

// Replaces the process with the staged executable, same arguments, as
// described above; version is the staged one's. Returns only when the exec
// fails, with the staged file removed and target untouched.
std::string hand_over(const std::string& target, const std::string& version);

// The side of the handover that a new program started by it holds.
class Confirmation {
 public:
  // Takes (and clears) what the handover left in the environment; nothing
  // when this start is no handover's.
  static std::optional<Confirmation> from_environment();
  Confirmation(Confirmation&& other) noexcept;
  Confirmation& operator=(Confirmation&& other) noexcept;
  ~Confirmation();

  // Tells the watcher that this program has come up and waits until it has
  // put this executable in place of the installed one.
  Status confirm();

 private:
  Confirmation(int fd, pid_t watcher) : fd_(fd), watcher_(watcher) {}
  int fd_;
  pid_t watcher_;
};

// The version that a failed handover names to the installed executable it
// started again; taken from (and cleared in) the environment.
std::optional<std::string> failed_version_from_environment();

}  // namespace sw::fw::install
