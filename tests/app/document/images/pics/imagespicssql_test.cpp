// Image source files and processed pictures of a database job, on the test server with a small
// seeded job: files found again in the image folders or under a sibling extension, the scaled
// read, the source check, processed thumbnails through the cache and the full processed picture.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <typeinfo>

#include "core/myexception.h"
#include "document/documentruntime.h"
#include "document/imageevents.h"
#include "document/images/documentimagessql.h"
#include "imaging/raster.h"
#include "subjectssqlfixture.h"

namespace fs = std::filesystem;
using yvoImage::IRaster;

namespace {

// Carries a path over into the string type the document and the database values use.
CString PicsWide(const fs::path& p) { return CStringFromUtf8(p.string()); }

// Found paths keep the separators of the stored form; the operating system takes either.
std::string PicsSlashed(const CString& path) {
  std::string text = CStringToUtf8(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Makes an empty raster, enough for a cache test that asks only whether an entry exists. The
// engine classes must be registered first.
CComPtr<IRaster> PicsRaster() {
  CComPtr<IRaster> raster;
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                   reinterpret_cast<void**>(&raster)));
  return raster;
}

class ViewsChangeCounter : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    // typeid compares the exact dynamic type, so an event of a derived class would not be counted.
    if (typeid(event) == typeid(ImageViewsChangeEvent)) ++count;
  }
  int count = 0;
};

class ImagesPicsSqlTest : public ::testing::Test {
 protected:
  // Registers what the tests build on, then lays out the picture files under a folder of this
  // test's own. The job itself is opened later, by OPEN_PICS_JOB.
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CDocumentImagesSQL::Register();
    // The image folders are the server's, not the job's: tests running side by side see each other's,
    // so the file looked up by bare name carries this test's own tag.
    const std::string tag = CStringToUtf8(MakeRandomCode());
    root = velmora::test::ProcessTempRoot() / ("imagespics-" + tag);
    bare = "bare-" + tag;
    // "first" stays empty so that a search has to go on to "second"; the other three hold files
    // for the extension cases.
    for (const char* folder : {"first", "second", "moved", "jpeg", "both"})
      fs::create_directories(root / folder);
    Picture(root / "second" / (bare + ".png"), 4, 4);
    Picture(root / "moved" / "shot.png", 4, 4);
    Picture(root / "jpeg" / "take.jpeg", 4, 4);
    Picture(root / "both" / "pair.png", 4, 4);
    // Two siblings of one name make the order of preference visible: a search for pair.jpg must
    // settle on the PNG.
    Picture(root / "both" / "pair.jpeg", 4, 4);
    Picture(root / "big.png", 1000, 1000);
    Picture(root / "small.png", 100, 100);
    Picture(root / "halves.png", 40, 20);
    // A file that exists but cannot be decoded separates the "cannot open" error from "cannot
    // find".
    velmora::test::WriteFileBytes(root / "broken.png", "not a picture at all");
  }
  void TearDown() override {
    // Without a probe connection no rows were written, so there is nothing to remove.
    if (!job.probe) return;
    // The Paths rows are shared by the server and would outlast the test. Matching on the full
    // paths, which contain the tag, removes this test's rows and leaves those of tests running
    // alongside.
    auto statement = job.probe->Prepare("DELETE FROM Paths WHERE Type=1 AND (Path=? OR Path=?)", 2);
    statement->Bind(0, sql::Value(PicsWide(root / "first")));
    statement->Bind(1, sql::Value(PicsWide(root / "second")));
    statement->Execute();
  }

  // Paints the left half red and the right half blue. The data is PNG whatever the name says, so
  // the .jpeg files differ in extension only.
  static void Picture(const fs::path& path, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.setPixel(x, y, x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
  }

  // A new job in a season of its own, whose image folders no other test's job sees.
  bool Open(const velmora::test::MariaDbConnection& conn, const char* what) {
    // A failed attach is passed on as false, which OPEN_PICS_JOB turns into a test failure.
    if (!job.Attach(conn)) return false;
    season = job.NewSeason();
    CNewJobOptions options;
    options[CString(u"Season")] = _variant_t(long(season));
    // The random code keeps job names apart when the same test runs more than once against one
    // server.
    return job.NewJob(CStringFromUtf8(std::string(what) + " " + CStringToUtf8(MakeRandomCode())), options);
  }

  // The job's image folders: "first" (empty) before "second".
  void UseImageFolders() {
    for (const char* folder : {"first", "second"}) {
      auto statement =
          job.probe->Prepare("INSERT INTO Paths (Type,Path,Sequence,SeasonID) VALUES (1,?,?,?)", 3);
      statement->Bind(0, sql::Value(PicsWide(root / folder)));
      // The first letter picks the Sequence: "first" gets 1 and "second" gets 2, which sets the
      // order of the search.
      statement->Bind(1, sql::Value(int32_t(folder[0] == 'f' ? 1 : 2)));
      statement->Bind(2, sql::Value(season));
      statement->Execute();
    }
    // The rows are inserted behind the back of the open job, so it has to load its folders again
    // before it can search them.
    job.backEnd->LoadJobFolders(false);
  }

  // An individual image stored by folder and file name (either may be empty: NULL).
  CObjectID Image(const CString& folder, const CString& file, int32_t rotate = 0) {
    auto statement = job.server->Prepare(
        "INSERT INTO Images (JobID,Type,Number,Path,Filename,Rotate) VALUES (?,-2,?,?,?,?)", 5);
    statement->Bind(0, sql::Value(job.backEnd->GetJobID()));
    // Counts up so that images of one test do not share a Number within the job.
    statement->Bind(1, sql::Value(++number));
    // An empty string is stored as NULL, which is how the tests make an image without a picture or
    // with a bare file name.
    statement->Bind(2, folder.IsEmpty() ? sql::Value() : sql::Value(folder));
    statement->Bind(3, file.IsEmpty() ? sql::Value() : sql::Value(file));
    statement->Bind(4, sql::Value(rotate));
    statement->Execute();
    // The id must be fetched straight after the insert, since another insert on the connection
    // would replace it.
    return CObjectID(job.backEnd->GetLastInsertIdText());
  }

  CSqlImagesTopic& Topic() { return *job.backEnd->GetImagesTopic(); }
  // Opens the job's thumbnail cache to the tests, so they can check what is held and not only what
  // is returned.
  CImageCache& Cache() { return CDocumentImagesSQL::Of(*job.backEnd).GetImageCache(); }

  SqlSubjectsJob job;
  fs::path root;
  int32_t number = 0;
  int32_t season = 0;
  std::string bare;
};

