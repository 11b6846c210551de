#include "vexadriver/driver/handleregistry.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

#include "vexadriver/records/implbatch.h"
#include "vexadriver/records/recordheap.h"

namespace qel {
namespace {

// What the registry knows of one handle: its record (once issued) and, while a driver lists it,
// that driver and the batch handle at the top of its tree. An entry with neither is not kept: its
// slot is free. The handle is where the entry lies, so the entry holds no copy of it.
struct Entry {
  ImplRecord* record = nullptr;
  const VexaDriver* driver = nullptr;
  _HVEXA* root = nullptr;

  bool InUse() const { return record || driver; }
};

// Every call that names a record looks its handle up here. Issued handles are serial numbers, so
// their entries sit in pages of 4096 indexed by the serial: registering one allocates nothing
// but, now and then, a page, and nothing is ever moved. Other values (a caller may list any
// value) go to a hashed map.
class EntryTable {
 public:
  explicit EntryTable(const std::atomic<std::uint64_t>& lastSerial) : m_lastSerial(lastSerial) {}
  ~EntryTable() {
    for (void* region : m_regions) recordheap::UnmapHugeRegion(region, recordheap::kHugePage);
  }
  EntryTable(const EntryTable&) = delete;
  EntryTable& operator=(const EntryTable&) = delete;

  Entry* Find(const _HVEXA* handle) {
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(handle);
    if (!key) return nullptr;
    if (_IsSerial(key)) {
      const std::uint64_t serial = key >> 4;
      const std::size_t index = static_cast<std::size_t>(serial >> kPageBits);
      if (index < m_pages.size() && m_pages[index]) {
        Entry& e = m_pages[index]->slots[serial & (kPageEntries - 1)];
        if (e.InUse()) return &e;
      }
      if (m_others.empty()) return nullptr;
    }
    auto it = m_others.find(key);
    return it == m_others.end() ? nullptr : &it->second;
  }

  // The entry of the handle, made empty when there was none; null for the null handle. The caller
  // gives a new entry its record or driver at once.
  Entry* Insert(const _HVEXA* handle) {
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(handle);
    if (!key) return nullptr;
    Entry* e = nullptr;
    if (_IsSerial(key)) {
      const std::uint64_t serial = key >> 4;
      const std::size_t index = static_cast<std::size_t>(serial >> kPageBits);
      if (index >= m_pages.size()) {
        m_pages.resize(index + 1, nullptr);
        m_used.resize(index + 1, 0);
      }
      if (!m_pages[index]) m_pages[index] = _TakePage();
      e = &m_pages[index]->slots[serial & (kPageEntries - 1)];
      if (!e->InUse()) ++m_used[index];
    } else {
      e = &m_others[key];
    }
    return e;
  }

  // The entry Find or Insert gave for the handle.
  void Erase(const _HVEXA* handle, Entry* entry) {
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(handle);
    // Listed before its serial was issued, it stays where it was put.
    if (auto it = m_others.find(key); it != m_others.end() && &it->second == entry) {
      m_others.erase(it);
      return;
    }
    *entry = Entry{};
    const std::uint64_t serial = key >> 4;
    const std::size_t index = static_cast<std::size_t>(serial >> kPageBits);
    // A page goes once it is empty and no serial of it can be issued any more.
    if (--m_used[index] == 0 && ((index + 1) << kPageBits) <= m_lastSerial.load() + 1) {
      _GivePage(m_pages[index]);
      m_pages[index] = nullptr;
    }
  }

  // f(handle, entry) for every entry.
  template <class F>
  void ForEach(F f) {
    for (std::size_t index = 0; index < m_pages.size(); ++index)
      if (Page* page = m_pages[index])
        for (std::size_t slot = 0; slot < kPageEntries; ++slot)
          if (page->slots[slot].InUse())
            f(reinterpret_cast<const _HVEXA*>(((index << kPageBits) + slot) << 4), page->slots[slot]);
    for (auto& [key, e] : m_others) f(reinterpret_cast<const _HVEXA*>(key), e);
  }

 private:
  static constexpr unsigned kPageBits = 12;
  static constexpr std::size_t kPageEntries = std::size_t(1) << kPageBits;
  struct Page {
    Entry slots[kPageEntries];
  };
  static_assert(sizeof(Page) % 4096 == 0 && sizeof(Page) <= recordheap::kHugePage);

