// Memory of the record trees (records, their attribute lists and values; not installed API).
#pragma once

#include <cstddef>

#include "vexadriver/vexaapi.h"

namespace qel::recordheap {

// Small blocks come from pools on memory advised for huge pages: a reload of thousands of records
// then takes a handful of page faults instead of one per 4 KiB of fresh heap.
VEXADRIVER_API void* Allocate(std::size_t bytes);
VEXADRIVER_API void Free(void* block, std::size_t bytes);

// A zeroed region of whole 2 MiB huge pages, aligned to them and advised for them: its first touch
// faults once per 2 MiB instead of once per 4 KiB. Given back only with UnmapHugeRegion.
void* MapHugeRegion(std::size_t bytes);
void UnmapHugeRegion(void* region, std::size_t bytes);
constexpr std::size_t kHugePage = std::size_t(2) << 20;

template <class T>
struct Allocator {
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
