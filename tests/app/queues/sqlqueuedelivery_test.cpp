// Digital pages queued for delivery in the job database.
#include <chrono>
#include <thread>

#include "document/detailsfields.h"
#include "sqlqueuesfixture.h"

namespace {

// Builds orders with one digital page each and reads back what QueueDigitalDelivery did to them.
// Page() leaves the order's id in `order`, and Queued() reads that member, so it answers for the
// latest page unless a test sets `order` back.
class SqlQueueDelivery : public SqlQueueTest {
 protected:
  void SetUp() override {
    SqlQueueTest::SetUp();
    // A skip or fatal failure in the base set-up only leaves that method, so it is checked here
    // before the back end is used.
    if (IsSkipped() || HasFailure()) return;
    CDetailField email;
    email.ID = u"EM";
    email.Name = u"Email";
    email.Type = DETAIL_TYPE_TEXT;
    CDetailFields fields;
    fields.Add(email);
    // Subject() and Family() store their addresses under the ID EM, so both kinds of item need the
    // field.
    BackEnd().HoldDetailFields(CDetailsSettings::FIELDS_SUBJECTS, fields);
    BackEnd().HoldDetailFields(CDetailsSettings::FIELDS_FAMILIES, fields);
  }
  CObjectID Subject(const char16_t* address) {
    CDetailValues values;
    // A null address leaves the value unset, which is not the same as storing an empty one.
    if (address) values.SetValue(u"EM", _variant_t(address));
    return BackEnd().AddItemWithDetails(CString(), u"Kim", values);
  }
  CObjectID Family(const char16_t* address) {
    CDetailValues values;
    if (address) values.SetValue(u"EM", _variant_t(address));
    return BackEnd().AddFamilyWithDetails(CString(), CString(), u"Lee", values);
  }
  // The email is pasted into the statement as it stands, so callers pass a quoted text or the word
  // NULL.
  std::string Customer(const std::string& email) {
    return std::to_string(
        job.Exec("INSERT INTO Customers (CustomerKey,Username,Email) VALUES (RandomUserKey(),'u" + job.Job() +
                 "'," + email + ")"));
  }
  // A digital page of an order of the customer (or none), from a pre-order of the subject and
  // family (or none); the order's id lands in `order`.
  CString Page(const std::string& customer, const CString& subject, const CString& family,
               const char16_t* pageEmail = nullptr) {
    CQueueEntry entry;
    entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, u"5");
    entry.Digital = CDigitalPart{1, 300, 0, 0, pageEmail ? pageEmail : u""};
    const CString page = BackEnd().AddQueuePage(entry);
    const auto orNull = [](const CString& id) {
      return id.IsEmpty() ? std::string("NULL") : CStringToUtf8(id);
    };
    // The pre-order is made only when there is a subject or a family; otherwise the item's
    // PreOrderID stays NULL.
    std::string preOrder = "NULL";
    if (!subject.IsEmpty() || !family.IsEmpty())
      preOrder = std::to_string(job.Exec("INSERT INTO PreOrders (SubjectID,FamilyID) VALUES (" +
                                         orNull(subject) + "," + orNull(family) + ")"));
    // The job's id and a running number make the key, so the second order of job 7 gets 'D7-2' and
    // the orders of one test do not clash.
    order = std::to_string(job.Exec("INSERT INTO Orders (JobID,OrderKey,CustomerID) VALUES (" + job.Job() +
                                    ",'D" + job.Job() + "-" + std::to_string(++m_orders) + "'," + customer +
                                    ")"));
    const std::string item = std::to_string(
        job.Exec("INSERT INTO OrderItems (OrderID,PreOrderID) VALUES (" + order + "," + preOrder + ")"));
    const std::string component =
        std::to_string(job.Exec("INSERT INTO OrderComponents (OrderItemID) VALUES (" + item + ")"));
    // Queueing is expected to remove this row: the first test counts it down to 0 for the
    // subject's page.
    job.Exec("INSERT INTO DigitalDeliveryComponents (OrderComponentID) VALUES (" + component + ")");
    // The page was added before the order existed, so it is tied to its component afterwards.
    job.Exec("UPDATE PackPages SET OrderComponentID=" + component +
             " WHERE PackPageID=" + CStringToUtf8(page));
    // Drops what the set-up logged, so a test sees only the events of its own calls.
    job.log.Take();
    return page;
  }
  std::string PageEmail(const CString& page) {
    return job.Probe("SELECT Email FROM DigitalPages WHERE PackPageID=" + CStringToUtf8(page));
  }
  std::string Queued() {
    return job.Probe("SELECT Sequence FROM DigitalDeliveryQueue WHERE OrderID=" + order);
  }
  // MAX over an empty table is NULL; the 0 keeps the result a number that std::stoi can read.
  std::string MaxSequence() { return job.Probe("SELECT IFNULL(MAX(Sequence),0) FROM DigitalDeliveryQueue"); }

