// Paid states and payment comments of subjects, families and folders in the job database: the
// PreOrders rows of each object and set, against the job's pre-paid default.
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/offers/paymentsstate.h"
#include "document/paymentevents.h"

namespace {

// "{set-id}" becomes "IS NULL"/"=?" in conditions and "NULL"/"?" in an INSERT.
std::string PaymentsSqlSetFilter(std::string text, const CString& setID, bool insert) {
  const std::string filter = setID.IsEmpty() ? (insert ? "NULL" : "IS NULL") : (insert ? "?" : "=?");
  for (size_t at; (at = text.find("{set-id}")) != std::string::npos;) text.replace(at, 8, filter);
  return text;
}

// The value first, then the object as three ids (only its kind's can match), then the set.
void PaymentsSqlBind(sql::PreparedStmt& statement, const sql::Value& value, const CTypedObjectID& object,
                     const CString& setID, bool withValue = true) {
  int at = 0;
  if (withValue) statement.Bind(at++, value);
  statement.Bind(at++, sql::Value(object.IdOfKind(OBJECT_KIND_SUBJECT)));
  statement.Bind(at++, sql::Value(object.IdOfKind(OBJECT_KIND_FAMILY)));
  statement.Bind(at++, sql::Value(object.IdOfKind(OBJECT_KIND_FOLDER)));
  if (!setID.IsEmpty()) statement.Bind(at, sql::Value(setID));
}

// Updates the object's rows of the set, or inserts one when none matched and insert allows.
// Whether a row matched is asked, not read from the changed-row count: an UPDATE writing the
// value a row already holds changes no row, and a second row would be inserted.
void PaymentsSqlWrite(CTheDocumentSQL& backEnd, const char* column, const sql::Value& value,
                      const CTypedObjectID& object, const CString& setID, bool insert) {
  const int parameters = setID.IsEmpty() ? 3 : 4;
  sql::RunTransaction(backEnd.GetServer(), [&] {
    auto count = backEnd.Prepare(
        PaymentsSqlSetFilter(
            "SELECT COUNT(*) FROM PreOrders WHERE (SubjectID=? OR FamilyID=? OR FolderID=?) AND "
            "PreOrderSetID {set-id}",
            setID, false),
        parameters);
    PaymentsSqlBind(*count, sql::Value(), object, setID, false);
    sql::Value rows;
    count->Execute()->GetScalar(rows);
    const bool matched = !rows.IsNull() && rows.ToInt() > 0;
    auto update = backEnd.Prepare(
        PaymentsSqlSetFilter(
            std::string("UPDATE PreOrders SET ") + column +
                "=? WHERE (SubjectID=? OR FamilyID=? OR FolderID=?) AND PreOrderSetID {set-id}",
            setID, false),
        parameters + 1);
    PaymentsSqlBind(*update, value, object, setID);
    update->Execute();
    if (matched || !insert) return;
    auto add = backEnd.Prepare(
        PaymentsSqlSetFilter(std::string("INSERT INTO PreOrders SET ") + column +
                                 "=?,SubjectID=?,FamilyID=?,FolderID=?,PreOrderSetID={set-id}",
                             setID, true),
        parameters + 1);
    PaymentsSqlBind(*add, value, object, setID);
    add->Execute();
  });
}

constexpr const char* kPaymentsSqlLoad =
    "(SELECT po.SubjectID,NULL AS FamilyID,NULL AS FolderID,{column} FROM PreOrders po LEFT JOIN Subjects s "
    "ON "
    "s.SubjectID=po.SubjectID WHERE s.JobID=? AND po.SubjectID IS NOT NULL AND PreOrderSetID {set-id}) UNION "
    "(SELECT NULL AS SubjectID,po.FamilyID,NULL AS FolderID,{column} FROM PreOrders po LEFT JOIN Families f "
    "ON "
    "f.FamilyID=po.FamilyID WHERE f.JobID=? AND po.FamilyID IS NOT NULL AND PreOrderSetID {set-id}) UNION "
    "(SELECT NULL AS SubjectID,NULL AS FamilyID,po.FolderID,{column} FROM PreOrders po LEFT JOIN Folders g "
    "ON "
    "g.FolderID=po.FolderID WHERE g.JobID=? AND po.FolderID IS NOT NULL AND PreOrderSetID {set-id})";

// Calls row(object, value) for each of the job's PreOrders rows of the set.
template <class Row>
void PaymentsSqlLoad(CTheDocumentSQL& backEnd, const char* column, const CString& setID, Row row) {
  std::string text = PaymentsSqlSetFilter(kPaymentsSqlLoad, setID, false);
  for (size_t at; (at = text.find("{column}")) != std::string::npos;) text.replace(at, 8, column);
  auto statement = backEnd.Prepare(text, setID.IsEmpty() ? 3 : 6);
  int at = 0;
  for (int part = 0; part < 3; ++part) {
    statement->Bind(at++, sql::Value(backEnd.GetJobID()));
    if (!setID.IsEmpty()) statement->Bind(at++, sql::Value(setID));
  }
  auto rows = statement->Execute();
  // The row's object is in the column of its kind.
  static constexpr int32_t kKinds[3] = {OBJECT_KIND_SUBJECT, OBJECT_KIND_FAMILY, OBJECT_KIND_FOLDER};
  while (rows->Next()) {
    std::pair<int32_t, CObjectID> object;
    for (int column = 0; column < 3 && object.second.IsEmpty(); ++column)
      if (rows->GetValue(column)) object = {kKinds[column], CObjectID(rows->GetText(column))};
    sql::Value value;
    rows->GetValue(3, &value);
    row(object, value);
  }
}

}  // namespace

