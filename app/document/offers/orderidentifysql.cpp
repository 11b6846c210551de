// Identifying order items in the job database: the candidate subjects, families and folders for
// the texts a customer typed, and binding an item to the chosen one.
#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/offers/identifyiteratorsql.h"
#include "document/offers/ordercachessql.h"
#include "document/queues/queueevents.h"
#include "orders/orderevents.h"

// ----- the iterator ------------------------------------------------------------------------------

CTheDocumentSQL::CMyOrderItemIdentifyIterator::CMyOrderItemIdentifyIterator(
    int32_t kind, std::unique_ptr<sql::Result> result, const std::vector<CString>& formats,
    std::shared_ptr<sql::PreparedStmt> statement)
    : m_kind(kind), m_statement(std::move(statement)), m_result(std::move(result)), m_formats(formats) {}

// Frees the rows before the statement they were read from. Without m_result, Next, Current and
// Description behave as at the end, so a second call does no harm.
void CTheDocumentSQL::CMyOrderItemIdentifyIterator::Release() {
  m_result.reset();
  m_statement.reset();
}

// Steps to the next candidate and gives up the result and its statement as soon as the rows run
// out, so the connection's resources don't wait for the iterator's destructor.
bool CTheDocumentSQL::CMyOrderItemIdentifyIterator::Next() {
  if (!m_result) return false;
  if (!m_result->Next()) {
    Release();
    return false;
  }
  const CTypedObjectID row = Current();
  // A row with the same object as the one before ends the iteration; it is not skipped, and the
  // rows after it are not read. The ORDER BY of a query therefore matters for more than display.
  if (row == m_current) {
    Release();
    return false;
  }
  m_current = row;
  return true;
}

// Column 0 of a candidate query must be the object's id. A missing or zero id gives the default
// object, as does an iterator without rows.
CTypedObjectID CTheDocumentSQL::CMyOrderItemIdentifyIterator::Current() const {
  if (!m_result) return CTypedObjectID();
  sql::Value id;
  if (!m_result->GetValue(0, &id) || id.ToInt64() == 0) return CTypedObjectID();
  return CTypedObjectID(m_kind, id.ToString());
}

// Builds the display line from the columns after the id, with m_formats[i] wrapped around column i
// + 1. With the subject formats, the values Smith, Anna, 17 and 3B give "Smith, Anna (17) [3B]".
CString CTheDocumentSQL::CMyOrderItemIdentifyIterator::Description() const {
  CString text;
  if (!m_result) return text;
  const int columns = m_result->ColumnCount();
  for (size_t i = 0; i < m_formats.size() && int(i) + 1 < columns; ++i) {
    sql::Value value;
    // A column without a value drops its whole part, brackets included: without the 17 the line
    // reads "Smith, Anna [3B]".
    if (!m_result->GetValue(int(i) + 1, &value)) continue;
    if (!text.IsEmpty()) text.AppendChar(u' ');
    CString part = m_formats[i];
    part.Replace(u"%", value.ToString().GetString());
    text += part;
  }
  return text;
}

// ----- candidates --------------------------------------------------------------------------------

