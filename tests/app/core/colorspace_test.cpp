/*
 * Covers colour spaces, the profiles behind them, the path rules for profile files and the 3x3
 * matrix solver. Working spaces are fetched by number, profile spaces are built from ICC files,
 * and both are compared with IsSame and turned into system handles. The fixture supplies a test
 * colour directory, which relative profile names resolve against. Profiles are written there by
 * helpers, and LittleCMS serves as an independent reference for the colorants. The browse test
 * replaces the file dialog with a hook that records its arguments.
 */
#include "core/colorspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "afx/dialoghook.h"
#include "core/colorprofile.h"
#include "core/myexception.h"
#include "platform/icm/testprofiles.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

using namespace velmora::test;

CString PathText(const std::filesystem::path& p) { return CString(win32::FromOsPath(p.string())); }

// Returns S_OK when nothing is thrown. An exception of another type is not caught here and fails
// the calling test.
HRESULT ThrownCode(const std::function<void()>& step) {
  try {
    step();
  } catch (const CMyException& e) {
    return e.GetHResult();
  }
  return S_OK;
}

class ColorSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = UseTestColorDir(); }
  std::filesystem::path m_dir;
};

// Two requests for the same space give separate objects over one shared data record. Valid numbers
// run from 1 to 9, so 0 and 10 are the nearest ones refused.
TEST_F(ColorSpaceTest, WorkingSpacesShareTheirRecord) {
  ColorSpacePtr a = GetWorkingSpace(1), b = GetSrgbColorSpace();
  EXPECT_NE(a, b);
  EXPECT_EQ(a->GetDataPtr(), b->GetDataPtr());
  EXPECT_TRUE(a->IsSame(*b));
  EXPECT_FALSE(a->IsSame(*GetWorkingSpace(2)));
  EXPECT_EQ(ColorSpace::KIND_WORKING_SPACE | ColorSpace::KIND_ENDPOINTS, a->GetData().kind);
  for (int bad : {0, 10}) EXPECT_EQ(E_INVALIDARG, ThrownCode([&] { GetWorkingSpace(bad); })) << bad;
}

TEST_F(ColorSpaceTest, EndpointsSumToD50) {
  for (int number = 1; number <= 9; ++number) {
    // The nine values hold X, Y, Z of red, then green, then blue. Adding every third one gives the
    // white point, which must be D50 whatever white the space itself uses.
    const auto& e = GetWorkingSpace(number)->GetData().endpoints;
    EXPECT_NEAR(0.9642, e[0] + e[3] + e[6], 1e-5) << number;
    EXPECT_NEAR(1.0, e[1] + e[4] + e[7], 1e-5) << number;
    EXPECT_NEAR(0.8249, e[2] + e[5] + e[8], 1e-5) << number;
  }
  // LittleCMS adapts the same primaries to the same colorants.
  cmsHPROFILE p = MakeTestProfile(kTestAdobe, "x", 2.1);
  // The tag data belongs to the profile, so the profile may only be closed after the comparisons.
  auto* green = static_cast<cmsCIEXYZ*>(cmsReadTag(p, cmsSigGreenColorantTag));
  const auto& e = GetWorkingSpace(2)->GetData().endpoints;
  EXPECT_NEAR(green->X, e[3], 1e-3);
  EXPECT_NEAR(green->Y, e[4], 1e-3);
  cmsCloseProfile(p);
}

// Intents 0 to 3 are the valid ones. A handle is kept per intent: asking again returns the same
// one, another intent gets its own.
TEST_F(ColorSpaceTest, HandlesPerIntent) {
  ColorSpacePtr space = GetWorkingSpace(2);
  EXPECT_EQ(E_INVALIDARG, ThrownCode([&] { space->GetHandle(4); }));
  EXPECT_EQ(E_INVALIDARG, ThrownCode([&] { space->GetHandle(-1); }));
  HCOLORSPACE handle = space->GetHandle(1);
  EXPECT_EQ(handle, space->GetHandle(1));
  EXPECT_NE(handle, space->GetHandle(0));
  LOGCOLORSPACEW log{};
  ASSERT_TRUE(GetLogColorSpaceW(handle, &log, sizeof log));
  EXPECT_EQ(LCS_GM_GRAPHICS, log.lcsIntent);
  // The endpoints are 2.30 fixed point, so 1.0 is 1 << 30. Gamma is 16.16: 2.19921875 * 65536 =
  // 144128.
  EXPECT_EQ(FXPT2DOT30(double(space->GetData().endpoints[0]) * (1 << 30)),
            log.lcsEndpoints.ciexyzRed.ciexyzX);
  EXPECT_EQ(DWORD(2.19921875 * 65536), log.lcsGammaRed);
}