// A macro and not a function, because conn has to be declared in the test body and a failed ASSERT
// has to leave the test itself. Folders come last, as they need the open job and its season. The
// closing semicolon is the caller's.
#define OPEN_PICS_JOB(what)              \
  VELMORA_REQUIRE_MARIADB(conn);         \
  ASSERT_TRUE(Open(conn, what)) << what; \
  UseImageFolders()

TEST_F(ImagesPicsSqlTest, StoredPathsAreFoundInTheImageFoldersOrUnderASiblingExtension) {
  OPEN_PICS_JOB("imagespics files");
  CTheDocumentSQL& b = *job.backEnd;
  // The tagged file exists in "second" alone, so any search through the folders that succeeds must
  // end here.
  const CString second = PicsWide(root / "second" / (bare + ".png"));
  struct Case {
    CString stored;
    CString found;
  };
  // A full path that exists is taken as it is. One that does not is looked up by file name in the
  // folders, or beside itself under another extension: shot.jpg finds shot.png, and take.JPG finds
  // take.jpeg. An absent name, ".." and an empty string find nothing.
  const Case cases[] = {
      {CStringFromUtf8(bare + ".png"), second},  // a bare name: the folders only, in their order
      {PicsWide(root / "nowhere" / (bare + ".png")), second},
      {second, second},
      {u"absent.png", CString()},
      {u"..", CString()},
      {PicsWide(root / "moved" / "shot.jpg"), PicsWide(root / "moved" / "shot.png")},
      {PicsWide(root / "jpeg" / "take.JPG"), PicsWide(root / "jpeg" / "take.jpeg")},
      {PicsWide(root / "both" / "pair.jpg"), PicsWide(root / "both" / "pair.png")},
      {CStringFromUtf8(bare + ".jpg"), second},  // a relative sibling is looked for in the folders too
      {CString(), CString()},
  };
  for (const Case& c : cases) {
    const CString found = b.FindImageFile(c.stored);
    // Both sides are brought to forward slashes, so that a difference in separators alone does not
    // fail a row.
    EXPECT_EQ(PicsSlashed(c.found), PicsSlashed(found)) << CStringToUtf8(c.stored);
  }
  // A bare name is never taken as it stands, even where the working folder holds it.
  const fs::path working = fs::current_path();
  // "moved" holds a shot.png, so a lookup relative to the working folder would succeed and give
  // itself away. The old folder is restored before the check, since the setting belongs to the
  // whole process.
  fs::current_path(root / "moved");
  const CString taken = b.FindImageFile(u"shot.png");
  fs::current_path(working);
  EXPECT_TRUE(taken.IsEmpty()) << CStringToUtf8(taken);
  // Resolving alone never tries another extension.
  EXPECT_TRUE(b.ResolveImageFile(PicsWide(root / "moved" / "shot.jpg")).IsEmpty());

  // An image stored as shot.jpg must lead to shot.png, so the path of an image uses the search
  // with siblings and not ResolveImageFile alone.
  const CObjectID moved = Image(PicsWide(root / "moved"), u"shot.jpg");
  EXPECT_EQ(PicsSlashed(PicsWide(root / "moved" / "shot.png")), PicsSlashed(b.GetImageFilePath(moved)));
}

