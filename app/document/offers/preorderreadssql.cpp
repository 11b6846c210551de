// Pre-orders of an object added and read in the job database, and pre-order items checked
// against the job's offer.
#include <string>

#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/documentdetailssql.h"
#include "document/offers/ordercachessql.h"
#include "orders/orderevents.h"

namespace {

// A family's and a folder's price come from their own functions, as the set-price loader takes them.
COleCurrency PreOrderReadObjectPrice(CTheDocumentSQL& backEnd, const CTypedObjectID& object,
                                     const CString& setID) {
  if (object.kind == OBJECT_KIND_SUBJECT) return backEnd.GetSubjectSetPrice(object.id, setID);
  const char* text = object.kind == OBJECT_KIND_FAMILY   ? "SELECT FamilyPreOrderSetPrice(?,?)"
                     : object.kind == OBJECT_KIND_FOLDER ? "SELECT FolderPreOrderSetPrice(?,?)"
                                                         : nullptr;
  if (!text) return COleCurrency();
  auto statement = backEnd.Prepare(text, 2);
  statement->Bind(0, sql::Value(CString(object.id)));
  statement->Bind(1, sql::Value(setID));
  sql::Value price;
  statement->Execute()->GetScalar(price);
  return price.IsNull() ? COleCurrency() : CurrencyFromDouble(price.ToDouble());
}

}  // namespace

CString CTheDocumentSQL::AddObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                                           const CString& customerID, const CString& setID) {
  CString preOrderID, customer;
  // The job's pre-order writers take turns on the job's row lock.
  sql::RunTransaction(GetServer(), [&] {
    docsql::LockJobRow(*this, GetJobID());
    preOrderID = WritePreOrder(object, items, customerID, setID, &customer);
  });

  OrderCachesState& state = OrderCaches();
  const CObjectID set(setID), id(preOrderID);
  // Cache and index share one map per group; a group new to either gets one shared by both.
  CPreOrderIdMapPtr group;
  if (!state.preOrdersReload) {
    CPreOrderIdMapPtr& entry = state.preOrders[set][CObjectID(customer)][object];
    if (!entry) entry = std::make_shared<CPreOrderIdMap>();
    group = entry;
  }
  if (!state.preOrderIndexReload) {
    CPreOrderIdMapPtr& entry = state.preOrderIndex[object][{set, CObjectID(customer)}];
    if (!entry) entry = group ? group : std::make_shared<CPreOrderIdMap>();
    if (entry != group) (*entry)[id] = items;
  }
  if (group) (*group)[id] = items;
  CSetPrices& prices = state.setPrices[set];
  if (!prices.stale) prices.prices[object] = PreOrderReadObjectPrice(*this, object, setID);
  Fire(ObjectOrderChangeEvent(object, setID));
  return preOrderID;
}

CPreOrderGroups CTheDocumentSQL::GetPreOrderGroups(const CTypedObjectID& object) {
  CPreOrderGroups groups;
  const CPreOrderIndex& index = GetPreOrderIndex();
  if (auto byObject = index.find(object); byObject != index.end())
    for (const auto& [group, preOrders] : byObject->second)
      groups[group] = preOrders ? *preOrders : CPreOrderIdMap();
  return groups;
}

CPreOrderIdMap CTheDocumentSQL::GetPreOrderItems(const CTypedObjectID& object, const CString& customerID,
                                                 const CString& setID) {
  const CPreOrderCache& cache = GetPreOrderCache();
  auto bySet = cache.find(CObjectID(setID));
  if (bySet == cache.end()) return {};
  auto byCustomer = bySet->second.find(CObjectID(customerID));
  if (byCustomer == bySet->second.end()) return {};
  auto byObject = byCustomer->second.find(object);
  if (byObject == byCustomer->second.end() || !byObject->second) return {};
  return *byObject->second;
}

bool CTheDocumentSQL::HasUnprocessedPreOrders(const CString& setID) {
  // Inside a caller's transaction the job's row lock keeps the job's pre-order writers waiting
  // until it ends. Locking the counted rows instead covered other jobs' rows and the gaps between
  // them, where several jobs worked on at once deadlocked.
  docsql::LockJobRow(*this, GetJobID());
  const std::string condition = setID.IsEmpty() ? " IS NULL" : "=?";
  const std::string text =
      "SELECT (SELECT COUNT(*) FROM PreOrders po LEFT JOIN Subjects s ON s.SubjectID=po.SubjectID  WHERE "
      "s.JobID=? AND po.SubjectID IS NOT NULL AND Processed=0 AND PreOrderSetID" +
      condition +
      ")+(SELECT COUNT(*) FROM PreOrders po LEFT JOIN Families f ON f.FamilyID=po.FamilyID  WHERE "
      "f.JobID=? AND po.FamilyID IS NOT NULL AND Processed=0 AND PreOrderSetID" +
      condition +
      ")+(SELECT COUNT(*) FROM PreOrders po LEFT JOIN Folders g ON g.FolderID=po.FolderID  WHERE "
      "g.JobID=? AND po.FolderID IS NOT NULL AND Processed=0 AND PreOrderSetID" +
      condition + ") AS Count";
  // Prepared on the connection itself: the statement is not kept for later calls.
  std::unique_ptr<sql::PreparedStmt> statement = GetServer().Prepare(text, setID.IsEmpty() ? 3 : 6);
  int parameter = 0;
  for (int branch = 0; branch < 3; ++branch) {
    statement->Bind(parameter++, sql::Value(GetJobID()));
    if (!setID.IsEmpty()) statement->Bind(parameter++, sql::Value(setID));
  }
  sql::Value count;
  statement->Execute()->GetScalar(count);
  return !count.IsNull() && count.ToInt() != 0;
}

bool CTheDocumentSQL::ArePackagesOffered(const CPreOrderItems& items) {
  if (items.empty()) return true;
  COffer offer = GetOffer();
  for (const CPreOrderItem& item : items)
    if (offer.FindPackageByCode(item.m_packageCode) == -1) return false;
  return true;
}