namespace {

// What one kind of object is searched by.
struct IdentifyCandidateQuery {
  int32_t kind;
  // Takes the job id as its one parameter and must return Special and Name, in that order.
  const char* fields;
  // The specials of %1, %2, %3 in order.
  std::vector<int> specials;
  // Must select the id first and end inside its WHERE clause, with the job id as its one "?":
  // IdentifyCandidates appends " AND ..." conditions to it and binds the job as parameter 0.
  const char* statement;
  const char* order;
  // One format for each selected column after the id, in the same order; "%" stands for the value.
  std::vector<CString> formats;
};

// A condition: the identification text, and the column as a placeholder ("%1") or a plain name.
using IdentifyCondition = std::pair<const CString*, std::string>;

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text can't loop forever.
void IdentifyReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Builds and runs the search in three steps: find which detail columns hold the specials for this
// job, put them in place of %1, %2, %3, then add a prefix condition for each text that was typed
// and whose column exists. The conditions are joined by AND, so each further text narrows the
// result.
std::unique_ptr<COrderItemIdentifyIterator> IdentifyCandidates(
    CTheDocumentSQL& backEnd, const IdentifyCandidateQuery& query,
    const std::vector<IdentifyCondition>& conditions) {
  using Iterator = CTheDocumentSQL::CMyOrderItemIdentifyIterator;
  bool anyText = false;
  for (const auto& [text, column] : conditions) anyText = anyText || !text->IsEmpty();
  // With nothing typed there would be no condition beyond the job, and the search would list its
  // every object; an empty iterator is returned instead.
  if (!anyText) return std::make_unique<Iterator>();

  const int32_t job = backEnd.GetJobID();
  auto fields = backEnd.Prepare(query.fields, 1);
  fields->Bind(0, sql::Value(job));
  auto rows = fields->Execute();
  // A special without a field stays the literal NULL. The SELECT and ORDER BY remain valid and the
  // column count stays the same, so the formats still line up with their columns.
  std::vector<std::string> expressions(query.specials.size(), "NULL");
  std::vector<bool> defined(query.specials.size(), false);
  // The field name is quoted as an identifier: it must not reach the statement as SQL. A name that
  // is no column of the details table fails in the database.
  while (rows->Next()) {
    const int32_t special = rows->GetInt(0);
    const CString name = rows->GetText(1);
    for (size_t i = 0; i < query.specials.size(); ++i) {
      // The place in the specials list picks the placeholder, not the number itself: with {3, 2,
      // 6}, a field with special 6 fills expressions[2], which is %3. If two fields carry the same
      // special, the later row wins.
      if (query.specials[i] != special) continue;
      expressions[i] = "details." + backEnd.GetServer().QuoteIdentifier(name);
      defined[i] = true;
    }
  }
  rows.reset();

  auto fill = [&](std::string text) {
    for (size_t i = 0; i < expressions.size(); ++i)
      IdentifyReplaceAll(text, "%" + std::to_string(i + 1), expressions[i]);
    return text;
  };
  std::string statement = fill(query.statement);
  std::vector<CString> parameters;
  for (const auto& [text, column] : conditions) {
    if (text->IsEmpty()) continue;
    if (column.size() == 2 && column[0] == '%') {
      const size_t index = size_t(column[1] - '1');
      // A text for a field the job doesn't have is left out. Comparing it with NULL would match no
      // row and hide the candidates that the other texts find. The index comes from the digit:
      // "%3" gives '3' - '1' = 2.
      if (!defined[index]) continue;
    }
    // Conditions and parameters grow together, so the n-th appended "?" belongs to the n-th entry
    // of parameters.
    statement += " AND " + fill(column) + " LIKE ?";
    // A prefix match; "%" and "_" in the customer's text keep their meaning.
    parameters.push_back(*text + u"%");
  }
  // Texts were typed, but each one belonged to an undefined field: as with no text at all, the job
  // isn't listed as a whole.
  if (parameters.empty()) return std::make_unique<Iterator>();
  statement += fill(query.order);

  // The iterator reads its rows while other statements run, so it keeps a statement of its own
  // rather than one that the statement cache shares.
  std::shared_ptr<sql::PreparedStmt> candidates =
      backEnd.GetServer().Prepare(statement, int(parameters.size()) + 1);
  // The job's "?" stands in the base statement, ahead of the appended conditions, so it takes
  // index 0 and the texts start at 1.
  candidates->Bind(0, sql::Value(job));
  for (size_t i = 0; i < parameters.size(); ++i) candidates->Bind(int(i) + 1, sql::Value(parameters[i]));
  std::unique_ptr<sql::Result> result = candidates->Execute();
  // The statement is handed over with its result, since the rows are still to be fetched from it
  // after this function returns.
  return std::make_unique<Iterator>(query.kind, std::move(result), query.formats, std::move(candidates));
}

// The specials, the selected columns, the formats and the conditions in
// CreateOrderItemIdentifyIterator depend on each other's order: Lastname is matched against %1,
// Firstname against %2 and ID against %3. Change them together.
const IdentifyCandidateQuery& IdentifySubjectQuery() {
  static const IdentifyCandidateQuery query{
      OBJECT_KIND_SUBJECT,
      "SELECT Special,Name FROM Fields WHERE ((SeasonID IS NULL AND WorkspaceID IS NULL AND "
      "AccountID IS NULL AND JobID IS NULL) OR JobID=?) AND FieldSet=3 AND Type=0 AND Special IN (6,3,2)",
      {3, 2, 6},
      "SELECT SubjectID,%1,%2,%3,Folders.Name FROM SubjectDetails AS details LEFT JOIN Subjects USING "
      "(SubjectID) "
      "LEFT JOIN Folders ON Subjects.FolderID=Folders.FolderID WHERE Subjects.JobID=?",
      " ORDER BY %1,%2,%3,Folders.Name,SubjectID",
      {u"%,", u"%", u"(%)", u"[%]"}};
  return query;
}

// The second selected column, the members' identities joined by " / ", is for display and isn't
// searched. For a family without members GROUP_CONCAT yields NULL, so Description leaves out the
// "- %" part.
const IdentifyCandidateQuery& IdentifyFamilyQuery() {
  static const IdentifyCandidateQuery query{
      OBJECT_KIND_FAMILY,
      "SELECT Special,Name FROM Fields WHERE ((SeasonID IS NULL AND WorkspaceID IS NULL AND "
      "AccountID IS NULL AND JobID IS NULL) OR JobID=?) AND FieldSet=5 AND Type=0 AND Special IN (6)",
      {6},
      "SELECT Families.FamilyID,Families.Name,(SELECT GROUP_CONCAT(SubjectIdentity(SubjectID) SEPARATOR ' / "
      "') "
      "FROM Subjects WHERE SubjectID IN (SELECT SubjectID FROM FamilyMembers AS Members WHERE "
      "Members.FamilyID=Families.FamilyID)),%1,FamilySets.Name FROM Families LEFT JOIN FamilyDetails AS "
      "details "
      "USING (FamilyID) LEFT JOIN FamilySets ON Families.FamilySetID=FamilySets.FamilySetID WHERE "
      "Families.JobID=?",
      " ORDER BY Families.Name,%1,FamilySets.Name,Families.FamilySetID",
      {u"%", u"- %", u"(%)", u"[%]"}};
  return query;
}

// Folders is joined to itself for the parent's name. A folder without a parent has NULL there and
// is shown without the "[%]" part; a text typed for the parent excludes it, as NULL matches no
// LIKE.
const IdentifyCandidateQuery& IdentifyFolderQuery() {
  static const IdentifyCandidateQuery query{
      OBJECT_KIND_FOLDER,
      "SELECT Special,Name FROM Fields WHERE ((SeasonID IS NULL AND WorkspaceID IS NULL AND "
      "AccountID IS NULL AND JobID IS NULL) OR JobID=?) AND FieldSet=2 AND Type=0 AND Special IN (6)",
      {6},
      "SELECT Folders.FolderID,Folders.Name,%1,Parent.Name FROM Folders LEFT JOIN FolderDetails AS details "
      "USING "
      "(FolderID) LEFT JOIN Folders AS Parent ON Parent.FolderID=Folders.ParentID WHERE Folders.JobID=?",
      " ORDER BY Folders.Name,%1,Parent.Name,Folders.FolderID",
      {u"%", u"(%)", u"[%]"}};
  return query;
}

}  // namespace

