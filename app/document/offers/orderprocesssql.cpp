// Storing an order in the job database's order tables and taking it out again, with the order
// caches kept in step after the commit.
#include <utility>
#include <vector>

#include "afx/oledatetime.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/offers/ordercachessql.h"
#include "document/offers/orderprocessingevents.h"
#include "document/offers/orderremoval.h"
#include "orders/orderevents.h"

namespace {

// Bound even when empty, unlike sql::Value(CString), which is NULL then.
sql::Value OrderProcText(const CString& text) { return sql::Value(CStringToUtf8(text)); }

// Stores a zero amount as NULL: 0.0 becomes NULL, 12.5 stays 12.5. Used for the card surcharge and
// the payment amount; the other amounts of an order are stored as zero.
sql::Value OrderProcAmountOrNull(double amount) { return amount == 0.0 ? sql::Value() : sql::Value(amount); }

}  // namespace

// Decides by the order id cache whether the order is stored; for an unknown key it returns found
// as false without running a query. The pack pages and their queues are collected now because
// DeleteStoredOrder removes those rows, and the queue events sent after the commit still need
// them.
docoffers::OrderRemoval docoffers::FindStoredOrder(CTheDocumentSQL& backEnd, const CString& orderKey) {
  OrderRemoval removal;
  COrderIdCache& ids = backEnd.GetOrderIdCache();
  auto it = ids.find(orderKey);
  if (it == ids.end()) return removal;
  removal.found = true;
  removal.orderKey = orderKey;
  removal.orderId = it->second;
  // The condition on OrderItems.OrderID discards pages that the left joins could not tie to an
  // item, so only pages of this order's components remain.
  auto statement = backEnd.Prepare(
      "SELECT PackPageID,QueueID FROM PackPages LEFT JOIN OrderComponents USING (OrderComponentID) LEFT JOIN "
      "OrderItems USING (OrderItemID) WHERE OrderItems.OrderID=?",
      1);
  statement->Bind(0, sql::Value(removal.orderId));
  auto rows = statement->Execute();
  while (rows->Next()) removal.packPages.emplace_back(rows->GetText(0), rows->GetText(1));
  return removal;
}

// Opens no transaction of its own; ProcessOrders and RemoveOrders call it inside RunTransaction.
// It reads the removal and changes only the database, so it can be run again when the transaction
// is repeated.
void docoffers::DeleteStoredOrder(CTheDocumentSQL& backEnd, const OrderRemoval& removal) {
  if (!removal.packPages.empty()) {
    // Prepared once and bound anew for each page.
    auto deletePage = backEnd.Prepare("DELETE FROM PackPages WHERE PackPageID=?", 1);
    for (const auto& [page, queue] : removal.packPages) {
      deletePage->Bind(0, sql::Value(page));
      deletePage->Execute();
    }
  }
  // The pre-orders stay: other objects' items and a reprocessed order still name them.
  auto reopen = backEnd.Prepare(
      "UPDATE PreOrders INNER JOIN OrderItems USING (PreOrderID) SET PreOrders.Processed=0 WHERE "
      "OrderItems.OrderID=?",
      1);
  // Has to run before the order is deleted, since it finds the pre-orders through the order's
  // items. When an order is reprocessed, OrderProcWriteOrder afterwards sets Processed back to 1
  // for the pre-orders the new version names; those it no longer names stay open.
  reopen->Bind(0, sql::Value(removal.orderId));
  reopen->Execute();
  auto delivery = backEnd.Prepare("DELETE FROM DigitalDeliveryQueue WHERE OrderID=?", 1);
  delivery->Bind(0, sql::Value(removal.orderId));
  delivery->Execute();
  auto order = backEnd.Prepare("DELETE FROM Orders WHERE OrderKey=?", 1);
  order->Bind(0, OrderProcText(removal.orderKey));
  order->Execute();
}

