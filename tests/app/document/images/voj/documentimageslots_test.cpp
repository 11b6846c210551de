// The document's image operations on a real job file: each reached through CTheDocument, and each
// change read back after the job is saved and opened again.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/myexception.h"
#include "core/objectssort.h"
#include "document/cropscale.h"
#include "document/images/documentimagesvoj.h"
#include "document/thedocument.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "support/testsupport.h"

// Each test gets its own temporary folder and a new, open job, and works through document, going
// to Job() only for what the back end alone offers. dir is declared first and so destroyed last,
// after the document that has its file there.
class DocImageSlotsVojTest : public ::testing::Test {
 protected:
  // Order matters. The engine classes are registered first, because Import creates its raster
  // through CoCreateInstance. The registry key is set before any setting is written, so the writes
  // land under the tests' own key. Passing nullptr as the value deletes DefaultDraftSize, so a
  // value left by an earlier run cannot leak in.
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CDocumentImagesVOJ::Register();
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    WriteProfileStringW(u"Settings", u"DefaultDraftSize", nullptr);
    path = CString((dir / "job.voj").u16string().c_str());
    document = std::make_unique<CTheDocument>(0);
    // The back end has to be in place before NewDocument, and it is handed a plain pointer back to
    // the document that holds it.
    document->SetImpl(std::make_shared<CTheDocumentVOJ>(document.get()));
    ASSERT_TRUE(document->NewDocument(path.GetString(), 0, {}, true));
  }
  // Google Test runs this even when an ASSERT in SetUp failed, so the document may be missing,
  // without a back end or not open. The modified flag is cleared so that closing finds no unsaved
  // changes.
  void TearDown() override {
    if (document && document->GetImpl() && document->IsOpen()) {
      Job().SetModified(false);
      document->CloseDocument();
    }
    document.reset();
  }

  // The cast holds because SetUp and Reopen install no other kind of back end. Don't keep the
  // reference across Reopen, which replaces the object.
  CTheDocumentVOJ& Job() { return static_cast<CTheDocumentVOJ&>(*document->GetImpl()); }

  // Makes a one-colour picture of 4 by 3 pixels, so it starts out as landscape, and returns the
  // new image's id. Position -1 appends. The check inside is an EXPECT because ASSERT macros need
  // a function that returns void.
  CString Import(int32_t type, const CString& fileName, unsigned rgb = 0x405060) {
    CImageFileSource source;
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                                     reinterpret_cast<void**>(&source.raster)));
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(QRgb(rgb)));
    yvoImage::CRaster::FromInterface(source.raster)->SetPixels(image);
    source.fileName = fileName;
    return CDocumentImagesVOJ::Of(Job()).ImportImage(type, -1, source, 0, IcmSettings());
  }

  // Saves, closes and opens the job file again with a fresh back end.
  void Reopen() {
    // The new back end has nothing in memory from the old one, so whatever a test reads afterwards
    // came from the file. A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(document->SaveDocument());
    document->CloseDocument();
    document->SetImpl(std::make_shared<CTheDocumentVOJ>(document.get()));
    ASSERT_TRUE(document->OpenDocument(path, 0));
  }

  velmora::test::TempDir dir;
  CString path;
  std::unique_ptr<CTheDocument> document;
};