// Chooses the query by the dynamic type of the identification; a type not handled here yields an
// empty iterator. The conditions hold pointers into the identification, which must outlive the
// call but not the iterator, because the texts are copied into the parameters.
std::unique_ptr<COrderItemIdentifyIterator> CTheDocumentSQL::CreateOrderItemIdentifyIterator(
    const COrderItemIdentifiyObject& identification) {
  if (auto* subject = dynamic_cast<const COrderItemIdentifiySubject*>(&identification))
    return IdentifyCandidates(*this, IdentifySubjectQuery(),
                              {{&subject->Lastname, "%1"},
                               {&subject->Firstname, "%2"},
                               {&subject->ID, "%3"},
                               {&subject->Folder, "Folders.Name"}});
  if (auto* family = dynamic_cast<const COrderItemIdentifiyFamily*>(&identification))
    return IdentifyCandidates(
        *this, IdentifyFamilyQuery(),
        {{&family->Name, "Families.Name"}, {&family->ID, "%1"}, {&family->Folder, "FamilySets.Name"}});
  if (auto* folder = dynamic_cast<const COrderItemIdentifiyFolder*>(&identification))
    return IdentifyCandidates(
        *this, IdentifyFolderQuery(),
        {{&folder->Name, "Folders.Name"}, {&folder->ID, "%1"}, {&folder->Folder, "Parent.Name"}});
  return std::make_unique<CMyOrderItemIdentifyIterator>();
}

// ----- identifying -------------------------------------------------------------------------------

