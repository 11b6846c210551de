// Queue pages written to the job database: the rows behind each operation, and the faults mended
// in them.
#include <stdexcept>

#include "sqlqueuesfixture.h"

namespace {

// Runs the shared queue contract against the job database. The factory hands over a job that is
// already open, or null if there is none to hand over.
INSTANTIATE_TEST_SUITE_P(JobDatabase, QueueContract,
                         ::testing::Values(QueueContractBackEnd{"job database",
                                                                []() -> std::unique_ptr<QueueContractJob> {
                                                                  auto found = velmora::test::TestMariaDb();
                                                                  // Having no test database is not recorded as a
                                                                  // failure here, unlike a failed Open, which has
                                                                  // already added one.
                                                                  if (!found) return nullptr;
                                                                  auto job = std::make_unique<SqlQueueJob>();
                                                                  if (!job->Open(*found, "Queue contract"))
                                                                    return nullptr;
                                                                  return job;
                                                                }}),
                         [](const auto&) { return std::string("JobDatabase"); });

// A list page without default object or owner. An empty id in the list stands for a gap. One copy
// is asked for because a page with zero copies gets no PrinterPages row.
CQueueEntry WriteListPage(int32_t kind, std::vector<CString> ids) {
  CQueueEntry entry;
  entry.PageKind = QUEUE_PAGE_LIST;
  entry.Objects.kind = kind;
  entry.Objects.ids = std::move(ids);
  entry.Copies = 1;
  return entry;
}

using SqlQueueWrites = SqlQueueTest;

// IsDefault tells three sorts of row apart: NULL for a list object, 1 for the default object, and
// 0 for the marker, which has neither position nor object.
TEST_F(SqlQueueWrites, AnEmptyListStoresOneMarkerThatTheFirstObjectReplaces) {
  const std::string page = CStringToUtf8(BackEnd().AddQueuePage(WriteListPage(OBJECT_KIND_SUBJECT, {})));
  const std::string rows =
      "SELECT IsDefault,Sequence,SubjectID FROM PackPageSubjects WHERE PackPageID=" + page;
  EXPECT_EQ(job.Rows(rows), "0,-,-");
  BackEnd().AddQueuePageObject(CStringFromUtf8(page), CTypedObjectID(OBJECT_KIND_SUBJECT, u"101"));
  // The marker has to go when a real object arrives; the new object takes position 0 as if the
  // list had never held a row.
  EXPECT_EQ(job.Rows(rows), "-,0,101");
}

// The list 11, empty, 13 is stored as two rows with sequences 0 and 2. The gap has no row of its
// own and is rebuilt from the jump in the numbers. Each kind has its own table, so the loop covers
// all four.
TEST_F(SqlQueueWrites, ListPositionsAreStoredWithTheirGaps) {
  for (int32_t kind : {OBJECT_KIND_SUBJECT, OBJECT_KIND_FAMILY, OBJECT_KIND_FOLDER, OBJECT_KIND_IMAGE}) {
    SCOPED_TRACE(kind);
    const std::string page = CStringToUtf8(BackEnd().AddQueuePage(WriteListPage(kind, {u"11", u"", u"13"})));
    const char* table = kind == OBJECT_KIND_SUBJECT  ? "PackPageSubjects"
                        : kind == OBJECT_KIND_FAMILY ? "PackPageFamilies"
                        : kind == OBJECT_KIND_FOLDER ? "PackPageFolders"
                                                     : "PackPageImages";
    EXPECT_EQ(job.Rows(std::string("SELECT IsDefault,Sequence FROM ") + table + " WHERE PackPageID=" + page +
                       " ORDER BY Sequence"),
              "-,0;-,2");
    // Forgets the entry held in memory, so the list compared next has to be read from the rows.
    BackEnd().DropQueueEntry(CStringFromUtf8(page));
    EXPECT_EQ(BackEnd().GetQueuePageObjects(CStringFromUtf8(page)),
              (CTypedObjectList{kind, {u"11", u"", u"13"}}));
  }
}

TEST_F(SqlQueueWrites, ReplacingTheListRemovesTheDefaultRowToo) {
  CQueueEntry entry = WriteListPage(OBJECT_KIND_SUBJECT, {u"101"});
  entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, u"100");
  const CString page = BackEnd().AddQueuePage(entry);
  // NULL sorts first in ascending order, so list rows come before the default row, whose IsDefault
  // is 1.
  const std::string rows =
      "SELECT IsDefault,Sequence,SubjectID FROM PackPageSubjects WHERE PackPageID=" + CStringToUtf8(page) +
      " ORDER BY IsDefault,Sequence";
  EXPECT_EQ(job.Rows(rows), "-,0,101;1,-,100");
  // The default object 100 shares the table with the list. Replacing the list clears both, leaving
  // 102 at position 0.
  BackEnd().SetQueuePageObjects(page, CTypedObjectList{OBJECT_KIND_SUBJECT, {u"102"}});
  EXPECT_EQ(job.Rows(rows), "-,0,102");
}

