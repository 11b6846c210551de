// Pages over a real job file: a small job made through the document's own operations, read
// by pages through the document's page seam.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "document/images/documentimagesvoj.h"
#include "document/thedocument.h"
#include "fakepagedocument.h"
#include "imaging/holderparts.h"
#include "imaging/raster.h"
#include "olelisting.h"
#include "pages/imagepage.h"
#include "pages/page.h"
#include "pages/pagedocumentadapter.h"
#include "registry/profile.h"
#include "storage/storage.h"
#include "support/testsupport.h"

namespace realjob_test {

namespace fs = std::filesystem;
using pagetest::IdentityOf;
using pagetest::Int32;
using pagetest::Md5Of;
using pagetest::NamedValue;
using pagetest::Real;
using pagetest::ScriptedDialogs;
using pagetest::Wide;

// The two overrides return an empty design and no picture, so a test that calls LoadImage,
// AddImageToDigest or GetPageImage on this class runs the behaviour inherited from CPage.
class PlainPage : public CPage {
 public:
  using CPage::CPage;
  CPageDesignInfo GetDesignInfo() override { return {}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
};

// Goes through UTF-16, so a temporary folder with non-ASCII letters in its path survives the
// conversion.
CString Text(const fs::path& path) { return CString(path.u16string().c_str()); }
std::u16string U16(const CString& text) { return std::u16string(text.GetString()); }
// Narrows each UTF-16 unit to one char, which is right only for plain ASCII text. It is used for
// image IDs that are compared with the names in a storage listing.
std::string Ascii(const CString& text) {
  return std::string(text.GetString(), text.GetString() + text.GetLength());
}

// Null means either that the holder does not offer IHolderParts or that the part is not set; the
// caller cannot tell the two apart. A null holder also gives null.
CComPtr<IUnknown> PartOf(yvoImage::IImage* holder, bool background) {
  CComQIPtr<yvoImage::IHolderParts> parts(holder);
  CComPtr<IUnknown> part;
  if (parts) background ? parts->GetBackground(&part) : parts->GetMask(&part);
  return part;
}

// One folder with a subject; "plain" is matched to the subject; "dressed" has its mask and
// background on; "linked" lives in a file beside the job, turned and mirrored; "gone" and
// "broken" are linked to a missing and to an unreadable file.
class RealJobPageTest : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves SetUp at once and the test body is skipped, but gtest still runs
  // TearDown, which therefore has to cope with members that were not yet set.
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CDocumentImagesVOJ::Register();
    // The key has to be chosen before the write below, so that the setting lands under the tests'
    // own key.
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(document->NewDocument(Text(dir / "job.voj").GetString(), 0, {}, true));
    // A borrowed pointer into the document's implementation, like images and pages below; none of
    // them may be used after document is destroyed.
    job = dynamic_cast<CTheDocumentVOJ*>(document->GetImpl().get());
    ASSERT_NE(nullptr, job);
    images = &CDocumentImagesVOJ::Of(*job);
    pages = &CPageDocumentAdapter::Of(*document);

    CDetailField pose;
    // Image values are stored under this ID, while the digest record spells out the field's name:
    // a value set for "7" appears there after "Pose".
    pose.ID = u"7";
    pose.Name = u"Pose";
    CDetailFields imageFields;
    imageFields.Add(pose);
    document->SetImageFieldSet(imageFields);

    folder = job->AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
    subject = job->AddItemWithDetails(folder, u"Ann", CDetailValues());

    plain = Import(u"plain.jpg", 0xCC2020, 0, IcmSettings());
    // Matching takes the image's match ID, not the image ID itself, hence the lookup. The subject
    // match is what later reads as match kind 2.
    job->MatchImageToItem(job->GetImageMatch(plain), subject);

