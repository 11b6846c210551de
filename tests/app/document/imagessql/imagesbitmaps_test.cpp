// Bitmaps of a database job: budgets, reading from the auxiliary cache (cache file and companion
// database) and from ImageBitmaps, the two writers, the cache writer and replacing a picture.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "afx/dialoghook.h"
#include "com/streams.h"
#include "core/eventbus.h"
#include "core/myexception.h"
#include "core/sql/retry.h"
#include "document/imageevents.h"
#include "document/subjectevents.h"
#include "imagessqlfixture.h"

namespace {

std::map<int32_t, int32_t> g_imgDraftSizes;

class ImagesBitmapTest : public ImagesSqlTest {
 protected:
  void SetUp() override {
    ImagesSqlTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    g_imgDraftSizes.clear();
    CTheDocumentSQL::ImageServices services;
    services.draftSize = [](int32_t type) { return g_imgDraftSizes.count(type) ? g_imgDraftSizes[type] : 0; };
    // The quarter turns of the record's stored settings, as the images layer applies them.
    services.applySettings = [](yvoImage::IRaster* raster, const CImageRecord& record, bool) {
      CComPtr<yvoImage::IImageTools> tools;
      if (FAILED(raster->QueryInterface(uuidof<yvoImage::IImageTools>(), reinterpret_cast<void**>(&tools))))
        return false;
      return SUCCEEDED(tools->Orient(LONG(record.StoredBlock.Value)));
    };
    CTheDocumentSQL::SetImageServices(services);
  }

  // A subsample of the given sizes for individual images; its id.
  std::string SubSample(const std::vector<int>& sizes) {
    Exec("INSERT INTO SubSamples (Type,Name) VALUES (-2,'Test " + Job() + "')");
    // This connection's own insert: other tests add subsamples side by side.
    sql::Value made;
    server->Execute("SELECT LAST_INSERT_ID()")->GetScalar(made);
    const std::string id = made.ToStdString();
    for (int size : sizes)
      Exec("INSERT INTO SubSampleSizes (SubSampleID,Size,Quality) VALUES (" + id + "," +
           std::to_string(size) + ",80)");
    return id;
  }

  // Rows of the cache's Images for the image, as "size,size,...".
  std::string CacheSizes(const CString& id) {
    auto cache = Impl().GetAuxiliary(false, false);
    auto statement = cache->Prepare("SELECT Size FROM Images WHERE ExtImageID=? ORDER BY Size");
    statement->Bind(0, sql::Value(id));
    auto rows = statement->Execute();
    std::string sizes;
    while (rows->Next()) sizes += (sizes.empty() ? "" : ",") + std::to_string(rows->GetInt(0));
    return sizes;
  }
};

TEST_F(ImagesBitmapTest, BudgetsComeFromTheDraftSizeOrTheTypeDefault) {
  struct {
    int32_t type, draft;
    DWORD want;
  } cases[] = {{-1, 0, 524288}, {-2, 0, 65536}, {-2, 200, 204800}, {-1, 16, 16384}};
  for (const auto& c : cases) {
    g_imgDraftSizes = {{c.type, c.draft}};
    EXPECT_EQ(Impl().GetImageBitmapBudget(c.type), c.want) << c.type << " " << c.draft;
  }
  try {
    Impl().GetImageBitmapBudget(0);
    ADD_FAILURE() << "type 0 accepted";
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_UNEXPECTED);
  }
}

class ImagesAuxiliaryTest : public ImagesBitmapTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The cache file beside the job, or the companion database.
  bool MakeCache(const std::vector<int>& sizes) {
    const std::string subSample = SubSample(sizes);
    const bool file = GetParam();
    // As when a job is made: in a transaction that a conflict with another client runs again.
    bool made = false;
    sql::RunTransaction(*server, [&] {
      made = Impl().CreateAuxiliary(file ? CString(u"job") : CString(),
                                    file ? CStringFromUtf8((dir / "job.auxiliary").string()) : CString(),
                                    uint32_t(std::stoul(subSample)));
    });
    return made;
  }
  velmora::test::TempDir dir;
};

