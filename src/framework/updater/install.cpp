#include "install.hpp"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "files/files.hpp"
#include "framework/updater/semver.hpp"

extern char** environ;

namespace sw::fw::install {

namespace fs = std::filesystem;

namespace {

std::string sys_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// What this program itself is, in the terms of an ELF header.
#if defined(__x86_64__)
constexpr unsigned char HOST_CLASS = ELFCLASS64;
constexpr Elf64_Half HOST_MACHINE = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned char HOST_CLASS = ELFCLASS64;
constexpr Elf64_Half HOST_MACHINE = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned char HOST_CLASS = ELFCLASS32;
constexpr Elf32_Half HOST_MACHINE = EM_386;
#else
#error "the updater knows no ELF machine for this processor"
#endif
constexpr unsigned char HOST_DATA = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
using HostEhdr = std::conditional_t<HOST_CLASS == ELFCLASS64, Elf64_Ehdr, Elf32_Ehdr>;

// The variables a handover leaves for the program it starts.
constexpr const char* CONFIRM_VAR = "SW_UPDATE_CONFIRM";
constexpr const char* NOT_STARTED_VAR = "SW_UPDATE_NOT_STARTED";
constexpr char CONFIRMED = '1';
constexpr char EXEC_FAILED = 'x';

std::vector<std::string> own_arguments(const std::string& fallback) {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) args.push_back(fallback);
  return args;
}

// This process's environment without what an earlier handover left in it.
std::vector<std::string> own_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto named = [&](std::string_view name) {
      return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    };
    if (!named(CONFIRM_VAR) && !named(NOT_STARTED_VAR)) env.emplace_back(entry);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

void close_all_but(int keep) noexcept {
  const auto close_from = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd < 65536; ++fd) ::close(static_cast<int>(fd));
  };
  close_from(3, static_cast<unsigned>(keep) - 1);
  close_from(static_cast<unsigned>(keep) + 1, ~0U);
}

// The forked watcher. Between fork and exec only async-signal-safe calls.
[[noreturn]] void watch(int own_end, pid_t program, const char* staged, const char* target, char* const argv[],
                        char* const envp[]) noexcept {
  close_all_but(own_end);
  // Opened now, while the pid cannot yet have been reused.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
  char said = 0;
  ssize_t n;
  do n = ::read(own_end, &said, 1);
  while (n < 0 && errno == EINTR);
  if (n == 1) _exit(said == CONFIRMED && ::rename(staged, target) == 0 ? 0 : 1);
  // The new program ended before it confirmed. Once it has gone entirely (its
  // single-instance lock with it), the installed executable starts again.
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {}
  }
  ::unlink(staged);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(target, argv, envp);
  _exit(127);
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

Status check_executable(const std::string& path) {
  files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return Error{sys_error("cannot read the downloaded file")};
  HostEhdr header{};
  std::size_t got = 0;
  while (got < sizeof header) {
    const ssize_t r = ::read(fd.get(), reinterpret_cast<char*>(&header) + got, sizeof header - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Error{sys_error("cannot read the downloaded file")};
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return Error{"the update is not an ELF executable"};
  if (got < sizeof header) return Error{"the update is cut short inside its ELF header"};
  if (header.e_ident[EI_CLASS] != HOST_CLASS)
    return Error{std::string("the update is a ") + (header.e_ident[EI_CLASS] == ELFCLASS32 ? "32" : "64") +
                 "-bit program; this computer runs " + (HOST_CLASS == ELFCLASS32 ? "32" : "64") + "-bit ones"};
  if (header.e_ident[EI_DATA] != HOST_DATA) return Error{"the update's byte order is not this computer's"};
  if (header.e_machine != HOST_MACHINE)
    return Error{"the update is built for another processor (ELF machine " + std::to_string(header.e_machine) +
                 ", this computer's is " + std::to_string(HOST_MACHINE) + ")"};
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
    return Error{"the update is not an executable (ELF type " + std::to_string(header.e_type) + ")"};
  return {};
}

std::string staged_path(const std::string& target) {
  const fs::path t(target);
  return (t.parent_path() / ("." + t.filename().string() + ".update")).string();
}

Status stage_executable(const std::string& source, const std::string& target) {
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
      if (r == 0) return {};
      if (auto written = files::write_all(out, std::string_view(buf.data(), static_cast<std::size_t>(r)));
          !written.ok())
        return written;
    }
  };
  if (const auto staged = files::replace_file(staged_path(target), copy, 0755); !staged.ok())
    return read_failed ? staged
                       : Error{"cannot put the new executable beside the installed one: " + staged.error().message};
  return {};
}

