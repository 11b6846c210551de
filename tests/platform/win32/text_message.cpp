/*
 * Checks FormatMessage in its wide and narrow forms: system texts by code, failures with their
 * last-error values, and inserts filled from a caller's format. The helpers turn a call into a
 * string to compare; one lets the function allocate the result, the others use a fixed buffer and
 * differ in how the arguments arrive. Failure checks clear the last error first, so the value read
 * afterwards comes from the call itself.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/message.h"
#include "win32/misc.h"

namespace {

// With ALLOCATE_BUFFER the function stores its own allocation through the buffer parameter, hence
// the address of `buffer` cast to LPWSTR and a size of 0. The text is copied before LocalFree
// releases it.
std::u16string System(DWORD code, DWORD extraFlags = 0) {
  LPWSTR buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | extraFlags, nullptr,
                           code, 0, (LPWSTR)&buffer, 0, nullptr);
  std::u16string text = buffer ? std::u16string(buffer, n) : u"<none>";
  EXPECT_EQ(LocalFree(buffer), nullptr);
  return text;
}

// ARGUMENT_ARRAY makes the function read its last parameter as pointer-sized slots, hence the
// cast. A result of 0 becomes "<failed>", so an empty message would look like a failure too.
std::u16string FromArray(const char16_t* format, const DWORD_PTR* args) {
  WCHAR buffer[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format, 0, 0, buffer,
                           256, (va_list*)args);
  return n ? std::u16string(buffer, n) : u"<failed>";
}

// Passes real variadic arguments, so a double can be given, which a DWORD_PTR slot cannot hold by
// value.
std::u16string FromVaList(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  WCHAR buffer[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buffer, 256, &args);
  va_end(args);
  return n ? std::u16string(buffer, n) : u"<failed>";
}

TEST(TextMessage, SystemTexts) {
  // An HRESULT that wraps a Win32 code must give the text of the bare code, as ERROR_ACCESS_DENIED
  // shows in both forms.
  struct Case {
    DWORD code;
    const char16_t* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
      {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
      {ERROR_SHARING_VIOLATION,
       u"The process cannot access the file because it is being used by another process.\r\n"},
      {(DWORD)E_FAIL, u"Unspecified error\r\n"},
      {(DWORD)E_INVALIDARG, u"The parameter is incorrect.\r\n"},
      {(DWORD)E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation.\r\n"},
      {(DWORD)HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), u"Access is denied.\r\n"},
      {(DWORD)REGDB_E_CLASSNOTREG, u"Class not registered\r\n"},
      {(DWORD)STG_E_UNKNOWN, u"An unexpected error occurred.\r\n"},
      {(DWORD)STG_E_SHAREVIOLATION, u"A share violation has occurred.\r\n"},
      {(DWORD)DISP_E_TYPEMISMATCH, u"Type mismatch.\r\n"},
      {(DWORD)HRESULT_FROM_WIN32(ERROR_INVALID_USER_BUFFER),
       u"The supplied user buffer is not valid for the requested operation.\r\n"},
      {(DWORD)HRESULT_FROM_WIN32(ERROR_INVALID_PROFILE), u"The specified color profile is invalid.\r\n"},
      {(DWORD)HRESULT_FROM_WIN32(ERROR_PROFILE_NOT_FOUND), u"The specified color profile was not found.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(System(c.code), c.text) << std::hex << c.code;

  // Inserts in a system text are kept as they are when asked to ignore them.
  EXPECT_EQ(System((DWORD)STG_E_FILENOTFOUND, FORMAT_MESSAGE_IGNORE_INSERTS), u"%1 could not be found.\r\n");
  // With the width mask the text's own line end becomes a blank.
  EXPECT_EQ(System(ERROR_ACCESS_DENIED, FORMAT_MESSAGE_MAX_WIDTH_MASK), u"Access is denied. ");

  char narrow[64];
  // 17 characters plus the line end make 19; the terminator is not counted.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, narrow, 64, nullptr),
            19u);
  EXPECT_STREQ(narrow, "Access is denied.\r\n");
}

TEST(TextMessage, UnknownCodesAndShortBuffers) {
  WCHAR buffer[8];
  for (DWORD code : {0x12345u, 0x80040200u}) {
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buffer, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MR_MID_NOT_FOUND);
  }
  SetLastError(0);
  // This code is known, but its 19 characters and terminator do not fit in 8, so the error differs
  // from the one for unknown codes.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 8, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  // An insert with no arguments to fill it is refused rather than read from nowhere.
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"%1", 0, 0, buffer, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST(TextMessage, Inserts) {
  const DWORD_PTR args[] = {(DWORD_PTR)u"first", 42, (DWORD_PTR)u"third", (DWORD_PTR)-7};
  // Inserts may repeat or come in any order. Width 8 puts three blanks before "first", -7 puts two
  // after it, and %0 ends the message at once.
  struct Case {
    const char16_t* format;
    const char16_t* expected;
  } cases[] = {
      {u"%1", u"first"},
      {u"<%1!s!>", u"<first>"},
      {u"%2!u! and %2!08lX!", u"42 and 0000002A"},
      {u"%3 %1 %3", u"third first third"},
      {u"%4!d!|%1!8s!|%1!-7s!|", u"-7|   first|first  |"},
      {u"a%nb", u"a\r\nb"},
      {u"100%% %. %!", u"100% . !"},
      {u"line\r\nnext", u"line\r\nnext"},
      {u"cut here%0 not this", u"cut here"},
      {u"no inserts", u"no inserts"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromArray(c.format, args), c.expected) << (const void*)c.format;

  // The INT64 cast matters: !I64d! reads 64 bits, and this value does not fit in 32.
  EXPECT_EQ(FromVaList(u"%1 has %2!d! items, %3!I64d!, %4!.2f!", u"Box", -3, (INT64)-9000000000LL, 2.5),
            u"Box has -3 items, -9000000000, 2.50");
  EXPECT_EQ(FromVaList(u"%2!S! then %1", u"wide", "narrow"), u"narrow then wide");

  // Each star takes a value of its own: width 8, precision 3, then the string. "abcdef" is cut to
  // "abc" and padded with five blanks.
  const DWORD_PTR starArgs[] = {8, 3, (DWORD_PTR)u"abcdef"};
  EXPECT_EQ(FromArray(u"[%1!*.*s!]", starArgs), u"[     abc]");

  char narrow[64];
  const DWORD_PTR narrowArgs[] = {(DWORD_PTR) "caf\xE9", 5};
  // The count is in bytes: four for the word, with \xE9 as one, then colon, blank and digit.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "%1: %2!d!", 0, 0,
                           narrow, 64, (va_list*)narrowArgs),
            7u);
  EXPECT_STREQ(narrow, "caf\xE9: 5");

  WCHAR buffer[32];
  // Null arguments are accepted here because no insert is filled.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, u"keep %1!d! and %2",
                           0, 0, buffer, 32, nullptr),
            17u);
  EXPECT_EQ(std::u16string(buffer), u"keep %1!d! and %2");
}

}  // namespace
