/*
 * Drives CSCRCutter from its stored settings to what it puts out: the batch file's bytes, the
 * subject line, the parameter string, the header page and the bar marks. Settings live in the
 * profile and in a process-wide copy, so the tests write the profile before they construct the
 * cutter that reads it. A batch runs from OpenBatch through BeginSubject and WriteLine to
 * CloseBatch, and its first WriteLine stands for the header page. Marks are drawn into a bitmap
 * and read back pixel by pixel.
 */
#include "output/cutter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <map>

#include "afx/gdi.h"
#include "controls/memdc.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "outputtestenv.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

using outputtest::FieldTable;

// Widens the path byte by byte without decoding UTF-8, so the folder's path has to be plain ASCII.
CString Folder(const velmora::test::TempDir& dir) {
  const std::string path = dir.str();
  return CString(std::u16string(path.begin(), path.end()).c_str());
}

class CutterTest : public ::testing::Test {
 protected:
  // CurrentSettings() outlives the cutters, so both it and the profile are reset; otherwise one
  // test's batch numbers would carry over into the next.
  void SetUp() override {
    outputtest::ResetPrintProfile();
    CSCRCutter::CurrentSettings() = CSCRCutter::Settings();
  }
  // The empty default path is enough for OpenBatch(0, true); with false as the second argument an
  // empty path is refused.
  void Configure(uint32_t from, uint32_t to, uint32_t next, const CString& path = CString()) {
    const CString section = CSCRCutter::SettingsSection();
    WriteProfileInt(section, u"Batch From", int(from));
    WriteProfileInt(section, u"Batch To", int(to));
    WriteProfileInt(section, u"Batch Next", int(next));
    WriteProfileStringW(section, u"Path", path);
  }
  velmora::test::TempDir m_dir;
};

// The range holds two numbers. The first batch takes 32768, which is the upper end, so the second
// wraps to 32767, and the number stored for the batch after it is 32768 again.
TEST_F(CutterTest, BatchNumbersWrapFromToToFrom) {
  Configure(32767, 32768, 32768);
  {
    CSCRCutter cutter;
    ASSERT_TRUE(cutter.OpenBatch(0, true));
    EXPECT_EQ(cutter.GetBatchNumber(), 32768u);
    EXPECT_TRUE(cutter.CloseBatch(true));
    ASSERT_TRUE(cutter.OpenBatch(0, true));
    EXPECT_EQ(cutter.GetBatchNumber(), 32767u);
    EXPECT_TRUE(cutter.CloseBatch(true));
  }
  EXPECT_EQ(GetProfileIntW(CSCRCutter::SettingsSection(), u"Batch Next", 0), 32768u);
}

// In each expected row the first number counts lines, the second counts subjects, the third is the
// length in hundredths (5.0 gives 500, 2.004 gives 200) and the twelfth is WriteLine's last
// argument. The four tab-separated fields of the Lines setting follow, but only on a subject's
// first line: row 2 still belongs to subject 1 and leaves them empty. A comma inside a value
// becomes an underscore, as it would split the field, and ü is written as the single byte FC.
TEST_F(CutterTest, BatchFileLinesByteForByte) {
  Configure(32767, 65530, 40000, Folder(m_dir));
  WriteProfileStringW(CSCRCutter::SettingsSection(), u"Lines", u"@name\t@class\t\t");
  CSCRCutter cutter;
  ASSERT_TRUE(cutter.OpenBatch(0, false));
  cutter.GetHeaderPage(0);
  EXPECT_TRUE(cutter.WriteLine(u"header", 3.5f, 1));  // the header page: no line
  FieldTable first({{u"name", u"Müller, Anna"}, {u"class", u"Class 4B"}});
  cutter.BeginSubject(&first);
  EXPECT_TRUE(cutter.WriteLine(u"", 5.0f, 2));
  EXPECT_TRUE(cutter.WriteLine(u"", 2.004f, 1));
  FieldTable second({{u"name", u"Smith"}, {u"class", u"Class 4B"}});
  cutter.BeginSubject(&second);
  EXPECT_EQ(cutter.GetSubjectLine(), CString(u"2\tSmith\tClass 4B\t\t"));
  EXPECT_TRUE(cutter.WriteLine(u"", 3.5f, 1));
  EXPECT_TRUE(cutter.CloseBatch(true));
  EXPECT_EQ(velmora::test::ReadFileBytes(m_dir / "40000.TXT"),
            "1,1,500,0,1,0,0,0,0,0,0,2,M\xFCller_ Anna,Class 4B,,\r\n"
            "2,1,200,0,1,0,0,0,0,0,0,1,,,,\r\n"
            "3,2,350,0,1,0,0,0,0,0,0,1,Smith,Class 4B,,\r\n");
}