TEST_P(ImagesAuxiliaryTest, TheLargestCachedSizeWithinTheDraftSizeIsReadTurned) {
  ASSERT_TRUE(MakeCache({32, 64, 256}));
  EXPECT_EQ(Impl().GetDraftSizes(-2), (std::vector<int32_t>{32, 64, 256}));
  const CObjectID id = AddImage("Type,Orientation,Filename", "-2,1,'turned.jpg'");
  Impl().WriteImageToAuxCache(id, Picture(400, 200));
  EXPECT_EQ(CacheSizes(id), "32,64,256");
  EXPECT_TRUE(Impl().StoreImageThumbnail(id, Picture(50, 30)));

  // 400 x 200 at 3 bytes a pixel is 240,000 bytes: the 64 KiB copy is 209 x 104.
  struct {
    int32_t draft;
    std::pair<LONG, LONG> want;
  } cases[] = {{100, {104, 209}}, {256, {200, 400}}, {64, {104, 209}}, {16, {50, 30}}, {0, {50, 30}}};
  for (const auto& c : cases) {
    g_imgDraftSizes = {{-2, c.draft}};
    EXPECT_EQ(SizeOf(Impl().ReadImageBitmap(id, false)), c.want) << c.draft;
  }
  // The original is never taken from the cache.
  g_imgDraftSizes = {{-2, 100}};
  EXPECT_EQ(Impl().ReadImageBitmap(id, true), nullptr);

  // Writing again replaces every size; no picture removes them all.
  Impl().WriteImageToAuxCache(id, Picture(40, 20));
  EXPECT_EQ(CacheSizes(id), "32,64,256");
  EXPECT_EQ(SizeOf(Impl().ReadImageBitmap(id, false)), std::make_pair(LONG(20), LONG(40)));
  Impl().WriteImageToAuxCache(id, nullptr);
  EXPECT_EQ(CacheSizes(id), "");
  EXPECT_EQ(SizeOf(Impl().ReadImageBitmap(id, false)), std::make_pair(LONG(50), LONG(30)));
}

INSTANTIATE_TEST_SUITE_P(CacheForms, ImagesAuxiliaryTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AuxiliaryFile" : "CompanionDatabase";
                         });

TEST_F(ImagesBitmapTest, WritersStoreNothingWithoutBothPictures) {
  const CObjectID id = AddImage();
  EXPECT_FALSE(Impl().StoreImageBitmaps(id, nullptr, Picture(10, 10)));
  EXPECT_FALSE(Impl().StoreImageBitmaps(id, Picture(10, 10), nullptr));
  EXPECT_FALSE(Impl().StoreImageThumbnail(id, nullptr));
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM ImageBitmaps WHERE ImageID=" + CStringToUtf8(id)), "0");
  EXPECT_EQ(Impl().ReadImageBitmap(id, false), nullptr);
  EXPECT_EQ(Impl().ReadImageBitmap(id, true), nullptr);

  ASSERT_TRUE(Impl().StoreImageBitmaps(id, Picture(30, 20), Picture(12, 8)));
  EXPECT_EQ(SizeOf(Impl().ReadImageBitmap(id, false)), std::make_pair(LONG(12), LONG(8)));
  EXPECT_EQ(SizeOf(Impl().ReadImageBitmap(id, true)), std::make_pair(LONG(30), LONG(20)));
  EXPECT_EQ(SizeOf(Impl().GetImageOriginal(id)), std::make_pair(LONG(30), LONG(20)));
}

TEST_F(ImagesBitmapTest, AnImageWithAFileAndNoStoredBitmapIsReadFromItsFile) {
  velmora::test::TempDir dir;
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ASSERT_TRUE(CTheDocumentSQL::SaveImageToStream(Picture(1000, 1000), stream, 0));
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(bytes.data(), ULONG(bytes.size()), &read);
  velmora::test::WriteFileBytes(dir / "big.jpg", bytes);

  const std::string folder = "'" + dir.str() + "'";
  const CObjectID onDisk = AddImage("Type,Path,Filename", "-2," + folder + ",'big.jpg'");
  const CObjectID gone = AddImage("Type,Path,Filename", "-2," + folder + ",'gone.jpg'");
  // 65,536 bytes at 3 a pixel.
  EXPECT_EQ(SizeOf(Impl().ReadImageBitmap(onDisk, false)), std::make_pair(LONG(147), LONG(147)));
  EXPECT_EQ(SizeOf(Impl().ReadImageBitmap(onDisk, true)), std::make_pair(LONG(1000), LONG(1000)));
  EXPECT_EQ(Impl().ReadImageBitmap(gone, false), nullptr);
  EXPECT_EQ(Impl().ReadImageBitmap(gone, true), nullptr);
  // A stored thumbnail comes first.
  ASSERT_TRUE(Impl().StoreImageThumbnail(onDisk, Picture(20, 10)));
  EXPECT_EQ(SizeOf(Impl().ReadImageBitmap(onDisk, false)), std::make_pair(LONG(20), LONG(10)));
}

