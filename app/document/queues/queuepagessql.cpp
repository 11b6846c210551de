// Queues and their pack pages in the job database: adding, changing, removing and finding pages.
#include <stdexcept>
#include <string>

#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/queues/queueevents.h"
#include "document/queues/queuesstatesql.h"
#include "document/queues/queuetextsql.h"

namespace {

// The object table of a kind and its id column; null for a kind without one.
struct QueuePageTable {
  // Both names are spliced straight into statement text, because a placeholder cannot stand for a
  // table or a column. They come only from the constants below.
  const char* table;
  const char* column;
};

// The result points at a static, so it stays valid for the whole run. SetQueuePageObjects relies
// on that when it holds the old kind's table across its transaction.
const QueuePageTable* QueuePageTableOf(int32_t kind) {
  static const QueuePageTable kSubjects{"PackPageSubjects", "SubjectID"};
  static const QueuePageTable kFamilies{"PackPageFamilies", "FamilyID"};
  static const QueuePageTable kFolders{"PackPageFolders", "FolderID"};
  static const QueuePageTable kImages{"PackPageImages", "ImageID"};
  switch (kind) {
    case OBJECT_KIND_SUBJECT:
      return &kSubjects;
    case OBJECT_KIND_FAMILY:
      return &kFamilies;
    case OBJECT_KIND_FOLDER:
      return &kFolders;
    case OBJECT_KIND_IMAGE:
      return &kImages;
    default:
      return nullptr;
  }
}

// For callers that cannot go on without a table. The text passed in becomes the exception's
// message and names the operation and the argument that was refused.
const QueuePageTable& QueuePageTableOrThrow(int32_t kind, const char* what) {
  const QueuePageTable* table = QueuePageTableOf(kind);
  if (!table) throw std::invalid_argument(what);
  return *table;
}

// The owner's column of PageOwners; null for a kind that cannot own a page.
const char* QueuePageOwnerColumn(int32_t kind) {
  switch (kind) {
    case OBJECT_KIND_CUSTOMER:
      return "CustomerID";
    case OBJECT_KIND_TICKET:
      return "TicketID";
    case OBJECT_KIND_SUBJECT:
      return "SubjectID";
    case OBJECT_KIND_FAMILY:
      return "FamilyID";
    case OBJECT_KIND_FOLDER:
      return "FolderID";
    default:
      return nullptr;
  }
}

// Every placeholder must be bound before the call. Only column 0 is read, so a finder has to
// select the page id first; no rows give an empty list.
CIdList QueuePageIds(sql::PreparedStmt& statement) {
  CIdList pages;
  auto rows = statement.Execute();
  while (rows->Next()) pages.emplace_back(rows->GetText(0));
  return pages;
}

}  // namespace

// ----- queues ------------------------------------------------------------------------------------

CString CTheDocumentSQL::AddQueue(const CString& description, const CString& packSet) {
  std::vector<QueueRecord> records;
  // Sequence is the number of queues already there: with three queues present, the fourth is
  // stored with Sequence 3.
  const int32_t count = int32_t(GetQueueRecords(records).size());
  // The form ?:4 stands for four placeholders, which must agree with the count passed to Prepare
  // and with the Bind calls, numbered from 0.
  auto statement = Prepare("INSERT INTO PackQueues (JobID,Sequence,Description,PackSetID) VALUES (?:4)", 4);
  statement->Bind(0, sql::Value(GetJobID()));
  statement->Bind(1, sql::Value(count));
  statement->Bind(2, sql::Value(description));
  statement->Bind(3, MakeTextValue(packSet));
  statement->Execute();
  sql::Value id;
  // LAST_INSERT_ID() belongs to the connection and changes with its next generated id, so it is
  // read straight after the insert.
  GetServer().Execute("SELECT LAST_INSERT_ID()")->GetScalar(id);
  const CString key = id.ToString();
  QueuesState& state = QueuesData();
  // A stale list is left alone. Otherwise the index takes the list's size before the push, which
  // is the position the key is about to get, and a key already indexed is not pushed again.
  if (!state.queueListStale && state.queueIndex.emplace(CObjectID(key), state.queueList.size()).second)
    state.queueList.push_back(key);
  Fire(QueuesAddedEvent(key));
  Fire(NewQueuesEvent());
  return key;
}

