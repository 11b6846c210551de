/*
 * Carries a job's orders, pre-orders, payment states and lookups both ways between the job
 * database and the orders topic that a job file holds in memory. On the way out,
 * CopyOrdersToJobFile fills the topic from the back end's getters and from queries of its own, and
 * keeps the database ids. The way in takes two steps: StorePreOrders inserts sets, customers and
 * pre-orders under new ids and returns a map from the file's pre-order ids to them, and
 * StoreOrders needs that map to relink the order items. Both steps translate objects through
 * CImportedRecords, so the folders, families and subjects must have been imported before.
 */
#include "document/offers/ordertransfer.h"

#include <set>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/offers/documentordersvoj.h"
#include "document/offers/ordercachessql.h"
#include "document/thedocumentsql.h"

namespace {

// The server reports a new id as an integer, while the document's ids are text.
CString OrderTransferIdText(int64_t id) {
  CString text;
  text.Format(u"%lld", static_cast<long long>(id));
  return text;
}

// The object as three columns, only its kind's filled.
void OrderTransferBindObject(sql::PreparedStmt& statement, int first, const CTypedObjectID& object) {
  // Takes three consecutive parameters starting at first, so the SQL must list subject, family and
  // folder in this order.
  statement.Bind(first, sql::Value(object.IdOfKind(OBJECT_KIND_SUBJECT)));
  statement.Bind(first + 1, sql::Value(object.IdOfKind(OBJECT_KIND_FAMILY)));
  statement.Bind(first + 2, sql::Value(object.IdOfKind(OBJECT_KIND_FOLDER)));
}

}  // namespace

