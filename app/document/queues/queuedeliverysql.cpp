// Readying a digital page's order for delivery in the job database.
#include <stdexcept>

#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "core/utilities.h"
#include "document/detailstext.h"
#include "document/documentdetailssql.h"
#include "document/queues/queueevents.h"
#include "document/queues/queuesstatesql.h"
#include "document/queues/queuetextsql.h"

namespace {

// Another workstation took the same place in the delivery queue meanwhile.
class QueueDeliverySequenceTaken : public std::runtime_error {
 public:
  QueueDeliverySequenceTaken() : std::runtime_error("digital delivery sequence taken") {}
};

// Counts the first try too: when the tenth one also finds its number taken, the error goes to the
// caller.
constexpr int kQueueDeliveryAttempts = 10;

// One row of the select below, filled by position, so the cells listed there must follow the
// select's columns. The left joins leave null what the page lacks: a page without an order still
// gives a row.
struct QueueDeliveryContext {
  sql::Value digitalPage, email, preOrder, subject, family, order, component, customer, userName,
      customerEmail;
};

// Runs one statement with its texts bound in order.
int64_t QueueDeliveryRun(CTheDocumentSQL& backEnd, const char* text,
                         std::initializer_list<sql::Value> values) {
  // The text needs as many placeholders as there are values. Callers use the affected rows to
  // learn whether an insert added anything.
  auto statement = backEnd.Prepare(text, int(values.size()));
  int index = 0;
  for (const sql::Value& value : values) statement->Bind(index++, value);
  return statement->Execute()->AffectedRows();
}

}  // namespace

