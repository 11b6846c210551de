#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "win32/workerpool.h"

namespace {

using win32::CWorkerPool;

// Every index is made once, on any thread, and taken on the caller's thread in order.
TEST(WorkerPool, ForEachMakesEachOnceAndTakesThemInOrder) {
  for (const size_t count : {size_t(0), size_t(1), size_t(7), size_t(200)}) {
    std::vector<std::atomic<int>> made(count);
    std::vector<size_t> taken;
    CWorkerPool::ForEach(
        count, 8, [&](size_t i) { ++made[i]; },
        [&](size_t i) {
          EXPECT_EQ(1, made[i].load()) << i;
          taken.push_back(i);
        });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(1, made[i].load()) << i;
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    EXPECT_EQ(order, taken) << count;
  }
}

// Every worker busy with a task that itself waits for a ForEach: the callers make the work
// themselves instead of waiting for a free worker.
TEST(WorkerPool, NestedForEachOnEveryWorkerFinishes) {
  CWorkerPool& pool = CWorkerPool::Instance();
  const int tasks = pool.GetSize() * 2;
  std::vector<std::promise<long>> sums(static_cast<size_t>(tasks));
  for (int t = 0; t < tasks; ++t)
    pool.Submit([&sums, t] {
      EXPECT_TRUE(CWorkerPool::IsWorkerThread());
      std::atomic<long> sum{0};
      CWorkerPool::ForEach(100, 8, [&](size_t i) { sum += long(i); });
      sums[size_t(t)].set_value(sum);
    });
  for (auto& sum : sums) EXPECT_EQ(4950, sum.get_future().get());
  EXPECT_FALSE(CWorkerPool::IsWorkerThread());
}

// What a call or a taking throws stops the rest and comes out of ForEach; the pool goes on.
TEST(WorkerPool, ThrownStopsForEach) {
  EXPECT_THROW(CWorkerPool::ForEach(50, 8,
                                    [](size_t i) {
                                      if (i == 20) throw std::runtime_error("made");
                                    }),
               std::runtime_error);
  std::atomic<int> takenAfter{0};
  EXPECT_THROW(CWorkerPool::ForEach(
                   50, 8, [](size_t) {},
                   [&](size_t i) {
                     if (i > 3) ++takenAfter;
                     if (i == 3) throw std::logic_error("taken");
                   }),
               std::logic_error);
  EXPECT_EQ(0, takenAfter.load());
  std::atomic<int> made{0};
  CWorkerPool::ForEach(10, 8, [&](size_t) { ++made; });
  EXPECT_EQ(10, made.load());
}

// A task waiting in ForEach for the call its helper makes lends its core: with every other core
// busy until a task queued after them all has run, that task still runs and everything ends.
// (Without the lending the waits below give up, and the test fails instead of hanging.)
TEST(WorkerPool, ATaskWaitingInForEachLetsTheQueueRun) {
  CWorkerPool& pool = CWorkerPool::Instance();
  const int slots = pool.GetSize();
  if (slots < 2) GTEST_SKIP() << "one core";
  std::mutex lock;
  std::condition_variable changed;
  bool helperStarted = false, released = false;
  int blocking = 0, gaveUp = 0;
  const auto waitForRelease = [&] {
    std::unique_lock<std::mutex> guard(lock);
    if (!changed.wait_for(guard, std::chrono::seconds(10), [&] { return released; })) ++gaveUp;
  };
  std::promise<void> waiterDone;
  pool.Submit([&] {
    CWorkerPool::ForEach(2, 1, [&](size_t i) {
      std::unique_lock<std::mutex> guard(lock);
      if (i == 0) {
        // The caller's own call ends once the helper holds the other; the caller then waits.
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return helperStarted; });
        return;
      }
      helperStarted = true;
      changed.notify_all();
      guard.unlock();
      waitForRelease();
    });
    waiterDone.set_value();
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return helperStarted; }));
  }
  std::vector<std::promise<void>> blockersDone(static_cast<size_t>(slots - 2));
  for (auto& done : blockersDone)
    pool.Submit([&] {
      {
        std::lock_guard<std::mutex> guard(lock);
        ++blocking;
      }
      changed.notify_all();
      waitForRelease();
      done.set_value();
    });
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return blocking == slots - 2; }));
  }
  pool.Submit([&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      released = true;
    }
    changed.notify_all();
  });
  waiterDone.get_future().get();
  for (auto& done : blockersDone) done.get_future().get();
  EXPECT_EQ(0, gaveUp);
}

}  // namespace
