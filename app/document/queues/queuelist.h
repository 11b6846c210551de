// The entries of one print queue in the order they were added, indexed by page key and by the
// objects each entry concerns; copies share their data until one of them changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/objectid.h"
#include "document/queues/queueentry.h"
#include "orders/objectidless.h"

class CQueueArchive;

class CQueueList {
 public:
  CQueueList() = default;

  // Indexed by its key (an entry whose key is present already is kept, but the key goes on
  // naming the first), its owner, and each of its objects under its object kind.
  void Add(const CQueueEntry& entry);
  // As Add of each entry in turn; into an empty list the entries are taken whole.
  void AddAll(std::list<CQueueEntry>&& entries);
  // For changing in place: the data is made this list's own first, so copies keep theirs. The
  // entry's key and objects are not to be changed through it (Update changes them).
  CQueueEntry& Find(const CObjectID& key);
  // For reading only; copies may go on sharing.
  const CQueueEntry& Find(const CObjectID& key) const;
  // As Find for reading, for a walk over many entries: an entry still kept as its stored bytes is
  // read into scratch, whose texts keep their room from one entry to the next, and stays kept as
  // its bytes. What it answers lasts until scratch is next used.
  const CQueueEntry& Peek(const CObjectID& key, CQueueEntry& scratch) const;
  // As Peek; next is set to the place just past the entry, for PeekNext. Of an entry still kept as
  // its bytes only the texts asked for are read (QueueEntryTexts); the others may hold anything.
  const CQueueEntry& Peek(const CObjectID& key, CQueueEntry& scratch, size_t& next,
                          uint32_t texts = QUEUE_TEXT_ALL) const;
  // For a walk over pages that come in list order, maybe with some entries left out: when one of
  // the first few live entries at or after the place next has exactly the key page, and no two
  // entries have keys that Find holds alike, the entry that Peek of that key answers (with the texts
  // asked for); next then passes it. Null, with next as it was, otherwise.
  const CQueueEntry* PeekNext(std::u16string_view page, size_t& next, CQueueEntry& scratch,
                              uint32_t texts = QUEUE_TEXT_ALL) const;
  // PeekNext of each page from the one at from on, each entry answered handed to visit with its
  // place among the pages and whether it is printed, as long as PeekNext answers; answers the
  // place of the first page it did not answer (pages.size() when it answered every one).
  size_t PeekRun(const std::vector<CObjectID>& pages, size_t from, size_t& next, CQueueEntry& scratch,
                 uint32_t texts, const std::function<void(size_t, const CQueueEntry&, bool)>& visit) const;
  // Whether no two entries have keys that Find holds alike (the key index is built first when it
  // is not yet): a walk in list order then meets each entry that Find answers for its key.
  bool KeysHeldOnce() const;
  // Each entry in list order with its key as GetKeys gives it, both lasting for the call; of an
  // entry still kept as its bytes only the texts asked for are read into scratch, as by PeekNext.
  // The entries are those the list held when the walk began.
  void VisitInOrder(CQueueEntry& scratch, uint32_t texts,
                    const std::function<void(std::u16string_view, const CQueueEntry&)>& visit) const;
  // The entry keeps its place and key; only the index items that differ are moved.
  void Update(const CObjectID& key, const CQueueEntry& entry);
  void Remove(const CObjectID& key);
  // Every entry indexed under the pair; none is no error.
  void RemoveObject(int32_t kind, const CObjectID& id);
  bool HasObject(int32_t kind, const CObjectID& id) const;
  // In the order the entries were added.
  std::vector<CObjectID> GetKeys() const;
  // In index order: as they were added, for one pair.
  std::vector<CObjectID> GetKeysOfObject(int32_t kind, const CObjectID& id) const;
  // Each indexed pair once, in index order.
  std::vector<CTypedObjectID> GetObjects() const;
  // The pairs GetObjects names, in no set order; cheaper for a list just read.
  std::vector<CTypedObjectID> GetObjectsInAnyOrder() const;
  // Each pair GetObjectsInAnyOrder names, as f(kind, id), without copying a list just read. The
  // list is not to be changed from f.
  template <class F>
  void ForEachObjectInAnyOrder(F&& f) const {
    if (!m_data || m_data->objectsBuilt.load(std::memory_order_acquire) || !m_data->metValid) {
      for (const CTypedObjectID& object : GetObjects()) f(object.kind, object.id);
      return;
    }
    // Of the texts of one number, the pair the index names is the first met.
    std::unordered_set<uint64_t> numbers;
    for (const DATA::MetPair& pair : m_data->met) {
      uint32_t value = 0;
      if (IsNumericObjectID(pair.id.GetString(), pair.id.GetLength(), value) &&
          !numbers.insert(uint64_t(uint32_t(pair.kind)) << 32 | value).second)
        continue;
      f(pair.kind, pair.id);
    }
  }
  // The pairs ForEachObjectInAnyOrder names, handed over at once as f(pairs), a vector of kinds
  // and ids that last for the call.
  template <class F>
  void WithObjectsInAnyOrder(F&& f) const {
    std::vector<std::pair<int32_t, const CObjectID*>> pairs;
    std::vector<CTypedObjectID> held;
    if (!m_data || m_data->objectsBuilt.load(std::memory_order_acquire) || !m_data->metValid) {
      held = GetObjects();
      pairs.reserve(held.size());
      for (const CTypedObjectID& object : held) pairs.emplace_back(object.kind, &object.id);
    } else {
      pairs.reserve(m_data->met.size());
      ForEachObjectInAnyOrder([&pairs](int32_t kind, const CObjectID& id) { pairs.emplace_back(kind, &id); });
    }
    f(std::as_const(pairs));
  }
  int32_t GetCount() const { return m_data ? int32_t(m_data->live) : 0; }
  // The largest page number of the entries, 0 for none.
  int32_t GetLargestPageNumber() const;
  // Each entry's key in list order, also one an earlier entry already has; the text lasts for the
  // call only.
  template <class F>
  void ForEachKey(F&& f) const {
    if (!m_data) return;
    char16_t buffer[256];
    for (size_t i = 0; i < m_data->items.size(); ++i)
      if (m_data->items[i].live) f(KeyOf(*m_data, uint32_t(i), buffer));
  }
  // Every entry in list order, also one whose key an earlier entry already names.
  template <class F>
  void ForEachEntry(F&& f) const {
    if (m_data)
      for (size_t i = 0; i < m_data->items.size(); ++i)
        if (m_data->items[i].live) f(Entry(*m_data, uint32_t(i)));
  }
  void Clear();

