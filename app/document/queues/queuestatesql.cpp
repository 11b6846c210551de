// Held and printed state, the stored queue sort, selections and the job's queue lists in the job
// database.
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/queues/queueevents.h"
#include "document/queues/queuesstatesql.h"
#include "document/queues/queuetextsql.h"
#include "win32/resources.h"

namespace {

const ResourceTableRegistrar g_queueStateStrings({{IDS_QUEUE_DEFAULT, u"[default]"}});

// Process-wide rather than per document: zero means that the reset handler has not been registered
// yet.
int g_queuesResetHandler = 0;

}  // namespace

// Creates the state on first use. The reset handler captures nothing and gets the document as its
// argument, so one registration serves all documents. It empties the existing state object instead
// of replacing it.
CTheDocumentSQL::QueuesState& CTheDocumentSQL::QueuesData() {
  if (!g_queuesResetHandler)
    g_queuesResetHandler = AddJobStateResetHandler([](CTheDocumentSQL& backEnd) {
      QueuesState* state = backEnd.m_queuesState.get();
      // A document that never used its queues has no state, and none is made just to be emptied.
      if (!state) return;
      // The selected pack set and the option belong to the workstation, not to the job's rows.
      state->entries.clear();
      state->deliveryCodes.clear();
      state->printers.clear();
      state->printerFamilies.clear();
      state->queueList.clear();
      state->queueIndex.clear();
      // The empty list alone would not cause a new read: GetQueueList trusts this flag and would
      // hand out a list without even the default queue.
      state->queueListStale = true;
      state->records.clear();
      state->sortStale = true;
    });
  if (!m_queuesState) m_queuesState = std::make_shared<QueuesState>();
  return *m_queuesState;
}

// Works out the new flags first and compares them with the cached ones, so setting the state a
// page already has writes nothing and raises no event.
void CTheDocumentSQL::SetQueuePageHeld(const CString& page, bool held) {
  CQueueEntry& entry = LoadQueueEntry(page);
  const int32_t flags = held ? entry.Flags | QUEUE_ENTRY_HELD : entry.Flags & ~QUEUE_ENTRY_HELD;
  if (flags == entry.Flags) return;
  auto statement = Prepare("UPDATE PackPages SET IsHeld=? WHERE PackPageID=?", 2);
  statement->Bind(0, sql::Value(int16_t(held ? 1 : 0)));
  statement->Bind(1, sql::Value(page));
  statement->Execute();
  // Changed after the statement has run, so that an update that throws leaves the cached entry
  // agreeing with the row.
  entry.Flags = flags;
  Fire(QueueStatusEvent(entry.QueueKey, page));
}

// Keeps the printed state in three tables and the cached flags. In the tables printed is stored as
// -1 and not printed as 1, never as 0. An unchanged state returns before the transaction.
void CTheDocumentSQL::SetQueuePageStatus(const CString& page, bool printed) {
  CQueueEntry& entry = LoadQueueEntry(page);
  const int32_t flags = printed ? entry.Flags | QUEUE_ENTRY_PRINTED : entry.Flags & ~QUEUE_ENTRY_PRINTED;
  if (flags == entry.Flags) return;
  const int16_t status = printed ? -1 : 1;
  // One transaction, so that printer page, digital page and order component never disagree.
  sql::RunTransaction(GetServer(), [&] {
    // The three statements take the same two parameters in the same order, status and then page,
    // so one loop binds them. A new statement must keep that order.
    for (const char* text :
         {"UPDATE PrinterPages SET Status=? WHERE PackPageID=?",
          "UPDATE DigitalPages SET Status=? WHERE PackPageID=?",
          "UPDATE OrderComponents SET Status=? WHERE OrderComponentID=(SELECT OrderComponentID "
          "FROM PackPages WHERE PackPageID=?)"}) {
      auto statement = Prepare(text, 2);
      statement->Bind(0, sql::Value(status));
      statement->Bind(1, sql::Value(page));
      statement->Execute();
    }
  });
  // The entry is fetched again after the transaction instead of using the reference taken before
  // it. The flags were worked out earlier and are stored now that the rows are written.
  CQueueEntry& stored = LoadQueueEntry(page);
  stored.Flags = flags;
  Fire(QueueStatusEvent(stored.QueueKey, page));
}

