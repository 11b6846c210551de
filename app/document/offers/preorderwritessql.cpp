// Order sets and the pre-orders of an object written in the job database, with the pre-order
// caches kept in step.
#include <set>

#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/detailstext.h"
#include "document/documentdetailssql.h"
#include "document/offers/ordercachessql.h"
#include "document/offers/orderprocessingevents.h"
#include "document/offers/orderremoval.h"
#include "orders/orderevents.h"

namespace {

// "{set-id}" becomes "=?" for a set and "IS NULL" for none.
std::string PreOrderWriteSetFilter(std::string text, const CString& setID) {
  const std::string filter = setID.IsEmpty() ? "IS NULL" : "=?";
  for (size_t at; (at = text.find("{set-id}")) != std::string::npos;) text.replace(at, 8, filter);
  return text;
}

// The object as three parameters, then the set id when there is one.
void PreOrderWriteBindObjectSet(sql::PreparedStmt& statement, const CTypedObjectID& object,
                                const CString& setID) {
  statement.Bind(0, sql::Value(object.IdOfKind(OBJECT_KIND_SUBJECT)));
  statement.Bind(1, sql::Value(object.IdOfKind(OBJECT_KIND_FAMILY)));
  statement.Bind(2, sql::Value(object.IdOfKind(OBJECT_KIND_FOLDER)));
  if (!setID.IsEmpty()) statement.Bind(3, sql::Value(setID));
}

std::set<CString> PreOrderWriteColumnSet(CTheDocumentSQL& backEnd, const std::string& text,
                                         const CTypedObjectID& object, const CString& setID) {
  auto statement = backEnd.Prepare(PreOrderWriteSetFilter(text, setID), setID.IsEmpty() ? 3 : 4);
  PreOrderWriteBindObjectSet(*statement, object, setID);
  auto rows = statement->Execute();
  std::set<CString> values;
  while (rows->Next()) values.insert(rows->GetText(0));
  return values;
}

// The caches drop the object's pre-orders of the set for the given customers.
void PreOrderWriteForgetObject(CTheDocumentSQL::OrderCachesState& state, const CTypedObjectID& object,
                               const CString& setID, const std::set<CString>& customers) {
  const CObjectID set(setID);
  if (!state.preOrdersReload)
    if (auto bySet = state.preOrders.find(set); bySet != state.preOrders.end())
      for (const CString& customer : customers)
        if (auto byCustomer = bySet->second.find(CObjectID(customer)); byCustomer != bySet->second.end())
          byCustomer->second.erase(object);
  if (!state.preOrderIndexReload)
    if (auto byObject = state.preOrderIndex.find(object); byObject != state.preOrderIndex.end())
      for (const CString& customer : customers) byObject->second.erase({set, CObjectID(customer)});
  if (auto prices = state.setPrices.find(set); prices != state.setPrices.end() && !prices->second.stale)
    prices->second.prices.erase(object);
}

constexpr const char* kPreOrderWriteOrderKeys =
    "SELECT OrderKey FROM Orders LEFT JOIN OrderItems USING (OrderID) LEFT JOIN PreOrders USING (PreOrderID) "
    "WHERE (PreOrders.SubjectID=? OR PreOrders.FamilyID=? OR PreOrders.FolderID=?) AND PreOrderSetID "
    "{set-id}";
constexpr const char* kPreOrderWriteCustomers =
    "SELECT CustomerID FROM PreOrders WHERE (SubjectID=? OR FamilyID=? OR FolderID=?) AND PreOrderSetID "
    "{set-id}";
constexpr const char* kPreOrderWriteDelete =
    "DELETE FROM PreOrders WHERE (SubjectID=? OR FamilyID=? OR FolderID=?) AND PreOrderSetID {set-id}";

void PreOrderWriteDeleteObject(CTheDocumentSQL& backEnd, const CTypedObjectID& object, const CString& setID) {
  auto remove = backEnd.Prepare(PreOrderWriteSetFilter(kPreOrderWriteDelete, setID), setID.IsEmpty() ? 3 : 4);
  PreOrderWriteBindObjectSet(*remove, object, setID);
  remove->Execute();
}

}  // namespace

CIdList CTheDocumentSQL::GetOrderSets() {
  CIdList sets;
  for (const auto& [id, name] : GetOrderSetNames())
    if (!id.IsEmpty()) sets.push_back(id);
  return sets;
}

CString CTheDocumentSQL::GetOrderSetName(const CString& set) {
  // An unknown id is not remembered: GetOrderSets would list it as a set.
  const std::map<CObjectID, CString>& names = GetOrderSetNames();
  auto it = names.find(CObjectID(set));
  return it == names.end() ? CString() : it->second;
}

