// The job file's print queues: held in memory while the job is open and kept in "#Packs*", an
// "@List" stream with the catalogue, selection, option and sort, and one stream per queue.
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/myexception.h"
#include "document/details.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/queues/queueevents.h"
#include "document/queues/queuekeys.h"
#include "document/queues/queuelist.h"
#include "document/queues/queues.h"

// Pages by their keys, each naming its queue: open addressing over the keys' texts kept back to
// back, so that an index of many pages is a few blocks.
class QueuesVojPageIndex {
 public:
  // The page's queue, null for none.
  const CObjectID* Find(std::u16string_view page) const {
    const size_t at = Place(page, Hash(page));
    return m_cells.empty() || !m_cells[at].queue ? nullptr : &m_queues[m_cells[at].queue - 1];
  }
  void Set(std::u16string_view page, const CObjectID& queue) {
    if ((m_used + 1) * 2 > m_cells.size()) Grow(std::max<size_t>(64, m_cells.size() * 2));
    const size_t h = Hash(page);
    Cell& cell = m_cells[Place(page, h)];
    if (!cell.queue) {
      cell = Cell{h, uint32_t(m_text.size()), uint32_t(page.size()), 0};
      m_text.insert(m_text.end(), page.begin(), page.end());
      ++m_used;
    } else {
      m_repeated = true;
    }
    cell.queue = QueueNumber(queue);
  }
  // Whether a page was ever set that the index held already.
  bool Repeated() const { return m_repeated; }
  void Erase(std::u16string_view page) {
    if (m_cells.empty()) return;
    size_t hole = Place(page, Hash(page));
    if (!m_cells[hole].queue) return;
    // Later cells of the run move back into the hole where their search would pass it.
    const size_t mask = m_cells.size() - 1;
    for (size_t j = (hole + 1) & mask; m_cells[j].queue; j = (j + 1) & mask) {
      const size_t home = Home(m_cells[j].hash);
      if (hole <= j ? (hole < home && home <= j) : (hole < home || home <= j)) continue;
      m_cells[hole] = m_cells[j];
      hole = j;
    }
    m_cells[hole] = Cell();
    --m_used;
  }
  void Reserve(size_t more) {
    size_t size = 64;
    while (size < (m_used + more) * 2) size *= 2;
    if (size > m_cells.size()) Grow(size);
  }

 private:
  struct Cell {
    size_t hash = 0;
    uint32_t text = 0;
    uint32_t length = 0;
    // The queue's number plus one; 0 for a free cell.
    uint32_t queue = 0;
  };
  static size_t Hash(std::u16string_view page) { return std::hash<std::u16string_view>()(page); }
  size_t Home(size_t h) const {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h & (m_cells.size() - 1);
  }
  // The page's cell, or the free cell where it would go.
  size_t Place(std::u16string_view page, size_t h) const {
    if (m_cells.empty()) return 0;
    const size_t mask = m_cells.size() - 1;
    size_t at = Home(h);
    for (; m_cells[at].queue; at = (at + 1) & mask) {
      const Cell& cell = m_cells[at];
      if (cell.hash == h && std::u16string_view(m_text.data() + cell.text, cell.length) == page) break;
    }
    return at;
  }
  void Grow(size_t size) {
    std::vector<Cell> cells(size);
    std::swap(cells, m_cells);
    const size_t mask = size - 1;
    for (const Cell& cell : cells)
      if (cell.queue) {
        size_t at = Home(cell.hash);
        while (m_cells[at].queue) at = (at + 1) & mask;
        m_cells[at] = cell;
      }
  }
  uint32_t QueueNumber(const CObjectID& queue) {
    if (m_lastQueue < m_queues.size() && m_queues[m_lastQueue] == queue) return uint32_t(m_lastQueue + 1);
    auto at = std::find(m_queues.begin(), m_queues.end(), queue);
    if (at == m_queues.end()) at = m_queues.insert(m_queues.end(), queue);
    m_lastQueue = size_t(at - m_queues.begin());
    return uint32_t(m_lastQueue + 1);
  }

