#include "vexadriver/driver/handleregistry.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "vexadriver/records/implbatch.h"

namespace qel {
namespace {

// What the registry knows of one handle: its record (once issued) and, while a driver lists it,
// that driver and the batch handle at the top of its tree.
struct Entry {
  std::uintptr_t key = 0;
  ImplRecord* record = nullptr;
  const VexaDriver* driver = nullptr;
  _HVEXA* root = nullptr;
};

// A table of tens of thousands of records spans megabytes: from 2 MiB on it asks for huge pages,
// so that growing it takes a few page faults rather than one per 4 KiB.
template <class T>
struct TableAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = 2u << 20;
  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) {}
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
    void* p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
    if (!p) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugePage)
      ::operator delete(p);
    else
      std::free(p);
  }
  template <class U>
  bool operator==(const TableAllocator<U>&) const {
    return true;
  }
};

// Every call that names a record looks its handle up here: one open-addressed table with linear
// probing, so that registering a record allocates nothing and a lookup reads one run of slots.
// Key 0 marks a free slot; the null handle is never registered.
class EntryTable {
 public:
  Entry* Find(const _HVEXA* handle) {
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(handle);
    if (!key || m_slots.empty()) return nullptr;
    for (std::size_t i = _Home(key);; i = (i + 1) & m_mask) {
      Entry& e = m_slots[i];
      if (e.key == key) return &e;
      if (e.key == 0) return nullptr;
    }
  }

  // The entry of the handle, made empty when there was none; null for the null handle.
  Entry* Insert(const _HVEXA* handle) {
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(handle);
    if (!key) return nullptr;
    if ((m_count + 1) * 4 > m_slots.size() * 3) _Resize(std::max<std::size_t>(64, m_slots.size() * 2));
    for (std::size_t i = _Home(key);; i = (i + 1) & m_mask) {
      Entry& e = m_slots[i];
      if (e.key == key) return &e;
      if (e.key == 0) {
        e = Entry{};
        e.key = key;
        ++m_count;
        return &e;
      }
    }
  }

  void Reserve(std::size_t more) {
    std::size_t size = std::max<std::size_t>(64, m_slots.size());
    while ((m_count + more) * 4 > size * 3) size *= 2;
    if (size != m_slots.size()) _Resize(size);
  }

  // Backward-shift removal keeps every run unbroken, so no slot is ever marked deleted.
  void Erase(Entry* entry) {
    std::size_t hole = static_cast<std::size_t>(entry - m_slots.data());
    for (std::size_t i = (hole + 1) & m_mask;; i = (i + 1) & m_mask) {
      Entry& e = m_slots[i];
      if (e.key == 0) break;
      const std::size_t home = _Home(e.key);
      // Moves back when its home is not within (hole, i].
      if (((i - home) & m_mask) >= ((i - hole) & m_mask)) {
        m_slots[hole] = e;
        hole = i;
      }
    }
    m_slots[hole] = Entry{};
    --m_count;
    if (m_slots.size() > 1024 && m_count * 8 < m_slots.size()) _Resize(m_slots.size() / 2);
  }

  template <class F>
  void ForEach(F f) {
    for (Entry& e : m_slots)
      if (e.key) f(e);
  }

  bool Empty() const { return m_count == 0; }

 private:
  std::size_t _Home(std::uintptr_t key) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> m_shift) &
           m_mask;
  }

  void _Resize(std::size_t size) {
    std::vector<Entry, TableAllocator<Entry>> old;
    old.swap(m_slots);
    m_slots.assign(size, Entry{});
    m_mask = size - 1;
    m_shift = 64;
    for (std::size_t s = size; s > 1; s >>= 1) --m_shift;
    m_count = 0;
    for (const Entry& e : old) {
      if (!e.key) continue;
      for (std::size_t i = _Home(e.key);; i = (i + 1) & m_mask) {
        if (m_slots[i].key == 0) {
          m_slots[i] = e;
          ++m_count;
          break;
        }
      }
    }
  }

  std::vector<Entry, TableAllocator<Entry>> m_slots;
  std::size_t m_count = 0;
  std::size_t m_mask = 0;
  int m_shift = 64;
};

// A thread's last answers: the driver calls of one operation name the same few records over and
// over, and each would otherwise take the registry that every thread shares. Kept in a block per
// thread that the registry lists, so that it goes at the thread's end or with the registry.
struct Remembered {
  std::uint64_t generation = 0;
  const _HVEXA* handle = nullptr;
  Entry entry;
  std::weak_ptr<ImplBatch> batch;
};
constexpr std::size_t kRemembered = 8;
struct Memory {
  Remembered slots[kRemembered];
  Memory* prev = nullptr;
  Memory* next = nullptr;
};

