// What the document answers through CTheDocument of folder images, image preferences, newest image
// files, pictures added from memory, package lists, stored labels and the family search: on a job
// file, read again after save and reopen, and on a database job on the test server, read back from
// a second connection.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/myexception.h"
#include "document/images/documentimagessql.h"
#include "document/images/documentimagesvoj.h"
#include "document/searchfolders.h"
#include "document/thedocument.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "subjectssqlfixture.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using yvoImage::IRaster;

namespace {

CString Wide(const fs::path& p) { return CString(p.u16string().c_str()); }

// Builds a 4x2 picture of one colour given as 0xRRGGBB. A failure is only recorded with EXPECT,
// since ASSERT returns without a value and cannot be used in a function that returns one.
CComPtr<IRaster> Raster(unsigned rgb) {
  CComPtr<IRaster> raster;
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                   reinterpret_cast<void**>(&raster)));
  QImage image(4, 2, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(QRgb(rgb)));
  yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

void Picture(const fs::path& path, const char* format) {
  QImage image(4, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format));
}

// An older JPG of the title and a PNG beside it written ten seconds later.
void NewerPngBeside(const fs::path& jpg) {
  // The time is set from the JPG's own instead of the clock, so the PNG is newer even when both
  // are written within the same tick of the file system.
  fs::path png = jpg;
  png.replace_extension(".png");
  Picture(png, "PNG");
  fs::last_write_time(png, fs::last_write_time(jpg) + std::chrono::seconds(10));
}

// Puts ids in a fixed order, so that the family search is compared by content and not by the order
// of its answer.
std::vector<CObjectID> Sorted(std::vector<CObjectID> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The stored labels and the family search answer alike on both back ends.
void CheckLabelsAndFamilies(CTheDocument& doc) {
  CTheDocumentImpl& impl = *doc.GetImpl();
  const CObjectID a = impl.AddFolderWithDetails(CString(), u"Class A", CDetailValues());
  const CObjectID b = impl.AddFolderWithDetails(CString(), u"Class B", CDetailValues());
  const CObjectID c = impl.AddFolderWithDetails(CString(), u"Class C", CDetailValues());
  const CObjectID ann = impl.AddItemWithDetails(a, u"Ann Lee", CDetailValues());
  const CObjectID set = impl.AddFamilySetNamed(u"Families");
  // Smith exists twice, under a and under b, and c has no family; that lets the same label be
  // asked with a match in the folder and without one.
  const CObjectID smithA = impl.AddFamilyWithDetails(set, a, u"Smith", CDetailValues());
  const CObjectID smithB = impl.AddFamilyWithDetails(set, b, u"Smith", CDetailValues());
  impl.SetFamilyLabels(smithA, u"Smith");
  impl.SetFamilyLabels(smithB, u"Smith");

  EXPECT_EQ(impl.GetItemLabel(ann), CString(u"Ann Lee"));
  EXPECT_EQ(impl.GetFolderLabel(b), CString(u"Class B"));
  EXPECT_EQ(impl.GetItemLabel(CString()), CString());
  EXPECT_EQ(impl.GetFolderLabel(CString()), CString());

  struct Case {
    CObjectID folder;
    const char16_t* label;
    std::vector<CObjectID> found;
  };
  const Case cases[] = {
      {a, u"Smith", {smithA}},
      {b, u"Smith", {smithB}},
      {c, u"Smith", Sorted({smithA, smithB})},  // no family of the label there: every one of it
      {a, u"Jones", {}},
  };
  for (const Case& k : cases)
    EXPECT_EQ(Sorted(doc.FindFamilies(k.folder, k.label)), k.found) << CStringToUtf8(k.folder);
}

// ----- the job file ------------------------------------------------------------------------

class JobFileDefinitionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CDocumentImagesVOJ::Register();
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    file = dir / "job.voj";
    Open(true);
  }
  // The search folders are set through a static call and outlive the fixture, so they are emptied
  // here before the next test can see them.
  void TearDown() override {
    SearchFolders::Set(SearchFolders::Images, SearchFolders::ProgramSlot, {});
    Close();
  }

  // Each call puts a new back end behind the same CTheDocument. What doc answers after a reopen
  // therefore comes from the file and not from the old back end's memory.
  void Open(bool fresh) {
    job = std::make_shared<CTheDocumentVOJ>(&doc);
    doc.SetImpl(job);
    ASSERT_TRUE(fresh ? job->NewDocument(Wide(file).GetString(), 0, {}, true)
                      : job->OpenDocument(Wide(file), 0));
  }
  void Close() {
    // Also reached from TearDown when Open failed or the job is already closed, hence the two
    // checks. Clearing the modified flag leaves no unsaved change for CloseDocument to deal with.
    if (job && job->IsOpen()) {
      job->SetModified(false);
      job->CloseDocument();
    }
  }
  void SaveAndReopen() {
    ASSERT_TRUE(job->SaveDocument());
    Close();
    Open(false);
  }
  CDocumentImagesVOJ& Images() { return CDocumentImagesVOJ::Of(*job); }

  // Members are destroyed in reverse order, so the temporary folder goes last, after the document
  // and back end that work on a file in it.
  velmora::test::TempDir dir;
  fs::path file;
  CTheDocument doc{DOCUMENT_TYPE_NONE};
  std::shared_ptr<CTheDocumentVOJ> job;
};