CIdList CTheDocumentSQL::GetQueueNames() {
  const std::vector<CString>& keys = GetQueueList();
  return CIdList(keys.begin(), keys.end());
}

CString CTheDocumentSQL::GetQueueName(const CString& queue) { return GetQueueRecord(queue).description; }
CString CTheDocumentSQL::GetQueuePackSet(const CString& queue) { return GetQueueRecord(queue).packSet; }

// ----- adding a page -----------------------------------------------------------------------------

namespace {

// The common first step: the page row and its owner; @packpage_id names the page afterwards.
void QueueInsertPage(CTheDocumentSQL& backEnd, const CString& orderComponent, const CString& queue,
                     const CTypedObjectID& owner, const CString& layout, const CString& item) {
  // This row goes in first because the owner, object, printer and digital rows all refer to its
  // id. The callers wrap these steps in one transaction, so a failure in a later step undoes the
  // page too.
  auto page =
      backEnd.Prepare("INSERT INTO PackPages (JobID,QueueID,OrderComponentID,Layout,Item) VALUES (?:5)", 5);
  page->Bind(0, sql::Value(backEnd.GetJobID()));
  // An empty queue key has to be stored as NULL, since the finders look for such pages with
  // QueueID IS NULL.
  page->Bind(1, MakeTextValue(queue));
  page->Bind(2, MakeTextValue(orderComponent));
  page->Bind(3, MakeTextValue(layout));
  page->Bind(4, MakeTextValue(item));
  page->Execute();
  // Later inserts on this connection may change LAST_INSERT_ID(), so the page id is kept in a
  // session variable that the following statements read in its place.
  backEnd.GetServer().Execute("SET @packpage_id:=LAST_INSERT_ID()");
  // A page without an owner gets no PageOwners row at all. The finders reach that table through a
  // LEFT JOIN, so such a page is still found when no owner is asked for.
  if (!IsQueueObjectSet(owner)) return;
  const char* column = QueuePageOwnerColumn(owner.kind);
  // The page row is already written at this point, so refusing an owner kind depends on the
  // caller's transaction to take it back.
  if (!column) throw std::invalid_argument("CTheDocumentSQL::InsertQueuePage owner_id.type");
  auto statement = backEnd.Prepare(
      std::string("INSERT INTO PageOwners (PackPageID,") + column + ") VALUES (@packpage_id,?)", 1);
  statement->Bind(0, sql::Value(CString(owner.id)));
  statement->Execute();
}

// The common last steps: the printer page and the digital page.
void QueueInsertPrinterAndDigital(CTheDocumentSQL& backEnd, int32_t copies, const CDigitalPart& digital) {
  if (copies != 0) {
    auto printer = backEnd.Prepare(
        "INSERT INTO PrinterPages (PackPageID,PageNumber,CopiesRequired,Status) VALUES (@packpage_id,?,?,1)",
        2);
    // PageNumber starts as NULL, just as in the row that QueueWriteCopies makes later.
    printer->Bind(0, sql::Value());
    printer->Bind(1, sql::Value(copies));
    printer->Execute();
  }
  if (digital.HasDigitalPage()) {
    auto statement = backEnd.Prepare(
        "INSERT INTO DigitalPages (PackPageID,DPI,Size1,Size2,Email,Status) VALUES (@packpage_id,?,?,?,?,1)",
        4);
    // Zero means not given and is stored as NULL: DPI 300 with both sizes 0 becomes 300, NULL,
    // NULL.
    const auto orNull = [](int32_t v) { return v == 0 ? sql::Value() : sql::Value(v); };
    statement->Bind(0, orNull(digital.DPI));
    statement->Bind(1, orNull(digital.Size1));
    statement->Bind(2, orNull(digital.Size2));
    statement->Bind(3, MakeTextValue(digital.Email));
    statement->Execute();
  }
}

// The page's own object row (IsDefault 1).
void QueueInsertDefaultObject(CTheDocumentSQL& backEnd, const CTypedObjectID& object, const CString& pose,
                              const CString& view, const CString& image, const CString& background) {
  const QueuePageTable& table =
      QueuePageTableOrThrow(object.kind, "CTheDocumentSQL::AddToQueuePack object_id.type");
  // An image needs its own statement: its id column is ImageID, which the general statement below
  // also lists for the accompanying image, so the column would appear twice. Pose and image are
  // therefore not stored for it.
  if (object.kind == OBJECT_KIND_IMAGE) {
    auto statement = backEnd.Prepare(
        "INSERT INTO PackPageImages (PackPageID,IsDefault,ImageID,View,BackgroundID) VALUES "
        "(@packpage_id,1,?:3)",
        3);
    statement->Bind(0, MakeTextValue(object.id));
    statement->Bind(1, MakeTextValue(view));
    statement->Bind(2, MakeTextValue(background));
    statement->Execute();
    return;
  }
  // For a subject the text becomes INSERT INTO PackPageSubjects
  // (PackPageID,IsDefault,SubjectID,Pose,View,ImageID,BackgroundID), with the page id and the 1
  // written in and the other five bound.
  auto statement =
      backEnd.Prepare(std::string("INSERT INTO ") + table.table + " (PackPageID,IsDefault," + table.column +
                          ",Pose,View,ImageID,BackgroundID) VALUES (@packpage_id,1,?:5)",
                      5);
  statement->Bind(0, MakeTextValue(object.id));
  statement->Bind(1, MakeTextValue(pose));
  statement->Bind(2, MakeTextValue(view));
  statement->Bind(3, MakeTextValue(image));
  statement->Bind(4, MakeTextValue(background));
  statement->Execute();
}

// The session variable outlives the transaction that set it, so the key can be read after the
// commit. It must be read before another page is added on this connection.
CString QueueInsertedPageKey(CTheDocumentSQL& backEnd) {
  sql::Value id;
  backEnd.GetServer().Execute("SELECT @packpage_id")->GetScalar(id);
  return id.ToString();
}

}  // namespace