namespace {

// After the commit: loaded caches drop the order; caches waiting for their reload are left alone.
void OrderProcForget(CTheDocumentSQL& backEnd, const CString& orderKey) {
  CTheDocumentSQL::OrderCachesState& state = backEnd.OrderCaches();
  // A cache whose reload flag is set will be read from the database again, where the order is
  // already gone, so there is nothing to take out of it.
  if (!state.orderIdsReload) state.orderIds.erase(orderKey);
  // The index is keyed by object, not by order, and one order can be listed under several objects,
  // so every list has to be searched.
  if (!state.objectOrdersReload)
    for (auto& [object, refs] : state.objectOrders)
      std::erase_if(refs, [&](const COrderItemRef& ref) { return ref.first == orderKey; });
  if (!state.ordersReload && state.orders.Orders().count(orderKey)) state.orders.Erase(orderKey);
  // These two are emptied as a whole and without regard to a reload flag, since no attempt is made
  // to find the entries that involve this order.
  state.orderedProducts.clear();
  state.orderedComponents.clear();
}

// Binds from position 0 in list order, so the texts must be listed as the statement's placeholders
// are. An empty text becomes NULL here, unlike with OrderProcText.
void OrderProcBindTexts(sql::PreparedStmt& statement, const std::vector<const CString*>& texts) {
  for (size_t i = 0; i < texts.size(); ++i) statement.Bind(int(i), sql::Value(*texts[i]));
}

// The dynamic type picks the table, and an identification of none of the three types writes
// nothing. Needs @order_item_id, which OrderProcWriteItem sets right after inserting the item. A
// row is written even when all texts are empty, and LoadOrderCache recognises it by its
// OrderItemID.
void OrderProcWriteIdentification(CTheDocumentSQL& backEnd, const COrderItemIdentifiyObject& identification) {
  if (auto* subject = dynamic_cast<const COrderItemIdentifiySubject*>(&identification)) {
    auto statement = backEnd.Prepare(
        "INSERT INTO OrderItemIdentifySubjects (OrderItemID,Lastname,Firstname,ID,Folder,Extra) VALUES "
        "(@order_item_id,?,?,?,?,?)",
        5);
    OrderProcBindTexts(*statement, {&subject->Lastname, &subject->Firstname, &subject->ID, &subject->Folder,
                                    &subject->Extra});
    statement->Execute();
  } else if (auto* family = dynamic_cast<const COrderItemIdentifiyFamily*>(&identification)) {
    auto statement = backEnd.Prepare(
        "INSERT INTO OrderItemIdentifyFamilies (OrderItemID,Name,Members,ID,Folder,Extra) VALUES "
        "(@order_item_id,?,?,?,?,?)",
        5);
    OrderProcBindTexts(*statement,
                       {&family->Name, &family->Members, &family->ID, &family->Folder, &family->Extra});
    statement->Execute();
  } else if (auto* folder = dynamic_cast<const COrderItemIdentifiyFolder*>(&identification)) {
    auto statement = backEnd.Prepare(
        "INSERT INTO OrderItemIdentifyFolders (OrderItemID,Name,ID,Folder,Extra) VALUES "
        "(@order_item_id,?,?,?,?)",
        4);
    OrderProcBindTexts(*statement, {&folder->Name, &folder->ID, &folder->Folder, &folder->Extra});
    statement->Execute();
  }
}

// Expects the order's id in @order_id. The ids of the new item and component are likewise kept in
// MySQL user variables, which belong to the connection, so all these statements must go through
// the same one.
void OrderProcWriteItem(CTheDocumentSQL& backEnd, const COrderItem& item) {
  sql::MySql& server = backEnd.GetServer();
  // Keys are turned into ids by sub-selects, so a key that matches no row is stored as NULL and
  // does not fail the insert. @order_id is not a placeholder, which leaves eleven to bind.
  auto insertItem = backEnd.Prepare(
      "INSERT INTO OrderItems (OrderID,OrderItemKey,PreOrderID,SubjectID,FamilyID,FolderID,TicketID,JobID,"
      "PackageID,PackageQualifier,Copies,Cost) VALUES (@order_id,?,?,(SELECT SubjectID FROM Subjects WHERE "
      "SubjectKey=?),(SELECT FamilyID FROM Families WHERE FamilyKey=?),(SELECT FolderID FROM Folders WHERE "
      "FolderKey=?),(SELECT TicketID FROM Tickets WHERE TicketKey=?),(SELECT JobID FROM Jobs WHERE JobKey=?),"
      "(SELECT PackageID FROM Packages WHERE PackageKey=?),?,?,?)",
      11);
  insertItem->Bind(0, sql::Value(item.OrderItemKey));
  // Becomes NULL when empty, so an item without a pre-order refers to none.
  insertItem->Bind(1, sql::Value(CString(item.PreOrderID)));
  static const std::pair<int32_t, int> kOwnerPositions[] = {{ORDER_OWNER_SUBJECT, 2},
                                                            {ORDER_OWNER_FAMILY, 3},
                                                            {ORDER_OWNER_FOLDER, 4},
                                                            {ORDER_OWNER_TICKET, 5},
                                                            {ORDER_OWNER_JOB, 6}};
  // All five owner placeholders must be bound, but only the one for the item's owner kind gets the
  // key. For a family owner, position 3 gets the key and 2, 4, 5 and 6 get an empty text, whose
  // sub-selects find no id. With ORDER_OWNER_NONE all five are empty.
  for (auto [kind, position] : kOwnerPositions)
    insertItem->Bind(position, OrderProcText(item.m_ownerKind == kind ? item.m_ownerKey : CString()));
  insertItem->Bind(7, OrderProcText(item.PackageKey));
  insertItem->Bind(8, sql::Value(item.PackageQualifier));
  insertItem->Bind(9, sql::Value(item.Copies));
  insertItem->Bind(10, sql::Value(item.Cost));
  insertItem->Execute();
  // Must follow the insert directly: a later insert that generates an id would change what
  // LAST_INSERT_ID() returns, and the contact, components and texts would hang on the wrong row.
  server.Execute("SET @order_item_id:=LAST_INSERT_ID()");

  const COrderItemContact& contact = item.m_contact;
  // Notes alone do not lead to a contact row; one of name, phone or email has to be there.
  if (!contact.Name.IsEmpty() || !contact.Phone.IsEmpty() || !contact.Email.IsEmpty()) {
    auto statement = backEnd.Prepare(
        "INSERT INTO OrderItemIdentifyContacts (OrderItemID,Name,Phone,Email,Notes) VALUES "
        "(@order_item_id,?,?,?,?)",
        4);
    OrderProcBindTexts(*statement, {&contact.Name, &contact.Phone, &contact.Email, &contact.Notes});
    statement->Execute();
  }
  OrderProcWriteIdentification(backEnd, item.Identification());

  for (const COrderComponent& component : item.m_components) {
    auto insertComponent = backEnd.Prepare(
        "INSERT INTO OrderComponents "
        "(OrderItemID,ProductID,ProductOptions,TemplateCode,Copies,DigitalDPI,Status) "
        "VALUES (@order_item_id,(SELECT ProductID FROM Products WHERE ProductKey=?),?,?,?,?,1)",
        5);
    insertComponent->Bind(0, OrderProcText(component.ProductKey));
    insertComponent->Bind(1, sql::Value(component.ProductOptions));
    insertComponent->Bind(2, sql::Value(component.TemplateCode));
    insertComponent->Bind(3, sql::Value(component.Copies));
    insertComponent->Bind(4, component.DigitalDPI == 0 ? sql::Value() : sql::Value(component.DigitalDPI));
    insertComponent->Execute();
    // Overwritten for each component, so a component's images have to be written before the next
    // component is inserted.
    server.Execute("SET @order_component_id:=LAST_INSERT_ID()");
    for (const COrderComponentImage& image : component.m_images) {
      // The background key is looked up within the current job, the image key without that limit.
      // A key that is empty or not found leaves the id NULL.
      auto insertImage = backEnd.Prepare(
          "INSERT INTO OrderComponentImages (OrderComponentID,Sequence,ImageID,BackgroundID) VALUES "
          "(@order_component_id,?,(SELECT ImageID FROM Images WHERE ImageKey=?),(SELECT BackgroundID FROM "
          "Backgrounds WHERE BackgroundKey=? AND JobID=?))",
          4);
      insertImage->Bind(0, sql::Value(image.Sequence));
      insertImage->Bind(1, OrderProcText(image.ImageKey));
      insertImage->Bind(2, OrderProcText(image.BackgroundKey));
      insertImage->Bind(3, sql::Value(backEnd.GetJobID()));
      insertImage->Execute();
    }
  }
  for (const auto& [name, value] : item.m_texts) {
    auto insertText =
        backEnd.Prepare("INSERT INTO OrderItemText (OrderItemID,Name,Value) VALUES (@order_item_id,?,?)", 2);
    // Bound as text even when empty, because LoadOrderCache drops rows whose name or value is
    // NULL.
    insertText->Bind(0, OrderProcText(name));
    insertText->Bind(1, OrderProcText(value));
    insertText->Execute();
  }
}

// Runs inside the caller's transaction; leaves the order's id in @order_id.
void OrderProcWriteOrder(CTheDocumentSQL& backEnd, const COrder& order) {
  sql::MySql& server = backEnd.GetServer();
  // Checked first so that an order without pre-orders does not prepare the update at all.
  bool hasPreOrders = false;
  for (const COrderItem& item : order.m_items) hasPreOrders = hasPreOrders || !item.PreOrderID.IsEmpty();
  if (hasPreOrders) {
    auto processed = backEnd.Prepare("UPDATE PreOrders SET Processed=1 WHERE PreOrderID=?", 1);
    for (const COrderItem& item : order.m_items) {
      if (item.PreOrderID.IsEmpty()) continue;
      processed->Bind(0, OrderProcText(item.PreOrderID));
      processed->Execute();
    }
  }

  // The key may already exist although FindStoredOrder did not know it; the row is then updated.
  // Assigning OrderID=LAST_INSERT_ID(OrderID) makes LAST_INSERT_ID() return that existing row's
  // id, so the step after the insert works in both cases. ?:30 stands for thirty placeholders:
  // four before the customer sub-select, one in it and these thirty make 35.
  auto insertOrder = backEnd.Prepare(
      "INSERT INTO Orders "
      "(OrderKey,OrderDate,Source,JobID,CustomerID,Language,ProductsCost,OptionsCost,Discount,"
      "Deductions,PostageCost,Surcharge,Tax,TaxIncluded,CcSurcharge,Currency,Lastname,Firstname,Address,City,"
      "State,"
      "Postal,Country,CountryCode,DeliveryOptionCode,Email,Notes,Paid,PmtMethod,PmtReference,PmtCcType,"
      "PmtCcNumber,"
      "PmtAmount,PmtCurrency,PmtFailureReason) VALUES(?,?,?,?,(SELECT CustomerID FROM Customers WHERE "
      "CustomerKey=?),?:30) ON DUPLICATE KEY UPDATE "
      "OrderID=LAST_INSERT_ID(OrderID),OrderDate=VALUES(OrderDate),"
      "Source=VALUES(Source),JobID=VALUES(JobID),CustomerID=VALUES(CustomerID),ProductsCost=VALUES("
      "ProductsCost),"
      "OptionsCost=VALUES(OptionsCost),Discount=VALUES(Discount),Deductions=VALUES(Deductions),"
      "PostageCost=VALUES(PostageCost),Tax=VALUES(Tax),Currency=VALUES(Currency),CcSurcharge=VALUES("
      "CcSurcharge),"
      "Lastname=VALUES(Lastname),Firstname=VALUES(Firstname),Address=VALUES(Address),City=VALUES(City),"
      "State=VALUES(State),Postal=VALUES(Postal),Country=VALUES(Country),CountryCode=VALUES(CountryCode),"
      "DeliveryOptionCode=VALUES(DeliveryOptionCode),Email=VALUES(Email),Notes=VALUES(Notes),Paid=VALUES("
      "Paid),"
      "PmtMethod=VALUES(PmtMethod),PmtReference=VALUES(PmtReference),PmtCcType=VALUES(PmtCcType),"
      "PmtCcNumber=VALUES(PmtCcNumber),PmtAmount=VALUES(PmtAmount),PmtCurrency=VALUES(PmtCurrency),"
      "PmtFailureReason=VALUES(PmtFailureReason)",
      35);
  // Counts through the 35 placeholders, so the binds must keep the order of the column list. The
  // eight amounts take 6 to 13, the card surcharge 14, the twelve texts 15 to 26, Paid 27, the
  // payment texts 28 to 31, and the last three 32 to 34.
  int p = 0;
  insertOrder->Bind(p++, OrderProcText(order.OrderKey));
  insertOrder->Bind(p++, sql::Value(COleDateTime(order.OrderDate)));
  insertOrder->Bind(p++, sql::Value(order.Source));
  insertOrder->Bind(p++, sql::Value(backEnd.GetJobID()));
  insertOrder->Bind(p++, sql::Value(order.CustomerKey));
  insertOrder->Bind(p++, sql::Value(order.Language));
  for (double amount : {order.ProductsCost, order.OptionsCost, order.Discount, order.Deductions,
                        order.PostageCost, order.Surcharge, order.Tax, order.TaxIncluded})
    insertOrder->Bind(p++, sql::Value(amount));
  insertOrder->Bind(p++, OrderProcAmountOrNull(order.CcSurcharge));
  for (const CString* text : {&order.Currency, &order.Lastname, &order.Firstname, &order.Address, &order.City,
                              &order.State, &order.Postal, &order.Country, &order.CountryCode,
                              &order.DeliveryOptionCode, &order.Email, &order.Notes})
    insertOrder->Bind(p++, sql::Value(*text));
  insertOrder->Bind(p++, sql::Value(order.Paid));
  // Only the last four digits of a card number are ever stored.
  for (const CString& text :
       {order.PmtMethod, order.PmtReference, order.PmtCcType, MaskCardNumber(order.PmtCcNumber)})
    insertOrder->Bind(p++, sql::Value(text));
  insertOrder->Bind(p++, OrderProcAmountOrNull(order.PmtAmount));
  insertOrder->Bind(p++, sql::Value(order.PmtCurrency));
  insertOrder->Bind(p++, sql::Value(order.PmtFailureReason));
  insertOrder->Execute();
  // Saved before any other insert can replace LAST_INSERT_ID(). The rows below refer to the order
  // through this variable, and ProcessOrders reads it after the commit.
  server.Execute("SET @order_id:=LAST_INSERT_ID()");

  if (!order.Notes.IsEmpty()) server.Execute("INSERT INTO OrderReadNotes (OrderID) VALUES (@order_id)");
  // Written in list order, and LoadOrderCache reads surcharges and taxes back sorted by their row
  // ids.
  for (const COrderSurcharge& surcharge : order.m_surcharges) {
    auto statement =
        backEnd.Prepare("INSERT INTO OrderSurcharges (OrderID,Code,Amount) VALUES (@order_id,?,?)", 2);
    statement->Bind(0, OrderProcText(surcharge.Code));
    statement->Bind(1, sql::Value(surcharge.Amount));
    statement->Execute();
  }
  for (const COrderTax& tax : order.m_taxes) {
    auto statement = backEnd.Prepare(
        "INSERT INTO OrderTaxes (OrderID,Type,TaxRate,ExTaxAmount,TaxAmount) VALUES (@order_id,?,?,?,?)", 4);
    statement->Bind(0, OrderProcText(tax.Type));
    statement->Bind(1, sql::Value(tax.TaxRate));
    statement->Bind(2, sql::Value(tax.ExTaxAmount));
    statement->Bind(3, sql::Value(tax.TaxAmount));
    statement->Execute();
  }
  for (const COrderItem& item : order.m_items) OrderProcWriteItem(backEnd, item);
  // Reads back the items and components just written, so it must come after them. DISTINCT folds
  // repeats: two components of the same type 5 product for one subject give one row. IGNORE passes
  // over rows that would break a unique key, and items with neither subject nor family are left
  // out.
  server.Execute(
      "INSERT IGNORE INTO Retouches (OrderID,RetouchDate,ProductID,SubjectID,FamilyID) SELECT DISTINCT "
      "OrderID,OrderDate,ProductID,SubjectID,FamilyID FROM Orders LEFT JOIN OrderItems USING (OrderID) LEFT "
      "JOIN "
      "OrderComponents USING (OrderItemID) LEFT JOIN Products USING (ProductID) WHERE Products.Type=5 AND "
      "OrderID=@order_id AND (SubjectID IS NOT NULL OR FamilyID IS NOT NULL)");
}

}  // namespace