    dressed = Import(u"dressed.jpg", 0x20CC20, 0, IcmSettings());
    const CString mask = job->AddMask(Raster(40, 30, 0x808080), u"cut.png");
    // Attaching a part and switching it on are separate calls. The background below follows the
    // same pattern, and a test later switches it off without detaching it.
    images->SetImageMask(dressed, mask);
    images->SetImageMaskOn(dressed, true);
    blue = job->AddBackgroundImage(Raster(16, 16, 0x0000FF), u"blue.png", nullptr);
    // Green is added to the job but attached to no image; it serves as the alternative that a page
    // can request in place of blue.
    green = job->AddBackgroundImage(Raster(16, 16, 0x00FF00), u"green.png", nullptr);
    images->SetImageBackground(dressed, blue);
    images->SetImageBackgroundOn(dressed, true);

    linkedFile = dir / "shots" / "linked.png";
    // QImage::save does not create folders, so the parent must exist first.
    fs::create_directories(linkedFile.parent_path());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(10, 20, 30));
    ASSERT_TRUE(picture.save(QString::fromStdString(linkedFile.string()), "PNG"));
    IcmSettings turned;
    turned.orientation = 1;
    turned.flipHorizontal = true;
    // The raster is passed in memory, while the full path names the file that later loads go back
    // to. The adjustments stay with the image: its orientation and horizontal flip show up again
    // in the digest record.
    linked = Import(Text(linkedFile), 0x102030, IMPORT_ADJUSTED, turned);

    // No file of this name is ever written. The import still has pixels to work with, because they
    // come from the raster and not from the path.
    gone = Import(Text(dir / "gone.jpg"), 0x404040, IMPORT_ADJUSTED, IcmSettings());
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before the import below names it.
    std::ofstream(dir / "broken.jpg") << "not a picture";
    broken = Import(Text(dir / "broken.jpg"), 0x404040, IMPORT_ADJUSTED, IcmSettings());
  }

  // Clearing the modified mark first lets the job close with no changes pending. The null check
  // covers a SetUp that failed before job was set.
  void TearDown() override {
    if (job && job->IsOpen()) {
      job->SetModified(false);
      job->CloseDocument();
    }
  }

  // Starts from an empty raster and lets SetPixels give it both size and content.
  static CComPtr<yvoImage::IRaster> Raster(int width, int height, unsigned rgb) {
    CComPtr<yvoImage::IRaster> raster = pagetest::MakeRaster(0, 0);
    QImage image(width, height, QImage::Format_RGB32);
    // QColor::fromRgb ignores the alpha bits and makes the colour opaque. That matters because
    // values such as 0xCC2020 carry an alpha of zero.
    image.fill(QColor::fromRgb(QRgb(rgb)));
    yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
    return raster;
  }

  // Returns the new image's ID. The raster is 40 by 30 whatever the file name says, so size checks
  // in the tests can rely on those numbers.
  CString Import(const CString& file, unsigned rgb, DWORD flags, const IcmSettings& adjustments) {
    CImageFileSource source;
    source.raster = Raster(40, 30, rgb);
    source.fileName = file;
    return images->ImportImage(kIndividualImages, -1, source, flags, adjustments);
  }

  // Declared before document, so it is destroyed after it: the folder outlives the job that has
  // its file there.
  velmora::test::TempDir dir;
  std::unique_ptr<CTheDocument> document;
  CTheDocumentVOJ* job = nullptr;
  CDocumentImagesVOJ* images = nullptr;
  CPageDocument* pages = nullptr;
  fs::path linkedFile;
  CString folder, subject, plain, dressed, linked, gone, broken, blue, green;
};

