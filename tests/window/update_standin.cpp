// A new version for the updater's window tests, signed and offered by their
// update server. It plays the part that SW_STANDIN names:
//   hang   starts a process of its own and waits for ever without a word, as
//          a version that hangs before its windows exist;
//   crash  says that its main page runs, then crashes at once.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "framework/updater/install.hpp"

int main() {
  auto confirmation = sw::fw::install::Confirmation::from_environment();
  const char* part = std::getenv("SW_STANDIN");
  if (confirmation && part != nullptr && std::strcmp(part, "crash") == 0) {
    confirmation->page_runs();
    std::abort();
  }
  if (::fork() == 0)
    for (;;) ::pause();
  for (;;) ::pause();
}