namespace {

TEST_F(DocImageSlotsVojTest, ListsKeysAndLookupsAnswerFromTheJob) {
  const CString a = Import(-2, u"C:\\shots\\a.jpg"), b = Import(-2, u"b.jpg"), g = Import(-1, u"g.jpg");
  EXPECT_EQ(document->GetImageCount(-2), 2);
  EXPECT_EQ(document->GetImageCount(-1), 1);
  // The order counts too: images of type -2 come before those of type -1, and within a type they
  // keep the order of import.
  EXPECT_EQ(document->GetAllImages(), (CIdList{CObjectID(a), CObjectID(b), CObjectID(g)}));
  EXPECT_EQ(document->GetImagesOfType(-1), CIdList{CObjectID(g)});

  EXPECT_TRUE(document->IsValidImage(a));
  EXPECT_FALSE(document->IsValidImage(u"no such image")) << "an id of no list is no image";
  EXPECT_FALSE(document->IsImageUnusable(a));
  EXPECT_FALSE(document->IsImageDuplicate(a));
  EXPECT_FALSE(document->IsImageRetouched(a));

  const CString key = document->GetImageKey(b);
  ASSERT_FALSE(key.IsEmpty());
  // An image that has a key keeps it here, while SetImageKey below replaces the key even though
  // one exists.
  EXPECT_EQ(document->EnsureImageKey(b), key);
  EXPECT_EQ(document->FindImageByKey(key), b);
  EXPECT_TRUE(document->FindImageByKey(u"none").IsEmpty());
  const CStringA gid = document->GetImageGID(g);
  EXPECT_EQ(document->FindImageByGID(gid), g);

  const CString renewed = document->SetImageKey(b);
  EXPECT_NE(renewed, key);
  Reopen();
  EXPECT_EQ(document->GetImageKey(b), renewed);
  EXPECT_EQ(document->FindImageByKey(renewed), b);
  EXPECT_EQ(document->GetAllImages().size(), 3u);
}

TEST_F(DocImageSlotsVojTest, FileNamesDisplayNamesAndStrippedPaths) {
  const CString a = Import(-2, u"/shots/day1/a.jpg");
  // Both the file name and the display name lose folder and extension, so /shots/day1/a.jpg gives
  // a. GetImageName returns the stored path whole.
  EXPECT_EQ(document->GetImageFileNames(a, true).first, CString(u"a"));
  EXPECT_EQ(document->GetImageDisplayName(a, 0), CString(u"a"));
  EXPECT_EQ(document->GetImageName(a), CString(u"/shots/day1/a.jpg"));
  // Stripping changes the stored path itself and removes the folders only: /shots/day1/a.jpg
  // becomes a.jpg, with its extension.
  document->StripPaths();
  EXPECT_EQ(document->GetImageName(a), CString(u"a.jpg"));
}

// One setter and the bits it is answerable for. The mask is needed because a record carries other
// flags as well: an imported image is already in the lab, for example.
struct FlagCase {
  const char* name;
  std::function<void(CTheDocument&, const CString&)> set;
  int32_t flags;  // the record's flags within the mask after the change
  int32_t mask;
};

TEST_F(DocImageSlotsVojTest, StatusFlagsSurviveSaveAndReopen) {
  // The preference is a number from 0 to 3 held in the two bits of 0x30, so preference 2 reads as
  // 0x20. Its mask covers both bits, so a leftover bit of another preference would show.
  const std::vector<FlagCase> cases = {
      {"off", [](CTheDocument& d, const CString& i) { d.SetImageOff(i, true); }, 0x2, 0x2},
      {"tagged", [](CTheDocument& d, const CString& i) { d.SetImageTagged(i, true); }, 0x4, 0x4},
      {"not in lab", [](CTheDocument& d, const CString& i) { d.SetImageInLab(i, false); }, 0, 0x100},
      {"preference 0", [](CTheDocument& d, const CString& i) { d.SetImagePreference0(i); }, 0x00, 0x30},
      {"preference 1", [](CTheDocument& d, const CString& i) { d.SetImagePreference1(i); }, 0x10, 0x30},
      {"preference 2", [](CTheDocument& d, const CString& i) { d.SetImagePreference2(i); }, 0x20, 0x30},
      {"preference 3", [](CTheDocument& d, const CString& i) { d.SetImagePreference3(i); }, 0x30, 0x30},
      {"mask on", [](CTheDocument& d, const CString& i) { d.SetImageMaskOn(i, true); }, 0x200, 0x200},
      {"background on", [](CTheDocument& d, const CString& i) { d.SetImageBackgroundOn(i, true); }, 0x400,
       0x400},
  };
  // Every case gets an image of its own, with ids[i] belonging to cases[i]. No setter can then
  // disturb another's result, and one save and reopen serves them all.
  std::vector<CString> ids;
  for (size_t i = 0; i < cases.size(); ++i) ids.push_back(Import(-2, u"x.jpg"));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    cases[i].set(*document, ids[i]);
    EXPECT_EQ(document->GetImageRecord(ids[i]).Flags & cases[i].mask, cases[i].flags);
  }
  // Index 7 is the "mask on" case, so a case inserted before it moves this index.
  EXPECT_TRUE(document->GetImageMaskOn(ids[7]));
  Reopen();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(document->GetImageRecord(ids[i]).Flags & cases[i].mask, cases[i].flags);
  }
}

