// Job files written by the earlier release open with every value they held. The two fixtures were
// written by the disabled test below with the tree of that release; it is kept to show what they
// hold, and must not be run to replace them.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <memory>

#include "document/documentvoj.h"
#include "document/images/documentimagesvoj.h"
#include "document/thedocument.h"
#include "imaging/raster.h"
#include "imaging/yvoimage.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

CString Path(const fs::path& p) { return CString(p.u16string().c_str()); }

// Makes a 4 by 3 picture of a single colour. The raster is created through COM, so the engine
// classes must be registered first, as SetUp does.
CComPtr<yvoImage::IRaster> Raster(unsigned rgb) {
  CComPtr<yvoImage::IRaster> raster;
  CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                   reinterpret_cast<void**>(&raster));
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(QRgb(rgb)));
  yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

// Gives each test a document with a fresh implementation but no open job. The document keeps the
// implementation alive after SetUp returns, and job is a plain pointer into it, valid only until
// the document lets it go.
class EarlierJobFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CDocumentImagesVOJ::Register();
    // The key is chosen before the setting is written, so that the value lands under the key used
    // for tests.
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    document = std::make_unique<CTheDocument>(0);
    auto impl = std::make_shared<CTheDocumentVOJ>(document.get());
    job = impl.get();
    document->SetImpl(impl);
  }
  void TearDown() override {
    if (job->IsOpen()) {
      // The modified mark is cleared first, so closing has no changes to save. The document is
      // released last because job points into what it holds.
      job->SetModified(false);
      job->CloseDocument();
    }
    document.reset();
  }
  bool Create(const fs::path& file) { return job->NewDocument(Path(file).GetString(), 0, {}, true); }
  // Opens a copy, so the fixture itself is never written.
  bool OpenCopy(const char* name) {
    const fs::path copy = dir / name;
    // This copy fails if the target already exists, so a test can open each fixture only once.
    fs::copy_file(fs::path(JOBFILE_FIXTURES) / name, copy);
    return job->OpenDocument(Path(copy), 0);
  }
  CDocumentImagesVOJ& Images() { return CDocumentImagesVOJ::Of(*job); }
  // The index counts within the list of the given type. Tests look ids up this way because the ids
  // given when the fixtures were written are not recorded here.
  CString Id(int32_t type, int index) { return job->GetImagesList(type).GetAt(index, type).ID; }

  velmora::test::TempDir dir;
  std::unique_ptr<CTheDocument> document;
  CTheDocumentVOJ* job = nullptr;
};

// The fixtures already hold these values. The reading test compares with kColour directly but
// repeats the crop numbers as literals, so changing either constant would not change what the
// files contain.
const CCropScale kCrop(0.25, -0.1, 1.5);
const CColorCorrect kColour(5, -3, 2, 4, 6, -2);

TEST_F(EarlierJobFilesTest, DISABLED_WriteFixtures) {
  const fs::path out = fs::path(JOBFILE_FIXTURES);
  ASSERT_TRUE(Create(out / "images.voj"));
  std::vector<CString> ids;
  // Each picture gets its own colour, 0x102030, 0x405060 and 0x708090, and the names run from
  // img1.jpg to img3.jpg. The reading test works out the same colours from the index, so a
  // mixed-up bitmap shows.
  for (unsigned i = 0; i < 3; ++i) {
    CImageFileSource source;
    source.raster = Raster(0x102030 + 0x303030 * i);
    source.fileName.Format(u"img%d.jpg", int(i) + 1);
    ids.push_back(Images().ImportImage(kIndividualImages, -1, source, 0, IcmSettings()));
  }
  CImageFileSource group;
  group.raster = Raster(0x0000ff);
  group.fileName = u"class.jpg";
  Images().ImportImage(kGroupImages, -1, group, 0, IcmSettings());
  Images().SetImageCropScale(ids[0], kCrop, CString());
  // This crop belongs to a named view of the second image, apart from the main crop set on the
  // first one.
  Images().SetImageViewCropScale(ids[1], u"Portrait", CCropScale(0.1, 0.2, 1.2));
  Images().SetImageColorCorrect(ids[0], kColour);
  CChromaKey key;
  key.On = true;
  key.Param1 = 7;
  Images().SetImageChromaKey(ids[0], key);
  // The marks are given in the order head, feet, navel. The navel is left empty so that an absent
  // mark is covered as well.
  Images().SetImageMarks(ids[0], {0.2, true}, {0.9, true}, {});
  Images().SetImageOff(ids[0], true);
  Images().SetImageTagged(ids[1], true);
  Images().SetImageInLab(ids[1], true);
  Images().SetImagePreference(ids[2], 2);
  Images().SetImageMaskOn(ids[2], true);
  Images().SetImageBackgroundOn(ids[2], true);
  ASSERT_TRUE(job->SaveDocument());
  // The first job is closed before the same implementation creates the second one. That second job
  // is left open for TearDown to close.
  job->CloseDocument();

  ASSERT_TRUE(Create(out / "subjects.voj"));
  // An empty parent id makes a top folder, and the room is then placed inside it.
  const CObjectID school = job->AddFolderWithDetails(CString(), u"School", CDetailValues());
  const CObjectID room = job->AddFolderWithDetails(school, u"Room 9", CDetailValues());
  const CObjectID ann = job->AddItemWithDetails(room, u"Ann", CDetailValues());
  const CObjectID bob = job->AddItemWithDetails(room, u"Bob", CDetailValues());
  // Bob stays in Room 9 and gains a named link to the school folder, so a subject's folder and its
  // relationships are stored as separate things.
  job->SetItemRelationship(bob, school, u"Coach");
  const CObjectID set = job->AddFamilySetNamed(u"Siblings");
  const CObjectID family = job->AddFamilyWithDetails(set, room, u"Smith", CDetailValues());
  job->AddFamilyMember(family, ann);
  job->AddFamilyMember(family, bob);
  // Empty set and folder ids make a family that belongs to no set. The reading test finds it by
  // asking for the families of the empty set id.
  job->AddFamilyWithDetails(CString(), CString(), u"Loose", CDetailValues());
  ASSERT_TRUE(job->SaveDocument());
}

