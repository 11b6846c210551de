// The file loader that both back ends share: a name that is no graphic key of the job is a file
// in the graphics folders, completed with the usual extensions, kept while the file is unchanged.
#include <thread>

#include "core/md5.h"
#include "document/graphicrecord.h"
#include "graphicstest.h"

namespace {

class GraphicFilesTest : public GfxJobFile {
 protected:
  void SetUp() override {
    GfxJobFile::SetUp();
    ASSERT_TRUE(New(false));
    folder = dir.path() / "art";
    std::filesystem::create_directories(folder);
    SearchFolders::Set(SearchFolders::Graphics, SearchFolders::ProgramSlot, {GfxWide(folder)});
  }
  std::filesystem::path folder;
};

TEST_F(GraphicFilesTest, ANameWithoutExtensionTakesTheFirstKindInOrderWithoutRegardToCase) {
  GfxWriteImage(folder / "logo.PNG", 0x0000FF, "PNG", 5);
  GfxWriteImage(folder / "logo.JPG", 0xFF0000, "JPG", 7);
  CGraphicRecord record = job->LoadGraphic(u"logo", true);
  ASSERT_EQ(record.graphic.GetKind(), CGraphic::kRaster);
  EXPECT_EQ(record.path, GfxWide(folder / "logo.JPG"));
  EXPECT_EQ(record.name, CString(u"logo"));
  EXPECT_EQ(GfxWidth(record.graphic.GetRaster()), 7);

  // A lower-case file answers the upper-case candidate, as where jobs come from.
  GfxWriteImage(folder / "mark.jpg", 0x00FF00, "JPG", 3);
  record = job->LoadGraphic(u"mark", false);
  EXPECT_EQ(record.path, GfxWide(folder / "mark.jpg"));
  EXPECT_EQ(GfxWidth(record.graphic.GetRaster()), 3);
  EXPECT_TRUE(job->LoadGraphic(u"absent", true).path.IsEmpty());
}

TEST_F(GraphicFilesTest, TheCacheAnswersUntilTheFileChangesAndKeepsFullAndDraftApart) {
  const CString path = GfxWriteImage(folder / "seal.png", 0x123456, "PNG", 6);
  const CGraphicRecord first = job->LoadGraphic(u"seal.png", true);
  ASSERT_EQ(first.graphic.GetKind(), CGraphic::kRaster);
  EXPECT_EQ(job->LoadGraphic(u"seal.png", true).graphic.GetRaster(), first.graphic.GetRaster());
  EXPECT_EQ(job->GetGraphicCache(true).GetCount(), 1u);
  EXPECT_EQ(job->GetGraphicCache(false).GetCount(), 0u);
  const CGraphicRecord draft = job->LoadGraphic(u"seal.png", false);
  EXPECT_NE(draft.graphic.GetRaster(), first.graphic.GetRaster());
  EXPECT_EQ(job->GetGraphicCache(false).GetCount(), 1u);

  // A new last-write time reloads and replaces the entry.
  GfxWriteImage(folder / "seal.png", 0x654321, "PNG", 9);
  std::filesystem::last_write_time(
      folder / "seal.png", std::filesystem::last_write_time(folder / "seal.png") + std::chrono::seconds(5));
  const CGraphicRecord again = job->LoadGraphic(u"seal.png", true);
  EXPECT_NE(again.graphic.GetRaster(), first.graphic.GetRaster());
  EXPECT_EQ(GfxWidth(again.graphic.GetRaster()), 9);
  EXPECT_EQ(job->GetGraphicCache(true).GetCount(), 1u);

  // The identity: MD5 of "graphic/", a zero byte and the path in UTF-16LE.
  std::string bytes("graphic/\0", 9);
  for (int i = 0; i < path.GetLength(); ++i) bytes += std::string{char(path[i] & 0xFF), char(path[i] >> 8)};
  BYTE expected[16];
  MD5Digest(expected, bytes.data(), bytes.size());
  EXPECT_TRUE(std::equal(again.identity.begin(), again.identity.end(), expected));
  BYTE digest[16] = {};
  CGraphic graphic = job->LoadGraphic(u"seal.png", true, digest);
  EXPECT_EQ(graphic.GetRaster(), again.graphic.GetRaster());
  EXPECT_TRUE(std::equal(digest, digest + 16, expected));
}

TEST_F(GraphicFilesTest, AFileThatIsNoPictureGivesTheEmptyRecordAndIsNotKept) {
  {
    std::ofstream text(folder / "notes.png");
    text << "not a picture";
  }
  const CGraphicRecord record = job->LoadGraphic(u"notes.png", true);
  EXPECT_EQ(record.graphic.GetKind(), CGraphic::kEmpty);
  EXPECT_TRUE(record.name.IsEmpty());
  EXPECT_TRUE(record.path.IsEmpty());
  EXPECT_EQ(job->GetGraphicCache(true).GetCount(), 0u);
  // Replaced by a picture, the same name loads on the next request.
  GfxWriteImage(folder / "notes.png", 0xABCDEF, "PNG");
  EXPECT_EQ(job->LoadGraphic(u"notes.png", true).graphic.GetKind(), CGraphic::kRaster);
}

TEST_F(GraphicFilesTest, TheSeventeenthNameEvictsTheLeastRecentlyUsed) {
  for (int i = 0; i < 17; ++i)
    GfxWriteImage(folder / ("p" + std::to_string(i) + ".png"), 0x010101u * i, "PNG");
  for (int i = 0; i < 16; ++i)
    ASSERT_EQ(job->LoadGraphic(CStringFromUtf8("p" + std::to_string(i) + ".png"), false).graphic.GetKind(),
              CGraphic::kRaster);
  // p0 is used again, so p1 is now the oldest.
  job->LoadGraphic(u"p0.png", false);
  job->LoadGraphic(u"p16.png", false);
  CGraphicList& cache = job->GetGraphicCache(false);
  EXPECT_EQ(cache.GetCount(), 16u);
  EXPECT_TRUE(cache.Contains(u"p0.png"));
  EXPECT_FALSE(cache.Contains(u"p1.png"));
  EXPECT_TRUE(cache.Contains(u"p16.png"));
}

}  // namespace
