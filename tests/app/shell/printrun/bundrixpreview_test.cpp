// The preview of the selected subject's pages: what it shows, its scale, its composite cache and
// the pages finished step by step on idle events.
#include "shell/bundrixpreview.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "bundrixfake.h"
#include "document/documentevents.h"
#include "shell/bundrixcreatecontext.h"
#include "shell/options.h"
#include "shell/orlenthapp.h"

namespace {

// Tell apart what a sampled pixel shows: the ground, a finished page, a page still loading, and
// the subject painted by a partial draw. They carry no alpha, which is why At strips it before
// comparing.
constexpr QRgb kGrey = 0xC0C0C0;
constexpr QRgb kFinal = 0x0000FF;
constexpr QRgb kLoading = 0xFFFFFF;
constexpr QRgb kSubject = 0xFF0000;

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CBundrix::ResetSettings();
    m_app.CreateQtApp();
    GetOptions().ViewSizeHeight = 11.0f;
    // The subject s9 is featured on no composite, so selecting it leaves the cached composites
    // unused.
    doc.subjectFolder = {{u"s1", u""}, {u"s2", u""}, {u"s9", u""}};
    doc.composites = {u"c1", u"c2"};
    // Without extra copies c1 stays out of the empty key's pages, while c2 with 3 is among them.
    doc.compositeCopies[u"c1"] = {false, 0};
    doc.compositeCopies[u"c2"] = {false, 3};
    pages.Page(1, u"c1")->featured = {u"s1"};
    pages.Page(1, u"c2")->featured = {u"s1", u"s2"};
    doc.groups = {u"g1"};
    doc.groupCopies[u"g1"].ExtraCopies = 2;
    // Unit 3 is inches, as the A4 test's conversion by 25.4 shows, so these pages are 2 by 3
    // inches.
    for (const char16_t* key : {u"c1", u"c2"}) pages.Page(1, key)->size = {3, 2.0, 3.0, 0.0};
    ASSERT_TRUE(
        m_parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 300), nullptr, 0));
    CBundrixCreateContext context;
    context.m_pBundrix = &run;
    ASSERT_TRUE(view.Create(&m_parent, 1, &context));
    // The height of 300 pixels is what the expected scales are worked out from.
    view.MoveWindow(0, 0, 800, 300, TRUE);
    // Fired once the view exists, so that it sees the job open.
    doc.events.Fire(FileOpenEvent());
  }
  void TearDown() override { m_parent.DestroyWindow(); }

  // Grabbing paints the widget at once. Tests therefore also call it without using the image, to
  // have the view scale and draw its pages before they ask for the scale or the cache.
  QImage Grab() { return view.GetWidget()->grab().toImage(); }
  static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
  std::vector<CString> Keys() {
    std::vector<CString> keys;
    for (const auto& page : view.GetPages()) keys.push_back(page.key);
    return keys;
  }

  COrlenthApp m_app;
  CWnd m_parent;
  FakeBundrixSource doc;
  FakePageFactory pages;
  // Declared after the source and the factory it uses, and before the view that refers to it.
  // Members are destroyed in reverse order, so each outlives its user.
  CBundrix run{&doc, pages.Function()};
  CBundrixPreviewView view{run};
};

TEST_F(PreviewTest, NoSubjectOrTwoSubjectsShowOnlyTheGround) {
  // Compared at the end to show that neither selection asked the factory for a page.
  const int made = pages.made;
  for (const auto& selection : {std::vector<CString>{}, std::vector<CString>{u"s1", u"s2"}}) {
    run.SelectSubjects(selection);
    EXPECT_FALSE(view.IsShowing());
    EXPECT_TRUE(view.GetPages().empty());
    const QImage image = Grab();
    // Samples every seventh pixel both ways, which is dense enough to hit a page of this size
    // without testing the whole image.
    for (int y = 0; y < image.height(); y += 7)
      for (int x = 0; x < image.width(); x += 7) ASSERT_EQ(At(image, x, y), kGrey) << x << "," << y;
  }
  EXPECT_EQ(pages.made, made);
}

TEST_F(PreviewTest, OneSubjectShowsItsPagesAndTheExtraEntryTheJobLevelCopies) {
  run.SelectSubjects({u"s1"});
  EXPECT_TRUE(view.IsShowing());
  EXPECT_EQ(Keys(), (std::vector<CString>{u"c1", u"c2"}));
  const QImage image = Grab();
  const CRect first = view.GetPages()[0].rect;
  EXPECT_EQ(At(image, first.CenterPoint().x, first.CenterPoint().y), kFinal);
  EXPECT_EQ(At(image, first.left - 3, first.CenterPoint().y), kGrey);

  run.SelectSubjects({u""});
  EXPECT_EQ(view.GetSubject(), CString());
  // The empty key takes the items with extra copies: c2 with 3 and g1 with 2, but not c1 with 0.
  EXPECT_EQ(Keys(), (std::vector<CString>{u"c2", u"g1"}));
  EXPECT_EQ(view.GetPages()[0].count, 3);
}