// Looks up the stored version first, replaces it in one transaction, and only then updates the
// caches and reports the removed pages. The begin event is sent after the lookup, so a lookup that
// throws sends no event.
void CTheDocumentSQL::ProcessOrders(const COrder& order) {
  const docoffers::OrderRemoval removal = docoffers::FindStoredOrder(*this, order.OrderKey);
  Fire(ProcessOrdersBeginEvent());
  sql::MySql& server = GetServer();
  // The stored order goes in the same transaction, so a failing insertion keeps it.
  // A transaction that the server gives up for another workstation's writes runs again.
  try {
    // The body may run several times, so it must touch nothing but the database. Cache changes and
    // queue events wait until the commit has succeeded.
    sql::RunTransaction(server, [&] {
      if (removal.found) docoffers::DeleteStoredOrder(*this, removal);
      OrderProcWriteOrder(*this, order);
    });
  } catch (...) {
    // Closes the begin event for listeners before the error goes on to the caller. The caches have
    // not been touched at this point and still match the database.
    Fire(ProcessOrdersEndEvent());
    throw;
  }
  sql::Value id;
  // A user variable belongs to the connection and not to the transaction, so it still holds the id
  // after the commit.
  server.Execute("SELECT @order_id")->GetScalar(id);
  const CString orderId = id.IsNull() ? CString() : CStringFromUtf8(id.ToStdString());

  // The old version is dropped before the new one is added, because the new one may belong to
  // other objects and would otherwise leave stale entries in the object index. Caches marked for
  // reload are skipped and will read the new order themselves.
  docoffers::AfterOrderCommit(*this, [&](OrderCachesState& state) {
    OrderProcForget(*this, order.OrderKey);
    if (!state.ordersReload) {
      // The cache holds what a reload would read.
      COrder stored = order;
      stored.PmtCcNumber = MaskCardNumber(order.PmtCcNumber);
      state.orders.Insert(stored);
    }
    if (!state.objectOrdersReload) AddOrderToObjectIndex(order.OrderKey);
    // OrderProcForget has just erased the key. Without this entry FindStoredOrder would treat the
    // order as not stored, and RemoveOrders would do nothing for it.
    if (!state.orderIdsReload) state.orderIds[order.OrderKey] = orderId;
  });
  // Pages of the replaced version only; the list is empty for a new order. The pair holds the page
  // first, while the event takes the queue first.
  for (const auto& [page, queue] : removal.packPages) Fire(QueueRemoveEvent(queue, page));
  Fire(ProcessOrdersEndEvent());
}

