#include "vexadriver/records/recordheap.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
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
// Blocks are cut to 8-byte steps and aligned to 8: no record type asks for more.
constexpr std::size_t kStep = 8;
constexpr std::size_t kClasses = kLargestPooled / kStep;
static_assert(kClasses % 64 == 0);
// What a reading thread takes from the heap at a time.
constexpr std::size_t kSpan = std::size_t(16) << 10;

std::size_t Rounded(std::size_t bytes) { return (bytes + kStep - 1) & ~(kStep - 1); }

struct FreeBlock {
  FreeBlock* next;
};

// Freed blocks of one size are kept in this many lists, so that as many threads reading at once
// can each take a list of their own.
constexpr unsigned kStripes = 8;

// The list a freed block goes to, by where it lies: blocks of every size from one stretch of
// memory go to lists of the same number, so that a record read into freed memory finds its
// attributes' blocks near it, as they were when cut.
unsigned StripeOf(const void* block) {
  return unsigned(reinterpret_cast<std::uintptr_t>(block) >> 16) % kStripes;
}

// Blocks are cut one after another from 2 MiB regions advised for huge pages, each exactly its
// size rounded to 8 bytes, so a reloaded batch's records lie packed in as few fresh pages as
// their bytes need. A freed block waits in a list of its size for the next block of that size,
// or for a reading thread to cut smaller blocks from it; the regions go only with the heap.
struct Heap {
  ~Heap() {
    for (const auto& [region, bytes] : regions) UnmapHugeRegion(region, bytes);
  }

  // Called with the lock held.
  void* Cut(std::size_t bytes) {
    if (bytes > left) {
      // The rest of the region goes to the lists, so none of it is lost.
      Keep(next, left);
      void* region = MapHugeRegion(kHugePage);
      regions.emplace_back(region, kHugePage);
      next = static_cast<char*>(region);
      left = kHugePage;
    }
    void* block = next;
    next += bytes;
    left -= bytes;
    return block;
  }

  // Lists an unused piece as blocks; called with the lock held.
  void Keep(char* piece, std::size_t bytes) {
    while (bytes >= kStep) {
      const std::size_t size = std::min(bytes, kLargestPooled);
      Push(piece, size);
      piece += size;
      bytes -= size;
    }
  }

  // The lists of one size; called with the lock held, as are all below but Listed.
  struct Lists {
    FreeBlock* heads[kStripes] = {};
    FreeBlock* tails[kStripes] = {};
    // The lists that hold blocks, one bit each.
    std::uint32_t filled = 0;
  };

  void Push(void* block, std::size_t size) {
    const std::size_t index = size / kStep - 1;
    Lists& of = lists[index];
    const unsigned stripe = StripeOf(block);
    FreeBlock*& head = of.heads[stripe];
    if (!head) of.tails[stripe] = static_cast<FreeBlock*>(block);
    head = ::new (block) FreeBlock{head};
    Fill(index, stripe);
  }

  void* Pop(std::size_t size) { return PopAt(size / kStep - 1); }

  FreeBlock* PopAt(std::size_t index) {
    Lists& of = lists[index];
    if (!of.filled) return nullptr;
    const unsigned stripe = unsigned(__builtin_ctz(of.filled));
    FreeBlock* block = of.heads[stripe];
    of.heads[stripe] = block->next;
    if (!block->next) Empty(index, stripe);
    return block;
  }

  // One whole list of one size and its last block, for a reading thread to use up without the
  // lock; null when none of the size is listed. The other lists stay for other threads.
  FreeBlock* TakeList(std::size_t index, FreeBlock*& last) {
    Lists& of = lists[index];
    if (!of.filled) return nullptr;
    const unsigned stripe = unsigned(__builtin_ctz(of.filled));
    FreeBlock* list = of.heads[stripe];
    last = of.tails[stripe];
    of.heads[stripe] = nullptr;
    Empty(index, stripe);
    return list;
  }