void ThreadEnd(void* memory);

struct Registry {
  Registry() : serial(++s_serials) { pthread_key_create(&threadKey, ThreadEnd); }
  ~Registry() {
    pthread_key_delete(threadKey);
    while (memories) {
      Memory* m = memories;
      memories = m->next;
      delete m;
    }
  }

  std::vector<const VexaDriver*> drivers;
  EntryTable entries;
  // Weak, so that the driver owning a batch alone decides how long it lives.
  std::unordered_map<const _HVEXA*, std::weak_ptr<ImplBatch>> batches;
  std::atomic<std::uint64_t> lastSerial{0};
  // Counts the changes that can make an earlier answer wrong (a handle released or unlisted, a
  // batch kept anew), so that a thread may reuse its last answers while it is unchanged.
  std::atomic<std::uint64_t> generation{1};
  // Tells this registry's memory blocks from those of one before it.
  const std::uint64_t serial;
  pthread_key_t threadKey{};
  Memory* memories = nullptr;
  // Taken on every call that names a record, never while taking it again: a plain mutex, which
  // lives and goes with the registry.
  std::mutex lock;

  static inline std::uint64_t s_serials = 0;
};

// Kept while the library is loaded, so neither the first use nor the removal of the last
// driver races with another thread's creation or destruction of the registry and its lock.
// Freed with the library when no driver is left; a driver still registered then keeps it.
Registry*& RegistrySlot() {
  static Registry* registry = new Registry;
  return registry;
}

Registry& TheRegistry() {
  Registry*& registry = RegistrySlot();
  // Only a use after the library's own end gets here with none: it keeps a new one.
  if (!registry) registry = new Registry;
  return *registry;
}

struct RegistryOwner {
  // Made at load time, so that it goes after every use of the registry during static destruction.
  RegistryOwner() { RegistrySlot(); }
  ~RegistryOwner() {
    Registry*& registry = RegistrySlot();
    if (!registry || !registry->drivers.empty()) return;
    delete registry;
    registry = nullptr;
  }
} g_registryOwner;

// Handles issued under a HandleRegistrationScope of this thread and not registered yet.
struct Issued {
  _HVEXA* handle;
  ImplRecord* record;
  _HVEXA* parent;
};
using IssuedList = std::vector<Issued>;

// Thread-local values without destructors, so that the library can go while threads remain.
thread_local IssuedList* t_issued = nullptr;
thread_local Memory* t_memory = nullptr;
thread_local std::uint64_t t_memorySerial = 0;

void Unlink(Registry& r, Memory* m) {
  (m->prev ? m->prev->next : r.memories) = m->next;
  if (m->next) m->next->prev = m->prev;
}

void ThreadEnd(void* memory) {
  Registry* r = RegistrySlot();
  if (!r) return;
  {
    std::lock_guard<std::mutex> guard(r->lock);
    Unlink(*r, static_cast<Memory*>(memory));
  }
  delete static_cast<Memory*>(memory);
  t_memory = nullptr;
}

// This thread's block of the registry, made when asked to; called with the registry held.
Memory* ThreadMemory(Registry& r, bool make) {
  if (t_memory && t_memorySerial == r.serial) return t_memory;
  if (!make) return nullptr;
  auto* m = new Memory;
  m->next = r.memories;
  if (m->next) m->next->prev = m;
  r.memories = m;
  pthread_setspecific(r.threadKey, m);
  t_memory = m;
  t_memorySerial = r.serial;
  return m;
}

Remembered& Slot(Memory& m, const _HVEXA* handle) {
  return m.slots[(reinterpret_cast<std::uintptr_t>(handle) >> 4) % kRemembered];
}

// The remembered entry of a listed handle while nothing has changed since; null otherwise.
const Remembered* Recall(const _HVEXA* handle) {
  if (!handle || t_issued) return nullptr;
  Registry* r = RegistrySlot();
  if (!r) return nullptr;
  Memory* memory = ThreadMemory(*r, false);
  if (!memory) return nullptr;
  const Remembered& m = Slot(*memory, handle);
  if (m.handle != handle) return nullptr;
  return m.generation == r->generation.load(std::memory_order_acquire) ? &m : nullptr;
}

