/*
 * Checks how pages fetch pictures through GetPageImage, above all the final ones requested with
 * kind 2, under the modes that a FinalImageModeScope sets on state shared by the pages of one
 * document. Mode 2 hands out held holders again, mode 0 loads for each request, and mode 1 goes to
 * the renditions. The tests judge this from outside: by the fake document's counters, by comparing
 * holder pointers, and by the identity digest and named values that a holder reports. A scope has
 * to stay in a living variable, since its end restores the previous mode and empties the held
 * holders.
 */
#include <gtest/gtest.h>

#include "fakepagedocument.h"
#include "imaging/holderparts.h"
#include "olelisting.h"
#include "pages/imagepage.h"
#include "pages/page.h"
#include "storage/storage.h"
#include "support/testsupport.h"

namespace finalimages_test {

using pagetest::FakePageDocument;
using pagetest::IdentityOf;
using pagetest::Int32;
using pagetest::Md5Of;
using pagetest::NamedValue;
using pagetest::Narrow;
using pagetest::Wide;

class PlainPage : public CPage {
 public:
  using CPage::CPage;
  CPageDesignInfo GetDesignInfo() override { return {}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
};

// Gives null when the holder has no background, but also when it is null or does not offer
// IHolderParts. The table test below therefore asserts the holder before it looks at the
// background.
CComPtr<IUnknown> BackgroundOf(yvoImage::IImage* holder) {
  CComQIPtr<yvoImage::IHolderParts> parts(holder);
  CComPtr<IUnknown> background;
  if (parts) parts->GetBackground(&background);
  return background;
}

class FinalImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    // Creates P0 to P8, nine images and so one more than the eight holders that are kept in mode
    // 2. Each starts as a copy of IMG1 with its own file name, which leaves IMG1 itself unchanged.
    for (int i = 0; i < 9; ++i) {
      pagetest::FakeImage image = doc.Image(u"IMG1");
      image.name.Format(u"img%d.jpg", i);
      CString id;
      id.Format(u"P%d", i);
      doc.images[id] = image;
    }
  }
  FakePageDocument doc;
};

TEST_F(FinalImagesTest, PagesOfOneJobShareTheStateAndJobsDoNot) {
  FakePageDocument other;
  // Two pages over one document must get the same state object, which points back to that
  // document, while a page over another document gets a separate one.
  PlainPage a(&doc), b(&doc), c(&other);
  EXPECT_EQ(a.GetFinalImages(), b.GetFinalImages());
  EXPECT_NE(a.GetFinalImages(), c.GetFinalImages());
  EXPECT_EQ(&doc, a.GetFinalImages()->GetDocument());
}

TEST_F(FinalImagesTest, ModeTwoSharesHoldersUntilItsScopeEnds) {
  PlainPage page(&doc);
  {
    // Keep the returned pointer in a named variable: dropped at once, it would end mode 2 before
    // the requests below are made.
    auto scope = CPage::FinalImageModeScope::Begin(&doc, 2);
    CComPtr<yvoImage::IImage> first = page.GetPageImage({u"IMG1", u""}, u"", 2, false);
    PlainPage second(&doc);
    CComPtr<yvoImage::IImage> again = second.GetPageImage({u"IMG1", u""}, u"", 2, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.p, again.p);
    // The second request came from a different page, so a single open shows that the holder is
    // kept per document and not per page.
    EXPECT_EQ(1, doc.opens);
    EXPECT_TRUE(page.GetFinalImages()->IsStored());
    EXPECT_EQ(1u, CPage::FinalImages::CachedCount(&doc));
    // A missing picture is remembered too, so it is not loaded again.
    pagetest::ScriptedDialogs dialogs({IDIGNORE});
    doc.opens = 0;
    // The script has one Ignore for two requests. The second request is answered from the
    // remembered null, so the open counter stays at 1.
    EXPECT_FALSE(page.GetPageImage({u"MISSING", u""}, u"", 2, false));
    EXPECT_FALSE(second.GetPageImage({u"MISSING", u""}, u"", 2, false));
    EXPECT_EQ(1, doc.opens);
    // One entry is IMG1's holder and the other is the remembered miss, which takes up a place like
    // a picture does.
    EXPECT_EQ(2u, CPage::FinalImages::CachedCount(&doc));
  }
  EXPECT_EQ(0u, CPage::FinalImages::CachedCount(&doc));
  EXPECT_FALSE(page.GetFinalImages()->IsStored());
}

