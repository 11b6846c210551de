// Backgrounds of a database job: one row per picture content, the reduced picture in the job
// database, the full one in the auxiliary cache or the background's file.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>
#include <filesystem>
#include <functional>

#include "../../core/sql/sqltestsupport.h"
#include "../sqlcachejobfixture.h"
#include "core/myexception.h"
#include "core/sql/mysql.h"
#include "core/sql/sqlite.h"
#include "document/documentruntime.h"
#include "document/masks.h"
#include "document/onerror.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "support/testsupport.h"
#include "thrownhresult.h"

namespace {

using yvoImage::IRaster;

CString BgWide(const std::string& s) { return CStringFromUtf8(s); }

// Paints the left half in one colour and the right half in the other: at the default width of 4,
// columns 0 and 1 are left, 2 and 3 are right. Tests vary the colours to get pictures of different
// content.
CComPtr<IRaster> BgTwoTone(unsigned left, unsigned right, int width = 4, int height = 2) {
  CComPtr<IRaster> raster;
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                   reinterpret_cast<void**>(&raster)));
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? left : right);
  yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

// A null raster gives width 0, so a missing picture fails a size check instead of crashing the
// test.
LONG BgWidth(IRaster* raster) {
  LONG width = 0;
  if (raster) raster->get_Width(&width);
  return width;
}

// Answers the background prompt a fixed number of times with retry, then gives up.
class BgCountingPrompt : public OnError {
 public:
  explicit BgCountingPrompt(int retries) : m_retries(retries) {}
  bool AskRetry(const CString& text) override {
    texts.push_back(CStringToUtf8(text));
    // The count is compared before it drops: with 1 retry the first question answers true and the
    // second false, which leaves two texts.
    return m_retries-- > 0;
  }
  std::vector<std::string> texts;

 private:
  int m_retries;
};

class BackgroundsSqlTest : public SqlCacheJobTest {
 protected:
  // With withFile the full pictures go to an auxiliary cache file, without it to the job's
  // companion database.
  bool Open(const velmora::test::MariaDbConnection& found, bool withFile) {
    return OpenWithCache(found, "Backgrounds", u"backgrounds", withFile);
  }

  CString Dir() const { return CString(dir.path().u16string().c_str()); }

  // A picture file in the test folder; its full path.
  CString WriteFile(const std::string& name, unsigned colour, const char* format = "PNG") {
    // The picture is 6 by 4, so a width of 6 later on shows that it came from a file written here.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = (dir.path() / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path), format));
    return BgWide(path);
  }
};

// Without a key passed in, a picture is recognised by its content: the same pixels under another
// file name answer the first row's id, and neither the job's table nor the cache gets a second
// row.
TEST_F(BackgroundsSqlTest, SamePictureTwiceGivesOneRowAndWritesOnce) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, true));
  ASSERT_TRUE(backEnd->GetAuxiliaryFlag());
  const CString first =
      backEnd->AddBackgroundImage(BgTwoTone(0xFF0000, 0x0000FF), u"C:\\bg\\b-sky.png", nullptr);
  ASSERT_FALSE(first.IsEmpty());
  // Another workstation's change to the row would be overwritten by a second write: there is none.
  probe->Execute("UPDATE Backgrounds SET Code='b-sky.png' WHERE BackgroundID=" + CStringToUtf8(first));
  EXPECT_EQ(backEnd->AddBackgroundImage(BgTwoTone(0xFF0000, 0x0000FF), u"a-again.png", nullptr), first);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Backgrounds WHERE JobID=" + Job()), "1");
  EXPECT_EQ(Probe("SELECT Code FROM Backgrounds WHERE JobID=" + Job()), "b-sky.png");
  EXPECT_EQ(Probe("SELECT LENGTH(BackgroundKey) FROM Backgrounds WHERE JobID=" + Job()), "22");
  EXPECT_EQ(Probe("SELECT LENGTH(Image)>0 FROM Backgrounds WHERE JobID=" + Job()), "1");
  {
    // The cache has the file name without its folder. The block also ends the statement and its
    // rows before the next picture is added.
    auto cache = backEnd->GetAuxiliary(false, false);
    ASSERT_TRUE(cache);
    auto select = cache->Prepare("SELECT COUNT(*),MAX(Filename) FROM Backgrounds WHERE ExtBackgroundID=?");
    select->Bind(0, sql::Value(first));
    auto rows = select->Execute();
    ASSERT_TRUE(rows->Next());
    sql::Value count, name;
    rows->GetValue(0, &count);
    rows->GetValue(1, &name);
    EXPECT_EQ(count.ToInt(), 1);
    EXPECT_EQ(name.ToStdString(), "b-sky.png");
  }

  // The names make code order differ from the order of adding: a-green.png is added last but
  // listed first.
  const CString second = backEnd->AddBackgroundImage(BgTwoTone(0x00FF00, 0x00FF00), u"a-green.png", nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(backEnd->GetAllBackgrounds(), (CIdList{CObjectID(second), CObjectID(first)}));
  const CString key = backEnd->GetBackgroundKey(first);
  EXPECT_EQ(key.GetLength(), 22);
  EXPECT_EQ(backEnd->FindBackgroundByKey(key), CObjectID(first));
  EXPECT_TRUE(backEnd->FindBackgroundByKey(u"no-such-key").IsEmpty());
  const auto keys = backEnd->GetBackgroundKeys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys.at(key), first);
  EXPECT_EQ(backEnd->GetBackgroundCode(second), CString(u"a-green.png"));
  EXPECT_EQ(backEnd->GetBackgroundCode(u"999999999"), CString());
  EXPECT_EQ(backEnd->GetBackgroundKey(u"999999999"), CString());
}

