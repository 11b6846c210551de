/*
 * Plays the part of the imaging engine towards a page that fills image elements on demand. A test
 * registers an element with WatchImageHolder and then calls the event sink taken from the page's
 * controlling unknown; the page loads the picture and places a holder in the element. The sink
 * answers -1 when the element was filled and 0 when nothing was loaded or the fill failed. ShownBy
 * then reads back what the element contains, and the fake document's counters tell which loads
 * took place.
 */
#include <gtest/gtest.h>

#include "fakepagedocument.h"
#include "imaging/holderparts.h"
#include "pages/page.h"
#include "storage/storage.h"
#include "support/testsupport.h"

namespace imageholder_test {

using pagetest::FakePageDocument;
using pagetest::IdentityOf;
using pagetest::Int32;
using pagetest::Md5Of;
using pagetest::NamedValue;
using pagetest::Narrow;
using pagetest::Real;
using pagetest::Wide;

class HolderPage : public CPage {
 public:
  using CPage::CPage;
  CPageDesignInfo GetDesignInfo() override { return {}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
};

// A failed creation is recorded and a null pointer returned, and the test goes on. An ASSERT macro
// cannot be used here because it needs a function that returns void.
template <class I>
CComPtr<I> Create(REFCLSID clsid) {
  CComPtr<I> object;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<I>(), reinterpret_cast<void**>(&object)));
  return object;
}

// What an element shows: its holder part's picture, mask and background.
struct Shown {
  CComPtr<IUnknown> picture, mask, background;
  CComPtr<yvoImage::IImage> holder;
};

// Walks from the element to its content and from there to the holder's parts. Without a picture
// holder inside, everything stays null, so a null picture alone does not prove that there is a
// holder; the holder member tells.
Shown ShownBy(IUnknown* element) {
  Shown shown;
  CComQIPtr<yvoImage::IImageHolder> hole(element);
  CComPtr<IUnknown> content;
  if (hole) hole->GetContent(&content);
  CComQIPtr<yvoImage::IPictureHolder> holder(content);
  if (!holder) return shown;
  holder->GetSource(&shown.picture);
  CComQIPtr<yvoImage::IHolderParts> parts(holder);
  parts->GetMask(&shown.mask);
  parts->GetBackground(&shown.background);
  shown.holder = CComQIPtr<yvoImage::IImage>(holder);
  return shown;
}

class ImageHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    element = Create<IUnknown>(yvoImage::CLSID_Layout);
    // The tests call this sink directly, as the engine would when it needs or releases a picture.
    ASSERT_EQ(S_OK, page->GetControllingUnknown()->QueryInterface(yvoImage::IID_IImageAccessEvents,
                                                                  reinterpret_cast<void**>(&sink)));
  }
  void TearDown() override {
    // Some tests never register the element or have already disconnected it, so disconnecting has
    // to accept an object that is not registered.
    if (page) page->DisconnectImageHolder(element);
  }

  // Declared before the page, and so destroyed after it, because the page is given a pointer to
  // this document.
  FakePageDocument doc;
  std::shared_ptr<HolderPage> page = MakePage<HolderPage>(&doc);
  CComPtr<IUnknown> element;
  CComPtr<yvoImage::IImageAccessEvents> sink;
};

TEST_F(ImageHolderTest, RegisteringTwiceKeepsTheFirstEntry) {
  page->WatchImageHolder(element, 1, {u"IMG1", u""}, 2);
  try {
    page->WatchImageHolder(element, 0, {u"IMG2", u""}, 0);
    ADD_FAILURE() << "no exception";
  } catch (const CMyException& e) {
    EXPECT_EQ(E_UNEXPECTED, e.GetHResult());
  }
  EXPECT_EQ(1u, page->GetImageHolderCount());
  // The refused call must leave the first entry intact. Index 4 counts the loads of kind 0, which
  // only the refused call asked for, so it stays at 0.
  EXPECT_EQ(-1, sink->OnPictureNeeded(element));
  EXPECT_EQ(1, doc.renditions[2]);  // kind 1 of the first registration
  EXPECT_EQ(0, doc.renditions[4]);
}