TEST_F(JobFileDefinitionsTest, PicturesFromMemoryAndTheFoldersOwnImagesSurviveSaving) {
  const CObjectID first = doc.AddImageFromPicture(kIndividualImages, Raster(0x102030));
  const CObjectID second = doc.AddImageFromPicture(kIndividualImages, Raster(0x405060));
  EXPECT_TRUE(doc.AddImageFromPicture(kIndividualImages, nullptr).IsEmpty());
  const CObjectID folder = job->AddFolderWithDetails(CString(), u"Class A", CDetailValues());
  const CObjectID other = job->AddFolderWithDetails(CString(), u"Class B", CDetailValues());
  // Only second is tied to folder; first and the folder other stay without a link, so the
  // questions are also asked where the answer must be no or empty.
  Images().SetImageForFolder(folder, second);

  // Runs on the job in memory and again on the one read from disk, with when naming the pass in a
  // failure message.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(1, doc.GetImageIndex(first));
    EXPECT_EQ(2, doc.GetImageIndex(second));
    EXPECT_EQ(kIndividualImages, doc.GetImageType(second));
    EXPECT_EQ(doc.GetFolderChosenImage(folder), second);
    EXPECT_TRUE(doc.HasImageForFolder(folder));
    EXPECT_EQ(doc.GetFolderOfImage(second), folder);
    EXPECT_TRUE(doc.IsFolderImage(second));
    EXPECT_TRUE(doc.GetFolderChosenImage(other).IsEmpty());
    EXPECT_FALSE(doc.HasImageForFolder(other));
    EXPECT_TRUE(doc.GetFolderOfImage(first).IsEmpty());
    EXPECT_FALSE(doc.IsFolderImage(first));
  };
  check("added");
  SaveAndReopen();
  check("reopened");
}

TEST_F(JobFileDefinitionsTest, EachPreferenceIsAnsweredByItsOwnTest) {
  const CObjectID image = doc.AddImageFromPicture(kIndividualImages, Raster(0x102030));
  auto preferences = [&] {
    return std::vector<bool>{doc.IsImagePreference0(image), doc.IsImagePreference1(image),
                             doc.IsImagePreference2(image), doc.IsImagePreference3(image)};
  };
  for (int value = 0; value < 4; ++value) {
    Images().SetImagePreference(image, value);
    std::vector<bool> expected(4, false);
    // Exactly one of the four answers may be true: value 2 expects false, false, true, false.
    expected[size_t(value)] = true;
    EXPECT_EQ(preferences(), expected) << value;
  }
  Images().SetImagePreference(image, 2);
  SaveAndReopen();
  EXPECT_EQ(preferences(), (std::vector<bool>{false, false, true, false}));
  try {
    doc.IsImagePreference0(u"no such image");
    // Reached only if the call returns; an unknown id has to throw E_INVALIDARG and not answer
    // false.
    ADD_FAILURE() << "an unknown image answered";
  } catch (const CMyException& e) {
    EXPECT_EQ(E_INVALIDARG, e.GetHResult());
  }
}