CString CTheDocumentSQL::AddOrderSet(const CString& name) {
  auto statement = Prepare("INSERT INTO PreOrderSets (JobID,Name) VALUES(?,?)", 2);
  statement->Bind(0, sql::Value(GetJobID()));
  statement->Bind(1, sql::Value(CStringToUtf8(name)));
  statement->Execute();
  const CString id = GetLastInsertIdText();
  docoffers::AfterOrderCommit(*this, [&](OrderCachesState& state) {
    if (!state.setNamesReload) state.setNames[CObjectID(id)] = name;
  });
  Fire(AddOrderSetEvent(id));
  return id;
}

void CTheDocumentSQL::MoveToOrderSet(const CString& targetSetID, const CString& sourceSetID) {
  std::string text =
      "UPDATE PreOrders SET PreOrderSetID=? WHERE (SubjectID IN (SELECT SubjectID FROM Subjects WHERE "
      "JobID=?) OR "
      "FamilyID IN (SELECT FamilyID FROM Families WHERE JobID=?) OR FolderID IN (SELECT FolderID FROM "
      "Folders "
      "WHERE JobID=?)) AND PreOrderSetID";
  text += sourceSetID.IsEmpty() ? " IS NULL" : "=?";
  auto statement = Prepare(text, sourceSetID.IsEmpty() ? 4 : 5);
  statement->Bind(0, sql::Value(targetSetID));
  for (int i = 1; i <= 3; ++i) statement->Bind(i, sql::Value(GetJobID()));
  if (!sourceSetID.IsEmpty()) statement->Bind(4, sql::Value(sourceSetID));
  statement->Execute();
  OrderCachesState& state = OrderCaches();
  state.preOrders.clear();
  state.preOrdersReload = true;
  state.preOrderIndex.clear();
  state.preOrderIndexReload = true;
  Fire(MoveOrderSetEvent(targetSetID, sourceSetID));
}

void CTheDocumentSQL::RenameOrderSet(const CString& setID, const CString& name) {
  auto statement = Prepare("UPDATE PreOrderSets SET Name=? WHERE PreOrderSetID=?", 2);
  statement->Bind(0, sql::Value(CStringToUtf8(name)));
  statement->Bind(1, sql::Value(CStringToUtf8(setID)));
  statement->Execute();
  docoffers::AfterOrderCommit(*this, [&](OrderCachesState& state) {
    if (!state.setNamesReload) state.setNames[CObjectID(setID)] = name;
  });
  Fire(RenameOrderSetEvent(setID));
}

void CTheDocumentSQL::RemoveOrderSet(const CString& setID) {
  auto orders = Prepare(
      "SELECT DISTINCT OrderKey FROM PreOrders LEFT JOIN OrderItems USING (PreOrderID) LEFT JOIN Orders "
      "USING "
      "(OrderID) WHERE PreOrderSetID=?",
      1);
  orders->Bind(0, sql::Value(setID));
  std::vector<CString> keys;
  auto rows = orders->Execute();
  while (rows->Next()) keys.push_back(rows->GetText(0));
  rows.reset();
  for (const CString& key : keys)
    if (!key.IsEmpty()) RemoveOrders(key);
  auto remove = Prepare("DELETE FROM PreOrderSets WHERE PreOrderSetID=?", 1);
  remove->Bind(0, sql::Value(CStringToUtf8(setID)));
  remove->Execute();
  docoffers::AfterOrderCommit(*this, [&](OrderCachesState& state) {
    if (!state.setNamesReload) state.setNames.erase(CObjectID(setID));
  });
  Fire(RemoveOrderSetEvent(setID));
}

void CTheDocumentSQL::RemoveObjectPreOrders(const CTypedObjectID& object, const CString& setID) {
  const std::set<CString> orderKeys = PreOrderWriteColumnSet(*this, kPreOrderWriteOrderKeys, object, setID);
  const std::set<CString> customers = PreOrderWriteColumnSet(*this, kPreOrderWriteCustomers, object, setID);
  for (const CString& key : orderKeys)
    if (!key.IsEmpty()) RemoveOrders(key);
  PreOrderWriteDeleteObject(*this, object, setID);
  docoffers::AfterOrderCommit(
      *this, [&](OrderCachesState& state) { PreOrderWriteForgetObject(state, object, setID, customers); });
  Fire(ObjectOrderChangeEvent(object, setID));
}