std::string hand_over(const std::string& target, const std::string& version) {
  const std::string staged = staged_path(target);
  const auto give_up = [&](const std::string& why) {
    (void)files::remove_file(staged);
    return why;
  };
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return give_up(sys_error("cannot start the new executable"));
  files::Fd program_end(ends[0]);
  files::Fd watcher_end(ends[1]);

  // Everything the watcher needs is made before the fork.
  std::vector<std::string> args = own_arguments(target);
  std::vector<std::string> again = own_environment();
  again.push_back(std::string(NOT_STARTED_VAR) + "=" + version);
  const auto argv = pointers(args);
  const auto again_envp = pointers(again);

  std::fflush(nullptr);
  const pid_t program = ::getpid();
  const pid_t watcher = ::fork();
  if (watcher < 0) return give_up(sys_error("cannot start the new executable"));
  if (watcher == 0) watch(watcher_end.get(), program, staged.c_str(), target.c_str(), argv.data(), again_envp.data());
  (void)watcher_end.close();

  std::vector<std::string> env = own_environment();
  env.push_back(std::string(CONFIRM_VAR) + "=" + std::to_string(program_end.get()) + ":" + std::to_string(watcher));
  const auto envp = pointers(env);
  ::fcntl(program_end.get(), F_SETFD, 0);  // the one descriptor the new program keeps
  ::execve(staged.c_str(), argv.data(), envp.data());

  const std::string why = sys_error("cannot start the new executable");
  ::send(program_end.get(), &EXEC_FAILED, 1, MSG_NOSIGNAL);
  (void)program_end.close();
  while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {}
  return give_up(why);
}

Confirmation::Confirmation(Confirmation&& other) noexcept : fd_(other.fd_), watcher_(other.watcher_) { other.fd_ = -1; }

Confirmation& Confirmation::operator=(Confirmation&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(watcher_, other.watcher_);
  return *this;
}

Confirmation::~Confirmation() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Confirmation> Confirmation::from_environment() {
  const char* value = std::getenv(CONFIRM_VAR);
  if (value == nullptr) return std::nullopt;
  const std::string text(value);
  ::unsetenv(CONFIRM_VAR);
  int fd = -1;
  pid_t watcher = -1;
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const char* end = text.data() + text.size();
  if (std::from_chars(text.data(), text.data() + colon, fd).ptr != text.data() + colon ||
      std::from_chars(text.data() + colon + 1, end, watcher).ptr != end || fd < 0 || watcher <= 0)
    return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // The pages' processes must not hold it: the watcher waits for its end.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Confirmation(fd, watcher);
}

Status Confirmation::confirm() {
  if (fd_ < 0) return Error{"already confirmed"};
  const bool sent = ::send(fd_, &CONFIRMED, 1, MSG_NOSIGNAL) == 1;
  const std::string send_error = sent ? std::string() : sys_error("cannot reach the update's watcher");
  ::close(fd_);
  fd_ = -1;
  if (!sent) return Error{send_error};
  int status = 0;
  pid_t r;
  do r = ::waitpid(watcher_, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0) return Error{sys_error("cannot wait for the update's watcher")};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Error{"the new executable could not take the installed one's name"};
  return {};
}

std::optional<std::string> failed_version_from_environment() {
  const char* value = std::getenv(NOT_STARTED_VAR);
  if (value == nullptr) return std::nullopt;
  std::string version(value);
  ::unsetenv(NOT_STARTED_VAR);
  if (version.size() > 64 || !SemVer::parse(version)) return std::nullopt;
  return version;
}

}  // namespace sw::fw::install
