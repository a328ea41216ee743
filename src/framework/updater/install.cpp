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

namespace sw::fw::install {

namespace fs = std::filesystem;

namespace {

std::string sys_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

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

std::optional<std::string> replace_executable(const std::string& source, const std::string& target) {
  if (target.empty()) return "the running executable cannot be found";
  Fd in;
  in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return sys_error("cannot read the downloaded file");

  const fs::path dest(target);
  std::string templ = (dest.parent_path() / ("." + dest.filename().string() + ".update-XXXXXX")).string();
  Fd out;
  out.fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (out.fd < 0) return sys_error("cannot write beside the executable");
  auto fail = [&](const char* what) {
    std::string message = sys_error(what);
    ::unlink(templ.c_str());
    return message;
  };
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t r = ::read(in.fd, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read the downloaded file");
    }
    if (r == 0) break;
    if (!write_all(out.fd, buf.data(), static_cast<std::size_t>(r))) return fail("cannot write the new executable");
  }
  if (::fchmod(out.fd, 0755) != 0) return fail("cannot make the new executable runnable");
  if (::fsync(out.fd) != 0) return fail("cannot write the new executable");
  ::close(out.fd);
  out.fd = -1;
  if (::rename(templ.c_str(), target.c_str()) != 0) return fail("cannot put the new executable in place");
  Fd dir;
  dir.fd = ::open(dest.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd >= 0) ::fsync(dir.fd);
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