// Version 2 profiles describe themselves in a "desc" tag, version 4 in an "mluc" tag.
TEST_F(ColorSpaceTest, ProfilesMatchWorkingSpacesByDescription) {
  auto v2 = std::make_shared<ColorProfile>(
      PathText(WriteTestProfile(m_dir / "v2.icc", kTestSrgb, "sRGB IEC61966-2.1", 2.1)));
  // The description is in lower case on purpose: it is reported unchanged, yet still matches
  // working space 2.
  auto v4 = std::make_shared<ColorProfile>(
      PathText(WriteTestProfile(m_dir / "v4.icc", kTestAdobe, "adobe rgb (1998)", 4.3)));
  EXPECT_EQ(CString(u"adobe rgb (1998)"), v4->GetDescriptions().desc);
  ColorSpacePtr s2 = MakeProfileColorSpace(v2), s4 = MakeProfileColorSpace(v4);
  EXPECT_TRUE(s2->IsSame(*GetWorkingSpace(1)));
  // Asked in both directions, because one side is a profile and the other a working space.
  EXPECT_TRUE(GetWorkingSpace(1)->IsSame(*s2));
  EXPECT_FALSE(s2->IsSame(*GetWorkingSpace(2)));
  EXPECT_TRUE(s4->IsSame(*GetWorkingSpace(2)));
  EXPECT_FALSE(s4->IsSame(*s2));
  LOGCOLORSPACEW log{};
  // The handle of a profile space names the profile's file.
  ASSERT_TRUE(GetLogColorSpaceW(s4->GetHandle(0), &log, sizeof log));
  EXPECT_EQ(v4->GetPath().GetStdString(), std::u16string(log.lcsFilename));

  WriteFileBytes(m_dir / "junk.icc", std::string(200, 'x'));
  // Construction does not read the file's contents, so junk is only refused when the descriptions
  // are asked for.
  ColorProfile junk(PathText(m_dir / "junk.icc"));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE), ThrownCode([&] { junk.GetDescriptions(); }));
}

TEST_F(ColorSpaceTest, ProfilePathClasses) {
  // Kind 1 is a relative path, -1 an absolute one and 0 an invalid one. Drive, UNC and relative
  // paths get backslashes, while a path starting with a single "/" is a host path and keeps its
  // slashes. Doubled separators collapse and a trailing one is dropped. A drive without a
  // separator after it, such as "C:a.icm", is invalid.
  struct Case {
    const char16_t* path;
    int kind;
    const char16_t* normalised;  // with both flags
  } cases[] = {
      {u"", 1, u""},
      {u"sRGB Color Space Profile.icm", 1, u"sRGB Color Space Profile.icm"},
      {u"sub/x.icm/", 1, u"sub\\x.icm"},
      {u"C:\\Color\\a.icm", -1, u"C:\\Color\\a.icm"},
      {u"c:/color//a.icm", -1, u"c:\\color\\a.icm"},
      {u"\\\\server\\share\\a.icm", -1, u"\\\\server\\share\\a.icm"},
      {u"//server//share/a.icm", -1, u"\\\\server\\share\\a.icm"},
      {u"\\\\?\\C:\\a.icm", -1, u"\\?\\C:\\a.icm"},
      {u"/usr/share/color//a.icc", -1, u"/usr/share/color/a.icc"},
      {u"\\Color\\a.icm", 0, nullptr},
      {u":a.icm", 0, nullptr},
      {u"C:a.icm", 0, nullptr},
      {u"\\\\ab", 0, nullptr},
      {u"\\\\\\server\\a", 0, nullptr},
  };
  for (const Case& c : cases) {
    CString path(c.path);
    // Cleared so that the error checked below can only come from this call and not from an earlier
    // row.
    SetLastError(0);
    EXPECT_EQ(c.kind, ClassifyProfilePath(path, true, true)) << CString(c.path).GetStdString().size();
    if (c.normalised) {
      EXPECT_EQ(CString(c.normalised), path);
    } else {
      EXPECT_EQ(DWORD(ERROR_INVALID_NAME), GetLastError());
      EXPECT_EQ(CString(c.path), path) << "an invalid path stays as it was";
    }
  }
}

TEST_F(ColorSpaceTest, PathsAgainstTheColourDirectory) {
  const CString directory = PathText(m_dir);
  CString name(u"sRGB Color Space Profile.icm");
  ASSERT_TRUE(ResolveColorProfilePath(name));
  // The directory is joined with "/". Making the path relative again strips exactly that prefix,
  // so the two calls undo each other.
  EXPECT_EQ(directory + u"/sRGB Color Space Profile.icm", name);
  EXPECT_TRUE(MakeColorProfilePathRelative(name));
  EXPECT_EQ(CString(u"sRGB Color Space Profile.icm"), name);
  // An absolute path is left as it is and still counts as resolved.
  CString drive(u"C:\\x.icm");
  EXPECT_TRUE(ResolveColorProfilePath(drive));
  EXPECT_EQ(CString(u"C:\\x.icm"), drive);
  CString bad(u"\\x.icm");
  EXPECT_FALSE(ResolveColorProfilePath(bad));

  // The doubled slash disappears, so the short name is "sub/a.icc".
  ColorProfile inside(directory + u"/sub//a.icc");
  EXPECT_EQ(CString(u"sub/a.icc"), inside.GetShortName());
  ColorProfile relative(CString(u"b.icc"));
  EXPECT_EQ(directory + u"/b.icc", relative.GetPath());
  EXPECT_EQ(CString(u"b.icc"), relative.GetShortName());
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_NAME), ThrownCode([] { ColorProfile p(CString(u"\\x")); }));
}

