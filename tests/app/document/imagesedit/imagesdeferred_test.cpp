// Deferred adjustments of database images, with the test driving the deferred-write timer.
#include <gtest/gtest.h>

#include <vector>

#include "document/chromakey.h"
#include "imageseditfixture.h"
#include "win32/testhooks.h"

namespace {

// Records each requested delay and never expires by itself, so the tests decide through Tick when
// queued writes run.
class ImgDeferTimer : public CDeferredWriteTimer {
 public:
  uintptr_t Set(unsigned elapseMs) override {
    armed.push_back(elapseMs);
    // Each arming gets the same id. Kill ignores it and leaves the list alone, so armed also keeps
    // the delays of timers that were cancelled.
    return 1;
  }
  void Kill(uintptr_t) override {}
  std::vector<unsigned> armed;
};

// The clock stands still unless a test adds to it. SetUp does not reset it, so a test may rely on
// differences but not on the absolute count.
DWORD g_imgDeferTicks = 1000;
DWORD ImgDeferTicks() { return g_imgDeferTicks; }

class ImagesDeferredTest : public ImagesEditTest {
 protected:
  // The timer, the clock and the hook are static, not part of one document. They go in before the
  // base SetUp, so that anything it causes to be queued already meets them.
  void SetUp() override {
    CTheDocumentSQL::SetDeferredWriteTimer(&timer);
    win32::SetTickCountForTesting(&ImgDeferTicks);
    // The hook captures the fixture, so it has to be taken out before the fixture is destroyed;
    // TearDown does that.
    CTheDocumentSQL::SetImageWriteErrorHook(
        [this](const CString& message) { reports.push_back(Text(message)); });
    ImagesEditTest::SetUp();
    // After a failed or skipped base SetUp there may be no document for Impl() to reach.
    if (HasFatalFailure() || IsSkipped()) return;
    // The match table is read once here, so that a tick executes only the image writes.
    Impl().GetMatchCache();
  }
  // The base goes first, because closing a job writes what is queued and may still need the timer,
  // the clock and the error hook. These are then removed in the reverse order of SetUp.
  void TearDown() override {
    ImagesEditTest::TearDown();
    CTheDocumentSQL::SetImageWriteErrorHook(nullptr);
    win32::SetTickCountForTesting(nullptr);
    CTheDocumentSQL::SetDeferredWriteTimer(nullptr);
  }
  // One expiry of the timer.
  void Tick() { CTheDocumentSQL::DeferredWriteTimerProc(); }
  // Ends only when the queue is empty. A refused write stays queued, so a test that expects a
  // failure must call Tick itself instead of this loop.
  void FlushAll() {
    while (Impl().HasPendingImageWrites()) Tick();
  }
  // The columns are pasted in as raw SQL, so expressions such as ROUND(CropX,2) work too.
  // CONCAT_WS skips nulls: a null column vanishes from the result.
  std::string Column(const CObjectID& id, const std::string& columns) {
    return Probe("SELECT CONCAT_WS(',', " + columns + ") FROM Images WHERE ImageID=" + Text(id));
  }
  // Rounding keeps floating-point noise out of the comparison. CONCAT_WS itself does not return
  // null here, so "NULL" means that the image has no row for this view.
  std::string ViewRow(const CObjectID& id, const CObjectID& view) {
    return Probe(
        "SELECT CONCAT_WS(',',ROUND(CropX,2),ROUND(CropY,2),ROUND(Scale,2)) FROM ImageViews WHERE ImageID=" +
        Text(id) + " AND ImageViewID=" + Text(view));
  }

