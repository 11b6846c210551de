// Path conversion, full paths, the current folder and shell path helpers of the win32 layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/testsupport.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

// Pins down how the win32 layer translates and edits paths. Strings go from UTF-16 or ANSI to
// UTF-8 with forward slashes and back, and malformed input yields replacement characters instead
// of an error. The shell helpers work in place on a caller's buffer, so their checks form a chain
// in which a step starts from the previous result. The last test changes the current folder, which
// the whole process shares, and puts the saved one back at its end.
TEST(Win32Paths, ConversionToTheOperatingSystem) {
  EXPECT_EQ(win32::ToOsPath(u"C:\\Jobs\\b\u00e4r/\u20ac.voj"), "C:/Jobs/b\xc3\xa4r/\xe2\x82\xac.voj");
  EXPECT_EQ(win32::ToOsPath(u"\\\\server\\share\\x"), "//server/share/x");
  EXPECT_EQ(win32::ToOsPath(u"\U0001F600"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(win32::FromOsPath("/a/b\xc3\xa4\xf0\x9f\x98\x80"), u"/a/b\u00e4\U0001F600");
  EXPECT_EQ(win32::FromOsPath("bad\xff"), u"bad\uFFFD");
  // Byte 0x80 is the euro sign in this ANSI code page, not U+0080; in the other direction, a
  // character without an ANSI byte becomes a question mark.
  EXPECT_EQ(win32::AnsiToOsPath("caf\xe9\\\x80"), "caf\xc3\xa9/\xe2\x82\xac");
  EXPECT_EQ(win32::ToAnsi(u"caf\u00e9\u20ac\u4e00"), "caf\xe9\x80?");
  // An overlong "/" is no separator, and every ANSI byte survives a round trip.
  EXPECT_EQ(win32::FromOsPath("a\xc0\xaf"
                              "b"),
            u"a\uFFFD\uFFFDb");
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(win32::ToAnsi(win32::AnsiToWide(std::string(1, char(b)))), std::string(1, char(b))) << b;
}

TEST(Win32Paths, SplittingAndJoining) {
  // An added separator follows the style of the first part: C:\dir gets a backslash and /tmp a
  // slash. Separators on both sides collapse into one, and an empty part adds none.
  struct Case {
    const char16_t *a, *b, *joined;
  } joins[] = {
      {u"C:\\dir", u"file", u"C:\\dir\\file"},
      {u"/tmp", u"file", u"/tmp/file"},
      {u"/tmp/", u"/file", u"/tmp/file"},
      {u"dir\\", u"file", u"dir\\file"},
      {u"", u"file", u"file"},
      {u"dir", u"", u"dir"},
  };
  for (const auto& c : joins) EXPECT_EQ(win32::JoinPaths(c.a, c.b), c.joined);
  EXPECT_EQ(win32::PathFileNamePart(u"a\\b/c.txt"), u"c.txt");
  EXPECT_EQ(win32::PathFolderPart(u"a\\b/c.txt"), u"a\\b");
  // The root keeps its slash, while a bare name has an empty folder part.
  EXPECT_EQ(win32::PathFolderPart(u"/x"), u"/");
  EXPECT_EQ(win32::PathFolderPart(u"x"), u"");

  WCHAR buffer[MAX_PATH] = u"C:\\photos\\img.jpeg";
  EXPECT_EQ(std::u16string(PathFindFileNameW(buffer)), u"img.jpeg");
  EXPECT_EQ(std::u16string(PathFindExtensionW(buffer)), u".jpeg");
  // The dot belongs to a folder, so there is no extension; the result then points at the
  // terminator and can still be dereferenced.
  EXPECT_EQ(*PathFindExtensionW(u"C:\\a.b\\noext"), u'\0');
  EXPECT_TRUE(PathRenameExtensionW(buffer, u".png"));
  EXPECT_EQ(std::u16string(buffer), u"C:\\photos\\img.png");
  EXPECT_TRUE(PathRemoveFileSpecW(buffer));
  EXPECT_EQ(std::u16string(buffer), u"C:\\photos");
  PathAddBackslashW(buffer);
  EXPECT_EQ(std::u16string(buffer), u"C:\\photos\\");
  // The buffer now ends without a separator, so PathAppendW has to insert one itself.
  PathRemoveBackslashW(buffer);
  EXPECT_TRUE(PathAppendW(buffer, u"x.jpg"));
  EXPECT_EQ(std::u16string(buffer), u"C:\\photos\\x.jpg");
  // Stripping stops at the drive root, whose backslash stays.
  WCHAR root[MAX_PATH] = u"C:\\file.txt";
  EXPECT_TRUE(PathRemoveFileSpecW(root));
  EXPECT_EQ(std::u16string(root), u"C:\\");
  WCHAR combined[MAX_PATH];
  // An absolute second part replaces the first instead of being joined to it.
  EXPECT_EQ(std::u16string(PathCombineW(combined, u"/a", u"/abs/b")), u"/abs/b");
  EXPECT_TRUE(PathIsRelativeW(u"a\\b"));
  EXPECT_FALSE(PathIsRelativeW(u"/a"));
  EXPECT_FALSE(PathIsRelativeW(u"C:\\a"));
}

TEST(Win32Paths, FullPathsAndTheCurrentFolder) {
  velmora::test::TempDir dir;
  WCHAR saved[4096];
  ASSERT_GT(GetCurrentDirectoryW(4096, saved), 0u);
  // Links are resolved first, because the current folder may be read back under its resolved name.
  const std::u16string root = win32::FromOsPath(std::filesystem::canonical(dir.path()).string());
  ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
  WCHAR current[4096];
  EXPECT_EQ(GetCurrentDirectoryW(4096, current), root.size());
  EXPECT_EQ(std::u16string(current), root);
  // Success returns the length without the terminator, a short buffer the size needed with it; a
  // root of 10 characters gives 10 above and 11 here.
  EXPECT_EQ(GetCurrentDirectoryW(2, current), root.size() + 1);

  // Relative names start at root, a leading backslash at the file system's root. In \a\b\..\c the
  // two dots remove b, giving /a/c; at the top they remove nothing. A trailing slash survives.
  struct Case {
    const char16_t* in;
    std::u16string out;
  } cases[] = {
      {u"file.txt", root + u"/file.txt"},
      {u"sub\\..\\.\\file.txt", root + u"/file.txt"},
      {u"\\a\\b\\..\\c", u"/a/c"},
      {u"/a/b/", u"/a/b/"},
      {u"/../..", u"/"},
  };
  for (const auto& c : cases) {
    WCHAR full[4096];
    LPWSTR part = nullptr;
    EXPECT_EQ(GetFullPathNameW(c.in, 4096, full, &part), c.out.size());
    EXPECT_EQ(std::u16string(full), c.out);
  }
  WCHAR full[4096];
  LPWSTR part = nullptr;
  // The part pointer leads into full itself, so it is valid only as long as that buffer.
  GetFullPathNameW(u"x\\name.jpg", 4096, full, &part);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(std::u16string(part), u"name.jpg");
  // Four characters and the terminator make 5.
  EXPECT_EQ(GetFullPathNameW(u"/abc", 3, full, nullptr), 5u);  // too small: size with terminator

  EXPECT_FALSE(SetCurrentDirectoryW(u"no-such-folder"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(PathFileExistsW(root.c_str()));
  EXPECT_TRUE(PathIsDirectoryW(root.c_str()));
  EXPECT_FALSE(PathFileExistsW((root + u"/none").c_str()));
  ASSERT_TRUE(SetCurrentDirectoryW(saved));
}

}  // namespace
