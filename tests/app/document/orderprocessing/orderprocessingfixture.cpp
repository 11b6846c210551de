/*
 * Writes the rows an order test needs straight into the job database and turns document events
 * into text that a test can compare. The row helpers return the new id as a string, so calls chain
 * from order to item to component. Keys are stored with the job's tag in front, the same form
 * Key() gives, which lets the orders built in memory refer to stored subjects and products. Open
 * has to succeed first, since it sets the tag and attaches the log.
 */
#include "orderprocessingfixture.h"

#include "document/offers/orderprocessingevents.h"
#include "orders/orderevents.h"

// Entries are appended in the order of arrival and stay until the test clears the log; event types
// not named here leave no trace.
void OrderProcEventLog::OnEvent(EventSource*, const Event& event) {
  if (dynamic_cast<const ProcessOrdersBeginEvent*>(&event)) log += "begin;";
  if (dynamic_cast<const ProcessOrdersEndEvent*>(&event)) log += "end;";
  if (auto* queue = dynamic_cast<const QueueRemoveEvent*>(&event))
    log += "queue " + CStringToUtf8(queue->QueueID) + " " + CStringToUtf8(queue->PageID) + ";";
  if (auto* added = dynamic_cast<const AddOrderSetEvent*>(&event))
    log += "addset " + CStringToUtf8(added->SetID) + ";";
  if (auto* moved = dynamic_cast<const MoveOrderSetEvent*>(&event))
    log += "moveset " + CStringToUtf8(moved->TargetSetID) + " " + CStringToUtf8(moved->SourceSetID) + ";";
  if (auto* removed = dynamic_cast<const RemoveOrderSetEvent*>(&event))
    log += "removeset " + CStringToUtf8(removed->SetID) + ";";
  if (auto* renamed = dynamic_cast<const RenameOrderSetEvent*>(&event))
    log += "renameset " + CStringToUtf8(renamed->SetID) + ";";
  if (auto* changed = dynamic_cast<const ObjectOrderChangeEvent*>(&event))
    log += "objectorder " + std::to_string(changed->Object.kind) + " " + CStringToUtf8(changed->Object.id) +
           " " + CStringToUtf8(changed->OrderSetID) + ";";
}

// The sink is attached after the job is open, so events raised by opening it are not in the log.
bool OrderProcSqlTest::Open(const velmora::test::MariaDbConnection& found) {
  tag = CStringToUtf8(MakeRandomCode());
  if (!SqlSubjectsJob::Open(found, "OrderProcessing")) return false;
  document->AddSink(&events);
  return true;
}

void OrderProcSqlTest::TearDown() { Close(); }

std::string OrderProcSqlTest::AddSubject(const std::string& key) {
  Exec("INSERT INTO Subjects (JobID,SubjectKey) VALUES ({job},'{tag}" + key + "')");
  return LastId();
}

// The row carries no job id, so the tag in the key is what tells it from the products of other
// tests.
std::string OrderProcSqlTest::AddProduct(const std::string& key, int type, const std::string& subType,
                                         const std::string& version, const std::string& templateKey) {
  Exec("INSERT INTO Products (ProductKey,Type,SubType,VersionCode,TemplateKey) VALUES ('{tag}" + key + "'," +
       std::to_string(type) + ",'" + subType + "','" + version + "','" + templateKey + "')");
  return LastId();
}

// The set goes into the statement unquoted, which is how the default text NULL becomes a real SQL
// NULL.
std::string OrderProcSqlTest::AddPreOrder(const std::string& subject, const std::string& set) {
  Exec("INSERT INTO PreOrders (SubjectID,PreOrderSetID) VALUES (" + subject + "," + set + ")");
  return LastId();
}

std::string OrderProcSqlTest::AddOrder(const std::string& key, int source) {
  Exec("INSERT INTO Orders (JobID,OrderKey,Source) VALUES ({job},'{tag}" + key + "'," +
       std::to_string(source) + ")");
  return LastId();
}

// Copies start at 1. With order 7, key i, columns ",Cost" and values ",4.5" the lists end in
// "Copies,Cost" and "1,4.5", so both arguments must name the same number of columns.
std::string OrderProcSqlTest::AddItem(const std::string& order, const std::string& key,
                                      const std::string& columns, const std::string& values) {
  Exec("INSERT INTO OrderItems (OrderID,OrderItemKey,Copies" + columns + ") VALUES (" + order + ",'{tag}" +
       key + "',1" + values + ")");
  return LastId();
}

std::string OrderProcSqlTest::AddComponent(const std::string& item, const std::string& product, int copies) {
  Exec("INSERT INTO OrderComponents (OrderItemID,ProductID,Copies) VALUES (" + item + "," + product + "," +
       std::to_string(copies) + ")");
  return LastId();
}

// Nothing is stored until the order is passed to the back end.
COrder OrderProcSqlTest::MakeOrder(const std::string& key, int source) const {
  COrder order;
  order.OrderKey = Key(key);
  order.Source = source;
  order.OrderDate = 45292.5;  // 2024-01-01 12:00
  return order;
}

// The short names must be those given to AddSubject and AddProduct. `copies` goes to the
// component, not to the item.
COrderItem OrderProcSqlTest::MakeItem(const std::string& key, const std::string& subjectKey,
                                      const std::string& productKey, int copies) const {
  COrderItem item(Key(key), CString(), ORDER_OWNER_SUBJECT, Key(subjectKey), u"", u"", u"", u"", u"", u"", 1);
  CSharedList<COrderComponentImage> images;
  item.m_components.Append(COrderComponent(Key(productKey), u"", u"", u"", u"", images, copies, 0));
  return item;
}
