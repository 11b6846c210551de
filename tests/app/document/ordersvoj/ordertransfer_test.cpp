// A database job's orders, order sets, pre-orders, payments and lookups travel into a job file
// and back into a new database job.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "../offers/offersfixture.h"
#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/jobtransfer.h"
#include "document/offers/documentordersvoj.h"

namespace {

// The cases fill a database job through CTheDocumentSQL, write it to a job file with
// CJobTransfer::BackupToJobFile and import that file into a second CTheDocumentSQL. The first case
// reads the state at three stops: the source job, the file opened as CTheDocumentVOJ, and the
// imported job. The second puts a subject and a family under one number and follows a payment and
// a comment through the same trip. Numbers change on import, so pre-orders are compared through
// Summary, which leaves them out.
CPreOrderItems TransferItems(std::initializer_list<const char16_t*> codes) {
  CPreOrderItems items;
  for (const char16_t* code : codes) items.emplace_back(CString(), code, u"<portrait>pose=1</portrait>", 2);
  return items;
}

// The object's pre-orders as (set name, customer given, package codes), comparable across jobs.
std::multiset<std::tuple<CString, bool, CString>> Summary(CTheDocumentImpl& job,
                                                          const CTypedObjectID& object) {
  // A multiset counts equal pre-orders one by one, so losing one of two alike still shows as a
  // difference.
  std::multiset<std::tuple<CString, bool, CString>> all;
  for (const auto& [group, preOrders] : job.GetPreOrderGroups(object))
    for (const auto& [id, items] : preOrders) {
      CString codes;
      for (const CPreOrderItem& item : items)
        codes += item.m_packageCode + u"/" + item.GetOptionsText() + u";";
      // Order sets and customers get new numbers in another job, so the set goes in by name and
      // the customer as given or not. A pre-order outside any set has an empty set id and gets an
      // empty name without a look-up. Package C of customer and set Autumn becomes (Autumn, true,
      // "C/" with its options and ";").
      all.emplace(group.first.IsEmpty() ? CString() : job.GetOrderSetName(group.first),
                  !group.second.IsEmpty(), codes);
    }
  return all;
}

class OrderTransferTest : public ::testing::Test, protected OffersSqlJob {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found) {
    // The random tag prefixes the keys this test writes, so they do not meet those of tests
    // running beside it on the same server.
    tag = CStringToUtf8(MakeRandomCode());
    return SqlSubjectsJob::Open(found, "OrderTransfer");
  }
  // GoogleTest runs this also after a failed ASSERT, so the source job is closed however the case
  // ends.
  void TearDown() override { Close(); }
  velmora::test::TempDir dir;
};