CString CTheDocumentSQL::WritePreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                                       const CString& customerID, const CString& setID,
                                       CString* usedCustomerID) {
  CString customer = customerID;
  if (customer.IsEmpty()) {
    CString user, email, lastName, firstName;
    const CDetailsSettings& record = GetDetailFields();
    const CString id = object.id;
    if (object.kind == OBJECT_KIND_SUBJECT) {
      const CDetailFields& fields = record.fields[CDetailsSettings::FIELDS_SUBJECTS];
      const CDetailValues values = GetItemDetails(id);
      user = u"Subject#" + GetItemKey(id);
      email = GetEmailText(fields, values);
      lastName = GetLastName(fields, values);
      firstName = GetFirstName(fields, values);
    } else if (object.kind == OBJECT_KIND_FAMILY) {
      user = u"Family#" + GetFamilyKey(id);
      email = GetEmailText(record.fields[CDetailsSettings::FIELDS_FAMILIES], GetFamilyDetails(id));
      lastName = GetFamilyName(id);
    } else if (object.kind == OBJECT_KIND_FOLDER) {
      user = u"Folder#" + GetFolderKey(id);
      email = GetEmailText(record.fields[CDetailsSettings::FIELDS_FOLDERS], GetFolderDetails(id));
      lastName = GetFolderName(id);
    }
    if (!email.IsEmpty()) {
      auto insert = Prepare(
          "INSERT INTO Customers (CustomerKey,JobID,Username,Email,Lastname,Firstname) SELECT "
          "RandomUserKey(),?,?,?,"
          "?,? FROM DUAL WHERE NOT EXISTS (SELECT * FROM Customers WHERE JobID=? AND Username=?)",
          7);
      insert->Bind(0, sql::Value(GetJobID()));
      insert->Bind(1, sql::Value(CStringToUtf8(user)));
      insert->Bind(2, sql::Value(CStringToUtf8(email)));
      insert->Bind(3, sql::Value(CStringToUtf8(lastName)));
      insert->Bind(4, sql::Value(CStringToUtf8(firstName)));
      insert->Bind(5, sql::Value(GetJobID()));
      insert->Bind(6, sql::Value(CStringToUtf8(user)));
      if (insert->Execute()->AffectedRows() == 0) {
        // Other jobs have customers of the same user name: only this job's is ours.
        auto update =
            Prepare("UPDATE Customers SET Email=?,Lastname=?,Firstname=? WHERE Username=? AND JobID=?", 5);
        update->Bind(0, sql::Value(CStringToUtf8(email)));
        update->Bind(1, sql::Value(CStringToUtf8(lastName)));
        update->Bind(2, sql::Value(CStringToUtf8(firstName)));
        update->Bind(3, sql::Value(CStringToUtf8(user)));
        update->Bind(4, sql::Value(GetJobID()));
        update->Execute();
      }
      auto find = Prepare("SELECT CustomerID FROM Customers WHERE JobID=? AND Username=? LIMIT 1", 2);
      find->Bind(0, sql::Value(GetJobID()));
      find->Bind(1, sql::Value(CStringToUtf8(user)));
      sql::Value found;
      find->Execute()->GetScalar(found);
      if (!found.IsNull()) customer = CStringFromUtf8(found.ToStdString());
    }
  }
  auto preOrder = Prepare(
      "INSERT INTO PreOrders (PreOrderSetID,SubjectID,FamilyID,FolderID,CustomerID) VALUES (?,?,?,?,?)", 5);
  preOrder->Bind(0, sql::Value(setID));
  preOrder->Bind(1, sql::Value(object.IdOfKind(OBJECT_KIND_SUBJECT)));
  preOrder->Bind(2, sql::Value(object.IdOfKind(OBJECT_KIND_FAMILY)));
  preOrder->Bind(3, sql::Value(object.IdOfKind(OBJECT_KIND_FOLDER)));
  preOrder->Bind(4, sql::Value(customer));
  preOrder->Execute();
  Prepare("SELECT @pre_order_id:=LAST_INSERT_ID()", 0)->Execute();
  auto upsert = Prepare(
      "INSERT INTO PreOrderItems (PreOrderID,Sequence,PackageCode,Options,Copies) VALUES (@pre_order_id,?:4) "
      "ON "
      "DUPLICATE KEY UPDATE PackageCode=VALUES(PackageCode),Options=VALUES(Options),Copies=VALUES(Copies)",
      4);
  int16_t sequence = 0;
  for (const CPreOrderItem& item : items) {
    upsert->Bind(0, sql::Value(sequence++));
    upsert->Bind(1, sql::Value(CStringToUtf8(item.m_packageCode)));
    upsert->Bind(2, sql::Value(item.GetOptionsText()));
    upsert->Bind(3, sql::Value::FromUI4(uint32_t(item.m_copies)));
    upsert->Execute();
  }
  auto surplus = Prepare("DELETE FROM PreOrderItems WHERE PreOrderID=@pre_order_id AND Sequence>=?", 1);
  surplus->Bind(0, sql::Value(sequence));
  surplus->Execute();
  sql::Value id;
  GetServer().Execute("SELECT @pre_order_id")->GetScalar(id);
  if (usedCustomerID) *usedCustomerID = customer;
  return id.IsNull() ? CString() : CStringFromUtf8(id.ToStdString());
}

