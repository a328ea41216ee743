#include "install.hpp"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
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
// CONFIRM_VAR is "v2:<descriptor>" for the watcher below. An installed version
// from before the grace period wrote "<descriptor>:<watcher>" and took one
// byte, LEGACY_CONFIRMED, as the confirmation.
constexpr std::string_view PROTOCOL = "v2:";
constexpr char LEGACY_CONFIRMED = '1';
// What the new program tells the watcher, a byte each; EXEC_FAILED comes from
// the old program when its exec fails.
constexpr char PAGE_RUNS = 'r';
constexpr char PAGE_FAILED = 'f';
constexpr char EXITING = 'e';
constexpr char EXEC_FAILED = 'x';

constexpr std::string_view DOWNLOAD_PREFIX = "scribwell-update-";
constexpr std::size_t TEMP_SUFFIX = 6;  // the XXXXXX of mkdtemp and mkostemp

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

// Closes every descriptor from 3 on but the two kept (b may be -1).
void close_all_but(int a, int b) noexcept {
  const auto close_from = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd < 65536; ++fd) ::close(static_cast<int>(fd));
  };
  if (b < 0) b = a;
  const unsigned low = static_cast<unsigned>(std::min(a, b));
  const unsigned high = static_cast<unsigned>(std::max(a, b));
  close_from(3, low - 1);
  close_from(low + 1, high - 1);
  close_from(high + 1, ~0U);
}

// ---- the watcher: between fork and exec only async-signal-safe calls, and
// no allocation. What it needs is made before the fork.

struct Plan {
  int own_end = -1;
  int program_fd = -1;  // a pidfd of the new program, or -1 without pidfds
  pid_t program = -1;
  const char* staged = nullptr;
  const char* target = nullptr;
  char* const* argv = nullptr;
  char* const* again_envp = nullptr;
  long long deadline_ms = 0;
  long long grace_ms = 0;
};

void say(const char* text) noexcept {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  while (n > 0) {
    const ssize_t w = ::write(2, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

long long now_ms() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The parent of a process, from /proc/<pid>/stat; -1 when it cannot be read.
pid_t parent_of(const char* pid_text) noexcept {
  char path[64] = "/proc/";
  std::size_t at = 6;
  for (const char* c = pid_text; *c != '\0' && at < sizeof path - 8; ++c) path[at++] = *c;
  for (const char* c = "/stat"; *c != '\0'; ++c) path[at++] = *c;
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char stat[512];
  ssize_t n;
  do n = ::read(fd, stat, sizeof stat - 1);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return -1;
  stat[n] = '\0';
  // "<pid> (<name>) <state> <ppid> ...": the name may hold anything, even ")".
  const char* p = nullptr;
  for (ssize_t i = n - 1; i >= 0; --i)
    if (stat[i] == ')') {
      p = stat + i;
      break;
    }
  if (p == nullptr || p[1] != ' ' || p[2] == '\0' || p[3] != ' ') return -1;
  pid_t ppid = 0;
  for (p += 4; *p >= '0' && *p <= '9'; ++p) ppid = ppid * 10 + (*p - '0');
  return ppid;
}

// The program and every process it started, stopped first so that none starts
// another meanwhile, then killed. The watcher itself is no descendant of it.
void end_program(pid_t program) noexcept {
  static std::array<pid_t, 1024> tree;
  std::size_t count = 0;
  tree[count++] = program;
  ::kill(program, SIGSTOP);
  const auto known = [&](pid_t p) { return std::find(tree.begin(), tree.begin() + count, p) != tree.begin() + count; };
  for (bool grew = true; grew && count < tree.size();) {
    grew = false;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) break;
    alignas(8) char buf[16384];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, proc, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        const auto* d = reinterpret_cast<const dirent64*>(buf + off);
        off += d->d_reclen;
        if (d->d_name[0] < '1' || d->d_name[0] > '9') continue;
        pid_t pid = 0;
        for (const char* c = d->d_name; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
        if (pid == ::getpid() || known(pid) || !known(parent_of(d->d_name)) || count >= tree.size()) continue;
        ::kill(pid, SIGSTOP);
        tree[count++] = pid;
        grew = true;
      }
    }
    ::close(proc);
  }
  for (std::size_t i = 0; i < count; ++i) ::kill(tree[i], SIGKILL);
}

// The new version did not take: once it has gone entirely (its
// single-instance lock with it), the installed executable starts again.
[[noreturn]] void start_installed(const Plan& plan) noexcept {
  if (plan.program_fd >= 0) {
    pollfd p{plan.program_fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {}
  }
  ::unlink(plan.staged);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.target, plan.argv, plan.again_envp);
  _exit(127);
}

[[noreturn]] void put_in_place(const Plan& plan) noexcept {
  if (::rename(plan.staged, plan.target) == 0) {
    say("updater: the new version is in place\n");
    _exit(0);
  }
  say("updater: the new version runs but could not take the installed one's name\n");
  _exit(1);
}

// Waits for the new program's word until the deadline; once its main page
// runs, for the grace period in which it must not end or fail.
[[noreturn]] void watch(const Plan& plan) noexcept {
  close_all_but(plan.own_end, plan.program_fd);
  long long until = now_ms() + plan.deadline_ms;
  bool runs = false;
  bool talking = true;
  for (;;) {
    pollfd fds[2] = {{plan.program_fd, POLLIN, 0}, {talking ? plan.own_end : -1, POLLIN, 0}};
    const long long left = std::max(0LL, until - now_ms());
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) _exit(1);  // unwatched, the staged file goes at the next start
    if (talking && fds[1].revents != 0) {
      char said = 0;
      const ssize_t n = ::read(plan.own_end, &said, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) {
        // Its end closed: the program has ended, or says nothing more.
        talking = false;
        if (plan.program_fd < 0) {
          say("updater: the new version ended before it was confirmed\n");
          start_installed(plan);
        }
        continue;
      }
      if (said == EXEC_FAILED) _exit(1);  // the old program goes on and removes the staged file
      if (said == PAGE_RUNS && !runs) {
        runs = true;
        until = now_ms() + plan.grace_ms;
      } else if (said == PAGE_FAILED) {
        say("updater: the new version's page failed; it was ended\n");
        end_program(plan.program);
        start_installed(plan);
      } else if (said == EXITING) {
        if (runs) put_in_place(plan);
        // Closed before its page ran: the update goes, and nothing starts again.
        ::unlink(plan.staged);
        _exit(1);
      }
      continue;
    }
    if (fds[0].revents != 0) {
      say("updater: the new version ended before it was confirmed\n");
      start_installed(plan);
    }
    if (ready == 0) {
      if (runs) put_in_place(plan);
      say("updater: the new version's page did not run in time; it was ended\n");
      end_program(plan.program);
      start_installed(plan);
    }
  }
}

