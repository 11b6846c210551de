// Masks of a database job: one row per picture content, the reduced picture in the job database,
// the full one in the auxiliary cache file, and pictures cached per orientation.
#include <gtest/gtest.h>

#include <QImage>

#include "../../../core/sql/sqltestsupport.h"
#include "../../subjectssql/subjectssqlfixture.h"
#include "core/bytesstream.h"
#include "core/sql/mysql.h"
#include "core/sql/sqlite.h"
#include "document/documentruntime.h"
#include "document/masks.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "imaging/raster.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

using yvoImage::IRaster;

class MasksSqlTest : public ::testing::Test, protected SqlSubjectsJob {
 protected:
  // The job ends before `dir`, which holds its cache file, is removed.
  void TearDown() override { Close(); }

  // False when no server is configured; the test then fails in CI or is skipped.
  bool Open(const velmora::test::MariaDbConnection& found, bool withCache) {
    EXPECT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    CNewJobOptions options;
    if (withCache) {
      options[CString(u"AuxiliaryName")] = _variant_t(CString(u"masks").GetString());
      options[CString(u"AuxiliaryPath")] = _variant_t(CString(dir.path().u16string().c_str()).GetString());
    }
    return SqlSubjectsJob::Open(found, "Masks", options);
  }

  static CComPtr<IRaster> TwoTone(unsigned left, unsigned right) {
    CComPtr<IRaster> raster;
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                     reinterpret_cast<void**>(&raster)));
    QImage image(4, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) image.setPixel(x, y, x < 2 ? left : right);
    yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
    return raster;
  }

  // The stored file form may be lossy: the strongest channel of the first pixel, 'r', 'g' or 'b'.
  static char FirstPixel(IRaster* raster) {
    const QRgb p = yvoImage::CRaster::FromInterface(raster)->Pixels().pixel(0, 0);
    return qRed(p) > qGreen(p) && qRed(p) > qBlue(p) ? 'r' : qGreen(p) > qBlue(p) ? 'g' : 'b';
  }

  velmora::test::TempDir dir;
};

TEST_F(MasksSqlTest, SamePictureTwiceGivesTheSameRowAndNoSecondWrite) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, true));
  ASSERT_TRUE(backEnd->GetAuxiliaryFlag());
  const CString first = backEnd->AddMask(TwoTone(0xFF0000, 0x0000FF), u"C:\\masks\\b-first.png");
  ASSERT_FALSE(first.IsEmpty());
  EXPECT_EQ(backEnd->AddMask(TwoTone(0xFF0000, 0x0000FF), u"a-again.png"), first);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Masks WHERE JobID=" + Job()), "1");
  EXPECT_EQ(Probe("SELECT Code FROM Masks WHERE JobID=" + Job()), "C:\\masks\\b-first.png");
  EXPECT_EQ(Probe("SELECT LENGTH(MaskKey) FROM Masks WHERE JobID=" + Job()), "22");
  EXPECT_EQ(Probe("SELECT Image IS NOT NULL FROM Masks WHERE JobID=" + Job()), "1");

  // The full picture went to the cache file under the mask's id, with the file name alone.
  {
    auto cache = backEnd->GetAuxiliary(false, false);
    ASSERT_TRUE(cache);
    auto select = cache->Prepare("SELECT COUNT(*),MAX(Filename) FROM Masks WHERE ExtMaskID=?");
    select->Bind(0, sql::Value(first));
    auto rows = select->Execute();
    ASSERT_TRUE(rows->Next());
    sql::Value count, name;
    rows->GetValue(0, &count);
    rows->GetValue(1, &name);
    EXPECT_EQ(count.ToInt(), 1);
    EXPECT_EQ(name.ToStdString(), "b-first.png");
  }

  const CString second = backEnd->AddMask(TwoTone(0x00FF00, 0x00FF00), u"a-green.png");
  EXPECT_NE(second, first);
  // Ordered by code, and codes of unknown masks are empty.
  EXPECT_EQ(backEnd->GetAllMasks(), (CIdList{CObjectID(second), CObjectID(first)}));
  EXPECT_EQ(backEnd->GetMaskCode(second), CString(u"a-green.png"));
  EXPECT_EQ(backEnd->GetMaskCode(u"999999999"), CString());
}

