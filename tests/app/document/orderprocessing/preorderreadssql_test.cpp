// Pre-orders of an object added and read back in the job database, their texts, the unprocessed
// ones counted, items checked against the offer, and a self-transacting write inside a caller's
// transaction.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/documentruntime.h"
#include "document/offers/ordercachessql.h"
#include "orderprocessingfixture.h"

namespace {

// The AddItem here hides the one of the base fixture, so inside these tests the name means a
// pre-order item and not an order item.
class PreOrderReadsSqlTest : public OrderProcSqlTest {
 protected:
  std::string AddItem(const std::string& preOrder, int sequence, const std::string& code, int copies) {
    Exec("INSERT INTO PreOrderItems (PreOrderID,Sequence,PackageCode,Copies) VALUES (" + preOrder + "," +
         std::to_string(sequence) + ",'" + code + "'," + std::to_string(copies) + ")");
    // Hands back the pre-order's id instead of the new row's, so that calls can be nested to add
    // several items to one pre-order.
    return preOrder;
  }
  static CTypedObjectID Subject(const std::string& id) {
    return CTypedObjectID(OBJECT_KIND_SUBJECT, CObjectID(CStringFromUtf8(id)));
  }
  // Keeps the order of the items, so comparing the result also checks their sequence.
  static std::vector<CString> Codes(const CPreOrderItems& items) {
    std::vector<CString> codes;
    for (const CPreOrderItem& item : items) codes.push_back(item.m_packageCode);
    return codes;
  }
};

TEST_F(PreOrderReadsSqlTest, GroupsAndItemsComeFromTheStoredPreOrders) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  const std::string set = CStringToUtf8(backEnd->AddOrderSet(u"Spring"));
  const std::string loose = AddItem(AddItem(AddPreOrder(subject), 0, "A", 2), 1, "B", 1);
  const std::string inSet = AddItem(AddPreOrder(subject, set), 0, "C", 1);
  Exec("INSERT INTO Customers (CustomerKey,JobID,Username) VALUES ('{tag}c',{job},'{tag}c')");
  const std::string customer = LastId();
  // Set by hand, as AddPreOrder takes no customer, and before the first read, because direct SQL
  // does not tell the back end that anything changed.
  Exec("UPDATE PreOrders SET CustomerID=" + customer + " WHERE PreOrderID=" + inSet);

  const CPreOrderGroups groups = backEnd->GetPreOrderGroups(Subject(subject));
  ASSERT_EQ(groups.size(), 2u);
  // An empty id stands for no set or no customer. The group key is the set first, then the
  // customer.
  const CObjectID none(u""), setId(CStringFromUtf8(set)), customerId(CStringFromUtf8(customer));
  ASSERT_EQ(groups.count({none, none}), 1u);
  const CPreOrderIdMap& first = groups.at({none, none});
  EXPECT_EQ(Codes(first.at(CObjectID(CStringFromUtf8(loose)))), (std::vector<CString>{u"A", u"B"}));
  EXPECT_EQ(groups.at({setId, customerId}).count(CObjectID(CStringFromUtf8(inSet))), 1u);

  // The arguments come the other way round from the group key: customer first, then set. Both are
  // ids, so mixing them up would go unnoticed by the compiler.
  const CPreOrderIdMap items = backEnd->GetPreOrderItems(Subject(subject), customerId, setId);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Codes(items.begin()->second), std::vector<CString>{u"C"});
  // An empty customer means pre-orders without one, not those of any customer; the one in this set
  // has a customer and is left out.
  EXPECT_TRUE(backEnd->GetPreOrderItems(Subject(subject), u"", setId).empty());
  // A family of the same id is another object.
  EXPECT_TRUE(
      backEnd->GetPreOrderGroups(CTypedObjectID(OBJECT_KIND_FAMILY, CObjectID(CStringFromUtf8(subject))))
          .empty());

  // The document writes them as text over this back end.
  EXPECT_EQ(document->GetPreOrderCodes(Subject(subject), u""), u"A.2//B");
  // An empty set id above gives just the pre-order outside sets, while the asterisk takes in both.
  // Copies are written when there is more than one, so A has .2 and B has nothing.
  EXPECT_EQ(document->GetPreOrderCodes(Subject(subject), u"*"), u"A.2//B//C");
  EXPECT_EQ(document->GetPreOrderSummary(Subject(subject), u"*"), u"[A].2 / [B] Spring: [C]");
}