// Writes the page row first, then the rows its kind calls for, then the printer and digital rows,
// all in one transaction. The key is read and the event fired only once that has succeeded, so a
// failed add announces nothing.
CString CTheDocumentSQL::AddQueuePage(const CQueueEntry& entry) {
  const CString noComponent;
  switch (entry.PageKind) {
    case QUEUE_PAGE_OBJECT:
    case QUEUE_PAGE_DIGITAL: {
      // A digital page shares the object page's path but drops layout, item and image, and passes
      // 0 copies, so it never gets a printer row even if the entry carries those values.
      const bool digital = entry.PageKind == QUEUE_PAGE_DIGITAL;
      sql::RunTransaction(GetServer(), [&] {
        QueueInsertPage(*this, noComponent, entry.QueueKey, entry.Owner, digital ? CString() : entry.Layout,
                        digital ? CString() : entry.Item);
        QueueInsertDefaultObject(*this, entry.Object, entry.Pose, entry.View,
                                 digital ? CString() : entry.ImageID, entry.BackgroundID);
        QueueInsertPrinterAndDigital(*this, digital ? 0 : entry.Copies, entry.Digital);
      });
      break;
    }
    case QUEUE_PAGE_LIST: {
      // Looked up ahead of the transaction, so an unsuitable list kind is refused before a row is
      // written.
      const QueuePageTable& table =
          QueuePageTableOrThrow(entry.Objects.kind, "CTheDocumentSQL::AddToQueueList objects.type");
      sql::RunTransaction(GetServer(), [&] {
        QueueInsertPage(*this, noComponent, entry.QueueKey, entry.Owner, entry.Layout, entry.Item);
        auto member = Prepare(std::string("INSERT INTO ") + table.table + " (PackPageID,IsDefault,Sequence," +
                                  table.column + ") VALUES (@packpage_id,?:3)",
                              3);
        // IsDefault tells the rows of an object table apart: 1 is the page's own object, NULL a
        // list member, 0 the marker of an empty list. GetQueuePagesOfObject returns only pages
        // with a row in some object or group table, so without the marker a page with an empty
        // list and no object of its own would not be listed.
        if (entry.Objects.ids.empty()) {
          member->Bind(0, sql::Value(int16_t(0)));
          member->Bind(1, sql::Value());
          member->Bind(2, sql::Value());
          member->Execute();
        }
        for (size_t i = 0; i < entry.Objects.ids.size(); ++i) {
          // Blank ids are passed over but the numbering is not closed up: the ids A, blank, B are
          // stored with Sequence 0 and 2.
          if (entry.Objects.ids[i].IsEmpty()) continue;
          member->Bind(0, sql::Value());
          member->Bind(1, sql::Value(int32_t(i)));
          member->Bind(2, sql::Value(entry.Objects.ids[i]));
          member->Execute();
        }
        // A list page may also have an object of its own, which goes into the table of that
        // object's kind and need not match the kind of the list.
        if (!entry.Object.id.IsEmpty())
          QueueInsertDefaultObject(*this, entry.Object, entry.Pose, entry.View, entry.ImageID,
                                   entry.BackgroundID);
        QueueInsertPrinterAndDigital(*this, entry.Copies, entry.Digital);
      });
      break;
    }
    case QUEUE_PAGE_GROUP:
    case QUEUE_PAGE_COMPOSITE: {
      const bool group = entry.PageKind == QUEUE_PAGE_GROUP;
      // The featured object is stored in a SubjectID column, so a set one must be a subject. An
      // unset one passes whatever its kind.
      if (IsQueueObjectSet(entry.Featured) && entry.Featured.kind != OBJECT_KIND_SUBJECT)
        throw std::invalid_argument(group ? "CTheDocumentSQL::AddToQueueGroup featured_id"
                                          : "CTheDocumentSQL::AddToQueueComposite featured_id");
      sql::RunTransaction(GetServer(), [&] {
        // Layout and item are left blank for these kinds; what they show is named by the group or
        // composite row that follows.
        QueueInsertPage(*this, noComponent, entry.QueueKey, entry.Owner, CString(), CString());
        auto statement = Prepare(
            group ? "INSERT INTO PackPageGroups (PackPageID,GroupPageID,Version,Specialize,SubjectID) VALUES "
                    "(@packpage_id,?:4)"
                  : "INSERT INTO PackPageComposites "
                    "(PackPageID,CompositePageID,Version,Specialize,SubjectID) VALUES "
                    "(@packpage_id,?:4)",
            4);
        statement->Bind(0, sql::Value(group ? entry.GroupPageID : entry.CompositePageID));
        statement->Bind(1, MakeTextValue(entry.Version));
        statement->Bind(2, MakeTextValue(entry.Specialize));
        statement->Bind(3, MakeTextValue(entry.Featured.id));
        statement->Execute();
        QueueInsertPrinterAndDigital(*this, entry.Copies, entry.Digital);
      });
      break;
    }
    // A page kind not handled above writes nothing, fires nothing and returns an empty key.
    default:
      return CString();
  }
  const CString key = QueueInsertedPageKey(*this);
  if (!key.IsEmpty()) Fire(QueueAddEvent(entry.QueueKey, key));
  return key;
}