TEST_F(RealJobPageTest, TheDocumentAnswersWhatPagesRead) {
  // The adapter belongs to the document: asking twice gives the same object, and a second document
  // gets its own.
  EXPECT_EQ(pages, &CPageDocumentAdapter::Of(*document));
  CTheDocument other(DOCUMENT_TYPE_VOJ);
  EXPECT_NE(pages, &CPageDocumentAdapter::Of(other));
  EXPECT_NE(nullptr, pages->GetDesignSets());

  EXPECT_TRUE(pages->IsValidImage(plain));
  EXPECT_FALSE(pages->IsValidImage(u"nobody"));
  EXPECT_EQ(-2, pages->GetImageType(plain));
  EXPECT_EQ(2, pages->GetImageMatchKind(plain));
  // Replaces the state from SetUp for this test only, since gtest builds a fresh fixture for each
  // test.
  job->MatchImageToMiscellaneous(job->GetImageMatch(dressed), u"misc");
  EXPECT_EQ(3, pages->GetImageMatchKind(dressed));
  EXPECT_EQ(0, pages->GetImageMatchKind(gone));

  EXPECT_FALSE(pages->IsImageReference(plain));
  EXPECT_EQ(u"", U16(pages->GetImageReference(plain)));
  EXPECT_TRUE(pages->IsImageReference(linked));
  EXPECT_EQ(linkedFile.u16string(), U16(pages->GetImageReference(linked)));
  // A reference whose file is nowhere to be found has no text.
  EXPECT_TRUE(pages->IsImageReference(gone));
  EXPECT_EQ(u"", U16(pages->GetImageReference(gone)));

  EXPECT_FALSE(pages->GetImageMask(plain, false));
  EXPECT_TRUE(pages->GetImageMask(dressed, false));
  EXPECT_TRUE(pages->GetImageMask(dressed, true));
  EXPECT_EQ(u"", U16(pages->GetImageBackground(plain)));
  EXPECT_EQ(U16(blue), U16(pages->GetImageBackground(dressed)));
  // Blue stays attached from SetUp, yet the page seam reports a background only while it is
  // switched on, so the ID turns into an empty text.
  images->SetImageBackgroundOn(dressed, false);
  EXPECT_EQ(u"", U16(pages->GetImageBackground(dressed)));

  // A view's crop is kept relative to the image's own and read back whole.
  images->SetImageCropScale(plain, CCropScale(0.25, 0.5, 2.0), CString());
  images->SetImageCropScale(plain, CCropScale(0.5, 0.75, 3.0), u"V1");
  // Both crops were set as whole values, the image's own first. The numbers are exact binary
  // fractions, so the doubles can be compared without a tolerance.
  const CCropScale view = pages->GetImageCropScale(plain, u"V1");
  EXPECT_EQ(0.5, view.CropX);
  EXPECT_EQ(0.75, view.CropY);
  EXPECT_EQ(3.0, view.Scale);
  // An empty view name reads the image's own crop, which setting V1 has left at 0.25.
  EXPECT_EQ(0.25, pages->GetImageCropScale(plain, u"").CropX);

  for (int code : {1, 2, 3, 4}) EXPECT_TRUE(pages->GetImageRendition(plain, code)) << code;
  // The loop above has already requested rendition 2. Code 5 lies outside the codes requested
  // there, and the cached read answers it with an exception, not with null.
  EXPECT_TRUE(pages->GetCachedImageRendition(plain, 2));
  EXPECT_THROW(pages->GetCachedImageRendition(plain, 5), CMyException);
  CComPtr<yvoImage::IRaster> full = pages->OpenImage(linked);
  ASSERT_TRUE(full);
  LONG width = 0;
  full->get_Width(&width);
  EXPECT_EQ(30, width);  // the file's picture, turned a quarter
}

