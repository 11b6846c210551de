/*
 * Checks the path helpers against tables of input and expected result: three tests that classify a
 * path, and StripDotPrefix, which edits a string in place.
 */
#include "core/imagepaths.h"

#include <gtest/gtest.h>

#include "win32/codepage.h"

namespace {

// Turns the path into UTF-8 so that a failed check can print which row it was.
std::string Narrow(const char16_t* s) { return win32::Utf16ToUtf8(s); }

TEST(ImagePaths, Classify) {
  // The answers aren't exclusive: "\\server" is absolute and also incomplete. A UNC path is
  // complete once a single separator follows the server name, even with no share after it. A drive
  // letter without a separator is relative to that drive.
  const struct {
    const char16_t* path;
    bool absolute, driveRelative, incompleteUnc;
  } cases[] = {
      {u"C:", false, true, false},
      {u"C:pics", false, true, false},
      {u"C:\\pics", true, false, false},
      {u"C:/", true, false, false},
      {u":\\x", false, false, false},
      {u"\\\\", false, false, true},
      {u"//", false, false, true},
      {u"\\\\a", true, false, true},
      {u"\\\\server", true, false, true},
      {u"\\\\server\\\\x", true, false, true},
      {u"\\\\\\x", true, false, true},
      {u"\\\\server\\share", true, false, false},
      {u"\\\\server\\", true, false, false},
      {u"\\pics", false, false, false},
      {u"/home/lab/pics", true, false, false},
      {u"pics\\a.jpg", false, false, false},
      {u"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << Narrow(c.path);
    EXPECT_EQ(IsDriveRelativePath(c.path), c.driveRelative) << Narrow(c.path);
    EXPECT_EQ(IsIncompleteUncPath(c.path), c.incompleteUnc) << Narrow(c.path);
  }
}

TEST(ImagePaths, StripDotPrefix) {
  // A lone leading dot goes together with all separators after it, so "./\/pics\a" loses four
  // characters. "..", ".a" and a dot further in stay.
  const struct {
    const char16_t *in, *out;
  } cases[] = {
      {u".", u""},          {u".\\a.jpg", u"a.jpg"}, {u"./\\/pics\\a", u"pics\\a"},
      {u"..\\a", u"..\\a"}, {u".a", u".a"},          {u"a\\.\\b", u"a\\.\\b"},
  };
  for (const auto& c : cases) {
    CString path(c.in);
    StripDotPrefix(path);
    EXPECT_EQ(path, CString(c.out)) << Narrow(c.in);
  }
}

}  // namespace