void CTheDocumentSQL::SetPrePaid(bool prePaid) {
  m_isPrePaid = prePaid;
  auto statement = Prepare("UPDATE Jobs SET IsPrePaid=? WHERE JobID=?", 2);
  statement->Bind(0, sql::Value::FromBool(prePaid));
  statement->Bind(1, sql::Value(GetJobID()));
  statement->Execute();
  // The cached states of rows without one were the old default's.
  Payments().paid.clear();
  Fire(PaymentAssumedChangeEvent());
}

bool CTheDocumentSQL::GetObjectPayment(const CTypedObjectID& object, const CString& setID) {
  PaymentsState::PaidSet& entry = Payments().paid[CObjectID(setID)];
  if (entry.stale) {
    entry.states.clear();
    std::map<PaymentsState::Object, bool> states;
    PaymentsSqlLoad(*this, "HasPaid", setID, [&](const PaymentsState::Object& id, const sql::Value& value) {
      states[id] = value.IsNull() ? m_isPrePaid : value.ToInt() != 0;
    });
    entry.states = std::move(states);
    entry.stale = false;
  }
  auto it = entry.states.find({object.kind, object.id});
  return it == entry.states.end() ? m_isPrePaid : it->second;
}

CString CTheDocumentSQL::GetObjectComment(const CTypedObjectID& object, const CString& setID) {
  PaymentsState::CommentSet& entry = Payments().comments[CObjectID(setID)];
  if (entry.stale) {
    entry.comments.clear();
    std::map<PaymentsState::Object, CString> comments;
    PaymentsSqlLoad(*this, "`Comment`", setID, [&](const PaymentsState::Object& id, const sql::Value& value) {
      comments[id] = value.IsNull() ? CString() : CStringFromUtf8(value.ToStdString());
    });
    entry.comments = std::move(comments);
    entry.stale = false;
  }
  auto it = entry.comments.find({object.kind, object.id});
  return it == entry.comments.end() ? CString() : it->second;
}

void CTheDocumentSQL::SetObjectPayment(const CTypedObjectID& object, bool paid, const CString& setID) {
  const bool differs = paid != m_isPrePaid;
  PaymentsSqlWrite(*this, "HasPaid", differs ? sql::Value::FromBool(paid) : sql::Value(), object, setID,
                   differs);
  PaymentsState::PaidSet& entry = Payments().paid[CObjectID(setID)];
  if (!entry.stale) entry.states[{object.kind, object.id}] = paid;
  Fire(ObjectPaymentChangeEvent(object));
}

void CTheDocumentSQL::SetObjectComment(const CTypedObjectID& object, const CString* comment,
                                       const CString& setID) {
  const CString text = comment ? *comment : CString();
  // An empty comment is stored as NULL.
  PaymentsSqlWrite(*this, "`Comment`", text.IsEmpty() ? sql::Value() : sql::Value(CStringToUtf8(text)),
                   object, setID, !text.IsEmpty());
  PaymentsState::CommentSet& entry = Payments().comments[CObjectID(setID)];
  if (!entry.stale) entry.comments[{object.kind, object.id}] = text;
  Fire(ObjectPaymentChangeEvent(object));
}