  // Pages are cut from zeroed huge-page regions: a batch of thousands of records faults its
  // entries in once per 2 MiB instead of once per 4 KiB.
  Page* _NewPage() {
    if (m_next == m_end) {
      void* region = recordheap::MapHugeRegion(recordheap::kHugePage);
      m_regions.push_back(region);
      m_next = static_cast<Page*>(region);
      // The region's end short of a whole page is never touched, so it takes no memory.
      m_end = m_next + recordheap::kHugePage / sizeof(Page);
    }
    return m_next++;
  }
  // A page emptied by erasing is all zeros again: a few are kept warm for the serials to come,
  // whose records a program makes and drops over and over; the rest give their memory back and
  // fault in zeroed when taken again.
  Page* _TakePage() {
    std::vector<Page*>& from = m_spare.empty() ? m_cold : m_spare;
    if (from.empty()) return _NewPage();
    Page* page = from.back();
    from.pop_back();
    return page;
  }
  void _GivePage(Page* page) {
    if (m_spare.size() < kSparePages) {
      m_spare.push_back(page);
      return;
    }
    ::madvise(page, sizeof(Page), MADV_DONTNEED);
    m_cold.push_back(page);
  }
  static constexpr std::size_t kSparePages = 4;

  bool _IsSerial(std::uintptr_t key) const { return (key & 15) == 0 && (key >> 4) <= m_lastSerial.load(); }

  const std::atomic<std::uint64_t>& m_lastSerial;
  std::vector<Page*> m_pages;
  std::vector<std::size_t> m_used;
  std::vector<Page*> m_spare;
  std::vector<Page*> m_cold;
  std::vector<void*> m_regions;
  Page* m_next = nullptr;
  Page* m_end = nullptr;
  std::unordered_map<std::uintptr_t, Entry> m_others;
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
constexpr std::size_t kRemembered = 32;
struct Memory {
  Remembered slots[kRemembered];
  Memory* prev = nullptr;
  Memory* next = nullptr;
};

void ThreadEnd(void* memory);

struct Registry {
  Registry() : serial(++s_serials) { keyed = pthread_key_create(&threadKey, ThreadEnd) == 0; }
  ~Registry() {
    ForgetThreadEnds();
    while (memories) {
      Memory* m = memories;
      memories = m->next;
      delete m;
    }
  }

  std::atomic<std::uint64_t> lastSerial{0};
  std::vector<const VexaDriver*> drivers;
  EntryTable entries{lastSerial};
  // Weak, so that the driver owning a batch alone decides how long it lives.
  std::unordered_map<const _HVEXA*, std::weak_ptr<ImplBatch>> batches;
  // Counts the changes that can make an earlier answer wrong (a handle released or unlisted, a
  // batch kept anew), so that a thread may reuse its last answers while it is unchanged.
  std::atomic<std::uint64_t> generation{1};
  // Tells this registry's memory blocks from those of one before it.
  const std::uint64_t serial;
  // The key's end routine lies in this library: it goes before the library does, even when a
  // driver left behind keeps the registry.
  void ForgetThreadEnds() {
    if (keyed) pthread_key_delete(threadKey);
    keyed = false;
  }

  pthread_key_t threadKey{};
  bool keyed = false;
  Memory* memories = nullptr;
  // Taken on every call that names a record, never while taking it again: a plain mutex, which
  // lives and goes with the registry.
  std::mutex lock;

