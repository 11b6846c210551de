// The driver framework: paper list text and choice, typed settings through the host's bag,
// error texts, paths and the checked file writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include "fenrow/fenrow.h"
#include "framework/filewriter.h"
#include "framework/jobtools.h"
#include "support/testsupport.h"
#include "testhost.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/locale.h"
#include "win32/resources.h"

using namespace pixdrop;
using drivertest::ReadFile;

namespace {

// Checks the escapes in both directions. In the text, a doubled backslash stands for one and \c
// for a comma, so the name read is A\B, with its comma, followed by the metric flag and the two
// sides.
TEST(PaperList, EscapedNameRoundTrips) {
  PaperList papers;
  ParsePaperList("A\\\\B\\c, 0 4 6", papers);
  ASSERT_EQ(1u, papers.size());
  EXPECT_EQ((PaperSize{"A\\B,", false, 4, 6}), papers[0]);
  EXPECT_EQ("A\\\\B\\c, 0 4 6", WritePaperList(papers));

  const PaperList two = {{"8x10, gloss", false, 8, 10}, {"A4;x", true, 210, 297}};
  // A bare comma would end the name and a bare semicolon the entry, so they are written as \c and
  // \s.
  EXPECT_EQ("8x10\\c gloss, 0 8 10;A4\\sx, 1 210 297", WritePaperList(two));
  // The list still holds the paper parsed above; equality with two entries shows that parsing
  // replaces the content instead of adding to it.
  ParsePaperList(WritePaperList(two), papers);
  EXPECT_EQ(two, papers);
  EXPECT_EQ("", WritePaperList({}));
}

TEST(PaperList, EntriesWithoutThreeNumbersAreSkipped) {
  PaperList papers;
  // A has just two numbers and C has no comma after its name; both drop out without disturbing
  // their neighbours, and B and D keep their order.
  ParsePaperList("A, 0 4;B, 1 102 152;C x;D, 0 5 7", papers);
  ASSERT_EQ(2u, papers.size());
  EXPECT_EQ("B", papers[0].name);
  EXPECT_TRUE(papers[0].metric);
  EXPECT_EQ("D", papers[1].name);
  // An unknown escape stays as it is.
  ParsePaperList("a\\xb, 0 1 2", papers);
  ASSERT_EQ(1u, papers.size());
  EXPECT_EQ("a\\xb", papers[0].name);
}

// An exact match in either direction wins by list order, even if it means turning the paper; only
// without one does the smallest area that holds the page decide.
TEST(PaperChoice, ExactFirstThenSmallestFit) {
  struct Case {
    const char* name;
    PaperList papers;
    float dim1, dim2;
    int index;
    bool turned;
  };
  const PaperSize p6x4{"6x4", false, 6, 4}, p4x6{"4x6", false, 4, 6}, p5x7{"5x7", false, 5, 7},
      mm{"102x152", true, 102, 152};
  // For 3.9 by 5.9 both papers fit, and 4x6 wins with 24 square inches against 35. For 102x152 mm
  // the sides are 4.016 and 5.984 inches, a little short of 6, so the exact match must allow for
  // millimetre rounding. For 6.5 by 4.5 the 5x7 paper fits only when turned.
  const Case cases[] = {
      {"6x4 before 4x6 picks the first, turned", {p6x4, p4x6}, 4, 6, 0, true},
      {"4x6 before 6x4 picks 4x6", {p4x6, p6x4}, 4, 6, 0, false},
      {"smallest area, 5x7 first", {p5x7, p4x6}, 3.9f, 5.9f, 1, false},
      {"smallest area, 4x6 first", {p4x6, p5x7}, 3.9f, 5.9f, 0, false},
      {"102x152 mm matches 4x6 in", {p5x7, mm}, 4, 6, 1, false},
      {"metric paper turned", {mm}, 6, 4, 0, true},
      {"fit turned", {p5x7}, 6.5f, 4.5f, 0, true},
      {"nothing fits", {p4x6, p5x7}, 8, 10, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PaperChoice choice = ChoosePaper(c.papers, c.dim1, c.dim2);
    EXPECT_EQ(c.index, choice.index);
    // Without a paper the index is -1 and the turned flag has no meaning, so it is not checked.
    if (c.index >= 0) {
      EXPECT_EQ(c.turned, choice.turned);
    }
  }
}

// The stored settings live outside the driver object, so they are cleared before and after each
// test to keep one test's values from reaching the next.
class DriverObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drivertest::ClearSettings(CLSID_Fenrow);
    ASSERT_EQ(S_OK, velmora::com::CreateObject<CFenrow>(nullptr, IID_IPixdrop,
                                                        reinterpret_cast<void**>(&m_pixdrop)));
    m_fenrow = static_cast<CFenrow*>(m_pixdrop.p);
  }
  void TearDown() override { drivertest::ClearSettings(CLSID_Fenrow); }
  CComPtr<IPixdrop> m_pixdrop;
  CFenrow* m_fenrow = nullptr;
};

