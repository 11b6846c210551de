// Jobs of an order and of images, their lists, removal and completion, and event records.
#include "lwfixture.h"

namespace lwtest {
namespace {

enum : int {
  kPrintsRequested = 43,
  kWorkCompletionFlag = 82,
  kWorkNumber = 124,
  kEventType = 150,
  kQuantity = 247
};

class JobTest : public LwTest {
 protected:
  // As with images, the library must run before the batch is made. The order that comes with the
  // batch is the one the jobs are expected under.
  void SetUp() override {
    LwTest::SetUp();
    batch = NewBatch();
    order = List(batch, OrderSection).front();
  }
  // Gives a batch an older record version, which the interface itself offers no call for in these
  // tests, so that version checks can be reached.
  void SetVersion(HBATCH b, unsigned major, unsigned minor) {
    ASSERT_EQ(0, mirror->SetVersion(R(b), VexaVersion(major, minor)));
  }

  HBATCH batch = nullptr;
  _HVEXA* order = nullptr;
};

TEST_F(JobTest, AddImageJobBuildsTheChainOnceAndHandsBackWhatExists) {
  HIMAGE first = NewImage(batch, "a.jpg"), second = NewImage(batch, "b.jpg");
  HJOB job = nullptr;
  // One call builds three levels: a batch work, an order work under the order and a frame work
  // under the image. The returned job is the frame work.
  ASSERT_EQ(0, AddImageJob(first, 1, 3, 1024, 2, &job));
  ASSERT_EQ(1u, List(batch, BatchWorkRecord).size());
  ASSERT_EQ(1u, List(order, OrderWorkRecord).size());
  ASSERT_EQ(1u, List(first, FrameWorkRecord).size());
  _HVEXA* batchWork = List(batch, BatchWorkRecord).front();
  _HVEXA* orderWork = List(order, OrderWorkRecord).front();
  EXPECT_EQ(List(first, FrameWorkRecord).front(), R(job));
  // Quantity and batch work number are repeated on the order work and the frame work; the shared
  // number is what ties them to their batch work.
  for (const void* work : {static_cast<const void*>(orderWork), static_cast<const void*>(job)}) {
    EXPECT_EQ(2, Int(work, kQuantity));
    EXPECT_EQ(2, Int(work, kPrintsRequested));
    EXPECT_EQ(Int(batchWork, kWorkNumber), Int(work, kWorkNumber));
  }

  HJOB other = nullptr;
  // Equal parameters on another image reuse the batch work and the order work, so only a frame
  // work is added.
  ASSERT_EQ(0, AddImageJob(second, 1, 3, 1024, 2, &other));
  EXPECT_EQ(1u, List(batch, BatchWorkRecord).size());
  EXPECT_EQ(1u, List(order, OrderWorkRecord).size());
  EXPECT_EQ(Int(orderWork, kWorkNumber), Int(other, kWorkNumber));

  // Repeating a call for the same image returns the existing handle, so the batch still has two
  // frame works for its two images.
  HJOB again = nullptr;
  ASSERT_EQ(0, AddImageJob(first, 1, 3, 1024, 2, &again));
  EXPECT_EQ(job, again);
  EXPECT_EQ(2u, List(batch, FrameWorkRecord).size());
}

TEST_F(JobTest, JobParametersMustFitTheWorkType) {
  HIMAGE image = NewImage(batch);
  // Starts as a non-null value to show that a refused call sets the handle to null.
  HJOB job = reinterpret_cast<HJOB>(this);
  EXPECT_EQ(301, AddImageJob(image, 1, 3, 1024, 0, &job));
  EXPECT_EQ(nullptr, job);
  EXPECT_EQ(301, AddImageJob(image, 2, -1, 1024, 1, &job));
  EXPECT_EQ(301, AddOrderJob(batch, 5, 0, 0, 0, &job));
  // The parameters are checked before anything is created, so three refusals leave no batch work
  // behind.
  EXPECT_TRUE(List(batch, BatchWorkRecord).empty());
  // Work type 7 takes -1, -1 and quantity 0, while type 1 was refused with quantity 0 above.
  EXPECT_EQ(0, AddImageJob(image, 7, -1, -1, 0, &job));
  EXPECT_NE(nullptr, job);
  EXPECT_EQ(600, AddImageJob(reinterpret_cast<HIMAGE>(batch), 1, 3, 1024, 1, &job));
}

TEST_F(JobTest, AddOrderJobReusesItsOrderWork) {
  HJOB first = nullptr, second = nullptr;
  ASSERT_EQ(0, AddOrderJob(batch, 1, 3, 1024, 2, &first));
  ASSERT_EQ(0, AddOrderJob(batch, 1, 3, 1024, 2, &second));
  EXPECT_EQ(first, second);
  EXPECT_EQ(1u, List(order, OrderWorkRecord).size());
  HJOB third = nullptr;
  ASSERT_EQ(0, AddOrderJob(batch, 1, 3, 1024, 4, &third));  // another quantity, the same batch work
  EXPECT_NE(first, third);
  EXPECT_EQ(1u, List(batch, BatchWorkRecord).size());

  HBATCH bare = NewBatch();
  _HVEXA* only = List(bare, OrderSection).front();
  ASSERT_EQ(0, mirror->DeleteRecord(only));
  // Unlike AddImage, AddOrderJob does not create a missing order but answers 401.
  EXPECT_EQ(401, AddOrderJob(bare, 1, 3, 1024, 2, &first));
  HBATCH old = NewBatch();
  // The fixture supplies 4.1 definition files, so the batch can be read and the refusal with 101
  // concerns its version.
  SetVersion(old, 4, 1);
  EXPECT_EQ(101, AddOrderJob(old, 1, 3, 1024, 2, &first));
  EXPECT_EQ(100, AddOrderJob(reinterpret_cast<HBATCH>(order), 1, 3, 1024, 2, &first));
}

TEST_F(JobTest, JobAndImageLists) {
  HBATCH bare = NewBatch();
  _HVEXA* only = List(bare, OrderSection).front();
  ASSERT_EQ(0, mirror->DeleteRecord(only));
  HJOB jobs[4] = {};
  unsigned count = 9;
  // A batch without an order is no error here: the list is empty, and the preset 9 shows that the
  // count is really written.
  EXPECT_EQ(0, GetJobList(bare, 0, jobs, 4, &count));
  EXPECT_EQ(0u, count);
  EXPECT_TRUE(LogHas("\t...success"));

  HIMAGE image = NewImage(batch);
  HJOB job = nullptr;
  ASSERT_EQ(0, AddImageJob(image, 1, 3, 1024, 2, &job));
  HJOB orderJob = nullptr;
  ASSERT_EQ(0, AddOrderJob(batch, 7, -1, -1, 0, &orderJob));
  EXPECT_EQ(0, GetJobList(batch, 0, jobs, 4, &count));  // every work type
  EXPECT_EQ((std::vector<HJOB>{job, orderJob}), std::vector<HJOB>(jobs, jobs + count));
  EXPECT_EQ(0, GetJobList(batch, 1, jobs, 4, &count));
  // The second slot held the order job from the call before, so null proves that unused slots are
  // cleared.
  EXPECT_EQ((std::vector<HJOB>{job, nullptr}), std::vector<HJOB>(jobs, jobs + 2));
  // A list that is too short gives 6 and clears the array, but the count reports the 2 entries
  // needed, so a caller can ask again with enough room.
  EXPECT_EQ(6, GetJobList(batch, 0, jobs, 1, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(nullptr, jobs[0]);
  HIMAGE images[2] = {};
  EXPECT_EQ(6, GetJobImageList(job, images, 0, &count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(0, GetJobImageList(job, images, 2, &count));
  EXPECT_EQ(image, images[0]);
  EXPECT_EQ(300, GetJobImageList(reinterpret_cast<HJOB>(batch), images, 2, &count));
}

TEST_F(JobTest, RemoveAndFinish) {
  HIMAGE image = NewImage(batch);
  HJOB job = nullptr;
  ASSERT_EQ(0, AddImageJob(image, 1, 3, 1024, 2, &job));
  const fs::path file = folders.Dir("Data") / (std::to_string(BatchNumber(batch)) + ".b00");
  // With the batch file deleted, its return after FinishJob proves that the call stores the batch
  // and does not just change it in memory.
  fs::remove(file);
  EXPECT_EQ(0, FinishJob(&job));
  EXPECT_EQ(1, Int(job, kWorkCompletionFlag));
  EXPECT_TRUE(fs::exists(file));

  HEVENT event = nullptr;
  ASSERT_EQ(0, AddBatchEvent(batch, 3, u"E1", nullptr, &event));
  // An event is a valid record but no job, so both functions have to check the kind of record and
  // answer 300.
  HJOB notAJob = reinterpret_cast<HJOB>(event);
  EXPECT_EQ(300, RemoveJob(&notAJob));
  EXPECT_EQ(300, FinishJob(&notAJob));
  EXPECT_EQ(0, RemoveJob(&job));
}

TEST_F(JobTest, EventsOfTheBatchAndItsOrder) {
  HEVENT event = reinterpret_cast<HEVENT>(this);
  // These types are refused for a batch with 201, whereas 3 is accepted below and 14 for an order.
  for (int type : {2, 15, 1, 0}) EXPECT_EQ(201, AddBatchEvent(batch, type, u"c", u"t", &event)) << type;
  ASSERT_EQ(0, AddBatchEvent(batch, 3, u"E17", nullptr, &event));
  EXPECT_EQ(3, Int(event, kEventType));
  EXPECT_EQ("E17", Text(event, 250));
  // A null text leaves its attribute out instead of storing an empty one.
  EXPECT_EQ("<none>", Text(event, 251));
  HEVENT orderEvent = nullptr;
  ASSERT_EQ(0, AddOrderEvent(batch, 14, nullptr, u"made over", &orderEvent));
  EXPECT_EQ("made over", Text(orderEvent, 251));
  EXPECT_EQ(order, mirror->GetParent(R(orderEvent)));

  HEVENT events[8] = {};
  unsigned count = 0;
  ASSERT_EQ(0, GetBatchEventList(batch, events, 8, &count));
  // The new event is expected last, whatever number of events the batch already had.
  EXPECT_EQ(event, events[count - 1]);
  EXPECT_EQ(6, GetOrderEventList(batch, events, 0, &count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(100, GetOrderEventList(reinterpret_cast<HBATCH>(order), events, 8, &count));
}

}  // namespace
}  // namespace lwtest
