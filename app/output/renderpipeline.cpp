#include "output/renderpipeline.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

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

// Between pages nothing is handed back: up to the largest size mapped on its own, page buffers
// come from the heap and it is not trimmed. Afterwards the thresholds are those the allocator's
// own adjustment reaches after freeing a page, and what is free goes back.
void PageMemoryHold(bool hold) {
#if defined(__GLIBC__)
  constexpr int kLargestInHeap = 32 << 20;
  std::lock_guard<std::mutex> lock(g_holdLock);
  if (hold && g_holds++ == 0) {
    mallopt(M_MMAP_THRESHOLD, kLargestInHeap);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  } else if (!hold && --g_holds == 0) {
    mallopt(M_TRIM_THRESHOLD, 2 * kLargestInHeap);
    malloc_trim(0);
  }
#else
  (void)hold;
#endif
}

}  // namespace

int CRenderPipeline::GetDepth() {
  const int depth = g_depth;
  if (depth >= 0) return depth;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  return cores <= 1 ? 0 : std::clamp(cores / 2, 1, 4);
}

void CRenderPipeline::SetDepth(int depth) { g_depth = depth < 0 ? -1 : depth; }

CRenderPipeline::CRenderPipeline() { PageMemoryHold(true); }

CRenderPipeline::~CRenderPipeline() {
  DropAll();
  PageMemoryHold(false);
}

bool CRenderPipeline::Add(std::unique_ptr<Step> step) {
  const int depth = GetDepth();
  if (depth == 0 && m_entries.empty()) {
    std::exception_ptr failure;
    try {
      step->Run();
    } catch (...) {
      failure = std::current_exception();
    }
    return step->Finish(failure);
  }
  Step* running = step.get();
  m_entries.push_back({std::move(step), std::async(std::launch::async, [running] { running->Run(); })});
  bool ok = true;
  while (ok && m_entries.size() > size_t(depth)) ok = FinishOldest();
  return ok;
}

bool CRenderPipeline::FinishOldest() {
  Entry entry = std::move(m_entries.front());
  m_entries.pop_front();
  std::exception_ptr failure;
  try {
    entry.done.get();
  } catch (...) {
    failure = std::current_exception();
  }
  if (entry.step->Finish(failure)) return true;
  DropAll();
  return false;
}

bool CRenderPipeline::FinishAll() {
  while (!m_entries.empty())
    if (!FinishOldest()) return false;
  return true;
}

void CRenderPipeline::DropAll() {
  for (Entry& entry : m_entries)
    if (entry.done.valid()) entry.done.wait();
  m_entries.clear();
}

bool CRenderPipeline::Any(const std::function<bool(const Step&)>& test) const {
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&](const Entry& entry) { return test(*entry.step); });
}