// A key passed in decides alone: other pixels, another name or raw bytes under the same key answer
// the first id and add no row.
TEST_F(BackgroundsSqlTest, AnExistingKeyAnswersItsIdWhateverThePicture) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  const CString key(u"explicit-key");
  const CString id = backEnd->AddBackgroundImage(BgTwoTone(0x112233, 0x445566), u"one.png", &key);
  EXPECT_EQ(backEnd->AddBackgroundImage(BgTwoTone(0xFFFFFF, 0x000000), u"two.png", &key), id);
  // The byte form stores what it is given, with its source, and meets the same row by key.
  const std::vector<BYTE> bytes{1, 2, 3};
  EXPECT_EQ(backEnd->AddBackground(key, u"three.png", u"/x/three.png", bytes), id);
  // A new key does add a row, and the three bytes go in as they are, although they are no picture.
  const CString other = backEnd->AddBackground(u"bytes-key", u"four.png", u"/x/four.png", bytes);
  EXPECT_NE(other, id);
  EXPECT_EQ(Probe("SELECT HEX(Image) FROM Backgrounds WHERE BackgroundID=" + CStringToUtf8(other)), "010203");
  EXPECT_EQ(Probe("SELECT Source FROM Backgrounds WHERE BackgroundID=" + CStringToUtf8(other)),
            "/x/four.png");
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Backgrounds WHERE JobID=" + Job()), "2");
}

// ThrownHResult gives S_OK when nothing is raised, so another result means that the call failed.
// After a raster without pixels and a null one, both the table and the job's own key list must be
// empty.
TEST_F(BackgroundsSqlTest, AFailedSaveRaisesAndStoresNothing) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, true));
  CComPtr<IRaster> empty;
  ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                   reinterpret_cast<void**>(&empty)));
  EXPECT_NE(ThrownHResult([&] { backEnd->AddBackgroundImage(empty, u"empty.png", nullptr); }), S_OK);
  EXPECT_NE(ThrownHResult([&] { backEnd->AddBackgroundImage(nullptr, u"none.png", nullptr); }), S_OK);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Backgrounds WHERE JobID=" + Job()), "0");
  EXPECT_TRUE(backEnd->GetBackgroundKeys().empty());
}