  // Gives a list back whole (last its last block), into an empty list of its size where there
  // is one, else after the end of one: no block is walked.
  void GiveList(std::size_t index, FreeBlock* list, FreeBlock* last) {
    if (!list) return;
    Lists& of = lists[index];
    constexpr std::uint32_t kAll = (std::uint32_t(1) << kStripes) - 1;
    if (const std::uint32_t empty = ~of.filled & kAll) {
      const unsigned stripe = unsigned(__builtin_ctz(empty));
      of.heads[stripe] = list;
      of.tails[stripe] = last;
      Fill(index, stripe);
    } else {
      const unsigned stripe = StripeOf(list);
      of.tails[stripe]->next = list;
      of.tails[stripe] = last;
    }
  }

  void Fill(std::size_t index, unsigned stripe) {
    lists[index].filled |= std::uint32_t(1) << stripe;
    Mark(index, true);
  }

  void Empty(std::size_t index, unsigned stripe) {
    Lists& of = lists[index];
    of.tails[stripe] = nullptr;
    of.filled &= ~(std::uint32_t(1) << stripe);
    if (!of.filled) Mark(index, false);
  }

  // Whether blocks of the size are listed; read without the lock as a hint only.
  bool Listed(std::size_t index) const {
    return (listed[index / 64].load(std::memory_order_relaxed) >> (index % 64)) & 1;
  }

  // Called with the lock held.
  void Mark(std::size_t index, bool on) {
    std::atomic<std::uint64_t>& word = listed[index / 64];
    const std::uint64_t bit = std::uint64_t(1) << (index % 64);
    const std::uint64_t bits = word.load(std::memory_order_relaxed);
    word.store(on ? bits | bit : bits & ~bit, std::memory_order_relaxed);
  }

  // The largest free block of at least `bytes` and its size; null when there is none.
  void* PopLargest(std::size_t bytes, std::size_t& size) {
    const std::size_t lowest = bytes / kStep - 1;
    for (std::size_t word = kClasses / 64; word-- > 0;) {
      const std::uint64_t bits = listed[word].load(std::memory_order_relaxed);
      if (!bits) continue;
      const std::size_t index = word * 64 + 63 - static_cast<std::size_t>(__builtin_clzll(bits));
      if (index < lowest) return nullptr;
      size = (index + 1) * kStep;
      return PopAt(index);
    }
    return nullptr;
  }

  std::mutex lock;
  Lists lists[kClasses];
  // The sizes whose lists hold blocks, one bit each.
  std::atomic<std::uint64_t> listed[kClasses / 64] = {};
  std::vector<std::pair<void*, std::size_t>> regions;
  char* next = nullptr;
  std::size_t left = 0;
  // Blocks handed out and not yet freed: the heap goes with the library only when none is left.
  std::atomic<std::size_t> live{0};
};

inline Heap*& HeapSlot() {
  static Heap* heap = new Heap;
  return heap;
}

inline Heap& TheHeap() {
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

// The piece of the heap a thread cuts its blocks from without the lock while a ReadingScope
// lives on it. Plain values, so the library can go while threads remain.
struct ThreadSpan {
  char* next = nullptr;
  std::size_t left = 0;
  // Blocks cut from the span and not yet counted in the heap's live count: counted when the span
  // is refilled or given back, so a block costs no shared atomic.
  std::size_t cut = 0;
  bool active = false;
  // Blocks freed on the thread meanwhile, by size, for its next blocks of that size: a read that
  // grows a list leaves the list's old room behind, which the next list's growth takes up again
  // instead of fresh memory. They go to the heap's lists when the scope ends.
  FreeBlock* freed[kClasses] = {};
  // The last block of each of those lists, so that it goes back to the heap without a walk.
  FreeBlock* freedLast[kClasses] = {};
  // The sizes that have blocks in freed, one bit each.
  std::uint64_t freedSizes[kClasses / 64] = {};
};
thread_local ThreadSpan t_span;

inline ThreadSpan* ThisSpan() {
  ThreadSpan* span = &t_span;
  // Computed once per call instead of once per naming (a call into the dynamic linker).
  asm("" : "+r"(span));
  return span;
}

}  // namespace