TEST_F(ImageHolderTest, ObjectsWithoutConnectionPointsAreRefused) {
  CComPtr<IUnknown> raster = Create<IUnknown>(yvoImage::CLSID_Raster);
  // The cast gives both list elements the type IUnknown*; a bare nullptr would keep the list type
  // from being deduced.
  for (IUnknown* object : {raster.p, static_cast<IUnknown*>(nullptr)}) {
    EXPECT_THROW(page->ConnectImageHolder(object, 1, u"IMG1", CCropScale(), 0), CMyException);
    // The throw must not leave a half-made entry behind.
    EXPECT_EQ(0u, page->GetImageHolderCount());
  }
}

TEST_F(ImageHolderTest, UnknownOrDisconnectedObjectsLoadNothing) {
  CComPtr<IUnknown> stranger = Create<IUnknown>(yvoImage::CLSID_Layout);
  // Neither a stranger nor a null object is an error to the sink: it answers 0 and loads nothing.
  EXPECT_EQ(0, sink->OnPictureNeeded(stranger));
  EXPECT_EQ(0, sink->OnFullPictureNeeded(nullptr));
  page->WatchImageHolder(element, 1, {u"IMG1", u""}, 0);
  page->DisconnectImageHolder(element);
  EXPECT_EQ(0u, page->GetImageHolderCount());
  EXPECT_EQ(0, sink->OnPictureNeeded(element));
  EXPECT_EQ(0, doc.PictureLoads());
  EXPECT_EQ(0, doc.masks);
}

TEST_F(ImageHolderTest, LevelDecidesMaskAndBackgroundUnlessEverythingIsAsked) {
  // Level 2 leaves out the mask and background on an ordinary request, although IMG2 has both. The
  // request for the full picture brings them regardless of the level.
  page->WatchImageHolder(element, 1, {u"IMG2", u""}, 2);
  EXPECT_EQ(-1, sink->OnPictureNeeded(element));
  Shown alone = ShownBy(element);
  EXPECT_TRUE(alone.picture);
  EXPECT_FALSE(alone.mask);
  EXPECT_FALSE(alone.background);
  EXPECT_EQ(-1, sink->OnFullPictureNeeded(element));
  Shown full = ShownBy(element);
  EXPECT_TRUE(full.mask);
  EXPECT_TRUE(full.background);
  EXPECT_EQ(_variant_t(LONG(3)), NamedValue(full.holder, u"_Orlenth_IcmTransform"));
}

TEST_F(ImageHolderTest, ReleasedPicturesLoadAgainWhenNeeded) {
  page->WatchImageHolder(element, 0, {u"IMG1", u""}, 0);
  EXPECT_EQ(-1, sink->OnPictureNeeded(element));
  EXPECT_TRUE(ShownBy(element).picture);
  // A release takes the picture out of the element but keeps the registration. The next request
  // therefore loads again and raises the counter from 1 to 2.
  sink->OnPictureReleased(element);
  EXPECT_FALSE(ShownBy(element).picture);
  EXPECT_EQ(1u, page->GetImageHolderCount());
  EXPECT_EQ(-1, sink->OnPictureNeeded(element));
  EXPECT_TRUE(ShownBy(element).picture);
  EXPECT_EQ(2, doc.renditions[4]);
  sink->OnFullPictureReleased(element);
  EXPECT_FALSE(ShownBy(element).picture);
}

TEST_F(ImageHolderTest, EmptyKeyRegistersNothingAndShowsNoPicture) {
  CComQIPtr<yvoImage::IImageHolder> hole(element);
  // Content is put in beforehand, so that the null read back at the end proves that the empty key
  // cleared the element.
  ASSERT_EQ(S_OK, hole->SetContent(Create<IUnknown>(yvoImage::CLSID_ImageHolder)));
  page->WatchImageHolder(element, 0, {u"", u"Close"}, 0);
  EXPECT_EQ(0u, page->GetImageHolderCount());
  CComPtr<IUnknown> content;
  ASSERT_EQ(S_OK, hole->GetContent(&content));
  EXPECT_FALSE(content);
}