// Hands out the cached sort itself. A change made through the reference reaches neither the
// database nor the listeners; SetQueueSort does both.
CQueueSort& CTheDocumentSQL::GetQueueSort() {
  QueuesState& state = QueuesData();
  if (!state.sortStale) return state.sort;
  auto statement = Prepare(
      "SELECT "
      "Sort1Type,Sort1By,Sort1Field,Sort1Ascending,Sort2Type,Sort2By,Sort2Field,Sort2Ascending,Sort3Type,"
      "Sort3By,Sort3Field,Sort3Ascending,Sort4Type,Sort4By,Sort4Field,Sort4Ascending FROM PackQueueSorts "
      "WHERE "
      "JobID=?",
      1);
  statement->Bind(0, sql::Value(GetJobID()));
  auto rows = statement->Execute();
  if (rows->Next()) {
    for (int k = 0; k < CObjectsSort::KeyCount; ++k) {
      sql::Value type, by, field, ascending;
      // The select lists four columns per key, so key k starts at column 4 * k. For k = 2 the
      // columns are 8 to 11, Sort3Type to Sort3Ascending. Changing the column order in the
      // statement breaks this.
      rows->GetValue(4 * k, &type);
      rows->GetValue(4 * k + 1, &by);
      rows->GetValue(4 * k + 2, &field);
      rows->GetValue(4 * k + 3, &ascending);
      CObjectsSortKey& key = state.sort.keys[k];
      key.Type = type.ToInt();
      // Queue-field kinds beyond those the sort knows read as an empty key.
      if (key.Type - 256 >= state.sort.GetGroupCount()) key.Type = 0;
      const int32_t order = by.ToInt();
      // Values other than 0 and 1 fall back to 0: a stored 7 reads as 0.
      key.By = order == 0 || order == 1 ? order : 0;
      key.Field = QueueCellText(field);
      key.Ascending = ascending.ToInt() != 0;
    }
  }
  state.sortStale = false;
  return state.sort;
}

// Stores the whole sort in one statement, which inserts the job's row or, when its key exists
// already, overwrites the sixteen sort columns. The cache and the event follow the write.
void CTheDocumentSQL::SetQueueSort(const CQueueSort& sort) {
  auto statement = Prepare(
      "INSERT INTO PackQueueSorts "
      "(JobID,Sort1Type,Sort1By,Sort1Field,Sort1Ascending,Sort2Type,Sort2By,Sort2Field,Sort2Ascending,"
      "Sort3Type,"
      "Sort3By,Sort3Field,Sort3Ascending,Sort4Type,Sort4By,Sort4Field,Sort4Ascending) VALUES(?:17) ON "
      "DUPLICATE KEY "
      "UPDATE "
      "Sort1Type=VALUES(Sort1Type),Sort1By=VALUES(Sort1By),Sort1Field=VALUES(Sort1Field),Sort1Ascending="
      "VALUES("
      "Sort1Ascending),Sort2Type=VALUES(Sort2Type),Sort2By=VALUES(Sort2By),Sort2Field=VALUES(Sort2Field),"
      "Sort2Ascending=VALUES(Sort2Ascending),Sort3Type=VALUES(Sort3Type),Sort3By=VALUES(Sort3By),Sort3Field="
      "VALUES("
      "Sort3Field),Sort3Ascending=VALUES(Sort3Ascending),Sort4Type=VALUES(Sort4Type),Sort4By=VALUES(Sort4By),"
      "Sort4Field=VALUES(Sort4Field),Sort4Ascending=VALUES(Sort4Ascending)",
      17);
  statement->Bind(0, sql::Value(GetJobID()));
  for (int k = 0; k < CObjectsSort::KeyCount; ++k) {
    const CObjectsSortKey& key = sort.keys[k];
    // Parameter 0 is the job, so key k fills 1 + 4 * k to 4 + 4 * k. The last key, k = 3, takes 13
    // to 16, which completes the 17 parameters.
    statement->Bind(1 + 4 * k, sql::Value(int16_t(key.Type)));
    statement->Bind(2 + 4 * k, sql::Value(int16_t(key.By)));
    statement->Bind(3 + 4 * k, sql::Value(key.Field));
    statement->Bind(4 + 4 * k, sql::Value(int16_t(key.Ascending ? 1 : 0)));
  }
  statement->Execute();
  QueuesState& state = QueuesData();
  state.sort = sort;
  // The cache now holds what was written, so the next GetQueueSort needs no query. This comes
  // before the event so that a listener reads the new sort.
  state.sortStale = false;
  Fire(QueueSortChangeEvent());
}