TEST_F(EarlierJobFilesTest, ImagesKeepTheirRecordsAndBitmaps) {
  ASSERT_TRUE(OpenCopy("images.voj"));
  ASSERT_EQ(job->GetImagesList(kIndividualImages).GetCount(kIndividualImages), 3);
  ASSERT_EQ(job->GetImagesList(kGroupImages).GetCount(kGroupImages), 1);
  const CImageRecord first = Images().GetRecord(Id(kIndividualImages, 0));
  const CImageRecord second = Images().GetRecord(Id(kIndividualImages, 1));
  const CImageRecord third = Images().GetRecord(Id(kIndividualImages, 2));
  // Names and numbers follow the import order, so the first image is number 1 and the third is
  // number 3.
  EXPECT_EQ(first.Path, CString(u"img1.jpg"));
  EXPECT_EQ(first.Number, 1);
  EXPECT_EQ(third.Number, 3);
  EXPECT_DOUBLE_EQ(first.CropScale.CropX, 0.25);
  EXPECT_DOUBLE_EQ(first.CropScale.CropY, -0.1);
  EXPECT_DOUBLE_EQ(first.CropScale.Scale, 1.5);
  EXPECT_EQ(first.ColorCorrect, kColour);
  EXPECT_TRUE(first.ChromaKey.On);
  EXPECT_EQ(first.ChromaKey.Param1, 7);
  EXPECT_EQ(first.Head, (CImageMark{0.2, true}));
  EXPECT_EQ(first.Feet, (CImageMark{0.9, true}));
  EXPECT_FALSE(first.Navel.Present);
  // The marks for off, tagged, lab, preference, mask and background are asked for by image id
  // through the accessors, and they are spread over all three images as the writer set them.
  EXPECT_TRUE(Images().GetImageOff(first.ID));
  EXPECT_TRUE(Images().GetImageTagged(second.ID));
  EXPECT_TRUE(Images().GetImageInLab(second.ID));
  EXPECT_TRUE(Images().IsImagePreference(third.ID, 2));
  EXPECT_TRUE(Images().GetImageMaskOn(third.ID));
  EXPECT_TRUE(Images().GetImageBackgroundOn(third.ID));
  const CCropScale view = Images().GetImageViewCropScale(second.ID, u"Portrait");
  EXPECT_DOUBLE_EQ(view.Scale, 1.2);
  EXPECT_EQ(job->GetImagesList(kGroupImages).GetAt(0, kGroupImages).Path, CString(u"class.jpg"));
  // The fixture was saved without kept numbers, so the setting must read as off.
  EXPECT_FALSE(Images().KeepsImageNumbers(kIndividualImages));

  // The stored bitmaps still read: the header of the file decides their form.
  for (int i = 0; i < 3; ++i) {
    CComPtr<yvoImage::IRaster> draft = Images().LoadImageBitmap(Id(kIndividualImages, i), false);
    ASSERT_TRUE(draft);
    // The mask drops the alpha byte, which Qt reports as 0xff for this kind of image. For index 2
    // the expected colour is 0x102030 + 2 * 0x303030 = 0x708090.
    EXPECT_EQ(yvoImage::CRaster::FromInterface(draft)->Pixels().pixel(1, 1) & 0xffffff,
              0x102030u + 0x303030u * unsigned(i))
        << i;
  }
}

TEST_F(EarlierJobFilesTest, SubjectsFamiliesAndFoldersKeepTheirLinks) {
  ASSERT_TRUE(OpenCopy("subjects.voj"));
  // The walk starts at the top folders and uses each id it finds to ask for the next level, so a
  // broken link stops the test at that level.
  const CIdList top = job->GetTopFolders();
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(job->GetFolderName(top[0]), CString(u"School"));
  const CIdList rooms = job->GetChildFolders(top[0]);
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(job->GetFolderName(rooms[0]), CString(u"Room 9"));
  const CIdList subjects = job->GetItemsInFolder(rooms[0]);
  ASSERT_EQ(subjects.size(), 2u);
  EXPECT_EQ(job->GetItemName(subjects[0]), CString(u"Ann"));
  EXPECT_EQ(job->GetItemName(subjects[1]), CString(u"Bob"));
  EXPECT_EQ(job->GetItemRelationship(subjects[1], top[0]), CString(u"Coach"));
  const CIdList sets = job->GetFamilySets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(job->GetFamilySetName(sets[0]), CString(u"Siblings"));
  const CIdList families = job->GetFamiliesInSet(sets[0]);
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(job->GetFamilyName(families[0]), CString(u"Smith"));
  EXPECT_EQ(job->GetFamilyFolder(families[0]), rooms[0]);
  // The whole id lists are compared, so the members must be the same subjects and in the same
  // order, Ann before Bob.
  EXPECT_EQ(job->GetFamilyMembers(families[0]), subjects);
  // The empty id must return only families without a set; Smith, which is in Siblings, must not
  // appear here.
  const CIdList loose = job->GetFamiliesInSet(CString());
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(job->GetFamilyName(loose[0]), CString(u"Loose"));
}

}  // namespace