TEST_F(PreviewTest, AnA4PageIsScaledByTheViewHeightOption) {
  pages.Page(1, u"c1")->size = {4, 210.0, 297.0, 0.0};
  doc.composites = {u"c1"};
  // Opened again so that the run takes up the shortened list of composites.
  doc.events.Fire(FileOpenEvent());
  run.SelectSubjects({u"s1"});
  Grab();
  EXPECT_DOUBLE_EQ(view.GetScale(), 300.0 / 11.0);
  const auto& page = view.GetPages()[0];
  EXPECT_EQ(page.size.units, 3);
  EXPECT_NEAR(page.size.width, 210.0 / 25.4, 1e-9);
  const double scale = 300.0 / 11.0;
  EXPECT_EQ(page.rect.left, int(0.5 * scale));
  EXPECT_EQ(page.rect.Width(), int(page.rect.left + 210.0 / 25.4 * scale) - page.rect.left);
  // The scale is about 27.27 pixels an inch, so left is int(13.6) = 13 and the width is 238 - 13 =
  // 225. The page is 11.69 inches high in a view of 11, so centring it gives a top of about -9.4,
  // cut to -9: it sticks out evenly above and below.
  EXPECT_EQ(page.rect.top, int((300.0 / scale * 0.5 - 297.0 / 25.4 * 0.5) * scale));

  // A lower option allows a larger scale.
  GetOptions().ViewSizeHeight = 5.0f;
  run.SelectSubjects({u"s1"});
  Grab();
  EXPECT_DOUBLE_EQ(view.GetScale(), 300.0 / 5.0);
}

TEST_F(PreviewTest, ACachedCompositeSurvivesOneResetOnlyWhenUsed) {
  run.SelectSubjects({u"s1"});
  Grab();
  EXPECT_TRUE(view.GetPageCache().Contains(u"c1"));
  const int made = pages.made;
  // Used since the last reset: kept, and taken from the cache when shown again.
  run.SelectSubjects({u"s1"});
  Grab();
  // An unchanged count proves that the second showing made no new page.
  EXPECT_EQ(pages.made, made);
  // Not shown for one reset: dropped at the next.
  run.SelectSubjects({u"s9"});
  Grab();
  EXPECT_TRUE(view.GetPageCache().Contains(u"c1"));
  // The paint before this one showed s9 and did not touch c1, so this reset finds it unused. The
  // reset alone drops it, without another paint.
  run.SelectSubjects({u"s9"});
  EXPECT_FALSE(view.GetPageCache().Contains(u"c1"));
  // Packs and groups never enter the cache.
  run.SelectSubjects({u""});
  Grab();
  EXPECT_FALSE(view.GetPageCache().Contains(u"g1"));
}

TEST_F(PreviewTest, EachIdleEventRunsOneStepTakingThePagesInTurn) {
  for (const char16_t* key : {u"c1", u"c2"}) {
    auto& page = pages.Page(1, key);
    page->laidOut = true;
    // Two steps a page let the test see each page untouched, half done and finished.
    page->steps = 2;
    page->partialSubject = 1;
  }
  run.SelectSubjects({u"s1"});
  QImage image = Grab();
  const CRect first = view.GetPages()[0].rect, second = view.GetPages()[1].rect;
  EXPECT_EQ(At(image, first.CenterPoint().x, first.CenterPoint().y), kLoading);
  ASSERT_TRUE(view.IsWorkPending());

  // Both pages load; the steps alternate between them.
  m_app.Fire(IdleTimeEvent());
  EXPECT_EQ(pages.Page(1, u"c1")->steps, 1);
  EXPECT_EQ(pages.Page(1, u"c2")->steps, 2);
  m_app.Fire(IdleTimeEvent());
  EXPECT_EQ(pages.Page(1, u"c2")->steps, 1);

  // The partial draw painted the subject's half only.
  image = Grab();
  EXPECT_EQ(At(image, first.left + 2, first.CenterPoint().y), kSubject);
  EXPECT_EQ(At(image, first.right - 3, first.CenterPoint().y), kLoading);
  EXPECT_EQ(At(image, second.left + 2, second.CenterPoint().y), kSubject);

  // The limit of ten ends the loop even if the view never reports its work as done; the check
  // after it then fails instead of the test hanging.
  for (int i = 0; i < 10 && view.IsWorkPending(); ++i) m_app.Fire(IdleTimeEvent());
  EXPECT_FALSE(view.IsWorkPending());
  for (const auto& page : view.GetPages()) EXPECT_EQ(page.state, CBundrixPreviewView::PAGE_READY);
  image = Grab();
  EXPECT_EQ(At(image, first.right - 3, first.CenterPoint().y), kFinal);
  EXPECT_EQ(At(image, second.left + 2, second.CenterPoint().y), kFinal);
}

TEST_F(PreviewTest, StoppingTheRunDropsPagesAndCache) {
  run.SelectSubjects({u"s1"});
  Grab();
  doc.events.Fire(FileClosingEvent());
  EXPECT_FALSE(view.IsShowing());
  EXPECT_TRUE(view.GetPages().empty());
  EXPECT_EQ(view.GetPageCache().GetCount(), 0u);
  // The middle of the 800 by 300 view, where a page left behind would be likely to show.
  EXPECT_EQ(At(Grab(), 400, 150), kGrey);
}

}  // namespace
