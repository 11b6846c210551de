#include "vexadriver/records/recordheap.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXA_RECORD_POOLS 0
#else
#define VEXA_RECORD_POOLS 1
#endif

namespace qel::recordheap {

void* MapHugeRegion(std::size_t bytes) {
  const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const auto aligned = (begin + kHugePage - 1) & ~static_cast<std::uintptr_t>(kHugePage - 1);
  if (aligned > begin) ::munmap(raw, aligned - begin);
  const std::uintptr_t tail = begin + size + kHugePage - (aligned + size);
  if (tail) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void UnmapHugeRegion(void* region, std::size_t bytes) {
  ::munmap(region, (bytes + kHugePage - 1) / kHugePage * kHugePage);
}

#if VEXA_RECORD_POOLS
namespace {

// Larger blocks (long values, long attribute lists) come from the ordinary heap.
constexpr std::size_t kLargestPooled = 1024;

// Hands the pools their chunks out of 2 MiB regions advised for huge pages; the pools keep every
// chunk until they go, so nothing is given back before the regions are unmapped together.
class HugeRegions : public std::pmr::memory_resource {
 public:
  ~HugeRegions() override {
    for (const auto& [region, bytes] : m_regions) UnmapHugeRegion(region, bytes);
  }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    std::lock_guard<std::mutex> guard(m_lock);
    std::size_t skip = (alignment - reinterpret_cast<std::uintptr_t>(m_next) % alignment) % alignment;
    if (!m_next || skip + bytes > m_left) {
      const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
      void* region = Map(size);
      m_next = static_cast<char*>(region);
      m_left = size;
      skip = 0;
    }
    void* block = m_next + skip;
    m_next += skip + bytes;
    m_left -= skip + bytes;
    return block;
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

  void* Map(std::size_t size) {
    void* region = MapHugeRegion(size);
    m_regions.emplace_back(region, size);
    return region;
  }

  std::mutex m_lock;
  std::vector<std::pair<void*, std::size_t>> m_regions;
  char* m_next = nullptr;
  std::size_t m_left = 0;
};

struct Heap {
  HugeRegions regions;
  std::pmr::synchronized_pool_resource pools{std::pmr::pool_options{0, kLargestPooled}, &regions};
  // Blocks handed out and not yet freed: the heap goes with the library only when none is left.
  std::atomic<std::size_t> live{0};
};

Heap*& HeapSlot() {
  static Heap* heap = new Heap;
  return heap;
}

Heap& TheHeap() {
  Heap*& heap = HeapSlot();
  // Only a use after the library's own end gets here with none: it keeps a new one.
  if (!heap) heap = new Heap;
  return *heap;
}

struct HeapOwner {
  HeapOwner() { HeapSlot(); }
  ~HeapOwner() {
    Heap*& heap = HeapSlot();
    if (!heap || heap->live.load() != 0) return;
    delete heap;
    heap = nullptr;
  }
} g_heapOwner;

}  // namespace

void* Allocate(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > kLargestPooled) return ::operator new(bytes);
  Heap& heap = TheHeap();
  void* block = heap.pools.allocate(bytes, alignof(std::max_align_t));
  heap.live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void Free(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes == 0) bytes = 1;
  if (bytes > kLargestPooled) return ::operator delete(block);
  Heap& heap = TheHeap();
  heap.pools.deallocate(block, bytes, alignof(std::max_align_t));
  heap.live.fetch_sub(1, std::memory_order_relaxed);
}

#else

// Under the sanitizers every block is the heap's own, so that they check each one.
void* Allocate(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes); }
void Free(void* block, std::size_t) { ::operator delete(block); }

#endif

}  // namespace qel::recordheap
