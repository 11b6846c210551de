#include "win32/workerpool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <atomic>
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

// A thread sleeps on a word of its own until another changes it: a wake reaches the one thread
// meant, which then needs no lock to learn why it was woken.
void SleepWhile(std::atomic<int>& word, int value) {
  static_assert(sizeof(std::atomic<int>) == sizeof(int));
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void WakeAll(std::atomic<int>& word) {
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

struct CWorkerPool::Impl {
  // A worker's own place: the task handed to it while it sleeps, and the word it sleeps on.
  struct Slot {
    enum : int { kIdle = 0, kSleeping = 1, kHanded = 2 };
    std::atomic<int> state{kIdle};
    std::function<void()> task;
  };

  std::mutex lock;
  std::deque<std::function<void()>> tasks;
  // Workers with nothing to do, the last to come first: its stack and the task's data are the
  // likeliest still in a cache. Under the lock.
  std::vector<Slot*> idle;
  // Workers handed a task that have not yet woken. Waking a worker costs the waker a call into
  // the system: a caller queuing several tasks at once hands one to a worker only, and each
  // worker woken hands up to two more of those left to sleeping workers, so the calls are spread
  // over the workers instead of all made by the thread that queued them, and all are at work
  // after a few rounds of waking. Under the lock; while it is above zero, a queued task with an
  // idle worker left is someone's to hand on.
  int woken = 0;

  // Under the lock: hands up to `most` queued tasks to idle workers, who are woken by Wake after
  // the lock is let go.
  int HandOn(int most, Slot** handed) {
    int n = 0;
    while (n < most && !tasks.empty() && !idle.empty()) {
      Slot* slot = idle.back();
      idle.pop_back();
      slot->task = std::move(tasks.front());
      tasks.pop_front();
      handed[n++] = slot;
    }
    woken += n;
    return n;
  }

  // A worker that had not yet gone to sleep sees its task without a call into the system.
  static void Wake(Slot* slot) {
    if (slot->state.exchange(Slot::kHanded, std::memory_order_acq_rel) == Slot::kSleeping) WakeAll(slot->state);
  }

  void Work() {
    t_poolWorker = true;
    Slot me;
    std::function<void()> task;
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(lock);
        if (!tasks.empty()) {
          task = std::move(tasks.front());
          tasks.pop_front();
        } else {
          me.state.store(Slot::kIdle, std::memory_order_relaxed);
          idle.push_back(&me);
        }
      }
      if (!task) {
        for (int state; (state = me.state.load(std::memory_order_acquire)) != Slot::kHanded;) {
          if (state == Slot::kIdle &&
              !me.state.compare_exchange_weak(state, Slot::kSleeping, std::memory_order_acquire))
            continue;
          SleepWhile(me.state, Slot::kSleeping);
        }
        task = std::move(me.task);
        me.task = nullptr;
        Slot* handed[2];
        int n;
        {
          std::lock_guard<std::mutex> guard(lock);
          --woken;
          n = HandOn(2, handed);
        }
        for (int i = 0; i < n; ++i) Wake(handed[i]);
      }
      task();
      task = nullptr;
    }
  }
};

CWorkerPool::CWorkerPool(int size) : m_impl(new Impl), m_size(size) {
  m_impl->idle.reserve(size_t(std::max(0, size)));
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
  Impl::Slot* handed = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->tasks.push_back(std::move(task));
    if (m_impl->woken == 0 && m_impl->HandOn(1, &handed) == 0) handed = nullptr;
  }
  if (handed) Impl::Wake(handed);
}

bool CWorkerPool::IsWorkerThread() { return t_poolWorker; }

int CWorkerPool::GetIdleCount() const {
  std::lock_guard<std::mutex> guard(m_impl->lock);
  return std::max(0, int(m_impl->idle.size()) - int(m_impl->tasks.size()));
}