// The selection is kept in memory and not written to a table. The event is raised even when the
// same queue is selected again.
void CTheDocumentSQL::SelectQueue(const CString& queue) {
  m_selectedQueues = queue;
  Fire(QueuesSelectedEvent(queue));
}

void CTheDocumentSQL::SelectPackSet(const CString& packSet) {
  QueuesData().selectedPackSet = packSet;
  Fire(PackSetSelectedEvent(packSet));
}

CString CTheDocumentSQL::GetSelectedPackSet() { return QueuesData().selectedPackSet; }
void CTheDocumentSQL::SetQueueOption(bool value) { QueuesData().option = value; }
bool CTheDocumentSQL::GetQueueOption() { return QueuesData().option; }

// Returns the cached list by reference; the reset handler empties that same vector when the job
// state is reset, so a caller that needs the keys for longer must copy them.
const std::vector<CString>& CTheDocumentSQL::GetQueueList() {
  QueuesState& state = QueuesData();
  if (!state.queueListStale) return state.queueList;
  state.queueList.clear();
  state.queueIndex.clear();
  // The empty key at place 0 stands for the default queue, which has no row in PackQueues.
  state.queueList.push_back(CString());
  state.queueIndex.emplace(CObjectID(), 0);
  auto statement =
      Prepare("SELECT PackQueueID FROM PackQueues WHERE JobID=? ORDER BY Sequence,Description", 1);
  statement->Bind(0, sql::Value(GetJobID()));
  auto rows = statement->Execute();
  while (rows->Next()) {
    const CString key = rows->GetText(0);
    // The index stores the place the key is about to take, so it must be filled before the push.
    // The first row gets 1, behind the default queue. A repeated key fails to insert and is left
    // out of the list.
    if (state.queueIndex.emplace(CObjectID(key), state.queueList.size()).second)
      state.queueList.push_back(key);
  }
  state.queueListStale = false;
  return state.queueList;
}

// Answers the empty id with one shared record whose description comes from the resources, and
// other ids from the cache or, the first time, from their row.
const CTheDocumentSQL::QueueRecord& CTheDocumentSQL::GetQueueRecord(const CObjectID& queue) {
  if (queue.IsEmpty()) {
    static const QueueRecord defaultQueue = [] {
      QueueRecord record;
      record.description.LoadString(IDS_QUEUE_DEFAULT);
      return record;
    }();
    return defaultQueue;
  }
  QueuesState& state = QueuesData();
  if (auto it = state.records.find(queue); it != state.records.end()) return it->second;
  auto statement = Prepare("SELECT Description,PackSetID FROM PackQueues WHERE PackQueueID=?", 1);
  statement->Bind(0, sql::Value(CString(queue)));
  auto rows = statement->Execute();
  QueueRecord record;
  record.key = queue;
  // Without a row the loop does not run, and the record that is cached carries its key alone.
  while (rows->Next()) {
    sql::Value description, packSet;
    rows->GetValue(0, &description);
    rows->GetValue(1, &packSet);
    record.description = QueueCellText(description);
    record.packSet = QueueCellText(packSet);
  }
  return state.records.emplace(queue, record).first->second;
}

std::vector<CTheDocumentSQL::QueueRecord>& CTheDocumentSQL::GetQueueRecords(std::vector<QueueRecord>& out) {
  out.clear();
  // Copied so that the loop does not walk the cached vector while GetQueueRecord runs its queries.
  // The records keep the list's order, with the default queue first.
  const std::vector<CString> keys = GetQueueList();
  for (const CString& key : keys) out.push_back(GetQueueRecord(CObjectID(key)));
  return out;
}