void Changed(Registry& r) { r.generation.fetch_add(1, std::memory_order_acq_rel); }

bool IsListed(const Registry& r, const VexaDriver* driver) {
  return std::find(r.drivers.begin(), r.drivers.end(), driver) != r.drivers.end();
}

// Lists the handle under the driver that lists the parent, with the parent's root.
void _JoinParent(Registry& r, Entry& entry, const _HVEXA* parent) {
  const Entry* p = r.entries.Find(parent);
  if (!p || !p->driver) return;
  entry.driver = p->driver;
  entry.root = p->root ? p->root : const_cast<_HVEXA*>(parent);
}

// Registers what this thread kept back; called with the registry held.
void _Flush(Registry& r) {
  if (!t_issued || t_issued->empty()) return;
  IssuedList& issued = *t_issued;
  r.entries.Reserve(issued.size());
  for (const Issued& i : issued) {
    Entry* entry = r.entries.Insert(i.handle);
    entry->record = i.record;
    _JoinParent(r, *entry, i.parent);
  }
  issued.clear();
}

// Holds the registry, with this thread's kept-back handles registered.
class Hold {
 public:
  Hold() : m_registry(TheRegistry()), m_guard(m_registry.lock) { _Flush(m_registry); }
  Registry& operator*() const { return m_registry; }
  Registry* operator->() const { return &m_registry; }

 private:
  Registry& m_registry;
  std::lock_guard<std::mutex> m_guard;
};

// The entry of a handle some driver lists; null otherwise.
Entry* _Listed(Registry& r, const _HVEXA* handle) {
  Entry* e = r.entries.Find(handle);
  return e && e->driver ? e : nullptr;
}

// Called with the registry held, for a listed entry.
void _Remember(Registry& r, const _HVEXA* handle, const Entry& e) {
  Remembered& m = Slot(*ThreadMemory(r, true), handle);
  m.generation = r.generation.load(std::memory_order_relaxed);
  m.handle = handle;
  m.entry = e;
  auto it = e.root ? r.batches.find(e.root) : r.batches.end();
  if (it != r.batches.end())
    m.batch = it->second;
  else
    m.batch.reset();
}

// Forgets the listing; an entry left with nothing to say goes.
void _Unlist(Registry& r, Entry* e) {
  Changed(r);
  e->driver = nullptr;
  e->root = nullptr;
  if (!e->record) r.entries.Erase(e);
}

_HVEXA* _NextHandle(Registry& r) {
  // Multiples of 16 from 16 up: never null, never reused, and never a record's address.
  return reinterpret_cast<_HVEXA*>(static_cast<std::uintptr_t>(r.lastSerial.fetch_add(1) + 1) << 4);
}

}  // namespace

HandleRegistrationScope::HandleRegistrationScope() {
  if (t_issued) return;
  m_issued = t_issued = new IssuedList;
}

HandleRegistrationScope::~HandleRegistrationScope() {
  if (!m_issued) return;
  if (!t_issued->empty()) Hold hold;
  delete t_issued;
  t_issued = nullptr;
}

void hmAddDriver(const VexaDriver* driver) {
  Hold r;
  if (!IsListed(*r, driver)) r->drivers.push_back(driver);
}

void hmRemoveDriver(const VexaDriver* driver) {
  Hold r;
  auto it = std::find(r->drivers.begin(), r->drivers.end(), driver);
  if (it == r->drivers.end()) return;
  r->drivers.erase(it);
  Changed(*r);
  std::vector<const _HVEXA*> listed;
  r->entries.ForEach([&](Entry& e) {
    if (e.driver == driver) listed.push_back(reinterpret_cast<const _HVEXA*>(e.key));
  });
  for (const _HVEXA* handle : listed) _Unlist(*r, r->entries.Find(handle));
}

void hmAddHandle(const VexaDriver* driver, _HVEXA* handle) {
  Hold r;
  if (!IsListed(*r, driver)) return;
  if (Entry* e = r->entries.Insert(handle)) {
    Changed(*r);
    e->driver = driver;
    e->root = handle;
  }
}

void hmAddHandle(_HVEXA* parent, _HVEXA* handle) {
  Hold r;
  if (!_Listed(*r, parent)) return;
  if (Entry* e = r->entries.Insert(handle)) {
    Changed(*r);
    _JoinParent(*r, *e, parent);
  }
}

void hmRemoveHandle(const VexaDriver* driver, _HVEXA* handle) {
  Hold r;
  Entry* e = _Listed(*r, handle);
  if (e && e->driver == driver) _Unlist(*r, e);
}