namespace {

// What the transaction of an identification found, for the caches and listeners afterwards.
struct IdentifyOutcome {
  // Stays false when no order item has the key; the caches are then left as they are.
  bool itemFound = false;
  CString orderKey;
  int32_t ownerKind = ORDER_OWNER_NONE;
  CString ownerKey;
  // {pack page id, queue id}
  std::vector<std::pair<CString, CString>> packPages;
};

// Runs a statement whose rows aren't needed. The values are bound by position, so count must equal
// both their number and the number of "?" in the text.
void IdentifyExecute(CTheDocumentSQL& backEnd, const char* text, int count,
                     const std::vector<sql::Value>& values) {
  auto statement = backEnd.Prepare(text, count);
  for (size_t i = 0; i < values.size(); ++i) statement->Bind(int(i), values[i]);
  statement->Execute();
}

// Reads back the item's owner as a key, where the tables hold ids, together with its order's key.
// It must run after the UPDATE of OrderItems in the same transaction, or it would report the
// previous owner.
void IdentifyReadOwner(CTheDocumentSQL& backEnd, const CString& itemKey, IdentifyOutcome& outcome) {
  auto statement = backEnd.Prepare(
      "SELECT (SELECT SubjectKey FROM Subjects WHERE Subjects.SubjectID=items.SubjectID),(SELECT FamilyKey "
      "FROM "
      "Families WHERE Families.FamilyID=items.FamilyID),(SELECT FolderKey FROM Folders WHERE "
      "Folders.FolderID=items.FolderID),(SELECT TicketKey FROM Tickets WHERE "
      "Tickets.TicketID=items.TicketID),"
      "(SELECT JobKey FROM Jobs WHERE Jobs.JobID=items.JobID),(SELECT OrderKey FROM Orders WHERE "
      "Orders.OrderID=items.OrderID) FROM OrderItems AS items WHERE OrderItemKey=?",
      1);
  statement->Bind(0, sql::Value(itemKey));
  auto rows = statement->Execute();
  if (!rows->Next()) return;
  outcome.itemFound = true;
  outcome.orderKey = rows->GetText(5);
  static constexpr std::array<int32_t, 5> kOwners{ORDER_OWNER_SUBJECT, ORDER_OWNER_FAMILY, ORDER_OWNER_FOLDER,
                                                  ORDER_OWNER_TICKET, ORDER_OWNER_JOB};
  // Columns 0 to 4 match kOwners by position, and the first one with a value wins. An item bound
  // to a folder has no value in columns 0 and 1, so column 2 gives ORDER_OWNER_FOLDER. The job
  // comes last, as the fallback for an item without a closer owner.
  for (int column = 0; column < 5; ++column) {
    if (!rows->GetValue(column)) continue;
    outcome.ownerKind = kOwners[size_t(column)];
    outcome.ownerKey = rows->GetText(column);
    return;
  }
}

// Deletes the pack pages made from the item's components, after noting their page and queue ids:
// once the rows are gone, the caller could no longer tell which queue entries to drop.
void IdentifyTakePackPages(CTheDocumentSQL& backEnd, const CString& itemKey, IdentifyOutcome& outcome) {
  auto pages = backEnd.Prepare(
      "SELECT PackPageID,QueueID FROM PackPages WHERE OrderComponentID IN (SELECT OrderComponentID FROM "
      "OrderComponents WHERE OrderItemID=(SELECT OrderItemID FROM OrderItems WHERE OrderItemKey=?)) ORDER BY "
      "PackPageID",
      1);
  pages->Bind(0, sql::Value(itemKey));
  auto rows = pages->Execute();
  while (rows->Next()) outcome.packPages.emplace_back(rows->GetText(0), rows->GetText(1));
  rows.reset();
  if (outcome.packPages.empty()) return;
  auto remove = backEnd.Prepare("DELETE FROM PackPages WHERE PackPageID=?", 1);
  for (const auto& [page, queue] : outcome.packPages) {
    remove->Bind(0, sql::Value(page));
    remove->Execute();
  }
}

}  // namespace