  std::vector<Cell> m_cells;
  size_t m_used = 0;
  // Texts of erased pages stay until the index is dropped.
  std::vector<char16_t> m_text;
  std::vector<CObjectID> m_queues;
  size_t m_lastQueue = 0;
  bool m_repeated = false;
};

namespace {

// The stored form names its own source file in its schema errors.
constexpr const char* kQueuesVojSource = "documentpacksvoj.cpp";
constexpr const char16_t* kQueuesVojStorage = u"#Packs*";
constexpr const char16_t* kQueuesVojList = u"@List";

CString QueuesVojStreamName(const CString& queue) { return CString(u"-") + queue; }

// The stream's bytes at once: entries are many small reads.
std::vector<BYTE> QueuesVojReadStream(CTheDocumentVOJ& doc, IStorage* parent, const char16_t* name) {
  CComPtr<IStream> stream = doc.OpenStream(parent, name, false);
  return VojReadWholeStream(stream);
}

// A queue's stream, read piece by piece.
class QueuesVojSource : public CQueueListSource {
 public:
  explicit QueuesVojSource(IStream* stream) : m_stream(stream) {
    STATSTG stat{};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart < 0x7FFFFFFF)
      m_stated = size_t(stat.cbSize.QuadPart);
  }
  // Pieces are small enough that the heap gives them from memory it has, such as that of the job
  // read before: fresh memory, which the system must find and clear first (on a virtual machine
  // often fetch from the host as well), costs more than reading the stream into it.
  std::shared_ptr<BYTE> Take(size_t size, size_t& capacity) override {
    capacity = std::max<size_t>(size, 120 << 10);
    return std::shared_ptr<BYTE>(new BYTE[capacity], std::default_delete<BYTE[]>());
  }
  size_t Read(BYTE* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      ULONG got = 0;
      const HRESULT hr =
          m_stream->Read(buffer + done, ULONG(std::min<size_t>(count - done, 0x7FFFFFFF)), &got);
      if (FAILED(hr)) throw Archive::Exception(hr, __FILE__, __LINE__);
      if (got == 0) break;
      done += got;
      m_read += got;
      if (m_read >= 0x7FFFFFFF) throw std::bad_alloc();
    }
    return done;
  }
  size_t Stated() const override { return m_stated; }

 private:
  IStream* m_stream;
  size_t m_stated = 0;
  size_t m_read = 0;
};

void QueuesVojWriteStream(CTheDocumentVOJ& doc, IStorage* parent, const CString& name,
                          const ArchiveMemory& data) {
  CComPtr<IStream> stream = doc.OpenStream(parent, name, true);
  ArchiveStream ar(stream);
  ar.Seek(0, 0);
  if (data.GetSize() > 0) ar.Write(data.GetData(), int(data.GetSize()));
  ar.Truncate();
}

void QueuesVojLoadTopic(CTheDocumentVOJ& doc) { doc.LoadQueues(); }
void QueuesVojSaveTopic(CTheDocumentVOJ& doc) { doc.SaveQueues(); }
void QueuesVojClearTopic(CTheDocumentVOJ& doc) { doc.ResetQueues(); }

const bool g_queuesVojRegistered = [] {
  RegisterJobFileTopic(JOBTOPIC_PACKS,
                       CJobFileTopicHandlers{&QueuesVojLoadTopic, &QueuesVojSaveTopic, &QueuesVojClearTopic});
  return true;
}();

}  // namespace

CString NewObjectKeyString() { return CString(NewFormattedGID()); }

