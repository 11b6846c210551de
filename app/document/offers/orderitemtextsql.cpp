// Order-item texts, identified look-ups and the keys of orders and items by their ids in the job
// database.
#include <map>

#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/offers/ordercachessql.h"
#include "document/offers/orderidentifyevents.h"

namespace {

CString ItemTextScalar(sql::PreparedStmt& statement) {
  sql::Value value;
  statement.Execute()->GetScalar(value);
  return value.IsNull() ? CString() : value.ToString();
}

}  // namespace

void CTheDocumentSQL::SetOrderItemText(const CString& orderKey, const CString& orderItemKey,
                                       const CString& name, const CString& value) {
  COrder order = GetOrder(orderKey);
  int32_t position = -1;
  for (int32_t i = 0; i < order.m_items.Count() && position < 0; ++i)
    if (order.m_items[size_t(i)].OrderItemKey == orderItemKey) position = i;
  if (position < 0) return;
  // The names compare without regard to case: a name differing only in case gives way to this one.
  COrderItemTexts& texts = order.m_items.Edit()[size_t(position)].m_texts;
  texts.erase(name);
  texts.emplace(name, value);

  // The table keeps names as written; a row whose name differs only in case goes, or the next
  // load of the orders could take its older value instead of this one.
  sql::RunTransaction(GetServer(), [&] {
    auto stale = Prepare(
        "DELETE FROM OrderItemText WHERE OrderItemID=(SELECT OrderItemID FROM OrderItems WHERE "
        "OrderItemKey=? "
        "LIMIT 1) AND LOWER(Name)=LOWER(?) AND Name<>?",
        3);
    stale->Bind(0, sql::Value(CStringToUtf8(orderItemKey)));
    stale->Bind(1, sql::Value(CStringToUtf8(name)));
    stale->Bind(2, sql::Value(CStringToUtf8(name)));
    stale->Execute();
    auto statement = Prepare(
        "INSERT INTO OrderItemText (OrderItemID,Name,Value) VALUES ((SELECT OrderItemID FROM OrderItems "
        "WHERE "
        "OrderItemKey=? LIMIT 1),?,?) ON DUPLICATE KEY UPDATE Value=VALUES(Value)",
        3);
    statement->Bind(0, sql::Value(CStringToUtf8(orderItemKey)));
    statement->Bind(1, sql::Value(CStringToUtf8(name)));
    statement->Bind(2, sql::Value(CStringToUtf8(value)));
    statement->Execute();
  });

  OrderCachesState& state = OrderCaches();
  if (!state.ordersReload) {
    if (state.orders.Orders().count(orderKey)) state.orders.Erase(orderKey);
    state.orders.Insert(order);
  }
  // The item's pack pages carry its texts: they are read again on their next use.
  DropQueueEntriesOfOrderItem(orderItemKey);
  Fire(OrderItemChangedEvent(orderKey, orderItemKey));
}

void CTheDocumentSQL::AddIdentifiedLookup(const CString& identifyKey, const CTypedObjectID& object) {
  auto statement = Prepare(
      "INSERT IGNORE INTO IdentifiedLookups (JobID,IdentifyKey,SubjectID,FamilyID,FolderID) VALUES (?:5)", 5);
  statement->Bind(0, sql::Value(GetJobID()));
  statement->Bind(1, sql::Value(CStringToUtf8(identifyKey)));
  statement->Bind(2, sql::Value(object.IdOfKind(OBJECT_KIND_SUBJECT)));
  statement->Bind(3, sql::Value(object.IdOfKind(OBJECT_KIND_FAMILY)));
  statement->Bind(4, sql::Value(object.IdOfKind(OBJECT_KIND_FOLDER)));
  statement->Execute();
}

CIdentifiedLookups CTheDocumentSQL::GetIdentifiedLookups() {
  auto statement =
      Prepare("SELECT IdentifyKey,SubjectID,FamilyID,FolderID FROM IdentifiedLookups WHERE JobID=?", 1);
  statement->Bind(0, sql::Value(GetJobID()));
  auto rows = statement->Execute();
  CIdentifiedLookups lookups;
  static constexpr int32_t kKinds[3] = {OBJECT_KIND_SUBJECT, OBJECT_KIND_FAMILY, OBJECT_KIND_FOLDER};
  while (rows->Next()) {
    CTypedObjectID object;
    for (int i = 0; i < 3; ++i) {
      if (!rows->GetValue(1 + i)) continue;
      object = CTypedObjectID(kKinds[i], rows->GetText(1 + i));
      break;
    }
    lookups[rows->GetText(0)] = object;
  }
  return lookups;
}

CString CTheDocumentSQL::GetOrderKey(const CString& orderID) {
  auto statement = Prepare("SELECT OrderKey FROM Orders WHERE OrderID=?", 1);
  statement->Bind(0, sql::Value(orderID));
  return ItemTextScalar(*statement);
}

CString CTheDocumentSQL::GetOrderItemKey(const CString& orderItemID) {
  auto statement = Prepare("SELECT OrderItemKey FROM OrderItems WHERE OrderItemID=?", 1);
  statement->Bind(0, sql::Value(orderItemID));
  return ItemTextScalar(*statement);
}