  // Kept for the job-file back end; construction, loading and Clear reset it.
  BYTE m_flag = 0;

  bool SharesDataWith(const CQueueList& other) const { return m_data && m_data == other.m_data; }

  friend void ReadQueueList(CQueueArchive& ar, CQueueList& list);
  friend void ReadQueueList(CQueueArchive& ar, CQueueList& list, std::shared_ptr<const BYTE> bytes);
  friend void ReadQueueList(const CObjectID& queueID, int32_t defaultOwnerKind, CQueueList& list,
                            class CQueueListSource& source);

 private:
  // Entries are named by their places among the slots; a removed entry leaves its slot dead,
  // so places never move and copies share them.
  using Place = uint32_t;
  using ObjectKey = std::pair<int32_t, CObjectID>;
  struct ObjectKeyLess {
    bool operator()(const ObjectKey& a, const ObjectKey& b) const {
      if (a.first != b.first) return a.first < b.first;
      return a.second < b.second;
    }
  };
  using ObjectIndex = std::multimap<ObjectKey, Place, ObjectKeyLess>;
  // An entry read from a stream stays as its bytes until something asks for it.
  struct Slot {
    Slot() = default;
    // An entry kept as its stored bytes.
    Slot(uint32_t offset, uint32_t length, uint32_t keyOffset, uint32_t keyLength, int32_t pageNumber,
         uint16_t piece, size_t keyHash)
        : offset(offset),
          length(length),
          keyOffset(keyOffset),
          keyLength(keyLength),
          pageNumber(pageNumber),
          piece(piece),
          keyHash(keyHash) {}
    // Only while the list is changed, which no reader shares.
    Slot(Slot&& other) noexcept;
    ~Slot() { delete entry.load(std::memory_order_relaxed); }
    std::atomic<CQueueEntry*> entry{nullptr};
    // The entry's stored bytes in the kept stream, and its key among them; no length while the
    // entry was never kept as bytes.
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t keyOffset = 0;
    uint32_t keyLength = 0;
    int32_t pageNumber = 0;
    bool live = true;
    // The piece of the kept stream the bytes are in.
    uint16_t piece = 0;
    size_t keyHash = 0;
  };
  // The slots in blocks small enough that the heap gives them from memory it has: one array of a
  // large queue's slots would be fresh memory at every read, which costs more than the read. The
  // first block grows to the full size as a short list grows, moving its slots. A block's room is
  // left as the heap gives it until a slot is taken there: a slot is written once, when taken.
  class Slots {
   public:
    Slots() = default;
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    ~Slots() {
      for (size_t i = 0; i < m_size; ++i) (*this)[i].~Slot();
    }
    size_t size() const { return m_size; }
    Slot& operator[](size_t i) { return m_blocks[i >> kShift][i & (kBlock - 1)]; }
    const Slot& operator[](size_t i) const { return m_blocks[i >> kShift][i & (kBlock - 1)]; }
    void reserve(size_t count) {
      if (count > m_capacity && m_capacity < kBlock) Grow(std::min(count, kBlock));
      m_blocks.reserve((count + kBlock - 1) >> kShift);
    }
    // A slot made of the arguments, or as a new one is.
    template <class... Args>
    Slot& emplace_back(Args&&... args) {
      if (m_size == m_capacity)
        Grow(m_capacity < kBlock ? std::min(std::max<size_t>(16, 2 * m_capacity), kBlock) : 0);
      Slot* slot = &(*this)[m_size];
      new (slot) Slot(std::forward<Args>(args)...);
      ++m_size;
      return *slot;
    }
    void pop_back() { (*this)[--m_size].~Slot(); }