  ImgDeferTimer timer;
  std::vector<std::string> reports;
};

TEST_F(ImagesDeferredTest, TenColourCorrectionsGiveTenEventsAndOneWriteOfTheLast) {
  const CObjectID id = AddImage("Type,Number", "-2,1");
  // Loaded beforehand, so that reading the record does not count among the executions measured
  // below.
  Impl().LoadImageRecord(id);
  events.log.clear();
  const int64_t before = Executions();
  for (int i = 1; i <= 10; ++i) Impl().SetImageColorCorrect(id, CColorCorrect(i, 0, 0, 0, 0, -i));
  EXPECT_EQ(Executions() - before, 0);
  std::string want;
  // The event carries index -1 although the row has Number 1, and it is marked deferred because
  // the row is not written yet.
  for (int i = 0; i < 10; ++i) want += "colour " + Text(id) + " -1 deferred;";
  EXPECT_EQ(events.log, want);
  EXPECT_EQ(timer.armed.back(), 100u);
  // The getter already answers with the last queued value while the table still holds the former
  // one.
  EXPECT_EQ(Impl().GetImageColorCorrect(id), CColorCorrect(10, 0, 0, 0, 0, -10));

  events.log.clear();
  const int64_t beforeTick = Executions();
  Tick();
  // Ten queued changes of the same kind collapse into one statement that carries the values of the
  // tenth.
  EXPECT_EQ(Executions() - beforeTick, 1);
  EXPECT_EQ(Column(id, "CcRed,CcSaturation"), "10,-10");
  EXPECT_FALSE(Impl().HasPendingImageWrites());
  EXPECT_EQ(events.log, "");  // the replay announces nothing
}

TEST_F(ImagesDeferredTest, TheProcessedFormsFollowColourKeyAndRotationAtOnceAndNotOnTheReplay) {
  std::string calls;
  CTheDocumentSQL::ImageServices services;
  // Answering true for every image lets the adjustments reach adjustProcessed, which notes the
  // part it was called with.
  services.hasProcessed = [](CTheDocumentSQL&, const CString&) { return true; };
  services.adjustProcessed = [&calls](CTheDocumentSQL&, const CString&, int part) {
    calls += std::to_string(part) + ";";
  };
  CTheDocumentSQL::SetImageServices(services);
  const CObjectID id = AddImage();
  Impl().SetImageCropScale(id, CCropScale(0.1, 0, 1), CString());
  Impl().SetImageColorCorrect(id, CColorCorrect(1, 0, 0, 0, 0, 0));
  Impl().SetImageChromaKey(id, CChromaKey());
  Impl().SetImageRotation(id, 10);
  Impl().SetImageMarks(id, CImageMark(), CImageMark(), CImageMark());
  // Five setters ran but three calls are expected, and they come before any tick, so they belong
  // to the setters and not to the writes.
  EXPECT_EQ(calls, "4;8;16;");
  FlushAll();
  // A second round of calls during the flush would apply the same adjustment twice.
  EXPECT_EQ(calls, "4;8;16;");
}

// The change is added to the stored angle, and a sum outside the range is dropped whole, not
// clamped: 850 + 100 = 950 leaves 850, while 850 + 40 = 890 is taken.
TEST_F(ImagesDeferredTest, RotationChangesReachingNineHundredAreIgnored) {
  struct {
    int start, change, want;
    bool announced;
  } cases[] = {{850, 100, 850, false}, {850, 40, 890, true}, {-850, -60, -850, false}, {0, -899, -899, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.change));
    const CObjectID id = AddImage("Type,Rotate", "-2," + std::to_string(c.start));
    Impl().LoadImageRecord(id);
    events.log.clear();
    Impl().SetImageRotation(id, c.change);
    EXPECT_EQ(Impl().GetImageRotation(id), c.want);
    EXPECT_EQ(events.log, c.announced ? "rotation " + Text(id) + " -1 deferred;" : "");
    FlushAll();
    EXPECT_EQ(Column(id, "Rotate"), std::to_string(c.want));
  }
}

TEST_F(ImagesDeferredTest, AnIdentityViewCropDeletesItsRowAndATrimKeepsIt) {
  const CObjectID id = AddImage();
  const CObjectID view = Impl().AddImageView(u"Wallet");
  events.log.clear();
  Impl().SetImageViewCropScale(id, view, CCropScale(0.2, 0.1, 1.5));
  // One call announces two events, the view first and then the crop, and both name the view.
  EXPECT_EQ(events.log, "view " + Text(id) + " -1 deferred view " + Text(view) + ";crop " + Text(id) +
                            " -1 deferred view " + Text(view) + ";");
  FlushAll();
  EXPECT_EQ(ViewRow(id, view), "0.20,0.10,1.50");

  // A default crop is offset 0,0 at scale 1. It changes nothing, so the row is deleted instead of
  // being stored.
  Impl().SetImageViewCropScale(id, view, CCropScale());
  FlushAll();
  EXPECT_EQ(ViewRow(id, view), "NULL");

  CCropScale trimmed;
  // The numbers are still those of the identity; the flag alone makes the crop worth a row.
  trimmed.Flag = true;
  Impl().SetImageViewCropScale(id, view, trimmed);
  FlushAll();
  EXPECT_EQ(ViewRow(id, view), "0.00,0.00,1.00");
}

TEST_F(ImagesDeferredTest, AViewCropIsStoredRelativeToTheImagesOwn) {
  const CObjectID id = AddImage("Type,CropX,CropY,Scale", "-2,0.1,0,2");
  const CObjectID view = Impl().AddImageView(u"Pass");
  // This setter takes the resulting crop and stores the difference to the image's own: 0.3 - 0.1 =
  // 0.2, 0.2 - 0 = 0.2, and for the scale 3 / 2 = 1.5.
  Impl().SetImageCropScale(id, CCropScale(0.3, 0.2, 3), view);
  FlushAll();
  EXPECT_EQ(ViewRow(id, view), "0.20,0.20,1.50");
  EXPECT_EQ(Column(id, "ROUND(CropX,2),ROUND(Scale,2)"), "0.10,2.00");
}

