// Held and printed state, the queue lists and records, and the stored sort in the job database.
#include "sqlqueuesfixture.h"

namespace {

using SqlQueueState = SqlQueueTest;

// The first pair of calls sets the state and Take clears its events, so what follows measures the
// repeats alone.
TEST_F(SqlQueueState, RepeatingAStateRunsAndFiresNothing) {
  CQueueEntry entry;
  entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, u"5");
  entry.Copies = 1;
  const CString page = BackEnd().AddQueuePage(entry);
  BackEnd().SetQueuePageHeld(page, true);
  BackEnd().SetQueuePageStatus(page, true);
  job.log.Take();
  job.Statements();
  const int64_t before = job.Statements();
  BackEnd().SetQueuePageHeld(page, true);
  BackEnd().SetQueuePageStatus(page, true);
  BackEnd().SetQueuePageStatus(CString(u"999999999"), false);
  // One of the two is the closing SHOW that Statements runs; the other is the look-up. The two
  // repeated calls therefore send nothing.
  EXPECT_EQ(job.Statements() - before, 2);  // the look-up of the missing page
  EXPECT_TRUE(job.log.lines.empty());
  EXPECT_EQ(job.Probe("SELECT IsHeld FROM PackPages WHERE PackPageID=" + CStringToUtf8(page)), "1");
}

// Sets up one page with a row in each of the three tables that hold a status, all starting at 1.
// Printing turns them to -1 and taking the print back restores 1.
TEST_F(SqlQueueState, PrintingWritesEveryStatusInOneTransaction) {
  const std::string page = job.NewPageRow();
  job.Exec("INSERT INTO PackPageImages (PackPageID,IsDefault,ImageID) VALUES (" + page + ",1,3)");
  job.Exec("INSERT INTO PrinterPages (PackPageID,CopiesRequired,Status) VALUES (" + page + ",1,1)");
  job.Exec("INSERT INTO DigitalPages (PackPageID,DPI,Status) VALUES (" + page + ",300,1)");
  const std::string order = std::to_string(
      job.Exec("INSERT INTO Orders (JobID,OrderKey) VALUES (" + job.Job() + ",'S" + job.Job() + "')"));
  const std::string item =
      std::to_string(job.Exec("INSERT INTO OrderItems (OrderID) VALUES (" + order + ")"));
  const std::string component =
      std::to_string(job.Exec("INSERT INTO OrderComponents (OrderItemID,Status) VALUES (" + item + ",1)"));
  // The component is reached from the page through this column; without it the page would have no
  // order status to update.
  job.Exec("UPDATE PackPages SET OrderComponentID=" + component + " WHERE PackPageID=" + page);
  // CONCAT gives NULL as soon as one part is NULL, so a missing row shows up as "NULL" and fails
  // the comparison instead of being passed over.
  const std::string statuses =
      "SELECT CONCAT((SELECT Status FROM PrinterPages WHERE PackPageID=" + page +
      "),',',(SELECT Status FROM DigitalPages WHERE PackPageID=" + page +
      "),',',(SELECT Status FROM OrderComponents WHERE OrderComponentID=" + component + "))";
  const CString id = CStringFromUtf8(page);
  job.Statements();
  const int64_t before = job.Statements();
  BackEnd().SetQueuePageStatus(id, true);
  // Probe uses the other connection, so this check adds nothing to the count below. There the read
  // is 1, the transaction at least 1, the updates 3 and the count itself 1, which makes the lower
  // bound 6.
  EXPECT_EQ(job.Probe(statuses), "-1,-1,-1");
  // The page's read, the transaction and its three updates, and this count.
  EXPECT_GE(job.Statements() - before, 6);
  EXPECT_TRUE(BackEnd().IsQueuePagePrinted(id));
  BackEnd().SetQueuePageStatus(id, false);
  EXPECT_EQ(job.Probe(statuses), "1,1,1");
  // One event for each of the two changes. Taking them here leaves the log empty, so the check at
  // the end sees just the failed call.
  EXPECT_EQ(job.log.Take(), (std::vector<std::string>(2, "status /" + page)));

  // A failure after the first update leaves none of them written.
  job.Exec("CREATE TRIGGER QueueStateFails" + job.Job() +
           " BEFORE UPDATE ON OrderComponents FOR EACH ROW BEGIN IF " + "NEW.OrderComponentID=" + component +
           " THEN SIGNAL SQLSTATE '45000'; END IF; END");
  // The trigger raises an error for this one component, so rows of other jobs can still be updated
  // while it exists.
  EXPECT_ANY_THROW(BackEnd().SetQueuePageStatus(id, true));
  // A trigger belongs to the database and would outlive the test. The expectation above is not
  // fatal, so the drop is reached even if nothing was thrown.
  job.Exec("DROP TRIGGER QueueStateFails" + job.Job());
  EXPECT_EQ(job.Probe(statuses), "1,1,1");
  // The state the back end reports must not run ahead of the tables either: the page still counts
  // as unprinted.
  EXPECT_FALSE(BackEnd().IsQueuePagePrinted(id));
  EXPECT_TRUE(job.log.lines.empty());
}

