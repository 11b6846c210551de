/*
 * Drives the deferred writing of CTheDocumentSQL with a fake timer and fake batch writers, so no
 * test waits for real time or needs a database. ScheduleFlush arms the timer, Fire runs the timer
 * procedure by hand, and the procedure calls the writers, which count down the queued batches and
 * log what they wrote. The timer and the writers are static hooks shared by the back ends, so they
 * are set before a test and cleared after it.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/sql/mysql.h"
#include "document/thedocumentsql.h"

namespace {

// Stands in for the thread timer: records what is armed and fires on demand.
class FakeTimer : public CDeferredWriteTimer {
 public:
  uintptr_t Set(unsigned elapseMs) override {
    // Ids start at 1, which leaves 0 free to mean that no timer is armed.
    armed = ++lastId;
    intervals.push_back(elapseMs);
    return armed;
  }
  void Kill(uintptr_t id) override {
    // Killing an id that is no longer the armed one leaves the current timer running, though the
    // call is still counted.
    if (id == armed) armed = 0;
    ++kills;
  }
  void Fire() {
    ASSERT_NE(armed, 0u);
    CTheDocumentSQL::DeferredWriteTimerProc();
  }
  uintptr_t armed = 0;
  uintptr_t lastId = 0;
  int kills = 0;
  std::vector<unsigned> intervals;
};

struct DeferredFixture : ::testing::Test {
  FakeTimer timer;
  // Batches each back end still has queued, per writer.
  std::map<CTheDocumentSQL*, int> matchBatches, imageBatches;
  std::vector<std::pair<char, CTheDocumentSQL*>> written;

  // The lambdas capture this, and the hooks outlive the fixture, so TearDown has to remove them.
  void SetUp() override {
    CTheDocumentSQL::SetDeferredWriteTimer(&timer);
    CTheDocumentSQL::SetImageMatchBatchWriter(
        [this](CTheDocumentSQL& b) { return Write('m', matchBatches, b); });
    CTheDocumentSQL::SetImageChangeBatchWriter(
        [this](CTheDocumentSQL& b) { return Write('i', imageBatches, b); });
  }
  void TearDown() override {
    CTheDocumentSQL::SetImageMatchBatchWriter(nullptr);
    CTheDocumentSQL::SetImageChangeBatchWriter(nullptr);
    CTheDocumentSQL::SetDeferredWriteTimer(nullptr);
  }
  // Plays one batch and returns true while more remain. With 2 queued the first call leaves 1 and
  // returns true, the second leaves 0 and returns false; a further call logs nothing. An unknown
  // back end starts at 0.
  bool Write(char kind, std::map<CTheDocumentSQL*, int>& batches, CTheDocumentSQL& b) {
    int& left = batches[&b];
    if (left == 0) return false;
    written.emplace_back(kind, &b);
    return --left > 0;
  }
  std::unique_ptr<CTheDocumentSQL> Make() {
    return std::make_unique<CTheDocumentSQL>(std::make_shared<sql::MySql>(), nullptr);
  }
};

TEST_F(DeferredFixture, EveryChangeRestartsTheFirstWaitThenBatchesFollowEveryTenMs) {
  auto backEnd = Make();
  matchBatches[backEnd.get()] = 2;
  imageBatches[backEnd.get()] = 1;
  backEnd->ScheduleFlush();
  backEnd->ScheduleFlush();
  EXPECT_EQ(timer.intervals, (std::vector<unsigned>{100, 100}));
  EXPECT_EQ(timer.kills, 1) << "the second change postponed the first write";
  EXPECT_TRUE(CTheDocumentSQL::IsPending(backEnd.get()));

  timer.Fire();  // one match batch; more remain, so the image writer waits
  EXPECT_EQ(written.size(), 1u);
  EXPECT_EQ(timer.intervals, (std::vector<unsigned>{100, 100, 10}));
  timer.Fire();  // the last match batch, then the image batch in the same pass
  EXPECT_EQ(written, (std::vector<std::pair<char, CTheDocumentSQL*>>{
                         {'m', backEnd.get()}, {'m', backEnd.get()}, {'i', backEnd.get()}}));
  EXPECT_FALSE(CTheDocumentSQL::IsPending(backEnd.get()));
  EXPECT_EQ(timer.armed, 0u) << "no timer once nothing is pending";
  EXPECT_EQ(timer.intervals.size(), 3u);
}

TEST_F(DeferredFixture, FlushWritesEverythingAndForgetWritesNothing) {
  auto a = Make(), b = Make();
  matchBatches[a.get()] = 3;
  imageBatches[a.get()] = 2;
  matchBatches[b.get()] = 1;
  a->ScheduleFlush();
  b->ScheduleFlush();
  a->FlushPendingWrites();
  // Three match and two image batches of a make 5; b's batch is not among them, and forgetting b
  // below must not add it.
  EXPECT_EQ(written.size(), 5u);
  EXPECT_FALSE(CTheDocumentSQL::IsPending(a.get()));
  b->ForgetPendingWrites();
  EXPECT_FALSE(CTheDocumentSQL::IsPending(b.get()));
  EXPECT_EQ(written.size(), 5u);
}

TEST_F(DeferredFixture, ADestroyedBackEndLeavesTheSetAndTheTimerStopsWithTheLast) {
  auto a = Make(), b = Make();
  matchBatches[a.get()] = 5;
  matchBatches[b.get()] = 5;
  a->ScheduleFlush();
  b->ScheduleFlush();
  // Kept only to compare addresses; it is not dereferenced once a is destroyed.
  CTheDocumentSQL* gone = a.get();
  a.reset();
  EXPECT_FALSE(CTheDocumentSQL::IsPending(gone));
  EXPECT_NE(timer.armed, 0u) << "the other back end still waits";
  timer.Fire();
  for (const auto& w : written) EXPECT_NE(w.second, gone);
  b.reset();
  EXPECT_EQ(timer.armed, 0u);
  EXPECT_EQ(CTheDocumentSQL::GetDeferredTimerId(), 0u);
}

TEST_F(DeferredFixture, AFailingWriterKeepsTheBackEndPendingWithoutATimer) {
  auto backEnd = Make();
  CTheDocumentSQL::SetImageMatchBatchWriter(
      [](CTheDocumentSQL&) -> bool { throw std::runtime_error("lost"); });
  backEnd->ScheduleFlush();
  // Calls the procedure directly instead of through Fire, to catch the exception the writer
  // throws.
  EXPECT_THROW(CTheDocumentSQL::DeferredWriteTimerProc(), std::runtime_error);
  EXPECT_TRUE(CTheDocumentSQL::IsPending(backEnd.get()));
  EXPECT_EQ(timer.armed, 0u);
  CTheDocumentSQL::SetImageMatchBatchWriter(nullptr);
  // Scheduling again must arm a new timer, because Fire fails when none is armed. With no match
  // writer and no image batches, this pass ends the waiting.
  backEnd->ScheduleFlush();
  timer.Fire();
  EXPECT_FALSE(CTheDocumentSQL::IsPending(backEnd.get()));
}

}  // namespace
