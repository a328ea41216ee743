// The fatal stop of start-up, in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "lib/run.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

TEST(Run, NoRoomForTheContextThreadStopsWithStatus101) {
  // The child caps its own address space with RLIMIT_AS, so a sanitized build skips the test
  // before anything is forked.
  if (SANITIZED) GTEST_SKIP() << "the sanitizer's own mappings need the address space this test takes away";
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  // fork copies whatever stdio still buffers, and the child could print it a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(err[1], 2);
    // The first number in statm is the total mapped size in pages: 5000 pages of 4096 bytes give
    // 20480000, and the limit becomes 22577152.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // Just above what the process maps now: no 8 MiB stack fits.
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (2u << 20);
    const rlimit lim{limit, limit};
    ::setrlimit(RLIMIT_AS, &lim);
    sw::run();
    ::_exit(0);
  }
  ::close(err[1]);
  // With the parent's write end closed, read returns 0 once the child has gone.
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(err[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 101) << text;
  EXPECT_TRUE(text.starts_with("unable to create thread with 8MiB stack: ")) << text;
}

}  // namespace
