// Aspect ratios, image trims and head guides: per image type in a database job, with the ratios
// of the job's scope shown as inherited; one set in a job file, changed through its dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "../subjectssql/subjectssqlfixture.h"
#include "core/myexception.h"
#include "core/sql/mysql.h"
#include "document/documentevents.h"
#include "document/documentruntime.h"
#include "document/documentui.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

CString ArWide(const std::string& s) { return CStringFromUtf8(s); }

// Counts aspect ratio changes and ignores other events, so a test can tell one announcement for a
// whole set from one per row.
class ArEventCount : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const AspectRatiosChangeEvent*>(&event)) ++changes;
  }
  int changes = 0;
};

CAspectRatio ArRatio(const char* description, int32_t x, int32_t y, COLORREF colour, bool on = true) {
  CAspectRatio ratio;
  ratio.description = ArWide(description);
  ratio.x = x;
  ratio.y = y;
  ratio.colour = colour;
  ratio.on = on;
  return ratio;
}

// Gives each test a job in a season of its own, because the inherited ratios used here are rows
// that belong to a season instead of a job.
class AspectRatiosSqlTest : public ::testing::Test, protected SqlSubjectsJob {
 protected:
  // The job ends before `events`, which listens to it, goes away.
  void TearDown() override { Close(); }

  // Returns false when the database cannot be attached. The season's code is random so that the
  // lookup by Code finds the row just inserted, whose id then becomes the job's Season option.
  bool Open(const velmora::test::MariaDbConnection& found) {
    EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    if (!Attach(found)) return false;
    const std::string code = "S" + CStringToUtf8(MakeRandomCode());
    probe->Execute("INSERT INTO Seasons (Code) VALUES ('" + code + "')");
    season = Probe("SELECT SeasonID FROM Seasons WHERE Code='" + code + "'");
    CNewJobOptions options;
    options[CString(u"Season")] = _variant_t(long(std::stol(season)));
    return NewJob(ArWide("Ratios " + code), options, &events);
  }

  // "Sequence:Description:Color" of the job's rows of the type, in order; descriptions outside
  // ASCII show as "wide".
  std::string JobRows(int type) {
    // A description that changes when converted to ASCII no longer equals itself and is shown as
    // "wide". GROUP_CONCAT over no rows gives NULL, so a type without ratios answers the text
    // "NULL".
    return Probe(
        "SELECT GROUP_CONCAT(CONCAT(Sequence,':',IF(Description=CONVERT(Description USING ascii),"
        "Description,'wide'),':',Color) ORDER BY Sequence) FROM "
        "AspectRatios WHERE JobID=" +
        Job() + " AND ImageType=" + std::to_string(type));
  }

  // Reads the job's settings afresh.
  CAspectRatios& Reload(int type) {
    // Without the reset and the reopening, the answer could come from the cached set and would not
    // show what the tables hold.
    backEnd->ResetJobState();
    EXPECT_TRUE(backEnd->OpenJobById(std::stoi(Job()), 0));
    return backEnd->GetAspectRatios(type);
  }

  std::string season;
  ArEventCount events;
};

TEST_F(AspectRatiosSqlTest, WithoutRowsTheDefaultsApply) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const CAspectRatios& got = backEnd->GetAspectRatios(-2);
  EXPECT_EQ(got.GetCount(), 0);
  EXPECT_EQ(std::make_tuple(got.trimOn, got.trimX, got.trimY), std::make_tuple(false, 1, 1));
  EXPECT_EQ(std::make_tuple(got.headGuidesOn, got.headGuideCentre, got.headGuideTop, got.headGuideBottom,
                            got.headGuideX, got.headGuideY),
            std::make_tuple(false, 0.5f, 0.08f, 0.82f, 2, 3));
  // The job file's refusals are the database's too.
  EXPECT_THROW(backEnd->EditAspectRatios(nullptr), CMyException);
}