// ----- changing a page ---------------------------------------------------------------------------

namespace {

// A page added without copies has no printer page; raising its copies makes one.
void QueueWriteCopies(CTheDocumentSQL& backEnd, const CString& page, int32_t copies) {
  // Lowering the copies to 0 keeps the printer row and sets its number to 0. A row is added only
  // when copies are wanted and none exists.
  auto update = backEnd.Prepare("UPDATE PrinterPages SET CopiesRequired=? WHERE PackPageID=?", 2);
  update->Bind(0, sql::Value(copies));
  update->Bind(1, sql::Value(page));
  update->Execute();
  if (copies <= 0) return;
  // The connection reports changed rows, not matched ones, so ask.
  auto exists = backEnd.Prepare("SELECT COUNT(*) FROM PrinterPages WHERE PackPageID=?", 1);
  exists->Bind(0, sql::Value(page));
  sql::Value count;
  exists->Execute()->GetScalar(count);
  // The case that matters is an unchanged value: setting 2 copies on a row that already has 2
  // changes nothing, yet the row exists and must not be added again.
  if (count.ToInt() != 0) return;
  auto insert = backEnd.Prepare(
      "INSERT IGNORE INTO PrinterPages (PackPageID,PageNumber,CopiesRequired,Status) VALUES (?,NULL,?,1)", 2);
  insert->Bind(0, sql::Value(page));
  insert->Bind(1, sql::Value(copies));
  insert->Execute();
}

}  // namespace

