// The gate of a plug-in object: one call at a time, re-entry on one thread,
// waits that let other calls in, and a close that waits for the calls in
// flight and refuses the rest.
#include "platform/call_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Tesk::Platform {
namespace {

using std::chrono::steady_clock;

// Yields until `done()` or ten seconds have passed; false then.
template <class Done>
bool Eventually(Done done) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Unguarded counters that only the gate protects: a second call inside at
// the same time shows as an overlap (and as a race under ThreadSanitizer).
TEST(CallGate, LetsOneCallInAtATime) {
  CallGate gate;
  int inside = 0;
  int overlaps = 0;
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(gate.Enter());
        if (++inside != 1) ++overlaps;
        ++total;
        // Re-entry on the holding thread goes straight in.
        ASSERT_TRUE(gate.Enter());
        EXPECT_TRUE(gate.HeldByCurrentThread());
        gate.Leave();
        --inside;
        gate.Leave();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(total, 4 * 20000);
  EXPECT_FALSE(gate.HeldByCurrentThread());
}

// While the holder waits on the outside, another call runs; the holder then
// takes back every hold it had.
TEST(CallGate, SuspendLetsAnotherCallRunAndResumeTakesEveryHoldBack) {
  CallGate gate;
  ASSERT_TRUE(gate.Enter());
  ASSERT_TRUE(gate.Enter());
  std::atomic<bool> otherRan{false};
  std::thread other([&] {
    ASSERT_TRUE(gate.Enter());
    otherRan = true;
    gate.Leave();
  });
  const uint32_t holds = gate.Suspend();
  EXPECT_EQ(holds, 2u);
  EXPECT_FALSE(gate.HeldByCurrentThread());
  EXPECT_TRUE(Eventually([&] { return otherRan.load(); }));
  other.join();
  gate.Resume(holds);
  EXPECT_TRUE(gate.HeldByCurrentThread());
  gate.Leave();
  EXPECT_TRUE(gate.HeldByCurrentThread());
  gate.Leave();
  EXPECT_FALSE(gate.HeldByCurrentThread());
  // A thread that holds nothing suspends nothing.
  EXPECT_EQ(gate.Suspend(), 0u);
  gate.Resume(0);
}

// A call waits for what another call brings about; several waiters do not
// keep each other awake, and each sees the state it waited for.
TEST(CallGate, WaitUntilRunsWhileOtherCallsChangeTheState) {
  CallGate gate;
  int stage = 0;  // guarded by the gate
  std::vector<std::thread> waiters;
  std::atomic<int> done{0};
  for (int w = 0; w < 3; ++w) {
    waiters.emplace_back([&] {
      ASSERT_TRUE(gate.Enter());
      gate.WaitUntil([&] { return stage == 2; });
      EXPECT_EQ(stage, 2);
      gate.Leave();
      done.fetch_add(1);
    });
  }
  for (int step = 1; step <= 2; ++step) {
    ASSERT_TRUE(gate.Enter());
    ++stage;
    gate.Leave();
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(done.load(), 3);
}

// A call that changes the state and then waits itself, without leaving,
// still wakes the calls waiting for that change.
TEST(CallGate, AChangeFollowedByAWaitWakesTheWaiters) {
  CallGate gate;
  int count = 0;    // guarded by the gate
  bool go = false;  // guarded by the gate
  std::atomic<bool> waiterDone{false};
  std::thread waiter([&] {
    ASSERT_TRUE(gate.Enter());
    gate.WaitUntil([&] { return count == 2; });
    gate.Leave();
    waiterDone = true;
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&] {
      ASSERT_TRUE(gate.Enter());
      ++count;
      gate.WaitUntil([&] { return go; });
      gate.Leave();
    });
  }
  const bool woken = Eventually([&] { return waiterDone.load(); });
  ASSERT_TRUE(gate.Enter());
  go = true;
  gate.Leave();
  waiter.join();
  for (std::thread& worker : workers) worker.join();
  EXPECT_TRUE(woken) << "the waiter slept through both changes";
}

// Close waits for a call suspended on the outside; a call that comes while
// the gate closes, and every call after, is refused.
TEST(CallGate, CloseWaitsForCallsInFlightAndRefusesTheRest) {
  CallGate gate;
  std::atomic<bool> suspended{false};
  std::atomic<bool> answer{false};
  std::atomic<bool> finished{false};
  std::thread waiting([&] {
    ASSERT_TRUE(gate.Enter());
    const uint32_t holds = gate.Suspend();
    suspended = true;
    while (!answer.load()) std::this_thread::yield();  // the outside answers
    gate.Resume(holds);
    finished = true;
    gate.Leave();
  });
  ASSERT_TRUE(Eventually([&] { return suspended.load(); }));

  std::atomic<bool> holding{false};
  std::atomic<bool> draining{false};
  std::atomic<bool> finishedBeforeClosed{false};
  std::thread closing([&] {
    ASSERT_TRUE(gate.Enter());
    holding = true;
    draining = true;
    gate.CloseAndDrain();
    finishedBeforeClosed = finished.load();
  });
  ASSERT_TRUE(Eventually([&] { return holding.load(); }));
  std::atomic<int> late{-1};
  std::thread lateCall([&] { late = gate.Enter() ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return draining.load(); }));
  // Time for a faulty close to return before the outside answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  answer = true;
  closing.join();
  lateCall.join();
  waiting.join();
  EXPECT_TRUE(finishedBeforeClosed.load());
  EXPECT_EQ(late.load(), 0);
  EXPECT_FALSE(gate.Enter());
  EXPECT_FALSE(gate.HeldByCurrentThread());
}

}  // namespace
}  // namespace Tesk::Platform