TEST_F(DriverObjectTest, NoPaperFailsWithTheSizeText) {
  // The 6 by 4 page matches the first paper turned; 3x3 is too small for it either way.
  PaperList papers = {{"4x6", false, 4, 6}, {"3x3", false, 3, 3}};
  FenrowSettings s;
  s.papers = papers;
  m_fenrow->PutSettings(s);
  _PAPER_ORIENTATION po{};
  CComPtr<IPixdropPaperPage> page;
  ASSERT_EQ(S_OK, m_pixdrop->QueryInterface(IID_IPixdropPaperPage, reinterpret_cast<void**>(&page)));
  EXPECT_EQ(S_OK, page->get_PageOrientation(6, 4, &po));
  EXPECT_EQ(4.0f, po.size);  // turned: the page's second side lies along the paper's width
  EXPECT_EQ(psUpDown, po.runs);
  EXPECT_EQ("4x6", m_fenrow->CurrentPaper());

  s.papers = {{"3x3", false, 3, 3}};
  m_fenrow->PutSettings(s);
  // 3.5 by 5 exceeds the 3x3 paper in both directions. The error text prints whole sizes without
  // decimals, hence x5 and not x5.0.
  EXPECT_EQ(HRESULT(0x80040200), page->get_PageOrientation(3.5f, 5, &po));
  EXPECT_EQ("No size found for 3.5\"x5\"", drivertest::TakeErrorText(m_pixdrop));
  // A failed choice keeps the paper of the last successful one.
  EXPECT_EQ("4x6", m_fenrow->CurrentPaper());
}

TEST_F(DriverObjectTest, EmptyBagKeepsDefaultsAndTextNumbersConvert) {
  drivertest::StoreText(CLSID_Fenrow, u"Order Prefix", "P");  // the key exists, DPI does not
  EXPECT_EQ(S_OK, drivertest::LoadSettings(m_pixdrop));
  EXPECT_EQ(300, m_fenrow->GetSettings().dpi);
  EXPECT_EQ(2, m_fenrow->GetSettings().imageQuality);
  EXPECT_EQ(50, m_fenrow->GetSettings().sharpenStrength);
  EXPECT_EQ("P", m_fenrow->GetSettings().orderPrefix);

  drivertest::StoreText(CLSID_Fenrow, u"DPI", "400");
  // Text that is no number leaves the default of 2 in place, whereas "400" above is converted, and
  // the number 5 below counts as true.
  drivertest::StoreText(CLSID_Fenrow, u"Image Quality", "not a number");
  drivertest::StoreNumber(CLSID_Fenrow, u"Sharpen On", 5);
  drivertest::StoreText(CLSID_Fenrow, u"Layouts", "8x10, 0 8 10");
  EXPECT_EQ(S_OK, drivertest::LoadSettings(m_pixdrop));
  EXPECT_EQ(400, m_fenrow->GetSettings().dpi);
  EXPECT_EQ(2, m_fenrow->GetSettings().imageQuality);
  EXPECT_TRUE(m_fenrow->GetSettings().sharpenOn);
  ASSERT_EQ(1u, m_fenrow->GetSettings().papers.size());

  _FILE_FORMAT ff{};
  EXPECT_EQ(S_OK, m_pixdrop->get_FileFormat(&ff));
  // The temporary serves only for its type field; resolution and quality are checked on their own
  // below.
  EXPECT_EQ((_FILE_FORMAT{10, 400, 2}.type), ff.type);
  EXPECT_EQ(400, ff.dpi);
  EXPECT_EQ(2, ff.quality);
}

