// Work off the main thread, owned by the application: every piece of work runs
// on a thread of its own, the application counts what runs, and once its loop
// has ended it drains them: it asks the work to stop, which breaks off any
// request made on a worker, and waits for every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace sw::fw {

class Workers {
 public:
  Workers() = default;
  ~Workers();  // drains
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs fn on a worker; when no thread can start, runs it here instead. What
  // fn throws goes no further.
  void start(std::function<void()> fn);

  // start(), for a value to wait on: the future holds what fn gives or throws.
  template <class Fn>
  std::future<std::invoke_result_t<Fn&>> run(Fn fn) {
    using T = std::invoke_result_t<Fn&>;
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    start([promise, fn = std::move(fn)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          fn();
          promise->set_value();
        } else {
          promise->set_value(fn());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return future;
  }

  // How many pieces of work have started and not yet ended.
  std::size_t running() const;

  // Waits this long, or less once draining has begun; false when it has.
  bool rest(std::chrono::milliseconds time);

  // Asks every piece of work to stop and waits until all have ended, also those
  // that started meanwhile. Called from the main thread, never from a worker.
  void drain();

  // True on a worker whose owner is draining: what it waits on should end.
  static bool stopping_here() {
    const std::atomic<bool>* stop = here_;
    return stop != nullptr && stop->load();
  }

 private:
  struct Thread {
    std::thread thread;
    bool ended = false;
  };

  void join_ended();  // with mu_ held

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::list<Thread> threads_;
  std::size_t running_ = 0;
  std::atomic<bool> stopping_{false};
  // The stop flag of the Workers whose thread this is.
  static inline thread_local const std::atomic<bool>* here_ = nullptr;
};

}  // namespace sw::fw
