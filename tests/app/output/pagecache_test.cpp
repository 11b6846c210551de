/*
 * Runs the page cache against a temporary folder and checks its entries and its files together,
 * since each entry stands for one file on disk. Make drops the current cache, stores a limit and
 * builds a new one, so a test calls it before anything else and uses just the reference it last
 * returned. The remaining tests cover the order and text form of page keys and the prefixes that
 * keep output made with different settings apart.
 */
#include "output/pagecache.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <cstdlib>
#include <filesystem>

#include "document/images/imageorientation.h"
#include "document/images/lut.h"
#include "outputtestenv.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

GUID Key(uint8_t seed) {
  // Key(3) has Data1 0x1003 and a last byte of 3. The added 0x1000 keeps even Key(0) from being
  // the null key.
  GUID key{};
  key.Data1 = 0x1000u + seed;
  key.Data4[7] = seed;
  return key;
}

fs::path OsPath(const CString& path) {
  std::string narrow;
  // Keeps the low byte of each character, so it holds for plain ASCII paths.
  for (char16_t c : path.GetStdString()) narrow.push_back(char(c));
  return fs::path(narrow);
}

size_t CacheFiles(const fs::path& folder) {
  size_t count = 0;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // Other entries in the folder, such as the stored settings, are not counted.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("~vm", 0) == 0) ++count;
  return count;
}

// Each test gets its own temporary folder and a cache made with the limit it asks for.
class PageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::Gui();
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Bundrix"));
    // Format and path must be set before Make creates a default QSettings, or the limit would go
    // to the user's real settings.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(m_dir.str()));
    m_savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", m_dir.str().c_str(), 1);
  }
  void TearDown() override {
    // The cache goes while its folder still exists; m_dir is destroyed only after TearDown.
    CPageCache::Destroy();
    setenv("TMPDIR", m_savedTmp.c_str(), 1);
  }
  CPageCache& Make(int limit) {
    // An existing instance would keep its old limit, so it is destroyed before the new value is
    // written. References from an earlier Make are dead after this.
    CPageCache::Destroy();
    QSettings().setValue(QStringLiteral("Print/PageCacheSize"), limit);
    QSettings().sync();
    return CPageCache::Instance();
  }

  velmora::test::TempDir m_dir;
  std::string m_savedTmp;
};

TEST(PageKeyTest, TextReadsTheNumbersLittleEndian) {
  GUID key;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&key);
  for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(i);
  // The first three fields are little-endian numbers, so bytes 00 01 02 03 print as 03020100. The
  // last eight bytes print in memory order.
  EXPECT_EQ(GuidToText(key), CString(u"03020100-0504-0706-0809-0A0B0C0D0E0F"));
  EXPECT_FALSE(IsNullPageKey(key));
  EXPECT_TRUE(IsNullPageKey(GUID{}));
}

