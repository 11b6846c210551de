// Retouch requests in the job database: listing them by filter, locking one for a retoucher,
// completing or releasing it, requests made from the job's orders and objects' own requests.
#include <string>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/offers/ordercachessql.h"
#include "document/offers/orderidentifyevents.h"
#include "document/offers/orderprocessingevents.h"
#include "document/subjectevents.h"
#include "orders/orderevents.h"

namespace {

int g_retouchPendingResetHandler = 0;

// NULL reads as day 0 and valid; a value that is no date as day 0 and invalid.
COleDateTime RetouchDate(sql::Result& row, int column) {
  sql::Value value;
  row.GetValue(column, &value);
  COleDateTime date;
  // What the variant below would hold, without making one for every cell of a long list.
  if (value.IsNull()) return date;
  if (value.GetType() == sql::TypeDateTime) {
    DATE day = 0;
    value.m_dateTime.ToOleDate(day);
    date.m_dt = day;
    return date;
  }
  VARIANT variant;
  value.ToVariant(variant);
  if (variant.vt == VT_DATE) {
    date.m_dt = variant.date;
  } else if (variant.vt != VT_EMPTY) {
    VARIANT converted;
    VariantInit(&converted);
    if (SUCCEEDED(VariantChangeType(&converted, &variant, 0, VT_DATE))) {
      date.m_dt = converted.date;
    } else {
      date.SetStatus(COleDateTime::invalid);
    }
    VariantClear(&converted);
  }
  VariantClear(&variant);
  return date;
}

// The subject, family and folder parameters from `first` on: the object's own kind gets its id.
void RetouchBindObject(sql::PreparedStmt& statement, int first, const CTypedObjectID& object) {
  statement.Bind(first, sql::Value(object.IdOfKind(OBJECT_KIND_SUBJECT)));
  statement.Bind(first + 1, sql::Value(object.IdOfKind(OBJECT_KIND_FAMILY)));
  statement.Bind(first + 2, sql::Value(object.IdOfKind(OBJECT_KIND_FOLDER)));
}

}  // namespace

std::map<CTypedObjectID, bool, CTypedObjectIDLess>& CTheDocumentSQL::RetouchPendingCache() {
  if (!g_retouchPendingResetHandler)
    g_retouchPendingResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_retouchPending.reset(); });
  if (!m_retouchPending)
    m_retouchPending = std::make_shared<std::map<CTypedObjectID, bool, CTypedObjectIDLess>>();
  return *m_retouchPending;
}

CRetouchRequests CTheDocumentSQL::GetRetouches(uint32_t filter) {
  std::string condition;
  if (filter & RETOUCH_FILTER_ALL_JOBS) {
    condition = "TRUE";
  } else {
    const std::string job = std::to_string(GetJobID());
    condition = "(o.JobID=" + job + " OR i.JobID=" + job + " OR s.JobID=" + job + " OR f.JobID=" + job +
                " OR g.JobID=" + job + ")";
  }
  if (filter &
      (RETOUCH_FILTER_FREE | RETOUCH_FILTER_LOCKED | RETOUCH_FILTER_COMPLETED | RETOUCH_FILTER_STATUS2)) {
    condition += " AND (FALSE";
    if (filter & RETOUCH_FILTER_FREE) condition += " OR Status=0";
    if (filter & RETOUCH_FILTER_LOCKED) condition += " OR Status=1";
    if (filter & RETOUCH_FILTER_STATUS2) condition += " OR Status=2";
    if (filter & RETOUCH_FILTER_COMPLETED) condition += " OR Status=-1";
    condition += ")";
  }
  if (filter & RETOUCH_FILTER_ORDERED) condition += " AND OrderID IS NOT NULL";
  // Products has a ProductID of its own: unqualified, the name is ambiguous and the statement fails.
  if (filter & RETOUCH_FILTER_PRODUCT) condition += " AND r.ProductID IS NOT NULL";
  auto statement = Prepare(
      "SELECT r.RetouchID,r.RetouchDate,o.OrderKey,p.ProductKey,r.ImageID,r.SubjectID,r.FamilyID,r.FolderID,"
      "r.Status,r.LockedAt,r.LockedBy,r.CompletedAt,r.CompletedBy,o.JobID,i.JobID,s.JobID,f.JobID,g.JobID "
      "FROM "
      "Retouches r LEFT JOIN Orders o USING (OrderID) LEFT JOIN Products p ON r.ProductID=p.ProductID LEFT "
      "JOIN "
      "Images i ON r.ImageID=i.ImageID LEFT JOIN Subjects s ON r.SubjectID=s.SubjectID LEFT JOIN Families f "
      "ON "
      "r.FamilyID=f.FamilyID LEFT JOIN Folders g ON r.FolderID=g.FolderID WHERE " +
          condition + " ORDER BY RetouchDate,RetouchID",
      0);
  auto rows = statement->Execute();
  CRetouchRequests requests;
  static constexpr int kObjectKinds[4] = {OBJECT_KIND_IMAGE, OBJECT_KIND_SUBJECT, OBJECT_KIND_FAMILY,
                                          OBJECT_KIND_FOLDER};
  while (rows->Next()) {
    CRetouchRequest request;
    bool hasObject = false;
    for (int i = 0; i < 4 && !hasObject; ++i) {
      if (!rows->GetValue(4 + i)) continue;
      request.Object = CTypedObjectID(kObjectKinds[i], rows->GetText(4 + i));
      request.JobID = rows->GetInt(14 + i);
      hasObject = true;
    }
    if (!hasObject) {
      if (!rows->GetValue(2)) continue;
      request.JobID = rows->GetInt(13);
    }
    request.RetouchID = rows->GetText(0);
    request.RetouchDate = RetouchDate(*rows, 1);
    request.OrderKey = rows->GetText(2);
    request.ProductKey = rows->GetText(3);
    request.Status = rows->GetInt(8);
    request.LockedAt = RetouchDate(*rows, 9);
    request.LockedBy = rows->GetText(10);
    request.CompletedAt = RetouchDate(*rows, 11);
    request.CompletedBy = rows->GetText(12);
    requests.push_back(request);
  }
  return requests;
}