// A value is cut to 80 characters. Tab, comma, CR and LF each become one underscore, so a CRLF
// leaves two. An unknown field gives an empty value but keeps its tab, so later columns would not
// shift.
TEST_F(CutterTest, EnvelopeValuesAreCutAndCleaned) {
  WriteProfileStringW(CSCRCutter::SettingsSection(), u"Lines", u"@long\t@address\t@tabbed\t@unknown");
  CSCRCutter cutter;
  ASSERT_TRUE(cutter.OpenBatch(0, true));
  FieldTable subject({{u"long", std::u16string(100, u'x')},
                      {u"address", u"1 Main St\r\nSpringfield"},
                      {u"tabbed", u"a\tb,c"}});
  cutter.BeginSubject(&subject);
  EXPECT_EQ(cutter.GetSubjectLine(),
            CString((u"1\t" + std::u16string(80, u'x') + u"\t1 Main St__Springfield\ta_b_c\t").c_str()));
}

TEST_F(CutterTest, RelativePathOpensNothingSilently) {
  outputtest::BoxRecorder boxes;
  for (const char16_t* path : {u"", u"relative\\folder", u"C:"}) {
    Configure(32767, 65530, 32767, path);
    CSCRCutter cutter;
    // The path's length identifies the failing case in the message: 0, 15 or 2.
    EXPECT_FALSE(cutter.OpenBatch(0, false)) << std::u16string(path).size();
  }
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(CutterTest, UncreatableFileIsReportedOnce) {
  // The path is absolute, so it passes the check that silently refuses relative ones; the failure
  // comes from creating a file in a folder that does not exist.
  Configure(32767, 65530, 32767, Folder(m_dir) + u"/missing");
  outputtest::BoxRecorder boxes;
  CSCRCutter cutter;
  EXPECT_FALSE(cutter.OpenBatch(0, false));
  EXPECT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(CSCRCutter::CurrentSettings().batchNext, 32768u) << "the number advances even so";
}

TEST_F(CutterTest, FailedWriteRemovesTheBatchFile) {
  Configure(32767, 65530, 32767, Folder(m_dir));
  CSCRCutter cutter;
  ASSERT_TRUE(cutter.OpenBatch(0, false));
  ASSERT_TRUE(std::filesystem::exists(m_dir / "32767.TXT"));
  // This call counts as the header page and writes no line, so the next one is the first to reach
  // the file.
  cutter.WriteLine(u"", 1.0f, 1);
  // A file size limit makes the next write fail as a full disk would.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process when a write passes the size limit; ignored, it lets the
  // write return an error instead.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. A batch line is longer
  // than eight bytes.
  tiny.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &tiny);
  bool threw = false;
  // The exception is caught here so that the process-wide limit and signal handler are restored
  // before anything is checked or reported.
  try {
    cutter.WriteLine(u"", 1.0f, 1);
  } catch (const CMyException&) {
    threw = true;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(threw);
  // After a failed write the close reports failure even though it is asked to keep going with
  // true, and the file is gone.
  EXPECT_FALSE(cutter.CloseBatch(true));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "32767.TXT"));
}