// The watcher is the program's grandchild, not its child: it waits for no one
// to reap it, and is not taken for something the program started.
[[noreturn]] void start_watcher(const Plan& plan) noexcept {
  const pid_t watcher = ::fork();
  if (watcher == 0) watch(plan);
  _exit(watcher < 0 ? 1 : 0);
}

}  // namespace

std::string download_root(const std::string& root) {
  if (!root.empty()) return root;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

PrivateDir::PrivateDir(const std::string& root) {
  const std::string templ = (fs::path(download_root(root)) / DOWNLOAD_PREFIX).string() + "XXXXXX";
  // A later start's clean-up may take a folder between its making and its
  // locking; another is made then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string made = templ;
    if (::mkdtemp(made.data()) == nullptr) {  // mode 0700
      error_ = sys_error("cannot create a download folder");
      return;
    }
    const int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat held {};
    struct stat named {};
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::lstat(made.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
      path_ = made;
      lock_ = fd;
      return;
    }
    if (fd >= 0) ::close(fd);
    ::rmdir(made.c_str());
  }
  error_ = "cannot create a download folder: another start keeps removing it";
}

PrivateDir::~PrivateDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  ::close(lock_);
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
  // Locked until it has its name, so that a clean-up at another start leaves it.
  files::Fd held;
  const auto copy = [&](int out) -> Status {
    held = files::Fd(::dup(out));
    if (!held.ok() || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return Error{files::system_error()};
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

namespace {

// Removes the entry when it is this user's, of the kind wanted, and no running
// program holds its lock.
bool remove_unheld(const fs::path& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return false;
  files::Fd held(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return false;
  std::error_code ec;
  return folder ? fs::remove_all(path, ec) > 0 && !ec : ::unlink(path.c_str()) == 0;
}

// The names that mkdtemp and mkostemp made from prefix in the folder.
std::vector<fs::path> made_from(const fs::path& folder, std::string_view prefix) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + TEMP_SUFFIX && name.starts_with(prefix)) found.push_back(it->path());
  }
  return found;
}

}  // namespace