  static inline std::uint64_t s_serials = 0;
};

// Kept while the library is loaded, so neither the first use nor the removal of the last
// driver races with another thread's creation or destruction of the registry and its lock.
// Freed with the library when no driver is left; a driver still registered then keeps it.
inline Registry*& RegistrySlot() {
  static Registry* registry = new Registry;
  return registry;
}

inline Registry& TheRegistry() {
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
    if (registry) registry->ForgetThreadEnds();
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
// One emptied list kept for the next scope of any thread; it goes with the library.
std::atomic<IssuedList*> g_spareIssued{nullptr};
struct SpareOwner {
  ~SpareOwner() { delete g_spareIssued.exchange(nullptr); }
} g_spareOwner;

// A batch this thread holds through its driver, with a share of it that keeps it alive until the
// thread lets go, placed by hand so that the thread state needs no destructor.
struct HeldBatch {
  const _HVEXA* root = nullptr;
  ImplBatch* batch = nullptr;
  unsigned int levels = 0;
  alignas(std::shared_ptr<ImplBatch>) unsigned char keep[sizeof(std::shared_ptr<ImplBatch>)] = {};

  std::shared_ptr<ImplBatch>& Keep() {
    return *std::launder(reinterpret_cast<std::shared_ptr<ImplBatch>*>(keep));
  }
};
// An operation holds one batch at a time, seldom two; a further one is simply not kept.
constexpr std::size_t kHeldBatches = 4;

// Thread-local values without destructors, so that the library can go while threads remain.
struct ThreadState {
  IssuedList* issued = nullptr;
  Memory* memory = nullptr;
  std::uint64_t memorySerial = 0;
  HeldBatch held[kHeldBatches];
  std::size_t heldCount = 0;
};
thread_local ThreadState t_state;

// This thread's state. In a shared library every naming of a thread-local is a call into the
// dynamic linker, which the compiler would repeat at each use: the address is made opaque to it,
// so it is computed once.
inline ThreadState* ThisThread() {
  ThreadState* state = &t_state;
  asm("" : "+r"(state));
  return state;
}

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
  t_state.memory = nullptr;
}

// This thread's block of the registry, made when asked to; called with the registry held.
Memory* ThreadMemory(Registry& r, bool make) {
  if (t_state.memory && t_state.memorySerial == r.serial) return t_state.memory;
  if (!make) return nullptr;
  auto* m = new Memory;
  m->next = r.memories;
  if (m->next) m->next->prev = m;
  r.memories = m;
  if (r.keyed) pthread_setspecific(r.threadKey, m);
  t_state.memory = m;
  t_state.memorySerial = r.serial;
  return m;
}

inline Remembered& Slot(Memory& m, const _HVEXA* handle) {
  return m.slots[(reinterpret_cast<std::uintptr_t>(handle) >> 4) % kRemembered];
}

// The remembered entry of a listed handle while nothing has changed since; null otherwise.
inline const Remembered* Recall(const ThreadState* state, const _HVEXA* handle) {
  if (!handle) return nullptr;
  if (state->issued || !state->memory) return nullptr;
  Registry* r = RegistrySlot();
  if (!r || state->memorySerial != r->serial) return nullptr;
  Memory* memory = state->memory;
  const Remembered& m = Slot(*memory, handle);
  if (m.handle != handle) return nullptr;
  return m.generation == r->generation.load(std::memory_order_acquire) ? &m : nullptr;
}

const Remembered* Recall(const _HVEXA* handle) { return Recall(ThisThread(), handle); }

HeldBatch* FindHeld(ThreadState* state, const _HVEXA* root) {
  for (std::size_t i = 0; i < state->heldCount; ++i)
    if (state->held[i].root == root) return &state->held[i];
  return nullptr;
}

// Takes the entry off the list; the share it kept goes last, when the list is whole again, since
// it may be the batch's last and its end calls back here.
void DropHeld(ThreadState* state, HeldBatch* held) {
  std::shared_ptr<ImplBatch> last = std::move(held->Keep());
  held->Keep().~shared_ptr();
  HeldBatch& tail = state->held[state->heldCount - 1];
  if (&tail != held) {
    held->root = tail.root;
    held->batch = tail.batch;
    held->levels = tail.levels;
    new (held->keep) std::shared_ptr<ImplBatch>(std::move(tail.Keep()));
    tail.Keep().~shared_ptr();
  }
  tail.root = nullptr;
  tail.batch = nullptr;
  tail.levels = 0;
  --state->heldCount;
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
  if (!t_state.issued || t_state.issued->empty()) return;
  IssuedList& issued = *t_state.issued;
  // Siblings follow each other: the parent's listing is looked up once for a run of them. A
  // parent comes before its children, so its entry is complete when they are reached.
  const _HVEXA* parent = nullptr;
  Entry joined;
  for (const Issued& i : issued) {
    Entry* entry = r.entries.Insert(i.handle);
    entry->record = i.record;
    if (!parent || i.parent != parent) {
      parent = i.parent;
      joined = Entry{};
      _JoinParent(r, joined, parent);
    }
    if (joined.driver) {
      entry->driver = joined.driver;
      entry->root = joined.root;
    }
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
inline Entry* _Listed(Registry& r, const _HVEXA* handle) {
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
void _Unlist(Registry& r, const _HVEXA* handle, Entry* e) {
  Changed(r);
  e->driver = nullptr;
  e->root = nullptr;
  if (!e->record) r.entries.Erase(handle, e);
}

_HVEXA* _NextHandle(Registry& r) {
  // Multiples of 16 from 16 up: never null, never reused, and never a record's address.
  return reinterpret_cast<_HVEXA*>(static_cast<std::uintptr_t>(r.lastSerial.fetch_add(1) + 1) << 4);
}

}  // namespace

HandleRegistrationScope::HandleRegistrationScope() {
  if (t_state.issued) return;
  // The list the last scope left, room and all, when no other thread took it.
  IssuedList* list = g_spareIssued.exchange(nullptr, std::memory_order_acquire);
  if (!list) {
    list = new IssuedList;
    // Room for a film order's records, so a batch read does not grow the list step by step.
    list->reserve(128);
  }
  m_issued = t_state.issued = list;
}

HandleRegistrationScope::~HandleRegistrationScope() {
  if (!m_issued) return;
  if (!t_state.issued->empty()) Hold hold;
  IssuedList* list = t_state.issued;
  t_state.issued = nullptr;
  IssuedList* none = nullptr;
  if (!g_spareIssued.compare_exchange_strong(none, list, std::memory_order_release)) delete list;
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
  r->entries.ForEach([&](const _HVEXA* handle, Entry& e) {
    if (e.driver == driver) listed.push_back(handle);
  });
  for (const _HVEXA* handle : listed) _Unlist(*r, handle, r->entries.Find(handle));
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
  if (e && e->driver == driver) _Unlist(*r, handle, e);
}

void hmRemoveHandle(_HVEXA* handle) {
  Hold r;
  if (Entry* e = _Listed(*r, handle)) _Unlist(*r, handle, e);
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
  if (t_state.issued) {
    _HVEXA* handle = _NextHandle(TheRegistry());
    t_state.issued->push_back({handle, record, parent});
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
  if (Entry* e = r->entries.Find(handle)) r->entries.Erase(handle, e);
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
  if (const Remembered* m = Recall(handle)) return m->entry.driver == driver ? m->entry.root : nullptr;
  Hold r;
  const Entry* e = _Listed(*r, handle);
  if (e) _Remember(*r, handle, *e);
  return e && e->driver == driver ? e->root : nullptr;
}

_HVEXA* hmGetRoot(const _HVEXA* handle) {
  if (const Remembered* m = Recall(handle)) return m->entry.root;
  Hold r;
  const Entry* e = _Listed(*r, handle);
  if (e) _Remember(*r, handle, *e);
  return e ? e->root : nullptr;
}

const VexaDriver* hmGetDriver(const _HVEXA* handle) {
  if (const Remembered* m = Recall(handle)) return m->entry.driver;
  Hold r;
  const Entry* e = _Listed(*r, handle);
  if (e) _Remember(*r, handle, *e);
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

void hmHoldBatch(const std::shared_ptr<ImplBatch>& batch, const _HVEXA* root) {
  ThreadState* state = ThisThread();
  if (HeldBatch* held = FindHeld(state, root)) {
    ++held->levels;
    return;
  }
  if (!batch || !root || state->heldCount == kHeldBatches) return;
  HeldBatch& held = state->held[state->heldCount++];
  held.root = root;
  held.batch = batch.get();
  held.levels = 1;
  new (held.keep) std::shared_ptr<ImplBatch>(batch);
}

void hmLetGoBatch(const _HVEXA* root) {
  ThreadState* state = ThisThread();
  HeldBatch* held = FindHeld(state, root);
  if (held && --held->levels == 0) DropHeld(state, held);
}

void hmLetGoUnheldBatches() {
  ThreadState* state = ThisThread();
  for (std::size_t i = state->heldCount; i > 0; --i) {
    HeldBatch* held = &state->held[i - 1];
    if (!held->batch->IsHeldByCaller()) DropHeld(state, held);
  }
}

ImplBatch* hmReachBatch(const _HVEXA* handle, ImplRecord*& record, std::shared_ptr<ImplBatch>& share) {
  record = nullptr;
  share.reset();
  const ThreadState* state = ThisThread();
  auto kept = [state](const _HVEXA* root) -> ImplBatch* {
    for (std::size_t i = 0; root && i < state->heldCount; ++i)
      if (state->held[i].root == root) return state->held[i].batch;
    return nullptr;
  };
  if (const Remembered* m = Recall(state, handle)) {
    if (ImplBatch* batch = kept(m->entry.root)) {
      record = m->entry.record;
      return batch;
    }
    share = m->batch.lock();
    if (share) record = m->entry.record;
    return share.get();
  }
  Hold r;
  const Entry* e = _Listed(*r, handle);
  if (!e || !e->root) return nullptr;
  _Remember(*r, handle, *e);
  if (ImplBatch* batch = kept(e->root)) {
    record = e->record;
    return batch;
  }
  auto it = r->batches.find(e->root);
  if (it != r->batches.end()) share = it->second.lock();
  if (!share) return nullptr;
  record = e->record;
  return share.get();
}

}  // namespace qel