TEST_F(FinalImagesTest, ModeZeroLoadsEveryFinalRequestAnew) {
  PlainPage page(&doc);
  // Here -1 means that no scope is opened at all, which must behave exactly like an explicit mode
  // 0.
  for (int mode : {-1, 0}) {
    doc.opens = 0;
    // Declared outside the if, so that the mode lasts for the whole pass and not just for that
    // statement.
    std::shared_ptr<CPage::FinalImageModeScope::Scope> scope;
    if (mode >= 0) scope = CPage::FinalImageModeScope::Begin(&doc, mode);
    CComPtr<yvoImage::IImage> a = page.GetPageImage({u"IMG1", u""}, u"", 2, false);
    CComPtr<yvoImage::IImage> b = page.GetPageImage({u"IMG1", u""}, u"", 2, false);
    // Both holders are still referenced here, so different addresses prove two objects. Had the
    // first been released, its address could have been used again.
    EXPECT_NE(a.p, b.p);
    EXPECT_EQ(2, doc.opens);
    EXPECT_EQ(0u, CPage::FinalImages::CachedCount(&doc));
  }
}

TEST_F(FinalImagesTest, NinthHolderEvictsTheLeastRecentlyUsed) {
  PlainPage page(&doc);
  auto scope = CPage::FinalImageModeScope::Begin(&doc, 2);
  auto request = [&](int i) {
    CString id;
    id.Format(u"P%d", i);
    return page.GetPageImage({id, u""}, u"", 2, false);
  };
  // Fills the eight places with P0 to P7, at one open each.
  for (int i = 0; i < 8; ++i) request(i);
  request(0);  // P0 becomes the most recent; P1 is now the least
  EXPECT_EQ(8, doc.opens);
  // P8 needs a ninth place, so P1 is dropped and the count stays at 8.
  request(8);
  EXPECT_EQ(8u, CPage::FinalImages::CachedCount(&doc));
  // Counting starts afresh for the two probes: P0 must still be held and cost no open, while P1
  // must be gone and cost one.
  doc.opens = 0;
  request(0);
  EXPECT_EQ(0, doc.opens);
  request(1);
  EXPECT_EQ(1, doc.opens);
}

TEST_F(FinalImagesTest, NestedScopesRestoreTheOuterMode) {
  // The same state object is watched through both scopes, so the mode is seen to change in place.
  auto state = CPage::FinalImages::ForDocument(&doc);
  EXPECT_EQ(0, state->GetMode(2));
  {
    auto outer = CPage::FinalImageModeScope::Begin(&doc, 2);
    {
      auto inner = CPage::FinalImageModeScope::Begin(&doc, 1);
      EXPECT_EQ(1, state->GetMode(2));
      // The inner mode holds for the argument 4 as well as for 2.
      EXPECT_EQ(1, state->GetMode(4));
      // Mode 1 takes final pictures from the processed-image cache.
      PlainPage page(&doc);
      doc.opens = 0;
      CComPtr<yvoImage::IImage> holder = page.GetPageImage({u"IMG2", u""}, u"", 2, false);
      EXPECT_EQ(0, doc.opens);
      // Index 2 is the counter that kind 1 requests raise too, so the final picture came from a
      // rendition and no file was opened.
      EXPECT_EQ(1, doc.renditions[2]);
      EXPECT_EQ(VT_EMPTY, NamedValue(holder, u"reference").vt);
    }
    // The end of the inner scope brings back 2, the mode of the enclosing scope, and not the
    // initial 0.
    EXPECT_EQ(2, state->GetMode(2));
  }
  EXPECT_EQ(0, state->GetMode(2));
}

TEST_F(FinalImagesTest, BackgroundTextChoosesTheBackground) {
  PlainPage page(&doc);
  // The text "-" suppresses the background, an empty text falls back to the image's own one, and
  // another text such as "BG2" names the one to use. The kind makes no difference to this choice.
  struct Case {
    const char16_t* background;
    int kind;
    bool expected;
  } cases[] = {
      {u"-", 0, false}, {u"-", 2, false},  {u"", 0, true},
      {u"", 2, true},   {u"BG2", 1, true}, {u"BG2", 2, true},
  };
  for (const Case& c : cases) {
    CComPtr<yvoImage::IImage> holder = page.GetPageImage({u"IMG2", u""}, c.background, c.kind, true);
    ASSERT_TRUE(holder);
    EXPECT_EQ(c.expected, BackgroundOf(holder) != nullptr) << c.kind;
  }
  // An image without its own background and an empty text: none.
  EXPECT_FALSE(BackgroundOf(page.GetPageImage({u"IMG1", u""}, u"", 0, true)));
}