struct CTheDocumentVOJ::QueuesTopic {
  CQueues queues;
  std::map<CObjectID, CQueueList, CObjectIDLess> lists;
  // Built on first use, from the lists in the catalogue's order as the open leaves them.
  QueuesVojPageIndex pageIndex;
  bool pageIndexBuilt = false;
  std::shared_ptr<std::mutex> pageIndexLock = std::make_shared<std::mutex>();
  CObjectID selectedQueue;
  CString selectedPackSet;
  CQueueSort sort;
  bool option = false;
  int32_t largestPageNumber = 0;
  // Queues whose stored stream could not be read: it stays as it is in the file until the queue
  // changes, so that a save cannot replace what is left of it by nothing.
  std::set<CObjectID, CObjectIDLess> unread;
  // Description and error of each, told once the open is over.
  std::vector<std::pair<CString, std::string>> unreadReports;

  // The page index, built first if it is not yet: each page names the last queue that holds it.
  QueuesVojPageIndex& PageIndex() {
    // Readers on several threads may ask at once.
    std::lock_guard<std::mutex> lock(*pageIndexLock);
    if (!pageIndexBuilt) {
      for (int32_t i = 0; i < queues.GetCount(); ++i) {
        const CObjectID queue = queues.GetAt(i);
        if (const CQueueList* list = Find(queue)) IndexPages(queue, *list);
      }
      pageIndexBuilt = true;
    }
    return pageIndex;
  }
  void IndexPages(const CObjectID& queue, const CQueueList& list) {
    pageIndex.Reserve(size_t(list.GetCount()));
    list.ForEachKey([&](std::u16string_view page) { pageIndex.Set(page, queue); });
  }
  // The list that holds the page, and its queue; a page of no list raises E_INVALIDARG.
  CQueueList& ListOf(const CString& page, CString& queue) {
    if (const CObjectID* held = PageIndex().Find(page.View())) {
      const auto list = lists.find(*held);
      if (list != lists.end()) {
        queue = *held;
        return list->second;
      }
    }
    static const CQueueList none;
    none.Find(page);  // raises the list's own error
    throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  }
  const CQueueList* Find(const CString& queue) const {
    const auto at = lists.find(queue);
    return at == lists.end() ? nullptr : &at->second;
  }
  void Changed(const CString& queue) { unread.erase(queue); }
};

CTheDocumentVOJ::QueuesTopic& CTheDocumentVOJ::Queues() {
  if (!queuesTopic) queuesTopic = std::make_shared<QueuesTopic>();
  return *queuesTopic;
}

// ----- queues ---------------------------------------------------------------------------------

CString CTheDocumentVOJ::AddQueue(const CString& description, const CString& packSet) {
  QueuesTopic& topic = Queues();
  const CString key = NewObjectKeyString();
  topic.queues.Add(CQueueRecord{key, description, packSet});
  Fire(QueuesAddedEvent(key));
  Fire(NewQueuesEvent());
  SetModified();
  return key;
}

CIdList CTheDocumentVOJ::GetQueueNames() {
  const CQueues& queues = Queues().queues;
  CIdList keys;
  for (int32_t i = 0; i < queues.GetCount(); ++i) keys.push_back(queues.GetAt(i));
  return keys;
}

CString CTheDocumentVOJ::GetQueueName(const CString& queue) {
  return Queues().queues.Find(queue).Description;
}

CString CTheDocumentVOJ::GetQueuePackSet(const CString& queue) {
  return Queues().queues.Find(queue).PackSetID;
}

CString CTheDocumentVOJ::GetSelectedQueue() { return Queues().selectedQueue; }

void CTheDocumentVOJ::SelectQueue(const CString& queue) {
  Queues().selectedQueue = queue;
  Fire(QueuesSelectedEvent(queue));
}

CString CTheDocumentVOJ::GetSelectedPackSet() { return Queues().selectedPackSet; }

void CTheDocumentVOJ::SelectPackSet(const CString& packSet) {
  Queues().selectedPackSet = packSet;
  Fire(PackSetSelectedEvent(packSet));
}

void CTheDocumentVOJ::SetQueueOption(bool value) { Queues().option = value; }

bool CTheDocumentVOJ::GetQueueOption() { return Queues().option; }

CQueueSort& CTheDocumentVOJ::GetQueueSort() { return Queues().sort; }

