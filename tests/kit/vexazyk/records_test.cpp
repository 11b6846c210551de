// Record operations: creation with numbers, counters and events, removal by marking, completion,
// comparison and event clean-up.
#include "zykfixture.h"

namespace zyktest {
namespace {

using Records = ZykTest;

// The batch number comes from the server, fetched with a single request. A loaded event is written
// along with the batch; it has no list of produced jobs, since none exists yet.
TEST_F(Records, NewBatchHasPoolNumberCountersAndOneLoadedEvent) {
  _HVEXA* batch = Batch();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(Int(batch, kBatchNumber), 123456);
  EXPECT_EQ(Int(batch, kSequence), 1);
  EXPECT_EQ(Int(batch, kNumberOfOrders), 0);
  EXPECT_EQ(Int(batch, kNumberOfFilmRolls), 0);
  EXPECT_EQ(Int(batch, kWorkNumbersAssigned), 0);
  const auto events = List(batch, BatchEventRecord);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Int(events[0], kSequence), 1);
  EXPECT_EQ(Int(events[0], kEventType), 1);
  EXPECT_EQ(Text(events[0], kVexaVersion), "Vexa 4.2");
  EXPECT_EQ(Int(events[0], 27), 5);  // machine number from the engine's options
  EXPECT_FALSE(Has(events[0], kWorkNumbersProduced));
  EXPECT_EQ(callback.Requests("RI").size(), 1u);
}

// The number is fetched from the server, so without one the creation fails. It must leave no
// half-made batch in the engine, and the handle, deliberately not null before the call, must come
// back as null.
TEST_F(Records, NoBatchNumberMeansNoBatch) {
  StopServer();
  _HVEXA* batch = reinterpret_cast<_HVEXA*>(1);
  EXPECT_NE(ZykRecords::CreateBatch(*driver, *client, batch), 0);
  EXPECT_EQ(batch, nullptr);
  EXPECT_TRUE(List(nullptr, BatchSection).empty());
}

// Removing a job only marks it, so its number stays taken. Jobs 1, 2 and 3 exist, 2 is removed,
// and the next one is 4.
TEST_F(Records, WorkNumbersClimbAndAreNotReusedAfterRemoval) {
  _HVEXA* batch = Batch();
  std::vector<_HVEXA*> works;
  for (int expected : {1, 2, 3}) {
    int number = 0;
    works.push_back(BatchWork(batch, 1, &number));
    EXPECT_EQ(number, expected);
  }
  EXPECT_EQ(Int(batch, kWorkNumbersAssigned), 3);
  // The call sets the handle it is given to null, so it gets a copy, and works[1] can still be
  // used to read the mark.
  _HVEXA* removed = works[1];
  ASSERT_EQ(0, ZykRecords::RemoveWorkRecord(*driver, removed));
  EXPECT_EQ(removed, nullptr);
  EXPECT_TRUE(Flag(works[1], kRemoved));
  int number = 0;
  BatchWork(batch, 1, &number);
  EXPECT_EQ(number, 4);

  // A work record deleted for good must not give its live neighbour's number away again.
  _HVEXA* last = List(batch, BatchWorkRecord).back();
  // Jobs 2, 3 and 4 remain. Counting records would give 4 again, the number of a live job; taking
  // the largest number plus one gives 5.
  ASSERT_EQ(0, driver->DeleteRecord(works[0]));
  BatchWork(batch, 1, &number);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(Int(batch, kWorkNumbersAssigned), 5);
  EXPECT_EQ(Int(last, kWorkNumber), 4);
}

// Deleting frame 1 leaves a single frame with number 2. A number made from the count would be 2
// again, so the largest one present is used and the new frame gets 3.
TEST_F(Records, FrameAfterAFrameDeletedForGoodGetsAFreshNumber) {
  _HVEXA* batch = Batch();
  _HVEXA* order = Order(batch);
  _HVEXA* first = Frame(order);
  _HVEXA* second = Frame(order);
  ASSERT_EQ(Int(second, kSequence), 2);
  ASSERT_EQ(0, driver->DeleteRecord(first));
  _HVEXA* third = Frame(order);
  EXPECT_EQ(Int(third, kSequence), 3);
  EXPECT_EQ(Int(third, 99), 3);

  // Orders likewise, with the order id built from the same number.
  _HVEXA* o2 = Order(batch);
  ASSERT_EQ(0, driver->DeleteRecord(order));
  _HVEXA* o3 = Order(batch);
  EXPECT_EQ(Text(o2, kOrderId), "123456-2");
  EXPECT_EQ(Text(o3, kOrderId), "123456-3");
  EXPECT_EQ(Text(o3, kDealerNumber), "4711");
}

// The next number follows the largest one present whatever happened to the siblings since the
// last one was handed out: marked removed, deleted, renumbered by hand, stripped of the number,
// or the whole batch cloned and reloaded.
TEST_F(Records, NumbersFollowTheLargestPresentThroughEveryChange) {
  // The largest number present is looked at anew for each frame. Follow the steps with that in
  // mind: the highest numbers are 4 (marked), 4 (after 5 was deleted), 20, 21 and then 21 twice
  // more, giving 5, 5, 21, 22, 22 and 22.
  _HVEXA* batch = Batch();
  _HVEXA* order = Order(batch);
  std::vector<_HVEXA*> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(Frame(order));
  // Each call creates a frame, so asking for the next number also uses it up and changes what the
  // following step finds.
  auto next = [&](_HVEXA* within) { return Int(Frame(within), kSequence); };

  _HVEXA* marked = frames[3];
  ASSERT_EQ(0, ZykRecords::RemoveFrame(*driver, marked));
  EXPECT_EQ(next(order), 5) << "a removed frame keeps its number";
  _HVEXA* last = List(order, FrameSection).back();
  ASSERT_EQ(0, driver->DeleteRecord(last));
  EXPECT_EQ(next(order), 5) << "the deleted top frees its number";
  ASSERT_EQ(0, driver->SetAtty(frames[0], kSequence, 20));
  EXPECT_EQ(next(order), 21) << "raised by hand";
  ASSERT_EQ(0, driver->SetAtty(frames[0], kSequence, 1));
  EXPECT_EQ(next(order), 22) << "lowered by hand: 21 is still there";
  _HVEXA* top = List(order, FrameSection).back();
  ASSERT_EQ(0, driver->DelAtty(top, kSequence));
  EXPECT_EQ(next(order), 22) << "the top lost its number";
  // A negative number on the last frame leaves 21 as the largest, so the next frame is 22 once
  // more.
  ASSERT_EQ(0, driver->SetAtty(List(order, FrameSection).back(), kSequence, -7));
  EXPECT_EQ(next(order), 22);

  _HVEXA* clone = nullptr;
  ASSERT_EQ(0, driver->CloneBatch(batch, clone));
  _HVEXA* copied = List(clone, OrderSection).front();
  // Both orders hold 22 as their largest number and lie in different batches, so each call gives
  // 23, whichever runs first.
  EXPECT_EQ(next(copied), next(order)) << "a read batch numbers on from what it holds";

  // Other kinds number on their own.
  EXPECT_EQ(Int(Order(batch), kSequence), 2);
  int number = 0;
  BatchWork(batch, 1, &number);
  BatchWork(batch, 1, &number);
  ASSERT_EQ(number, 2);
  // Raising the first job to 9 outranks the later job 2, so position doesn't matter and the next
  // number is 10.
  ASSERT_EQ(0, driver->SetAtty(List(batch, BatchWorkRecord).front(), kWorkNumber, 9));
  BatchWork(batch, 1, &number);
  EXPECT_EQ(number, 10) << "work numbers count for the batch's jobs";
}

// An order job must match a batch job in both type and number: the first call has an unknown
// number, the second a wrong type. A refused creation sets the handle to null and leaves no event
// behind. Frame jobs depend on the order job in the same way.
TEST_F(Records, OrderWorkNeedsItsBatchJob) {
  _HVEXA* batch = Batch();
  _HVEXA* order = Order(batch);
  int number = 0;
  BatchWork(batch, 1, &number);
  _HVEXA* work = reinterpret_cast<_HVEXA*>(1);
  EXPECT_EQ(ZykRecords::CreateOrderWork(*driver, order, 1, 7, work), ZYK_E_NOBATCHWORK);
  EXPECT_EQ(ZykRecords::CreateOrderWork(*driver, order, 2, number, work), ZYK_E_NOBATCHWORK);
  EXPECT_EQ(work, nullptr);
  EXPECT_TRUE(List(order, static_cast<VexaRecordID_t>(0)).empty() || List(order, OrderWorkRecord).empty());
  EXPECT_TRUE(List(order, OrderEventRecord).empty());

  _HVEXA* frame = Frame(order);
  EXPECT_EQ(ZykRecords::CreateFrameWork(*driver, frame, 1, number, work), ZYK_E_NOORDERWORK);
  EXPECT_TRUE(List(frame, FrameWorkRecord).empty());
}

// A new order job means open work, so a batch job already completed loses its flag. As the batch
// has a loaded event, the addition is also recorded in an order event of type 6, whose text names
// sequence, type and number.
TEST_F(Records, FirstOrderWorkOfALoadedBatchWritesAnOrderEvent) {
  _HVEXA* batch = Batch();
  _HVEXA* order = Order(batch);
  int number = 0;
  _HVEXA* batchWork = BatchWork(batch, 1, &number);
  ASSERT_EQ(0, driver->SetAtty(batchWork, kWorkCompletionFlag, true));
  _HVEXA* work = OrderWork(order, 1, number);
  EXPECT_EQ(Int(work, kSequence), 1);
  EXPECT_FALSE(Flag(batchWork, kWorkCompletionFlag));
  const auto events = List(order, OrderEventRecord);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Int(events[0], kEventType), 6);
  EXPECT_EQ(Text(events[0], kMessageText),
            "OrderWorkRecord added, RecordSequenceNumber=1, WorkType=1, WorkNumber=1");
  EXPECT_FALSE(Has(events[0], kVexaVersion));
}