TEST_F(ImagesPicsSqlTest, ScaledReadComesToTheBudgetEnlargingASmallFile) {
  OPEN_PICS_JOB("imagespics scaled");
  struct Case {
    const char* file;
    DWORD budget;
    LONG side;
  };
  // The budget is bytes at three per pixel: 147 * 147 * 3 = 64827 fits into 65536, while 148 * 148
  // * 3 = 65712 does not. Both files come to 147, big.png shrunk and small.png enlarged. At
  // 3000000 the 1000 by 1000 file fits exactly.
  const Case cases[] = {{"big.png", 65536, 147}, {"small.png", 65536, 147}, {"big.png", 3000000, 1000}};
  for (const Case& c : cases) {
    const CObjectID id = Image(PicsWide(root), CStringFromUtf8(c.file));
    CComPtr<IRaster> raster = job.backEnd->LoadScaledBitmapFromFile(id, c.budget);
    ASSERT_TRUE(raster) << c.file;
    LONG w = 0, h = 0;
    raster->get_Width(&w);
    raster->get_Height(&h);
    EXPECT_EQ(c.side, w) << c.file << " " << c.budget;
    EXPECT_EQ(c.side, h) << c.file << " " << c.budget;
  }
  // Expects the scaled read to throw with the given code. ADD_FAILURE records a missing exception
  // and lets the second check still run.
  const auto expectError = [&](const CObjectID& id, HRESULT hr) {
    try {
      job.backEnd->LoadScaledBitmapFromFile(id, 65536);
      ADD_FAILURE() << "no exception";
    } catch (const CMyException& e) {
      EXPECT_EQ(hr, e.GetHResult());
    }
  };
  expectError(Image(PicsWide(root), u"missing.png"), E_CANNOT_FIND_IMAGE_FILE);
  expectError(Image(PicsWide(root), u"broken.png"), E_CANNOT_OPEN_IMAGE_FILE);
}

