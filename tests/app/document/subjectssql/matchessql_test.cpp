// Image matches of a database job: single-row writes, slides with their queued rows, and the
// batch writer with its failures.
#include <gtest/gtest.h>

#include "subjectssqlfixture.h"

namespace {

// Records what the back end asks for but never fires. Queued rows are thus written only when a
// test calls FlushMatchWrites or DeferredWriteTimerProc itself, which keeps the batches
// predictable.
class ManualTimer : public CDeferredWriteTimer {
 public:
  uintptr_t Set(unsigned elapse) override {
    lastElapse = elapse;
    return ++next;
  }
  void Kill(uintptr_t) override {}
  unsigned lastElapse = 0;
  uintptr_t next = 0;
};

class MatchesSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    ASSERT_TRUE(job.Open(found, "Matches"));
    CTheDocumentSQL::SetDeferredWriteTimer(&timer);
  }
  // The timer and the error hook are static, shared by all back ends, so they must be cleared
  // before this fixture's timer is destroyed. Pending rows are forgotten first, so that no queue
  // is left over for the next test. The back end is null when SetUp stopped before creating it.
  void TearDown() override {
    if (job.backEnd) job.backEnd->ForgetPendingWrites();
    CTheDocumentSQL::SetDeferredWriteTimer(nullptr);
    CTheDocumentSQL::SetMatchWriteErrorHook(nullptr);
  }
  CTheDocumentSQL& Impl() { return *job.backEnd; }
  std::vector<CObjectID> Images(int count) {
    std::vector<CObjectID> ids;
    for (int i = 0; i < count; ++i) ids.push_back(job.AddImage(u"p.jpg"));
    return ids;
  }
  // Reads through the probe connection, not the one the back end writes on. The column may be any
  // SQL expression, such as COUNT(*), which gives "0" for an image without a row.
  std::string Row(const CObjectID& image, const char* column) {
    return job.Probe(std::string("SELECT ") + column +
                     " FROM ImageMatches WHERE ImageID=" + CStringToUtf8(image));
  }

  SqlSubjectsJob job;
  ManualTimer timer;
};

TEST_F(MatchesSqlTest, SeventyQueuedImagesAreWrittenInRunsOf32_32And6) {
  const auto images = Images(70);
  const CObjectID s = Impl().AddNewItem(CString(), 0);
  // The last of the 70 images stays free, so the slide has room to move every match down by one.
  // That changes the first image, which loses its match, and the last, which gains one.
  for (int i = 0; i < 69; ++i) Impl().MatchImageToItem(images[i], s);
  Impl().SetMatchLocked(images[5], false);
  Impl().SetMatchPrimary(images[3], true);
  ASSERT_TRUE(Impl().ShiftMatchesDown(images[0]));
  EXPECT_EQ(timer.lastElapse, 100u);
  EXPECT_TRUE(CTheDocumentSQL::IsPending(&Impl()));
  // Nothing is written while queued: the first image still has its row.
  EXPECT_EQ(Row(images[0], "COUNT(*)"), "1");
  // The result tells whether records are still queued: after 32 and after 64 it is true, and the
  // third call writes the last 6 and returns false.
  EXPECT_TRUE(Impl().FlushMatchWrites());
  EXPECT_EQ(Row(images[0], "COUNT(*)"), "0") << "the first run deletes the now unmatched first image";
  EXPECT_EQ(Row(images[69], "COUNT(*)"), "0") << "the last image comes in the third run";
  EXPECT_TRUE(Impl().FlushMatchWrites());
  EXPECT_EQ(Row(images[69], "COUNT(*)"), "0");
  EXPECT_FALSE(Impl().FlushMatchWrites());
  EXPECT_EQ(Row(images[69], "SubjectID"), CStringToUtf8(s));
  // Flags stay with their images; only the matches moved.
  EXPECT_EQ(Row(images[3], "IsPrimary"), "1");
  // Image 3 was made primary before the slide. Had the flag travelled with its match, it would now
  // be on image 4.
  EXPECT_EQ(Row(images[4], "IsPrimary"), "0");
  // From here on the answers must come from the table. Images 1 to 69 hold the matches now, so the
  // subject still has 69.
  Impl().DropMatchCache();
  EXPECT_FALSE(Impl().IsMatched(images[0]));
  EXPECT_TRUE(Impl().IsMatchPrimary(images[3]));
  EXPECT_EQ(Impl().GetItemMatchedImages(s).size(), 69u);
}