// Jobs 1 and 2 are in the loaded event's list and 3 isn't, so the finished event names just 3. The
// list is then taken off the loaded event, since it has served its purpose of telling old work
// from new.
TEST_F(Records, FinishedEventListsOnlyJobsNotListedWhenLoaded) {
  _HVEXA* batch = Batch();
  _HVEXA* loaded = List(batch, BatchEventRecord).at(0);
  ASSERT_EQ(0, driver->SetAtty(loaded, kWorkNumbersProduced, "1,2"));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, driver->SetAtty(BatchWork(batch, 1), kWorkCompletionFlag, true));
  _HVEXA* finished = nullptr;
  ASSERT_EQ(0, ZykRecords::CreateBatchEvent(*driver, batch, 2, finished));
  EXPECT_EQ(Int(finished, kSequence), 2);
  EXPECT_EQ(Text(finished, kWorkNumbersProduced), "3");
  EXPECT_FALSE(Has(loaded, kWorkNumbersProduced));

  // A second "loaded" event lists every completed job.
  _HVEXA* again = nullptr;
  // An event of type 1 compares with nothing and takes all completed jobs, 1, 2 and 3.
  ASSERT_EQ(0, ZykRecords::CreateBatchEvent(*driver, batch, 1, again));
  EXPECT_EQ(Text(again, kWorkNumbersProduced), "1,2,3");
}

