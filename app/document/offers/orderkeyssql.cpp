// Order keys and ids, single orders and items, an object's order items and what it ordered, in
// the job database.
#include <algorithm>

#include "document/offers/ordercachessql.h"
#include "registry/profile.h"

namespace {

// Answers questions about orders at three levels of freshness. Single ids, keys and existence are
// asked of the database on the spot, and a missing row or NULL becomes an empty text, zero or
// false. Whole orders and items come from the cached orders, with an object's items found through
// the index of order key and position. The tallies of ordered products and components are computed
// by SQL once per object and product type and then kept in OrderCaches(), so code that changes an
// order's items or their owners must clear them there.
CString OrderKeysScalarText(sql::PreparedStmt& statement) {
  sql::Value value;
  statement.Execute()->GetScalar(value);
  return value.IsNull() ? CString() : CStringFromUtf8(value.ToStdString());
}

// Fills parameters 0 to 2 of kOrderKeysProductJoin; the product type follows as parameter 3.
void OrderKeysBindObject(sql::PreparedStmt& statement, const CTypedObjectID& object) {
  statement.Bind(0, sql::Value(object.IdOfKind(OBJECT_KIND_SUBJECT)));
  statement.Bind(1, sql::Value(object.IdOfKind(OBJECT_KIND_FAMILY)));
  statement.Bind(2, sql::Value(object.IdOfKind(OBJECT_KIND_FOLDER)));
}

// "name=value,..." with "&equals;" and "&comma;" standing for the separators; entries that are
// not one name and one value are skipped.
std::map<CString, CString> OrderKeysParseOptionList(const CString& text) {
  // For example, "subtype=A&comma;B,version=2" gives subtype "A,B" and version "2", while an entry
  // such as "a=b=c" is dropped. A name that occurs twice keeps its last value.
  std::map<CString, CString> options;
  auto unescape = [](CString part) {
    // Applied to names and values after the split, so that an escaped comma or equals sign isn't
    // taken for a separator.
    part.Replace(u"&equals;", u"=");
    part.Replace(u"&comma;", u",");
    return part;
  };
  int start = 0;
  // The last entry has no comma, so its end is the text's length and start becomes length + 1,
  // which ends the loop. An empty text runs through once, with an entry that is skipped for want
  // of "=".
  while (start <= text.GetLength()) {
    int comma = text.Find(u',', start);
    if (comma < 0) comma = text.GetLength();
    const CString entry = text.Mid(start, comma - start);
    const int equals = entry.Find(u'=');
    if (equals >= 0 && entry.Find(u'=', equals + 1) < 0)
      options[unescape(entry.Left(equals))] = unescape(entry.Mid(equals + 1));
    start = comma + 1;
  }
  return options;
}

// A pre-order reaches its job through its subject, family or folder, hence three job parameters.
// DISTINCT keeps an order with several pre-ordered items from being listed repeatedly. The text
// ends in "AND ", so a condition must be appended.
constexpr const char* kOrderKeysPreOrderJoin =
    "SELECT DISTINCT OrderKey FROM Orders LEFT JOIN OrderItems USING (OrderID) INNER JOIN PreOrders USING "
    "(PreOrderID) LEFT JOIN Subjects ON Subjects.SubjectID=PreOrders.SubjectID LEFT JOIN Families ON "
    "Families.FamilyID=PreOrders.FamilyID LEFT JOIN Folders ON Folders.FolderID=PreOrders.FolderID WHERE "
    "(Subjects.JobID=? OR Families.JobID=? OR Folders.JobID=?) AND ";

// Shared tail of the two tally queries, which put their own SELECT list in front. It counts items
// that came from a pre-order or whose order has source 1 or 3.
constexpr const char* kOrderKeysProductJoin =
    " FROM OrderItems LEFT JOIN Orders USING (OrderID) LEFT JOIN OrderComponents USING (OrderItemID) LEFT "
    "JOIN Products USING (ProductID) WHERE (OrderItems.SubjectID=? OR OrderItems.FamilyID=? OR "
    "OrderItems.FolderID=?) AND (OrderItems.PreOrderID IS NOT NULL OR Orders.Source IN (1,3)) AND "
    "Products.Type=?";

}  // namespace