// Feeds a profile in two pieces, so the receiver has to append. When told to fail it throws
// between them, with half the data already written. The second piece takes the remainder, so an
// odd length such as 5 splits into 2 and 3 and loses nothing.
class BytesReader : public ColorProfile::ProfileReader {
 public:
  explicit BytesReader(std::string bytes, bool fail = false) : m_bytes(std::move(bytes)), m_fail(fail) {}
  void stream(ColorProfile::ProfileStream& out) override {
    out.Write(m_bytes.data(), m_bytes.size() / 2);
    if (m_fail) THROW_MY_EXCEPTION(E_FAIL);
    out.Write(m_bytes.data() + m_bytes.size() / 2, m_bytes.size() - m_bytes.size() / 2);
  }

 private:
  std::string m_bytes;
  bool m_fail;
};

TEST_F(ColorSpaceTest, StoredProfileLivesInAPrivateCopy) {
  const std::string bytes = ReadFileBytes(WriteTestProfile(m_dir / "stored.icc", kTestAdobe, "Stored", 4.3));
  std::string copyPath;
  {
    BytesReader reader(bytes);
    ColorProfile stored(reader);
    copyPath = win32::ToOsPath(stored.GetPath().GetStdString());
    EXPECT_EQ(bytes, ReadFileBytes(copyPath));
    EXPECT_EQ(CString(u"Stored"), stored.GetDescriptions().desc);
    // While the profile exists, its copy cannot be opened for writing, even by a caller that
    // shares reading.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(stored.GetPath(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
        << "no one may change the copy";
  }
  // The inner scope has ended, and the destructor must have deleted the file.
  EXPECT_FALSE(std::filesystem::exists(copyPath));
  BytesReader failing(bytes, true);
  // The reader's own error code has to come through the constructor unchanged.
  EXPECT_EQ(E_FAIL, ThrownCode([&] { ColorProfile p(failing); }));
}

TEST(Matrix3, SolvesAndRefusesSingularMatrices) {
  // The determinant is 2 * 11 - 1 * 4 = 18, so an inverse exists and the product with it must be
  // the identity.
  const Matrix3 m{{{2, 1, 0}, {1, 3, 1}, {0, 1, 4}}};
  const Matrix3 inverse = Invert3(m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += m[i][k] * inverse[k][j];
      EXPECT_NEAR(i == j ? 1.0 : 0.0, sum, 1e-12);
    }
  // The second row is twice the first, so no inverse exists. Decomposition still succeeds and
  // solving depends on the right side: 1, 0, 0 contradicts the doubled row, while 1, 2, 0 agrees
  // with it and is accepted.
  const Matrix3 singular{{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}};
  EXPECT_THROW(Invert3(singular), std::invalid_argument);
  const Lu3 lu = LuDecompose3(singular);
  EXPECT_THROW(LuSolve3(lu, {1, 0, 0}), std::invalid_argument);
  EXPECT_NO_THROW(LuSolve3(lu, {1, 2, 0}));
}

}  // namespace

namespace {

// Stands in for the system dialogs. An empty answer means the user cancelled. The file dialog's
// title, folder, filter and flags are kept for the test to look at.
class BrowseHook : public afx::DialogHook {
 public:
  std::optional<std::u16string> answer;
  std::u16string title, folder, filter;
  DWORD flags = 0;
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string& t, const std::u16string& f,
                                           const std::u16string&, const std::u16string& fl,
                                           DWORD fs) override {
    title = t;
    folder = f;
    filter = fl;
    flags = fs;
    return answer;
  }
};

TEST_F(ColorSpaceTest, BrowsingForAProfile) {
  BrowseHook hook;
  afx::DialogHook* previous = afx::SetDialogHook(&hook);
  CString value(u"sRGB Color Space Profile.icm");
  EXPECT_FALSE(BrowseColorProfile(value, nullptr));
  EXPECT_EQ(CString(u"sRGB Color Space Profile.icm"), value) << "cancel keeps the value";
  EXPECT_EQ(u"Browse for Color Profile", hook.title);
  EXPECT_EQ(PathText(m_dir).GetStdString(), hook.folder) << "a relative name starts in the colour directory";
  EXPECT_NE(std::u16string::npos, hook.filter.find(u"*.icm;*.icc"));
  EXPECT_TRUE(hook.flags & OFN_FILEMUSTEXIST);
  // A file outside the colour directory comes back with its full path.
  hook.answer = u"/profiles/printer.icc";
  EXPECT_TRUE(BrowseColorProfile(value, nullptr));
  EXPECT_EQ(CString(u"/profiles/printer.icc"), value);
  // The hook is a local object, so it has to be taken out before the test returns.
  afx::SetDialogHook(previous);
}

}  // namespace
