// Loading every order of a database job in one pass: one statement per table group, joined in
// memory by order key, item key and component id, so the cost does not grow with statements per
// order.
#include <unordered_map>
#include <unordered_set>

#include "document/offers/ordercachessql.h"
#include "oleaut/oleauto.h"

namespace {

// The static lives inside the function and is handed out by reference, so SetOrderLoadHook and
// LoadOrderCache work on the same object. It is empty until someone sets it, and an empty hook is
// skipped.
std::function<void(CTheDocumentSQL&)>& OrderLoadHook() {
  static std::function<void(CTheDocumentSQL&)> hook;
  return hook;
}

// The keys this returns decide which orders the whole load covers; rows of the later statements
// are checked against them.
const char kOrderKeys[] = "SELECT OrderKey FROM Orders WHERE Orders.JobID=?";

// Rows are matched to components by OrderComponentID, column 1. Sorting by Sequence within a
// component matters, because the rows are appended as they come and nothing sorts the lists later.
// The image and background keys come from sub-selects, so a missing image or background gives NULL
// and not a lost row.
const char kOrderImages[] =
    "SELECT OrderKey,OrderComponentID,Sequence,(SELECT ImageKey FROM Images WHERE "
    "Images.ImageID=ci.ImageID),"
    "(SELECT BackgroundKey FROM Backgrounds WHERE Backgrounds.BackgroundID=ci.BackgroundID) FROM "
    "OrderComponentImages ci LEFT JOIN OrderComponents c USING (OrderComponentID) LEFT JOIN OrderItems i "
    "USING "
    "(OrderItemID) LEFT JOIN Orders o USING (OrderID) WHERE o.JobID=? ORDER BY "
    "i.OrderID,c.OrderComponentID,"
    "ci.Sequence";

// OrderComponentID in column 2 serves only to find the component's images; OrderItemKey in column
// 1 is what ties the component to its item. The left join keeps a component whose product is not
// found, with NULL product columns.
const char kOrderComponents[] =
    "SELECT "
    "OrderKey,OrderItemKey,OrderComponentID,ProductKey,products.Code,products.Description,ProductOptions,"
    "TemplateCode,components.Copies,components.DigitalDPI FROM OrderComponents components LEFT JOIN "
    "OrderItems "
    "items USING (OrderItemID) LEFT JOIN Orders orders USING (OrderID) LEFT JOIN Products products ON "
    "(products.ProductID=components.ProductID) WHERE orders.JobID=? ORDER BY "
    "items.OrderID,items.OrderItemID";

const char kOrderTexts[] =
    "SELECT OrderKey,OrderItemKey,text.Name,text.Value FROM OrderItemText text LEFT JOIN OrderItems "
    "items USING "
    "(OrderItemID) LEFT JOIN Orders orders USING (OrderID) WHERE orders.JobID=? ORDER BY items.OrderID,"
    "items.OrderItemID";

const char kOrderSurcharges[] =
    "SELECT OrderKey,s.Code,s.Amount FROM OrderSurcharges s INNER JOIN Orders o USING "
    "(OrderID) WHERE o.JobID=? ORDER BY s.OrderID,s.OrderSurchargeID";

const char kOrderTaxes[] =
    "SELECT OrderKey,t.Type,t.TaxRate,t.ExTaxAmount,t.TaxAmount FROM OrderTaxes t INNER "
    "JOIN Orders o USING (OrderID) WHERE o.JobID=? ORDER BY t.OrderID,t.OrderTaxID";

// Gives one row per order item, with the order's own columns repeated in each. The columns are
// read by position, so a new one belongs at the end, as the last three (76 to 78) are; inserting
// one earlier shifts every index after it. Sorting by OrderID first keeps an order's rows
// together, which the grouping loop in LoadOrderCache depends on.
const char kOrderRows[] =
    "SELECT OrderKey,OrderDate,Source,Orders.CustomerID,(SELECT CustomerKey FROM Customers WHERE "
    "Customers.CustomerID=Orders.CustomerID),ProductsCost,OptionsCost,Discount,Deductions,PostageCost,Tax,"
    "CcSurcharge,Orders.Currency,Orders.Lastname,Orders.Firstname,Address,City,State,Postal,Country,"
    "CountryCode,"
    "DeliveryOptionCode,Orders.Email,Orders.Notes,Paid,PmtMethod,PmtReference,PmtCcType,PmtCcNumber,"
    "PmtAmount,"
    "PmtCurrency,PmtFailureReason,Existence,items.PreOrderID,(SELECT PreOrderSetID FROM PreOrders WHERE "
    "PreOrders.PreOrderID=items.PreOrderID),OrderItemKey,items.SubjectID,items.FamilyID,items.FolderID,"
    "items.TicketID,(SELECT SubjectKey FROM Subjects WHERE Subjects.SubjectID=items.SubjectID),(SELECT "
    "FamilyKey "
    "FROM Families WHERE Families.FamilyID=items.FamilyID),(SELECT FolderKey FROM Folders WHERE "
    "Folders.FolderID=items.FolderID),(SELECT TicketKey FROM Tickets WHERE "
    "Tickets.TicketID=items.TicketID),"
    "(SELECT JobKey FROM Jobs WHERE "
    "Jobs.JobID=items.JobID),offers.OfferKey,packages.PackageKey,packages.Code,"
    "packages.Name,PackageQualifier,PackageOptions,Copies,Cost,oit.Status,oic.OrderItemID,oic.Name,oic."
    "Phone,"
    "oic.Email,oic.Notes,ois.OrderItemID,ois.Lastname,ois.Firstname,ois.ID,ois.Folder,ois.Extra,oif."
    "OrderItemID,"
    "oif.Name,oif.Members,oif.ID,oif.Folder,oif.Extra,oig.OrderItemID,oig.Name,oig.ID,oig.Folder,oig.Extra,"
    "Orders.Language,Orders.Surcharge,Orders.TaxIncluded FROM Orders LEFT JOIN OrderItems AS items USING "
    "(OrderID) LEFT JOIN OrderItemIdentifyStatus AS oit ON oit.OrderItemID=items.OrderItemID LEFT JOIN "
    "OrderItemIdentifyContacts AS oic ON oic.OrderItemID=items.OrderItemID LEFT JOIN "
    "OrderItemIdentifySubjects "
    "AS ois ON ois.OrderItemID=items.OrderItemID LEFT JOIN OrderItemIdentifyFamilies AS oif ON "
    "oif.OrderItemID=items.OrderItemID LEFT JOIN OrderItemIdentifyFolders AS oig ON "
    "oig.OrderItemID=items.OrderItemID LEFT JOIN Packages AS packages ON "
    "packages.PackageID=items.PackageID LEFT "
    "JOIN Offers AS offers ON offers.OfferID=packages.OfferID WHERE Orders.JobID=? ORDER BY Orders.OrderID,"
    "items.OrderItemID";

// Hashes the characters of the key. Equal keys must hash alike, so this fits only as long as
// comparing two CStrings is an exact comparison of their characters.
struct OrderLoadKeyHash {
  size_t operator()(const CString& key) const { return std::hash<std::u16string_view>()(key.GetString()); }
};

// Gives 0 both for a NULL column and for a value that cannot be turned into a date, so callers
// cannot tell the two apart. Going through a VARIANT leaves the parsing of the stored form to OLE
// Automation.
DATE OrderLoadDate(sql::Result& rows, int column) {
  sql::Value value;
  if (!rows.GetValue(column, &value) || value.IsNull()) return 0;
  VARIANT variant;
  VariantInit(&variant);
  value.ToVariant(variant);
  DATE date = 0;
  // The conversion is done in place. When it fails, the variant still holds its old content, so
  // the VariantClear below has to run in both cases.
  if (SUCCEEDED(VariantChangeType(&variant, &variant, 0, VT_DATE))) date = variant.date;
  VariantClear(&variant);
  return date;
}

// Every statement run through here must have exactly one placeholder, the job id at position 0.
// The statement handle is local, so callers work with the result alone.
std::unique_ptr<sql::Result> OrderLoadRun(CTheDocumentSQL& backEnd, const char* text) {
  auto statement = backEnd.Prepare(text, 1);
  statement->Bind(0, sql::Value(backEnd.GetJobID()));
  return statement->Execute();
}

// The first non-NULL id of the columns, with its kind; kind 0 and an empty id when all are NULL.
CTypedObjectID OrderLoadObject(sql::Result& rows, std::initializer_list<std::pair<int, int32_t>> columns) {
  // The order of the list is the priority. With column 36 NULL and column 37 holding 12, the
  // subject is passed over and the result is the family kind with id "12"; later columns are not
  // looked at.
  for (auto [column, kind] : columns)
    if (rows.GetValue(column)) return CTypedObjectID(kind, rows.GetText(column));
  return CTypedObjectID();
}

}  // namespace