TEST_F(MasksSqlTest, AKeyStoredElsewhereAnswersTheExistingRow) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  CComPtr<IRaster> picture = TwoTone(0x123456, 0x654321);
  backEnd->GetMaskKeys();  // loaded before the other workstation writes
  const std::string key(ComputeBitmapKey(picture).GetString());
  probe->Execute("INSERT INTO Masks (MaskKey,JobID,Code) VALUES ('" + key + "'," + Job() + ",'other.png')");
  const std::string stored = Probe("SELECT MaskID FROM Masks WHERE JobID=" + Job());
  EXPECT_EQ(CStringToUtf8(backEnd->AddMask(picture, u"mine.png")), stored);
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM Masks WHERE JobID=" + Job()), "1");
  // A key that differs only by letter case is another picture's.
  std::string otherCase = key;
  for (char& c : otherCase)
    c = char(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
  if (otherCase != key) {
    probe->Execute("INSERT INTO Masks (MaskKey,JobID,Code) VALUES ('" + otherCase + "'," + Job() +
                   ",'case.png')");
    EXPECT_EQ(Probe("SELECT COUNT(*) FROM Masks WHERE JobID=" + Job()), "2");
  }
}

TEST_F(MasksSqlTest, PicturesByOrientationAndQuality) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, true));
  const CString id = backEnd->AddMask(TwoTone(0xFF0000, 0x0000FF), u"m.png");
  CComPtr<IRaster> full = backEnd->GetMaskImage(id, 0, true);
  ASSERT_TRUE(full);
  LONG width = 0;
  full->get_Width(&width);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(FirstPixel(backEnd->GetMaskImage(id, 1, true)), 'r');

  // After a reset the pictures are read back from the job's table.
  backEnd->ResetJobState();
  CComPtr<IRaster> half = backEnd->GetMaskImage(id, 2, false);
  ASSERT_TRUE(half);
  EXPECT_EQ(FirstPixel(half), 'b');
  CComPtr<IRaster> plain = backEnd->GetMaskImage(id, 0, false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(FirstPixel(plain), 'r');  // the record's own picture was not turned
  EXPECT_EQ(backEnd->GetMaskImageCache(0).GetCount(), 2u);
  EXPECT_EQ(backEnd->GetMaskImage(id, 2, false).p, half.p);
  EXPECT_EQ(backEnd->GetMaskImage(u"999999999", 0, false), nullptr);
}

TEST_F(MasksSqlTest, TheStoredReducedPictureIsGreyWithinItsPixelBudget) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  CComPtr<IRaster> big;
  ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                   reinterpret_cast<void**>(&big)));
  QImage image(400, 400, QImage::Format_RGB32);
  image.fill(0xFF0000);
  yvoImage::CRaster::FromInterface(big)->SetPixels(image);
  const CString id = backEnd->AddMask(big, u"big.png");
  backEnd->ResetJobState();
  CComPtr<IRaster> reduced = backEnd->GetMaskImage(id, 0, false);
  ASSERT_TRUE(reduced);
  LONG width = 0, height = 0;
  reduced->get_Width(&width);
  reduced->get_Height(&height);
  EXPECT_LE(width * height, 0x20000);
  EXPECT_GT(width, 300);
  const QRgb p = yvoImage::CRaster::FromInterface(reduced)->Pixels().pixel(width / 2, height / 2);
  EXPECT_EQ(qRed(p), qGreen(p));
  EXPECT_EQ(qGreen(p), qBlue(p));
}

// Garbage in a mask's stored picture shows as no picture, and the operator is told once which
// mask's picture could not be read, in the words the images use.
TEST_F(MasksSqlTest, AStoredPictureThatDoesNotDecodeIsShownAsNoneAndNamed) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  sqltest::RecordingHook boxes;
  const CString id = backEnd->AddMask(TwoTone(0xFF0000, 0x0000FF), u"m.png");
  auto damage =
      backEnd->GetServer().Prepare("UPDATE Masks SET Image=UNHEX('FFD8FFE000104A464946') WHERE MaskID=?", 1);
  damage->Bind(0, sql::Value(id));
  damage->Execute();
  const CString code = backEnd->LoadMask(id, true).code;
  for (int again = 0; again < 2; ++again) {
    backEnd->ResetJobState();
    EXPECT_EQ(backEnd->GetMaskImage(id, 0, false), nullptr);
  }
  EXPECT_EQ(boxes.texts,
            (std::vector<std::u16string>{u"The picture \"Image\" of mask \"" + code.GetStdString() +
                                         u"\" could not be read and is shown as no picture."}));
}

TEST_F(MasksSqlTest, WithoutACacheTheFullPictureIsNoneAndThatIsKept) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  const CString id = backEnd->AddMask(TwoTone(0xFF0000, 0x0000FF), u"m.png");
  backEnd->ResetJobState();  // leaves the back end without its cache
  ASSERT_FALSE(backEnd->GetAuxiliaryFlag());
  EXPECT_EQ(backEnd->GetMaskImage(id, 0, true), nullptr);
  EXPECT_TRUE(backEnd->GetMaskImageCache(1).Contains(id, 0));
  EXPECT_TRUE(backEnd->GetMaskImage(id, 0, false));
}

}  // namespace