TEST_F(DriverObjectTest, ProfileSharpenAndLut) {
  CComPtr<IPixdropSettings> settings;
  ASSERT_EQ(S_OK, m_pixdrop->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
  BSTR link = nullptr;
  EXPECT_EQ(S_OK, settings->get_ICMProfile(&link));
  // SysStringLen gives 0 for a null string as well as an empty one, so the check accepts either
  // answer, and SysFreeString takes both.
  EXPECT_EQ(0u, SysStringLen(link));
  SysFreeString(link);
  BSTR profile = SysAllocString(u"sRGB Color Space Profile.icm");
  EXPECT_EQ(S_OK, settings->put_ICMProfile(profile));
  // The caller frees its string after the call; the setting read on the next line shows that the
  // driver took its own copy.
  SysFreeString(profile);
  EXPECT_EQ("sRGB Color Space Profile.icm", m_fenrow->GetSettings().icmProfile);

  _SHARPEN sharpen{};
  // S_FALSE says that sharpening is off, yet the structure is still filled with the kernel and
  // strength in the settings.
  EXPECT_EQ(S_FALSE, settings->get_Sharpen(&sharpen));
  EXPECT_EQ(0, sharpen.on);
  EXPECT_EQ(3, sharpen.kernel);
  EXPECT_EQ(50, sharpen.strength);
  FenrowSettings s = m_fenrow->GetSettings();
  s.sharpenOn = true;
  m_fenrow->PutSettings(s);
  EXPECT_EQ(S_OK, settings->get_Sharpen(&sharpen));
  EXPECT_EQ(1, sharpen.on);

  VARIANT lut;
  VariantInit(&lut);
  // Filled with a recognisable value, so that a write by the refused call would show.
  lut.vt = VT_I4;
  lut.lVal = 7;
  EXPECT_EQ(S_FALSE, settings->get_LUT(&lut));
  EXPECT_EQ(VT_I4, lut.vt);  // untouched
  EXPECT_EQ(7, lut.lVal);

  CLSID clsid{};
  CComPtr<IPersistPropertyBag> persist;
  ASSERT_EQ(S_OK, m_pixdrop->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)));
  EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
  EXPECT_EQ(CLSID_Fenrow, clsid);
  // InitNew puts the settings back, which the profile set earlier in the test makes visible.
  EXPECT_EQ(S_OK, persist->InitNew());
  EXPECT_TRUE(m_fenrow->GetSettings().icmProfile.empty());
}

// The values are picked for what storing could damage: a backslash in a path, a paper name that
// needs escapes, and a negative number.
TEST_F(DriverObjectTest, SaveThenLoadRestoresEverything) {
  FenrowSettings s;
  s.dpi = 600;
  s.pathBatch = "b\\x";
  s.papers = {{"A\\B,", true, 102, 152}};
  s.imagesInFolder = true;
  s.sharpenKernel = -2;
  s.imageFormat = 1;
  m_fenrow->PutSettings(s);
  ASSERT_EQ(S_OK, drivertest::SaveSettings(m_pixdrop));

  // A second object is loaded, so the values compared can only have come through the store.
  CComPtr<IPixdrop> other;
  ASSERT_EQ(S_OK,
            velmora::com::CreateObject<CFenrow>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&other)));
  ASSERT_EQ(S_OK, drivertest::LoadSettings(other));
  const FenrowSettings& loaded = static_cast<CFenrow*>(other.p)->GetSettings();
  EXPECT_EQ(600, loaded.dpi);
  EXPECT_EQ("b\\x", loaded.pathBatch);
  EXPECT_EQ(s.papers, loaded.papers);
  EXPECT_TRUE(loaded.imagesInFolder);
  EXPECT_EQ(-2, loaded.sharpenKernel);
  _FILE_FORMAT ff{};
  other->get_FileFormat(&ff);
  // Image format 1 answers type 3 with quality 0, although the settings hold a quality; the
  // default format in the earlier test passes its quality on.
  EXPECT_EQ(3, ff.type);
  EXPECT_EQ(0, ff.quality);
}