TEST_F(JobFileDefinitionsTest, TheNewestSiblingFileIsTakenOnceAndKept) {
  // The source below names its file without a folder, so the folder to search for photo.JPG and
  // its siblings is given here.
  SearchFolders::Set(SearchFolders::Images, SearchFolders::ProgramSlot, {Wide(dir.path())});
  Picture(dir / "photo.JPG", "JPEG");
  CImageFileSource source;
  source.raster = Raster(0x101010);
  source.fileName = u"photo.JPG";
  const CObjectID image(Images().ImportImage(kIndividualImages, -1, source, IMPORT_ADJUSTED, IcmSettings()));
  EXPECT_FALSE(doc.UseNewestImageFile(image));

  NewerPngBeside(dir / "photo.JPG");
  EXPECT_TRUE(doc.UseNewestImageFile(image));
  EXPECT_EQ(doc.GetImageName(image), CString(u"photo.png"));
  // photo.png is now the image's own file and nothing newer lies beside it, so a second call has
  // nothing to change.
  EXPECT_FALSE(doc.UseNewestImageFile(image));
  SaveAndReopen();
  EXPECT_EQ(doc.GetImageName(image), CString(u"photo.png"));
}

TEST_F(JobFileDefinitionsTest, AGivenPackageListPricesPreOrdersUntilTheJobIsRead) {
  const CObjectID folder = job->AddFolderWithDetails(CString(), u"Class A", CDetailValues());
  const CTypedObjectID subject(OBJECT_KIND_SUBJECT, job->AddItemWithDetails(folder, u"Ann", CDetailValues()));
  CPackages packages;
  packages.AddPackage(u"P", u"Portrait package", COleCurrency(10, 0));
  doc.SetPackageList(packages);
  EXPECT_TRUE(doc.GetPackageList().HasPackage(u"P"));

  const CPreOrderItems items{CPreOrderItem(CString(), u"P", CString(), 3)};
  const CString first = doc.AddObjectPreOrder(subject, items, CString(), CString());
  const CString second = doc.AddObjectPreOrder(subject, items, CString(), CString());
  // Equal pre-orders are not merged: each call gives its own id, and both items are listed.
  EXPECT_NE(first, second);
  EXPECT_EQ(2u, doc.GetPreOrderItems(subject, CString(), CString()).size());
  EXPECT_TRUE(doc.HasPreOrders(subject, CString()));
  // Two pre-orders of three copies at the given list's price.
  EXPECT_EQ(COleCurrency(60, 0), doc.GetOrderItemPrice(subject, u"*"));

  // Saving keeps the pre-orders but not the list that was handed in: after the reopen P is gone
  // while both items are still there.
  SaveAndReopen();
  EXPECT_FALSE(doc.GetPackageList().HasPackage(u"P"));
  EXPECT_EQ(2u, doc.GetPreOrderItems(subject, CString(), CString()).size());
  EXPECT_EQ(std::vector<CTypedObjectID>{subject}, doc.GetPreOrderObjects(CString()));
}

TEST_F(JobFileDefinitionsTest, LabelsAndTheFamilySearch) {
  CheckLabelsAndFamilies(doc);
  EXPECT_EQ(job->GetItemLabel(u"no such subject"), CString());
  EXPECT_EQ(job->GetFolderLabel(u"no such folder"), CString());
}

// ----- the job database ----------------------------------------------------------------------

class DatabaseDefinitionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CDocumentImagesSQL::Register();
  }
  void TearDown() override {
    // No probe connection means there is nothing to clean up with, as when a test ends before its
    // job is open. The Paths row is found by the temporary folder's own path, so rows of other
    // folders stay.
    if (!job.probe) return;
    auto statement = job.probe->Prepare("DELETE FROM Paths WHERE Type=1 AND Path=?", 1);
    statement->Bind(0, sql::Value(Wide(dir.path())));
    statement->Execute();
  }
  // Asks through the job's probe, so the number is that of rows the server holds and not what the
  // document has cached. The table name goes into the statement as it is, so callers pass a
  // literal.
  std::string Count(const char* table) {
    return job.Probe(std::string("SELECT COUNT(*) FROM ") + table + " WHERE JobID=" + job.Job());
  }

  velmora::test::TempDir dir;
  SqlSubjectsJob job;
};

// A macro and not a function: ASSERT_TRUE has to return from the test body itself, and conn is
// used there by both lines.
#define OPEN_DEFINITIONS_JOB(what) \
  VELMORA_REQUIRE_MARIADB(conn);   \
  ASSERT_TRUE(job.Open(conn, what)) << what;