TEST_F(AspectRatiosSqlTest, InheritedRatiosComeFirstAndOnlyTheJobsOwnAreStored) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // Color 255 is blue in the column's red-high order.
  probe->Execute(
      "INSERT INTO AspectRatios (SeasonID,ImageType,Sequence,Description,X,Y,Color,IsOn) VALUES (" + season +
      ",-2,1,'Season',1,1,255,0)");
  // A copy, since the test adds to it and hands the whole set back, inherited ratio included.
  CAspectRatios settings = Reload(-2);
  ASSERT_EQ(settings.GetCount(), 1);
  EXPECT_TRUE(settings.GetAt(0).shared);
  EXPECT_EQ(settings.GetAt(0).colour, COLORREF(0xFF0000));
  EXPECT_FALSE(settings.GetAt(0).on);

  settings.Add(ArRatio("Größe 4:5", 4, 5, 0x0000FF));
  settings.Add(ArRatio("blue", 5, 7, 0xFF0000, false));
  // Red and blue swap places on the way to the column: COLORREF 0x00FF40 is red 0x40 and green
  // 0xFF, stored as 0x40FF00, which is 4259584.
  settings.Add(ArRatio("third", 2, 3, 0x00FF40));
  settings.trimOn = true;
  settings.trimX = 32767;
  settings.trimY = 3;
  settings.headGuidesOn = true;
  backEnd->SetAspectRatios(-2, settings);
  // Ratios, trims and guides go to three tables, yet one store sends one event.
  EXPECT_EQ(events.changes, 1);
  // Numbered 1 to n; blue is written back as 255, red as 0xFF0000.
  EXPECT_EQ(JobRows(-2), "1:wide:16711680,2:blue:255,3:third:4259584");
  // The bytes show that the text went in as UTF-8: C3B6 and C39F are the two letters outside
  // ASCII.
  EXPECT_EQ(Probe("SELECT HEX(Description) FROM AspectRatios WHERE Sequence=1 AND JobID=" + Job()),
            "4772C3B6C39F6520343A35");
  // The inherited ratio was in the set passed in, but it must stay the season's single row and not
  // be stored again for the job.
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM AspectRatios WHERE SeasonID=" + season), "1");
  EXPECT_EQ(Probe("SELECT CONCAT(IsOn,':',X,':',Y) FROM ImageTrims WHERE ImageType=-2 AND JobID=" + Job()),
            "1:32767:3");
  // Guide positions are fractions in memory and whole percents in the table: 0.08 becomes 8, 0.82
  // becomes 82 and 0.5 becomes 50.
  EXPECT_EQ(Probe("SELECT CONCAT(IsOn,':',Top,':',Bottom,':',Center) FROM HeadGuides WHERE ImageType=-2 AND "
                  "JobID=" +
                  Job()),
            "1:8:82:50");

  const CAspectRatios& reread = Reload(-2);
  ASSERT_EQ(reread.GetCount(), 4);
  EXPECT_TRUE(reread.GetAt(0).shared);
  EXPECT_EQ(CStringToUtf8(reread.GetAt(1).description), "Größe 4:5");
  EXPECT_EQ(reread.GetAt(2).colour, COLORREF(0xFF0000));
  EXPECT_FALSE(reread.GetAt(2).on);
  EXPECT_EQ(std::make_tuple(reread.trimOn, reread.trimX), std::make_tuple(true, 32767));

  // A shorter list drops the higher numbers; an empty one drops them all.
  CAspectRatios shorter;
  shorter.Add(ArRatio("only", 1, 1, 0));
  backEnd->SetAspectRatios(-2, shorter);
  EXPECT_EQ(JobRows(-2), "1:only:0");
  backEnd->SetAspectRatios(-2, CAspectRatios());
  EXPECT_EQ(JobRows(-2), "NULL");
  // The season's ratio does not show up here: the answer is the empty set just stored, as the job
  // has not been read again.
  EXPECT_EQ(backEnd->GetAspectRatios(-2).GetCount(), 0);
}