// Removing an order marks it and its jobs, lowers the batch's counters and writes a batch event
// with the reason, the order id and the text. Doing it again succeeds without a second event.
TEST_F(Records, RemoveOrderTwiceAndCountersNeverBelowZero) {
  _HVEXA* batch = Batch();
  _HVEXA* order = Order(batch);
  int number = 0;
  BatchWork(batch, 1, &number);
  _HVEXA* work = OrderWork(order, 1, number);
  ASSERT_EQ(Int(batch, kNumberOfOrders), 1);
  // Starting from zero, a further decrement would show up as a negative count.
  ASSERT_EQ(0, driver->SetAtty(batch, kNumberOfFilmRolls, 0));
  _HVEXA* handle = order;
  ASSERT_EQ(0, ZykRecords::RemoveOrder(*driver, handle, 3, 0, u"gone"));
  EXPECT_EQ(handle, nullptr);
  EXPECT_TRUE(Flag(order, kRemoved));
  EXPECT_TRUE(Flag(work, kRemoved));
  EXPECT_EQ(Int(batch, kNumberOfOrders), 0);
  EXPECT_EQ(Int(batch, kNumberOfFilmRolls), 0);
  const auto events = List(batch, BatchEventRecord);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Int(events[1], kEventType), 10);
  EXPECT_EQ(Int(events[1], 292), 3);
  EXPECT_EQ(Text(events[1], kOrderId), "123456-1");
  EXPECT_EQ(Text(events[1], kMessageText), "gone");
  EXPECT_TRUE(LogHas("ZykRecords::RemoveOrder: Succeeded"));

  // On an order already removed the call returns early: the handle keeps its value instead of
  // becoming null, and the event count stays at 2.
  handle = order;
  EXPECT_EQ(0, ZykRecords::RemoveOrder(*driver, handle, 3, 0, nullptr));
  EXPECT_EQ(handle, order);
  EXPECT_EQ(List(batch, BatchEventRecord).size(), 2u);

  _HVEXA* frame = Frame(Order(batch));
  EXPECT_EQ(ZykRecords::RemoveOrder(*driver, frame, 0, 0, nullptr), ZYK_E_NOTORDER);
  _HVEXA* invalid = kBogus;
  EXPECT_EQ(ZykRecords::RemoveOrder(*driver, invalid, 0, 0, nullptr), VEXA_E_BADHANDLE);
}