// These helpers produce failure codes, so a success code given to them must not come back as one:
// both 0 and S_FALSE turn into E_FAIL, while a real error passes unchanged.
TEST(ErrorInfo, ClearingNeverReportsSuccess) {
  EXPECT_EQ(E_FAIL, ClearErrorInfo(HRESULT_FROM_WIN32(0)));
  EXPECT_EQ(E_FAIL, ClearErrorInfo(S_FALSE));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ClearErrorInfo(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)));
  // With no error recorded, a plain conversion would give S_OK; the result must be a failure all
  // the same.
  SetLastError(0);
  EXPECT_TRUE(FAILED(LastErrorResult()));

  // The text is given in code page bytes and read back as UTF-16: 0xFC becomes U+00FC and 0xDF
  // becomes U+00DF.
  EXPECT_EQ(HRESULT(0x80040203), SetErrorText(HRESULT(0x80040203), "Gr\xfc\xdf"));
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands the thread's error object over to the caller, who has to release it.
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  BSTR text = nullptr;
  info->GetDescription(&text);
  EXPECT_EQ(std::u16string(u"Gr\u00fc\u00df"), std::u16string(text, SysStringLen(text)));
  SysFreeString(text);
  info->Release();
}

// Strings of this test program in two languages, for the language fallback.
const ResourceTableRegistrar g_german(0x0407, {{300, u"Hallo"}, {320, u"nur deutsch"}});
// String 320 is left out here, so that a French thread finds no English text for it and has to
// take the German one.
const ResourceTableRegistrar g_english(0x0409, {{300, u"Hello"}});

TEST(Strings, LanguageFallback) {
  // The locale belongs to the thread and would carry over into later tests, so it is put back at
  // the end.
  const LCID before = GetThreadLocale();
  const struct {
    // The low ten bits of a locale name the language: 0x0407 and 0x0807 both give 7, which is why
    // the second finds the strings of the first.
    LCID locale;
    UINT id;
    const char16_t* text;
  } cases[] = {
      {0x0407, 300, u"Hallo"},        // the thread's language
      {0x0807, 300, u"Hallo"},        // another sublanguage of German
      {0x0409, 300, u"Hello"},        // US English
      {0x040C, 300, u"Hello"},        // French: English next
      {0x040C, 320, u"nur deutsch"},  // no English block: any language
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    SetThreadLocale(c.locale);
    const auto text = LoadStringThreadLocale(c.id);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(std::u16string(c.text), *text);
  }
  // Cleared first, so the code checked below must come from this lookup; 340 is in neither table.
  SetLastError(0);
  EXPECT_FALSE(LoadStringThreadLocale(340).has_value());
  EXPECT_EQ(DWORD(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
  SetThreadLocale(before);
}

TEST(Paths, SanitizeAndSeparators) {
  // The byte outside ASCII and the characters that file names may not hold each become one
  // underscore, so the length stays the same; blanks are kept.
  EXPECT_EQ("M_ller _ a_b _ x", SanitizeFileName("M\xfcller : a/b | x"));
  EXPECT_EQ("_________", SanitizeFileName("\"\\/:|<>?*"));
  EXPECT_EQ("a_b", SanitizeFileName("a\rb"));
  // An empty path stays empty, since a lone separator would name the root folder.
  EXPECT_EQ("", AppendPathSeparator(""));
  EXPECT_EQ("a\\", AppendPathSeparator("a"));
  EXPECT_EQ("a/", AppendPathSeparator("a/"));
  // The flag decides about the tilde, the mark that WriteQuotedLine puts around a text: with it
  // the tilde is removed, without it the tilde stays. Control characters go in both cases.
  EXPECT_EQ("ab", DeviceText("a~\r\nb", true));
  EXPECT_EQ("a~b", DeviceText("a~\tb"));
}

// Runs in a scratch folder so that drive-style paths name folders below it.
class DirectoryPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The working folder belongs to the whole process, so it is saved here and restored in
    // TearDown, before the scratch folder is destroyed.
    ASSERT_TRUE(getcwd(m_previous, sizeof m_previous));
    ASSERT_EQ(0, chdir(m_dir.str().c_str()));
  }
  void TearDown() override { ASSERT_EQ(0, chdir(m_previous)); }
  velmora::test::TempDir m_dir;
  char m_previous[4096];
};

