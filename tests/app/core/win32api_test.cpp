/*
 * Writes registry values of several types and sizes under a test key, then reads them back through
 * the key holder and the raw query, and checks the lookup of system error texts. The strings are
 * stored first and the writing handle is closed before the holder opens the same key. Failures are
 * tested as closely as successes, above all what is left in the output argument.
 */
#include "core/win32api.h"

#include <gtest/gtest.h>

#include "core/myexception.h"
#include "win32/lasterror.h"

namespace {

// The size is passed separately from the data, so a test can store strings without a terminator or
// with an odd number of bytes.
void SetValue(HKEY key, const char16_t* name, DWORD type, const void* data, DWORD bytes) {
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
}

TEST(Win32Api, QueryRegistryStringTypesAndSizes) {
  HKEY raw;
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\VelmoraTest\\Strings", &raw), ERROR_SUCCESS);
  // With its terminator this takes 301 × 2 = 602 bytes, the size the short-buffer query below has
  // to report.
  const std::u16string longText(300, u'x');
  SetValue(raw, u"long", REG_SZ, longText.c_str(), DWORD((longText.size() + 1) * 2));
  SetValue(raw, u"expand", REG_EXPAND_SZ, u"%TEMP%", 14);
  SetValue(raw, u"empty", REG_SZ, u"", 0);
  SetValue(raw, u"noterm", REG_SZ, u"ab", 4);
  const DWORD number = 5;
  SetValue(raw, u"dword", REG_DWORD, &number, 4);
  // Three bytes are no whole number of UTF-16 units, so the reader must refuse them although the
  // type is right.
  SetValue(raw, u"odd", REG_SZ, "abc", 3);
  RegCloseKey(raw);

  RegKeyHolder key;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\VelmoraTest\\Strings"), ERROR_SUCCESS);
  const struct {
    const char16_t* name;
    LSTATUS status;
    std::u16string text;
  } cases[] = {
      {u"long", ERROR_SUCCESS, longText},
      {u"expand", ERROR_SUCCESS, u"%TEMP%"},
      {u"empty", ERROR_SUCCESS, u""},
      {u"noterm", ERROR_SUCCESS, u"ab"},
      {u"dword", ERROR_INVALID_DATA, u"untouched"},
      {u"odd", ERROR_INVALID_DATA, u"untouched"},
      {u"missing", ERROR_FILE_NOT_FOUND, u"untouched"},
  };
  for (const auto& c : cases) {
    // The preset text shows that a failed query leaves the caller's string alone.
    CString text(u"untouched");
    EXPECT_EQ(key.QueryString(c.name, text), c.status);
    EXPECT_EQ(text.GetStdString(), c.text);
  }

  // The raw query answers a short buffer with the size it needs, and a missing value as such.
  BYTE small[8] = {};
  DWORD type = REG_NONE, bytes = sizeof small;
  EXPECT_EQ(QueryRegistryValue(key.Get(), u"long", nullptr, &type, small, &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, DWORD((longText.size() + 1) * 2));
  // The size goes in as the capacity and comes out as the length needed, so it must be reset
  // before the buffer is used again.
  bytes = sizeof small;
  EXPECT_EQ(QueryRegistryValue(key.Get(), u"dword", nullptr, &type, small, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(QueryRegistryValue(key.Get(), u"missing", nullptr, &type, small, &bytes), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(key.Open(HKEY_CURRENT_USER, u"Software\\VelmoraTest\\Missing"), ERROR_SUCCESS);
  // A failed open also lets go of the key held before.
  EXPECT_EQ(key.Get(), nullptr);
}

TEST(Win32Api, SystemMessages) {
  QByteArray narrow("stale");
  EXPECT_TRUE(GetSystemMessageA(narrow, ERROR_ACCESS_DENIED));
  EXPECT_FALSE(narrow.isEmpty());
  EXPECT_FALSE(narrow.endsWith('\n') || narrow.endsWith('\r'));
  CString wide(u"kept");
  // No message exists for this code. The wide version then keeps the old text, while the Qt
  // version below clears it.
  EXPECT_FALSE(GetSystemMessage(wide, 0x2FFFFFFF));
  EXPECT_EQ(wide, CString(u"kept"));
  QString qt("stale");
  EXPECT_FALSE(GetSystemMessageQ(qt, 0x2FFFFFFF));
  EXPECT_TRUE(qt.isEmpty());
  CStringA text;
  EXPECT_TRUE(FormatSystemMessage(text, DWORD(E_INVALIDARG)));
  EXPECT_FALSE(text.IsEmpty());
  EXPECT_NE(text.GetStdString().back(), '\n');

  EXPECT_FALSE(FormatSystemMessageOrThrow(ERROR_FILE_NOT_FOUND).isEmpty());
  try {
    FormatSystemMessageOrThrow(0x2FFFFFFF);
    FAIL();
  } catch (const CMyException& e) {
    // The upper half marks a Win32 error wrapped as an HRESULT; the lower half is masked off.
    EXPECT_EQ(e.GetHResult() & 0xFFFF0000, HRESULT(0x80070000));
    EXPECT_NE(std::string(e.what()).find("win32api.cpp("), std::string::npos);
  }
}

}  // namespace