void CTheDocumentSQL::SetQueuePage(const CString& page, const CQueueEntry& entry) {
  LoadQueueEntry(page);
  try {
    // Layout, item, copies and the object or list change together or not at all, although the
    // inner methods also open transactions or run statements of their own.
    sql::RunTransaction(GetServer(), [&] {
      auto statement = Prepare("UPDATE PackPages SET Layout=?,Item=? WHERE PackPageID=?", 3);
      statement->Bind(0, MakeTextValue(entry.Layout));
      statement->Bind(1, MakeTextValue(entry.Item));
      statement->Bind(2, sql::Value(page));
      statement->Execute();
      QueueWriteCopies(*this, page, entry.Copies);
      // Each of these runs inside this transaction (an inner one is a savepoint).
      if (entry.PageKind == QUEUE_PAGE_OBJECT)
        ChangeInQueueObject(page, entry.Object);
      else if (entry.PageKind == QUEUE_PAGE_LIST)
        SetQueuePageObjects(page, entry.Objects);
    });
  } catch (...) {
    // The inner operations changed the cached entry before the whole was undone.
    DropQueueEntry(page);
    throw;
  }
  // The inner methods have at most updated the object or the list in the cache; storing the whole
  // entry brings layout, item and copies along. For object and list pages this is the second
  // change event, as the inner method has fired one already.
  QueuesData().entries.insert_or_assign(CObjectID(page), entry);
  Fire(QueueChangeEvent(entry.QueueKey, page));
}

void CTheDocumentSQL::SetQueuePageCopies(const CString& page, int32_t copies) {
  CQueueEntry& entry = LoadQueueEntry(page);
  // The cached number is changed only after the write has succeeded, so a throw leaves the old
  // value in the cache and fires no event.
  sql::RunTransaction(GetServer(), [&] { QueueWriteCopies(*this, page, copies); });
  entry.Copies = copies;
  Fire(QueueChangeEvent(entry.QueueKey, page));
}

// Only the object's id is rewritten; the pose, view, image and background stored with the page
// stay as they were.
void CTheDocumentSQL::ChangeInQueueObject(const CString& page, const CTypedObjectID& object) {
  CQueueEntry& entry = LoadQueueEntry(page);
  const QueuePageTable& table =
      QueuePageTableOrThrow(object.kind, "CTheDocumentSQL::ChangeInQueueObject object_id.type");
  auto statement =
      Prepare(std::string("UPDATE ") + table.table + " SET " + table.column + "=? WHERE PackPageID=?", 2);
  statement->Bind(0, MakeTextValue(object.id));
  statement->Bind(1, sql::Value(page));
  statement->Execute();
  entry.Object = object;
  Fire(QueueChangeEvent(entry.QueueKey, page));
}