   private:
    static constexpr size_t kShift = 11;
    static constexpr size_t kBlock = size_t(1) << kShift;
    // Room for slots, none of them made.
    struct Room {
      void operator()(Slot* first) const { ::operator delete(static_cast<void*>(first)); }
    };
    using Block = std::unique_ptr<Slot[], Room>;
    static Block NewBlock(size_t count) { return Block(static_cast<Slot*>(::operator new(count * sizeof(Slot)))); }
    // To a first block of that many slots, or by a full block after it.
    void Grow(size_t first) {
      if (first == 0) {
        m_blocks.push_back(NewBlock(kBlock));
        m_capacity += kBlock;
        return;
      }
      Block block = NewBlock(first);
      for (size_t i = 0; i < m_size; ++i) {
        new (&block[i]) Slot(std::move(m_blocks[0][i]));
        m_blocks[0][i].~Slot();
      }
      if (m_blocks.empty())
        m_blocks.push_back(std::move(block));
      else
        m_blocks[0] = std::move(block);
      m_capacity = first;
    }

    std::vector<Block> m_blocks;
    size_t m_size = 0;
    size_t m_capacity = 0;
  };
  struct DATA {
    Slots items;
    size_t live = 0;
    // Takes an entry left as its stored bytes, [offset, end) of the kept piece, with its key at
    // keyOffset and that key's KeyHash, as the next slot, the list's page index + 1.
    void AddStored(uint32_t offset, uint32_t end, uint32_t keyOffset, uint32_t keyLength, size_t keyHash,
                   int32_t index, uint16_t piece) {
      items.emplace_back(offset, end - offset, keyOffset, keyLength, index + 1, piece, keyHash);
      ++live;
    }
    // Takes an entry read whole as the next slot, the list's page index + 1, of the queue the
    // list is read for; meet is given the pairs the entry names.
    template <class Meet>
    void AddRead(std::unique_ptr<CQueueEntry> entry, const CObjectID& queue, int32_t index, Meet&& meet) {
      entry->QueueKey = queue;
      entry->PageNumber = index + 1;
      const CQueueEntry& read = *entry;
      Slot& slot = items.emplace_back();
      slot.entry.store(entry.release(), std::memory_order_relaxed);
      slot.pageNumber = index + 1;
      ++live;
      meet(read.Object.kind, read.Object.id);
      for (const CString& id : read.Objects.ids) meet(read.Objects.kind, id);
    }
    // The stream the undecoded entries are in, whole or in pieces, with what its reader put into
    // each entry.
    std::vector<std::shared_ptr<const BYTE>> pieces;
    CObjectID queueID;
    int32_t defaultOwnerKind = 0;
    std::mutex decoding;
    // Entries by their own keys: open addressing over cells of a place plus one with half of its
    // key's mixed hash, 0 for free. Keys that CObjectIDLess holds equal ("7" and "07") are one key
    // here too. Built on first use from the entries in list order, which is what adding them one by
    // one gives until one is removed; a removal therefore builds it first.
    std::vector<uint64_t> keys;
    size_t keyCount = 0;
    // Whether an entry was left out of the keys for a key alike to one indexed before.
    bool keysRepeated = false;
    std::atomic<bool> keysBuilt{false};
    std::mutex keying;
    // Built on first use from the entries in list order, which is what adding them one by one
    // gives until an update moves an item; an update therefore builds it first.
    ObjectIndex objects;
    std::atomic<bool> objectsBuilt{false};
    std::mutex building;
    // The distinct pairs met while reading, each where it was first met; dropped at any change.
    struct MetPair {
      int32_t kind;
      CObjectID id;
      uint32_t sequence;
    };
    std::vector<MetPair> met;
    bool metValid = false;
    // Whether the page numbers rise with the places, as reading gives them: the largest is then
    // the last live entry's. Dropped at any change that may touch a number.
    bool numbersRise = false;
  };

