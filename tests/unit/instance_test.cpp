// The single-instance guard: a later start of the same user brings the running
// program forward; no other user can take the start over or be let in.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "framework/gtk/gtk.instance.hpp"
#include "support/shell.hpp"

namespace {

using sw::fw::gtk::SingleInstance;

// A private profile folder, as the backend makes it before the guard.
struct PrivateProfile {
  sw::test::TempDir dir;
  std::string path() const { return dir.path().string(); }
  PrivateProfile() { std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all); }
};

// Runs the main context until pred() holds; fails after 30 s instead of hanging.
bool run_until(const std::function<bool()>& pred) {
  bool late = false;
  const guint timer = g_timeout_add_seconds(
      30,
      [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &late);
  while (!pred() && !late) g_main_context_iteration(nullptr, TRUE);
  if (!late) g_source_remove(timer);
  return pred();
}

// Runs what is ready on the main context now, without waiting.
void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {}
}

sockaddr_un unix_address(const std::string& path, bool abstract, socklen_t& len) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + (abstract ? 1 : 0), path.data(), path.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
  return addr;
}

// In a child process of that uid: 0 when it could bind or connect to the path.
int as_user(uid_t uid, const std::string& path, bool bind_it) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t len = 0;
    const sockaddr_un addr = unix_address(path, false, len);
    const auto* a = reinterpret_cast<const sockaddr*>(&addr);
    ::_exit(fd >= 0 && (bind_it ? ::bind(fd, a, len) : ::connect(fd, a, len)) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, ALaterStartOfTheSameUserBringsTheWindowForward) {
  PrivateProfile profile;
  SingleInstance running(profile.path());
  ASSERT_TRUE(running.primary());
  int presented = 0;
  ASSERT_TRUE(running.listen([&] { ++presented; }));
  EXPECT_EQ(running.socket_path(), profile.path() + "/instance.sock");

  SingleInstance later(profile.path());
  EXPECT_FALSE(later.primary());
  ASSERT_TRUE(later.ask_to_present());
  EXPECT_TRUE(run_until([&] { return presented == 1; }));
}

// Another user used to bind the abstract name first and receive every later
// start; a socket a crashed run left behind must not stop the next one either.
TEST(SingleInstance, ASquattedNameOrAStaleSocketDoesNotTakeTheStartOver) {
  PrivateProfile profile;
  const std::string path = profile.path() + "/instance.sock";
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, profile.path().c_str(), -1);
  const std::string old_name = "scribwell-" + std::string(digest).substr(0, 32);
  g_free(digest);
  const int squatter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  socklen_t len = 0;
  sockaddr_un addr = unix_address(old_name, true, len);
  ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(squatter, 8), 0);
  const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  addr = unix_address(path, false, len);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ::close(stale);  // the file stays, with nobody listening

  int presented = 0;
  {
    SingleInstance running(profile.path());
    ASSERT_TRUE(running.primary());
    ASSERT_TRUE(running.listen([&] { ++presented; }));
    SingleInstance later(profile.path());
    ASSERT_FALSE(later.primary());
    ASSERT_TRUE(later.ask_to_present());
    EXPECT_TRUE(run_until([&] { return presented == 1; }));
    EXPECT_LT(::accept(squatter, nullptr, nullptr), 0) << "the squatter received the start";
  }
  ::close(squatter);
  EXPECT_FALSE(std::filesystem::exists(path)) << "the socket goes with the instance";
}

TEST(SingleInstance, WhenTheListenerCannotBeMadeItIsSaid) {
  // Longer than a socket address can hold.
  PrivateProfile base;
  const std::string deep = base.path() + "/" + std::string(120, 'p');
  ASSERT_TRUE(std::filesystem::create_directory(deep));
  SingleInstance running(deep);
  ASSERT_TRUE(running.primary());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(running.listen([] {}));
  SingleInstance later(deep);
  EXPECT_FALSE(later.ask_to_present());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("instance listener failed"), std::string::npos) << said;
  EXPECT_NE(said.find("handing over to the running instance failed"), std::string::npos) << said;
}

TEST(SingleInstance, AnotherUserCanNeitherReachNorTakeTheSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
  PrivateProfile profile;
  SingleInstance running(profile.path());
  int presented = 0;
  ASSERT_TRUE(running.listen([&] { ++presented; }));
  EXPECT_EQ(as_user(65534, running.socket_path(), false), 1) << "nobody connected";
  EXPECT_EQ(as_user(65534, profile.path() + "/other.sock", true), 1) << "nobody made a socket in the profile";
  drain();
  EXPECT_EQ(presented, 0);
}

}  // namespace
