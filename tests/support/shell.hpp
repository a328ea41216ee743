// The shell on the in-memory backend, plus small helpers for the environment,
// temporary folders and the diagnostic log.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/memory/memory.hpp"

namespace sw::test {

// The shell registered as run() registers it, over the embedded assets, started.
struct ShellApp {
  explicit ShellApp(std::vector<fw::Monitor> monitors = {fw::memory::MemoryApp::default_monitor()},
                    std::optional<std::size_t> primary = 0);
  fw::memory::MemoryApp* operator->() { return app.get(); }
  fw::memory::MemoryApp& operator*() { return *app; }

  fw::Builder builder;
  std::unique_ptr<fw::memory::MemoryApp> app;
};

// A result's error message, or "" for a value: what an assertion prints.
template <class Result>
std::string failure(const Result& result) {
  return result.ok() ? std::string() : result.error().message;
}

// Sets (or, with nullopt, unsets) a variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points the diagnostic log into a temporary folder for the scope.
class LogCapture {
 public:
  LogCapture();
  std::filesystem::path file() const;
  std::vector<std::string> lines() const;  // messages, without the time stamps
  std::string text() const;                // the file as written

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// Runs the tests matching filter in a copy of this test binary in a folder of its
// own, with flag set in its environment, for tests that put files beside the
// executable. Gives whether they passed, with their output in output.
bool run_in_copy(const std::string& filter, const std::string& flag, std::string& output);

}  // namespace sw::test