  DATA& Own();
  static const BYTE* Bytes(const DATA& data, const Slot& slot) { return data.pieces[slot.piece].get(); }
  // The bytes of the entry a few places on from a walk's place, asked for ahead: a large list's
  // entries are far larger than the cache.
  static void FetchAhead(const DATA& data, size_t place);
  static const CQueueEntry& Entry(const DATA& data, Place place);
  static const CQueueEntry& PeekEntry(const DATA& data, Place place, CQueueEntry& scratch, uint32_t texts);
  // PeekNext's walk, once the keys are known to be built and none repeated. keyed, when given,
  // tells whether scratch holds the list's queue key already, and is kept so.
  static const CQueueEntry* NextEntry(const DATA& data, std::u16string_view page, size_t& next,
                                      CQueueEntry& scratch, uint32_t texts, bool* keyed);
  // As PeekEntry, of an entry still kept as its bytes.
  static const CQueueEntry& PeekStored(const DATA& data, const Slot& slot, CQueueEntry& scratch,
                                       uint32_t texts, bool* keyed);
  static CQueueEntry& OwnEntry(DATA& data, Place place);
  // The key of the entry at the place, as text (widened into buffer when it is still bytes).
  static std::u16string_view KeyOf(const DATA& data, Place place, char16_t (&buffer)[256]);
  static size_t KeyHash(std::u16string_view key);
  // KeyHash of a stored key as KeyOf reads it.
  static size_t StoredKeyHash(const BYTE* bytes, uint32_t length);
  // As StoredKeyHash, of the text as the reader reads it.
  [[gnu::noinline]] static size_t WidenedKeyHash(const BYTE* bytes, uint32_t length);
  // Whether Find holds the two entries' keys alike.
  static bool KeysAlike(const DATA& data, Place a, Place b);
  static bool KeyEqual(std::u16string_view a, std::u16string_view b);
  static const std::vector<uint64_t>& Keys(const DATA& data);
  static void BuildKeys(DATA& data);
  static void GrowKeys(DATA& data, size_t size);
  // Indexes the place under its key unless the key is there already.
  static void IndexKey(DATA& data, Place place);
  // As IndexKey, for a place whose key hash is set already.
  static void IndexHashed(DATA& data, Place place, size_t h);
  class KeysWhileReading;
  static void UnindexKey(DATA& data, Place place);
  // The place plus one of the entry the key finds; 0 for none.
  static uint32_t FindKey(const DATA& data, const CObjectID& key);
  // Each pair an entry is indexed under, its owner first, then its objects, without decoding it.
  template <class F>
  static void ForEachPair(const DATA& data, Place place, F&& f);
  // The object index, built first if it is not yet.
  static ObjectIndex& Objects(DATA& data);
  static void BuildObjects(DATA& data);
  Place FindPlace(const CObjectID& key, int line);
  // The pairs an entry is indexed under: its owner, then its objects.
  static std::vector<ObjectKey> IndexPairs(const CQueueEntry& entry);
  void Unindex(const ObjectKey& pair, Place place);
  void Erase(Place place);
  // A new slot at the end holding the entry; rolled back when indexing fails.
  void Append(DATA& data, CQueueEntry* entry);

