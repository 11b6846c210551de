#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/locale.h"

namespace {

// Sets the locale variables for one test and puts the old ones back.
class TextLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  static std::u16string Info(LCTYPE type, LCID lcid = LOCALE_USER_DEFAULT) {
    WCHAR buffer[80];
    int n = GetLocaleInfoW(lcid, type, buffer, 80);
    return n ? std::u16string(buffer, (size_t)n - 1) : u"<failed>";
  }

  static constexpr const char* kNames[] = {"LC_ALL", "LC_NUMERIC", "LC_MONETARY", "LC_TIME", "LC_CTYPE",
                                           "LC_MESSAGES", "LANG"};
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(TextLocale, CAndPosixReadAsUsEnglish) {
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_YY.UTF-8"}) {
    setenv("LC_ALL", name, 1);
    EXPECT_EQ(Info(LOCALE_SDECIMAL), u".") << name;
    EXPECT_EQ(Info(LOCALE_STHOUSAND), u",") << name;
    EXPECT_EQ(Info(LOCALE_SSHORTDATE), u"M/d/yyyy") << name;
    EXPECT_EQ(Info(LOCALE_SLONGDATE), u"dddd, MMMM d, yyyy") << name;
    EXPECT_EQ(Info(LOCALE_STIMEFORMAT), u"h:mm:ss tt") << name;
    EXPECT_EQ(Info(LOCALE_SCURRENCY), u"$") << name;
    EXPECT_EQ(Info(LOCALE_ICURRDIGITS), u"2") << name;
    EXPECT_EQ(Info(LOCALE_SMONTHNAME1 + 11), u"December") << name;
    EXPECT_EQ(Info(LOCALE_SDAYNAME1), u"Monday") << name;
  }
  setenv("LANG", "C", 1);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  EXPECT_EQ(Info(LOCALE_SSHORTDATE, LOCALE_INVARIANT), u"MM/dd/yyyy");
  EXPECT_EQ(Info(LOCALE_STIMEFORMAT, LOCALE_INVARIANT), u"HH:mm:ss");
  EXPECT_EQ(Info(LOCALE_SDECIMAL | LOCALE_USE_CP_ACP | LOCALE_NOUSEROVERRIDE), u".");
}

TEST_F(TextLocale, SizesNumbersAndErrors) {
  setenv("LANG", "POSIX", 1);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, nullptr, 0), 9);
  WCHAR small[4];
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, small, 4), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);

  DWORD digits = 0;
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICURRDIGITS | LOCALE_RETURN_NUMBER, (LPWSTR)&digits,
                           sizeof digits / sizeof(WCHAR)),
            2);
  EXPECT_EQ(digits, 2u);
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL | LOCALE_RETURN_NUMBER, (LPWSTR)&digits, 2), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FLAGS);
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x7777, small, 4), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FLAGS);

  char narrow[16];
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SCURRENCY, narrow, 16), 2);
  EXPECT_STREQ(narrow, "$");
}

TEST_F(TextLocale, ThreadLocaleIsPerThread) {
  setenv("LANG", "C", 1);
  LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), SORT_DEFAULT);
  LCID seen = 0;
  std::thread([&] {
    SetThreadLocale(german);
    seen = GetThreadLocale();
  }).join();
  EXPECT_EQ(seen, german);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
}

}  // namespace
