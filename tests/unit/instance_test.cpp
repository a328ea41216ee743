// The single-instance guard: a later start of the same user brings the running
// program forward; a process of another user cannot.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "framework/gtk/gtk.instance.hpp"
#include "support/shell.hpp"

namespace {

using sw::fw::gtk::SingleInstance;

// Connects to the abstract socket from a child process, as uid when given; gives
// whether the connection was made.
bool knock(const std::string& name, std::optional<uid_t> uid) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    ::usleep(200000);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  // The running instance answers on this thread's main context meanwhile.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 40; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SingleInstance, OnlyAStartOfTheSameUserBringsTheWindowForward) {
  sw::test::TempDir profile;
  SingleInstance running(profile.path().string());
  ASSERT_TRUE(running.primary());
  int presented = 0;
  running.listen([&] { ++presented; });

  SingleInstance later(profile.path().string());
  EXPECT_FALSE(later.primary());
  EXPECT_EQ(later.socket_name(), running.socket_name());
  ASSERT_TRUE(knock(running.socket_name(), std::nullopt));
  EXPECT_EQ(presented, 1);

  if (::geteuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
  testing::internal::CaptureStderr();
  ASSERT_TRUE(knock(running.socket_name(), 65534));  // nobody
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(presented, 1) << "a process of another user brought the window forward";
  EXPECT_NE(report.find("refused a start by another user"), std::string::npos) << report;
}

}  // namespace