void CTheDocumentVOJ::SetQueueSort(const CQueueSort& sort) {
  Queues().sort = sort;
  Fire(QueueSortChangeEvent());
  SetModified();
}

void CTheDocumentVOJ::CreateDefaultQueue() {
  Queues().queues.Add(CQueueRecord{NewObjectKeyString(), u"[default]", CObjectID()});
}

bool CTheDocumentVOJ::SetUpDefaultQueues() {
  QueuesTopic& topic = Queues();
  const CString before = topic.selectedPackSet;
  if (topic.queues.GetCount() == 0) {
    CreateDefaultQueue();
    topic.selectedQueue = topic.queues.GetAt(0);
  }
  try {
    topic.selectedPackSet = topic.queues.Find(topic.queues.GetAt(0)).PackSetID;
  } catch (...) {
    topic.selectedPackSet.Empty();
  }
  return topic.selectedPackSet != before;
}

void CTheDocumentVOJ::FireQueuesSelected(bool packSetChanged) {
  QueuesTopic& topic = Queues();
  Fire(QueuesSelectedEvent(topic.selectedQueue));
  if (packSetChanged) Fire(PackSetSelectedEvent(topic.selectedPackSet));
  for (const auto& [description, error] : std::exchange(topic.unreadReports, {})) {
    ReportUnreadJobStream(CString(u"The print queue \"") + description + u"\"", u"the queue is changed",
                          error);
  }
}

// ----- pages ----------------------------------------------------------------------------------

CString CTheDocumentVOJ::AddQueuePage(const CQueueEntry& entry) {
  QueuesTopic& topic = Queues();
  CQueueEntry page = entry;
  page.PageKey = NewObjectKeyString();
  page.PageNumber = topic.largestPageNumber + 1;
  QueuesVojPageIndex& pageIndex = topic.PageIndex();
  topic.lists[entry.QueueKey].Add(page);
  topic.largestPageNumber = page.PageNumber;
  pageIndex.Set(page.PageKey.View(), entry.QueueKey);
  topic.Changed(entry.QueueKey);
  Fire(QueueAddEvent(entry.QueueKey, page.PageKey));
  SetModified();
  return page.PageKey;
}

namespace {

// Changes a copy of the page's entry and stores it back; answers the page's queue.
template <class Change>
CString QueuesVojChangePage(CTheDocumentVOJ::QueuesTopic& topic, const CString& page, Change change) {
  CString queue;
  CQueueList& list = topic.ListOf(page, queue);
  CQueueEntry entry = std::as_const(list).Find(page);
  change(entry);
  list.Update(page, entry);
  topic.Changed(queue);
  return queue;
}

}  // namespace

void CTheDocumentVOJ::SetQueuePage(const CString& page, const CQueueEntry& entry) {
  const CString queue =
      QueuesVojChangePage(Queues(), page, [&entry](CQueueEntry& stored) { stored = entry; });
  Fire(QueueChangeEvent(queue, page));
  SetModified();
}

void CTheDocumentVOJ::SetQueuePageCopies(const CString& page, int32_t copies) {
  const CString queue =
      QueuesVojChangePage(Queues(), page, [copies](CQueueEntry& entry) { entry.Copies = copies; });
  Fire(QueueChangeEvent(queue, page));
  SetModified();
}

void CTheDocumentVOJ::ChangeInQueueObject(const CString& page, const CTypedObjectID& object) {
  const CString queue =
      QueuesVojChangePage(Queues(), page, [&object](CQueueEntry& entry) { entry.Object = object; });
  Fire(QueueChangeEvent(queue, page));
  SetModified();
}

void CTheDocumentVOJ::AddQueuePageObject(const CString& page, const CTypedObjectID& object) {
  const CString queue = QueuesVojChangePage(Queues(), page, [&object](CQueueEntry& entry) {
    if (entry.Objects.kind == 0) entry.Objects.kind = object.kind;
    entry.Objects.ids.push_back(object.id);
  });
  Fire(QueueChangeEvent(queue, page));
  SetModified();
}

