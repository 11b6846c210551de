/*
 * Keeps the root record of a batch tree and moves it between memory and its binary form. Reading
 * picks a child list by the id found at the current position, and writing puts out description,
 * works, events, unknown records and orders, in sizes that GetBinarySize must match. The lock
 * pairs a critical section with an owner and a depth, so nested calls of one thread enter it once.
 * Lookups of kinds below an order are passed on to the orders.
 */
#include "vexadriver/records/implbatch.h"

#include "vexadriver/driver/handleregistry.h"
#include "vexadriver/records/childrecords.h"

namespace qel {

namespace cr = childrecords;

ImplBatch::ImplBatch(const VexaDriver* driver, VexaVersion version)
    : ImplRecord(nullptr), m_lock(CCriticalSection::Create("implbatch.cpp", __LINE__)), m_version(version) {
  hmAddHandle(driver, GetHandle());
}

// The handle is unregistered before the records go, and the lock is destroyed last.
ImplBatch::~ImplBatch() {
  _Unregister();
  m_storage.reset();
  m_events.clear();
  m_works.clear();
  m_orders.clear();
  CCriticalSection::Destroy(m_lock, "implbatch.cpp", __LINE__);
}

// Two nested calls give depth 2: the first Unlock lowers it to 1, and the second leaves the
// section. Without wait, a section held elsewhere gives VEXA_E_BATCHLOCKED and changes nothing.
int ImplBatch::Lock(bool wait) const {
  // A further level of the holding thread is counted here alone: the section is entered once.
  if (IsHeldByCaller()) {
    ++m_depth;
    return 0;
  }
  if (wait) {
    CCriticalSection::Enter(m_lock, "implbatch.cpp", __LINE__);
  } else if (!CCriticalSection::TryEnter(m_lock)) {
    return VEXA_E_BATCHLOCKED;
  }
  m_depth = 1;
  m_owner.store(std::this_thread::get_id());
  return 0;
}

int ImplBatch::Unlock() const {
  // A caller that does not hold the lock gets 0 as well, and the count stays untouched.
  if (m_owner.load() != std::this_thread::get_id()) return 0;
  if (--m_depth > 0) return 0;
  // Cleared before leaving: once the section is free another thread may store its id here, and a
  // later clear would wipe it out.
  m_owner.store(std::thread::id());
  CCriticalSection::Leave(m_lock, "implbatch.cpp", __LINE__);
  return 0;
}

void ImplBatch::UnlockAll() const {
  if (m_owner.load() != std::this_thread::get_id()) return;
  // Counted while still held: after the last release the count belongs to the next holder.
  for (unsigned int levels = m_depth; levels > 0; --levels) Unlock();
}

// The destructor later repeats these steps on the emptied lists.
void ImplBatch::DestroyRecords() {
  _Unregister();
  m_storage.reset();
  m_events.clear();
  m_works.clear();
  m_orders.clear();
  m_unknown.clear();
}

// Probes by entering and leaving at once, without touching depth or owner. The answer is a
// snapshot that may be outdated on return.
bool ImplBatch::IsLocked() {
  if (!CCriticalSection::TryEnter(m_lock)) return true;
  CCriticalSection::Leave(m_lock, "implbatch.cpp", __LINE__);
  return false;
}

int ImplBatch::SetStorageManager(const VexaStorageIF& storage) {
  // The clone is made before the old manager is released, so passing the held one works too.
  m_storage.reset(storage.Clone());
  return 0;
}

std::unique_ptr<VexaStorageIF> ImplBatch::GetStorageManager() {
  return std::unique_ptr<VexaStorageIF>(m_storage ? m_storage->Clone() : nullptr);
}

int ImplBatch::GetChildList(VexaRecordID_t kind, std::vector<_HVEXA*>& list, const Selector* selector) const {
  list.clear();
  if ((kind == 0 || kind == BatchDescription || kind == BatchSection) &&
      (!selector || selector->Matches(this)))
    list.push_back(GetHandle());
  if (kind == 0 || kind == BatchEventRecord || kind == BatchEventSection)
    cr::AddMatching(m_events, list, selector);
  if (kind == 0 || kind == BatchWorkRecord) cr::AddMatching(m_works, list, selector);
  if (kind == 0 || kind == OrderDescription || kind == OrderSection)
    cr::AddMatching(m_orders, list, selector);
  // Only the kinds held below an order are worth a walk of the orders.
  if (kind != 0 && kind != OrderEventRecord && kind != OrderEventSection && kind != OrderWorkRecord &&
      kind != FrameDescription && kind != FrameSection && kind != FrameWorkRecord)
    return 0;
  // Reused from order to order, so it relies on the call to replace the old contents; otherwise
  // handles would appear twice.
  std::vector<_HVEXA*> below;
  for (const auto& order : m_orders) {
    order->GetChildList(kind, below, selector);
    list.insert(list.end(), below.begin(), below.end());
  }
  return 0;
}

// Mirrors RawStore: 6 for the batch section header, 4 for the description's header, and 6 for the
// event section header, which counts even without events. The fixed parts alone make 16 bytes.
unsigned int ImplBatch::GetBinarySize() const {
  return 6 + 4 + _GetBinaryAttySize() + cr::BinarySize(m_works) + 6 + cr::BinarySize(m_events) +
         cr::BinarySize(m_orders) + cr::UnknownSize(m_unknown);
}

int ImplBatch::CreateRecord(VexaRecordID_t kind, _HVEXA*& record) {
  switch (kind) {
    case BatchEventRecord:
      record = cr::Append(this, m_events);
      return 0;
    case BatchWorkRecord:
      record = cr::Append(this, m_works);
      return 0;
    case OrderSection:
      record = cr::Append(this, m_orders);
      return 0;
    default:
      return VEXA_E_CANNOTCREATE;
  }
}

// Only direct children can be deleted here; a handle from deeper in the tree gives VEXA_E_NOCHILD.
// The caller's handle is nulled on success only.
int ImplBatch::DeleteRecord(_HVEXA*& record) {
  if (!hmLookup(record)) return VEXA_E_BADHANDLE;
  if (!cr::Erase(m_works, record) && !cr::Erase(m_events, record) && !cr::Erase(m_orders, record))
    return VEXA_E_NOCHILD;
  record = nullptr;
  SetRecordFlags(VFT_StateFlags, 2);
  return 0;
}

// Runs to the end of the buffer or to the next batch header, where position stays so that the
// caller can read on. After an error, the records read so far remain in the lists.
int ImplBatch::RawCreate(const CBinaryBuffer& buffer, unsigned int& position) {
  int code = cr::ReadOwnHeader(buffer, position, BatchSection, VEXA_E_NOBATCHHEADER);
  while (code == 0 && position < buffer.GetSize()) {
    unsigned short id = 0;
    if (!cr::PeekID(buffer, position, id)) return VEXA_E_TRUNCATED;
    switch (id) {
      case BatchWorkRecord:
        code = cr::Read(this, m_works, buffer, position);
        break;
      case BatchEventRecord:
        code = cr::Read(this, m_events, buffer, position);
        break;
      case BatchDescription:
        code = _RawCreateAtties(buffer, position);
        break;
      case OrderSection:
        code = cr::Read(this, m_orders, buffer, position);
        break;
      case BatchEventSection:
        // Only the header is skipped; the events behind it come round the loop as ordinary event
        // records.
        if (!cr::SkipSectionHeader(buffer, position)) code = VEXA_E_TRUNCATED;
        break;
      case BatchSection:
        // The next batch of the form begins here.
        return 0;
      default:
        m_unknown.emplace_back();
        code = _ReadUnknownRecord(buffer, position, m_unknown.back());
        // Drops the entry added for this read, so no half-read record is stored later.
        if (code != 0) m_unknown.pop_back();
        break;
    }
  }
  return code;
}

int ImplBatch::RawStore(CBinaryBuffer& buffer) const {
  unsigned int start = 0;
  if (!cr::BeginSection(buffer, BatchSection, start)) return VEXA_E_NOMEMORY;
  int code = _RawStoreAtties(BatchDescription, buffer);
  cr::Store(m_works, buffer, code);
  // Written even when there are no events, as GetBinarySize expects.
  unsigned int events = 0;
  if (!cr::BeginSection(buffer, BatchEventSection, events)) {
    if (code == 0) code = VEXA_E_NOMEMORY;
  } else {
    cr::Store(m_events, buffer, code);
    cr::SetSectionLength(buffer, events);
  }
  // Before the orders: the reader gives whatever follows an order to that order (or its frames),
  // so the batch's own unknown records would change level on the next read.
  for (const auto& record : m_unknown)
    if (code == 0) code = _WriteUnknownRecord(buffer, record);
  cr::Store(m_orders, buffer, code);
  cr::SetSectionLength(buffer, start);
  return code;
}

// The unknown records are not printed, and the event section header appears only when there are
// events, unlike in the binary form.
std::string ImplBatch::ToString(unsigned int indent, unsigned int flags) const {
  std::string text = std::string(2 * indent, ' ') + tsRecordID2DigitString(VexaVersionHeader) + " " +
                     tsRecordID2AlphaString(VexaVersionHeader) + " " + std::to_string(m_version.GetMajor()) +
                     "." + std::to_string(m_version.GetMinor()) + "\n";
  text += _HeaderLine(indent + 1, BatchSection) + _HeaderLine(indent + 2, BatchDescription) +
          _AttyToString(indent + 3, flags) + cr::Dump(m_works, indent + 2, flags);
  if (!m_events.empty())
    text += _HeaderLine(indent + 2, BatchEventSection) + cr::Dump(m_events, indent + 3, flags);
  return text + cr::Dump(m_orders, indent + 2, flags);
}

}  // namespace qel