TEST_F(CutterTest, ParametersEscapeThePathAndUseTheCLocale) {
  Configure(32767, 65530, 32800, u"/x/a=b|c");
  WriteProfileStringW(CSCRCutter::SettingsSection(), u"Header Width", u"5.0");
  WriteProfileInt(CSCRCutter::SettingsSection(), u"Other Side", 1);
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the string it returned, so the name is copied before the
  // locale changes.
  const std::string savedLocale = saved ? saved : "C";
  // German numbers use a decimal comma, so a parse that followed the locale would stop at the
  // point and read 2.25 as 2.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  CSCRCutter cutter;
  // Equals signs and bars separate the parameters, so those inside the path are escaped. The batch
  // shown is the next number, although no batch has been opened.
  EXPECT_EQ(cutter.GetParameters(),
            CString(u"other-side=1|header-width=5|path=/x/a&equals;b&upright;c|batch=32800"));
  WriteProfileStringW(CSCRCutter::SettingsSection(), u"Header Width", u" 2.25in");
  // The cutter has already been constructed, so the loaded settings are changed along with the
  // profile. The leading blank and the unit after the number must not disturb the parse.
  CSCRCutter::CurrentSettings().headerWidth = u" 2.25in";
  EXPECT_DOUBLE_EQ(CSCRCutter::HeaderWidthInches(), 2.25);
  std::setlocale(LC_NUMERIC, savedLocale.c_str());
}

TEST_F(CutterTest, HeaderPageFrameTitleAndDigest) {
  Configure(32767, 65530, 32770);
  WriteProfileStringW(CSCRCutter::SettingsSection(), u"Header Width", u"6.5");
  CSCRCutter cutter;
  ASSERT_TRUE(cutter.OpenBatch(0, true));
  CPage* page = cutter.GetHeaderPage(0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetTitle(), CString(u"Cutter batch 32770"));
  const CPageDesignInfo frame = page->GetDesignInfo();
  EXPECT_EQ(frame.units, 3);
  EXPECT_DOUBLE_EQ(frame.width, 6.5);
  EXPECT_DOUBLE_EQ(frame.height, 3.5);
  // A width of 0 takes the one from the settings, 6.5 here; any other argument, such as 4.0,
  // replaces it.
  EXPECT_DOUBLE_EQ(cutter.GetHeaderPage(4.0f)->GetDesignInfo().width, 4.0);
  // The digest covers the text, a zero byte and the batch number as four bytes, lowest first:
  // 32770 is 0x8002, hence 02 80 00 00. The width is not part of it.
  const uint8_t bytes[18] = {'c', 'u', 't', 't', 'e', 'r',  'h',  'e', 'a',
                             'd', 'e', 'r', '/', 0,   0x02, 0x80, 0,   0};
  uint8_t expected[16];
  MD5Digest(expected, bytes, sizeof bytes);
  const CPageDigest digest = cutter.GetHeaderPage(0)->GetDigest();
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), expected));
  CComPtr<yvoImage::IImage> image = cutter.GetHeaderPage(0)->GetImage(0);
  ASSERT_TRUE(image);
  CComPtr<yvoImage::IImageComposite> design;
  image->QueryInterface(uuidof<yvoImage::IImageComposite>(), reinterpret_cast<void**>(&design));
  ASSERT_TRUE(design);
  LONG items = 0;
  design->GetItemCount(&items);
  EXPECT_EQ(items, 1);

  // "Batch <number>" in Courier New, centred in its frame.
  VARIANT first;
  VariantInit(&first);
  first.vt = VT_I4;
  first.lVal = 0;
  CComPtr<IUnknown> item;
  ASSERT_EQ(S_OK, design->GetItem(first, &item));
  CComPtr<yvoImage::ITextObject> text;
  item->QueryInterface(uuidof<yvoImage::ITextObject>(), reinterpret_cast<void**>(&text));
  ASSERT_TRUE(text);
  BSTR caption = nullptr;
  ASSERT_EQ(S_OK, text->GetText(&caption));
  EXPECT_EQ(std::u16string(caption), u"Batch 32770");
  // GetText hands the string over to the caller, who has to free it.
  SysFreeString(caption);
  yvoImage::TextFontRecord font;
  ASSERT_EQ(S_OK, text->GetFont(&font));
  EXPECT_EQ(std::u16string(font.faceName), u"Courier New");
  CComPtr<yvoImage::ITextParagraphs> paragraphs;
  item->QueryInterface(uuidof<yvoImage::ITextParagraphs>(), reinterpret_cast<void**>(&paragraphs));
  ASSERT_TRUE(paragraphs);
  yvoImage::TextParaFormat paragraph;
  ASSERT_EQ(S_OK, paragraphs->GetParaFormat(0, 1, &paragraph));
  EXPECT_EQ(paragraph.alignment, 1) << "centred";
}

