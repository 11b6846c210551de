#include "output/renderpipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "afx/gdi.h"
#include "imaging/drawingland.h"
#include "win32/workerpool.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::atomic<int> g_depth{-1};

#if defined(__GLIBC__)
// A page's buffers (its canvas, its decoded pictures, the copy that is encoded: tens of
// megabytes each) are made on one thread and freed on another. With an arena per thread they
// fall in heaps of at most 64 MB that go back to the system once empty, so every page
// first-touches fresh memory, which on some machines costs more than drawing the page; in one
// arena the next page takes them warm. Set as the program loads: the limit holds only while no
// more arenas were made than the allocator's default allows before it fixes the limit.
[[maybe_unused]] const bool g_oneArena = mallopt(M_ARENA_MAX, 1) == 1;
#endif

std::mutex g_holdLock;
int g_holds = 0;

#if defined(__GLIBC__)
// Trimming hands back the free pieces inside the heap, which splits its large pages: a run after
// a trim faults on nearly every piece it takes, far more than on fresh memory. So the heap a run
// leaves is handed back only once no run has begun for a while: jobs printed one after another
// take it warm, and an idle program does not sit on it.
class CIdleHeapTrim {
 public:
  static constexpr std::chrono::seconds kIdle{20};

  ~CIdleHeapTrim() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  // Called under g_holdLock as the last run lets go of its heap, and as a run begins.
  void Arm() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_due = std::chrono::steady_clock::now() + kIdle;
    m_armed = true;
    if (!m_thread.joinable()) {
      try {
        m_thread = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        m_armed = false;  // without a thread the heap stays as it is, as between runs
        return;
      }
    }
    m_changed.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_armed = false;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_quit) {
      if (!m_armed) {
        m_changed.wait(guard);
        continue;
      }
      const auto due = m_due;
      if (m_changed.wait_until(guard, due) != std::cv_status::timeout || m_quit || !m_armed ||
          m_due != due)
        continue;
      m_armed = false;
      guard.unlock();
      {
        std::lock_guard<std::mutex> holds(g_holdLock);
        if (g_holds == 0) malloc_trim(0);
      }
      guard.lock();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::thread m_thread;
  std::chrono::steady_clock::time_point m_due;
  bool m_armed = false;
  bool m_quit = false;
};

CIdleHeapTrim& IdleHeapTrim() {
  static CIdleHeapTrim trim;
  return trim;
}
#endif

// Between pages nothing is handed back: up to the largest size mapped on its own, page buffers
// come from the heap and it is not trimmed. Afterwards the thresholds are those the allocator's
// own adjustment reaches after freeing a page, and what is free goes back.
void PageMemoryHold(bool hold) {
  afx::HoldPageBuffers(hold);
#if defined(__GLIBC__)
  constexpr int kLargestInHeap = 32 << 20;
  std::lock_guard<std::mutex> lock(g_holdLock);
  if (hold && g_holds++ == 0) {
    IdleHeapTrim().Disarm();
    mallopt(M_MMAP_THRESHOLD, kLargestInHeap);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  } else if (!hold && --g_holds == 0) {
    mallopt(M_TRIM_THRESHOLD, 2 * kLargestInHeap);
    IdleHeapTrim().Arm();
  }
#else
  (void)hold;
#endif
}

}  // namespace

// A step queued on the pool: it is run there unless the pipeline dropped it first.
struct CRenderPipeline::Pending {
  std::mutex lock;
  std::condition_variable changed;
  std::exception_ptr failure;
  std::atomic<bool> dropped{false};
  bool done = false;

  void Wait() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return done; });
  }
};

void CRenderPipeline::Step::WhenReady(std::function<void()> start) {
  win32::CWorkerPool::Instance().Submit(std::move(start));
}

int CRenderPipeline::GetDepth() {
  const int depth = g_depth;
  if (depth >= 0) return depth;
  const int cores = win32::UsableCores();
  // The pictures of each page are made on all cores already, but a page's landing and encoding
  // run on one: a page in flight for every two cores keeps them busy. Each holds its canvas and
  // decoded pictures (about 130 MB for an 8 x 10 page of four camera pictures at 300 dpi).
  return cores <= 1 ? 0 : std::clamp(cores / 2, 1, 4);
}

void CRenderPipeline::SetDepth(int depth) { g_depth = depth < 0 ? -1 : depth; }

CRenderPipeline::CRenderPipeline() { PageMemoryHold(true); }

CRenderPipeline::~CRenderPipeline() {
  DropAll();
  PageMemoryHold(false);
}

bool CRenderPipeline::Add(std::unique_ptr<Step> step) {
  // On a worker of the pool the step runs here: waiting for another worker could wait for ever.
  const int depth = win32::CWorkerPool::IsWorkerThread() ? 0 : GetDepth();
  m_draining = depth == 0 && m_entries.empty();
  if (m_draining) {
    std::exception_ptr failure;
    try {
      step->Run();
    } catch (...) {
      failure = std::current_exception();
    }
    return step->Finish(failure);
  }
  Step* running = step.get();
  auto pending = std::make_shared<Pending>();
  // Kept before it can start: once handed on, the step may run at any time, so it must not be
  // dropped by a failure to keep it.
  m_entries.push_back({std::move(step), pending});
  try {
    running->WhenReady([running, pending] {
      std::exception_ptr failure;
      if (!pending->dropped) try {
          running->Run();
        } catch (...) {
          failure = std::current_exception();
        }
      {
        std::lock_guard<std::mutex> guard(pending->lock);
        pending->failure = failure;
        pending->done = true;
      }
      pending->changed.notify_all();
    });
  } catch (...) {
    // Not handed on: nothing will run it.
    m_entries.pop_back();
    throw;
  }
  bool ok = true;
  while (ok && m_entries.size() > size_t(depth)) ok = FinishOldest();
  return ok;
}

bool CRenderPipeline::FinishOldest() {
  Entry entry = std::move(m_entries.front());
  m_entries.pop_front();
  entry.pending->Wait();
  if (entry.step->Finish(entry.pending->failure)) return true;
  DropAll();
  return false;
}

bool CRenderPipeline::FinishAll() {
  m_draining = true;
  // Nothing is drawn meanwhile: the pages in flight may spread their last pictures over the pool.
  const yvoImage::CDrawingSpread spread;
  while (!m_entries.empty())
    if (!FinishOldest()) return false;
  return true;
}

void CRenderPipeline::DropAll() {
  // Steps not yet started are not run: a cancelled print stops after the pages being drawn.
  for (Entry& entry : m_entries) entry.pending->dropped = true;
  for (Entry& entry : m_entries) entry.pending->Wait();
  m_entries.clear();
}

bool CRenderPipeline::Any(const std::function<bool(const Step&)>& test) const {
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&](const Entry& entry) { return test(*entry.step); });
}