CString CTheDocumentSQL::LockRetouch(const CString& retouchID, const CString& user, bool force) {
  const CString code = MakeRandomCode();
  // The status test in the same statement lets exactly one workstation take a free request.
  std::string text =
      "UPDATE Retouches SET LockedAt=CURRENT_TIMESTAMP,LockedBy=?, LockCode=?,Status=1 WHERE RetouchID=?";
  if (!force) text += " AND Status=0";
  auto statement = Prepare(text, 3);
  statement->Bind(0, sql::Value(user));
  statement->Bind(1, sql::Value(code));
  statement->Bind(2, sql::Value(retouchID));
  return statement->Execute()->AffectedRows() > 0 ? code : CString();
}

bool CTheDocumentSQL::CompleteRetouch(const CString& retouchID, const CString& lockCode, bool complete) {
  std::string text = "UPDATE Retouches SET ";
  text += complete ? "CompletedAt=CURRENT_TIMESTAMP,CompletedBy=LockedBy,IsPending=0,Status=-1"
                   : "LockedAt=NULL,LockedBy=NULL,Status=0";
  text += " WHERE RetouchID=? AND LockCode=?";
  auto statement = Prepare(text, 2);
  statement->Bind(0, sql::Value(retouchID));
  // Bound even when empty: an empty code must not match a request whose code is NULL.
  statement->Bind(1, sql::Value(CStringToUtf8(lockCode)));
  return statement->Execute()->AffectedRows() > 0;
}

void CTheDocumentSQL::AddRetouches() {
  Fire(ProcessOrdersBeginEvent());
  // Each subquery compares with the order of the row at hand: a request of another order for the
  // same object and product must not keep this order from its own.
  auto statement = Prepare(
      "INSERT IGNORE INTO Retouches (OrderID,RetouchDate,ProductID,SubjectID,FamilyID) SELECT DISTINCT "
      "OrderID,OrderDate,ProductID,SubjectID,FamilyID FROM Orders LEFT JOIN OrderItems AS oi USING (OrderID) "
      "LEFT "
      "JOIN OrderComponents USING (OrderItemID) LEFT JOIN Products AS p USING (ProductID) WHERE p.Type=5 AND "
      "Orders.JobID=? AND (SubjectID IS NOT NULL AND (SELECT COUNT(*) FROM Retouches r WHERE "
      "r.OrderID=Orders.OrderID AND r.ProductID=p.ProductID AND r.SubjectID=oi.SubjectID)=0 OR FamilyID IS "
      "NOT "
      "NULL AND (SELECT COUNT(*) FROM Retouches r WHERE r.OrderID=Orders.OrderID AND r.ProductID=p.ProductID "
      "AND "
      "r.FamilyID=oi.FamilyID)=0 )",
      1);
  statement->Bind(0, sql::Value(GetJobID()));
  statement->Execute();
  Fire(ProcessOrdersEndEvent());
}

bool CTheDocumentSQL::IsRetouchPending(const CTypedObjectID& object) {
  auto& cache = RetouchPendingCache();
  if (auto it = cache.find(object); it != cache.end()) return it->second;
  auto statement = Prepare(
      "SELECT IsPending FROM Retouches WHERE (SubjectID=? OR FamilyID=? OR FolderID=?) AND OrderID IS NULL",
      3);
  RetouchBindObject(*statement, 0, object);
  sql::Value value;
  statement->Execute()->GetScalar(value);
  const bool pending = !value.IsNull() && value.ToInt() != 0;
  RetouchPendingCache()[object] = pending;
  return pending;
}

void CTheDocumentSQL::SetRetouchPending(const CTypedObjectID& object, bool pending, bool completed) {
  auto find = Prepare(
      "SELECT RetouchID FROM Retouches WHERE (SubjectID=? OR FamilyID=? OR FolderID=?) AND OrderID IS NULL "
      "LIMIT 1",
      3);
  RetouchBindObject(*find, 0, object);
  sql::Value found;
  find->Execute()->GetScalar(found);
  const int32_t status = completed ? RETOUCH_COMPLETED : RETOUCH_FREE;
  const int32_t flag = pending ? 1 : 0;
  if (found.IsNull()) {
    auto insert =
        Prepare("INSERT INTO Retouches (SubjectID,FamilyID,FolderID,IsPending,Status) VALUES (?,?,?,?,?)", 5);
    RetouchBindObject(*insert, 0, object);
    insert->Bind(3, sql::Value(flag));
    insert->Bind(4, sql::Value(status));
    insert->Execute();
  } else {
    auto update = Prepare("UPDATE Retouches SET IsPending=?,Status=? WHERE RetouchID=?", 3);
    update->Bind(0, sql::Value(flag));
    update->Bind(1, sql::Value(status));
    update->Bind(2, found);
    update->Execute();
  }
  RetouchPendingCache()[object] = pending;
  Fire(ObjectRetouchChangeEvent(object));
  if (object.kind == OBJECT_KIND_SUBJECT) Fire(ChangeItemEvent(object.id));
  if (object.kind == OBJECT_KIND_FAMILY) Fire(ChangeFamilyEvent(object.id));
  if (object.kind == OBJECT_KIND_FOLDER) Fire(ChangeFolderEvent(object.id));
  Fire(ItemEvent());
}