void CTheDocumentVOJ::SetQueuePageObjects(const CString& page, const CTypedObjectList& objects) {
  const CString queue =
      QueuesVojChangePage(Queues(), page, [&objects](CQueueEntry& entry) { entry.Objects = objects; });
  Fire(QueueChangeEvent(queue, page));
  SetModified();
}

void CTheDocumentVOJ::ClearQueuePageObjects(const CString& page) {
  const CString queue =
      QueuesVojChangePage(Queues(), page, [](CQueueEntry& entry) { entry.Objects.ids.clear(); });
  Fire(QueueChangeEvent(queue, page));
  SetModified();
}

void CTheDocumentVOJ::RemoveQueuePage(const CString& page) {
  QueuesTopic& topic = Queues();
  CString queue;
  topic.ListOf(page, queue).Remove(page);
  topic.pageIndex.Erase(page.View());
  topic.Changed(queue);
  Fire(QueueRemoveEvent(queue, page));
  SetModified();
}

void CTheDocumentVOJ::SetQueuePageHeld(const CString& page, bool held) {
  QueuesTopic& topic = Queues();
  CString queue;
  CQueueEntry& entry = topic.ListOf(page, queue).Find(page);
  if (entry.IsHeld() == held) return;
  entry.Flags ^= QUEUE_ENTRY_HELD;
  topic.Changed(queue);
  Fire(QueueStatusEvent(queue, page));
  SetModified();
}

void CTheDocumentVOJ::SetQueuePageStatus(const CString& page, bool printed) {
  QueuesTopic& topic = Queues();
  CString queue;
  CQueueEntry& entry = topic.ListOf(page, queue).Find(page);
  if (entry.IsPrinted() == printed) return;
  entry.Flags ^= QUEUE_ENTRY_PRINTED;
  topic.Changed(queue);
  Fire(QueueStatusEvent(queue, page));
  // Unsaved marks would be dropped at close, and the next print would repeat those pages.
  SetModified();
}

void CTheDocumentVOJ::RemoveQueuePagesOfObject(const CTypedObjectID& object) {
  for (const CObjectID& queue : GetQueueNames())
    for (const CObjectID& page : FindQueuePages(queue, object, CTypedObjectID())) RemoveQueuePage(page);
}

// ----- reading --------------------------------------------------------------------------------

CQueueEntry CTheDocumentVOJ::GetQueueEntry(const CString& page) {
  CString queue;
  return std::as_const(Queues().ListOf(page, queue)).Find(page);
}

CTypedObjectList CTheDocumentVOJ::GetQueuePageObjects(const CString& page) {
  CString queue;
  return std::as_const(Queues().ListOf(page, queue)).Find(page).Objects;
}

bool CTheDocumentVOJ::IsQueuePageHeld(const CString& page) {
  CString queue;
  return std::as_const(Queues().ListOf(page, queue)).Find(page).IsHeld();
}

bool CTheDocumentVOJ::IsQueuePagePrinted(const CString& page) {
  CString queue;
  return std::as_const(Queues().ListOf(page, queue)).Find(page).IsPrinted();
}