TEST_F(DatabaseDefinitionsTest, NoFolderImagesAndNoPicturesFromMemory) {
  OPEN_DEFINITIONS_JOB("definitions folder images");
  CTheDocument& doc = *job.document;
  const CObjectID image = job.AddImage(u"a.png");
  const CObjectID folder = doc.GetImpl()->AddFolderWithDetails(CString(), u"Class A", CDetailValues());
  EXPECT_TRUE(doc.GetFolderChosenImage(folder).IsEmpty());
  EXPECT_FALSE(doc.HasImageForFolder(folder));
  EXPECT_TRUE(doc.GetFolderOfImage(image).IsEmpty());
  EXPECT_FALSE(doc.IsFolderImage(image));
  EXPECT_TRUE(doc.AddImageFromPicture(kIndividualImages, Raster(0x102030)).IsEmpty());
  // The one row is a.png: the refused picture left nothing behind in the table.
  EXPECT_EQ("1", Count("Images"));
}

TEST_F(DatabaseDefinitionsTest, PreferencesAreReadFromTheStoredRow) {
  OPEN_DEFINITIONS_JOB("definitions preferences");
  CTheDocument& doc = *job.document;
  const CObjectID image = job.AddImage(u"a.png");
  // The value is written past the document, over the probe connection, so a right answer can only
  // come from the stored row.
  job.probe->Execute("UPDATE Images SET Preference=3 WHERE ImageID=" + CStringToUtf8(image));
  EXPECT_EQ((std::vector<bool>{doc.IsImagePreference0(image), doc.IsImagePreference1(image),
                               doc.IsImagePreference2(image), doc.IsImagePreference3(image)}),
            (std::vector<bool>{false, false, false, true}));
}

TEST_F(DatabaseDefinitionsTest, TheNewestSiblingFileIsStoredAndTakenOnce) {
  OPEN_DEFINITIONS_JOB("definitions newest file");
  CTheDocument& doc = *job.document;
  Picture(dir / "shot.jpg", "JPEG");
  // The row is inserted directly because the image needs the temporary folder as its path. The id
  // is read right after Execute, before another insert can replace the last one on that
  // connection.
  auto statement = job.server->Prepare(
      "INSERT INTO Images (JobID,Type,Number,Path,Filename) VALUES (?,-2,1,?,'shot.jpg')", 2);
  statement->Bind(0, sql::Value(job.backEnd->GetJobID()));
  statement->Bind(1, sql::Value(Wide(dir.path())));
  statement->Execute();
  const CObjectID image(job.backEnd->GetLastInsertIdText());
  EXPECT_FALSE(doc.UseNewestImageFile(image));

  NewerPngBeside(dir / "shot.jpg");
  EXPECT_TRUE(doc.UseNewestImageFile(image));
  EXPECT_EQ("shot.png", job.Probe("SELECT Filename FROM Images WHERE ImageID=" + CStringToUtf8(image)));
  // IS NOT NULL yields 1 only if a row exists for the image and its thumbnail is filled, so this
  // also shows that the switch stored one.
  EXPECT_EQ(
      "1", job.Probe("SELECT Thumbnail IS NOT NULL FROM ImageBitmaps WHERE ImageID=" + CStringToUtf8(image)));
  EXPECT_FALSE(doc.UseNewestImageFile(image));
}

TEST_F(DatabaseDefinitionsTest, AGivenPackageListStandsUntilTheJobIsReadAgain) {
  OPEN_DEFINITIONS_JOB("definitions packages");
  CTheDocument& doc = *job.document;
  CPackages packages;
  packages.AddPackage(u"P", u"Portrait package", COleCurrency(10, 0));
  doc.SetPackageList(packages);
  EXPECT_TRUE(doc.GetPackageList().HasPackage(u"P"));
  EXPECT_EQ(COleCurrency(10, 0), doc.GetPackageList().GetPackagePrice(u"P"));
}

TEST_F(DatabaseDefinitionsTest, LabelsAndTheFamilySearch) {
  OPEN_DEFINITIONS_JOB("definitions labels");
  CheckLabelsAndFamilies(*job.document);
}

}  // namespace