// Head guides asked for on type -1 are dropped without an error, while its ratios and trims are
// stored as they are for -2.
TEST_F(AspectRatiosSqlTest, TypeMinusOneHasNoHeadGuides) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  CAspectRatios settings;
  settings.Add(ArRatio("g", 3, 2, 0));
  settings.trimOn = true;
  settings.headGuidesOn = true;
  backEnd->SetAspectRatios(-1, settings);
  EXPECT_EQ(JobRows(-1), "1:g:0");
  EXPECT_EQ(Probe("SELECT IsOn FROM ImageTrims WHERE ImageType=-1 AND JobID=" + Job()), "1");
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM HeadGuides WHERE ImageType=-1 AND JobID=" + Job()), "0");
}

// The first new ratio would fit and the second is refused for its 300 characters, so nothing of
// the set may remain. The old row and the cached set must be as before, with the trims still off,
// and no event may go out.
TEST_F(AspectRatiosSqlTest, AFailedStoreRollsBackAndLeavesTheCache) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  CAspectRatios first;
  first.Add(ArRatio("kept", 1, 1, 0));
  backEnd->SetAspectRatios(-2, first);
  // Storing the first set sent an event, so the count starts again for the failing one.
  events.changes = 0;

  CAspectRatios failing;
  failing.Add(ArRatio("new", 2, 2, 0));
  failing.Add(ArRatio(std::string(300, 'x').c_str(), 3, 3, 0));  // longer than the column
  failing.trimOn = true;
  EXPECT_ANY_THROW(backEnd->SetAspectRatios(-2, failing));
  EXPECT_EQ(JobRows(-2), "1:kept:0");
  EXPECT_EQ(events.changes, 0);
  const CAspectRatios& cached = backEnd->GetAspectRatios(-2);
  ASSERT_EQ(cached.GetCount(), 1);
  EXPECT_EQ(CStringToUtf8(cached.GetAt(0).description), "kept");
  EXPECT_FALSE(cached.trimOn);
}

// Answers the aspect-ratios dialog: confirms after changing the trims, or cancels.
class ArDialog : public CDocumentUi {
 public:
  // The ratios are changed even when the answer is to cancel, so the test fails if the job hands
  // over its live settings instead of a copy.
  bool EditAspectRatios(HWND, CAspectRatios& ratios) override {
    ratios.trimOn = true;
    ratios.trimX = 7;
    return confirm;
  }
  bool confirm = false;
};

TEST(AspectRatiosVoj, OneSetForEveryTypeChangedOnlyWhenTheDialogConfirms) {
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  velmora::test::TempDir dir;
  CTheDocument document(0);
  ArEventCount events;
  document.AddSink(&events);
  CTheDocumentVOJ job(&document);
  ASSERT_TRUE(
      job.NewDocument(CString((dir.path() / "ratios.voj").u16string().c_str()).GetString(), 0, {}, true));
  // The same address for both types: a job file holds one set, whatever the type asked for.
  EXPECT_EQ(&job.GetAspectRatios(-2), &job.GetAspectRatios(-1));
  // A new job takes the program's ratios once.
  ASSERT_EQ(job.GetAspectRatios(-2).GetCount(), 3);
  EXPECT_EQ(job.GetAspectRatios(-2).GetAt(0).description, CString(u"4:5"));
  EXPECT_THROW(job.SetAspectRatios(-2, CAspectRatios()), CMyException);

  ArDialog dialog;
  // The dialog is a local object, so the previous interface has to be put back before the test
  // ends, or a pointer to a destroyed object would stay installed.
  CDocumentUi* previous = SetDocumentUi(&dialog);
  // Cleared first, so that IsModified below tells about the edit alone.
  job.SetModified(false);
  EXPECT_FALSE(job.EditAspectRatios(nullptr));
  EXPECT_FALSE(job.GetAspectRatios(-2).trimOn);
  EXPECT_FALSE(job.IsModified());
  EXPECT_EQ(events.changes, 0);
  dialog.confirm = true;
  EXPECT_TRUE(job.EditAspectRatios(nullptr));
  EXPECT_EQ(job.GetAspectRatios(-2).trimX, 7);
  EXPECT_TRUE(job.IsModified());
  EXPECT_EQ(events.changes, 1);
  SetDocumentUi(previous);
  job.SetModified(false);
  job.CloseDocument();
}

}  // namespace