CString CTheDocumentSQL::SetObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                                           const CString& customerID, const CString& setID) {
  sql::MySql& server = GetServer();
  std::vector<docoffers::OrderRemoval> removals;
  std::set<CString> customers;
  CString preOrderID, customer;
  // The orders made from the old pre-orders go in this transaction too, so a failing write
  // leaves them and the old pre-orders in place. Another workstation's writes can make the server
  // give the transaction up; it then runs again from the start.
  sql::RunTransaction(
      server,
      [&] {
        docsql::LockJobRow(*this, GetJobID());
        const std::set<CString> orderKeys =
            PreOrderWriteColumnSet(*this, kPreOrderWriteOrderKeys, object, setID);
        customers = PreOrderWriteColumnSet(*this, kPreOrderWriteCustomers, object, setID);
        for (const CString& key : orderKeys) {
          if (key.IsEmpty()) continue;
          docoffers::OrderRemoval removal = docoffers::FindStoredOrder(*this, key);
          if (!removal.found) continue;
          docoffers::DeleteStoredOrder(*this, removal);
          removals.push_back(std::move(removal));
        }
        PreOrderWriteDeleteObject(*this, object, setID);
        preOrderID = WritePreOrder(object, items, customerID, setID, &customer);
      },
      [&](bool) { removals.clear(); });

  for (const docoffers::OrderRemoval& removal : removals) docoffers::AnnounceRemovedOrder(*this, removal);
  docoffers::AfterOrderCommit(*this, [&](OrderCachesState& state) {
    PreOrderWriteForgetObject(state, object, setID, customers);
    auto fresh = std::make_shared<CPreOrderIdMap>();
    (*fresh)[CObjectID(preOrderID)] = items;
    const CObjectID set(setID), owner(customer);
    if (!state.preOrdersReload) state.preOrders[set][owner][object] = fresh;
    if (!state.preOrderIndexReload) state.preOrderIndex[object][{set, owner}] = fresh;
    if (auto prices = state.setPrices.find(set); prices != state.setPrices.end() && !prices->second.stale) {
      static const std::map<int32_t, const char*> kPriceQueries = {
          {OBJECT_KIND_SUBJECT, "SELECT SubjectPreOrderSetPrice(?,?)"},
          {OBJECT_KIND_FAMILY, "SELECT FamilyPreOrderSetPrice(?,?)"},
          {OBJECT_KIND_FOLDER, "SELECT FolderPreOrderSetPrice(?,?)"}};
      if (auto query = kPriceQueries.find(object.kind); query != kPriceQueries.end()) {
        auto statement = Prepare(query->second, 2);
        statement->Bind(0, sql::Value(CString(object.id)));
        statement->Bind(1, sql::Value(setID));
        sql::Value price;
        statement->Execute()->GetScalar(price);
        prices->second.prices[object] =
            price.IsNull() ? COleCurrency() : CurrencyFromDouble(price.ToDouble());
      }
    }
  });
  Fire(ObjectOrderChangeEvent(object, setID));
  return preOrderID;
}

void CTheDocumentSQL::SetPreOrderItems(const CString& preOrderID, const CPreOrderItems& items) {
  auto upsert = Prepare(
      "INSERT INTO PreOrderItems (PreOrderID,Sequence,PackageCode,Options,Copies) VALUES (?:5) ON DUPLICATE "
      "KEY "
      "UPDATE PackageCode=VALUES(PackageCode),Options=VALUES(Options),Copies=VALUES(Copies)",
      5);
  int16_t sequence = 0;
  for (const CPreOrderItem& item : items) {
    upsert->Bind(0, sql::Value(preOrderID));
    upsert->Bind(1, sql::Value(sequence++));
    upsert->Bind(2, sql::Value(CStringToUtf8(item.m_packageCode)));
    upsert->Bind(3, sql::Value(item.GetOptionsText()));
    upsert->Bind(4, sql::Value::FromUI4(uint32_t(item.m_copies)));
    upsert->Execute();
  }
  auto surplus = Prepare("DELETE FROM PreOrderItems WHERE PreOrderID=? AND Sequence>=?", 2);
  surplus->Bind(0, sql::Value(preOrderID));
  surplus->Bind(1, sql::Value(sequence));
  surplus->Execute();

  const CObjectID id(preOrderID);
  for (auto& [set, customers] : GetPreOrderCache())
    for (auto& [customer, objects] : customers)
      for (auto& [object, preOrders] : objects) {
        if (!preOrders || !preOrders->count(id)) continue;
        if (object.id.IsEmpty()) return;
        // The cache and the index share this map.
        (*preOrders)[id] = items;
        Fire(ObjectOrderChangeEvent(object, set));
        return;
      }
}