void CTheDocumentSQL::AddQueuePageObject(const CString& page, const CTypedObjectID& object) {
  CQueueEntry& entry = LoadQueueEntry(page);
  const QueuePageTable& table =
      QueuePageTableOrThrow(object.kind, "CTheDocumentSQL::AddQueuePageObject object_id.type");
  // The new member takes the position after the cached list's last one: with two ids there, at 0
  // and 1, it gets Sequence 2.
  const int32_t position = int32_t(entry.Objects.ids.size());
  sql::RunTransaction(GetServer(), [&] {
    // The row with IsDefault 0 marks an empty list, so it has to go once the list gains a member.
    // Both steps share a transaction, so that a failed insert brings the marker back.
    auto marker =
        Prepare(std::string("DELETE FROM ") + table.table + " WHERE PackPageID=? AND IsDefault=0", 1);
    marker->Bind(0, sql::Value(page));
    marker->Execute();
    auto member = Prepare(std::string("REPLACE INTO ") + table.table + " (PackPageID,Sequence," +
                              table.column + ") VALUES (?:3)",
                          3);
    member->Bind(0, sql::Value(page));
    member->Bind(1, sql::Value(position));
    member->Bind(2, MakeTextValue(object.id));
    member->Execute();
  });
  CQueueEntry& stored = LoadQueueEntry(page);
  // Kind 0 means the page has had no list so far; the first object added decides its kind, and
  // later ones leave it as it is.
  if (stored.Objects.kind == 0) stored.Objects.kind = object.kind;
  stored.Objects.ids.push_back(object.id);
  Fire(QueueChangeEvent(stored.QueueKey, page));
}

void CTheDocumentSQL::SetQueuePageObjects(const CString& page, const CTypedObjectList& objects) {
  CQueueEntry& entry = LoadQueueEntry(page);
  // The old kind must be taken from the cache before the new list replaces it there. It says which
  // table to clear: when a list of subjects becomes one of folders, the subject rows would
  // otherwise stay behind. It is null for a page without a list.
  const QueuePageTable* old = QueuePageTableOf(entry.Objects.kind);
  const QueuePageTable& table =
      QueuePageTableOrThrow(objects.kind, "CTheDocumentSQL::SetQueuePageObjects objects.type");
  sql::RunTransaction(GetServer(), [&] {
    if (old) {
      auto clear = Prepare(std::string("DELETE FROM ") + old->table + " WHERE PackPageID=?", 1);
      clear->Bind(0, sql::Value(page));
      clear->Execute();
    }
    auto member = Prepare(std::string("REPLACE INTO ") + table.table + " (PackPageID,Sequence," +
                              table.column + ") VALUES (?:3)",
                          3);
    // An empty list still leaves one row with neither position nor id, which keeps the page
    // visible to GetQueuePagesOfObject.
    if (objects.ids.empty()) {
      member->Bind(0, sql::Value(page));
      member->Bind(1, sql::Value());
      member->Bind(2, sql::Value());
      member->Execute();
    }
    for (size_t i = 0; i < objects.ids.size(); ++i) {
      // As in AddQueuePage, a blank id is left out but still uses up its position.
      if (objects.ids[i].IsEmpty()) continue;
      member->Bind(0, sql::Value(page));
      member->Bind(1, sql::Value(int32_t(i)));
      member->Bind(2, sql::Value(objects.ids[i]));
      member->Execute();
    }
  });
  CQueueEntry& stored = LoadQueueEntry(page);
  stored.Objects = objects;
  Fire(QueueChangeEvent(stored.QueueKey, page));
}