TEST_F(PreOrderReadsSqlTest, AddedPreOrderJoinsTheLoadedCachesAndPrices) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  const CString set = backEnd->AddOrderSet(u"Spring");
  const std::string existing = AddItem(AddPreOrder(subject, CStringToUtf8(set)), 0, "A", 1);
  // Loaded before the write, so the write must put itself in.
  ASSERT_EQ(backEnd->GetPreOrderGroups(Subject(subject)).size(), 1u);
  // Called for its effect on the price cache, which is looked into after the write.
  backEnd->GetSetPrices(CObjectID(set));

  // Leaves just the events of the coming write to compare.
  events.log.clear();
  const CString added =
      backEnd->AddObjectPreOrder(Subject(subject), {CPreOrderItem(u"", u"B", u"", 3)}, u"", set);
  // One event with the kind, the object's id and the set; 2 is the kind of a subject.
  EXPECT_EQ(events.log, "objectorder 2 " + subject + " " + CStringToUtf8(set) + ";");
  EXPECT_EQ(Scalar("SELECT CONCAT(PackageCode,'x',Copies) FROM PreOrderItems WHERE PreOrderID=" +
                   CStringToUtf8(added)),
            "Bx3");
  const CPreOrderIdMap items = backEnd->GetPreOrderItems(Subject(subject), u"", set);
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(Codes(items.at(CObjectID(added))), std::vector<CString>{u"B"});
  // Both pre-orders have the same set and no customer, so they share the first group.
  EXPECT_EQ(backEnd->GetPreOrderGroups(Subject(subject)).begin()->second.size(), 2u);
  // Looks into the cache itself, since asking through GetSetPrices could fill a missing entry and
  // hide that the write left it out.
  EXPECT_EQ(backEnd->OrderCaches().setPrices.at(CObjectID(set)).prices.count(Subject(subject)), 1u);
  // What the caches hold is what a reload reads.
  const CPreOrderGroups kept = backEnd->GetPreOrderGroups(Subject(subject));
  // Moving a set into itself must lose nothing: the group is as large as the copy taken before,
  // and the older pre-order is still stored.
  backEnd->MoveToOrderSet(set, set);
  EXPECT_EQ(backEnd->GetPreOrderGroups(Subject(subject)).begin()->second.size(), kept.begin()->second.size());
  EXPECT_EQ(Count("PreOrders WHERE PreOrderID=" + existing), 1);

  // A failing write adds nothing and tells nobody.
  events.log.clear();
  const int before = Count("PreOrders WHERE SubjectID=" + subject);
  // A package code of 100 characters does not fit, so the write fails at the item.
  const CString tooLong(std::u16string(100, u'X').c_str());
  EXPECT_THROW(backEnd->AddObjectPreOrder(Subject(subject), {CPreOrderItem(u"", tooLong, u"", 1)}, u"", set),
               std::exception);
  EXPECT_EQ(events.log, "");
  // The pre-order row must be gone along with its refused item, and the loaded cache must still
  // hold the two from before.
  EXPECT_EQ(Count("PreOrders WHERE SubjectID=" + subject), before);
  EXPECT_EQ(backEnd->GetPreOrderItems(Subject(subject), u"", set).size(), 2u);
}