TEST_F(ImagesPicsSqlTest, SourceCheckNamesWhatIsWrong) {
  OPEN_PICS_JOB("imagespics check");
  struct Case {
    CObjectID id;
    HRESULT code;
  };
  // An image with neither folder nor file answers 1, which is not a failure code. A bare file name
  // passes because it is found through the image folders; a missing and an undecodable file each
  // have an error of their own.
  const Case cases[] = {
      {Image(CString(), CString()), 1},  // no picture at all
      {Image(PicsWide(root), u"small.png"), S_OK},
      {Image(u"", CStringFromUtf8(bare + ".png")), S_OK},
      {Image(PicsWide(root), u"missing.png"), E_CANNOT_FIND_IMAGE_FILE},
      {Image(PicsWide(root), u"broken.png"), E_CANNOT_OPEN_IMAGE_FILE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, job.backEnd->CheckImageSource(c.id)) << CStringToUtf8(c.id);
}

TEST_F(ImagesPicsSqlTest, ProcessedPicturesAreTurnedAndADroppedFormIsBuiltAgain) {
  OPEN_PICS_JOB("imagespics processed");
  CTheDocumentSQL& b = *job.backEnd;
  // The turn is stored with the image in tenths of a degree, so 900 is a quarter turn.
  const CObjectID turned = Image(PicsWide(root), u"halves.png", 900);

  // The full picture is built on every call, turned a quarter.
  EXPECT_EQ((std::pair<int32_t, int32_t>(20, 40)), b.GetImageSize(turned, true));
  // The thumbnail is read from the file at its budget: 65536 bytes make the 40 by 20 file 209 by 104.
  EXPECT_EQ((std::pair<int32_t, int32_t>(209, 104)), b.GetImageSize(turned, false)) << "kind 0 is the source";

  CComPtr<IRaster> first = b.GetProcessedThumbnail(turned, 1);
  ASSERT_TRUE(first);
  LONG w = 0;
  first->get_Width(&w);
  // The source thumbnail is 209 by 104; after the quarter turn its height has become the width.
  EXPECT_EQ(104, w);
  // Comparing raw pointers checks identity: kinds 1 and 3 must share one cached raster, and so
  // must kinds 2 and 4 below.
  EXPECT_EQ(static_cast<IRaster*>(first), static_cast<IRaster*>(b.GetCachedThumbnail(turned, 3)));
  EXPECT_EQ(static_cast<IRaster*>(b.GetCachedThumbnail(turned, 2)),
            static_cast<IRaster*>(b.GetCachedThumbnail(turned, 4)));
  try {
    b.GetCachedThumbnail(turned, 5);
    ADD_FAILURE() << "kind 5 answered";
  } catch (const CMyException& e) {
    EXPECT_EQ(E_UNEXPECTED, e.GetHResult());
  }

  // Taken while source and processed forms are both held, so the drop has to lower it.
  const DWORD held = Cache().GetBytesHeld();
  b.DropProcessedImages();
  // Asserted because the next lines dereference the entry: dropping processed forms must not
  // remove the entry itself.
  ASSERT_TRUE(Cache().Find(turned));
  EXPECT_FALSE(Cache().Find(turned)->processed) << "the processed form is dropped";
  EXPECT_TRUE(Cache().Find(turned)->source) << "the source stays";
  EXPECT_LT(Cache().GetBytesHeld(), held);
  CComPtr<IRaster> again = b.GetCachedThumbnail(turned, 1);
  ASSERT_TRUE(again) << "built again from the kept source";
  // The test still holds first, so its address cannot have been reused; a different pointer proves
  // a new raster.
  EXPECT_NE(static_cast<IRaster*>(first), static_cast<IRaster*>(again));
  again->get_Width(&w);
  EXPECT_EQ(104, w);

  // An image without a picture is an ordinary case: the calls below answer null, 0 by 0 or false
  // and do not throw.
  const CObjectID nothing = Image(CString(), CString());
  EXPECT_FALSE(b.GetProcessedThumbnail(nothing, 2));
  EXPECT_FALSE(b.GetCachedThumbnail(nothing, 0));
  EXPECT_FALSE(b.GetProcessedImage(nothing));
  EXPECT_EQ((std::pair<int32_t, int32_t>(0, 0)), b.GetImageSize(nothing, true));
  EXPECT_FALSE(job.document->IsImageLandscape(nothing));
}

TEST_F(ImagesPicsSqlTest, ClearingGraphicsAndMasksEmptiesOnlyTheSecondCaches) {
  OPEN_PICS_JOB("imagespics caches");
  CTheDocumentSQL& b = *job.backEnd;
  // Both caches of each sort get one entry, so the checks can tell clearing the second from
  // clearing both.
  for (int which : {0, 1}) {
    b.GetGraphicCache(which).Set(u"logo", CGraphicValue());
    CComPtr<IRaster> mask = PicsRaster();
    // Detach gives up the smart pointer's reference without releasing it, so the raster is still
    // alive when Put receives it.
    b.GetMaskImageCache(which).Put(u"m1", 0, mask.Detach());
  }
  b.ClearGraphicsAndMasks();
  EXPECT_EQ(1u, b.GetGraphicCache(0).GetCount());
  EXPECT_EQ(0u, b.GetGraphicCache(1).GetCount());
  EXPECT_TRUE(b.GetMaskImageCache(0).ContainsName(u"m1"));
  EXPECT_FALSE(b.GetMaskImageCache(1).ContainsName(u"m1"));
}

TEST_F(ImagesPicsSqlTest, AddingAViewSetTwiceAnswersTheSameSetAndAnnouncesBoth) {
  OPEN_PICS_JOB("imagespics views");
  ViewsChangeCounter counter;
  job.document->AddSink(&counter);
  const CObjectID front = job.backEnd->AddImageView(u"Front");
  const CObjectID side = job.backEnd->AddImageView(u"Side");
  const CObjectID again = job.backEnd->AddImageView(u"Front");
  // The counter lives on the stack and is removed before the checks, so the document keeps no
  // pointer to it.
  job.document->RemoveSink(&counter);
  EXPECT_FALSE(front.IsEmpty());
  EXPECT_NE(front, side);
  EXPECT_EQ(front, again);
  // Three additions announce three changes, although the repeated "Front" adds no row: the table
  // ends up with two sets.
  EXPECT_EQ(3, counter.count);
  EXPECT_EQ("2", job.Probe("SELECT COUNT(*) FROM ImageViewSets WHERE JobID=" +
                           std::to_string(job.backEnd->GetJobID())));
}

TEST_F(ImagesPicsSqlTest, RefreshingFromTheFileStoresANewThumbnailAndAnnouncesIt) {
  OPEN_PICS_JOB("imagespics refresh");
  CTheDocumentSQL& b = *job.backEnd;
  const CObjectID id = Image(PicsWide(root), u"small.png");
  // Brings the old thumbnail into play and keeps it referenced, so the pointer comparison at the
  // end means something.
  CComPtr<IRaster> before = b.GetProcessedThumbnail(id, 0);
  ASSERT_TRUE(before);

  struct ChangedCounter : EventSink {
    void OnEvent(EventSource*, const Event& event) override {
      if (typeid(event) == typeid(ImageChangedEvent)) ++count;
    }
    int count = 0;
  } changed;
  job.document->AddSink(&changed);
  EXPECT_TRUE(b.RefreshImageFromFile(id));
  // No picture, no file and an undecodable file must each be refused with false. The sink is still
  // attached here, so a count of 1 also shows that refusals announce nothing.
  for (const CObjectID& refused : {Image(CString(), CString()), Image(PicsWide(root), u"missing.png"),
                                   Image(PicsWide(root), u"broken.png")})
    EXPECT_FALSE(b.RefreshImageFromFile(refused)) << CStringToUtf8(refused);
  job.document->RemoveSink(&changed);

  EXPECT_EQ(1, changed.count);
  // The probe returns text, so the true result of IS NOT NULL arrives as "1".
  EXPECT_EQ("1",
            job.Probe("SELECT Thumbnail IS NOT NULL FROM ImageBitmaps WHERE ImageID=" + CStringToUtf8(id)));
  // The cache holds the new thumbnail as the image's source.
  CComPtr<IRaster> after = b.GetCachedThumbnail(id, 0);
  ASSERT_TRUE(after);
  EXPECT_NE(static_cast<IRaster*>(before), static_cast<IRaster*>(after));
  LONG w = 0;
  after->get_Width(&w);
  // The refreshed thumbnail keeps the file's own width of 100, whereas the scaled read enlarges
  // the same file to 147 at 65536 bytes.
  EXPECT_EQ(100, w);
}

}  // namespace
