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
  // touch nothing of the caller's.
  struct Shared {
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<char> made;
    std::exception_ptr failure;
    const std::function<void(size_t)>* body = nullptr;
    size_t count = 0;
    int active = 0;
    bool stop = false;
    // The index the caller waits for, if any: a finished call wakes it only when it is that one
    // or failed, instead of at every index.
    size_t awaited = SIZE_MAX;

    // Runs unclaimed indices until none is left or the caller stopped.
    void Claim() {
      for (size_t i; (i = next++) < count;) {
        {
          std::lock_guard<std::mutex> guard(lock);
          if (stop) return;
        }
        std::exception_ptr thrown;
        try {
          (*body)(i);
        } catch (...) {
          thrown = std::current_exception();
        }
        bool wake = false;
        {
          std::lock_guard<std::mutex> guard(lock);
          made[i] = 1;
          if (thrown && !failure) failure = thrown;
          wake = i == awaited || thrown;
        }
        if (wake) changed.notify_all();
      }
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->made.assign(count, 0);
  shared->body = &body;
  shared->count = count;
  CWorkerPool& pool = Instance();
  helpers = std::min({helpers, count - 1, size_t(pool.GetSize())});
  for (size_t h = 0; h < helpers; ++h)
    pool.Submit([shared] {
      {
        std::lock_guard<std::mutex> guard(shared->lock);
        if (shared->stop) return;
        ++shared->active;
      }
      shared->Claim();
      {
        std::lock_guard<std::mutex> guard(shared->lock);
        --shared->active;
      }
      shared->changed.notify_all();
    });
  auto finish = [&shared] {
    std::unique_lock<std::mutex> guard(shared->lock);
    shared->stop = true;
    shared->changed.wait(guard, [&shared] { return shared->active == 0; });
  };
  try {
    for (size_t i = 0; i < count; ++i) {
      for (;;) {
        {
          std::lock_guard<std::mutex> guard(shared->lock);
          if (shared->failure) std::rethrow_exception(shared->failure);
          if (shared->made[i]) break;
        }
        if (const size_t j = shared->next++; j < count) {
          body(j);
          std::lock_guard<std::mutex> guard(shared->lock);
          shared->made[j] = 1;
          continue;
        }
        std::unique_lock<std::mutex> guard(shared->lock);
        shared->awaited = i;
        shared->changed.wait(guard, [&] { return shared->made[i] != 0 || shared->failure; });
        shared->awaited = SIZE_MAX;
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
  const size_t helpers = size_t(std::max(0, Instance().GetSize()));
  const size_t bands = std::min(size_t(rows), helpers + 1);
  ForEach(bands, helpers, [&](size_t band) {
    body(int(size_t(rows) * band / bands), int(size_t(rows) * (band + 1) / bands));
  });
}

}  // namespace win32