namespace ordertransfer {

// Families and folders must be in the file before this runs, because their keys are set only on
// records that the file already has. Nothing here clears the topic first.
void CopyOrdersToJobFile(CTheDocumentSQL& db, CTheDocumentVOJ& file) {
  CTheDocumentVOJ::OrdersTopic& topic = file.Orders();
  const int32_t jobId = db.GetJobID();
  // Families and folders carry their keys, by which order items name them.
  for (const char* table : {"Families", "Folders"}) {
    // The second letter tells the two names apart, 'a' in Families and 'o' in Folders; a further
    // table in the list would need another test.
    const bool families = table[1] == 'a';
    auto rows = db.Prepare(std::string("SELECT ") + (families ? "FamilyID,FamilyKey" : "FolderID,FolderKey") +
                               " FROM " + table + " WHERE JobID=?",
                           1);
    rows->Bind(0, sql::Value(jobId));
    auto result = rows->Execute();
    while (result->Next()) {
      const CString id = result->GetText(0), key = result->GetText(1);
      if (key.IsEmpty()) continue;
      if (families && file.families.Exists(id)) file.families.SetKey(id, key);
      if (!families && file.folders.Exists(id)) file.folders.SetKey(id, key);
    }
  }
  for (const CString& key : db.GetAllOrderKeys()) topic.orders.Add(db.GetOrder(key));
  for (const auto& [id, name] : db.GetOrderSetNames()) topic.setNames[id] = name;
  for (const auto& [set, customers] : db.GetPreOrderCache())
    for (const auto& [customer, objects] : customers)
      for (const auto& [object, preOrders] : objects) {
        // An object can be listed with a null pointer in place of its pre-orders; the check has to
        // come before the dereference below.
        if (!preOrders) continue;
        CPreOrderTable table;
        for (const auto& [id, items] : *preOrders) table.Set(id, items);
        topic.Table(set, customer).Set(object, table);
      }
  // Set after the last change to orders and pre-orders, so that whatever depends on these two
  // marks does not go on with a state from before the copy.
  topic.locationsStale = true;
  topic.itemIndexStale = true;

  // The job file keeps one record for the job: the states of pre-orders of no set.
  topic.payments.SetPrePaid(db.IsPrePaid());
  // Whichever of the three joins finds the object, its JobID must be this job's. Rows come in
  // ascending PreOrderID, so where an object has several, the later value wins: row 5 with paid
  // and row 9 with unpaid leave it unpaid.
  auto rows = db.Prepare(
      "SELECT po.SubjectID,po.FamilyID,po.FolderID,HasPaid,`Comment` FROM PreOrders po LEFT JOIN Subjects s "
      "ON "
      "s.SubjectID=po.SubjectID LEFT JOIN Families f ON f.FamilyID=po.FamilyID LEFT JOIN Folders g ON "
      "g.FolderID=po.FolderID WHERE (s.JobID=? OR f.JobID=? OR g.JobID=?) AND po.PreOrderSetID IS NULL AND "
      "(HasPaid IS NOT NULL OR `Comment` IS NOT NULL) ORDER BY po.PreOrderID",
      3);
  for (int i = 0; i < 3; ++i) rows->Bind(i, sql::Value(jobId));
  auto result = rows->Execute();
  while (result->Next()) {
    // The first filled column gives the id, and its kind is dropped because the payments record is
    // keyed by id alone.
    CObjectID id;
    for (int column = 0; column < 3 && id.IsEmpty(); ++column)
      if (result->GetValue(column)) id = result->GetText(column);
    // A null column leaves what an earlier row set. False is a value and is written.
    if (result->GetValue(3)) topic.payments.SetPaid(id, result->GetInt(3) != 0);
    if (result->GetValue(4)) topic.payments.SetComment(id, result->GetText(4));
  }
  for (const auto& [signature, object] : db.GetIdentifiedLookups()) topic.lookups[signature] = object;
}

int32_t CountJobFileOrders(CTheDocumentVOJ& file) { return file.Orders().orders.Count(); }

// Counts pre-orders, not their items: an object with two pre-orders of three items each adds 2.
int32_t CountJobFilePreOrders(CTheDocumentVOJ& file) {
  int32_t count = 0;
  for (const auto& [set, customers] : file.Orders().preOrders)
    for (const auto& [customer, table] : customers)
      for (const auto& [object, preOrders] : table) count += int32_t(preOrders.Count());
  return count;
}

std::map<CObjectID, CString> StorePreOrders(CTheDocumentSQL& db, CTheDocumentVOJ& file,
                                            const CImportedRecords& records) {
  CTheDocumentVOJ::OrdersTopic& topic = file.Orders();
  sql::MySql& server = db.GetServer();
  const int32_t jobId = db.GetJobID();
  std::map<CObjectID, CString> sets;
  auto addSet = db.Prepare("INSERT INTO PreOrderSets (JobID,Name) VALUES (?,?)", 2);
  // Gives the new id for a set id of the file and inserts the set at its first use; later calls
  // answer from the map. An empty id means no set and stays empty without a row. A set that
  // pre-orders use but setNames lacks still gets a row, with an empty name.
  auto set = [&](const CObjectID& id) -> CString {
    if (id.IsEmpty()) return CString();
    if (auto found = sets.find(id); found != sets.end()) return found->second;
    auto name = topic.setNames.find(id);
    addSet->Bind(0, sql::Value(jobId));
    addSet->Bind(1, sql::Value(CStringToUtf8(name == topic.setNames.end() ? CString() : name->second)));
    addSet->Execute();
    return sets[id] = OrderTransferIdText(server.LastInsertId());
  };
  // Creates the named sets up front, so that a set without pre-orders is stored too.
  for (const auto& [id, name] : topic.setNames) set(id);

  std::map<CObjectID, CString> customers;
  auto addCustomer = db.Prepare("INSERT INTO Customers (CustomerKey,JobID) VALUES (RandomUserKey(),?)", 1);
  // Inserts a customer when a pre-order first needs it. The map spans all sets, so a customer with
  // pre-orders in two sets stays one customer.
  auto customer = [&](const CObjectID& id) -> CString {
    if (id.IsEmpty()) return CString();
    if (auto found = customers.find(id); found != customers.end()) return found->second;
    addCustomer->Bind(0, sql::Value(jobId));
    addCustomer->Execute();
    return customers[id] = OrderTransferIdText(server.LastInsertId());
  };
  // The kind picks the map first, because one id can occur in several: subject 7 may have become
  // 31 and family 7 may have become 12. An object that was not imported, or is of another kind,
  // comes back empty, and the callers skip it.
  auto mapped = [&](const CTypedObjectID& object) -> CTypedObjectID {
    const std::map<CObjectID, int32_t>* ids = object.kind == OBJECT_KIND_SUBJECT  ? &records.subjects
                                              : object.kind == OBJECT_KIND_FAMILY ? &records.families
                                              : object.kind == OBJECT_KIND_FOLDER ? &records.folders
                                                                                  : nullptr;
    if (!ids) return CTypedObjectID();
    auto found = ids->find(object.id);
    return found == ids->end() ? CTypedObjectID()
                               : CTypedObjectID(object.kind, OrderTransferIdText(found->second));
  };

  std::map<CObjectID, CString> preOrderIds;
  auto addPreOrder = db.Prepare(
      "INSERT INTO PreOrders (SubjectID,FamilyID,FolderID,PreOrderSetID,CustomerID) VALUES (?,?,?,?,?)", 5);
  auto addItem = db.Prepare(
      "INSERT INTO PreOrderItems (PreOrderID,Sequence,PackageCode,Options,Copies) VALUES (?,?,?,?,?)", 5);
  for (const auto& [setId, byCustomer] : topic.preOrders)
    for (const auto& [customerId, table] : byCustomer)
      for (const auto& [object, preOrders] : table) {
        const CTypedObjectID target = mapped(object);
        if (target.id.IsEmpty()) continue;
        for (const auto& [id, items] : preOrders) {
          OrderTransferBindObject(*addPreOrder, 0, target);
          // This call and the next may insert rows of their own, so both must run before Execute;
          // otherwise LastInsertId below would not answer for the pre-order.
          addPreOrder->Bind(3, sql::Value(set(setId)));
          addPreOrder->Bind(4, sql::Value(customer(customerId)));
          addPreOrder->Execute();
          // Read before the items go in, since a further insert can change the last id that the
          // connection reports.
          const CString newId = OrderTransferIdText(server.LastInsertId());
          preOrderIds[id] = newId;
          // Items are numbered from 0 within each pre-order. GetPreOrderCache sorts by this
          // column, which is how they get their order back.
          int16_t sequence = 0;
          for (const CPreOrderItem& item : items) {
            addItem->Bind(0, sql::Value(newId));
            addItem->Bind(1, sql::Value(sequence++));
            addItem->Bind(2, sql::Value(CStringToUtf8(item.m_packageCode)));
            addItem->Bind(3, sql::Value(item.GetOptionsText()));
            addItem->Bind(4, sql::Value::FromUI4(uint32_t(item.m_copies)));
            addItem->Execute();
          }
        }
      }

  // Payment states and comments go on the object's pre-orders of no set, or on a row of their own.
  auto prePaid = db.Prepare("UPDATE Jobs SET IsPrePaid=? WHERE JobID=?", 2);
  prePaid->Bind(0, sql::Value::FromBool(topic.payments.IsPrePaid()));
  prePaid->Bind(1, sql::Value(jobId));
  prePaid->Execute();
  // Collects the ids with a state, a comment or both, so that an id in both lists is handled once.
  std::set<CObjectID> paymentObjects;
  for (const auto& entry : topic.payments.PaidStates()) paymentObjects.insert(entry.first);
  for (const auto& entry : topic.payments.Comments()) paymentObjects.insert(entry.first);
  auto update = db.Prepare(
      "UPDATE PreOrders SET HasPaid=?,`Comment`=? WHERE (SubjectID=? OR FamilyID=? OR FolderID=?) AND "
      "PreOrderSetID IS NULL",
      5);
  auto insert = db.Prepare(
      "INSERT INTO PreOrders (HasPaid,`Comment`,SubjectID,FamilyID,FolderID) VALUES (?,?,?,?,?)", 5);
  for (const CObjectID& id : paymentObjects) {
    // The record names objects by id alone, and the job file shows its state for every object
    // with that id: each kind holding the id gets it, so that none of them loses what it had.
    auto paid = topic.payments.PaidStates().find(id);
    // An id that has only a comment gets a null state, which is not the same as unpaid. An empty
    // comment becomes null as well, and CopyOrdersToJobFile passes over nulls.
    const sql::Value state =
        paid == topic.payments.PaidStates().end() ? sql::Value() : sql::Value::FromBool(paid->second);
    const CString comment = topic.payments.GetComment(id);
    const sql::Value text = comment.IsEmpty() ? sql::Value() : sql::Value(CStringToUtf8(comment));
    for (int32_t kind : {OBJECT_KIND_SUBJECT, OBJECT_KIND_FAMILY, OBJECT_KIND_FOLDER}) {
      const CTypedObjectID target = mapped(CTypedObjectID(kind, id));
      if (target.id.IsEmpty()) continue;
      // The pre-order loop above may already have written rows of no set for this object. If there
      // are some, the update marks them all. If there are none, the insert adds a row without
      // items, which the inner join in GetPreOrderCache keeps out of the cached pre-orders.
      auto count = db.Prepare(
          "SELECT COUNT(*) FROM PreOrders WHERE (SubjectID=? OR FamilyID=? OR FolderID=?) AND PreOrderSetID "
          "IS "
          "NULL",
          3);
      OrderTransferBindObject(*count, 0, target);
      sql::Value rows;
      count->Execute()->GetScalar(rows);
      auto& statement = !rows.IsNull() && rows.ToInt() > 0 ? update : insert;
      // Both statements take state, comment and the three object columns in the same order, so
      // these binds fit either one.
      statement->Bind(0, state);
      statement->Bind(1, text);
      OrderTransferBindObject(*statement, 2, target);
      statement->Execute();
    }
  }
  return preOrderIds;
}

void StoreOrders(CTheDocumentSQL& db, CTheDocumentVOJ& file, const CImportedRecords& records,
                 const std::map<CObjectID, CString>& preOrders) {
  CTheDocumentVOJ::OrdersTopic& topic = file.Orders();
  for (const COrder& stored : topic.orders.Orders()) {
    COrder order = stored;
    // An order key of another job must stay that job's: the copy gets keys of its own.
    const bool rekey = db.OrderExists(order.OrderKey);
    if (rekey) order.OrderKey = MakeRandomCode();
    CSharedList<COrderItem> items;
    for (COrderItem item : order.m_items) {
      // Items name their order by its key and must follow the new one. Their own keys change too,
      // so that the copy does not repeat those in the file.
      if (rekey) {
        item.OrderKey = order.OrderKey;
        item.OrderItemKey = MakeRandomCode();
      }
      const std::map<CString, CString>* keys = item.m_ownerKind == ORDER_OWNER_SUBJECT  ? &records.subjectKeys
                                               : item.m_ownerKind == ORDER_OWNER_FAMILY ? &records.familyKeys
                                               : item.m_ownerKind == ORDER_OWNER_FOLDER ? &records.folderKeys
                                                                                        : nullptr;
      // An owner key that the import did not replace is missing from the map and stays as it is.
      if (keys)
        if (auto key = keys->find(item.m_ownerKey); key != keys->end()) item.m_ownerKey = key->second;
      // A pre-order id from the file could by chance be that of an unrelated row in this database.
      // With a map of 4 to 120, an item of pre-order 4 moves to 120, while an item of pre-order 5
      // loses its link.
      if (auto id = preOrders.find(item.PreOrderID); id != preOrders.end())
        item.PreOrderID = id->second;
      else
        item.PreOrderID = CObjectID();
      items.Append(item);
    }
    order.m_items = items;
    // Keys, owners and pre-order links must all be rewritten by now, as this call takes the order
    // into the database job.
    db.ProcessOrders(order);
  }
  for (const auto& [signature, object] : topic.lookups) {
    const std::map<CObjectID, int32_t>* ids = object.kind == OBJECT_KIND_SUBJECT  ? &records.subjects
                                              : object.kind == OBJECT_KIND_FAMILY ? &records.families
                                              : object.kind == OBJECT_KIND_FOLDER ? &records.folders
                                                                                  : nullptr;
    // A lookup is carried over only when its object has a new record; the others are dropped.
    if (!ids) continue;
    if (auto id = ids->find(object.id); id != ids->end())
      db.AddIdentifiedLookup(signature, CTypedObjectID(object.kind, OrderTransferIdText(id->second)));
  }
}

}  // namespace ordertransfer