// Gives the page's order a customer with a valid address and a place in the delivery queue. True
// means that the order is queued, newly or from before; false means that the page has no row, no
// valid address, or neither customer, subject nor family. The early returns come before the first
// insert, update or delete, so a refused page changes no address and no customer.
bool CTheDocumentSQL::QueueDigitalDelivery(const CString& page) {
  bool queued = false;
  bool addressChanged = false;
  for (int attempt = 1;; ++attempt) {
    queued = addressChanged = false;
    try {
      sql::RunTransaction(GetServer(), [&] {
        // A run that failed later on may have set the flags, so each run of the body starts them
        // again.
        queued = addressChanged = false;
        // Two workstations on one job take turns; the job's other rows need no locks of their own.
        docsql::LockJobRow(*this, GetJobID());
        auto select = Prepare(
            "SELECT "
            "dp.DigitalPageID,dp.Email,po.PreOrderID,po.SubjectID,po.FamilyID,o.OrderID,oc.OrderComponentID,"
            "c.CustomerID,c.Username,c.Email FROM DigitalPages dp LEFT JOIN PackPages pp USING (PackPageID) "
            "LEFT "
            "JOIN OrderComponents oc ON oc.OrderComponentID=pp.OrderComponentID LEFT JOIN OrderItems USING "
            "(OrderItemID) LEFT Join Orders o USING (OrderID) LEFT Join PreOrders po USING (PreOrderID) LEFT "
            "Join "
            "Customers c ON o.CustomerID=c.CustomerID WHERE PackPageID=?",
            1);
        select->Bind(0, MakeTextValue(page));
        auto rows = select->Execute();
        if (!rows->Next()) return;
        QueueDeliveryContext c;
        sql::Value* cells[] = {&c.digitalPage, &c.email,     &c.preOrder, &c.subject,  &c.family,
                               &c.order,       &c.component, &c.customer, &c.userName, &c.customerEmail};
        for (int i = 0; i < 10; ++i) rows->GetValue(i, cells[i]);
        rows.reset();

        const CDetailsSettings& record = GetDetailFields();
        const CString subject = QueueCellText(c.subject), family = QueueCellText(c.family);
        // The generated user name ties a subject to its customer row: an item key of 12 gives
        // "Subject#12", and later orders of that subject arrive at the same name. Empty means that
        // there is no subject.
        const CString subjectUser =
            c.subject.IsNull() ? CString() : CString(u"Subject#") + GetItemKey(subject);
        CDetailValues subjectValues;
        if (!c.subject.IsNull()) subjectValues = GetItemDetails(subject);
        const CString subjectAddress =
            c.subject.IsNull() ? CString()
                               : GetEmailText(record.fields[CDetailsSettings::FIELDS_SUBJECTS], subjectValues);
        const CString familyUser = c.family.IsNull() ? CString() : CString(u"Family#") + GetFamilyKey(family);
        const CString familyAddress =
            c.family.IsNull()
                ? CString()
                : GetEmailText(record.fields[CDetailsSettings::FIELDS_FAMILIES], GetFamilyDetails(family));
        const CString orderID = QueueCellText(c.order);

        CString address;
        if (!c.customer.IsNull()) {
          // Only a null customer address gives way to the subject's and then the family's. An
          // empty one is taken as it stands and goes to the check below.
          address = !c.customerEmail.IsNull()   ? QueueCellText(c.customerEmail)
                    : !subjectAddress.IsEmpty() ? subjectAddress
                                                : familyAddress;
          if (!IsValidEmailList(address)) return;
        } else if (!subjectUser.IsEmpty()) {
          // An order without a customer gets the subject's generated customer.
          const CDetailFields& fields = record.fields[CDetailsSettings::FIELDS_SUBJECTS];
          const CString lastName = GetLastName(fields, subjectValues),
                        firstName = GetFirstName(fields, subjectValues);
          address = subjectAddress;
          if (!IsValidEmailList(address)) return;
          // Nothing is inserted when the user name exists already. The zero then leads to the
          // update, which refreshes address and names but leaves the row's CustomerKey alone.
          if (QueueDeliveryRun(
                  *this,
                  "INSERT INTO Customers (CustomerKey,Username,Email,Lastname,Firstname) SELECT "
                  "RandomUserKey(),?,?,?,? FROM DUAL WHERE NOT EXISTS (SELECT * FROM Customers WHERE "
                  "Username=?)",
                  {sql::Value(subjectUser), sql::Value(address), MakeTextValue(lastName),
                   MakeTextValue(firstName), sql::Value(subjectUser)}) == 0)
            QueueDeliveryRun(*this, "UPDATE Customers SET Email=?,Lastname=?,Firstname=? WHERE Username=?",
                             {sql::Value(address), MakeTextValue(lastName), MakeTextValue(firstName),
                              sql::Value(subjectUser)});
          if (!c.preOrder.IsNull())
            QueueDeliveryRun(
                *this,
                "UPDATE PreOrders SET CustomerID=(SELECT CustomerID FROM Customers WHERE Username=? "
                "LIMIT 1) WHERE PreOrderID=?",
                {sql::Value(subjectUser), c.preOrder});
          // With its CustomerID set, the order takes the first branch at the next call. LIMIT 1
          // keeps the subquery to the single value MySQL demands there.
          QueueDeliveryRun(
              *this,
              "UPDATE Orders SET CustomerID=(SELECT CustomerID FROM Customers WHERE Username=? LIMIT "
              "1),Email=?,Lastname=?,Firstname=? WHERE OrderID=?",
              {sql::Value(subjectUser), sql::Value(address), MakeTextValue(lastName),
               MakeTextValue(firstName), c.order});
        } else if (!familyUser.IsEmpty()) {
          // Reached only without a subject, so a subject goes before a family. A family gives just
          // a last name, and the first name columns are left alone.
          const CString lastName = GetFamilyName(family);
          address = familyAddress;
          if (!IsValidEmailList(address)) return;
          if (QueueDeliveryRun(
                  *this,
                  "INSERT INTO Customers (CustomerKey,Username,Email,Lastname) SELECT "
                  "RandomUserKey(),?,?,? FROM DUAL WHERE NOT EXISTS (SELECT * FROM Customers WHERE "
                  "Username=?)",
                  {sql::Value(familyUser), sql::Value(address), MakeTextValue(lastName),
                   sql::Value(familyUser)}) == 0)
            QueueDeliveryRun(*this, "UPDATE Customers SET Email=?,Lastname=? WHERE Username=?",
                             {sql::Value(address), MakeTextValue(lastName), sql::Value(familyUser)});
          if (!c.preOrder.IsNull())
            QueueDeliveryRun(
                *this,
                "UPDATE PreOrders SET CustomerID=(SELECT CustomerID FROM Customers WHERE Username=? "
                "LIMIT 1) WHERE PreOrderID=?",
                {sql::Value(familyUser), c.preOrder});
          QueueDeliveryRun(
              *this,
              "UPDATE Orders SET CustomerID=(SELECT CustomerID FROM Customers WHERE Username=? LIMIT "
              "1),Email=?,Lastname=? WHERE OrderID=?",
              {sql::Value(familyUser), sql::Value(address), MakeTextValue(lastName), c.order});
        } else {
          return;
        }

        if (address != QueueCellText(c.email)) {
          QueueDeliveryRun(*this, "UPDATE DigitalPages SET Email=? WHERE DigitalPageID=?",
                           {sql::Value(address), c.digitalPage});
          addressChanged = true;
        }
        // Done also for an order that already has its place in the queue.
        QueueDeliveryRun(*this, "DELETE FROM DigitalDeliveryComponents WHERE OrderComponentID=?",
                         {sql::Value(QueueCellText(c.component))});
        // The queue numbers every job's orders. A plain read locks nothing: a locking one covered
        // the gap after the last number, where two jobs' inserts deadlocked. Two workstations that
        // read the same number meet on the table's unique key instead, and the later one tries
        // again.
        GetServer().Execute("SELECT @sequence:=IFNULL(MAX(Sequence),0) FROM DigitalDeliveryQueue");
        // If the highest number is 41, this inserts 42; an empty table gives 0 and so a first
        // number of 1. The variable belongs to the MySQL session, so both statements must run on
        // the same connection.
        if (QueueDeliveryRun(
                *this, "INSERT IGNORE INTO DigitalDeliveryQueue (OrderID,Sequence) VALUES(?,@sequence+1)",
                {sql::Value(orderID)}) == 0) {
          // Ignored either because the order is queued already (it keeps its place) or because
          // its number was taken.
          auto queuedAlready = Prepare("SELECT COUNT(*) FROM DigitalDeliveryQueue WHERE OrderID=?", 1);
          queuedAlready->Bind(0, sql::Value(orderID));
          sql::Value count;
          queuedAlready->Execute()->GetScalar(count);
          // No row for the order means that the number was taken. The exception leaves the
          // transaction instead of reading the maximum again here, because under MySQL's default
          // isolation a plain read in the same transaction would see the same old maximum.
          if (count.ToInt() == 0) throw QueueDeliverySequenceTaken();
        }
        queued = true;
      });
      break;
    } catch (const QueueDeliverySequenceTaken&) {
      if (attempt >= kQueueDeliveryAttempts) throw;
    }
  }
  // Told only after the transaction has succeeded, so an address change from a failed attempt is
  // not announced. The queue's key is fetched before the entry is dropped, as the event needs it.
  if (addressChanged) {
    const CString queue = LoadQueueEntry(page).QueueKey;
    DropQueueEntry(page);
    Fire(QueueChangeEvent(queue, page));
  }
  return queued;
}