void CTheDocumentVOJ::VisitQueueEntries(const CIdList& pages,
                                        const std::function<void(size_t, const CQueueEntry&, bool)>& visit,
                                        uint32_t texts) {
  QueuesTopic& topic = Queues();
  // Pages usually come as their lists hold them. While no page key is held twice, a page that is
  // exactly the key of the next entry of the list the page before was found in is that entry: the
  // index would name that list, and the list's keys that entry. Before the index is built, the
  // keys of the only list with pages are held once each, whatever the index would be.
  const CQueueList* walked = nullptr;
  size_t next = 0;
  bool walking = !topic.pageIndexBuilt || !topic.pageIndex.Repeated();
  if (!topic.pageIndexBuilt)
    for (const auto& [queue, list] : topic.lists)
      if (list.GetCount() > 0) {
        walked = walked ? nullptr : &list;
        if (!walked) break;
      }
  // As ListOf, without copying the queue's key; pages of one queue usually come together, and the
  // index names one queue always by the same key.
  const CObjectID* lastQueue = nullptr;
  const CQueueList* lastList = nullptr;
  CQueueEntry scratch;
  // The pages' texts a few places on are fetched ahead: each is a block of its own on the heap.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (walked && walking) {
      i = walked->PeekRun(pages, i, next, scratch, texts, visit);
      if (i == pages.size()) break;
    }
    if (i + kAhead < pages.size()) __builtin_prefetch(pages[i + kAhead].GetString());
    const QueuesVojPageIndex& pageIndex = topic.PageIndex();
    walking = !pageIndex.Repeated();
    const CObjectID* held = pageIndex.Find(pages[i].View());
    const CQueueList* list = nullptr;
    if (held) {
      if (held == lastQueue) {
        list = lastList;
      } else if (const CQueueList* found = topic.Find(*held)) {
        list = found;
        lastQueue = held;
        lastList = found;
      }
    }
    if (!list) {
      CString queue;
      list = &topic.ListOf(pages[i], queue);  // raises its error
    }
    const CQueueEntry& entry = list->Peek(pages[i], scratch, next, texts);
    walked = list;
    visit(i, entry, entry.IsPrinted());
  }
}

void CTheDocumentVOJ::VisitQueuePages(
    const CString* queue, uint32_t texts,
    const std::function<void(std::u16string_view, const CQueueEntry&)>& visit) {
  QueuesTopic& topic = Queues();
  const CIdList queues = queue ? CIdList{CObjectID(*queue)} : GetQueueNames();
  // In list order, each entry is the one the visit of the listed keys would find, unless a key is
  // held twice: in one list, or in two, where the page index names the later queue for both. The
  // index is built only where the visit of the keys would build it (more than one list with pages).
  bool inPlace = true, any = false;
  for (const CObjectID& name : queues)
    if (const CQueueList* list = topic.Find(name); list && list->GetCount() > 0) {
      any = true;
      if (!list->KeysHeldOnce()) inPlace = false;
    }
  // No page to visit: nothing is indexed for none.
  if (!any) return;
  if (inPlace) {
    size_t filled = 0;
    if (!topic.pageIndexBuilt)
      for (const auto& [name, list] : topic.lists) filled += list.GetCount() > 0;
    if (topic.pageIndexBuilt || filled > 1) inPlace = !topic.PageIndex().Repeated();
  }
  if (!inPlace) {
    CTheDocumentImpl::VisitQueuePages(queue, texts, visit);
    return;
  }
  CQueueEntry scratch;
  for (const CObjectID& name : queues)
    if (const CQueueList* list = topic.Find(name)) list->VisitInOrder(scratch, texts, visit);
}

CIdList CTheDocumentVOJ::GetQueuePagesOfObject(const CString& queue) {
  const CQueueList* list = Queues().Find(queue);
  return list ? list->GetKeys() : CIdList();
}