TEST_F(ImagesDeferredTest, AdjustingAViewMovesThatViewAndLeavesOutOfRangeCropsAlone) {
  const CObjectID a = AddImage("Type,CropX", "-2,0.5"), b = AddImage("Type,CropX", "-2,-0.5");
  const CObjectID view = Impl().AddImageView(u"Wallet");
  Impl().SetImageViewCropScale(a, view, CCropScale(0.2, 0, 1));
  Impl().SetImageViewCropScale(b, view, CCropScale(1.45, 0, 1));
  FlushAll();

  CCropScale delta;
  // The other members keep their defaults, and scale 1 leaves the scale as it is.
  delta.CropX = 0.1;
  Impl().AdjustImagesViewCropScale({a, b}, view, delta);
  FlushAll();
  EXPECT_EQ(ViewRow(a, view), "0.30,0.00,1.00");
  // Adding 0.1 would give 1.55, or 1.05 together with the image's own -0.5. The crop stays at 1.45
  // and is not clamped, and the other image of the same call is still moved from 0.2 to 0.3.
  EXPECT_EQ(ViewRow(b, view), "1.45,0.00,1.00");
  // The images' own crops stay as they were.
  EXPECT_EQ(Column(a, "ROUND(CropX,2)"), "0.50");
  EXPECT_EQ(Column(b, "ROUND(CropX,2)"), "-0.50");

  // An empty view adjusts the images' own crops.
  Impl().AdjustImagesViewCropScale({a}, CString(), delta);
  FlushAll();
  EXPECT_EQ(Column(a, "ROUND(CropX,2)"), "0.60");
}

TEST_F(ImagesDeferredTest, AChromaKeyRowIsKeptUnlessTheKeyIsOffAndEmpty) {
  const CObjectID id = AddImage();
  CChromaKey key;
  key.Mode = 1;
  key.Profile = "studio";
  Impl().SetImageChromaKey(id, key);
  FlushAll();
  EXPECT_EQ(Probe("SELECT IsOn FROM ImageChromaKeys WHERE ImageID=" + Text(id)), "0");
  // Dropping the record makes the next getter read the database, which shows that the profile was
  // stored and not just cached.
  Impl().DropImageRecord(id);
  EXPECT_EQ(Impl().GetImageChromaKey(id).Profile, CStringA("studio"));

  Impl().SetImageChromaKey(id, CChromaKey());
  FlushAll();
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageChromaKeys WHERE ImageID=" + Text(id)), "0");
}

TEST_F(ImagesDeferredTest, ClosingTheJobWritesWhatIsQueued) {
  const CObjectID id = AddImage();
  Impl().SetImageRotation(id, 30);
  CImageMark head{0.25, true};
  Impl().SetImageMarks(id, head, CImageMark(), CImageMark());
  // The old value is still in the row, so the write seen after closing comes from CloseDocument;
  // no tick runs in this test.
  EXPECT_EQ(Column(id, "Rotate"), "0");
  ASSERT_TRUE(Impl().CloseDocument());
  EXPECT_EQ(Column(id, "Rotate"), "30");
  // IFNULL is needed because CONCAT_WS would silently leave out a null Feet. A mark that is not
  // set is stored as null.
  EXPECT_EQ(Probe("SELECT CONCAT_WS(',',Head,IFNULL(Feet,'none')) FROM ImageMarks WHERE ImageID=" + Text(id)),
            "0.25,none");
}

TEST_F(ImagesDeferredTest, AFailingFlushIsReportedOnceStaysQueuedAndIsTriedAgainLater) {
  const CObjectID id = AddImage();
  RefuseWrites("BEFORE UPDATE ON Images", id);
  Impl().SetImageColorCorrect(id, CColorCorrect(5, 0, 0, 0, 0, 0));
  // The failure has to end in the error hook and must not leave the timer procedure as an
  // exception.
  EXPECT_NO_THROW(Tick());
  EXPECT_NO_THROW(Tick());
  g_imgDeferTicks += 50;
  EXPECT_NO_THROW(Tick());
  // Three ticks within 50 ms of the first failure give a single report.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("refused by the test"), std::string::npos);
  EXPECT_TRUE(Impl().HasPendingImageWrites());
  EXPECT_TRUE(Impl().GetDeferredMode());
  EXPECT_TRUE(CTheDocumentSQL::IsPending(&Impl()));
  // After the failure the last delay asked for is 10 ms, not the 100 ms of a fresh change.
  EXPECT_EQ(timer.armed.back(), 10u);

  // Once the server takes it again, the next try after the pause writes it.
  DropRefusal();
  // Now 1050 ms have passed since the failure, which is beyond the pause, so this tick writes the
  // value that stayed queued.
  g_imgDeferTicks += 1000;
  Tick();
  EXPECT_FALSE(Impl().HasPendingImageWrites());
  EXPECT_EQ(Column(id, "CcRed"), "5");
}

}  // namespace