TEST_F(OrderTransferTest, BackupHoldsTheOrdersTopicAndAnImportBringsItBack) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  CTheDocumentSQL& db = *backEnd;
  const CTypedObjectID folder(OBJECT_KIND_FOLDER, db.AddFolderWithDetails(CString(), u"5B", CDetailValues()));
  const CTypedObjectID subject(OBJECT_KIND_SUBJECT,
                               db.AddItemWithDetails(folder.id, u"Ann", CDetailValues()));
  const CTypedObjectID family(OBJECT_KIND_FAMILY,
                              db.AddFamilyWithDetails(CString(), CString(), u"Smiths", CDetailValues()));
  // Order items name their owner by key, while the pre-order, payment and comment calls take the
  // object's id, so both are needed.
  const CString subjectKey = db.GetItemKey(subject.id), familyKey = db.GetFamilyKey(family.id);
  const CString folderKey = db.GetFolderKey(folder.id);
  const CString a = db.AddOrderSet(u"Autumn"), b = db.AddOrderSet(u"Winter");
  Exec("INSERT INTO Customers (CustomerKey,JobID) VALUES ('{tag}c',{job})");
  const CString customer = CStringFromUtf8(LastId());
  // This pre-order has neither customer nor set. Its id is kept because the subject's order item
  // refers to it below.
  const CString loose = db.SetObjectPreOrder(subject, TransferItems({u"A", u"B"}), CString(), CString());
  // Another customer and set make this a second pre-order of the same subject, not a replacement
  // of the first.
  db.SetObjectPreOrder(subject, TransferItems({u"C"}), customer, a);
  db.SetObjectPreOrder(family, TransferItems({u"F"}), CString(), b);
  db.SetObjectPreOrder(folder, TransferItems({u"G"}), CString(), a);

  COrder order(ORDER_SOURCE_PAPER, 45000.0, CStringFromUtf8(tag + "o"), CString(), subject);
  // The full number goes in here. The file and the imported job must both show twelve asterisks
  // and the last four digits, 1111.
  order.PmtCcNumber = u"4111111111111111";
  for (const auto& [key, kind, owner] :
       {std::tuple{"i1", ORDER_OWNER_SUBJECT, subjectKey}, std::tuple{"i2", ORDER_OWNER_FAMILY, familyKey},
        std::tuple{"i3", ORDER_OWNER_FOLDER, folderKey}}) {
    COrderItem item(CStringFromUtf8(tag + key), order.OrderKey, kind, owner, CString(), CString(), CString(),
                    CString(), CString(), CString(), 1);
    if (kind == ORDER_OWNER_SUBJECT) item.PreOrderID = loose;
    order.m_items.Append(item);
  }
  db.ProcessOrders(order);
  // With unpaid as the job's default, the subject's paid state has to come from its own record.
  // Were it lost on the way, the reads below would give false.
  db.SetPrePaid(false);
  db.SetObjectPayment(subject, true, CString());
  const CString note(u"cash at the door");
  db.SetObjectComment(family, &note, CString());
  db.AddIdentifiedLookup(CStringFromUtf8(tag + "sig"), subject);

  const CString file = CString((dir.path() / "backup.voj").u16string().c_str());
  ASSERT_TRUE(CJobTransfer::BackupToJobFile(db, file)) << "the backup holds the orders and pre-orders";
  const CJobRecordCounts counts = CJobTransfer::CountJobFileRecords(file);
  EXPECT_EQ(counts.orders, 1);
  // Two of the subject, one of the family and one of the folder.
  EXPECT_EQ(counts.preOrders, 4);
  {
    // The block ends the use of the file before the import opens it again.
    CTheDocumentVOJ held(nullptr);
    ASSERT_TRUE(held.OpenDocument(file, 2 | 4));
    const COrder kept = held.GetOrder(order.OrderKey);
    EXPECT_EQ(kept.PmtCcNumber, CString(u"************1111"));
    // The objects are looked up with the ids of the database job, so this also checks that the
    // file keeps those numbers.
    EXPECT_EQ(held.GetObjectOrderItems(subject, {}, {}).size(), 1u);
    EXPECT_EQ(held.GetObjectOrderItems(family, {}, {}).size(), 1u) << "families keep their keys";
    EXPECT_EQ(held.GetObjectOrderItems(folder, {}, {}).size(), 1u);
    EXPECT_EQ(Summary(held, subject), Summary(db, subject));
    EXPECT_EQ(Summary(held, family), Summary(db, family));
    EXPECT_EQ(Summary(held, folder), Summary(db, folder));
    EXPECT_FALSE(held.IsPrePaid());
    EXPECT_TRUE(held.GetObjectPayment(subject, CString()));
    EXPECT_EQ(held.GetObjectComment(family, CString()), note);
    EXPECT_EQ(held.GetIdentifiedLookups().at(CStringFromUtf8(tag + "sig")), subject);
    held.CloseDocument();
  }

  // Gone from the database, as after a delete: the import makes it anew.
  const auto subjectBefore = Summary(db, subject), familyBefore = Summary(db, family),
             folderBefore = Summary(db, folder);
  // Two empty summaries would compare equal, so the sizes are checked before the summaries serve
  // as the expected values.
  ASSERT_EQ(subjectBefore.size(), 2u);
  ASSERT_EQ(familyBefore.size(), 1u);
  db.RemoveOrders(order.OrderKey);
  // The SQL implementation is given a pointer to its document, so the document is made first and
  // then receives the implementation through SetImpl.
  CTheDocument target(DOCUMENT_TYPE_NONE);
  auto imported = std::make_shared<CTheDocumentSQL>(Connect(), &target);
  target.SetImpl(imported);
  ASSERT_TRUE(CJobTransfer::ImportJobFile(*imported, file, true));
  // One subject, one family and one folder went into the file, so the first of each list is that
  // object under its new number.
  const CTypedObjectID newSubject(OBJECT_KIND_SUBJECT, imported->GetAllItems().at(0));
  ASSERT_FALSE(newSubject.id.IsEmpty());
  const CTypedObjectID newFamily(OBJECT_KIND_FAMILY, imported->GetAllFamilies().at(0));
  const CTypedObjectID newFolder(OBJECT_KIND_FOLDER, imported->GetAllFolders().at(0));
  EXPECT_EQ(Summary(*imported, newSubject), subjectBefore);
  EXPECT_EQ(Summary(*imported, newFamily), familyBefore);
  EXPECT_EQ(Summary(*imported, newFolder), folderBefore);
  const std::vector<CString> keys = imported->GetAllOrderKeys();
  ASSERT_EQ(keys.size(), 1u);
  // The order is fetched by the key the new job lists, so the case does not depend on the old key
  // being kept.
  const COrder back = imported->GetOrder(keys[0]);
  EXPECT_EQ(back.m_items.Count(), 3);
  EXPECT_EQ(back.PmtCcNumber, CString(u"************1111"));
  EXPECT_EQ(imported->GetObjectOrderItems(newSubject, {}, {}).size(), 1u);
  EXPECT_EQ(imported->GetObjectOrderItems(newFamily, {}, {}).size(), 1u);
  EXPECT_EQ(imported->GetObjectOrderItems(newFolder, {}, {}).size(), 1u);
  EXPECT_FALSE(imported->IsPrePaid());
  EXPECT_TRUE(imported->GetObjectPayment(newSubject, CString()));
  EXPECT_EQ(imported->GetObjectComment(newFamily, CString()), note);
  // The lookup's text stays the same, but it must now lead to the subject's new id.
  EXPECT_EQ(imported->GetIdentifiedLookups().at(CStringFromUtf8(tag + "sig")), newSubject);
  // The imported job belongs to this case and not to the fixture, so it is deleted here, after the
  // last read.
  imported->DeleteJob();
}