TEST_F(FinalImagesTest, IdentitiesAndNamedValues) {
  PlainPage page(&doc);
  CComPtr<yvoImage::IImage> photo = page.GetPageImage({u"IMG2", u"Close"}, u"BG1", 1, false);
  // The view text stands between two zero integers, so an empty view leaves both zeros side by
  // side, as in firstIdentity below. The last integer is the requested kind, here 1.
  EXPECT_EQ(Md5Of(Narrow("page/image/") + Wide(u"IMG2") + Int32(0) + Wide(u"Close") + Int32(0) +
                  Wide(u"BG1") + Int32(-1) + Int32(1)),
            IdentityOf(photo));
  EXPECT_EQ(_variant_t(LONG(3)), NamedValue(photo, u"_Orlenth_IcmTransform"));
  EXPECT_EQ(VT_EMPTY, NamedValue(photo, u"id").vt);

  // With an empty image key the background alone is returned, and its identity is hashed under a
  // prefix of its own.
  CComPtr<yvoImage::IImage> background = page.GetPageImage({u"", u""}, u"BG2", 0, false);
  ASSERT_TRUE(background);
  EXPECT_EQ(Md5Of(Narrow("page/background/") + Wide(u"BG2") + Int32(-1) + Int32(0)), IdentityOf(background));

  auto scope = CPage::FinalImageModeScope::Begin(&doc, 2);
  CComPtr<yvoImage::IImage> first = page.GetPageImage({u"IMG2", u""}, u"BG1", 2, false);
  CComPtr<yvoImage::IImage> other = page.GetPageImage({u"IMG2", u""}, u"BG2", 2, false);
  ASSERT_TRUE(first && other);
  EXPECT_NE(first.p, other.p);
  const auto firstIdentity = Md5Of(Narrow("page/image/") + Wide(u"IMG2") + Int32(0) + Int32(0) +
                                   Wide(u"BG1") + Int32(-1) + Int32(2));
  EXPECT_EQ(firstIdentity, IdentityOf(first));
  // Both holders report the identity made with BG1, although the second was requested with BG2. In
  // mode 2 the pointers, not the identities, tell them apart.
  EXPECT_EQ(firstIdentity, IdentityOf(other));
  EXPECT_EQ(_variant_t(u"IMG2"), NamedValue(first, u"id"));
  EXPECT_EQ(_variant_t(u"\\\\server\\photos\\keyed.jpg"), NamedValue(first, u"reference"));
  EXPECT_EQ(VT_EMPTY, NamedValue(page.GetPageImage({u"IMG1", u""}, u"", 2, false), u"reference").vt);
}

TEST_F(FinalImagesTest, PagesDifferingOnlyInBackgroundDoNotShareARenderedPage) {
  auto scope = CPage::FinalImageModeScope::Begin(&doc, 2);
  CImagePage blue(&doc, u"IMG2", u"BG1", {}, u"", 0);
  CImagePage green(&doc, u"IMG2", u"BG2", {}, u"", 0);
  CImagePage blueAgain(&doc, u"IMG2", u"BG1", {}, u"", 0);
  // The third page repeats the first one's arguments. Its equal identity shows that the digest
  // depends on what a page shows and not on the page object.
  CComPtr<yvoImage::IImage> a = blue.GetImage(2), b = green.GetImage(2), c = blueAgain.GetImage(2);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(IdentityOf(a), IdentityOf(b));
  EXPECT_EQ(IdentityOf(a), IdentityOf(c));
}

TEST_F(FinalImagesTest, FinalPicturesAreWrittenOnceIntoTheImageStorage) {
  velmora::test::TempDir dir;
  const std::u16string path = QString::fromStdString((dir / "job.vpj").string()).toStdU16String();
  CComPtr<IStorage> storage;
  ASSERT_EQ(S_OK,
            StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage));
  // An existing stream of an image key keeps its bytes.
  {
    // The block ends the exclusive hold on P1, which would otherwise keep the pages from opening
    // that stream.
    CComPtr<IStream> kept;
    ASSERT_EQ(S_OK,
              storage->CreateStream(u"P1", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &kept));
    ASSERT_EQ(S_OK, kept->Write("old", 3, nullptr));
  }
  {
    // Mode 0 holds no pictures, so the second page cannot be served from the first one's holders
    // and loads P0 and P1 again.
    auto scope = CPage::FinalImageModeScope::Begin(&doc, 0);
    PlainPage a(&doc), b(&doc);
    a.SetImageStorage(storage);
    b.SetImageStorage(storage);
    for (PlainPage* page : {&a, &b})
      for (const char16_t* id : {u"P0", u"P1"}) ASSERT_TRUE(page->GetPageImage({id, u""}, u"-", 2, false));

    // A picture that cannot be persisted makes the request throw, and the listing below shows that
    // no P2 stream is left behind.
    doc.Image(u"P2").persistable = false;
    try {
      a.GetPageImage({u"P2", u""}, u"-", 2, false);
      ADD_FAILURE() << "no exception";
    } catch (const CMyException& e) {
      EXPECT_EQ(E_NOINTERFACE, e.GetHResult());
    }
  }
  // The file is read by another process next, so the exclusively opened storage is released first.
  // The pages that were given it ended with the block above.
  ASSERT_EQ(S_OK, storage->Commit(STGC_DEFAULT));
  storage.Release();

  const std::string listing = OlefileListing(dir / "job.vpj", dir.path());
  const std::vector<std::string> names = OlefileListingNames(listing);
  EXPECT_EQ((std::vector<std::string>{"P0", "P1"}), names) << listing;
  // The length is still that of "old". The trailing space keeps a longer length such as 35 from
  // matching.
  EXPECT_NE(std::string::npos, listing.find("P1 3 ")) << listing;
}

}  // namespace finalimages_test