TEST_F(DirectoryPathTest, CreatesEveryMissingFolder) {
  // The walk starts behind the drive, which stands here as a folder of the scratch folder.
  std::filesystem::create_directory(m_dir / "C:");
  EXPECT_TRUE(CreateDirectoryPath("C:\\a\\b\\"));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "C:/a/b"));
  EXPECT_TRUE(CreateDirectoryPath("C:\\a\\b"));  // all there already
  // Both kinds of separator are accepted within one path.
  EXPECT_TRUE(CreateDirectoryPath(m_dir.str() + "/x\\y/z"));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "x/y/z"));
  EXPECT_TRUE(CreateDirectoryPath("rel\\sub"));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "rel/sub"));

  SetLastError(0);
  // A server name without a share leaves no folder that could be created, which is reported as an
  // invalid drive.
  EXPECT_FALSE(CreateDirectoryPath("\\\\server"));
  EXPECT_EQ(DWORD(ERROR_INVALID_DRIVE), GetLastError());

  // A plain file where a folder is needed blocks the path. Only a nonzero error is asked for, not
  // a certain code.
  velmora::test::WriteFileBytes(m_dir / "file", "x");
  EXPECT_FALSE(CreateDirectoryPath("file\\sub"));
  EXPECT_NE(0u, GetLastError());
}

TEST(FileWriter, WritesChainAndFailuresStick) {
  velmora::test::TempDir dir;
  const std::string path = (dir / "out.txt").string();
  CFileWriter writer;
  writer.Attach(CreateOutputFile(path, CREATE_NEW, GENERIC_WRITE));
  ASSERT_TRUE(writer.IsOpen());
  // Each call returns the writer, so calls can be chained. The length of 1 writes just the d of
  // "de", which the two line ends then follow.
  writer.WriteLine("a").WriteQuotedLine("b").WriteCharLine('c').WriteText("de", 1).WriteLineEnds(2);
  EXPECT_EQ(S_OK, writer.Status());
  // The switch is static and affects all writers, so it is turned off again right after the one
  // write that has to fail.
  CFileWriter::SetFailWritesForTesting(true);
  writer.WriteText("lost");
  CFileWriter::SetFailWritesForTesting(false);
  // Writing would work again here, but the first failure sticks: the text is dropped and the
  // status stays at disk full, so the file has no gap in its middle.
  writer.WriteText("after");
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), writer.Status());
  writer.Close();
  EXPECT_EQ("a\r\n~b~\r\nc\r\nd\r\n\r\n", ReadFile(path));

  // A closed writer reports its writes as failed instead of dropping them silently.
  CFileWriter closed;
  closed.WriteText("x");
  EXPECT_TRUE(FAILED(closed.Status()));
}

TEST(JobTools, RandomDigitsAndBackprintLines) {
  // With the tick count fixed at 1000 the seed is fixed too, and the numbers that follow can be
  // compared exactly.
  SetTickSourceForTesting([]() -> DWORD { return 1000; });
  SeedJobRandom();
  EXPECT_EQ(1008, NextRandom4());
  EXPECT_EQ(2509, NextRandom4());
  SetTickSourceForTesting(nullptr);

  const std::string s38(38, 'x');
  // Up to 38 characters the text stays on one line and the second line is empty.
  EXPECT_EQ(std::make_pair(s38, std::string()), SplitBackprint(s38));
  // 39 characters: cut at the last blank among the first 41.
  const std::string s39 = "Spring 2024 Class 3B with a longer line";
  ASSERT_EQ(39u, s39.size());
  // The last blank stands at position 34, counted from 0: the first line gets the 34 characters
  // before it, the blank itself is dropped and "line" remains. The split happens although 39
  // characters would fit into a line of 40.
  EXPECT_EQ(std::make_pair(std::string("Spring 2024 Class 3B with a longer"), std::string("line")),
            SplitBackprint(s39));
  const std::string s50(50, 'y');
  // Without a blank the cut falls hard at 40, and no character is lost.
  EXPECT_EQ(std::make_pair(std::string(40, 'y'), std::string(10, 'y')), SplitBackprint(s50));
  // A blank at position 40 still counts; the second line takes at most 40 characters.
  const std::string edge = std::string(40, 'a') + " " + std::string(45, 'b');
  // The blank disappears in the cut, and of the 45 letters after it the last five are lost.
  EXPECT_EQ(std::make_pair(std::string(40, 'a'), std::string(40, 'b')), SplitBackprint(edge));
  // Devices with 38-character lines: the same rule at their width.
  EXPECT_EQ(std::make_pair(std::string(38, 'y'), std::string(12, 'y')), SplitBackprint(s50, 38));
  const std::string edge38 = std::string(38, 'a') + " " + std::string(45, 'b');
  // At width 38 the blank at position 38 still counts, and seven of the 45 letters are lost.
  EXPECT_EQ(std::make_pair(std::string(38, 'a'), std::string(38, 'b')), SplitBackprint(edge38, 38));
}

}  // namespace