TEST_F(PreOrderReadsSqlTest, UnprocessedPreOrdersOfASetOrOfNone) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  const CString set = backEnd->AddOrderSet(u"Spring");
  const CString other = backEnd->AddOrderSet(u"Fall");
  // A subject alone is not enough; there has to be a pre-order.
  EXPECT_FALSE(backEnd->HasUnprocessedPreOrders(u""));
  const std::string loose = AddPreOrder(subject);
  const std::string inSet = AddPreOrder(subject, CStringToUtf8(set));
  EXPECT_TRUE(backEnd->HasUnprocessedPreOrders(u""));
  EXPECT_TRUE(backEnd->HasUnprocessedPreOrders(set));
  EXPECT_FALSE(backEnd->HasUnprocessedPreOrders(other));
  // The change goes past the back end, so the answers below turn false only if they are read from
  // the database each time.
  Exec("UPDATE PreOrders SET Processed=1 WHERE PreOrderID IN (" + loose + "," + inSet + ")");
  EXPECT_FALSE(backEnd->HasUnprocessedPreOrders(u""));
  EXPECT_FALSE(backEnd->HasUnprocessedPreOrders(set));
}

TEST_F(PreOrderReadsSqlTest, PackagesOfferedByTheJobsOffer) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // An empty list passes even though the job has no offer yet.
  EXPECT_TRUE(backEnd->ArePackagesOffered({}));
  COffer offer;
  offer.Valid = true;
  offer.OfferKey = Key("offer");
  offer.Code = CStringFromUtf8(tag);
  COfferPackage package;
  package.PackageKey = Key("p");
  package.Code = u"P";
  offer.AddPackage(std::move(package));
  ASSERT_TRUE(backEnd->SetOffer(offer, u"", u"", u""));
  EXPECT_TRUE(backEnd->ArePackagesOffered({CPreOrderItem(u"", u"P", u"", 1)}));
  // One code outside the offer is enough to refuse the whole list.
  EXPECT_FALSE(
      backEnd->ArePackagesOffered({CPreOrderItem(u"", u"P", u"", 1), CPreOrderItem(u"", u"Q", u"", 1)}));
}

// A caller's transaction around order processing: the processing's failure undoes only the
// replacement of the order, the caller's own work stays and its transaction goes on.
TEST_F(PreOrderReadsSqlTest, FailedProcessingInsideACallersTransactionKeepsTheCallersWork) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  AddSubject("s");
  AddProduct("p", 1);
  COrder order = MakeOrder("o");
  const COrderItem item = MakeItem("i", "s", "p", 1);
  order.m_items.Append(item);
  backEnd->ProcessOrders(order);
  COrder broken = order;
  // The same item key twice in one order makes the processing throw. The changed notes would show
  // if the order's own row had been replaced all the same.
  broken.m_items.Append(item);
  broken.Notes = u"changed";

  sql::MySql& connection = backEnd->GetServer();
  connection.BeginTransaction();
  Exec("INSERT INTO PreOrderSets (JobID,Name) VALUES ({job},'{tag}outer')");
  EXPECT_THROW(backEnd->ProcessOrders(broken), std::exception);
  // The processing opened and ended a level of its own; depth 1 is the caller's transaction, still
  // open.
  EXPECT_EQ(connection.TransactionDepth(), 1);
  EXPECT_EQ(Count("PreOrderSets WHERE Name='{tag}outer'"), 1);
  // The item of the first, successful processing is still there, so the replacement was undone as
  // a whole.
  EXPECT_EQ(Count("OrderItems WHERE OrderItemKey='{tag}i'"), 1);
  EXPECT_EQ(Scalar("SELECT Notes FROM Orders WHERE OrderKey='{tag}o'"), "NULL");
  // Another workstation sees nothing of the open transaction yet.
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM PreOrderSets WHERE Name='" + tag + "outer'"), "0");
  // Commits the caller's row; the order processed before the transaction began is unaffected.
  connection.Commit();
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM PreOrderSets WHERE Name='" + tag + "outer'"), "1");
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM OrderItems WHERE OrderItemKey='" + tag + "i'"), "1");
}

}  // namespace