TEST_F(ImageHolderTest, FailuresWhileFillingNeverReachTheEngine) {
  doc.Image(u"IMG1").renditions = false;  // no picture: the fill fails
  page->WatchImageHolder(element, 1, {u"IMG1", u""}, 0);
  // The failure comes back as 0 and not as an exception, since the caller of this sink is the
  // engine.
  EXPECT_EQ(0, sink->OnPictureNeeded(element));
  EXPECT_FALSE(ShownBy(element).picture);

  CComPtr<IUnknown> missing = Create<IUnknown>(yvoImage::CLSID_Layout);
  page->WatchImageHolder(missing, 2, {u"MISSING", u""}, 0);
  pagetest::ScriptedDialogs dialogs({IDABORT});
  EXPECT_EQ(0, sink->OnFullPictureNeeded(missing));
  // The dialogs object lives on through the next fill as well, so the count goes from 1 here to 2
  // below.
  EXPECT_EQ(1u, dialogs.texts.size());
  // An Abort in the background prompt ends the fill alone as well.
  doc.backgroundMissing = true;
  CComPtr<IUnknown> keyed = Create<IUnknown>(yvoImage::CLSID_Layout);
  page->WatchImageHolder(keyed, 2, {u"IMG2", u""}, 0);
  EXPECT_EQ(0, sink->OnPictureNeeded(keyed));
  EXPECT_EQ(2u, dialogs.texts.size());
  // TearDown disconnects the fixture's own element and no other, so these two are disconnected by
  // hand.
  page->DisconnectImageHolder(missing);
  page->DisconnectImageHolder(keyed);
}

TEST_F(ImageHolderTest, IdentityCoversTheCropFlagsIntegersOnlyWhenSet) {
  struct Case {
    const char16_t* view;
    int kind;
    int level;
    // The expected bytes are three reals, two integers equal to the case's kind and level, and a
    // flag byte. With the flag at 1, two more integers follow, here 7 and 9; with 0 there are
    // none. The zero byte is built by count because a "\0" literal would append nothing.
    std::string crop;
  } cases[] = {
      {u"", 0, 1, Real(0.0) + Real(0.0) + Real(1.0) + Int32(0) + Int32(1) + std::string(1, '\0')},
      {u"Close", 1, 2,
       Real(0.25) + Real(-0.5) + Real(1.5) + Int32(1) + Int32(2) + "\x01" + Int32(7) + Int32(9)},
  };
  for (const Case& c : cases) {
    CComPtr<IUnknown> object = Create<IUnknown>(yvoImage::CLSID_Layout);
    page->WatchImageHolder(object, c.kind, {u"IMG1", c.view}, c.level);
    ASSERT_EQ(-1, sink->OnPictureNeeded(object));
    EXPECT_EQ(Md5Of(Narrow("bitmap/image/") + Wide(u"IMG1") + c.crop), IdentityOf(ShownBy(object).holder));
    page->DisconnectImageHolder(object);
  }
}

TEST_F(ImageHolderTest, FinalFillsWithAStorageReferToThePictureByName) {
  velmora::test::TempDir dir;
  const std::u16string path = QString::fromStdString((dir / "job.vpj").string()).toStdU16String();
  CComPtr<IStorage> storage;
  ASSERT_EQ(S_OK,
            StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage));
  // With a storage set, a kind 2 fill leaves the holder without a picture. It carries the image
  // key and the file reference as named values instead.
  page->SetImageStorage(storage);
  page->WatchImageHolder(element, 2, {u"IMG2", u""}, 2);
  EXPECT_EQ(-1, sink->OnPictureNeeded(element));
  Shown shown = ShownBy(element);
  EXPECT_FALSE(shown.picture);
  EXPECT_EQ(_variant_t(u"IMG2"), NamedValue(shown.holder, u"id"));
  EXPECT_EQ(_variant_t(u"\\\\server\\photos\\keyed.jpg"), NamedValue(shown.holder, u"reference"));
  CComPtr<IStream> stream;
  // The exclusive open succeeds only if the stream exists under the image key and the page has
  // already closed it.
  EXPECT_EQ(S_OK, storage->OpenStream(u"IMG2", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
}

}  // namespace imageholder_test
