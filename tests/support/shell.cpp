#include "support/shell.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "lib/commands.hpp"
#include "lib/context.hpp"

namespace sw::test {

ShellApp::ShellApp(std::vector<fw::Monitor> monitors, std::optional<std::size_t> primary) {
  builder.invoke_handler(&dispatch_command).setup(&setup_hook).process_facility();
  app = std::make_unique<fw::memory::MemoryApp>(builder, build_app_context(embedded_assets()), std::move(monitors),
                                                primary);
  app->start();
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("sw-test-" + std::to_string(rd()) + std::to_string(rd()));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() : env_("LOCALAPPDATA", dir_.path().string()) {}

std::filesystem::path LogCapture::file() const { return dir_.path() / "Scribwell" / "debug.log"; }

std::string LogCapture::text() const {
  std::ifstream in(file(), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(text());
  std::string line;
  while (std::getline(in, line)) {
    // "[YYYY-MM-DD HH:MM:SS] " is 22 characters.
    out.push_back(line.size() >= 22 && line[0] == '[' ? line.substr(22) : line);
  }
  return out;
}

bool run_in_copy(const std::string& filter, const std::string& flag, std::string& output) {
  TempDir dir;
  const auto copy = dir.path() / "test_copy";
  std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  const std::string cmd = flag + "=1 '" + copy.string() + "' --gtest_filter='" + filter + "' --gtest_brief=1 > '" +
                          (dir.path() / "out").string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream out(dir.path() / "out");
  output.assign(std::istreambuf_iterator<char>(out), {});
  return rc == 0;
}

}  // namespace sw::test