// The owner is written to the CustomerID column of PageOwners, but the entry read back carries it
// in its CustomerID field and leaves Owner empty. Code that compares a written entry with a loaded
// one has to allow for this.
TEST_F(SqlQueueWrites, ACustomerOwnerReloadsAsTheCustomerWithoutOwner) {
  CQueueEntry entry;
  entry.PageKind = QUEUE_PAGE_OBJECT;
  entry.Object = CTypedObjectID(OBJECT_KIND_IMAGE, u"5");
  entry.Owner = CTypedObjectID(OBJECT_KIND_CUSTOMER, u"77");
  const CString page = BackEnd().AddQueuePage(entry);
  EXPECT_EQ(job.Probe("SELECT CustomerID FROM PageOwners WHERE PackPageID=" + CStringToUtf8(page)), "77");
  const CQueueEntry loaded = BackEnd().GetQueueEntry(page);
  EXPECT_EQ(loaded.Owner, CTypedObjectID());
  EXPECT_EQ(loaded.CustomerID, CString(u"77"));
  EXPECT_EQ(loaded.Object, CTypedObjectID(OBJECT_KIND_IMAGE, u"5"));
}

TEST_F(SqlQueueWrites, TheEmptyQueueKeyListsTheDefaultQueue) {
  const CString named = BackEnd().AddQueue(u"Named", CString());
  CQueueEntry entry;
  // Id puts the job number in front, so for job 7 this is 7101 and does not clash with another
  // job's objects in the same database.
  entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, Id(101));
  const CString inDefault = BackEnd().AddQueuePage(entry);
  entry.QueueKey = named;
  const CString inNamed = BackEnd().AddQueuePage(entry);
  // A page without any object, group or composite row is never listed.
  job.NewPageRow();
  // An empty key means the default queue and not all queues: the page in the named queue is
  // missing here.
  EXPECT_EQ(BackEnd().GetQueuePagesOfObject(CString()), CIdList{inDefault});
  EXPECT_EQ(BackEnd().GetQueuePagesOfObject(named), CIdList{inNamed});
  EXPECT_EQ(BackEnd().GetQueueNames(), (CIdList{CObjectID(), named}));
  EXPECT_EQ(BackEnd().GetAllQueuePages(), (CIdList{inDefault, inNamed}));
  EXPECT_TRUE(BackEnd().GetQueuePagesOfOrder(u"no-such-order").empty());
  // The owner filter names the owner's column, not the object table's.
  entry.Owner = CTypedObjectID(OBJECT_KIND_SUBJECT, Id(9));
  const CString owned = BackEnd().AddQueuePage(entry);
  EXPECT_EQ(BackEnd().FindQueuePages(named, entry.Object, entry.Owner), CIdList{owned});
  EXPECT_EQ(BackEnd().FindPagesInAllQueues(entry.Object, entry.Owner), CIdList{owned});
}

TEST_F(SqlQueueWrites, AGroupFeaturingAFamilyIsRefusedBeforeAnyStatement) {
  CQueueEntry entry;
  entry.PageKind = QUEUE_PAGE_GROUP;
  entry.Featured = CTypedObjectID(OBJECT_KIND_FAMILY, u"3");
  job.Statements();
  const int64_t before = job.Statements();
  EXPECT_THROW(BackEnd().AddQueuePage(entry), std::invalid_argument);
  // The 1 is the SHOW itself, so the entry was refused before even a transaction was opened.
  EXPECT_EQ(job.Statements() - before, 1);
}

