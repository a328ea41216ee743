/*
 * Gives work a thread and a list entry, which stays until a later start or a drain joins it. mu_
 * guards the list, the count and the ended marks. Draining sets the stop flag, wakes whoever
 * sleeps in rest and joins until the list is empty.
 */
#include "framework/workers.hpp"

#include <system_error>
#include <utility>

namespace sw::fw {

Workers::~Workers() { drain(); }

void Workers::start(std::function<void()> fn) {
  auto work = std::make_shared<std::function<void()>>(std::move(fn));
  std::unique_lock lock(mu_);
  join_ended();
  const auto entry = threads_.emplace(threads_.end());
  ++running_;
  try {
    entry->thread = std::thread([this, entry, work]() mutable noexcept {
      here_ = &stopping_;
      try {
        (*work)();
      } catch (...) {
        // The work answers its own failures; nothing is left to tell.
      }
      work.reset();  // what the work holds goes before it counts as ended
      const std::lock_guard ended(mu_);
      entry->ended = true;
      --running_;
      changed_.notify_all();
    });
    work.reset();
  } catch (const std::system_error&) {
    threads_.erase(entry);
    --running_;
    // Unlocked first, because the work may itself call start or running.
    lock.unlock();
    try {
      (*work)();
    } catch (...) {}
  }
}

// A worker marks its entry as its last step under mu_, so the join here waits only for the thread
// to exit.
void Workers::join_ended() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->ended) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t Workers::running() const {
  const std::lock_guard lock(mu_);
  return running_;
}

bool Workers::rest(std::chrono::milliseconds time) {
  std::unique_lock lock(mu_);
  return !changed_.wait_for(lock, time, [this] { return stopping_.load(); });
}

void Workers::drain() {
  {
    const std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (;;) {
    std::list<Thread> batch;
    {
      const std::lock_guard lock(mu_);
      if (threads_.empty()) return;
      // Moved out so that the joins run without mu_, which an ending worker needs; splicing keeps
      // its iterator to the entry valid.
      batch.splice(batch.end(), threads_);
    }
    for (auto& t : batch)
      if (t.thread.joinable()) t.thread.join();
  }
}

}  // namespace sw::fw