void CWorkerPool::ForEach(size_t count, size_t helpers, const std::function<void(size_t)>& body,
                          const std::function<void(size_t)>& taken) {
  if (count == 0) return;
  // Shared with helpers that may start only after the call returned: those find it stopped and
  // touch nothing of the caller's. An index made is marked without a lock: the calls are often
  // short, and every thread taking one lock twice a call queued them on it. The caller sleeps on
  // words of its own, woken only when the index it waits for is made, a call failed, or the last
  // helper left its finish.
  struct Shared {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    // The index the caller waits for, if any: a finished call wakes it only when it is that one
    // or failed, instead of at every index.
    std::atomic<size_t> awaited{SIZE_MAX};
    // What the caller sleeps on while it waits for an index: changed before every wake, so a
    // wake between the caller's last look and its sleep is not lost.
    std::atomic<int> signal{0};
    // Helpers at work; the caller's finish sleeps on it.
    std::atomic<int> active{0};
    // Helpers that may yet be queued, and threads at the indices or on their way (the caller too).
    std::atomic<size_t> recruits{0};
    std::atomic<size_t> hands{1};
    std::unique_ptr<std::atomic<char>[]> made;
    std::mutex lock;
    std::exception_ptr failure;
    const std::function<void(size_t)>* body = nullptr;
    size_t count = 0;

    void WakeCaller() {
      signal.fetch_add(1);
      WakeAll(signal);
    }

    // Marks index i made. The mark and the caller's record of the index it waits for are both
    // sequentially consistent, so either the caller sees the mark before it sleeps or this sees
    // it waiting and wakes it.
    void Made(size_t i) {
      made[i].store(1);
      if (awaited.load() == i) WakeCaller();
    }

    // Queues up to `most` more helpers while more indices are left than threads are at them or
    // on their way: a worker woken costs its waker a call into the system and itself a sleep
    // afterwards, wasted when it comes only to find every index taken. A helper that starts
    // recruits up to two more, so that all are at work after a few rounds, as in the pool's own
    // waking.
    static void Recruit(const std::shared_ptr<Shared>& self, int most) {
      for (; most > 0; --most) {
        const size_t taken = std::min(self->next.load(std::memory_order_relaxed), self->count);
        if (self->count - taken <= self->hands.load(std::memory_order_relaxed)) return;
        size_t left = self->recruits.load(std::memory_order_relaxed);
        do {
          if (left == 0) return;
        } while (!self->recruits.compare_exchange_weak(left, left - 1, std::memory_order_relaxed));
        self->hands.fetch_add(1, std::memory_order_relaxed);
        Instance().Submit([self] { Help(self); });
      }
    }

    static void Help(const std::shared_ptr<Shared>& self) {
      // Nothing left to claim: a helper that started late touches nothing more.
      if (self->next.load(std::memory_order_relaxed) >= self->count || self->stop.load(std::memory_order_relaxed))
        return;
      // Counted in before it looks at stop, both sequentially consistent: either the caller's
      // finish sees it at work and waits, or it sees the caller stopped.
      self->active.fetch_add(1);
      if (!self->stop.load()) {
        Recruit(self, 2);
        self->Claim();
      }
      // Only the caller's finish waits for the helpers to leave.
      if (self->active.fetch_sub(1) == 1 && self->stop.load()) WakeAll(self->active);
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
          }
          failed.store(true);
          made[i].store(1);
          WakeCaller();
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
  helpers = std::min({helpers, count - 1, size_t(Instance().GetSize())});
  shared->recruits.store(helpers, std::memory_order_relaxed);
  Shared::Recruit(shared, 1);
  auto finish = [&shared] {
    shared->stop.store(true);
    for (int active; (active = shared->active.load()) != 0;) SleepWhile(shared->active, active);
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
        const int seen = shared->signal.load();
        shared->awaited.store(i);
        if (shared->made[i].load() == 0 && !shared->failed.load()) SleepWhile(shared->signal, seen);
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