TEST_F(MatchesSqlTest, ASlideThatWouldLoseAMatchIsRefused) {
  const auto images = Images(4);
  const CObjectID s = Impl().AddNewItem(CString(), 0);
  for (int i = 0; i < 3; ++i) Impl().MatchImageToItem(images[i], s);
  Impl().SetMatchLocked(images[2], true);
  EXPECT_FALSE(Impl().CanShiftMatchesDown(images[0])) << "the run ends at a locked match";
  EXPECT_FALSE(Impl().ShiftMatchesDown(images[0]));
  // Fills the only free image, so that all four are matched and the refusal below is about the end
  // of the list.
  Impl().MatchImageToItem(images[3], s);
  EXPECT_FALSE(Impl().ShiftMatchesDown(images[3])) << "the last image has nowhere to go";
  // A refused slide has to be turned down before it queues anything; the loop below checks that
  // all four matches are still there.
  EXPECT_FALSE(CTheDocumentSQL::IsPending(&Impl()));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Impl().IsMatchSubject(images[i]));
  Impl().UnmatchImage(images[1]);
  EXPECT_FALSE(Impl().ShiftMatchesUp(images[1])) << "the first image's match would fall off the front";
  EXPECT_TRUE(Impl().IsMatchSubject(images[0]));
}

TEST_F(MatchesSqlTest, AFailingBatchKeepsItsQueueAndTheTimerReportsItOnce) {
  const auto images = Images(3);
  const CObjectID s = Impl().AddNewItem(CString(), 0);
  Impl().MatchImageToItem(images[0], s);
  Impl().MatchImageToMiscellaneous(images[1], u"it's \\ \u00fc");
  ASSERT_TRUE(Impl().ShiftMatchesDown(images[0]));
  // Another workstation removes the subject: the queued rows now name a missing subject.
  job.probe->Execute("DELETE FROM Subjects WHERE SubjectID=" + CStringToUtf8(s));
  // A direct flush passes the database error on to its caller, whereas the timer path below hands
  // it to the hook.
  EXPECT_ANY_THROW(Impl().FlushMatchWrites());
  int reports = 0;
  CTheDocumentSQL::SetMatchWriteErrorHook([&](const CString&) { ++reports; });
  // Two timer runs over the same failing queue must give a single report, or the user would get
  // the message again on each retry.
  CTheDocumentSQL::DeferredWriteTimerProc();
  CTheDocumentSQL::DeferredWriteTimerProc();
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(CTheDocumentSQL::IsPending(&Impl())) << "the queue waits for the retry";
  EXPECT_EQ(timer.lastElapse, 10u);
  // Once the queued records no longer name the missing subject, the same queue goes through.
  Impl().UnmatchImage(images[1]);
  Impl().ClearMatchAtPosition(3);
  EXPECT_FALSE(Impl().FlushMatchWrites());
  for (const CObjectID& image : images) EXPECT_EQ(Row(image, "COUNT(*)"), "0");
}

TEST_F(MatchesSqlTest, SingleWritesAndTheirReadBack) {
  const auto images = Images(2);
  const CObjectID s = Impl().AddNewItem(CString(), 0);
  Impl().MatchImageToMiscellaneous(images[0], u"it's \\ \u00fc");
  Impl().DropMatchCache();
  EXPECT_EQ(Impl().GetMatchMiscellaneous(images[0]), CString(u"it's \\ \u00fc"));
  // Positions count from 1, so 2 means images[1]; position 3 lies past the two images and throws
  // further down.
  Impl().MatchPositionToItem(2, s);
  Impl().SetMatchLocked(images[1], true);
  Impl().SetMatchPrimary(images[1], true);
  Impl().MatchPositionToItem(2, s);
  EXPECT_EQ(Row(images[1], "CONCAT(IsLocked,IsPrimary)"), "01")
      << "a position write unlocks and keeps primary";
  Impl().UnmatchImage(images[1]);
  EXPECT_EQ(Row(images[1], "COUNT(*)"), "0");
  EXPECT_THROW(Impl().MatchPositionToItem(3, s), std::out_of_range);
  // The second image is still listed, and IsImageMatched still answers true for it, although its
  // row is gone. Neither call tells whether a match row exists.
  EXPECT_EQ(Impl().GetAllMatches(), (CIdList{images[0], images[1]}));
  EXPECT_TRUE(Impl().IsImageMatched(images[1]));
}

}  // namespace