void CTheDocumentSQL::ClearQueuePageObjects(const CString& page) {
  CQueueEntry& entry = LoadQueueEntry(page);
  const QueuePageTable* table = QueuePageTableOf(entry.Objects.kind);
  // Without a list kind there is no table to clear, so the call ends without a write or an event.
  if (!table) return;
  // The delete and the marker belong together: a failure between them could leave the page without
  // any object row, and GetQueuePagesOfObject would stop listing it.
  sql::RunTransaction(GetServer(), [&] {
    auto clear = Prepare(std::string("DELETE FROM ") + table->table + " WHERE PackPageID=?", 1);
    clear->Bind(0, sql::Value(page));
    clear->Execute();
    auto marker =
        Prepare(std::string("INSERT INTO ") + table->table + " (PackPageID,IsDefault) VALUES (?,0)", 1);
    marker->Bind(0, sql::Value(page));
    marker->Execute();
  });
  CQueueEntry& stored = LoadQueueEntry(page);
  // Only the ids go; the kind is kept, so a later change of the list still knows which table holds
  // the marker.
  stored.Objects.ids.clear();
  Fire(QueueChangeEvent(stored.QueueKey, page));
}

void CTheDocumentSQL::RemoveQueuePage(const CString& page) {
  // Copied by value because the entry is dropped before the event is fired, and the event still
  // needs the queue key.
  const CString queue = LoadQueueEntry(page).QueueKey;
  auto statement = Prepare("DELETE FROM PackPages WHERE PackPageID=?", 1);
  statement->Bind(0, sql::Value(page));
  statement->Execute();
  DropQueueEntry(page);
  Fire(QueueRemoveEvent(queue, page));
}

// ----- finding pages -----------------------------------------------------------------------------

CIdList CTheDocumentSQL::GetAllQueuePages() {
  // One query runs per queue, so the pages come grouped in the order of the queue list. Within a
  // queue no order is asked of the database.
  const std::vector<CString> queues = GetQueueList();
  CIdList pages;
  for (const CString& queue : queues) {
    const CIdList some = GetQueuePagesOfObject(queue);
    pages.insert(pages.end(), some.begin(), some.end());
  }
  return pages;
}

// The argument is a queue key. A page counts only if it has a row in at least one of the six
// joined tables. DISTINCT is needed because the joins multiply rows: a list of three subjects
// would otherwise yield its page three times.
CIdList CTheDocumentSQL::GetQueuePagesOfObject(const CString& queue) {
  const std::string text =
      std::string(
          "SELECT DISTINCT PackPageID FROM PackPages  LEFT JOIN PackPageImages AS ppImages USING "
          "(PackPageID) LEFT "
          "JOIN PackPageSubjects AS ppSubjects USING (PackPageID) LEFT JOIN PackPageFamilies AS ppFamilies "
          "USING "
          "(PackPageID) LEFT JOIN PackPageFolders AS ppFolders USING (PackPageID) LEFT JOIN PackPageGroups "
          "AS "
          "ppGroups USING (PackPageID) LEFT JOIN PackPageComposites AS ppComposites USING (PackPageID) WHERE "
          "JobID=? AND (ppSubjects.PackPageID IS NOT NULL OR ppFamilies.PackPageID IS NOT NULL OR "
          "ppFolders.PackPageID IS NOT NULL OR ppImages.PackPageID IS NOT NULL OR ppGroups.PackPageID IS NOT "
          "NULL "
          "OR ppComposites.PackPageID IS NOT NULL) AND QueueID") +
      (queue.IsEmpty() ? " IS NULL" : "=?");
  // In SQL a comparison with NULL is never true, so an empty key uses IS NULL, which has no
  // placeholder; the statement then takes one value instead of two.
  auto statement = Prepare(text, queue.IsEmpty() ? 1 : 2);
  statement->Bind(0, sql::Value(GetJobID()));
  if (!queue.IsEmpty()) statement->Bind(1, sql::Value(queue));
  return QueuePageIds(*statement);
}