// The job database numbers each kind of record on its own, so a subject and a family of one job may
// share a number, while the job file names the object of a payment or a comment by its number
// alone and shows it for every record with that number. Which numbers meet depends on what else
// the server stores meanwhile: beside other tests the case above lost the family's comment now and
// then. Here they meet on purpose: the import gives the state to each, as the file showed it.
TEST_F(OrderTransferTest, AFamilyCommentIsKeptWhenASubjectSharesItsNumber) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // Subjects are added until one gets a number that no family has. If families 7 and 8 exist and
  // the subjects come as 7, 8 and 9, the loop stops at 9 and three subjects stay in the job. After
  // 100 tries shared stays empty and the case fails.
  CObjectID shared;
  for (int i = 0; i < 100 && shared.IsEmpty(); ++i) {
    const CObjectID subject = backEnd->AddItemWithDetails(CString(), u"Ann", CDetailValues());
    if (Probe("SELECT COUNT(*) FROM Families WHERE FamilyID=" + CStringToUtf8(subject)) == "0")
      shared = subject;
  }
  ASSERT_FALSE(shared.IsEmpty());
  // The family is inserted by statement because its number has to be chosen, not handed out by the
  // table.
  Exec("INSERT INTO Families (FamilyID,JobID,FamilyKey) VALUES (" + CStringToUtf8(shared) +
       ",{job},'{tag}f')");
  // The family row was written past backEnd, so the job is opened again before the family is used.
  ASSERT_TRUE(backEnd->OpenJobById(std::stoi(Job()), 0));
  CTheDocumentSQL& db = *backEnd;
  const CTypedObjectID subject(OBJECT_KIND_SUBJECT, shared), family(OBJECT_KIND_FAMILY, shared);
  ASSERT_TRUE(db.IsValidFamily(shared));
  const CString note(u"cash at the door");
  // Each of the two objects gets one piece of state, so whatever the other shows after the import
  // came through the shared number.
  db.SetObjectPayment(subject, true, CString());
  db.SetObjectComment(family, &note, CString());

  const CString file = CString((dir.path() / "backup.voj").u16string().c_str());
  ASSERT_TRUE(CJobTransfer::BackupToJobFile(db, file));
  CTheDocument target(DOCUMENT_TYPE_NONE);
  auto imported = std::make_shared<CTheDocumentSQL>(Connect(), &target);
  target.SetImpl(imported);
  ASSERT_TRUE(CJobTransfer::ImportJobFile(*imported, file, true));
  const CTypedObjectID newFamily(OBJECT_KIND_FAMILY, imported->GetAllFamilies().at(0));
  EXPECT_EQ(imported->GetObjectComment(newFamily, CString()), note);
  // The subjects that did not share the number have no comment; the one that did shows it, as in
  // the file.
  int commented = 0;
  for (const CObjectID& each : imported->GetAllItems()) {
    const CString comment = imported->GetObjectComment(CTypedObjectID(OBJECT_KIND_SUBJECT, each), CString());
    EXPECT_TRUE(comment.IsEmpty() || comment == note);
    // With subjects 7, 8 and 9 from the example above, the comments read empty, empty and the
    // note, which counts to 1.
    commented += comment.IsEmpty() ? 0 : 1;
  }
  EXPECT_EQ(commented, 1);
  // The payment was set for the subject. The file names its object by number alone, so the family
  // receives it as well.
  EXPECT_TRUE(imported->GetObjectPayment(newFamily, CString()));
  imported->DeleteJob();
}

}  // namespace