// An order job is complete when no open frame job is left, and removing the open one brings that
// about just as completing it would.
TEST_F(Records, RemovingTheLastOpenFrameJobCompletesTheOrderJob) {
  _HVEXA* batch = Batch();
  _HVEXA* order = Order(batch);
  int job = 0;
  // Four batch jobs make the job number 4, while the order job is the first in its order. Mixing
  // up number and position would therefore be noticed.
  for (int i = 0; i < 4; ++i) BatchWork(batch, 1, &job);
  ASSERT_EQ(job, 4);
  _HVEXA* orderWork = OrderWork(order, 1, job);
  _HVEXA* done = FrameWork(Frame(order), 1, job);
  _HVEXA* open = FrameWork(Frame(order), 1, job);
  // Set through the engine, so nothing is passed up yet; the check that follows confirms that the
  // order job is still open.
  ASSERT_EQ(0, driver->SetAtty(done, kWorkCompletionFlag, true));
  ASSERT_FALSE(Flag(orderWork, kWorkCompletionFlag));

  _HVEXA* handle = open;
  ASSERT_EQ(0, ZykRecords::RemoveWorkRecord(*driver, handle));
  EXPECT_TRUE(Flag(open, kRemoved));
  EXPECT_TRUE(Flag(orderWork, kWorkCompletionFlag));
  EXPECT_TRUE(List(order, OrderEventRecord).size() >= 1);  // the order-work event of the loaded batch

  _HVEXA* notWork = order;
  EXPECT_EQ(ZykRecords::RemoveWorkRecord(*driver, notWork), ZYK_E_NOTWORK);
}

// Removal follows the job number down from the batch job to the order and frame jobs, and one
// event in the batch records it.
TEST_F(Records, RemovingABatchJobRemovesItsOrderAndFrameJobs) {
  _HVEXA* batch = Batch();
  _HVEXA* order = Order(batch);
  int job = 0;
  _HVEXA* batchWork = BatchWork(batch, 1, &job);
  _HVEXA* orderWork = OrderWork(order, 1, job);
  _HVEXA* frame = Frame(order);
  _HVEXA* frameWork = FrameWork(frame, 1, job);
  _HVEXA* handle = batchWork;
  ASSERT_EQ(0, ZykRecords::RemoveWorkRecord(*driver, handle));
  EXPECT_TRUE(Flag(orderWork, kRemoved));
  EXPECT_TRUE(Flag(frameWork, kRemoved));
  const auto events = List(batch, BatchEventRecord);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(Text(events[1], kMessageText), "WorkRecord removed (WorkNumber=1, WorkType=1)");

  // Removing the only frame brings the order's frame count from 1 to 0.
  _HVEXA* f = frame;
  ASSERT_EQ(0, ZykRecords::RemoveFrame(*driver, f));
  EXPECT_EQ(Int(order, kNumberOfFrames), 0);
  EXPECT_EQ(Int(order, 296), 0);
}