// Builds the expected record by hand and compares MD5 values, so a change in field order, width or
// separator fails the test. Such a change would also alter the digests of existing pages.
TEST_F(RealJobPageTest, DigestOfARealImageIsItsRecordByteForByte) {
  CCropScale crop;
  crop.CropX = 0.25;
  crop.CropY = -0.5;
  crop.Scale = 1.5;
  images->SetImageCropScale(linked, crop, CString());
  images->SetImageColorCorrect(linked, CColorCorrect(1, 2, 3, 4, 5, 6));
  // The angle is neither wrapped nor clamped: 450 goes into the record as 450.
  images->SetImageRotation(linked, 450);
  // With the key on, the record holds the profile name and then each opaque number with a space
  // before it, giving "Studio 1 2 3 4 5". An image without a key writes a single '-' there.
  CChromaKey key;
  key.Mode = 1;
  key.On = true;
  key.Profile = "Studio";
  key.Opaque = {{1, 2, 3, 4, 5}};
  images->SetImageChromaKey(linked, key);
  CDetailValues values;
  values.SetValue(u"7", _variant_t(u"Close"));
  images->SetImageDetails(linked, values);

  PlainPage page(pages);
  CMD5 md5;
  page.AddImageToDigest(md5, linked);
  CPageDigest digest{};
  md5.Final(digest.data());
  // The chain starts from a std::string, so each '\0' is appended as a real byte and does not end
  // the text. The colour values were set as 1 to 6, but the last two are recorded in swapped
  // order, 6 before 5.
  const std::string expected = Int32(1) + '\0' + '\1' + Int32(450) + Real(0.25) + Real(-0.5) + Real(1.5) +
                               Int32(1) + Int32(2) + Int32(3) + Int32(4) + Int32(6) + Int32(5) + "Studio" +
                               " 1 2 3 4 5" + Wide(u"Pose") + ',' + Wide(u"Close") + ';';
  EXPECT_EQ(Md5Of(expected), digest);

  // An image without a stored block, rotation, key or details.
  CMD5 bare;
  // Defaults still take up their full space: the scale is 1 and not 0, and the 24 zero bytes are
  // the six colour numbers of four bytes each. The field name is written even without a value,
  // giving "Pose,;".
  page.AddImageToDigest(bare, plain);
  bare.Final(digest.data());
  EXPECT_EQ(Md5Of(Int32(0) + std::string(2, '\0') + Int32(0) + Real(0) + Real(0) + Real(1) +
                  std::string(24, '\0') + '-' + Wide(u"Pose") + ',' + ';'),
            digest);
}

TEST_F(RealJobPageTest, MissingAndUnreadableFilesAskTheOperator) {
  PlainPage page(pages);
  {
    // Two answers cover three prompts. Retry makes the page look for the missing file again and
    // show the same text, Ignore then ends that load with null, and the unreadable file adds one
    // prompt of its own.
    ScriptedDialogs dialogs({IDRETRY, IDIGNORE});
    EXPECT_FALSE(page.LoadImage(gone));
    EXPECT_FALSE(page.LoadImage(broken));
    ASSERT_EQ(3u, dialogs.texts.size());
    EXPECT_EQ(u"Cannot find bitmap image file " + U16(Text(dir / "gone.jpg")), dialogs.texts[0]);
    EXPECT_EQ(dialogs.texts[0], dialogs.texts[1]);
    EXPECT_EQ(u"Cannot open bitmap image file " + U16(Text(dir / "broken.jpg")), dialogs.texts[2]);
  }
  ScriptedDialogs abort({IDABORT});
  // Caught by hand because the test needs the HRESULT inside the exception, which EXPECT_THROW
  // would not show.
  try {
    page.LoadImage(gone);
    ADD_FAILURE() << "no exception";
  } catch (const CMyException& e) {
    EXPECT_EQ(E_CANNOT_FIND_IMAGE_FILE, e.GetHResult());
  }
  // An aborted load leaves the page usable: the next image loads normally.
  EXPECT_TRUE(page.LoadImage(plain));
}