// Takes the keys from the order id cache, in the map's key order and regardless of the
// OrdersFilter setting that GetOrderKeys applies.
std::vector<CString> CTheDocumentSQL::GetAllOrderKeys() {
  std::vector<CString> keys;
  for (const auto& [key, id] : GetOrderIdCache()) keys.push_back(key);
  return keys;
}

std::vector<CString> CTheDocumentSQL::GetOrderKeys() {
  int filter = int(GetProfileIntW(u"Settings", u"OrdersFilter", 0));
  // A setting outside 0 to 4 counts as 0, which lists the job's orders unfiltered.
  if (filter < 0 || filter > 4) filter = 0;
  std::string text;
  // Must match the number of JobID placeholders in the chosen text: three for the pre-order
  // queries, one for the others.
  int jobParameters = 1;
  switch (filter) {
    case 1:
      // The INNER JOIN already limits the rows to pre-orders; this condition completes the
      // trailing AND.
      text = std::string(kOrderKeysPreOrderJoin) + "PreOrders.PreOrderID IS NOT NULL";
      jobParameters = 3;
      break;
    case 2:
      // Narrows case 1 to pre-orders that belong to no set.
      text = std::string(kOrderKeysPreOrderJoin) + "PreOrders.PreOrderSetID IS NULL";
      jobParameters = 3;
      break;
    case 3:
      text = "SELECT OrderKey FROM Orders WHERE Orders.JobID=? AND (Orders.Source=1 OR Orders.Source=2)";
      break;
    case 4:
      text = "SELECT OrderKey FROM Orders WHERE Orders.JobID=? AND Orders.Source=3";
      break;
    default:
      text = "SELECT OrderKey FROM Orders WHERE Orders.JobID=?";
      break;
  }
  auto statement = Prepare(text, jobParameters);
  for (int i = 0; i < jobParameters; ++i) statement->Bind(i, sql::Value(GetJobID()));
  auto rows = statement->Execute();
  std::vector<CString> keys;
  while (rows->Next()) keys.push_back(rows->GetText(0));
  return keys;
}

COrder CTheDocumentSQL::GetOrder(const CString& orderKey) { return GetCachedOrder(orderKey); }

// The database names the order, and the item itself is taken from the cached order. An unknown
// key, or a cached order without the item, gives a default COrderItem, so callers have to check
// the result.
COrderItem CTheDocumentSQL::FindOrderByItemKey(const CString& orderItemKey) {
  auto statement =
      Prepare("SELECT OrderKey FROM OrderItems LEFT JOIN Orders USING (OrderID) WHERE OrderItemKey=?", 1);
  statement->Bind(0, sql::Value(CStringToUtf8(orderItemKey)));
  const CString orderKey = OrderKeysScalarText(*statement);
  if (orderKey.IsEmpty()) return COrderItem();
  const COrder order = GetOrder(orderKey);
  for (const COrderItem& item : order.m_items)
    if (item.OrderItemKey == orderItemKey) return item;
  return COrderItem();
}

CString CTheDocumentSQL::GetOrderID(const CString& orderKey) {
  auto statement = Prepare("SELECT OrderID FROM Orders WHERE OrderKey=?", 1);
  statement->Bind(0, sql::Value(CStringToUtf8(orderKey)));
  return OrderKeysScalarText(*statement);
}

CString CTheDocumentSQL::GetOrderItemID(const CString& orderItemKey) {
  auto statement = Prepare("SELECT OrderItemID FROM OrderItems WHERE OrderItemKey=?", 1);
  statement->Bind(0, sql::Value(CStringToUtf8(orderItemKey)));
  return OrderKeysScalarText(*statement);
}

// Returns 0 both for an unknown order and for one whose JobID is NULL.
int32_t CTheDocumentSQL::GetOrderJobID(const CString& orderKey) {
  auto statement = Prepare("SELECT JobID FROM Orders WHERE OrderKey=?", 1);
  statement->Bind(0, sql::Value(CStringToUtf8(orderKey)));
  sql::Value value;
  statement->Execute()->GetScalar(value);
  return value.IsNull() ? 0 : value.ToInt();
}

