#include "install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "files/files.hpp"

namespace sw::fw::install {

namespace fs = std::filesystem;

namespace {

std::string sys_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

PrivateDir::PrivateDir(const std::string& root) {
  std::string base = root;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  std::string templ = (fs::path(base) / "scribwell-update-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {  // mode 0700
    error_ = sys_error("cannot create a download folder");
    return;
  }
  path_ = templ;
}

PrivateDir::~PrivateDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string running_executable() {
  std::error_code ec;
  const auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

Status replace_executable(const std::string& source, const std::string& target) {
  if (target.empty()) return Error{"the running executable cannot be found"};
  files::Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return Error{sys_error("cannot read the downloaded file")};
  bool read_failed = false;
  const auto copy = [&](int out) -> Status {
    std::vector<char> buf(1 << 16);
    for (;;) {
      const ssize_t r = ::read(in.get(), buf.data(), buf.size());
      if (r < 0) {
        if (errno == EINTR) continue;
        read_failed = true;
        return Error{sys_error("cannot read the downloaded file")};
      }
      if (r == 0) return std::nullopt;
      if (auto failed = files::write_all(out, std::string_view(buf.data(), static_cast<std::size_t>(r)))) return failed;
    }
  };
  if (const auto failed = files::replace_file(target, copy, 0755))
    return read_failed ? failed : Error{"cannot put the new executable in place: " + failed->message};
  return std::nullopt;
}

std::string restart_into(const std::string& target) {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) args.push_back(target);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(target.c_str(), argv.data());
  return sys_error("cannot restart into the new executable");
}

}  // namespace sw::fw::install