  std::string order;
  int m_orders = 0;
};

TEST_F(SqlQueueDelivery, TheCustomersAddressElseTheSubjectsIsWrittenOntoThePage) {
  const CString withAddress = Page(Customer("'c@x.org'"), CString(), CString());
  // The next Page() call overwrites `order`, and the check at the end needs this one again.
  const std::string first = order;
  // The place is taken from the whole table, not per job, so the expected one is the present
  // maximum plus one: 4 gives 5.
  const int before = std::stoi(MaxSequence());
  EXPECT_TRUE(BackEnd().QueueDigitalDelivery(withAddress));
  EXPECT_EQ(PageEmail(withAddress), "c@x.org");
  EXPECT_EQ(Queued(), std::to_string(before + 1));
  EXPECT_EQ(job.log.Take(), std::vector<std::string>{"change /" + CStringToUtf8(withAddress)});
  // Read through the back end, the entry must show the new address too, not just the table row.
  EXPECT_EQ(BackEnd().GetQueueEntry(withAddress).Digital.Email, CString(u"c@x.org"));

  const CObjectID subject = Subject(u"s@x.org");
  // The customer exists but has no address, so the subject's is used.
  const CString fromSubject = Page(Customer("NULL"), subject, CString());
  EXPECT_TRUE(BackEnd().QueueDigitalDelivery(fromSubject));
  EXPECT_EQ(PageEmail(fromSubject), "s@x.org");
  EXPECT_EQ(job.log.Take().size(), 1u);
  EXPECT_EQ(job.Probe("SELECT COUNT(*) FROM DigitalDeliveryComponents WHERE OrderComponentID=(SELECT "
                      "OrderComponentID FROM PackPages WHERE PackPageID=" +
                      CStringToUtf8(fromSubject) + ")"),
            "0");

  // Queued again, an order keeps its place.
  order = first;
  const std::string place = Queued();
  EXPECT_TRUE(BackEnd().QueueDigitalDelivery(withAddress));
  EXPECT_EQ(Queued(), place);
  EXPECT_TRUE(job.log.lines.empty());
}

TEST_F(SqlQueueDelivery, AnUnchangedAddressWritesAndFiresNothingButQueues) {
  // The page already holds the customer's address, so there is nothing to write and no change
  // event, yet the order must still get its place.
  const CString page = Page(Customer("'same@x.org'"), CString(), CString(), u"same@x.org");
  EXPECT_TRUE(BackEnd().QueueDigitalDelivery(page));
  EXPECT_TRUE(job.log.lines.empty());
  EXPECT_NE(Queued(), "NULL");
}

TEST_F(SqlQueueDelivery, AddressListsPassOnlyWhenEveryAddressDoes) {
  const CString good = Page(Customer("'a@x.org;b@y.org'"), CString(), CString());
  EXPECT_TRUE(BackEnd().QueueDigitalDelivery(good));
  EXPECT_EQ(PageEmail(good), "a@x.org;b@y.org");
  const CString bad = Page(Customer("'a@x.org;not an address'"), CString(), CString(), u"kept@x.org");
  EXPECT_FALSE(BackEnd().QueueDigitalDelivery(bad));
  EXPECT_EQ(PageEmail(bad), "kept@x.org");
  EXPECT_EQ(Queued(), "NULL");
  // A customer without any address never empties the stored one.
  const CString none = Page(Customer("NULL"), CString(), CString(), u"kept@x.org");
  EXPECT_FALSE(BackEnd().QueueDigitalDelivery(none));
  EXPECT_EQ(PageEmail(none), "kept@x.org");
  // An unknown page gives false.
  EXPECT_FALSE(BackEnd().QueueDigitalDelivery(u"999999999"));
}

