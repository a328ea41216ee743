// The application's one way to run work off the main thread: counted while it
// runs, drained at the end, and a request on a worker breaks off when it drains.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/net/client.hpp"
#include "framework/workers.hpp"
#include "support/http_fake.hpp"

namespace {

namespace net = sw::fw::net;
using namespace std::chrono_literals;

// A gate the test opens; workers wait at it and say that they arrived.
struct Gate {
  std::mutex mu;
  std::condition_variable changed;
  // Guarded by mu like open, and only ever raised, so wait_for(n) counts arrivals since the gate
  // was made, not workers still waiting.
  int arrived = 0;
  bool open = false;
  void pass() {
    std::unique_lock lock(mu);
    ++arrived;
    changed.notify_all();
    // The predicate covers spurious wake-ups and an already open gate: once open is true, a late
    // caller passes without blocking.
    changed.wait(lock, [this] { return open; });
  }
  // Gives up with false after 30 seconds, so a piece that never starts fails the test instead of
  // hanging it.
  bool wait_for(int n) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, 30s, [&] { return arrived >= n; });
  }
  void release() {
    const std::lock_guard lock(mu);
    open = true;
    changed.notify_all();
  }
};

TEST(Workers, EachPieceRunsBesideTheOthersAndIsCountedUntilItEnds) {
  sw::fw::Workers workers;
  Gate gate;
  const auto caller = std::this_thread::get_id();
  auto first = workers.run([&] {
    gate.pass();
    return std::this_thread::get_id();
  });
  auto second = workers.run([&] {
    gate.pass();
    return 2;
  });
  workers.start([&] {
    gate.pass();
    throw std::runtime_error("goes no further");
  });
  // Stays clear of the gate, which is why three arrivals are awaited although four pieces were
  // handed over.
  auto failing = workers.run([]() -> int { throw std::runtime_error("kept for the caller"); });
  ASSERT_TRUE(gate.wait_for(3)) << "the pieces did not run side by side";
  // At least three, since the failing piece may or may not have been counted out by now.
  EXPECT_GE(workers.running(), 3u);
  gate.release();
  EXPECT_NE(first.get(), caller);
  EXPECT_EQ(second.get(), 2);
  EXPECT_THROW(failing.get(), std::runtime_error);
  workers.drain();
  EXPECT_EQ(workers.running(), 0u);
}

TEST(Workers, DrainingBreaksOffARequestMadeOnAWorker) {
  sw::test::HttpFake server;
  std::mutex mu;
  std::condition_variable arrived;
  bool in = false;
  server.on("/silent", [&](const sw::test::FakeRequest&) {
    {
      const std::lock_guard lock(mu);
      in = true;
    }
    arrived.notify_all();
    sw::test::FakeResponse r = sw::test::FakeResponse::text("too late");
    r.delay = 120s;
    return r;
  });
  net::Request req;
  req.url = server.url("/silent");
  // The second limit matches the server's 120s delay, so the drain should end the request long
  // before either runs out.
  req.limits = {10s, 120s};

  sw::fw::Workers workers;
  // Starts as true so that the later EXPECT_FALSE can pass only if the worker wrote to it.
  bool stopped_here = true;
  auto answer = workers.run([&] {
    stopped_here = sw::fw::Workers::stopping_here();
    return net::perform(req);
  });
  {
    std::unique_lock lock(mu);
    // Draining before the request reached the server would not test breaking off one in flight.
    ASSERT_TRUE(arrived.wait_for(lock, 30s, [&] { return in; }));
  }
  workers.drain();
  // get() comes before stopped_here is read, because the worker writes that variable without a
  // lock.
  const auto reply = answer.get();
  EXPECT_FALSE(stopped_here);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().cause, net::Cause::Cancelled) << reply.error().message;
  EXPECT_FALSE(sw::fw::Workers::stopping_here()) << "the main thread is no worker";
}

TEST(Workers, RestEndsWhenTheWorkersDrain) {
  sw::fw::Workers workers;
  EXPECT_TRUE(workers.rest(1ms));
  Gate gate;
  auto rested = workers.run([&] {
    gate.pass();
    return workers.rest(120s);
  });
  // Shows that the piece is running before the drain; whether it has already entered rest is left
  // open, and false is expected both ways.
  ASSERT_TRUE(gate.wait_for(1));
  gate.release();
  workers.drain();
  EXPECT_FALSE(rested.get());
  EXPECT_FALSE(workers.rest(120s));
}

}  // namespace