TEST_F(SqlQueueState, QueueListsAndRecords) {
  // With no queue rows the list still holds the default queue, whose key is the empty string.
  EXPECT_EQ(BackEnd().GetQueueList(), std::vector<CString>{CString()});
  // B is inserted before A but has the higher Sequence, so the order A, B further down shows
  // sorting by Sequence and not by insertion.
  job.Exec("INSERT INTO PackQueues (JobID,Sequence,Description) VALUES (" + job.Job() + ",2,'B'),(" +
           job.Job() + ",1,'A')");
  // Read once per job state: rows added behind the back end's back show after a reset.
  EXPECT_EQ(BackEnd().GetQueueList().size(), 1u);
  BackEnd().ResetJobState();
  const std::vector<CString> list = BackEnd().GetQueueList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(BackEnd().GetQueueName(list[1]), CString(u"A"));
  EXPECT_EQ(BackEnd().GetQueueName(list[2]), CString(u"B"));

  job.Statements();
  const int64_t before = job.Statements();
  EXPECT_EQ(BackEnd().GetQueueName(CString()), CString(u"[default]"));
  // The 1 is the SHOW itself: the default queue's name needs no query.
  EXPECT_EQ(job.Statements() - before, 1);
  const auto& missing = BackEnd().GetQueueRecord(CObjectID(u"999999999"));
  EXPECT_TRUE(missing.description.IsEmpty() && missing.packSet.IsEmpty());
  // The missing record has been asked for once by now. Asking again costs no statement, so the
  // empty answer is remembered as well.
  const int64_t afterMissing = job.Statements();
  BackEnd().GetQueueRecord(CObjectID(u"999999999"));
  EXPECT_EQ(job.Statements() - afterMissing, 1);

  const CString added = BackEnd().AddQueue(u"C", u"12");
  EXPECT_EQ(BackEnd().GetQueueList().back(), added);
  // The existing queues have sequences 1 and 2, so the new one gets 3 and stands last in the list.
  EXPECT_EQ(job.Probe("SELECT Sequence FROM PackQueues WHERE PackQueueID=" + CStringToUtf8(added)), "3");
  EXPECT_EQ(BackEnd().GetQueuePackSet(added), CString(u"12"));
}

TEST_F(SqlQueueState, TheSortIsInsertedThenUpdatedAndReadBack) {
  CQueueSort sort;
  // The braces and the non-ASCII letters check that the field name passes through the connection's
  // character set unchanged in both directions.
  sort.keys[0] = CObjectsSortKey{256, 1, u"{größe}", false};
  sort.keys[1] = CObjectsSortKey{2, 0, u"", true};
  BackEnd().SetQueueSort(sort);
  const std::string row =
      "SELECT CONCAT_WS(',',Sort1Type,Sort1By,Sort1Field,Sort1Ascending) FROM PackQueueSorts WHERE "
      "JobID=" +
      job.Job();
  // CONCAT_WS skips NULL parts, so a column left unwritten would shorten this string.
  EXPECT_EQ(job.Probe(row), "256,1,{größe},0");
  sort.keys[0].Ascending = true;
  BackEnd().SetQueueSort(sort);
  EXPECT_EQ(job.Probe("SELECT COUNT(*) FROM PackQueueSorts WHERE JobID=" + job.Job()), "1");
  EXPECT_EQ(job.Probe(row), "256,1,{größe},1");

  // Writes a second key of 300 and 7 past the back end. After the reset it reads back as 0 and 0,
  // while the first key keeps its values.
  job.Exec("UPDATE PackQueueSorts SET Sort2Type=300,Sort2By=7 WHERE JobID=" + job.Job());
  BackEnd().ResetJobState();
  const CQueueSort& read = BackEnd().GetQueueSort();
  EXPECT_EQ(read.keys[0], (CObjectsSortKey{256, 1, u"{größe}", true}));
  EXPECT_EQ(read.keys[1].Type, 0);
  EXPECT_EQ(read.keys[1].By, 0);
  // One event for each SetQueueSort; the reset and the read add none.
  EXPECT_EQ(job.log.Take(), (std::vector<std::string>{"sort", "sort"}));
}

}  // namespace
