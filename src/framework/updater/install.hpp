// Putting a verified executable in place of the running one, and restarting into it.
//
// The new executable is staged beside the installed one and the process execs
// into it. A watcher started just before keeps the installed executable until
// the new program's main page has loaded and run, and the program has then
// kept running for a grace period; only then does the staged file take the
// installed one's name. When the new program ends (or its page fails) before
// that, or its page has not run by the deadline, the watcher ends it and what
// it started, removes the staged file and starts the installed executable
// again, telling it which version did not start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "framework/result.hpp"

namespace sw::fw::install {

// A folder only this user can enter, removed with everything in it on
// destruction. While it exists it is locked, so that a later start tells it
// from one that a killed program left (remove_leftovers).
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
  int lock_ = -1;
};

// Where the download folders are made under root; empty: $TMPDIR or /tmp.
std::string download_root(const std::string& root);

// The running executable's path (the target of /proc/self/exe).
std::string running_executable();

// Nothing when the file is an ELF executable (or position-independent one)
// that this computer runs: its class, byte order and machine are this
// program's own. Else why not.
Status check_executable(const std::string& path);

// Where the new executable waits beside target until it has started.
std::string staged_path(const std::string& target);

// Copies source to the staged place of target (mode 0755), atomically. The
// copy is locked while it is written.
Status stage_executable(const std::string& source, const std::string& target);

// What an install that was cut off (the program killed, the machine down)
// left: unfinished copies beside target, the staged file, and this user's
// download folders under temp_root (as download_root takes it). Each goes
// unless a running program still holds it. Gives how many went.
int remove_leftovers(const std::string& target, const std::string& temp_root);

// How long the watcher waits for the new program's main page to run, and how
// long the program must then keep running before it takes the installed one's place.
struct Watch {
  std::chrono::milliseconds deadline{std::chrono::seconds(60)};
  std::chrono::milliseconds grace{std::chrono::seconds(5)};
};

// Replaces the process with the staged executable, same arguments, as
// described above; version is the staged one's. Returns only when the exec
// fails, with the staged file removed and target untouched.
std::string hand_over(const std::string& target, const std::string& version, const Watch& watch = {});

// The side of the handover that a new program started by it holds. What it
// says never blocks and never fails toward the program: a watcher that is gone
// has nothing more to decide.
class Confirmation {
 public:
  // Takes (and clears) what the handover left in the environment; nothing
  // when this start is no handover's.
  static std::optional<Confirmation> from_environment();
  Confirmation(Confirmation&& other) noexcept;
  Confirmation& operator=(Confirmation&& other) noexcept;
  ~Confirmation();

  // The main page has loaded and runs: the grace period begins.
  void page_runs();
  // The main page could not load, or its process ended: the watcher ends this
  // program and starts the installed one again.
  void page_failed();
  // From now on an end through exit() (the windows closed, a page ended the
  // program) is one on purpose: after page_runs the watcher puts this program
  // in place at once; before, it drops the update and starts nothing. Until
  // then any end is a failed start.
  void say_when_exiting();

 private:
  Confirmation(int fd, bool legacy) : fd_(fd), legacy_(legacy) {}
  void say(char what) const;
  int fd_;
  // Started by an installed version whose watcher takes one byte, at once.
  bool legacy_;
};

// The version that a failed handover names to the installed executable it
// started again; taken from (and cleared in) the environment.
std::optional<std::string> failed_version_from_environment();

}  // namespace sw::fw::install
