// Putting a verified executable in place of the running one, and restarting into it.
#pragma once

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

// Copies source beside target and renames it over target (mode 0755), so that
// target is always either the old or the new file.
Status replace_executable(const std::string& source, const std::string& target);

// Replaces the process with target, same arguments. Returns only on failure.
std::string restart_into(const std::string& target);

}  // namespace sw::fw::install