class ImgBoxes : public afx::DialogHook {
 public:
  ImgBoxes() : m_previous(afx::SetDialogHook(this)) {}
  ~ImgBoxes() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    texts.push_back(CStringToUtf8(CString(text.c_str())));
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::vector<std::string> texts;

 private:
  afx::DialogHook* m_previous;
};

// Garbage in a stored picture shows as no picture, and the operator is told once which picture of
// which image could not be read; an image without a stored picture says nothing.
TEST_F(ImagesBitmapTest, AStoredPictureThatDoesNotDecodeIsShownAsNoneAndNamed) {
  ImgBoxes boxes;
  const CObjectID id = AddImage("Type,Filename", "-2,'pupil 12.jpg'");
  const CObjectID none = AddImage("Type,Filename", "-2,'none.jpg'");
  ASSERT_TRUE(Impl().StoreImageThumbnail(id, Picture(20, 10)));
  Exec(
      "UPDATE ImageBitmaps SET Thumbnail=UNHEX('FFD8FFE000104A464946'), Original=UNHEX('89504E470D0A1A0A') "
      "WHERE ImageID=" +
      CStringToUtf8(id));
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(Impl().ReadImageBitmap(id, false), nullptr);
    EXPECT_EQ(Impl().ReadImageBitmap(id, true), nullptr);
    EXPECT_EQ(Impl().ReadImageBitmap(none, false), nullptr);
  }
  EXPECT_EQ(
      boxes.texts,
      (std::vector<std::string>{
          "The picture \"Thumbnail\" of image \"pupil 12.jpg\" could not be read and is shown as no picture.",
          "The picture \"Original\" of image \"pupil 12.jpg\" could not be read and is shown as no "
          "picture."}));
}

// Chroma-key areas whose stored text cannot be read (words that are no numbers, a packed text that
// does not unpack) keep what could be read, a profile that does not unpack reads as none, and the
// operator is told which value of which image.
TEST_F(ImagesBitmapTest, UnreadableChromaKeyAreasAreNamed) {
  ImgBoxes boxes;
  const CObjectID id = AddImage("Type,Filename", "-2,'keyed.jpg'");
  const CObjectID good = AddImage("Type,Filename", "-2,'good.jpg'");
  Exec("INSERT INTO ImageChromaKeys (ImageID,IsOn,Profile,Opaque,Garbage) VALUES (" + CStringToUtf8(id) +
       ",1,'QUJDRA==','1 2 3 4 5 0 1 x 2 3','QUJDRA==')");
  Exec("INSERT INTO ImageChromaKeys (ImageID,IsOn,Profile,Opaque,Garbage) VALUES (" + CStringToUtf8(good) +
       ",1,NULL,'1 2 3 4 5',NULL)");
  for (int again = 0; again < 2; ++again) {
    Impl().DropImageRecord(id);
    Impl().DropImageRecord(good);
    const CChromaKey key = Impl().LoadImageRecord(id).ChromaKey;
    ASSERT_EQ(key.Opaque.size(), 2u);
    EXPECT_EQ(key.Opaque[0][4], 5);
    EXPECT_TRUE(key.Garbage.empty());
    EXPECT_TRUE(key.Profile.IsEmpty());
    EXPECT_EQ(Impl().LoadImageRecord(good).ChromaKey.Opaque.size(), 1u);
  }
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{
                             "The chroma key's \"Profile\" of image \"keyed.jpg\" could not be read and is "
                             "shown as none.",
                             "The chroma key's \"Opaque\" areas of image \"keyed.jpg\" could not be read; "
                             "the areas that could be read are used.",
                             "The chroma key's \"Garbage\" areas of image \"keyed.jpg\" could not be read; "
                             "the areas that could be read are used."}));
}