// The return value says whether the comparison could be made; a difference is reported in the list
// while the call still returns 0. The list is emptied at the start, hence the stale entry.
TEST_F(Records, CompareReportsTheFirstDifference) {
  _HVEXA* batch = Batch();
  std::vector<std::string> out{"stale"};
  EXPECT_EQ(0, ZykRecords::Compare(*driver, batch, batch, {}, out));
  EXPECT_TRUE(out.empty());

  _HVEXA* a = Frame(Order(batch));
  _HVEXA* b = Frame(Order(batch));
  ASSERT_EQ(0, driver->SetAtty(a, kImageID, "a.jpg"));
  ASSERT_EQ(0, driver->SetAtty(b, kImageID, "b.jpg"));
  // Both frames get the same number, so the image name is the difference left to find.
  ASSERT_EQ(0, driver->SetAtty(b, kSequence, 1));
  EXPECT_EQ(0, ZykRecords::Compare(*driver, a, b, {kImageID}, out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(0, ZykRecords::Compare(*driver, a, b, {}, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0],
            "Error: Different AttyValues for AttyID 48\n   AttyValue1: a.jpg\n   AttyValue2: b.jpg\n   " +
                driver->ToStringID(a) + "\n   " + driver->ToStringID(b));

  // Gives b the opposite of whatever a's bit is, so the test doesn't depend on how a's bit was
  // left.
  ASSERT_EQ(0, driver->SetAttyModifyBit(
                   b, kImageID, ![&] {
                     bool on = false;
                     driver->GetAttyModifyBit(a, kImageID, on);
                     return on;
                   }()));
  // Ignoring an attribute leaves out its value only: its modify bit is still compared.
  EXPECT_EQ(0, ZykRecords::Compare(*driver, a, b, {kImageID}, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rfind("Error: Different ModifyBit for AttyID 48\n   ", 0), 0u);

  EXPECT_EQ(ZykRecords::Compare(*driver, nullptr, a, {}, out), ZYK_E_FIRSTNOKIND);
  EXPECT_EQ(ZykRecords::Compare(*driver, a, nullptr, {}, out), ZYK_E_SECONDNOKIND);
  // Records of different kinds aren't compared at all.
  EXPECT_EQ(ZykRecords::Compare(*driver, a, batch, {}, out), ZYK_E_NOTWORK);

  // With the numbers and counters ignored, what remains is the children: the first batch has two
  // orders beside its event, the second has just the event.
  _HVEXA* other = Batch();
  EXPECT_EQ(0, ZykRecords::Compare(*driver, batch, other,
                                   {kBatchNumber, kNumberOfOrders, kNumberOfFilmRolls, 72, 224}, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rfind("Error: Different ChildRecord count\n   ", 0), 0u) << out[0];
}

// A missing section is refused before the record is changed, which the attribute lists before and
// after confirm. The null pointer is logged as <NULL>.
TEST_F(Records, CompleteRecordWithoutSectionAndDeletingEvents) {
  _HVEXA* batch = Batch();
  std::vector<int> before;
  driver->GetAttyList(batch, before);
  EXPECT_EQ(ZykRecords::CompleteRecord(*driver, batch, nullptr, true), 1011);
  std::vector<int> after;
  driver->GetAttyList(batch, after);
  EXPECT_EQ(before, after);
  EXPECT_TRUE(LogHas("\tSection: <NULL>"));
  EXPECT_TRUE(LogHas("ZykRecords::CompleteRecord: Failed, ErrorCode=1011"));

  _HVEXA* event = nullptr;
  // With the loaded event this makes four. Deleting with true keeps two of them, deleting with
  // false keeps one.
  for (int type : {3, 128, 6}) ASSERT_EQ(0, ZykRecords::CreateBatchEvent(*driver, batch, type, event));
  ASSERT_EQ(0, ZykRecords::DeleteBatchEventRecords(*driver, batch, true));
  EXPECT_EQ(List(batch, BatchEventRecord).size(), 2u);
  ASSERT_EQ(0, ZykRecords::DeleteBatchEventRecords(*driver, batch, false));
  ASSERT_EQ(List(batch, BatchEventRecord).size(), 1u);
  ASSERT_EQ(0, ZykRecords::CreateBatchEvent(*driver, batch, 6, event));
  // The event that was kept has number 1, so the numbering goes on with 2 and not with 5.
  EXPECT_EQ(Int(event, kSequence), 2);
}

}  // namespace
}  // namespace zyktest