TEST_F(SqlQueueDelivery, AnOrderWithoutCustomerGetsTheGeneratedOne) {
  const CObjectID subject = Subject(u"kid@x.org");
  // The generated customer is recognised by its user name, "Subject#" or "Family#" followed by the
  // item's key, which lets a later order find it again.
  const CString user = CString(u"Subject#") + BackEnd().GetItemKey(subject);
  const std::string users = "SELECT COUNT(*) FROM Customers WHERE Username='" + CStringToUtf8(user) + "'";
  const CString page = Page("NULL", subject, CString());
  EXPECT_TRUE(BackEnd().QueueDigitalDelivery(page));
  EXPECT_EQ(job.Probe(users), "1");
  EXPECT_EQ(
      job.Probe("SELECT c.Email FROM Orders o JOIN Customers c USING (CustomerID) WHERE o.OrderID=" + order),
      "kid@x.org");
  // The customer is entered on the pre-order as well as on the order.
  EXPECT_NE(
      job.Probe("SELECT CustomerID FROM PreOrders WHERE PreOrderID=(SELECT PreOrderID FROM OrderItems WHERE "
                "OrderID=" +
                order + ")"),
      "NULL");
  EXPECT_EQ(PageEmail(page), "kid@x.org");

  // The existing generated customer is updated, not made twice.
  BackEnd().SetItemDetails(subject, [] {
    CDetailValues values;
    values.SetValue(u"EM", _variant_t(u"new@x.org"));
    return values;
  }());
  // A second order of the same subject, again without a customer: the count of 1 shows that the
  // row was reused, and its address must follow the changed subject.
  const CString again = Page("NULL", subject, CString());
  EXPECT_TRUE(BackEnd().QueueDigitalDelivery(again));
  EXPECT_EQ(job.Probe(users), "1");
  EXPECT_EQ(job.Probe("SELECT Email FROM Customers WHERE Username='" + CStringToUtf8(user) + "'"),
            "new@x.org");

  const CObjectID family = Family(u"fam@x.org");
  const CString byFamily = Page("NULL", CString(), family);
  EXPECT_TRUE(BackEnd().QueueDigitalDelivery(byFamily));
  EXPECT_EQ(job.Probe("SELECT COUNT(*) FROM Customers WHERE Username='Family#" +
                      CStringToUtf8(BackEnd().GetFamilyKey(family)) + "'"),
            "1");
  EXPECT_EQ(PageEmail(byFamily), "fam@x.org");

  // With neither customer, subject nor family there is nobody to generate a customer from, so the
  // address already on the page does not suffice for queueing.
  const CString nobody = Page("NULL", CString(), CString(), u"kept@x.org");
  EXPECT_FALSE(BackEnd().QueueDigitalDelivery(nobody));
  EXPECT_EQ(Queued(), "NULL");
  EXPECT_EQ(PageEmail(nobody), "kept@x.org");
}

TEST_F(SqlQueueDelivery, TwoWorkstationsTakeDifferentPlaces) {
  const CString page = Page(Customer("'w@x.org'"), CString(), CString());
  // The other workstation has queued an order but not committed yet.
  auto other = job.Connect();
  ASSERT_TRUE(other);
  const std::string otherOrder = std::to_string(
      job.Exec("INSERT INTO Orders (JobID,OrderKey) VALUES (" + job.Job() + ",'W" + job.Job() + "')"));
  other->Execute("SET SESSION innodb_lock_wait_timeout=20");
  other->BeginTransaction();
  // FOR UPDATE keeps the rows read here locked until the commit, so a second workstation doing the
  // same has to wait before it can read the maximum.
  other->Execute("SELECT @sequence:=IFNULL(MAX(Sequence),0) FROM DigitalDeliveryQueue FOR UPDATE");
  other->Execute("INSERT IGNORE INTO DigitalDeliveryQueue (OrderID,Sequence) VALUES(" + otherOrder +
                 ",@sequence+1)");
  // The commit needs its own thread because the call below is expected to block on the lock.
  // Committing after the call on this thread would leave it waiting until its lock timeout.
  std::thread commit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other->Commit();
  });
  const bool queued = BackEnd().QueueDigitalDelivery(page);
  // Joined before the checks, so the other order's row is committed when it is read, and because
  // destroying a joinable thread ends the program.
  commit.join();
  EXPECT_TRUE(queued);
  const std::string theirs =
      job.Probe("SELECT Sequence FROM DigitalDeliveryQueue WHERE OrderID=" + otherOrder);
  EXPECT_NE(Queued(), "NULL");
  // Equal numbers would mean that both had read the same maximum.
  EXPECT_NE(Queued(), theirs);
}

}  // namespace