// Reads the 32 module positions of a bar mark back from the bitmap: true where black.
std::vector<bool> ReadMark(CDC& dc, const RECT& page, int side, int m, int n) {
  std::vector<bool> black;
  const int midX = (page.left + page.right) / 2, midY = (page.top + page.bottom) / 2;
  // The 32 modules are centred on the page's edge and lie just outside it. They are read
  // anticlockwise: down the left side, along the bottom to the right, up the right side and back
  // along the top. With the test's page and modules of 5, side 6 starts at pixel (57, 72) and side
  // 7 at (362, 227). Where counting runs backwards, the extra 1 lands on the same centre pixel of
  // the module.
  for (int i = 0; i < 32; ++i) {
    POINT p;
    switch (side) {
      case 6:
        p = {page.left - m / 2 - 1, midY - 16 * n + i * n + n / 2};
        break;
      case 7:
        p = {page.right + m / 2, midY + 16 * n - i * n - n / 2 - 1};
        break;
      case 8:
        p = {midX + 16 * m - i * m - m / 2 - 1, page.top - n / 2 - 1};
        break;
      default:
        p = {midX - 16 * m + i * m + m / 2, page.bottom + n / 2};
        break;
    }
    black.push_back(dc.GetPixel(p.x, p.y) == RGB(0, 0, 0));
  }
  return black;
}

TEST_F(CutterTest, BarMarksEncodeTheValueOnEachSide) {
  const RECT page{60, 60, 360, 240};  // 3 x 1.8 inches at 100 dpi: modules of 5 pixels
  struct Case {
    uint32_t batch;
    int writes;  // WriteLine calls before drawing; 1 leaves the header page's line 0
    unsigned value;
  } cases[] = {{0xFFFF, 1, 0xFFFF}, {0, 1, 0}, {32769, 1, 32769}, {32769, 2, 1}};
  for (const Case& c : cases) {
    // The full 16-bit range is configured so that 0 and 0xFFFF are both usable batch numbers.
    Configure(0, 65535, c.batch);
    CSCRCutter cutter;
    ASSERT_TRUE(cutter.OpenBatch(0, true));
    for (int i = 0; i < c.writes; ++i) cutter.WriteLine(u"", 1.0f, 1);
    for (int side = 6; side <= 9; ++side) {
      CBitmapDC dc;
      // On a white ground a module that is not painted reads as white, which counts as a 1 in the
      // data.
      dc.m_background = 0xFFFFFF;
      ASSERT_TRUE(dc.CreateForDisplay(100, 100, 420, 300));
      cutter.DrawMark(&dc, page, 3.0, 1.8, side);
      const std::vector<bool> black = ReadMark(dc, page, side, 5, 5);
      // The start runs black, white and so on, and the end runs white, black, so both outermost
      // modules of the mark are black.
      for (int i = 0; i < 8; ++i) EXPECT_EQ(black[i], i % 2 == 0) << side << " start " << i;
      for (int i = 24; i < 32; ++i) EXPECT_EQ(black[i], i % 2 == 1) << side << " end " << i;
      unsigned read = 0, blackData = 0;
      for (int i = 8; i < 24; ++i) {
        // Data comes highest bit first, with white as 1. For 32769, which is 0x8001, modules 8 and
        // 23 are white and the fourteen between them black.
        read = read << 1 | (black[i] ? 0 : 1);
        blackData += black[i];
      }
      EXPECT_EQ(read, c.value) << "side " << side;
      if (c.value == 0xFFFF) {
        EXPECT_EQ(blackData, 0u);
      }
      if (c.value == 0) {
        EXPECT_EQ(blackData, 16u);
      }
    }
  }
  // Any other side draws nothing.
  CSCRCutter cutter;
  CBitmapDC dc;
  dc.m_background = 0xFFFFFF;
  ASSERT_TRUE(dc.CreateForDisplay(100, 100, 420, 300));
  cutter.DrawMark(&dc, page, 3.0, 1.8, 5);
  // Sampling every third pixel is enough, since a module 5 pixels wide cannot fall between the
  // samples.
  for (int y = 0; y < 300; y += 3)
    for (int x = 0; x < 420; x += 3) ASSERT_NE(dc.GetPixel(x, y), RGB(0, 0, 0));
}

}  // namespace