void hmRemoveHandle(_HVEXA* handle) {
  Hold r;
  if (Entry* e = _Listed(*r, handle)) _Unlist(*r, e);
}

bool hmLookup(const VexaDriver* driver, const _HVEXA* handle) {
  if (const Remembered* m = Recall(handle)) return m->entry.driver == driver;
  Hold r;
  const Entry* e = _Listed(*r, handle);
  if (e) _Remember(*r, handle, *e);
  return e && e->driver == driver;
}

bool hmLookup(const _HVEXA* handle) {
  if (Recall(handle)) return true;
  Hold r;
  const Entry* e = _Listed(*r, handle);
  if (e) _Remember(*r, handle, *e);
  return e != nullptr;
}

_HVEXA* hmNewHandle(ImplRecord* record) {
  Hold r;
  _HVEXA* handle = _NextHandle(*r);
  r->entries.Insert(handle)->record = record;
  return handle;
}

_HVEXA* hmNewHandle(ImplRecord* record, _HVEXA* parent) {
  if (t_issued) {
    _HVEXA* handle = _NextHandle(TheRegistry());
    t_issued->push_back({handle, record, parent});
    return handle;
  }
  Hold r;
  _HVEXA* handle = _NextHandle(*r);
  Entry* e = r->entries.Insert(handle);
  e->record = record;
  _JoinParent(*r, *e, parent);
  return handle;
}

void hmReleaseHandle(_HVEXA* handle) {
  Hold r;
  Changed(*r);
  r->batches.erase(handle);
  if (Entry* e = r->entries.Find(handle)) r->entries.Erase(e);
}

ImplRecord* hmGetRecord(const _HVEXA* handle) {
  if (const Remembered* m = Recall(handle)) return m->entry.record;
  Hold r;
  const Entry* e = _Listed(*r, handle);
  if (e) _Remember(*r, handle, *e);
  return e ? e->record : nullptr;
}

std::vector<ImplRecord*> hmGetRecords(const std::vector<_HVEXA*>& handles) {
  std::vector<ImplRecord*> found;
  found.reserve(handles.size());
  Hold r;
  for (const _HVEXA* handle : handles) {
    const Entry* e = _Listed(*r, handle);
    found.push_back(e ? e->record : nullptr);
  }
  return found;
}

ImplRecord* hmGetRecord(const VexaDriver* driver, const _HVEXA* handle) {
  if (const Remembered* m = Recall(handle)) return m->entry.driver == driver ? m->entry.record : nullptr;
  Hold r;
  const Entry* e = _Listed(*r, handle);
  if (e) _Remember(*r, handle, *e);
  return e && e->driver == driver ? e->record : nullptr;
}

_HVEXA* hmGetRoot(const VexaDriver* driver, const _HVEXA* handle) {
  Hold r;
  const Entry* e = _Listed(*r, handle);
  return e && e->driver == driver ? e->root : nullptr;
}

_HVEXA* hmGetRoot(const _HVEXA* handle) {
  Hold r;
  const Entry* e = _Listed(*r, handle);
  return e ? e->root : nullptr;
}

const VexaDriver* hmGetDriver(const _HVEXA* handle) {
  Hold r;
  const Entry* e = _Listed(*r, handle);
  return e ? e->driver : nullptr;
}

void hmKeepBatch(const std::shared_ptr<ImplBatch>& batch) {
  Hold r;
  Changed(*r);
  r->batches[batch->GetHandle()] = batch;
}

std::shared_ptr<ImplBatch> hmGetBatch(const _HVEXA* handle) {
  ImplRecord* record = nullptr;
  return hmGetBatch(handle, record);
}

std::shared_ptr<ImplBatch> hmGetBatch(const _HVEXA* handle, ImplRecord*& record) {
  record = nullptr;
  if (const Remembered* m = Recall(handle)) {
    std::shared_ptr<ImplBatch> batch = m->batch.lock();
    if (batch) record = m->entry.record;
    return batch;
  }
  Hold r;
  const Entry* e = _Listed(*r, handle);
  if (!e || !e->root) return nullptr;
  _Remember(*r, handle, *e);
  auto it = r->batches.find(e->root);
  std::shared_ptr<ImplBatch> batch = it == r->batches.end() ? nullptr : it->second.lock();
  if (!batch) return nullptr;
  record = e->record;
  return batch;
}

}  // namespace qel
