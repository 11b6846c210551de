#include "trelby/criticalsection.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

namespace qel {

struct _section_t {
  // Built by Create and destroyed by Destroy; the slot's memory stays with the pool.
  alignas(std::recursive_mutex) unsigned char mutexBytes[sizeof(std::recursive_mutex)];
  std::atomic<std::uint32_t> state{0};
  _section_t* nextFree = nullptr;

  std::recursive_mutex& Mutex() { return *std::launder(reinterpret_cast<std::recursive_mutex*>(mutexBytes)); }
};

namespace {

constexpr std::uint32_t kLive = 0x5EC71011u;

// Sections live in slots of chunks that are kept until the library goes, so an enter or leave
// checks its handle by reading the slot, without a lock every thread shares: a handle is valid
// when it points at a slot of a chunk and that slot is live. Chunk k holds 64 << k slots.
constexpr int kMaxChunks = 24;
constexpr std::size_t kFirstChunk = 64;

struct Pool {
  std::atomic<_section_t*> chunks[kMaxChunks] = {};
  std::atomic<int> chunkCount{0};
  // Taken by Create and Destroy only.
  std::mutex lock;
  _section_t* freeList = nullptr;
  std::size_t live = 0;
};

Pool*& PoolSlot() {
  static Pool* pool = new Pool;
  return pool;
}

Pool& ThePool() {
  Pool*& pool = PoolSlot();
  // Only a use after the library's own end gets here with none: it keeps a new one.
  if (!pool) pool = new Pool;
  return *pool;
}

std::size_t ChunkSlots(int k) { return kFirstChunk << k; }

// Kept through static destruction while a section is still live, so that sections used then stay
// safe; freed with the library once none is.
struct PoolOwner {
  ~PoolOwner() {
    Pool*& pool = PoolSlot();
    if (!pool || pool->live != 0) return;
    for (int k = 0; k < pool->chunkCount.load(); ++k) delete[] pool->chunks[k].load();
    delete pool;
    pool = nullptr;
  }
} g_poolOwner;

bool IsSlot(const Pool& pool, const _section_t* handle) {
  const auto at = reinterpret_cast<std::uintptr_t>(handle);
  const int count = pool.chunkCount.load(std::memory_order_acquire);
  for (int k = 0; k < count; ++k) {
    const auto base = reinterpret_cast<std::uintptr_t>(pool.chunks[k].load(std::memory_order_relaxed));
    const std::uintptr_t bytes = ChunkSlots(k) * sizeof(_section_t);
    if (at >= base && at < base + bytes) return (at - base) % sizeof(_section_t) == 0;
  }
  return false;
}

bool IsLive(CCriticalSection::_handle_t handle) {
  if (!handle) return false;
  Pool*& pool = PoolSlot();
  return pool && IsSlot(*pool, handle) && handle->state.load(std::memory_order_acquire) == kLive;
}

}  // namespace

CCriticalSection::_handle_t CCriticalSection::Create(const char*, int) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.lock);
  if (!pool.freeList) {
    const int k = pool.chunkCount.load(std::memory_order_relaxed);
    if (k == kMaxChunks) throw std::bad_alloc();
    _section_t* chunk = new _section_t[ChunkSlots(k)];
    for (std::size_t i = ChunkSlots(k); i-- > 0;) {
      chunk[i].nextFree = pool.freeList;
      pool.freeList = &chunk[i];
    }
    pool.chunks[k].store(chunk, std::memory_order_relaxed);
    pool.chunkCount.store(k + 1, std::memory_order_release);
  }
  _section_t* section = pool.freeList;
  pool.freeList = section->nextFree;
  new (section->mutexBytes) std::recursive_mutex;
  section->state.store(kLive, std::memory_order_release);
  ++pool.live;
  return section;
}

void CCriticalSection::Destroy(_handle_t& handle, const char*, int) {
  _handle_t h = handle;
  handle = nullptr;
  if (!h) return;
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.lock);
  if (!IsSlot(pool, h) || h->state.load(std::memory_order_relaxed) != kLive) return;
  h->state.store(0, std::memory_order_release);
  // The library's mutex ends without telling the system (it was made by a static initializer);
  // told here, a checker sees the slot's next section as a new lock, not as this one.
  ::pthread_mutex_destroy(h->Mutex().native_handle());
  h->Mutex().~recursive_mutex();
  h->nextFree = pool.freeList;
  pool.freeList = h;
  --pool.live;
}

void CCriticalSection::Enter(_handle_t handle, const char*, int) {
  if (IsLive(handle)) handle->Mutex().lock();
}

void CCriticalSection::Leave(_handle_t handle, const char*, int) {
  if (IsLive(handle)) handle->Mutex().unlock();
}

bool CCriticalSection::TryEnter(_handle_t handle) { return IsLive(handle) && handle->Mutex().try_lock(); }

bool CCriticalSection::IsValid(_handle_t handle) { return IsLive(handle); }

CAutoCriticalSection::CAutoCriticalSection(CCriticalSection::_handle_t handle, const char* file, int line)
    : m_handle(handle) {
  CCriticalSection::Enter(m_handle, file, line);
}

CAutoCriticalSection::~CAutoCriticalSection() { CCriticalSection::Leave(m_handle, __FILE__, __LINE__); }

}  // namespace qel