void* Allocate(std::size_t bytes) {
  if (bytes > kLargestPooled) return ::operator new(bytes);
  const std::size_t size = bytes == 0 ? kStep : Rounded(bytes);
  ThreadSpan* span = ThisSpan();
  if (span->active) {
    const std::size_t index = size / kStep - 1;
    FreeBlock*& head = span->freed[index];
    if (!head && TheHeap().Listed(index)) {
      // Blocks of this size freed earlier (a batch deleted before this one is read) come first:
      // the thread takes one of their lists whole, and what it leaves goes back when the scope
      // ends. A reload after a delete then builds its records in the memory the deleted ones had
      // instead of growing the heap by as much again.
      Heap& heap = TheHeap();
      std::lock_guard<std::mutex> guard(heap.lock);
      head = heap.TakeList(index, span->freedLast[index]);
      if (head) span->freedSizes[index / 64] |= std::uint64_t(1) << (index % 64);
    }
    if (head) {
      FreeBlock* block = head;
      head = block->next;
      ++span->cut;
      return block;
    }
    if (size > span->left) {
      Heap& heap = TheHeap();
      std::lock_guard<std::mutex> guard(heap.lock);
      heap.live.fetch_add(span->cut, std::memory_order_relaxed);
      span->cut = 0;
      heap.Keep(span->next, span->left);
      // Memory freed earlier (records deleted, values shrunk, lists grown) is used again before
      // fresh memory, which the system must first clear: the largest free block is cut up as
      // the next piece.
      std::size_t reused = 0;
      if (void* block = heap.PopLargest(size, reused)) {
        span->next = static_cast<char*>(block);
        span->left = reused;
      } else {
        span->next = static_cast<char*>(heap.Cut(kSpan));
        span->left = kSpan;
      }
    }
    void* block = span->next;
    span->next += size;
    span->left -= size;
    ++span->cut;
    return block;
  }
  Heap& heap = TheHeap();
  heap.live.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(heap.lock);
  if (void* block = heap.Pop(size)) return block;
  return heap.Cut(size);
}

void Free(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes > kLargestPooled) return ::operator delete(block);
  const std::size_t size = bytes == 0 ? kStep : Rounded(bytes);
  Heap& heap = TheHeap();
  if (ThreadSpan* span = ThisSpan(); span->active) {
    const std::size_t index = size / kStep - 1;
    if (!span->freed[index]) span->freedLast[index] = static_cast<FreeBlock*>(block);
    span->freed[index] = ::new (block) FreeBlock{span->freed[index]};
    span->freedSizes[index / 64] |= std::uint64_t(1) << (index % 64);
  } else {
    std::lock_guard<std::mutex> guard(heap.lock);
    heap.Push(block, size);
  }
  heap.live.fetch_sub(1, std::memory_order_relaxed);
}

ReadingScope::ReadingScope() {
  ThreadSpan* span = ThisSpan();
  if (span->active) return;
  span->active = true;
  m_outermost = true;
}

ReadingScope::~ReadingScope() {
  if (!m_outermost) return;
  ThreadSpan* span = ThisSpan();
  span->active = false;
  Heap& heap = TheHeap();
  // Blocks freed meanwhile were taken off the count already: it only ever runs below its true
  // value while a scope lives, and it is read when the library goes.
  heap.live.fetch_add(span->cut, std::memory_order_relaxed);
  span->cut = 0;
  bool freed = false;
  for (std::uint64_t sizes : span->freedSizes) freed = freed || sizes != 0;
  if (span->left == 0 && !freed) return;
  std::lock_guard<std::mutex> guard(heap.lock);
  for (std::size_t word = 0; word < kClasses / 64; ++word) {
    for (std::uint64_t bits = span->freedSizes[word]; bits; bits &= bits - 1) {
      const std::size_t index = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
      heap.GiveList(index, span->freed[index], span->freedLast[index]);
      span->freed[index] = nullptr;
    }
    span->freedSizes[word] = 0;
  }
  if (span->left == 0) return;
  // The span's unused end goes back where it came from when nothing was cut after it.
  if (heap.next == span->next + span->left) {
    heap.next = span->next;
    heap.left += span->left;
  } else {
    heap.Keep(span->next, span->left);
  }
  span->next = nullptr;
  span->left = 0;
}

#else

// Under the sanitizers every block is the heap's own, so that they check each one, and a block is
// given back with the size it was taken with, which they check too.
void* Allocate(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes); }
void Free(void* block, std::size_t bytes) {
  if (block) ::operator delete(block, bytes == 0 ? 1 : bytes);
}
ReadingScope::ReadingScope() = default;
ReadingScope::~ReadingScope() = default;

#endif

}  // namespace qel::recordheap