TEST_F(DocImageSlotsVojTest, AdjustmentsSurviveSaveAndReopen) {
  const CString a = Import(-2, u"a.jpg"), b = Import(-2, u"b.jpg");
  // An empty view id addresses the base crop.
  document->SetImageCropScale(a, CCropScale(0.1, -0.2, 1.5), CString());
  // Adjusting adds the offsets and multiplies the scale. Image a goes from (0.1, -0.2, 1.5) to
  // (0.2, -0.1, 1.5), and b, still uncropped, gets a CropX of 0.1.
  document->AdjustImagesCropScale({CObjectID(a), CObjectID(b)}, CCropScale(0.1, 0.1, 1.0), CString());
  document->SetImageColorCorrect(a, CColorCorrect(1, 2, 3, 4, 5, 6));
  // Colour adjustments add up value by value, so the first one of a goes from 1 to 2 and the other
  // five stay.
  document->AdjustImagesColorCorrect({CObjectID(a)}, CColorCorrect(1, 0, 0, 0, 0, 0));
  document->SetImageRotation(a, 40);
  document->RotateImages({CObjectID(b)}, -90);
  CImageMark head{0.75, true}, feet{0.25, true}, navel;
  document->SetImageMarks(a, head, feet, navel);
  CChromaKey key;
  key.On = true;
  document->SetImageChromaKey(b, key);
  document->SetImageOrientation(b, 1);

  Reopen();
  const CCropScale crop = document->GetImageBaseCropScale(a);
  EXPECT_DOUBLE_EQ(crop.CropX, 0.2);
  EXPECT_DOUBLE_EQ(crop.CropY, -0.1);
  EXPECT_DOUBLE_EQ(crop.Scale, 1.5);
  EXPECT_DOUBLE_EQ(document->GetImageBaseCropScale(b).CropX, 0.1);
  EXPECT_EQ(document->GetImageColorCorrect(a), CColorCorrect(2, 2, 3, 4, 5, 6));
  EXPECT_EQ(document->GetImageRotation(a), 40);
  EXPECT_EQ(document->GetImageRotation(b), -90);
  CImageMark h, f, n;
  document->GetImageMarks(a, h, f, n);
  EXPECT_EQ(h, head);
  EXPECT_EQ(f, feet);
  EXPECT_TRUE(document->GetImageChromaKey(b).On);
  // The image's picture was turned a quarter: 4 by 3 became 3 by 4.
  EXPECT_FALSE(document->IsImageLandscape(b));
  EXPECT_TRUE(document->IsImageLandscape(a));
}

