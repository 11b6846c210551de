// Memory of the record trees (records, their attribute lists and values; not installed API).
#pragma once

#include <cstddef>

#include "vexadriver/vexaapi.h"

namespace qel::recordheap {

// Small blocks come packed from memory advised for huge pages: a reload of thousands of records
// then takes a handful of page faults instead of one per 4 KiB of fresh heap. Blocks are aligned
// to 8 bytes.
VEXADRIVER_API void* Allocate(std::size_t bytes);
VEXADRIVER_API void Free(void* block, std::size_t bytes);

// While one lives on a thread, that thread cuts its small blocks from a piece of the heap of its
// own, without taking the heap's lock for each: a batch read builds hundreds of records at once.
// Scopes may nest; the outermost gives the unused rest back.
class VEXADRIVER_API ReadingScope {
 public:
  ReadingScope();
  ~ReadingScope();
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;

 private:
  bool m_outermost = false;
};

// A zeroed region of whole 2 MiB huge pages, aligned to them and advised for them: its first touch
// faults once per 2 MiB instead of once per 4 KiB. Given back only with UnmapHugeRegion.
void* MapHugeRegion(std::size_t bytes);
void UnmapHugeRegion(void* region, std::size_t bytes);
constexpr std::size_t kHugePage = std::size_t(2) << 20;

template <class T>
struct Allocator {
  static_assert(alignof(T) <= 8);
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { Free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const Allocator<U>&) const {
    return true;
  }
};

}  // namespace qel::recordheap