// The call changes the page row, the copies and the list together, so each of the three is read
// back from its own table after the failure.
TEST_F(SqlQueueWrites, AFailedSetQueuePageLeavesNoChange) {
  CQueueEntry entry = WriteListPage(OBJECT_KIND_SUBJECT, {u"101"});
  entry.Layout = u"before";
  const CString page = BackEnd().AddQueuePage(entry);
  CQueueEntry changed = BackEnd().GetQueueEntry(page);
  changed.Layout = u"after";
  changed.Copies = 4;
  // The inner list write clears the old rows, then refuses the list's kind.
  changed.Objects = CTypedObjectList{OBJECT_KIND_TICKET, {u"1"}};
  EXPECT_THROW(BackEnd().SetQueuePage(page, changed), std::invalid_argument);
  const std::string id = CStringToUtf8(page);
  EXPECT_EQ(job.Probe("SELECT Layout FROM PackPages WHERE PackPageID=" + id), "before");
  EXPECT_EQ(job.Probe("SELECT CopiesRequired FROM PrinterPages WHERE PackPageID=" + id), "1");
  EXPECT_EQ(job.Rows("SELECT Sequence,SubjectID FROM PackPageSubjects WHERE PackPageID=" + id), "0,101");
  // The entry the back end hands out must show the old values too, not those of the refused
  // change.
  const CQueueEntry reread = BackEnd().GetQueueEntry(page);
  EXPECT_EQ(reread.Layout, CString(u"before"));
  EXPECT_EQ(reread.Objects, (CTypedObjectList{OBJECT_KIND_SUBJECT, {u"101"}}));
}

// Zero copies leave no PrinterPages row, so raising the number has to insert one; an UPDATE alone
// would match nothing and the copies would be lost on reload. Both ways of raising it are tried:
// SetQueuePageCopies on the first page, SetQueuePage on the second.
TEST_F(SqlQueueWrites, CopiesRaisedFromZeroSurviveAReload) {
  CQueueEntry entry;
  entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, u"101");
  const CString first = BackEnd().AddQueuePage(entry);
  const CString second = BackEnd().AddQueuePage(entry);
  EXPECT_EQ(job.Probe("SELECT COUNT(*) FROM PrinterPages WHERE PackPageID=" + CStringToUtf8(first)), "0");
  BackEnd().SetQueuePageCopies(first, 3);
  CQueueEntry changed = BackEnd().GetQueueEntry(second);
  changed.Copies = 2;
  BackEnd().SetQueuePage(second, changed);
  // Without these drops the copies could be answered from memory and a missing row would go
  // unnoticed.
  BackEnd().DropQueueEntry(first);
  BackEnd().DropQueueEntry(second);
  EXPECT_EQ(BackEnd().GetQueueEntry(first).Copies, 3);
  EXPECT_EQ(BackEnd().GetQueueEntry(second).Copies, 2);
  // The inserted row starts with status 1, the value an unprinted page has.
  EXPECT_EQ(job.Probe("SELECT Status FROM PrinterPages WHERE PackPageID=" + CStringToUtf8(first)), "1");
}

// The entry carries a list, an owner, a copy and digital settings, so that the page has rows in
// several tables; the text row is added by hand. After the removal none of the five tables may
// still refer to the page.
TEST_F(SqlQueueWrites, RemovingAPageTakesItsRowsWithIt) {
  CQueueEntry entry = WriteListPage(OBJECT_KIND_SUBJECT, {u"101"});
  entry.Owner = CTypedObjectID(OBJECT_KIND_SUBJECT, u"101");
  entry.Digital.Mode = 1;
  entry.Digital.DPI = 300;
  const std::string page = CStringToUtf8(BackEnd().AddQueuePage(entry));
  job.Exec("INSERT INTO PackPageText (PackPageID,Name,Value) VALUES (" + page + ",'n','v')");
  BackEnd().RemoveQueuePage(CStringFromUtf8(page));
  for (const char* table : {"PageOwners", "PrinterPages", "DigitalPages", "PackPageSubjects", "PackPageText"})
    EXPECT_EQ(job.Probe(std::string("SELECT COUNT(*) FROM ") + table + " WHERE PackPageID=" + page), "0")
        << table;
}

}  // namespace