TEST_F(RealJobPageTest, FinalPicturesAreSharedPerJobAndStoredOnce) {
  const fs::path printFile = dir / "print.vpj";
  CComPtr<IStorage> storage;
  // Opened for exclusive access, so this handle has to be released before the file is read by its
  // path further down.
  ASSERT_EQ(S_OK, StgCreateDocfile(Text(printFile).GetString(),
                                   STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage));
  {
    // Final pictures are cached per job while this scope lives; the count drops to zero once it
    // ends.
    auto scope = CPage::FinalImageModeScope::Begin(pages, 2);
    PlainPage a(pages), b(pages);
    a.SetImageStorage(storage);
    b.SetImageStorage(storage);
    CComPtr<yvoImage::IImage> first = a.GetPageImage({plain, u""}, u"", 2, false);
    CComPtr<yvoImage::IImage> again = b.GetPageImage({plain, u""}, u"", 2, false);
    ASSERT_TRUE(first);
    // Two different pages of one job receive the very same holder, not equal copies.
    EXPECT_EQ(first.p, again.p);
    EXPECT_EQ(_variant_t(LONG(-2)), NamedValue(first, u"_Orlenth_IcmTransform"));
    EXPECT_EQ(_variant_t(plain.GetString()), NamedValue(first, u"id"));
    // An image kept in the job carries no "reference" value, whereas the linked one below carries
    // its full path.
    EXPECT_EQ(VT_EMPTY, NamedValue(first, u"reference").vt);

    CComPtr<yvoImage::IImage> outside = b.GetPageImage({linked, u""}, u"", 2, false);
    ASSERT_TRUE(outside);
    EXPECT_EQ(_variant_t(Text(linkedFile).GetString()), NamedValue(outside, u"reference"));
    // One entry each for plain and linked; the second request for plain added none.
    EXPECT_EQ(2u, CPage::FinalImages::CachedCount(pages));
    {
      // Under mode 1 the picture is the processed rendition and names no outside file.
      auto inner = CPage::FinalImageModeScope::Begin(pages, 1);
      CComPtr<yvoImage::IImage> processed = a.GetPageImage({linked, u""}, u"-", 2, false);
      ASSERT_TRUE(processed);
      EXPECT_EQ(VT_EMPTY, NamedValue(processed, u"reference").vt);
    }
  }
  EXPECT_EQ(0u, CPage::FinalImages::CachedCount(pages));
  ASSERT_EQ(S_OK, storage->Commit(STGC_DEFAULT));

  // The stored stream is the picture itself: it loads back at the image's size.
  {
    CComPtr<IStream> stream;
    // The stream is named after the image's ID, which is also how the listing at the end
    // recognises it.
    ASSERT_EQ(S_OK,
              storage->OpenStream(plain.GetString(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
    CComPtr<yvoImage::IRaster> back = pagetest::MakeRaster(0, 0);
    CComQIPtr<IPersistStream> persist(back);
    ASSERT_TRUE(persist);
    ASSERT_EQ(S_OK, persist->Load(stream));
    LONG width = 0, height = 0;
    back->get_Width(&width);
    back->get_Height(&height);
    EXPECT_EQ(40, width);
    EXPECT_EQ(30, height);
  }
  // Drops the exclusive hold on the file. The stream and both pages are already out of scope, so
  // the listing can open it.
  storage.Release();

  const std::string listing = OlefileListing(printFile, dir.path());
  const std::vector<std::string> names = OlefileListingNames(listing);
  // Exactly two names are expected: sharing wrote plain once, and the picture made under mode 1
  // added no further name.
  std::vector<std::string> expected{Ascii(plain), Ascii(linked)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, names) << listing;
}

// Final holders of one image and view keep the first holder's identity whatever their
// backgrounds; the pages built on them must still tell the backgrounds apart.
TEST_F(RealJobPageTest, PagesDifferingOnlyInBackgroundStayApart) {
  auto scope = CPage::FinalImageModeScope::Begin(pages, 2);
  PlainPage page(pages);
  CComPtr<yvoImage::IImage> onBlue = page.GetPageImage({dressed, u""}, blue, 2, false);
  CComPtr<yvoImage::IImage> onGreen = page.GetPageImage({dressed, u""}, green, 2, false);
  ASSERT_TRUE(onBlue && onGreen);
  EXPECT_NE(onBlue.p, onGreen.p);
  // Equal identities show that the identity alone cannot separate these holders; only the
  // background part differs. CImagePage has to bring the background into its own picture's
  // identity, as checked below.
  EXPECT_EQ(IdentityOf(onBlue), IdentityOf(onGreen));
  EXPECT_NE(PartOf(onBlue, true).p, PartOf(onGreen, true).p);
  EXPECT_TRUE(PartOf(onBlue, false));

  CImagePage bluePage(pages, dressed, blue, {}, u"", 0);
  CImagePage greenPage(pages, dressed, green, {}, u"", 0);
  // A third page with the same input as the first proves that the identity is repeatable and not
  // merely different for every page.
  CImagePage blueAgain(pages, dressed, blue, {}, u"", 0);
  CComPtr<yvoImage::IImage> a = bluePage.GetImage(2), b = greenPage.GetImage(2), c = blueAgain.GetImage(2);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(IdentityOf(a), IdentityOf(b));
  EXPECT_EQ(IdentityOf(a), IdentityOf(c));

  // Preview and processed kinds come from the job's renditions with mask and own background.
  for (int kind : {0, 1}) {
    // No background ID is passed, so the part found must be the blue one switched on in SetUp.
    CComPtr<yvoImage::IImage> holder = page.GetPageImage({dressed, u""}, u"", kind, true);
    ASSERT_TRUE(holder) << kind;
    EXPECT_TRUE(PartOf(holder, false)) << kind;
    EXPECT_TRUE(PartOf(holder, true)) << kind;
  }
}

// Engine elements filled on the engine's request from the job's own pictures.
TEST_F(RealJobPageTest, HoldersTheEngineAsksForAreFilledFromTheJob) {
  CComPtr<IUnknown> element;
  ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Layout, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(&element)));
  auto page = MakePage<PlainPage>(pages);
  CComPtr<yvoImage::IImageAccessEvents> sink;
  // The page itself implements the engine's event interface; the test calls it directly in the
  // engine's place.
  ASSERT_EQ(S_OK, page->GetControllingUnknown()->QueryInterface(yvoImage::IID_IImageAccessEvents,
                                                                reinterpret_cast<void**>(&sink)));
  // Returns whether a picture is present and whether the chosen part is. Content that is not a
  // picture holder gives false for both.
  auto shown = [&](bool background) {
    CComQIPtr<yvoImage::IImageHolder> hole(element);
    CComPtr<IUnknown> content;
    hole->GetContent(&content);
    CComQIPtr<yvoImage::IPictureHolder> holder(content);
    CComPtr<IUnknown> picture;
    if (holder) holder->GetSource(&picture);
    CComQIPtr<yvoImage::IImage> image(holder);
    return std::make_pair(picture != nullptr, image ? PartOf(image, background) != nullptr : false);
  };

  page->WatchImageHolder(element, 2, {dressed, u""}, 2);
  // The handler answers -1 after a fill and 0 after an aborted one.
  EXPECT_EQ(-1, sink->OnPictureNeeded(element));
  // The plain request brings the picture without its background, although dressed has one switched
  // on; only the full request below adds the parts.
  EXPECT_EQ(std::make_pair(true, false), shown(true));
  sink->OnPictureReleased(element);
  EXPECT_FALSE(shown(true).first);
  EXPECT_EQ(-1, sink->OnFullPictureNeeded(element));
  EXPECT_EQ(std::make_pair(true, true), shown(true));
  EXPECT_TRUE(shown(false).second);
  // Ends the first watch before the same element is watched again for another image.
  page->DisconnectImageHolder(element);

  // Abort in the operator's prompt ends that fill only.
  page->WatchImageHolder(element, 2, {gone, u""}, 2);
  ScriptedDialogs abort({IDABORT});
  // The abort that LoadImage raises as an exception does not leave this call; the engine side sees
  // only the 0.
  EXPECT_EQ(0, sink->OnPictureNeeded(element));
  EXPECT_EQ(1u, abort.texts.size());
  page->DisconnectImageHolder(element);
}

}  // namespace realjob_test