CIdList CTheDocumentVOJ::GetAllQueuePages() {
  CIdList pages;
  for (const CObjectID& queue : GetQueueNames()) {
    CIdList some = GetQueuePagesOfObject(queue);
    if (pages.empty())
      pages = std::move(some);
    else
      pages.insert(pages.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
  }
  return pages;
}

CIdList CTheDocumentVOJ::FindQueuePages(const CString& queue, const CTypedObjectID& object,
                                        const CTypedObjectID& owner) {
  const CQueueList* list = Queues().Find(queue);
  if (!list) return CIdList();
  CIdList pages = list->GetKeysOfObject(object.kind, object.id);
  if (IsQueueObjectSet(owner))
    std::erase_if(pages, [&](const CObjectID& page) {
      const CTypedObjectID& stored = list->Find(page).Owner;
      return stored.kind != owner.kind || stored.id != owner.id;
    });
  return pages;
}

CIdList CTheDocumentVOJ::FindPagesInAllQueues(const CTypedObjectID& object, const CTypedObjectID& owner) {
  CIdList pages;
  for (const CObjectID& queue : GetQueueNames()) {
    const CIdList some = FindQueuePages(queue, object, owner);
    pages.insert(pages.end(), some.begin(), some.end());
  }
  return pages;
}

CIdList CTheDocumentVOJ::GetQueuePagesOfOrder(const CString& orderKey) {
  CIdList pages;
  for (const CObjectID& queue : GetQueueNames())
    if (const CQueueList* list = Queues().Find(queue))
      list->ForEachEntry([&](const CQueueEntry& entry) {
        if (entry.OrderKey == orderKey) pages.push_back(entry.PageKey);
      });
  return pages;
}

bool CTheDocumentVOJ::IsObjectInQueue(const CTypedObjectID& object) {
  for (const auto& [queue, list] : Queues().lists)
    if (list.HasObject(object.kind, object.id)) return true;
  return false;
}

// ----- the job file ---------------------------------------------------------------------------

bool CTheDocumentVOJ::LoadQueues() {
  QueuesTopic& topic = Queues();
  IStorage* root = GetStorage();
  if (!root || !ProbeStorage(root, kQueuesVojStorage)) return false;
  CComPtr<IStorage> packs = OpenStorage(root, kQueuesVojStorage, false);
  // Pages already indexed stay so; the index of pages read waits for its first use.
  const bool indexing = topic.pageIndexBuilt || !topic.lists.empty();
  if (indexing) topic.PageIndex();
  if (ProbeStream(packs, kQueuesVojList)) {
    const std::vector<BYTE> bytes = QueuesVojReadStream(*this, packs, kQueuesVojList);
    ArchiveMemory ar(bytes.data(), int(bytes.size()));
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(kQueuesVojSource, __LINE__);
    ar.ReadByte(topic.option);
    ReadObjectID(ar, topic.selectedQueue);
    ReadQueues(ar, topic.queues);
    ReadObjectsSort(ar, topic.sort);
  }
  for (int32_t i = 0; i < topic.queues.GetCount(); ++i) {
    const CObjectID queue = topic.queues.GetAt(i);
    CQueueList& list = topic.lists[queue];
    const CString name = QueuesVojStreamName(queue);
    try {
      // A queue without a stream is an empty one; reading never adds to the file.
      if (ProbeStream(packs, name)) {
        // The list keeps the bytes, in pieces: entries are read from them when first asked for.
        CComPtr<IStream> stream = OpenStream(packs, name, false);
        QueuesVojSource source(stream);
        BYTE schema[2];
        ArchiveMemory head(schema, int(source.Read(schema, sizeof schema)));
        if (HIBYTE(head.ReadSchema()) != 1) throw Archive::BadSchema(kQueuesVojSource, __LINE__);
        ReadQueueList(queue, OBJECT_KIND_SUBJECT, list, source);
      }
      // Without an images topic no image was read: image references are kept.
      // The list is the same whichever pair goes first. The pairs are walked in place, so those
      // to remove are removed after the walk.
      std::vector<CTypedObjectID> invalid;
      list.WithObjectsInAnyOrder([&](const std::vector<std::pair<int32_t, const CObjectID*>>& pairs) {
        // Subjects, folders and families are what IsValidObjectID finds in the job's own lists;
        // those are asked for all their pairs at once, which lets the look-ups overlap.
        const auto ask = [&pairs](const auto& records, int32_t kind) {
          return records.ExistEach(pairs.size(), [&pairs, kind](size_t i) {
            return pairs[i].first == kind && !pairs[i].second->IsEmpty() ? pairs[i].second : nullptr;
          });
        };
        const std::vector<char> subject = ask(subjects, OBJECT_KIND_SUBJECT);
        const std::vector<char> folder = ask(folders, OBJECT_KIND_FOLDER);
        const std::vector<char> family = ask(families, OBJECT_KIND_FAMILY);
        CTypedObjectID object;
        for (size_t i = 0; i < pairs.size(); ++i) {
          const auto& [kind, id] = pairs[i];
          if (id->IsEmpty() || kind == OBJECT_KIND_NONE) continue;
          bool valid = false;
          if (kind == OBJECT_KIND_SUBJECT) {
            valid = subject[i];
          } else if (kind == OBJECT_KIND_FOLDER) {
            valid = folder[i];
          } else if (kind == OBJECT_KIND_FAMILY) {
            valid = family[i];
          } else if (kind == OBJECT_KIND_IMAGE && !HasImagesTopic()) {
            continue;
          } else {
            object.kind = kind;
            object.id = *id;
            valid = IsValidObjectID(object);
          }
          if (!valid) invalid.emplace_back(kind, *id);
        }
      });
      for (const CTypedObjectID& gone : invalid) list.RemoveObject(gone.kind, gone.id);
    } catch (...) {
      list.Clear();
      topic.unread.insert(queue);
      topic.unreadReports.emplace_back(topic.queues.Find(queue).Description,
                                       JobStreamErrorText(std::current_exception()));
    }
    if (indexing) topic.IndexPages(queue, list);
    topic.largestPageNumber = std::max(topic.largestPageNumber, list.GetLargestPageNumber());
  }
  return true;
}

void CTheDocumentVOJ::SaveQueues() {
  QueuesTopic& topic = Queues();
  IStorage* root = GetStorage();
  if (!root) return;
  CComPtr<IStorage> packs = OpenStorage(root, kQueuesVojStorage, true);
  {
    ArchiveMemory ar(4096);
    ar.WriteSchema(0x0100).WriteBool(topic.option);
    WriteObjectID(ar, topic.selectedQueue);
    WriteQueues(ar, topic.queues);
    WriteObjectsSort(ar, topic.sort);
    QueuesVojWriteStream(*this, packs, kQueuesVojList, ar);
  }
  std::set<CString> kept;
  for (int32_t i = 0; i < topic.queues.GetCount(); ++i) {
    const CObjectID queue = topic.queues.GetAt(i);
    const CString name = QueuesVojStreamName(queue);
    kept.insert(name);
    if (topic.unread.count(queue)) continue;
    CQueueList list;
    if (const CQueueList* held = topic.Find(queue)) list = *held;
    // An entry of page kind 3 cannot be read back, and would cost the whole queue at the next open.
    std::vector<CObjectID> unreadable;
    list.ForEachEntry([&](const CQueueEntry& entry) {
      if (entry.PageKind == 3) unreadable.push_back(entry.PageKey);
    });
    for (const CObjectID& page : unreadable) list.Remove(page);
    ArchiveMemory ar(65536);
    ar.WriteSchema(0x0100);
    WriteQueueList(ar, list);
    QueuesVojWriteStream(*this, packs, name, ar);
  }
  // Streams of queues the job no longer has.
  std::vector<CString> gone;
  {
    CComPtr<IEnumSTATSTG> elements;
    HRESULT hr = packs->EnumElements(0, nullptr, 0, &elements);
    if (FAILED(hr)) throw CMyException(hr, "EnumElements", __FILE__, __LINE__);
    STATSTG stat{};
    ULONG got = 0;
    while (elements->Next(1, &stat, &got) == S_OK && got == 1) {
      const CString name(stat.pwcsName ? stat.pwcsName : u"");
      CoTaskMemFree(stat.pwcsName);
      if (stat.type == STGTY_STREAM && name.GetLength() > 1 && name[0] == u'-' && !kept.count(name))
        gone.push_back(name);
    }
  }
  for (const CString& name : gone) {
    const HRESULT hr = packs->DestroyElement(name);
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND) throw CMyException(hr, "DestroyElement", __FILE__, __LINE__);
  }
  HRESULT hr = packs->Commit(STGC_DEFAULT);
  if (FAILED(hr)) throw CMyException(hr, "Commit", __FILE__, __LINE__);
}

void CTheDocumentVOJ::ResetQueues() {
  QueuesTopic& topic = Queues();
  const bool option = topic.option;
  topic = QueuesTopic();
  topic.option = option;
}