int remove_leftovers(const std::string& target, const std::string& temp_root) {
  int removed = 0;
  if (!target.empty()) {
    const fs::path staged(staged_path(target));
    // files::replace_file writes the copy as "." + name + ".XXXXXX" beside it.
    for (const auto& partial : made_from(staged.parent_path(), "." + staged.filename().string() + "."))
      if (remove_unheld(partial, false)) ++removed;
    struct stat st {};
    if (::lstat(staged.c_str(), &st) == 0 && S_ISREG(st.st_mode) && files::remove_file(staged.string()).ok()) ++removed;
  }
  for (const auto& folder : made_from(download_root(temp_root), DOWNLOAD_PREFIX))
    if (remove_unheld(folder, true)) ++removed;
  return removed;
}

std::string hand_over(const std::string& target, const std::string& version, const Watch& watch) {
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
  // Opened now, while this process runs: the watcher learns of its end from it.
  files::Fd self(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));

  // Everything the watcher needs is made before the fork.
  std::vector<std::string> args = own_arguments(target);
  std::vector<std::string> again = own_environment();
  again.push_back(std::string(NOT_STARTED_VAR) + "=" + version);
  const auto argv = pointers(args);
  const auto again_envp = pointers(again);
  Plan plan;
  plan.own_end = watcher_end.get();
  plan.program_fd = self.get();
  plan.program = ::getpid();
  plan.staged = staged.c_str();
  plan.target = target.c_str();
  plan.argv = argv.data();
  plan.again_envp = again_envp.data();
  plan.deadline_ms = watch.deadline.count();
  plan.grace_ms = watch.grace.count();

  std::fflush(nullptr);
  const pid_t starter = ::fork();
  if (starter < 0) return give_up(sys_error("cannot start the new executable"));
  if (starter == 0) start_watcher(plan);
  int started = 0;
  while (::waitpid(starter, &started, 0) < 0 && errno == EINTR) {}
  (void)watcher_end.close();
  (void)self.close();
  if (!WIFEXITED(started) || WEXITSTATUS(started) != 0) return give_up("cannot start the update's watcher");

  std::vector<std::string> env = own_environment();
  env.push_back(std::string(CONFIRM_VAR) + "=" + std::string(PROTOCOL) + std::to_string(program_end.get()));
  const auto envp = pointers(env);
  ::fcntl(program_end.get(), F_SETFD, 0);  // the one descriptor the new program keeps
  ::execve(staged.c_str(), argv.data(), envp.data());

  const std::string why = sys_error("cannot start the new executable");
  ::send(program_end.get(), &EXEC_FAILED, 1, MSG_NOSIGNAL);
  (void)program_end.close();
  return give_up(why);
}

namespace {

// Where an end through exit() is said, once.
std::atomic<int> exit_fd{-1};

void say_exiting() noexcept {
  const int fd = exit_fd.exchange(-1);
  if (fd >= 0) (void)::send(fd, &EXITING, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

Confirmation::Confirmation(Confirmation&& other) noexcept : fd_(other.fd_), legacy_(other.legacy_) { other.fd_ = -1; }

Confirmation& Confirmation::operator=(Confirmation&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(legacy_, other.legacy_);
  return *this;
}

Confirmation::~Confirmation() {
  if (fd_ < 0) return;
  int expected = fd_;
  exit_fd.compare_exchange_strong(expected, -1);
  ::close(fd_);
}

std::optional<Confirmation> Confirmation::from_environment() {
  const char* value = std::getenv(CONFIRM_VAR);
  if (value == nullptr) return std::nullopt;
  const std::string whole(value);
  ::unsetenv(CONFIRM_VAR);
  std::string_view text(whole);
  const bool legacy = !text.starts_with(PROTOCOL);
  if (!legacy) text.remove_prefix(PROTOCOL.size());
  // The legacy form names its watcher after the descriptor.
  const auto fd_text = legacy ? text.substr(0, text.find(':')) : text;
  int fd = -1;
  if (fd_text.empty() ||
      std::from_chars(fd_text.data(), fd_text.data() + fd_text.size(), fd).ptr != fd_text.data() + fd_text.size() ||
      fd < 0)
    return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // The pages' processes must not hold it: the watcher learns of this program's end from it.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Confirmation(fd, legacy);
}

void Confirmation::say(char what) const {
  if (fd_ >= 0) (void)::send(fd_, &what, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Confirmation::page_runs() { say(legacy_ ? LEGACY_CONFIRMED : PAGE_RUNS); }

void Confirmation::page_failed() {
  if (!legacy_) say(PAGE_FAILED);
}

void Confirmation::say_when_exiting() {
  if (legacy_ || fd_ < 0) return;
  static const bool registered = std::atexit(say_exiting) == 0;
  if (registered) exit_fd = fd_;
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