  std::shared_ptr<DATA> m_data;
};

// The job file's queue archive: the reader puts its queue id into every entry, and its default
// owner kind into entries older than typed owners.
class CQueueArchive : public Archive {
 public:
  CQueueArchive(Archive& inner, const CObjectID& queueID, int32_t defaultOwnerKind)
      : m_inner(inner), QueueID(queueID), DefaultOwnerKind(defaultOwnerKind) {}
  // The archive read through, whose position is this one's.
  Archive& Inner() { return m_inner; }
  int Read(void* buffer, int count) override { return m_inner.Read(buffer, count); }
  int Write(const void* buffer, int count) override { return m_inner.Write(buffer, count); }
  int Seek(int offset, int origin) override { return m_inner.Seek(offset, origin); }
  unsigned SetSize(unsigned size) override { return m_inner.SetSize(size); }

 private:
  Archive& m_inner;

 public:
  CObjectID QueueID;
  int32_t DefaultOwnerKind;
};

// Empties the list first; on a failure it keeps the entries read before it.
void ReadQueueList(CQueueArchive& ar, CQueueList& list);
// As above, from an archive over these bytes, which the list keeps: entries stay as their bytes
// until they are asked for.
void ReadQueueList(CQueueArchive& ar, CQueueList& list, std::shared_ptr<const BYTE> bytes);

// A stored list's bytes, read piece by piece into buffers that the list may keep.
class CQueueListSource {
 public:
  virtual ~CQueueListSource() = default;
  // A buffer of at least size bytes, and its capacity: the size of the pieces is the source's.
  virtual std::shared_ptr<BYTE> Take(size_t size, size_t& capacity) = 0;
  // Up to count bytes; fewer only at the end.
  virtual size_t Read(BYTE* buffer, size_t count) = 0;
  // How many bytes the source said it had as it began, which need not be so.
  virtual size_t Stated() const = 0;
};

// As ReadQueueList, from the source: the entries read as their bytes are kept in pieces of the
// stream (each entry whole in one), so that no buffer of the whole stream is needed; results and
// errors are those of reading the whole stream at once. The source may be read on past the list's
// end, as far as a piece goes.
void ReadQueueList(const CObjectID& queueID, int32_t defaultOwnerKind, CQueueList& list,
                   CQueueListSource& source);
void ReadQueueEntry(CQueueArchive& ar, CQueueEntry& entry);
// The page's layout, item text, copies and flags, stored inside each entry.
void ReadPackCopies(Archive& ar, CQueueEntry& entry);

// Entries are written in the newest form (version 8), which has no place for the order context,
// the texts, the digital mode and sizes, or the page number (its position stands for it).
void WriteQueueEntry(Archive& ar, const CQueueEntry& entry);
void WriteQueueList(Archive& ar, const CQueueList& list);
void WritePackCopies(Archive& ar, const CQueueEntry& entry);