TEST_F(DocImageSlotsVojTest, ViewsPosesAndRemovalSurviveSaveAndReopen) {
  const CString a = Import(-2, u"a.jpg"), b = Import(-2, u"b.jpg"), c = Import(-2, u"c.jpg");
  const CObjectID view = document->AddImageView(u"Portrait");
  const CObjectID other = document->AddImageView(u"Wide");
  // View names are looked up without regard to case: the view was added as Portrait.
  EXPECT_EQ(document->GetImageViews().at(u"portrait"), view);
  document->RenameImageView(other, u"Square");
  document->SetImageViewCropScale(a, view, CCropScale(0.1, 0, 1));
  const CObjectID subject = Job().AddNewItem(CString(), 0);
  // The match to a subject has to come before the pose, because poses are kept in the image's
  // match entry and count only for images matched to a subject.
  Job().MatchImageToItem(Job().GetImageMatch(a), subject);
  document->SetImagePose(a, u"Smile");
  EXPECT_EQ(document->GetImagePoses(a), CPoseSet{u"Smile"});
  // Removed before the reopen, so the list of a alone shows that the removal reached the file.
  document->RemoveImages({CObjectID(b), CObjectID(c)});

  Reopen();
  const auto views = document->GetImageViews();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views.at(u"Portrait"), view);
  EXPECT_EQ(views.at(u"Square"), other);
  EXPECT_DOUBLE_EQ(document->GetImageCropScale(a, view).CropX, 0.1);
  EXPECT_EQ(document->GetImagePoses(a), CPoseSet{u"Smile"});
  EXPECT_EQ(document->GetAllImages(), CIdList{CObjectID(a)});
  document->RemoveImagePoses(a);
  EXPECT_TRUE(document->GetImagePoses(a).empty());
  document->RemoveImageView(view);
  EXPECT_EQ(document->GetImageViews().count(u"Portrait"), 0u);
}

TEST_F(DocImageSlotsVojTest, MaskBackgroundAndDetailLinks) {
  const CString a = Import(-2, u"a.jpg");
  // M1 and B1 name no image of this job. The links hold the bare id, and clearing one leaves an
  // empty id.
  document->SetImageMask(a, u"M1");
  EXPECT_EQ(document->GetImageMask(a), CObjectID(u"M1"));
  document->ClearImageMask(a);
  EXPECT_TRUE(document->GetImageMask(a).IsEmpty());
  document->SetImageBackground(a, u"B1");
  EXPECT_EQ(document->GetImageBackground(a), CObjectID(u"B1"));
  document->ClearImageBackground(a);
  EXPECT_TRUE(document->GetImageBackground(a).IsEmpty());
  document->AddImageRetouch(a);
  EXPECT_FALSE(document->IsImageRetouched(a)) << "the job file keeps no retouches";
}

TEST_F(DocImageSlotsVojTest, ObjectStringOfAnImageIsTheDocumentsLabel) {
  const CString a = Import(-2, u"a.jpg");
  EXPECT_EQ(document->GetObjectString(CTypedObjectID(OBJECT_KIND_IMAGE, CObjectID(a))),
            document->GetImageLabel(a));
}

TEST_F(DocImageSlotsVojTest, DroppingProcessedImagesKeepsTheLoadedPictures) {
  const CString a = Import(-2, u"a.jpg");
  CImageCache& cache = CDocumentImagesVOJ::Of(Job()).GetImageCache();
  // Corrected, so the processed picture is one of its own.
  document->SetImageColorCorrect(a, CColorCorrect(10, 0, 0, 0, 0, 0));
  // Asking for the thumbnail fills the cache with both the loaded picture and the corrected one,
  // so held covers the two.
  ASSERT_TRUE(document->GetProcessedThumbnail(a, 2));
  const DWORD held = cache.GetBytesHeld();
  ASSERT_GT(held, 0u);
  document->DropProcessedImages();
  // Less than before but not zero, since only the corrected picture goes.
  EXPECT_LT(cache.GetBytesHeld(), held);
  EXPECT_EQ(cache.GetCount(), 1u) << "the entry and its loaded picture stay";
  // A new callback keys the pictures differently: they are made again.
  document->GetProcessedThumbnail(a, 2);
  // Measured afresh, because the thumbnail was just made again. Setting a callback, even a null
  // one, has to release the processed pictures as DropProcessedImages does.
  const DWORD again = cache.GetBytesHeld();
  document->SetImageCallback(nullptr);
  EXPECT_LT(cache.GetBytesHeld(), again);
}