TEST_F(BackgroundsSqlTest, StoredPicturesByKind) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  // 1200 by 800 at 3 bytes a pixel is 2880000 bytes, well over the limit of 524288, so the stored
  // picture has to be reduced.
  const CString id =
      backEnd->AddBackgroundImage(BgTwoTone(0xFF0000, 0x0000FF, 1200, 800), u"big.png", nullptr);
  backEnd->ResetJobState();  // read back from the table
  ASSERT_TRUE(backEnd->OpenJobById(std::stoi(Job()), 0));
  CComPtr<IRaster> stored = backEnd->GetBackgroundImage(id, 0);
  ASSERT_TRUE(stored);
  // Reduced within 512 KiB at 3 bytes a pixel.
  LONG height = 0;
  stored->get_Height(&height);
  EXPECT_LE(double(BgWidth(stored)) * height * 3, 524288.0);
  EXPECT_LT(BgWidth(stored), 1200);
  // Kinds 0, 2 and 4 share one raster: the pointers are compared, not the pixels.
  EXPECT_EQ(backEnd->GetBackgroundImage(id, 2).p, stored.p);
  EXPECT_EQ(backEnd->GetBackgroundImage(id, 4).p, stored.p);
  // Kinds 1 and 3 raise whether or not the id exists. Kind 2 with an unknown id is no error and
  // gives null.
  struct Case {
    const char16_t* id;
    int kind;
    HRESULT code;
  } cases[] = {{id.GetString(), 1, E_UNEXPECTED},
               {id.GetString(), 3, E_UNEXPECTED},
               {u"999999999", 1, E_UNEXPECTED},
               {u"999999999", 3, E_UNEXPECTED},
               {u"999999999", 2, S_OK}};
  for (const Case& c : cases) {
    CComPtr<IRaster> got;
    EXPECT_EQ(ThrownHResult([&] { got = backEnd->GetBackgroundImage(c.id, c.kind); }), c.code)
        << CStringToUtf8(c.id) << " kind " << c.kind;
    if (c.code == S_OK) {
      EXPECT_FALSE(got);
    }
  }
}

// Garbage in a background's stored picture shows as no picture, and the operator is told once which
// background's picture could not be read, in the words the images use.
TEST_F(BackgroundsSqlTest, AStoredPictureThatDoesNotDecodeIsShownAsNoneAndNamed) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  sqltest::RecordingHook boxes;
  const CString id = backEnd->AddBackgroundImage(BgTwoTone(0xFF0000, 0x0000FF, 40, 30), u"bg.png", nullptr);
  // Eight bytes that do not decode take the place of the stored picture. The row itself stays, so
  // this differs from asking for an unknown id.
  auto damage = backEnd->GetServer().Prepare(
      "UPDATE Backgrounds SET Image=UNHEX('89504E470D0A1A0A') WHERE BackgroundID=?", 1);
  damage->Bind(0, sql::Value(id));
  damage->Execute();
  const CString code = backEnd->GetBackgroundRecord(id, true).code;
  // Each round drops the job's state and reads the row again, so the picture fails twice. The
  // single message expected at the end shows that the reset does not forget which background was
  // already named.
  for (int again = 0; again < 2; ++again) {
    backEnd->ResetJobState();
    ASSERT_TRUE(backEnd->OpenJobById(std::stoi(Job()), 0));
    EXPECT_EQ(backEnd->GetBackgroundImage(id, 0), nullptr);
  }
  EXPECT_EQ(boxes.texts,
            (std::vector<std::u16string>{u"The picture \"Image\" of background \"" + code.GetStdString() +
                                         u"\" could not be read and is shown as no picture."}));
}

TEST_F(BackgroundsSqlTest, FullPicturesFromTheCacheTheSourceOrTheFolders) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  // The companion cache holds the full picture.
  const CString cached =
      backEnd->AddBackgroundImage(BgTwoTone(0xFF0000, 0x0000FF, 40, 20), u"c.png", nullptr);
  EXPECT_EQ(BgWidth(backEnd->GetBackgroundBitmap(cached)), 40);

  // Rows that only name a file.
  const CString source = WriteFile("source.png", 0x00FF00);
  std::filesystem::create_directories(dir.path() / "folder");
  const std::vector<BYTE> none;
  // The source file exists and is used, though no file has the code's name.
  const CString bySource = backEnd->AddBackground(u"k1", u"ignored.png", source, none);
  WriteFile("folder/byname.png", 0x0000FF);
  // The source does not exist, so the file is found in the job's folders by the last part of its
  // name; the directories in front must not matter.
  const CString byName = backEnd->AddBackground(u"k2", u"x/byname.png", u"/gone/byname.png", none);
  // Without a source the name is taken from the code, again without its directory.
  const CString byCode = backEnd->AddBackground(u"k3", u"/elsewhere/byname.png", CString(), none);
  const CString missing = backEnd->AddBackground(u"k4", u"nowhere.png", u"/gone/nowhere.png", none);
  probe->Execute("INSERT INTO Paths (Type,Path,Sequence,Used,SeasonID) VALUES (4,'" +
                 (dir.path() / "folder").string() + "',0,1," + std::to_string(season) + ")");
  // The folder list is read here and kept in memory, so its row can be deleted at once: the
  // lookups below still find the folder, and the table is left without the row even if one of them
  // fails.
  backEnd->LoadJobFolders(false);
  probe->Execute("DELETE FROM Paths WHERE Type=4 AND Path='" + (dir.path() / "folder").string() + "'");
  EXPECT_EQ(BgWidth(backEnd->GetBackgroundBitmap(bySource)), 6);
  EXPECT_EQ(BgWidth(backEnd->GetBackgroundBitmap(byName)), 6);
  EXPECT_EQ(BgWidth(backEnd->GetBackgroundBitmap(byCode)), 6);
  // A file that cannot be found and an id that does not exist raise the same code.
  EXPECT_EQ(ThrownHResult([&] { backEnd->GetBackgroundBitmap(missing); }), E_CANNOT_FIND_IMAGE_FILE);
  EXPECT_EQ(ThrownHResult([&] { backEnd->GetBackgroundBitmap(u"999999999"); }), E_CANNOT_FIND_IMAGE_FILE);

  // The document asks with the background's code; a retry tries again, then null.
  BgCountingPrompt prompt(1);
  // The first failure asks and gets a retry, the second asks and is turned down, which ends in
  // null rather than an exception.
  EXPECT_FALSE(document->GetBackgroundBitmap(missing, prompt));
  ASSERT_EQ(prompt.texts.size(), 2u);
  EXPECT_EQ(prompt.texts[0], "Cannot access background image file nowhere.png");
}