// Binds the item to the target in the database first, and after the commit brings the queue, the
// order caches and the listeners into line. If the transaction throws, none of these later steps
// run, so memory and listeners don't get ahead of the tables.
void CTheDocumentSQL::IdentifyOrderItem(const CString& orderItemKey, int32_t status,
                                        const CTypedObjectID& target) {
  IdentifyOutcome outcome;
  // Everything that changes the database happens in the transaction, the pack pages included, so
  // a failure leaves neither a half-identified item nor pages of the old object.
  sql::RunTransaction(GetServer(), [&] {
    // Starts from an empty outcome whenever the body runs: on a repeated attempt, packPages would
    // otherwise still hold the pages noted by the failed one.
    outcome = IdentifyOutcome();
    IdentifyExecute(
        *this,
        "INSERT INTO OrderItemIdentifyStatus (OrderItemID,Status) VALUES ((SELECT OrderItemID FROM "
        "OrderItems WHERE OrderItemKey=?),?) ON DUPLICATE KEY UPDATE Status=VALUES(Status)",
        2, {sql::Value(orderItemKey), sql::Value(status)});
    // Writes the four owner columns together, so that an item moved from a subject to a family,
    // for example, doesn't keep its old subject beside the new family.
    IdentifyExecute(
        *this, "UPDATE OrderItems SET  SubjectID=?,FamilyID=?,FolderID=?,TicketID=? WHERE OrderItemKey=?", 5,
        {sql::Value(target.IdOfKind(OBJECT_KIND_SUBJECT)), sql::Value(target.IdOfKind(OBJECT_KIND_FAMILY)),
         sql::Value(target.IdOfKind(OBJECT_KIND_FOLDER)), sql::Value(target.IdOfKind(OBJECT_KIND_TICKET)),
         sql::Value(orderItemKey)});
    // With status 1 the order's retouches for products of type 5 take over the owner of the item
    // that contains the product. The subquery reads OrderItems, so this has to follow the UPDATE
    // above. It covers the whole order, not just this item.
    if (status == 1)
      IdentifyExecute(
          *this,
          "UPDATE Retouches r CROSS JOIN (SELECT DISTINCT OrderID,ProductID,SubjectID,FamilyID,FolderID FROM "
          "Orders "
          "LEFT JOIN OrderItems USING (OrderID) LEFT JOIN OrderComponents USING (OrderItemID) LEFT JOIN "
          "Products "
          "USING (ProductID) WHERE Products.Type=5 AND OrderID=(SELECT OrderID FROM OrderItems WHERE "
          "OrderItemKey=?)) AS oi SET r.SubjectID=oi.SubjectID,r.FamilyID=oi.FamilyID,r.FolderID=oi.FolderID "
          "WHERE "
          "r.OrderID=oi.OrderID AND r.ProductID=oi.ProductID",
          1, {sql::Value(orderItemKey)});
    IdentifyReadOwner(*this, orderItemKey, outcome);
    IdentifyTakePackPages(*this, orderItemKey, outcome);
  });

  // Done after the commit, so that listeners who reread the queue find the pages already gone.
  for (const auto& [page, queue] : outcome.packPages) {
    DropQueueEntry(page);
    Fire(QueueRemoveEvent(queue, page));
  }

  if (outcome.itemFound) {
    docoffers::AfterOrderCommit(*this, [&](OrderCachesState& state) {
      // A cache that waits for its reload reads the new owner from the tables; a loaded one that
      // lacks the item (another workstation's order) rereads on its next miss.
      if (!state.ordersReload && state.orders.Orders().count(outcome.orderKey)) {
        try {
          // Patches the cached item in place, which spares a reload of the orders. find_order_item
          // throws std::invalid_argument if the cached orders lack the item.
          const COrderItemRef ref = state.orders.find_order_item(orderItemKey);
          COrderItem& item = state.orders[ref.first].m_items.Edit()[size_t(ref.second)];
          item.m_ownerKind = outcome.ownerKind;
          item.m_ownerKey = outcome.ownerKey;
          item.Status = status;
        } catch (const std::invalid_argument&) {
          // The cached order is older than its stored items: read them all again.
          state.ordersReload = true;
        }
      }
      // The item now belongs to another object.
      state.objectOrders.clear();
      // The index is filed by object and the item has changed objects, so it is rebuilt on its
      // next use.
      state.objectOrdersReload = true;
      // Both the old and the new owner's tallies are out of date. The old owner isn't known here,
      // so the tallies of all objects go.
      state.orderedProducts.clear();
      state.orderedComponents.clear();
    });
  }
  // Fired last, so that listeners asking for the order see the new owner. It is also fired when
  // the item wasn't found; the order key is then empty.
  Fire(OrderItemIdentifiedEvent(outcome.orderKey, orderItemKey, status, target.kind, target.id));
}