std::vector<CTypedObjectID> CTheDocumentSQL::GetPreOrderObjects(const CString& setID) {
  const std::string text = PreOrderWriteSetFilter(
      "(SELECT po.SubjectID,NULL AS FamilyID,NULL AS FolderID FROM PreOrders po LEFT JOIN Subjects s ON "
      "s.SubjectID=po.SubjectID WHERE s.JobID=? AND po.SubjectID IS NOT NULL AND PreOrderSetID {set-id}) "
      "UNION "
      "(SELECT NULL AS SubjectID,po.FamilyID,NULL AS FolderID FROM PreOrders po LEFT JOIN Families f ON "
      "f.FamilyID=po.FamilyID WHERE f.JobID=? AND po.FamilyID IS NOT NULL AND PreOrderSetID {set-id}) UNION "
      "(SELECT NULL AS SubjectID,NULL AS FamilyID,po.FolderID FROM PreOrders po LEFT JOIN Folders g ON "
      "g.FolderID=po.FolderID WHERE g.JobID=? AND po.FolderID IS NOT NULL AND PreOrderSetID {set-id})",
      setID);
  auto statement = Prepare(text, setID.IsEmpty() ? 3 : 6);
  int parameter = 0;
  for (int branch = 0; branch < 3; ++branch) {
    statement->Bind(parameter++, sql::Value(GetJobID()));
    if (!setID.IsEmpty()) statement->Bind(parameter++, sql::Value(setID));
  }
  auto rows = statement->Execute();
  std::vector<CTypedObjectID> objects;
  static const int32_t kKinds[] = {OBJECT_KIND_SUBJECT, OBJECT_KIND_FAMILY, OBJECT_KIND_FOLDER};
  while (rows->Next()) {
    CTypedObjectID object;
    for (int column = 0; column < 3; ++column)
      if (rows->GetValue(column)) {
        object = CTypedObjectID(kKinds[column], rows->GetText(column));
        break;
      }
    objects.push_back(object);
  }
  return objects;
}

bool CTheDocumentSQL::HasPreOrders(const CTypedObjectID& object, const CString& setFilter) {
  CPreOrderIndex& index = GetPreOrderIndex();
  auto byObject = index.find(object);
  if (byObject == index.end()) return false;
  for (const auto& [group, preOrders] : byObject->second) {
    if (setFilter != u"*" && group.first != CObjectID(setFilter)) continue;
    if (preOrders && !preOrders->empty()) return true;
  }
  return false;
}

CPreOrderItems CTheDocumentSQL::GetPackageProducts(const CPreOrderItems& items) {
  CPreOrderItems expanded;
  for (const CPreOrderItem& item : items) {
    if (!item.m_contents.IsEmpty()) {
      expanded.push_back(item);
      continue;
    }
    auto statement = Prepare(
        "SELECT Products.Type,Products.TemplateKey,PackageProducts.Copies FROM Packages LEFT JOIN "
        "PackageProducts "
        "USING (PackageID) LEFT JOIN Products USING (ProductID) WHERE Packages.OfferID=JobOfferID(?) AND "
        "Packages.Code=? ORDER BY PackageProducts.Sequence",
        2);
    statement->Bind(0, sql::Value(GetJobID()));
    statement->Bind(1, sql::Value(CStringToUtf8(item.m_packageCode)));
    auto rows = statement->Execute();
    CPreOrderItem products;
    products.m_packageCode = item.m_packageCode;
    while (rows->Next()) {
      const int32_t type = rows->GetInt(0);
      CPreOrderContent content;
      content.m_copies = item.m_copies * rows->GetInt(2);
      if (type == PREORDER_KIND_PORTRAIT)
        content.m_text = rows->GetText(1) + item.GetKindText(PREORDER_KIND_PORTRAIT);
      else if (type == PREORDER_KIND_COMPOSITE || type == PREORDER_KIND_GROUP)
        content.m_text = item.GetKindText(type);
      else
        continue;
      content.m_kind = type;
      products.m_contents.Append(content);
    }
    expanded.push_back(products);
  }
  return expanded;
}
