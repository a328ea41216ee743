// Main-loop hand-off and the failure report of the C boundaries.
#include <glib.h>

#include <cstdio>
#include <thread>

#include "g_handle.hpp"

namespace sw::fw::gtk {

namespace {

std::thread::id main_thread_id = std::this_thread::get_id();  // the thread that loads the program

gboolean run_posted(gpointer data) noexcept {
  auto* fn = static_cast<std::function<void()>*>(data);
  guard("posted task", [&] { (*fn)(); });
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void report_failure(const char* where, const char* what) noexcept {
  std::fprintf(stderr, "scribwell: %s failed: %s\n", where, what);
}

void post_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void set_main_thread() { main_thread_id = std::this_thread::get_id(); }

}  // namespace sw::fw::gtk
