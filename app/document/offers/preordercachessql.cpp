// Pre-orders of a database job in memory: the order-set names, the pre-orders by set, customer
// and object with their index by object, and each set's prices.
#include "document/offers/jobpairssql.h"
#include "document/offers/ordercachessql.h"

namespace {

// Takes the first filled one of three columns starting at first. Each branch of the cache query
// fills just one of them, so once subject and family are ruled out the folder needs no test.
CTypedObjectID PreOrderObject(sql::Result& rows, int first) {
  if (rows.GetValue(first)) return CTypedObjectID(OBJECT_KIND_SUBJECT, rows.GetText(first));
  if (rows.GetValue(first + 1)) return CTypedObjectID(OBJECT_KIND_FAMILY, rows.GetText(first + 1));
  return CTypedObjectID(OBJECT_KIND_FOLDER, rows.GetText(first + 2));
}

}  // namespace

// Hands out the cached map itself, not a copy. The reload mark is cleared after the load, so a
// load that throws is tried again on the next call.
std::map<CObjectID, CString>& CTheDocumentSQL::GetOrderSetNames() {
  OrderCachesState& state = OrderCaches();
  if (state.setNamesReload) {
    LoadJobTextPairs(*this, "SELECT PreOrderSetID,Name FROM PreOrderSets WHERE JobID=?", state.setNames);
    state.setNamesReload = false;
  }
  return state.setNames;
}

CPreOrderCache& CTheDocumentSQL::GetPreOrderCache() {
  OrderCachesState& state = OrderCaches();
  if (state.preOrdersReload) {
    // Items are appended below, so loading over old contents, or over what a broken-off load left,
    // would list them twice.
    state.preOrders.clear();
    // Each branch reads one kind of object and limits it to the job through that kind's table. The
    // inner join leaves out pre-orders without items. UNION merges rows that are equal in every
    // column; Sequence keeps like items of a pre-order apart, so two items of the same package
    // stay two rows, numbered 0 and 1.
    auto statement = Prepare(
        "(SELECT PreOrderID,PreOrderSetID,CustomerID,po.SubjectID,NULL AS FamilyID,NULL AS "
        "FolderID,PackageCode,"
        "Options,Copies,Sequence FROM PreOrders po INNER JOIN PreOrderItems USING (PreOrderID) LEFT JOIN "
        "Subjects s "
        "ON s.SubjectID=po.SubjectID WHERE s.JobID=? AND po.SubjectID IS NOT NULL) UNION (SELECT PreOrderID,"
        "PreOrderSetID,CustomerID,NULL AS SubjectID,po.FamilyID,NULL AS "
        "FolderID,PackageCode,Options,Copies,Sequence "
        "FROM PreOrders po INNER JOIN PreOrderItems USING (PreOrderID) LEFT JOIN Families f ON "
        "f.FamilyID=po.FamilyID WHERE f.JobID=? AND po.FamilyID IS NOT NULL) UNION (SELECT "
        "PreOrderID,PreOrderSetID,"
        "CustomerID,NULL AS SubjectID,NULL AS FamilyID,po.FolderID,PackageCode,Options,Copies,Sequence FROM "
        "PreOrders po INNER JOIN PreOrderItems USING (PreOrderID) LEFT JOIN Folders g ON "
        "g.FolderID=po.FolderID "
        "WHERE g.JobID=? AND po.FolderID IS NOT NULL) ORDER BY IFNULL(PreOrderSetID,0),IFNULL(CustomerID,0),"
        "IFNULL(SubjectID,0),IFNULL(FamilyID,0),IFNULL(FolderID,0),Sequence",
        3);
    for (int i = 0; i < 3; ++i) statement->Bind(i, sql::Value(GetJobID()));
    auto rows = statement->Execute();
    while (rows->Next()) {
      // Sorting by object and then Sequence can interleave the rows of two pre-orders, as in 5, 6,
      // 5, 6. Each row joins the list of its own id, so the items of each still end up in Sequence
      // order.
      CPreOrderIdMapPtr& items =
          state.preOrders[rows->GetText(1)][rows->GetText(2)][PreOrderObject(*rows, 3)];
      // The index copies this pointer and not the map behind it, so a pre-order added to the map
      // shows up in both.
      if (!items) items = std::make_shared<CPreOrderIdMap>();
      (*items)[rows->GetText(0)].push_back(
          CPreOrderItem(CString(), rows->GetText(6), rows->GetText(7), rows->GetInt(8)));
    }
    state.preOrdersReload = false;
  }
  return state.preOrders;
}