// Asks the database without a job condition, so an order of another job counts as existing too.
bool CTheDocumentSQL::OrderExists(const CString& orderKey) {
  auto statement = Prepare("SELECT OrderID FROM Orders WHERE OrderKey=?", 1);
  statement->Bind(0, sql::Value(CStringToUtf8(orderKey)));
  sql::Value value;
  statement->Execute()->GetScalar(value);
  return !value.IsNull();
}

// Resolves the object's entries in the index to items, in the order of order key and position. An
// empty groups or kinds list admits everything; otherwise the order's source category and variant
// must both be listed.
std::vector<std::pair<COrderItem, CString>> CTheDocumentSQL::GetObjectOrderItems(
    const CTypedObjectID& object, const std::vector<int32_t>& groups, const std::vector<int32_t>& kinds) {
  CObjectOrderIndex& index = GetObjectOrderIndex();
  std::vector<std::pair<COrderItem, CString>> result;
  auto found = index.find(object);
  if (found == index.end()) return result;
  // A copy: reading an order may reload the caches the set lives in.
  const std::set<COrderItemRef> refs = found->second;
  auto admits = [](const std::vector<int32_t>& list, int32_t value) {
    return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
  };
  for (const auto& [orderKey, position] : refs) {
    const COrder order = GetCachedOrder(orderKey);
    // The reference may be older than the order just read, which can have fewer items by now; such
    // an entry is passed over.
    if (position < 0 || position >= order.m_items.Count()) continue;
    if (!admits(groups, order.GetSourceCategory()) || !admits(kinds, order.GetSourceVariant())) continue;
    result.emplace_back(order.m_items[position], orderKey);
  }
  return result;
}

// Sums the copies per template key: two components of the same product with 2 and 3 copies count
// as 5.
CTally CTheDocumentSQL::GetOrderItemProducts(const CTypedObjectID& object, int32_t productType) {
  auto& cache = OrderCaches().orderedProducts;
  const COrderedProductsKey key{object, productType};
  // An empty tally is a hit as well, so an object that ordered nothing of this type isn't queried
  // again.
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto statement =
      Prepare(std::string("SELECT Products.TemplateKey,OrderComponents.Copies") + kOrderKeysProductJoin, 4);
  OrderKeysBindObject(*statement, object);
  statement->Bind(3, sql::Value(productType));
  auto rows = statement->Execute();
  CTally counts;
  while (rows->Next()) counts[rows->GetText(0)] += rows->GetInt(1);
  OrderCaches().orderedProducts[key] = counts;
  return counts;
}

// Tallies copies by subtype and then by version, cached like GetOrderItemProducts.
COrderedComponents CTheDocumentSQL::GetOrderItemComponents(const CTypedObjectID& object,
                                                           int32_t productType) {
  auto& cache = OrderCaches().orderedComponents;
  const COrderedProductsKey key{object, productType};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto statement = Prepare(std::string("SELECT ExtractProductOption(PackageOptions,Products.Type),"
                                       "OrderComponents.Copies,Products.SubType,Products.VersionCode") +
                               kOrderKeysProductJoin,
                           4);
  OrderKeysBindObject(*statement, object);
  statement->Bind(3, sql::Value(productType));
  auto rows = statement->Execute();
  COrderedComponents counts;
  while (rows->Next()) {
    const std::map<CString, CString> options = OrderKeysParseOptionList(rows->GetText(0));
    auto subtype = options.find(u"subtype");
    auto version = options.find(u"version");
    // What the customer's package options name takes precedence over the product's own columns,
    // separately for subtype and version. With options "version=B", SubType 3, VersionCode A and 2
    // copies, the entry [3][B] grows by 2.
    counts[subtype != options.end() ? subtype->second : rows->GetText(2)]
          [version != options.end() ? version->second : rows->GetText(3)] += rows->GetInt(1);
  }
  OrderCaches().orderedComponents[key] = counts;
  return counts;
}

// An object without a price in the set gets zero, which callers can't tell from a price of zero.
COleCurrency CTheDocumentSQL::GetOrderItemPrice(const CTypedObjectID& object, const CString& setID) {
  const CSetPrices& prices = GetSetPrices(setID);
  if (auto it = prices.prices.find(object); it != prices.prices.end()) return it->second;
  return COleCurrency(0, 0);
}