TEST_F(BackgroundsSqlTest, DeletingACompanionJobLeavesNoBackgroundRows) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  const CString id = backEnd->AddBackgroundImage(BgTwoTone(0xABCDEF, 0x123456), u"gone.png", nullptr);
  // The companion's name, the count query and the job's id are gathered while the job is still
  // open, since they are needed after it is deleted.
  const std::string companion = CStringToUtf8(backEnd->GetCompanionDatabaseName());
  const std::string count =
      "SELECT COUNT(*) FROM `" + companion + "`.Backgrounds WHERE BackgroundID=" + CStringToUtf8(id);
  EXPECT_EQ(Probe(count), "1");
  const std::string job = Job();
  ASSERT_TRUE(backEnd->DeleteJob());
  EXPECT_EQ(Probe(count), "0");
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Backgrounds WHERE JobID=" + job), "0");
}

// The key depends on the pixels and not on the file: one image goes through up to three lossless
// formats, and the rasters loaded from them must give the same 22 characters.
TEST(BackgroundKeys, EqualPixelRowsGiveEqualKeysInAnyFileFormat) {
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  velmora::test::TempDir dir;
  // A row of 7 pixels at 3 bytes is 21 bytes, not a multiple of four, so a key that took in row
  // padding could differ from one format to the next.
  QImage image(7, 5, QImage::Format_RGB32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) image.setPixel(x, y, qRgb(x * 30, y * 40, 200));
  std::vector<CStringA> keys;
  for (const char* format : {"PNG", "BMP", "TIFF"}) {
    // Formats that this Qt cannot write are skipped. At least two must remain, or equal keys would
    // prove nothing.
    if (!QImageWriter::supportedImageFormats().contains(QByteArray(format).toLower())) continue;
    const std::string path = (dir.path() / (std::string("p.") + format)).string();
    ASSERT_TRUE(image.save(QString::fromStdString(path), format)) << format;
    CComPtr<IRaster> raster;
    ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                     reinterpret_cast<void**>(&raster)));
    _bstr_t name(BgWide(path).GetString());
    ASSERT_EQ(S_OK, raster->LoadFile(name.GetBSTR())) << format;
    keys.push_back(ComputeBitmapKey(raster));
  }
  ASSERT_GE(keys.size(), 2u);
  for (const CStringA& key : keys) {
    EXPECT_EQ(key.GetLength(), 22);
    EXPECT_EQ(std::string(key.GetString()), std::string(keys[0].GetString()));
  }
  // One changed pixel must change the key. BgTwoTone serves here just to get a raster; SetPixels
  // replaces its content with the edited image.
  image.setPixel(0, 0, qRgb(1, 2, 3));
  CComPtr<IRaster> changed = BgTwoTone(0, 0);
  yvoImage::CRaster::FromInterface(changed)->SetPixels(image);
  EXPECT_NE(std::string(ComputeBitmapKey(changed).GetString()), std::string(keys[0].GetString()));
}

}  // namespace
