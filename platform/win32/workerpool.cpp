#include "win32/workerpool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace win32 {

namespace {

thread_local bool t_poolWorker = false;

}  // namespace

struct CWorkerPool::Impl {
  std::mutex lock;
  std::condition_variable queued;
  std::deque<std::function<void()>> tasks;
  // Workers inside the wait for a task, under the lock.
  int waiting = 0;
  // Workers woken that have not yet come out of their wait. Waking a worker costs the waker a
  // call into the system: a caller queuing several tasks at once wakes one worker only, and each
  // worker that takes a task wakes up to two more while tasks are left for them, so the calls are
  // spread over the workers instead of all made by the thread that queued them, and all are at
  // work after a few rounds of waking.
  int woken = 0;

  // Under the lock: how many more workers to wake for the tasks left, up to most.
  int ToWake(int most) const {
    return std::max(0, std::min({most, int(tasks.size()) - woken, waiting - woken}));
  }

  void Work() {
    t_poolWorker = true;
    for (;;) {
      std::function<void()> task;
      int wake = 0;
      {
        std::unique_lock<std::mutex> guard(lock);
        while (tasks.empty()) {
          ++waiting;
          queued.wait(guard);
          --waiting;
          if (woken > 0) --woken;
        }
        task = std::move(tasks.front());
        tasks.pop_front();
        wake = ToWake(2);
        woken += wake;
      }
      for (int i = 0; i < wake; ++i) queued.notify_one();
      task();
    }
  }
};

CWorkerPool::CWorkerPool(int size) : m_impl(new Impl), m_size(size) {
  // The workers wait for tasks until the process ends; nothing is left for them to tidy.
  for (int i = 0; i < size; ++i) std::thread([impl = m_impl] { impl->Work(); }).detach();
}

int UsableCores() {
  static const int cores = [] {
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return all;
    return std::clamp(CPU_COUNT(&mask), 1, all);
  }();
  return cores;
}

CWorkerPool& CWorkerPool::Instance() {
  static CWorkerPool* pool = new CWorkerPool(UsableCores());
  return *pool;
}

void CWorkerPool::Submit(std::function<void()> task) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->tasks.push_back(std::move(task));
    if (m_impl->woken == 0 && m_impl->ToWake(1) > 0) {
      m_impl->woken = 1;
      wake = true;
    }
  }
  if (wake) m_impl->queued.notify_one();
}

bool CWorkerPool::IsWorkerThread() { return t_poolWorker; }

int CWorkerPool::GetIdleCount() const {
  std::lock_guard<std::mutex> guard(m_impl->lock);
  return std::max(0, m_impl->waiting - int(m_impl->tasks.size()));
}

void CWorkerPool::ForEach(size_t count, size_t helpers, const std::function<void(size_t)>& body,
                          const std::function<void(size_t)>& taken) {
  if (count == 0) return;
  // Shared with helpers that may start only after the call returned: those find it stopped and
  // touch nothing of the caller's. An index made is marked without the lock: the calls are often
  // short, and every thread taking one lock twice a call queued them on it. The lock is only for
  // waiting: for an index, for a failure or for the helpers to leave.
  struct Shared {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    // The index the caller waits for, if any: a finished call wakes it only when it is that one
    // or failed, instead of at every index.
    std::atomic<size_t> awaited{SIZE_MAX};
    std::unique_ptr<std::atomic<char>[]> made;
    std::mutex lock;
    std::condition_variable changed;
    std::exception_ptr failure;
    const std::function<void(size_t)>* body = nullptr;
    size_t count = 0;
    int active = 0;

    // Marks index i made. The mark and the caller's record of the index it waits for are both
    // sequentially consistent, so either the caller sees the mark before it sleeps or this sees
    // it waiting and wakes it.
    void Made(size_t i) {
      made[i].store(1);
      if (awaited.load() == i) {
        { std::lock_guard<std::mutex> guard(lock); }
        changed.notify_all();
      }
    }

    // Runs unclaimed indices until none is left or the caller stopped.
    void Claim() {
      for (size_t i; (i = next++) < count;) {
        if (stop.load(std::memory_order_acquire)) return;
        try {
          (*body)(i);
        } catch (...) {
          {
            std::lock_guard<std::mutex> guard(lock);
            if (!failure) failure = std::current_exception();
            failed.store(true);
            made[i].store(1);
          }
          changed.notify_all();
          continue;
        }
        Made(i);
      }
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->made.reset(new std::atomic<char>[count]());
  shared->body = &body;
  shared->count = count;
  CWorkerPool& pool = Instance();
  helpers = std::min({helpers, count - 1, size_t(pool.GetSize())});
  for (size_t h = 0; h < helpers; ++h)
    pool.Submit([shared] {
      // Nothing left to claim: a helper that started late need not take the lock.
      if (shared->next.load(std::memory_order_relaxed) >= shared->count) return;
      {
        std::lock_guard<std::mutex> guard(shared->lock);
        if (shared->stop.load(std::memory_order_relaxed)) return;
        ++shared->active;
      }
      shared->Claim();
      bool last = false;
      {
        std::lock_guard<std::mutex> guard(shared->lock);
        // Only the caller's finish waits for the helpers to leave.
        last = --shared->active == 0 && shared->stop.load(std::memory_order_relaxed);
      }
      if (last) shared->changed.notify_all();
    });
  auto finish = [&shared] {
    std::unique_lock<std::mutex> guard(shared->lock);
    shared->stop.store(true, std::memory_order_release);
    shared->changed.wait(guard, [&shared] { return shared->active == 0; });
  };
  const auto failure = [&shared] {
    std::lock_guard<std::mutex> guard(shared->lock);
    std::rethrow_exception(shared->failure);
  };
  try {
    for (size_t i = 0; i < count; ++i) {
      for (;;) {
        // A failed index is marked made after the failure: read in this order, it is never taken.
        const bool made = shared->made[i].load() != 0;
        if (shared->failed.load()) failure();
        if (made) break;
        if (const size_t j = shared->next++; j < count) {
          body(j);
          shared->made[j].store(1, std::memory_order_release);
          continue;
        }
        std::unique_lock<std::mutex> guard(shared->lock);
        shared->awaited.store(i);
        shared->changed.wait(guard, [&] { return shared->made[i].load() != 0 || shared->failed.load(); });
        shared->awaited.store(SIZE_MAX);
      }
      if (taken) taken(i);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void CWorkerPool::ForEachBand(int rows, const std::function<void(int first, int last)>& body) {
  if (rows <= 0) return;
  constexpr size_t kBands = 2;
  const size_t helpers = size_t(std::max(0, Instance().GetSize()));
  const size_t bands = std::min({size_t(rows), helpers + 1, kBands});
  ForEach(bands, helpers, [&](size_t band) {
    body(int(size_t(rows) * band / bands), int(size_t(rows) * (band + 1) / bands));
  });
}

}  // namespace win32
