/*
 * Implements global memory handles on top of malloc. Each block is a Header followed by its bytes.
 * A fixed handle is the address of those bytes, while a moveable handle is a small Moveable record
 * pointing at them, which lets the bytes move while the handle stays. Two registries, guarded by
 * g_mutex, hold the live blocks, and Find looks each handle up there before its memory is touched.
 */
#include "com/hglobal.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

// The bytes of every block follow a header that keeps its size and capacity, so that
// growing a stream in small writes does not copy every time.
struct alignas(16) Header {
  // The size callers asked for, which GlobalSize reports; it does not exceed capacity.
  size_t size;
  size_t capacity;
  uint32_t magic;
  UINT flags;
};
constexpr uint32_t kMagic = 0x4D454D47;

struct Moveable {
  BYTE* data;
  LONG locks;
};

// Guards both registries and the blocks behind them. Find does not lock, so its callers must
// already hold this mutex.
std::mutex g_mutex;
std::unordered_set<Header*> g_fixed;
std::unordered_map<Moveable*, int> g_moveable;

// Meaningful only for the start of a block's bytes, since the header sits directly before them.
Header* HeaderOf(BYTE* data) { return reinterpret_cast<Header*>(data) - 1; }
BYTE* DataOf(Header* h) { return reinterpret_cast<BYTE*>(h + 1); }

Header* NewBlock(SIZE_T bytes, UINT flags) {
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + (bytes ? bytes : 1)));
  if (!h) return nullptr;
  h->size = bytes;
  h->capacity = bytes;
  h->magic = kMagic;
  h->flags = flags;
  if (flags & GMEM_ZEROINIT) std::memset(DataOf(h), 0, bytes);
  return h;
}

// Grows capacity by at least half: from 100, asking for 101 reserves 150, while asking for 400
// reserves 400. Shrinking only lowers size. On failure it returns null and the old block stays
// valid.
Header* Grow(Header* h, SIZE_T bytes, bool zero) {
  size_t old = h->size;
  if (bytes > h->capacity) {
    size_t cap = std::max<size_t>(bytes, h->capacity + h->capacity / 2);
    auto* n = static_cast<Header*>(std::realloc(h, sizeof(Header) + cap));
    if (!n) return nullptr;
    h = n;
    h->capacity = cap;
  }
  // Clearing starts at the old size, not the old capacity, because a shrink leaves stale bytes
  // behind. Going from 10 to 4 and back to 10 clears bytes 4 to 9.
  if (zero && bytes > old) std::memset(DataOf(h) + old, 0, bytes - old);
  h->size = bytes;
  return h;
}

// Finds the block behind a handle; moveable is set for moveable blocks.
Header* Find(HGLOBAL hMem, Moveable** moveable) {
  *moveable = nullptr;
  if (!hMem) return nullptr;
  auto* m = static_cast<Moveable*>(hMem);
  if (g_moveable.count(m)) {
    *moveable = m;
    return HeaderOf(m->data);
  }
  // The computed header address is only compared with the registry, not read, so an unknown handle
  // is rejected without touching its memory.
  Header* h = HeaderOf(static_cast<BYTE*>(hMem));
  return g_fixed.count(h) ? h : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  Header* h = NewBlock(dwBytes, uFlags);
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (uFlags & GMEM_MOVEABLE) {
    auto* m = new Moveable{DataOf(h), 0};
    g_moveable[m] = 1;
    return m;
  }
  g_fixed.insert(h);
  return DataOf(h);
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Moveable* m;
  Header* h = Find(hMem, &m);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (uFlags & GMEM_MODIFY) return hMem;
  // realloc may release the old address, so a fixed block leaves the registry first. It returns
  // under its new address, or under the old one if growing fails. The mutex hides the gap from
  // other threads.
  if (!m) g_fixed.erase(h);
  Header* n = Grow(h, dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
  if (!n) {
    if (!m) g_fixed.insert(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (m) {
    m->data = DataOf(n);
    return m;
  }
  g_fixed.insert(n);
  return DataOf(n);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  Moveable* m;
  Header* h = Find(hMem, &m);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  if (m) {
    g_moveable.erase(m);
    delete m;
  } else {
    g_fixed.erase(h);
  }
  h->magic = 0;
  std::free(h);
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL hMem) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Moveable* m;
  Header* h = Find(hMem, &m);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (m) ++m->locks;
  return DataOf(h);
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Moveable* m;
  Header* h = Find(hMem, &m);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // After two locks, the first unlock gives TRUE and the second FALSE with NO_ERROR. A fixed block
  // or one not locked also ends in FALSE with NO_ERROR, so the last error is what tells these from
  // a bad handle.
  if (m && m->locks > 0 && --m->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Moveable* m;
  Header* h = Find(hMem, &m);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return h->size;
}

UINT GlobalFlags(HGLOBAL hMem) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Moveable* m;
  Header* h = Find(hMem, &m);
  if (!h) return GMEM_INVALID_HANDLE;
  return m ? UINT(m->locks & GMEM_LOCKCOUNT) : 0;
}

HGLOBAL GlobalHandle(LPCVOID pMem) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Matches only the start of a block; a pointer into its middle finds nothing.
  for (const auto& [m, unused] : g_moveable)
    if (m->data == pMem) return m;
  Header* h = HeaderOf(static_cast<BYTE*>(const_cast<void*>(pMem)));
  return pMem && g_fixed.count(h) ? const_cast<void*>(pMem) : nullptr;
}