TEST_F(DocImageSlotsVojTest, DuplicatesPrimaryImagesPathsAndFolderFilingSurviveSaveAndReopen) {
  const CString a = Import(-2, u"a.jpg"), b = Import(-2, u"b.jpg");
  const CObjectID subject = Job().AddNewItem(CString(), 0);
  // Both images go to one subject, so the pose and the primary flag set below are told apart
  // between images of the same subject.
  for (const CString& id : {a, b}) Job().MatchImageToItem(Job().GetImageMatch(id), subject);
  document->SetImagePose(b, u"Smile");
  EXPECT_EQ(document->GetSubjectPoses(), CPoseSet{u"Smile"});
  EXPECT_TRUE(document->GetFolderPoses().empty());
  EXPECT_EQ(document->FindImageByFilename(u"b.jpg", -2), CIdList{CObjectID(b)});
  EXPECT_FALSE(document->KeepsImageNumbers(-1));
  EXPECT_TRUE(document->GetImageOriginal(a));

  const CString copy = document->DuplicateImage(a, false);
  ASSERT_FALSE(copy.IsEmpty());
  document->SetPrimaryImage(b);
  EXPECT_TRUE(Job().IsMatchPrimary(Job().GetImageMatch(b)));
  EXPECT_TRUE(document->SetImagePath(a, u"renamed.jpg", nullptr));
  // An unknown id gives false here, where most other setters throw.
  EXPECT_FALSE(document->SetImagePath(u"no such image", u"x.jpg", nullptr));
  const CObjectID folder = Job().AddFolderWithDetails(CString(), u"Class 1", CDetailValues());
  // Two separate links: a is filed in the folder, while b is the image that stands for the folder.
  // Each is read back by its own call after the reopen.
  document->SetImageFolder(a, folder);
  document->SetImageForFolder(folder, b);

  Reopen();
  EXPECT_EQ(document->GetImageCount(-2), 3);
  EXPECT_TRUE(document->IsImageDuplicate(copy));
  EXPECT_FALSE(document->IsImageDuplicate(a));
  EXPECT_TRUE(Job().IsMatchPrimary(Job().GetImageMatch(b)));
  EXPECT_EQ(document->GetImageName(a), CString(u"renamed.jpg"));
  EXPECT_EQ(document->GetImageFolder(a), folder);
  EXPECT_EQ(document->GetObjectFolder(CTypedObjectID(OBJECT_KIND_IMAGE, CObjectID(a))), CString(folder));
  EXPECT_EQ(CDocumentImagesVOJ::Of(Job()).GetImageForFolder(folder), CObjectID(b));
}

// Subjects sorted on their images' names and on their images' scales.
TEST_F(DocImageSlotsVojTest, SubjectSortOnImageTagAndRelativeHeight) {
  // The names run against the order of import and the scales run with it. By tag s1 sorts after s2
  // (b-second against a-first), by height before it (0.5 against 2.0), so no fixed order of the
  // subjects could satisfy both checks.
  const CString a = Import(-2, u"b-second.jpg"), b = Import(-2, u"a-first.jpg");
  const CObjectID s1 = Job().AddNewItem(CString(), 0), s2 = Job().AddNewItem(CString(), 0);
  Job().MatchImageToItem(Job().GetImageMatch(a), s1);
  Job().MatchImageToItem(Job().GetImageMatch(b), s2);
  document->SetImageCropScale(a, CCropScale(0, 0, 0.5), CString());
  document->SetImageCropScale(b, CCropScale(0, 0, 2.0), CString());
  auto sortBy = [](const char16_t* token) {
    CItemsSort sort;
    // All keys are reset first, so that only the one set below decides the comparison.
    for (auto& key : sort.keys) key = CObjectsSortKey();
    sort.keys[0].Type = 1;
    sort.keys[0].Field = token;
    return sort;
  };
  EXPECT_GT(document->CompareItems(s1, s2, sortBy(u"{image:tag}"), nullptr, true), 0);
  EXPECT_LT(document->CompareItems(s1, s2, sortBy(u"{relative-height}"), nullptr, true), 0);
}

}  // namespace