// To be called after the commit of DeleteStoredOrder: it deletes no rows itself, it only tells
// listeners and brings the caches in line. Here the queue events come before the begin event,
// while ProcessOrders sends them between begin and end.
void docoffers::AnnounceRemovedOrder(CTheDocumentSQL& backEnd, const OrderRemoval& removal) {
  for (const auto& [page, queue] : removal.packPages) backEnd.FireEvent(QueueRemoveEvent(queue, page));
  backEnd.FireEvent(ProcessOrdersBeginEvent());
  // The state argument is not needed, since OrderProcForget fetches the caches and checks the
  // reload flags itself.
  docoffers::AfterOrderCommit(backEnd, [&](auto&) { OrderProcForget(backEnd, removal.orderKey); });
  backEnd.FireEvent(ProcessOrdersEndEvent());
}

// An unknown key returns silently, with no transaction and no events. If the transaction throws,
// the announcement is not reached, so caches and listeners keep the order that is still stored.
void CTheDocumentSQL::RemoveOrders(const CString& orderKey) {
  const docoffers::OrderRemoval removal = docoffers::FindStoredOrder(*this, orderKey);
  if (!removal.found) return;
  sql::MySql& server = GetServer();
  sql::RunTransaction(server, [&] { docoffers::DeleteStoredOrder(*this, removal); });
  docoffers::AnnounceRemovedOrder(*this, removal);
}