CPreOrderIndex& CTheDocumentSQL::GetPreOrderIndex() {
  OrderCachesState& state = OrderCaches();
  if (state.preOrderIndexReload) {
    state.preOrderIndex.clear();
    // Turns the nesting round, from set, customer and object to object first. A reload of the
    // cache makes new maps while the index still holds the old ones, so the index has to be marked
    // for reload along with the cache.
    for (const auto& [set, customers] : GetPreOrderCache())
      for (const auto& [customer, objects] : customers)
        for (const auto& [object, preOrders] : objects)
          state.preOrderIndex[object][{set, customer}] = preOrders;
    state.preOrderIndexReload = false;
  }
  return state.preOrderIndex;
}

CSetPrices& CTheDocumentSQL::GetSetPrices(const CObjectID& setId) {
  CSetPrices& entry = OrderCaches().setPrices[setId];
  if (!entry.stale) return entry;
  // Each branch fills an id and a price column for its kind and leaves the other four NULL. The
  // price is worked out for object and set, so three pre-orders of one object in the set give
  // equal rows, which UNION reduces to one.
  std::string text =
      "(SELECT po.SubjectID,SubjectPreOrderSetPrice(po.SubjectID,PreOrderSetID), NULL,NULL, NULL,NULL FROM "
      "PreOrders "
      "po LEFT JOIN Subjects s ON s.SubjectID=po.SubjectID WHERE s.JobID=? AND po.SubjectID IS NOT NULL AND "
      "PreOrderSetID {set-id}) UNION (SELECT NULL,NULL, po.FamilyID,FamilyPreOrderSetPrice(po.FamilyID,"
      "PreOrderSetID), NULL,NULL FROM PreOrders po LEFT JOIN Families f ON f.FamilyID=po.FamilyID WHERE "
      "f.JobID=? "
      "AND po.FamilyID IS NOT NULL AND PreOrderSetID {set-id}) UNION (SELECT NULL,NULL, NULL,NULL, "
      "g.FolderID,"
      "FolderPreOrderSetPrice(po.FolderID,PreOrderSetID) FROM PreOrders po LEFT JOIN Folders g ON "
      "g.FolderID=po.FolderID WHERE g.JobID=? AND po.FolderID IS NOT NULL AND PreOrderSetID {set-id}) ";
  // In SQL, = does not match NULL, so pre-orders of no set need IS NULL, and then the set takes no
  // parameter.
  const std::string filter = setId.IsEmpty() ? "IS NULL" : "=?";
  for (size_t at; (at = text.find("{set-id}")) != std::string::npos;) text.replace(at, 8, filter);
  auto statement = Prepare(text, 6);
  int parameter = 0;
  // Parameters count on across the branches. With a set, the job goes to 0, 2 and 4 and the set to
  // 1, 3 and 5; without one, the job goes to 0, 1 and 2.
  for (int branch = 0; branch < 3; ++branch) {
    statement->Bind(parameter++, sql::Value(GetJobID()));
    if (!setId.IsEmpty()) statement->Bind(parameter++, sql::Value(CString(setId)));
  }
  auto rows = statement->Execute();
  // Objects whose pre-orders left the set must lose their old price.
  entry.prices.clear();
  while (rows->Next()) {
    static const std::pair<int, int32_t> kPairs[] = {
        {0, OBJECT_KIND_SUBJECT}, {2, OBJECT_KIND_FAMILY}, {4, OBJECT_KIND_FOLDER}};
    // The column that holds an id tells the kind, and the price stands in the column after it.
    for (auto [column, kind] : kPairs) {
      if (!rows->GetValue(column)) continue;
      sql::Value price;
      rows->GetValue(column + 1, &price);
      entry.prices[CTypedObjectID(kind, rows->GetText(column))] = CurrencyFromDouble(price.ToDouble());
      break;
    }
  }
  // Reached only once all rows are in; after a failure the entry stays stale and the next call
  // loads it again.
  entry.stale = false;
  return entry;
}

// Asks the server for a single price and leaves the cached ones alone. An empty subject or set is
// passed as NULL, and a NULL answer gives a default COleCurrency.
COleCurrency CTheDocumentSQL::GetSubjectSetPrice(const CString& subject, const CString& setId) {
  auto statement = Prepare("SELECT SubjectPreOrderSetPrice(?,?)", 2);
  statement->Bind(0, subject.IsEmpty() ? sql::Value() : sql::Value(subject));
  statement->Bind(1, setId.IsEmpty() ? sql::Value() : sql::Value(setId));
  sql::Value price;
  statement->Execute()->GetScalar(price);
  return price.IsNull() ? COleCurrency() : CurrencyFromDouble(price.ToDouble());
}