// Lists the same texts that LoadOrderCache runs, in the order it runs them. The list is kept by
// hand, so a statement added to the load has to be added here too.
const std::vector<const char*>& docoffers::OrderLoadStatements() {
  static const std::vector<const char*> texts{kOrderKeys,       kOrderImages, kOrderComponents, kOrderTexts,
                                              kOrderSurcharges, kOrderTaxes,  kOrderRows};
  return texts;
}

// Replaces the previous hook; passing an empty function switches it off. LoadOrderCache calls the
// hook after reading the order keys and before reading anything else.
void docoffers::SetOrderLoadHook(std::function<void(CTheDocumentSQL&)> hook) {
  OrderLoadHook() = std::move(hook);
}

// Works from the leaves up: images, then components that take their images, then texts, surcharges
// and taxes, and last the order rows, which pick up the finished lists. The maps must therefore be
// complete before the final loop starts. Orders are only inserted; the cache is not emptied here
// first.
void CTheDocumentSQL::LoadOrderCache() {
  COrderCache& cache = OrderCaches().orders;

  // Fixed before the hook runs. An order that turns up in the tables later is skipped by all the
  // loops below, so it cannot enter the cache with some of its parts missing. An order deleted
  // meanwhile just yields no order row.
  std::unordered_set<CString, OrderLoadKeyHash> keys;
  {
    // The result lives in its own block, here and in the blocks below, so that it is released
    // before the next statement is sent.
    auto rows = OrderLoadRun(*this, kOrderKeys);
    while (rows->Next()) keys.insert(rows->GetText(0));
  }
  // A copy: the hook may remove itself.
  if (auto hook = OrderLoadHook()) hook(*this);

  std::unordered_map<CString, CSharedList<COrderComponentImage>, OrderLoadKeyHash> images;
  {
    auto rows = OrderLoadRun(*this, kOrderImages);
    while (rows->Next()) {
      // One-argument GetValue tells whether the column is non-NULL. An image row without a
      // sequence number has no place in the list and is dropped.
      if (!keys.count(rows->GetText(0)) || !rows->GetValue(2)) continue;
      images[rows->GetText(1)].Append(
          COrderComponentImage(rows->GetInt(2), rows->GetText(3), rows->GetText(4)));
    }
  }

  std::unordered_map<CString, CSharedList<COrderComponent>, OrderLoadKeyHash> components;
  {
    auto rows = OrderLoadRun(*this, kOrderComponents);
    while (rows->Next()) {
      if (!keys.count(rows->GetText(0))) continue;
      // The component id is compared as text, which works because both statements select the same
      // column. A component without images is kept and gets an empty list.
      auto found = images.find(rows->GetText(2));
      components[rows->GetText(1)].Append(COrderComponent(
          rows->GetText(3), rows->GetText(4), rows->GetText(5), rows->GetText(6), rows->GetText(7),
          found == images.end() ? CSharedList<COrderComponentImage>() : found->second, rows->GetInt(8),
          rows->GetInt(9)));
    }
  }

  std::unordered_map<CString, COrderItemTexts, OrderLoadKeyHash> texts;
  {
    auto rows = OrderLoadRun(*this, kOrderTexts);
    while (rows->Next()) {
      // Only NULL drops a text. An empty value is kept, which is why OrderProcWriteItem binds
      // texts through OrderProcText and not as a plain sql::Value.
      if (!keys.count(rows->GetText(0)) || !rows->GetValue(2) || !rows->GetValue(3)) continue;
      texts[rows->GetText(1)].emplace(rows->GetText(2), rows->GetText(3));
    }
  }

  // What ProcessOrders stores beside the items; without them a loaded order would differ from the
  // one processed.
  std::unordered_map<CString, CSharedList<COrderSurcharge>, OrderLoadKeyHash> surcharges;
  {
    // Surcharges and taxes belong to the order as a whole, so their maps are keyed by OrderKey,
    // unlike the item maps above.
    auto rows = OrderLoadRun(*this, kOrderSurcharges);
    while (rows->Next()) {
      if (!keys.count(rows->GetText(0))) continue;
      sql::Value amount;
      rows->GetValue(2, &amount);
      surcharges[rows->GetText(0)].Append(COrderSurcharge{rows->GetText(1), amount.ToDouble()});
    }
  }
  std::unordered_map<CString, CSharedList<COrderTax>, OrderLoadKeyHash> taxes;
  {
    auto rows = OrderLoadRun(*this, kOrderTaxes);
    while (rows->Next()) {
      if (!keys.count(rows->GetText(0))) continue;
      sql::Value rate, exTax, tax;
      rows->GetValue(2, &rate);
      rows->GetValue(3, &exTax);
      rows->GetValue(4, &tax);
      taxes[rows->GetText(0)].Append(
          COrderTax{rows->GetText(1), rate.ToDouble(), exTax.ToDouble(), tax.ToDouble()});
    }
  }

  auto rows = OrderLoadRun(*this, kOrderRows);
  // Collects the order currently being read. An empty OrderKey means that none has been started,
  // and the loop relies on that to decide whether there is something to insert.
  COrder order;
  bool firstRow = true;
  auto number = [&](int column) {
    sql::Value value;
    rows->GetValue(column, &value);
    return value.ToDouble();
  };
  // An order is inserted when the next key shows up or the rows run out. For rows A, A, B, order A
  // goes in when B is read, and B goes in on the extra pass where Next() returns false; that is
  // why the loop ends in the middle and not in its condition.
  for (;;) {
    const bool more = rows->Next();
    const CString key = more ? rows->GetText(0) : CString();
    if (!more || (key != order.OrderKey && !order.OrderKey.IsEmpty())) {
      if (!order.OrderKey.IsEmpty()) cache.Insert(order);
      // A fresh object keeps items, customer and surcharges of the finished order from leaking
      // into the next one.
      order = COrder();
      firstRow = true;
    }
    if (!more) break;
    // Rows of an order outside the key set leave OrderKey empty and firstRow true, so nothing is
    // inserted for them.
    if (!keys.count(key)) continue;
    if (firstRow) {
      order.OrderKey = key;
      order.OrderDate = OrderLoadDate(*rows, 1);
      order.Source = rows->GetInt(2);
      order.CustomerKey = rows->GetText(4);
      order.ProductsCost = number(5);
      order.OptionsCost = number(6);
      order.Discount = number(7);
      order.Deductions = number(8);
      order.PostageCost = number(9);
      order.Tax = number(10);
      order.CcSurcharge = number(11);
      order.Currency = rows->GetText(12);
      order.Lastname = rows->GetText(13);
      order.Firstname = rows->GetText(14);
      // These fields match columns 15 to 22 one for one, so the array must keep the order of the
      // select list.
      CString* addressTexts[] = {&order.Address,
                                 &order.City,
                                 &order.State,
                                 &order.Postal,
                                 &order.Country,
                                 &order.CountryCode,
                                 &order.DeliveryOptionCode,
                                 &order.Email};
      for (int i = 0; i < 8; ++i) *addressTexts[i] = rows->GetText(15 + i);
      order.Notes = rows->GetText(23);
      order.Paid = int16_t(rows->GetInt(24));
      order.PmtMethod = rows->GetText(25);
      order.PmtReference = rows->GetText(26);
      order.PmtCcType = rows->GetText(27);
      order.PmtCcNumber = rows->GetText(28);
      order.PmtAmount = number(29);
      order.PmtCurrency = rows->GetText(30);
      order.PmtFailureReason = rows->GetText(31);
      order.Existence = int16_t(rows->GetInt(32));
      // Comes from the order's first row, so the set of the first item's pre-order stands for the
      // whole order.
      order.PreOrderSetID = rows->GetText(34);
      order.Language = rows->GetText(76);
      order.Surcharge = number(77);
      order.TaxIncluded = number(78);
      if (auto it = surcharges.find(key); it != surcharges.end()) order.m_surcharges = it->second;
      if (auto it = taxes.find(key); it != taxes.end()) order.m_taxes = it->second;
      // Uses the numeric ids in columns 36 to 39 of the first item, whereas the item owner further
      // down uses the keys in columns 40 to 44.
      const CTypedObjectID object = OrderLoadObject(*rows, {{36, OBJECT_KIND_SUBJECT},
                                                            {37, OBJECT_KIND_FAMILY},
                                                            {38, OBJECT_KIND_FOLDER},
                                                            {39, OBJECT_KIND_TICKET}});
      // A stored customer wins. Without one, a paper order takes its first item's object as
      // customer, and an order from another source keeps the default.
      if (rows->GetValue(3))
        order.m_customer = CTypedObjectID(OBJECT_KIND_CUSTOMER, rows->GetText(3));
      else if (order.Source == ORDER_SOURCE_PAPER)
        order.m_customer = object;
      if (order.Source == ORDER_SOURCE_PAPER) order.m_owner = object;
      firstRow = false;
    }
    // An order without items joins one row of NULL item columns; it is no item.
    if (!rows->GetValue(35) && !rows->GetValue(51)) continue;
    const CTypedObjectID owner = OrderLoadObject(*rows, {{40, ORDER_OWNER_SUBJECT},
                                                         {41, ORDER_OWNER_FAMILY},
                                                         {42, ORDER_OWNER_FOLDER},
                                                         {43, ORDER_OWNER_TICKET},
                                                         {44, ORDER_OWNER_JOB}});
    // OrderLoadObject reports kind 0 when all keys are NULL, so the check is made separately and
    // ORDER_OWNER_NONE is passed on in that case.
    const bool hasOwner = rows->GetValue(40) || rows->GetValue(41) || rows->GetValue(42) ||
                          rows->GetValue(43) || rows->GetValue(44);
    const CString itemKey = rows->GetText(35);
    COrderItem item(itemKey, key, hasOwner ? owner.kind : int32_t(ORDER_OWNER_NONE), owner.id,
                    rows->GetText(45), rows->GetText(46), rows->GetText(47), rows->GetText(48),
                    rows->GetText(49), rows->GetText(50), rows->GetInt(51));
    item.Cost = number(52);
    item.PreOrderID = rows->GetText(33);
    if (auto it = components.find(itemKey); it != components.end()) item.m_components = it->second;
    if (auto it = texts.find(itemKey); it != texts.end()) item.m_texts = it->second;
    // The joined tables' own OrderItemID columns show whether a row exists, even if all its texts
    // are NULL. Status is taken over only when at least one of the four rows is there.
    if (rows->GetValue(54) || rows->GetValue(59) || rows->GetValue(65) || rows->GetValue(71)) {
      item.Status = rows->GetInt(53);
      if (rows->GetValue(54))
        item.m_contact =
            COrderItemContact{rows->GetText(55), rows->GetText(56), rows->GetText(57), rows->GetText(58)};
      // The three identification checks run one after the other, so if an item had several rows, a
      // family would replace a subject and a folder would replace both.
      if (rows->GetValue(59))
        item.m_identification = std::make_shared<COrderItemIdentifiySubject>(
            rows->GetText(60), rows->GetText(61), rows->GetText(62), rows->GetText(63), rows->GetText(64));
      if (rows->GetValue(65))
        item.m_identification = std::make_shared<COrderItemIdentifiyFamily>(
            rows->GetText(66), rows->GetText(67), rows->GetText(68), rows->GetText(69), rows->GetText(70));
      if (rows->GetValue(71))
        item.m_identification = std::make_shared<COrderItemIdentifiyFolder>(
            rows->GetText(72), rows->GetText(73), rows->GetText(74), rows->GetText(75));
    }
    order.m_items.Append(std::move(item));
  }
}