namespace {

// The text passed in must end in a WHERE clause with one placeholder for the object's id, since
// the conditions added here begin with AND. A null queue means any queue, while an empty one means
// pages whose QueueID is NULL.
CIdList QueueFindPages(CTheDocumentSQL& backEnd, std::string text, const CString* queue,
                       const CTypedObjectID& object, const CTypedObjectID& owner) {
  if (queue) text += queue->IsEmpty() ? " AND QueueID IS NULL" : " AND QueueID=?";
  const bool byOwner = IsQueueObjectSet(owner);
  if (byOwner) {
    const char* column = QueuePageOwnerColumn(owner.kind);
    if (!column) throw std::invalid_argument("CTheDocumentSQL::FindQueuePages owner_id.type");
    // Qualified: the object tables have a SubjectID, FamilyID or FolderID column of their own.
    text += std::string(" AND PageOwners.") + column + "=?";
  }
  // The count and the order of the binds must follow the text: object, then queue, then owner.
  // With a named queue and an owner that makes three, with a null or empty queue and no owner just
  // one.
  const bool byQueue = queue && !queue->IsEmpty();
  auto statement = backEnd.Prepare(text, 1 + int(byQueue) + int(byOwner));
  int index = 0;
  statement->Bind(index++, MakeTextValue(object.id));
  if (byQueue) statement->Bind(index++, sql::Value(*queue));
  if (byOwner) statement->Bind(index++, sql::Value(CString(owner.id)));
  return QueuePageIds(*statement);
}

}  // namespace

CIdList CTheDocumentSQL::FindQueuePages(const CString& queue, const CTypedObjectID& object,
                                        const CTypedObjectID& owner) {
  const QueuePageTable& table =
      QueuePageTableOrThrow(object.kind, "CTheDocumentSQL::FindQueuePages object_id.type");
  // PackPages is joined because the queue condition needs its QueueID column.
  return QueueFindPages(
      *this,
      std::string("SELECT PackPages.PackPageID FROM ") + table.table +
          " LEFT JOIN PackPages USING (PackPageID) LEFT JOIN PageOwners USING (PackPageID) WHERE " +
          table.table + "." + table.column + "=?",
      &queue, object, owner);
}

CIdList CTheDocumentSQL::FindPagesInAllQueues(const CTypedObjectID& object, const CTypedObjectID& owner) {
  const QueuePageTable& table =
      QueuePageTableOrThrow(object.kind, "CTheDocumentSQL::FindPagesInAllQueues object_id.type");
  // No queue condition is added for a null queue, so PackPages need not be joined and the page id
  // comes straight from the object table.
  return QueueFindPages(*this,
                        std::string("SELECT PackPageID FROM ") + table.table +
                            " LEFT JOIN PageOwners USING (PackPageID) WHERE " + table.table + "." +
                            table.column + "=?",
                        nullptr, object, owner);
}

CIdList CTheDocumentSQL::GetQueuePagesOfOrder(const CString& orderKey) {
  // The way from page to order leads through component and item, all by inner joins. A page stored
  // with a null OrderComponentID, as AddQueuePage writes it, therefore has no match.
  auto statement = Prepare(
      "SELECT PackPageID FROM PackPages INNER JOIN OrderComponents USING (OrderComponentID) INNER JOIN "
      "OrderItems "
      "USING (OrderItemID) INNER JOIN Orders USING (OrderID) WHERE OrderKey=?",
      1);
  statement->Bind(0, sql::Value(orderKey));
  return QueuePageIds(*statement);
}

bool CTheDocumentSQL::IsObjectInQueue(const CTypedObjectID& object) {
  const QueuePageTable& table =
      QueuePageTableOrThrow(object.kind, "CTheDocumentSQL::IsObjectInQueue object_id.type");
  // Counts rows of the kind's table alone, so a page's own object and a list member both qualify,
  // whichever queue the page is in.
  auto statement =
      Prepare(std::string("SELECT COUNT(*) FROM ") + table.table + " WHERE " + table.column + "=?", 1);
  statement->Bind(0, MakeTextValue(object.id));
  sql::Value count;
  statement->Execute()->GetScalar(count);
  return count.ToInt() != 0;
}