TEST(PageKeyTest, OrderComparesUnsignedFieldByField) {
  // Every later field is at its maximum, yet low sorts first because Data1 decides. As signed
  // numbers 0x80000000 would be negative and come before 1; the 0x80 in the last byte tests the
  // same for bytes.
  const GUID low{0x00000001, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  const GUID high{0x80000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  const GUID second{0x80000000, 1, 0, {}};
  const GUID byte{0x80000000, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0x80}};
  struct Case {
    GUID a, b;
    bool less;
  } cases[] = {{low, high, true},    {high, low, false},    {high, second, true},
               {second, byte, true}, {byte, second, false}, {byte, byte, false}};
  for (const Case& c : cases) EXPECT_EQ(GuidLess(c.a, c.b), c.less) << GuidToText(c.a).GetStdString().size();
}

TEST_F(PageCacheTest, LimitZeroMakesNoFileAndFindsNothing) {
  CPageCache& cache = Make(0);
  EXPECT_TRUE(cache.NewFile(Key(1)).IsEmpty());
  EXPECT_FALSE(cache.Contains(Key(1)));
  EXPECT_TRUE(cache.Lookup(Key(1)).IsEmpty());
  EXPECT_EQ(CacheFiles(m_dir.path()), 0u);
}

TEST_F(PageCacheTest, LeastRecentlyUsedIsEvictedWithItsFile) {
  CPageCache& cache = Make(2);
  const CString a = cache.NewFile(Key(1));
  const CString b = cache.NewFile(Key(2));
  ASSERT_FALSE(a.IsEmpty());
  ASSERT_TRUE(fs::exists(OsPath(b)));
  // The lookup makes key 1 the more recently used, so with a limit of 2 the third file pushes out
  // key 2 although key 1 is older.
  EXPECT_EQ(cache.Lookup(Key(1)), a);
  const CString c = cache.NewFile(Key(3));
  EXPECT_TRUE(cache.Contains(Key(1)));
  EXPECT_FALSE(cache.Contains(Key(2)));
  EXPECT_TRUE(cache.Contains(Key(3)));
  EXPECT_FALSE(fs::exists(OsPath(b)));
  EXPECT_TRUE(fs::exists(OsPath(a)) && fs::exists(OsPath(c)));
  EXPECT_EQ(cache.GetTotal(), 2);

  EXPECT_TRUE(cache.Remove(Key(3)));
  EXPECT_FALSE(fs::exists(OsPath(c)));
  EXPECT_FALSE(cache.Remove(Key(3)));
  CPageCache::Destroy();
  EXPECT_EQ(CacheFiles(m_dir.path()), 0u);
}

TEST_F(PageCacheTest, SameKeyTwiceKeepsOneEntryAndTheNewFile) {
  CPageCache& cache = Make(5);
  const CString first = cache.NewFile(Key(1));
  const CString second = cache.NewFile(Key(1));
  EXPECT_NE(first, second);
  // The entry is replaced and its old file deleted, so a path from an earlier NewFile is no longer
  // valid once the same key is stored again.
  EXPECT_FALSE(fs::exists(OsPath(first)));
  EXPECT_EQ(cache.Lookup(Key(1)), second);
  EXPECT_EQ(cache.GetTotal(), 1);
  EXPECT_EQ(CacheFiles(m_dir.path()), 1u);
}

TEST_F(PageCacheTest, ZeroKeyIsNeverStoredOrFound) {
  CPageCache& cache = Make(5);
  EXPECT_TRUE(cache.NewFile(GUID{}).IsEmpty());
  EXPECT_FALSE(cache.Contains(GUID{}));
  EXPECT_EQ(cache.GetTotal(), 0);
  EXPECT_EQ(CacheFiles(m_dir.path()), 0u);
}

TEST_F(PageCacheTest, NoTemporaryFileMeansNoEntry) {
  CPageCache& cache = Make(5);
  // Redirected after Make, so the cache exists and only the creation of the temporary file fails.
  setenv("TMPDIR", (m_dir.str() + "/missing").c_str(), 1);
  EXPECT_TRUE(cache.NewFile(Key(1)).IsEmpty());
  EXPECT_FALSE(cache.Contains(Key(1)));
  EXPECT_EQ(cache.GetTotal(), 0);
}

// A program that ends takes its cache files along; one that is killed leaves them to the next
// print's sweep.
TEST_F(PageCacheTest, AProgramRemovesItsOwnFilesWhenItEnds) {
  // The fast style forks and runs the statement at once, so the child works in this test's folder.
  // The threadsafe style would start the test again with a folder of its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  const fs::path folder(m_dir.str());
  // The child exits with 0 only if it saw exactly one file, so the empty folder afterwards means
  // removal, not that none was made. std::exit runs the exit handlers and static destructors.
  EXPECT_EXIT(
      {
        Make(5).NewFile(Key(1));
        std::exit(CacheFiles(folder) == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(0u, CacheFiles(folder));
  // std::_Exit skips those handlers, as a killed program would, and the file stays until
  // RemoveStale.
  EXPECT_EXIT(
      {
        Make(5).NewFile(Key(1));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(1u, CacheFiles(folder));
  CPageCache::RemoveStale();
  EXPECT_EQ(0u, CacheFiles(folder));
}

TEST_F(PageCacheTest, PrefixSeparatesOutputParameters) {
  CPageCache& cache = Make(5);
  cache.m_prefix = u"A";
  cache.NewFile(Key(1));
  cache.m_prefix = u"B";
  // The prefix is part of an entry's identity: under B the page is hidden, not dropped, and it is
  // found again under A.
  EXPECT_FALSE(cache.Contains(Key(1)));
  cache.m_prefix = u"A";
  EXPECT_TRUE(cache.Contains(Key(1)));
}

TEST(BitmapPrefixTest, EverySettingThatChangesTheFileChangesThePrefix) {
  outputtest::ResetPrintProfile();
  const CLutRecord noLut;
  CLutRecord lut;
  lut.EnsureObject();
  const SharpenValues off;
  const CString base = BitmapPageCachePrefix(300, 10, 2, false, 0, noLut, off, u"");
  EXPECT_EQ(BitmapPageCachePrefix(300, 10, 2, false, 0, noLut, off, u""), base);
  // 32 hex digits and 4 hyphens, the same length as GuidToText's form.
  EXPECT_EQ(base.GetLength(), 36);
  const CString changed[] = {
      BitmapPageCachePrefix(600, 10, 2, false, 0, noLut, off, u""),
      BitmapPageCachePrefix(300, 75, 2, false, 0, noLut, off, u""),
      BitmapPageCachePrefix(300, 10, 3, false, 0, noLut, off, u""),
      BitmapPageCachePrefix(300, 10, 2, true, 0, noLut, off, u""),
      BitmapPageCachePrefix(300, 10, 2, false, 1, noLut, off, u""),
      BitmapPageCachePrefix(300, 10, 2, false, 0, lut, off, u""),
      BitmapPageCachePrefix(300, 10, 2, false, 0, noLut, SharpenValues{true, 3, 100}, u""),
      BitmapPageCachePrefix(300, 10, 2, false, 0, noLut, off, u"paper.icc"),
  };
  for (size_t i = 0; i < std::size(changed); ++i) EXPECT_NE(changed[i], base) << i;
  // The same numbers in another order must differ, which a plain sum of the arguments would miss.
  EXPECT_NE(DriverPageCachePrefix(1, 2, 3), DriverPageCachePrefix(1, 3, 2));
}

}  // namespace