// A record read ahead with its list tells of its unreadable areas when it is asked for, once.
TEST_F(ImagesBitmapTest, ARecordReadAheadTellsOfUnreadableAreasWhenAskedFor) {
  ImgBoxes boxes;
  const CObjectID first = AddImage("Type,Number,Filename", "-2,1,'first.jpg'");
  const CObjectID keyed = AddImage("Type,Number,Filename", "-2,2,'keyed.jpg'");
  Exec("INSERT INTO ImageChromaKeys (ImageID,IsOn,Opaque) VALUES (" + CStringToUtf8(keyed) + ",1,'1 x')");
  ASSERT_EQ(Impl().GetImageList(-2).GetCount(), 2);
  // Writes still waiting for their timer would be counted whenever it fires (on a slow run, here).
  Impl().FlushPendingWrites();
  const int64_t before = Executions();
  Impl().LoadImageRecord(first);
  EXPECT_TRUE(boxes.texts.empty());
  for (int again = 0; again < 2; ++again) EXPECT_TRUE(Impl().LoadImageRecord(keyed).ChromaKey.Opaque.empty());
  EXPECT_EQ(Executions(), before + 4);
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{
                             "The chroma key's \"Opaque\" areas of image \"keyed.jpg\" could not be read; "
                             "the areas that could be read are used."}));
}

class ImgEventLog : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (auto* replaced = dynamic_cast<const ImageReplacedEvent*>(&event))
      log += "replaced " + CStringToUtf8(replaced->imageId) + " " + std::to_string(replaced->index) + ";";
    else if (auto* changed = dynamic_cast<const MatchChangedEvent*>(&event))
      log += "match " + CStringToUtf8(changed->matchId) + ";";
  }
  std::string log;
};

TEST_F(ImagesBitmapTest, ReplacingAPictureWritesByFileFlagAndAnnouncesOnlyWhatWasStored) {
  ImgEventLog events;
  document->AddSink(&events);
  const CObjectID withFile = AddImage("Type,Number,Filename", "-2,1,'f.jpg'");
  const CObjectID stored = AddImage("Type,Number", "-2,2");
  Impl().ReplaceImageBitmap(withFile, Picture(600, 400));
  Impl().ReplaceImageBitmap(stored, Picture(60, 40));
  const auto bitmaps = [&](const CObjectID& id) {
    return Probe(
        "SELECT CONCAT(Thumbnail IS NOT NULL,Original IS NOT NULL) FROM ImageBitmaps WHERE ImageID=" +
        CStringToUtf8(id));
  };
  EXPECT_EQ(bitmaps(withFile), "10");
  EXPECT_EQ(bitmaps(stored), "11");
  // The thumbnail is cut to the type's default budget of 64 KiB.
  const auto thumb = SizeOf(Impl().ReadImageBitmap(withFile, false));
  EXPECT_LE(thumb.first * thumb.second * 3, 65536);
  EXPECT_EQ(events.log, "replaced " + CStringToUtf8(withFile) + " 1;match " + CStringToUtf8(withFile) +
                            ";replaced " + CStringToUtf8(stored) + " 2;match " + CStringToUtf8(stored) + ";");

  // An image the database has no row for cannot take bitmaps: an error, and nothing announced.
  events.log.clear();
  EXPECT_THROW(Impl().ReplaceImageBitmap(u"99999999", Picture(60, 40)), CMyException);
  EXPECT_EQ(events.log, "");
  Impl().ReplaceImageBitmap(stored, nullptr);
  EXPECT_EQ(events.log, "");
  document->RemoveSink(&events);
}

TEST_F(ImagesBitmapTest, AReplacedPictureRebuildsOrDropsItsProcessedForm) {
  struct {
    int32_t draft;
    bool keyOn;
    std::string want;
  } cases[] = {{0, true, "rebuild own"}, {0, false, "rebuild default"}, {100, true, "drop"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    std::string done;
    CTheDocumentSQL::ImageServices services = CTheDocumentSQL::GetImageServices();
    services.hasProcessed = [](CTheDocumentSQL&, const CString&) { return true; };
    services.dropProcessed = [&](CTheDocumentSQL&, const CString&) { done = "drop"; };
    services.rebuildProcessed = [&](CTheDocumentSQL&, const CString&, yvoImage::IRaster* bitmap,
                                    const CChromaKey& key) {
      done = bitmap ? (key.Profile == "own" ? "rebuild own" : "rebuild default") : "no bitmap";
    };
    CTheDocumentSQL::SetImageServices(services);
    g_imgDraftSizes = {{-2, c.draft}};
    const CObjectID id = AddImage();
    Exec("INSERT INTO ImageChromaKeys (ImageID,IsOn,Profile) VALUES (" + CStringToUtf8(id) + "," +
         (c.keyOn ? "1" : "0") + ",'" + PackText("own").GetString() + "')");
    Impl().ReplaceImageBitmap(id, Picture(20, 20));
    EXPECT_EQ(done, c.want);
  }
}

}  // namespace
