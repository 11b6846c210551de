#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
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

// Calls slow enough that the caller runs out of indices to take and waits for ones still being
// made on the workers: an index is taken only once its call has returned, with what it wrote.
TEST(WorkerPool, CallerWaitingForIndicesMadeElsewhereTakesThemWhenMade) {
  for (int round = 0; round < 10; ++round) {
    const size_t count = 24;
    std::vector<size_t> written(count, 0);
    std::vector<size_t> taken;
    CWorkerPool::ForEach(
        count, 8,
        [&](size_t i) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          written[i] = i + 1;
        },
        [&](size_t i) {
          EXPECT_EQ(i + 1, written[i]) << round;
          taken.push_back(i);
        });
    EXPECT_EQ(count, taken.size()) << round;
  }
}

// The bands cover every row once, without empty bands, with fewer rows than workers too.
TEST(WorkerPool, BandsCoverEveryRowOnce) {
  for (const int rows : {0, 1, 3, 1000}) {
    std::vector<std::atomic<int>> covered(size_t(std::max(rows, 1)));
    std::atomic<int> empty{0};
    CWorkerPool::ForEachBand(rows, [&](int first, int last) {
      if (first >= last) ++empty;
      for (int y = first; y < last; ++y) ++covered[size_t(y)];
    });
    EXPECT_EQ(0, empty.load()) << rows;
    for (int y = 0; y < rows; ++y) EXPECT_EQ(1, covered[size_t(y)].load()) << rows << " " << y;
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
  // A call failing on a worker while the caller takes the ones before it: the failed index and
  // those after it are never taken, whichever thread made them.
  for (int round = 0; round < 20; ++round) {
    std::atomic<size_t> reached{0};
    EXPECT_THROW(CWorkerPool::ForEach(
                     40, 8,
                     [](size_t i) {
                       if (i == 20) throw std::runtime_error("made");
                       std::this_thread::sleep_for(std::chrono::microseconds(20));
                     },
                     [&](size_t i) { reached = std::max(reached.load(), i + 1); }),
                 std::runtime_error);
    EXPECT_LE(reached.load(), size_t(20)) << round;
  }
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

// Helpers join a ForEach only while work is left for them, but with plenty left every worker
// asked for does: the first calls can only return once the caller and all of them are inside
// one at the same time.
TEST(WorkerPool, ForEachWithWorkLeftGetsEveryHelperGoing) {
  const int hands = CWorkerPool::Instance().GetSize() + 1;
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> inside{0};
    std::atomic<bool> met{false}, over{false};
    CWorkerPool::ForEach(size_t(hands) * 64, size_t(hands - 1), [&](size_t) {
      if (over.load()) return;
      ++inside;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (inside.load() < hands && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      if (inside.load() >= hands) met = true;
      over = true;
    });
    ASSERT_TRUE(met.load()) << "round " << round << ": " << inside.load() << " of " << hands;
  }
}

// When ForEach returns or throws, no call is still running on a worker and none starts later:
// the callers' bodies and what they touch live on the caller's stack. Calls slow enough that the
// helpers are still inside theirs when the caller finishes, or stops at a throw.
TEST(WorkerPool, NoCallRunsAfterForEachReturns) {
  for (const bool stopped : {false, true}) {
    for (int round = 0; round < 20; ++round) {
      std::atomic<int> inside{0};
      std::atomic<bool> returned{false};
      std::atomic<int> late{0};
      const auto body = [&](size_t) {
        if (returned.load()) ++late;
        ++inside;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        --inside;
      };
      try {
        CWorkerPool::ForEach(32, 8, body, [&](size_t i) {
          if (stopped && i == 1) throw std::runtime_error("taken");
        });
      } catch (const std::runtime_error&) {
      }
      returned = true;
      EXPECT_EQ(0, inside.load()) << stopped << " round " << round;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_EQ(0, late.load()) << stopped << " round " << round;
    }
  }
}

}  // namespace

namespace {

using win32::CWorkerPool;

// Workers busy with a task, or about to take a queued one, are not idle; once the work is done
// every worker is again.
TEST(WorkerPool, IdleCountsOnlyWorkersWithNothingToTake) {
  CWorkerPool& pool = CWorkerPool::Instance();
  const auto settle = [&pool](int expected) {
    for (int i = 0; i < 10000 && pool.GetIdleCount() != expected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pool.GetIdleCount();
  };
  EXPECT_EQ(pool.GetSize(), settle(pool.GetSize()));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // One task more than there are workers: the last stays queued.
  for (int t = 0; t <= pool.GetSize(); ++t) pool.Submit([released] { released.wait(); });
  EXPECT_EQ(0, pool.GetIdleCount());
  release.set_value();
  EXPECT_EQ(pool.GetSize(), settle(pool.GetSize()));
}

// Tasks queued together, from one thread or from several at once, get every worker going: each
// round's tasks can only finish once all of them run at the same time, so a worker left asleep
// with tasks queued shows as a round that never meets.
TEST(WorkerPool, TasksQueuedTogetherWakeEveryWorker) {
  CWorkerPool& pool = CWorkerPool::Instance();
  const int size = pool.GetSize();
  for (const int submitters : {1, 3}) {
    for (int round = 0; round < 50; ++round) {
      std::atomic<int> started{0}, met{0}, done{0};
      const auto task = [&] {
        ++started;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started.load() < size && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        if (started.load() >= size) ++met;
        ++done;
      };
      std::vector<std::thread> threads;
      for (int s = 0; s < submitters; ++s)
        threads.emplace_back([&, s] {
          for (int t = s; t < size; t += submitters) pool.Submit(task);
        });
      for (std::thread& thread : threads) thread.join();
      while (done.load() < size) std::this_thread::yield();
      ASSERT_EQ(size, met.load()) << submitters << " submitting, round " << round;
    }
  }
}

}  // namespace