namespace {

// Workstations on jobs of their own, two on each job, adding pre-orders and asking for the
// unprocessed ones at once: the count's locking reads covered other jobs' rows and the gaps
// between them, where the pre-order inserts of other jobs deadlocked.
TEST_F(PreOrderReadsSqlTest, JobsWorkedOnAtOnceFromSeveralConnectionsNeverConflict) {
  VELMORA_REQUIRE_MARIADB(conn);
  constexpr int kJobs = 4, kEach = 12;
  const auto connect = [&] {
    auto s = std::make_shared<sql::MySql>();
    // Not an ASSERT, because those return without a value and this lambda returns the connection.
    EXPECT_TRUE(s->Connect(CStringFromUtf8(conn.host), conn.port, CStringFromUtf8(conn.user),
                           CStringFromUtf8(conn.password), CStringFromUtf8(conn.database)));
    return s;
  };
  // Done on the main thread before any other starts, as setting up the MySQL client library is not
  // thread-safe.
  InitMySqlLibrary();
  std::vector<std::shared_ptr<CTheDocumentSQL>> writers;  // two per job, the creator first
  std::vector<CTypedObjectID> subjects;                   // one per writer
  // Job j gets writers 2j and 2j+1, and subjects are added in step, so one index serves both
  // lists: 4 jobs make 8 of each. Every writer has a connection of its own, which its thread uses
  // alone.
  for (int j = 0; j < kJobs; ++j) {
    auto creator = std::make_shared<CTheDocumentSQL>(connect(), nullptr);
    ASSERT_TRUE(creator->NewDocument((u"Pre-orders " + MakeRandomCode()).GetString(), 0, {}, false));
    auto other = std::make_shared<CTheDocumentSQL>(connect(), nullptr);
    ASSERT_TRUE(other->OpenJobById(creator->GetJobID(), 0));
    for (int w = 0; w < 2; ++w)
      subjects.emplace_back(OBJECT_KIND_SUBJECT, creator->AddItemWithDetails(CString(), u"Kim", {}));
    writers.push_back(creator);
    writers.push_back(other);
  }
  std::atomic<int> ready{0};
  std::mutex failedLock;
  std::vector<std::string> failed;
  std::vector<std::thread> threads;
  for (size_t w = 0; w < writers.size(); ++w)
    threads.emplace_back([&, w] {
      // Holds each thread until all 8 are running, so that the rounds really overlap.
      ++ready;
      while (ready.load() < int(writers.size())) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) {
        // An exception leaving a thread's function would end the whole process, so each is caught
        // and its text kept for the main thread.
        try {
          // The count's locks last as long as the caller's transaction, as when a check and a write
          // go together.
          sql::RunTransaction(writers[w]->GetServer(), [&] {
            // The answer does not matter here; the call is made for the locks it takes ahead of
            // the insert.
            writers[w]->HasUnprocessedPreOrders(CString());
            writers[w]->AddObjectPreOrder(subjects[w], {CPreOrderItem(CString(), u"P", CString(), 1)},
                                          CString(), CString());
          });
          // The pre-order just committed is unprocessed, so the answer must be true whatever the
          // other threads do.
          if (!writers[w]->HasUnprocessedPreOrders(CString())) throw std::runtime_error("none unprocessed");
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> hold(failedLock);
          failed.push_back(e.what());
        }
      }
    });
  // After the joins no thread touches the failures any more, so they are read without the lock.
  for (std::thread& thread : threads) thread.join();
  // Compared with an empty list and not by size, so that a failure prints the messages.
  EXPECT_EQ(failed, std::vector<std::string>());
  // Steps over the creators, one per job, so each job is deleted once. Exactly 12 pre-orders on
  // the creator's subject means no round was lost or written twice.
  for (size_t w = 0; w < writers.size(); w += 2) {
    EXPECT_EQ(writers[w]->GetPreOrderItems(subjects[w], CString(), CString()).size(), size_t(kEach));
    EXPECT_TRUE(writers[w]->DeleteJob());
  }
}

}  // namespace
