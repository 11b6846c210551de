/*
 * Exercises the path, dialog, e-mail, geometry, random number, date and currency helpers. Most
 * tests loop over a table of cases; the others touch a temporary folder, the dialog hook or the
 * user's locale. Results that depend on the machine's clock or regional settings are not fixed in
 * the tables but worked out at run time, from the current year or from the same locale functions,
 * so the tests hold on differently configured machines. The folder dialog is answered by a hook
 * that is in place just as long as its object lives.
 */
#include "core/utilities.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <set>
#include <string>

#include "afx/afxexception.h"
#include "afx/dialoghook.h"
#include "core/dateutils.h"
#include "core/pathutils.h"
#include "support/testsupport.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/locale.h"

namespace {

CString U(const char16_t* s) { return CString(s); }
std::string Narrow(const char16_t* s) { return win32::Utf16ToUtf8(s); }

TEST(PathUtils, TextFunctions) {
  const struct {
    CString (*fn)(const CString&);
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {PathGetFolder, u"C:\\dir\\", u"C:\\dir"},
      {PathGetFolder, u"C:\\file", u"C:"},
      {PathGetFolder, u"name", u""},
      {PathGetFolder, u"a/b", u"a"},
      {PathGetFileName, u"C:\\dir\\", u"dir\\"},
      {PathGetFileName, u"name", u"name"},
      {PathGetFileName, u"C:x.jpg", u"x.jpg"},
      {PathGetExtension, u"C:\\a.b\\file", u""},
      {PathGetExtension, u"photo.JPG", u"JPG"},
      {PathGetFileTitle, u"C:\\a\\b.c.jpg", u"b.c"},
      {PathGetFileTitle, u"readme", u"readme"},
      {PathGetFileTitle, u".profile", u".profile"},
      {AddTrailingBackslash, u"", u""},
      {AddTrailingBackslash, u"dir", u"dir\\"},
      {AddTrailingBackslash, u"dir/", u"dir/"},
      {RemoveTrailingBackslash, u"dir\\", u"dir"},
      {RemoveTrailingBackslash, u"dir", u"dir"},
      {MakeValidFileName, u"a\"b\\c/d:e|f>g<h?i*j", u"a_b_c_d_e_f_g_h_i_j"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(U(c.in)).GetStdString(), std::u16string(c.out)) << Narrow(c.in);
}

TEST(PathUtils, JoinAndSplit) {
  // The joined path gets one separator at the seam, whichever side brought it, and a slash already
  // there is kept. C: and x join without one, because C:\x would name the root folder instead of
  // the drive's current one.
  const struct {
    const char16_t *a, *b, *joined;
  } joins[] = {
      {u"C:\\dir\\", u"\\x", u"C:\\dir\\x"},
      {u"C:", u"x", u"C:x"},
      {u"dir", u"x", u"dir\\x"},
      {u"dir", u"/x", u"dir/x"},
      {u"", u"x", u"x"},
      {u"dir", u"", u"dir"},
  };
  for (const auto& j : joins) EXPECT_EQ(JoinPath(U(j.a), U(j.b)).GetStdString(), std::u16string(j.joined));
  CString path(u"C:\\dir\\file.txt"), name;
  // The path is changed in place: it keeps the folder with its trailing backslash, and the name
  // goes to the second argument. Without a folder the path ends up empty.
  SplitPath(path, name);
  EXPECT_EQ(path, U(u"C:\\dir\\"));
  EXPECT_EQ(name, U(u"file.txt"));
  CString bare(u"file"), bareName;
  SplitPath(bare, bareName);
  EXPECT_TRUE(bare.IsEmpty());
  EXPECT_EQ(bareName, U(u"file"));
  EXPECT_EQ(ConcatString(u"ab", U(u"cd")), U(u"abcd"));
}

TEST(PathUtils, FoldersAndTemporaryNames) {
  velmora::test::TempDir dir;
  const CString root = CString(win32::MultiByteToUtf16(dir.str(), CP_UTF8));
  // Both kinds of separator appear, and none of the three levels exists yet, so the call has to
  // create each in turn.
  const CString deep = root + u"/one/two\\three";
  EXPECT_TRUE(CreateFolderPath(deep));
  EXPECT_NE(GetFileAttributesW(deep.GetString()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(CreateFolderPath(deep));  // already there
  EXPECT_FALSE(CreateFolderPath(CString(u"\\\\server")));

  CString name;
  // With 0 as the number the function picks a free name and also creates the file, which is why
  // its attributes can be read below.
  EXPECT_TRUE(MakeTempFileName(root, u"vel", 0, name));
  EXPECT_FALSE(name.IsEmpty());
  EXPECT_NE(GetFileAttributesW(name.GetString()), INVALID_FILE_ATTRIBUTES);
  // A folder that does not exist cannot hold the name: the answer is false, not true.
  EXPECT_FALSE(MakeTempFileName(root + u"/missing/folder", u"vel", 0, name));
  // On failure the name from the successful call above must not linger, and the last error stays
  // set for the caller.
  EXPECT_TRUE(name.IsEmpty());
  EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));

  CString relative(u"x");
  EXPECT_TRUE(GetFullPath(relative));
  EXPECT_GT(relative.GetLength(), 1);
  EXPECT_FALSE(GetModuleFolder().IsEmpty());
}

// Stands in for the folder dialog: it records the initial folder it was offered and returns the
// prepared answer, where no value means the user cancelled.
struct FolderHook : afx::DialogHook {
  std::optional<std::u16string> answer;
  std::u16string seenInitial;
  // Declared after the other data members, so those are already built when the hook is installed.
  // The hook that was active before is kept here and put back by the destructor.
  afx::DialogHook* previous = afx::SetDialogHook(this);
  ~FolderHook() override { afx::SetDialogHook(previous); }
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string& initial,
                                                const std::u16string&) override {
    seenInitial = initial;
    return answer;
  }
};

TEST(PathUtils, BrowseForFolderFallsBackToTheInitialFolder) {
  FolderHook hook;
  hook.answer = u"/chosen";
  EXPECT_EQ(BrowseForFolder(nullptr, U(u"/start"), U(u"Pick")), U(u"/chosen"));
  EXPECT_EQ(hook.seenInitial, u"/start");
  hook.answer.reset();
  EXPECT_EQ(BrowseForFolder(nullptr, U(u"/start"), U(u"Pick")), U(u"/start"));
}

TEST(Utilities, EmailLists) {
  // One bad address fails the whole list, and so does a space after the semicolon or a separator
  // at the end. The domain needs a dot, no label may start with a hyphen, and letters outside
  // ASCII are refused.
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"a@b.com;c.d@e-f.org", true},
      {u"a@b.com; c@d.com", false},
      {u"a@b.com,", false},
      {u"a@localhost", false},
      {u"", false},
      {u"first.last+tag@sub.example.co", true},
      {u"a..b@c.com", false},
      {u"a@-b.com", false},
      {u"\u00E9@b.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidEmailList(U(c.text)), c.valid) << Narrow(c.text);
}

TEST(Utilities, FitCentered) {
  // The size is scaled to fit and then centred. 50 by 25 in a square of 100 doubles to 100 by 50,
  // with 25 spare above. In the second row 51 pixels are spare across, 26 of them on the left, so
  // x is 10 + 26 = 36. A zero width returns the frame unchanged.
  const struct {
    FitRect rect;
    int w, h;
    FitRect expected;
  } cases[] = {
      {{0, 0, 100, 100}, 50, 25, {0, 25, 100, 50}},
      {{10, 20, 101, 50}, 100, 100, {36, 20, 50, 50}},  // odd spare pixel to the left
      {{0, 0, 100, 100}, 0, 5, {0, 0, 100, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitCentered(c.rect, c.w, c.h), c.expected);
}

TEST(Utilities, RandomNumbersStayInRange) {
  EXPECT_TRUE(InitRandom());
  std::set<int> seen;
  // With 400 throws the chance that one of the six faces never turns up is negligible, so the size
  // check below does not fail by bad luck.
  for (int i = 0; i < 400; ++i) {
    const int n = GetRandomNumber(1);
    EXPECT_TRUE(n == 0 || n == 1);
    const int die = GetRandomNumber(6, true);
    EXPECT_GE(die, 1);
    EXPECT_LE(die, 6);
    seen.insert(die);
  }
  EXPECT_EQ(seen.size(), 6u);
}

TEST(DateUtils, ParseDateGroupsAndCenturyWindow) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int c = (local.tm_year + 1900) % 100;
  // Two-digit years up to nine ahead of the current one belong to this century, later ones to the
  // last. In 2025, 34 is read as 2034 and 35 as 1935.
  auto twoDigit = [c](int yy) { return yy < c + 10 ? 2000 + yy : 1900 + yy; };
  // The two years on either side of that limit, computed from today so the rows keep testing the
  // edge as time passes.
  const int soon = (c + 9) % 100, late = (c + 10) % 100;

  const struct {
    CString text;
    int order;
    int year, month, day;  // 0: invalid
  } cases[] = {
      {u"3.4.25", DATE_ORDER_DMY, twoDigit(25), 4, 3},
      {u"03042025", DATE_ORDER_DMY, 2025, 4, 3},
      {u"3/4/99", DATE_ORDER_DMY, twoDigit(99), 4, 3},
      {u"4/3/2025", DATE_ORDER_MDY, 2025, 4, 3},
      {u"2025-04-03", DATE_ORDER_YMD, 2025, 4, 3},
      {u"20250403", DATE_ORDER_YMD, 2025, 4, 3},
      {u"25-4-3", DATE_ORDER_YMD, twoDigit(25), 4, 3},
      {CString(std::u16string(u"1.1.") + char16_t(u'0' + soon / 10) + char16_t(u'0' + soon % 10)),
       DATE_ORDER_DMY, twoDigit(soon), 1, 1},
      {CString(std::u16string(u"1.1.") + char16_t(u'0' + late / 10) + char16_t(u'0' + late % 10)),
       DATE_ORDER_DMY, twoDigit(late), 1, 1},
      {u"31.2.2025", DATE_ORDER_DMY, 0, 0, 0},
      {u"3..2025", DATE_ORDER_DMY, 0, 0, 0},  // two separators leave the month empty
      {u"", DATE_ORDER_DMY, 0, 0, 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(Narrow(t.text.GetString()));
    const COleDateTime date = ParseDate(t.text, t.order);
    if (t.year == 0) {
      EXPECT_EQ(date.GetStatus(), COleDateTime::invalid);
      continue;
    }
    // A fatal check, because the fields read below mean nothing for a date that did not parse.
    ASSERT_EQ(date.GetStatus(), COleDateTime::valid);
    SYSTEMTIME st{};
    ASSERT_TRUE(date.GetAsSystemTime(st));
    EXPECT_EQ(st.wYear, t.year);
    EXPECT_EQ(st.wMonth, t.month);
    EXPECT_EQ(st.wDay, t.day);
    EXPECT_EQ(st.wHour, 0);
  }
  EXPECT_TRUE(GetDateOrder() == DATE_ORDER_DMY || GetDateOrder() == DATE_ORDER_MDY ||
              GetDateOrder() == DATE_ORDER_YMD);
}

TEST(DateUtils, SetDateFromSystemTimeNeedsADate) {
  SYSTEMTIME st{};
  st.wYear = 2024;
  st.wMonth = 2;
  st.wDay = 29;
  COleDateTime date;
  EXPECT_TRUE(SetDateFromSystemTime(&date, st));
  st.wYear = 2023;
  // 29 February exists in 2024 but not in 2023, so changing the year alone makes the same fields
  // invalid.
  EXPECT_FALSE(SetDateFromSystemTime(&date, st));
  bool thrown = false;
  try {
    SetDateFromSystemTime(nullptr, st);
  } catch (CException* e) {
    thrown = true;
    // The exception is thrown as a pointer, so whoever catches it has to release it through
    // Delete.
    e->Delete();
  }
  EXPECT_TRUE(thrown);
}

}  // namespace

namespace {

TEST(DateUtils, FormattingThroughTheLocale) {
  SYSTEMTIME st{};
  st.wYear = 2025;
  st.wMonth = 4;
  st.wDay = 3;
  st.wHour = 14;
  st.wMinute = 5;
  const COleDateTime date(st);
  EXPECT_EQ(FormatDate(st, u"yyyy-MM-dd"), CString(u"2025-04-03"));
  EXPECT_FALSE(FormatShortDate(date).IsEmpty());
  EXPECT_EQ(FormatDateNumeric(date), FormatDate(st, GetLocaleString(LOCALE_SSHORTDATE)));  // no month names
  EXPECT_FALSE(FormatTime(date).IsEmpty());
  COleDateTime invalid;
  invalid.SetStatus(COleDateTime::invalid);
  // An invalid date gives empty text instead of an error or some default date.
  EXPECT_TRUE(FormatShortDate(invalid).IsEmpty());
  EXPECT_TRUE(FormatTime(invalid).IsEmpty());
}

TEST(DateUtils, CurrencyNumberTextAndParsing) {
  // The integer counts ten-thousandths: 123400 is 12.3400 and 7 is 0.0007. A whole amount is
  // written without decimals, so 120000 gives 12.
  const struct {
    LONGLONG units;
    const char16_t* text;
  } cases[] = {{123400, u"12.3400"}, {-5000, u"-0.5000"}, {120000, u"12"}, {7, u"0.0007"}, {0, u"0"}};
  for (const auto& c : cases) {
    CY cy;
    cy.int64 = c.units;
    EXPECT_EQ(CurrencyNumberText(cy), CString(c.text));
    char16_t expected[64] = {};
    // The expected text comes from the system's own formatting of the plain number, so the user's
    // currency symbol and separators do not matter.
    ASSERT_GT(GetCurrencyFormatW(LOCALE_USER_DEFAULT, 0, c.text, nullptr, expected, 64), 0);
    EXPECT_EQ(FormatCurrency(COleCurrency(cy)), CString(expected));
  }
  COleCurrency nothing;
  nothing.SetStatus(COleCurrency::null);
  EXPECT_TRUE(FormatCurrency(nothing).IsEmpty());
  // Empty text means no amount and gives null, while text that cannot be read gives invalid;
  // callers can tell the two apart.
  EXPECT_EQ(ParseCurrency(CString()).GetStatus(), COleCurrency::null);
  EXPECT_EQ(ParseCurrency(u"no amount").GetStatus(), COleCurrency::invalid);
  const COleCurrency parsed = ParseCurrency(u"12.5");
  EXPECT_EQ(parsed.GetStatus(), COleCurrency::valid);
  EXPECT_EQ(parsed.m_cur.int64, 125000);
}

}  // namespace
