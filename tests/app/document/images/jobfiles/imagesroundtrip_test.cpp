// Image values of a job file that must come back after save and reopen, and the bitmap budget
// routine that every stored image bitmap goes through.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <memory>

#include "document/documentvoj.h"
#include "document/images/documentimagesvoj.h"
#include "document/masks.h"
#include "document/thedocument.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

// The colour depends on both x and y, so swapped, shifted or skewed rows show up in a comparison.
// At (3, 2) it is red 21, green 26, blue 5. The pattern is fixed, so a later call with the same
// size serves as the expected picture.
CComPtr<yvoImage::IRaster> Picture(int width, int height) {
  CComPtr<yvoImage::IRaster> raster;
  CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                   reinterpret_cast<void**>(&raster));
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) * 5 % 256));
  yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

QImage PixelsOf(yvoImage::IRaster* raster) { return yvoImage::CRaster::FromInterface(raster)->Pixels(); }

// Each test starts with a new, open job in its own folder. The document owns the implementation,
// and job only points to it.
class ImagesRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CDocumentImagesVOJ::Register();
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    file = dir / "job.voj";
    document = std::make_unique<CTheDocument>(0);
    // An implementation must be attached before the job can be created, since job is null until
    // then.
    Attach();
    ASSERT_TRUE(job->NewDocument(CString(file.u16string().c_str()).GetString(), 0, {}, true));
  }
  void TearDown() override {
    if (job->IsOpen()) {
      job->SetModified(false);
      job->CloseDocument();
    }
    document.reset();
  }
  // Puts a fresh implementation in place of the old one, so values read after reopening come from
  // the file and not from memory. Pointers or references taken from the earlier job must not be
  // used afterwards.
  void Attach() {
    auto impl = std::make_shared<CTheDocumentVOJ>(document.get());
    job = impl.get();
    document->SetImpl(impl);
  }
  // Stops at the first step that fails. The job is closed before the new implementation takes
  // over, and if saving fails it stays open for TearDown to close.
  bool SaveAndReopen() {
    if (!job->SaveDocument() || !job->CloseDocument()) return false;
    Attach();
    return job->OpenDocument(CString(file.u16string().c_str()), 0);
  }
  // Looked up on every call, so it follows job after Attach has replaced the implementation.
  CDocumentImagesVOJ& Images() { return CDocumentImagesVOJ::Of(*job); }
  CString Import(int width = 4, int height = 3) {
    CImageFileSource source;
    source.raster = Picture(width, height);
    source.fileName = u"a.jpg";
    return Images().ImportImage(kIndividualImages, -1, source, 0, IcmSettings());
  }

  velmora::test::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<CTheDocument> document;
  CTheDocumentVOJ* job = nullptr;
};

TEST_F(ImagesRoundTripTest, PadFlagAndKeptNumbersComeBack) {
  // A job opened from a file whose bitmaps carry the pad byte keeps writing and reading them so.
  job->padBitmaps = true;
  // Both settings are made before the import, so the image is taken in with them already in force.
  Images().KeepIndividualImageNumbers = true;
  const CString id = Import();
  ASSERT_TRUE(SaveAndReopen());
  EXPECT_TRUE(job->padBitmaps);
  EXPECT_TRUE(Images().KeepsImageNumbers(kIndividualImages));
  // Kept numbers are a setting of each image type, so turning them on for individuals must leave
  // groups alone.
  EXPECT_FALSE(Images().KeepsImageNumbers(kGroupImages));
  CComPtr<yvoImage::IRaster> draft = Images().LoadImageBitmap(id, false);
  ASSERT_TRUE(draft);
  // Equal pixels show that the pad byte was allowed for on reading; otherwise the colours would be
  // shifted.
  EXPECT_EQ(PixelsOf(draft), PixelsOf(Picture(4, 3)));

  // Cleared again, the file reads as one that never had them.
  job->padBitmaps = false;
  Images().KeepIndividualImageNumbers = false;
  // The image imported under the old settings is removed and a new one imported, so the saved job
  // holds only a bitmap made with both settings off.
  Images().RemoveImage(id);
  Import();
  ASSERT_TRUE(SaveAndReopen());
  EXPECT_FALSE(job->padBitmaps);
  EXPECT_FALSE(Images().KeepsImageNumbers(kIndividualImages));

  // A new job asked to start without kept numbers starts with neither, also after a job that had
  // them.
  job->padBitmaps = true;
  Images().KeepIndividualImageNumbers = true;
  ASSERT_TRUE(job->SaveDocument());
  ASSERT_TRUE(job->CloseDocument());
  Attach();
  // The second argument is 1 here, where SetUp passes 0; this is the request to start without kept
  // numbers.
  ASSERT_TRUE(job->NewDocument(CString((dir / "new.voj").u16string().c_str()).GetString(), 1, {}, true));
  EXPECT_FALSE(job->padBitmaps);
  EXPECT_FALSE(Images().KeepsImageNumbers(kIndividualImages));
}

// One image gets only a mask and the other only a background. Checking the empty links too shows
// that neither is lost, swapped or given to both. The ids taken before saving must still be valid
// after reopening.
TEST_F(ImagesRoundTripTest, MaskAndBackgroundLinksComeBack) {
  const CString first = Import(), second = Import();
  const CString mask = job->AddMask(Picture(4, 3), u"mask.png");
  const CString background = job->AddBackgroundImage(Picture(6, 4), u"BG1", nullptr);
  Images().SetImageMask(first, mask);
  Images().SetImageBackground(second, background);
  ASSERT_TRUE(SaveAndReopen());
  EXPECT_EQ(Images().GetImageMask(first), CObjectID(mask));
  EXPECT_TRUE(Images().GetImageMask(second).IsEmpty());
  EXPECT_EQ(job->GetImageBackground(second), CObjectID(background));
  EXPECT_TRUE(job->GetImageBackground(first).IsEmpty());
}

TEST_F(ImagesRoundTripTest, BitmapBudgetFollowsTheResamplingSetting) {
  CComPtr<yvoImage::IRaster> source = Picture(40, 30);
  for (bool draftOnly : {false, true}) {
    SCOPED_TRACE(draftOnly);
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"ResizeDraftOnly", draftOnly ? 1 : 0));
    // The budget is in bytes at three per pixel. The source needs 40 * 30 * 3 = 3600 and may use
    // 900, a quarter, so each side is halved to 20 by 15.
    CComPtr<yvoImage::IRaster> made = CreateBitmapV(source, 20 * 15 * 3, false);
    ASSERT_TRUE(made);
    // Resampling changes a raster in place, so the expected picture is made afresh and the source
    // stays whole for the second round.
    CComPtr<yvoImage::IRaster> expected = Picture(40, 30);
    if (draftOnly)
      ASSERT_EQ(S_OK, expected->ResampleDraft(20, 15, 24));
    else
      ASSERT_EQ(S_OK, expected->Resample(20, 15, 24));
    EXPECT_EQ(PixelsOf(made), PixelsOf(expected));
  }
  // The setting outlives this test, so it is put back to 0 for those that follow.
  WriteProfileInt(u"Settings", u"ResizeDraftOnly", 0);
  // Within the budget the picture itself serves, unless a copy is asked for.
  EXPECT_EQ(CreateBitmapV(source, 0, false).p, source.p);
  // A budget of 0 means no limit, as the check above shows by getting the source itself back.
  // Callers that must not share that raster have to pass true.
  EXPECT_NE(CreateBitmapV(source, 0, true).p, source.p);
}

}  // namespace
