/*
 * Checks how CWinAppProfile stores application settings as registry values under
 * HKEY_CURRENT_USER. The fixture points one object at a key used by these tests and removes that
 * key afterwards. The tests write through the profile methods, then look at the outcome from two
 * sides: by reading back through the same object, and by opening the registry key directly to see
 * its path and value types.
 */
#include "registry/profile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.SetRegistryKey(u"ProfileTestMaker");
    app_.SetProfileName(u"App");
  }
  // ReadingMissingSettingsCreatesNothing expects the maker's key itself to be absent, so whatever
  // an earlier test stored must be gone by then.
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\ProfileTestMaker"); }
  CWinAppProfile app_;
};

TEST_F(ProfileTest, ValuesRoundTripWithTheirTypes) {
  BYTE blob[] = {1, 0, 2, 0xFE};
  ASSERT_TRUE(app_.WriteProfileInt(u"Settings", u"Count", -3));
  ASSERT_TRUE(app_.WriteProfileString(u"Settings", u"Name", u"Lab \u00e9"));
  ASSERT_TRUE(app_.WriteProfileBinary(u"Settings", u"Blob", blob, sizeof blob));

  // Written as "Count" and read as "count": names match whatever their case. The reader returns
  // UINT, so -3 comes back as 0xFFFFFFFD.
  EXPECT_EQ(UINT(-3), app_.GetProfileInt(u"Settings", u"count", 9));
  EXPECT_EQ(u"Lab \u00e9", app_.GetProfileStringU(u"SETTINGS", u"Name"));
  LPBYTE data = nullptr;
  UINT bytes = 0;
  ASSERT_TRUE(app_.GetProfileBinary(u"Settings", u"Blob", &data, &bytes));
  ASSERT_EQ(sizeof blob, bytes);
  EXPECT_EQ(0, std::memcmp(blob, data, bytes));
  // The array returned by GetProfileBinary belongs to the caller and is released with delete[].
  delete[] data;

  // Stored under Software\<key>\<profile>\<section> with the registry's own types.
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ProfileTestMaker\\App\\Settings", 0, KEY_READ, &k));
  DWORD type = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(k, u"Count", nullptr, &type, nullptr, nullptr));
  EXPECT_EQ(DWORD(REG_DWORD), type);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(k, u"Name", nullptr, &type, nullptr, nullptr));
  EXPECT_EQ(DWORD(REG_SZ), type);
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(k, u"Blob", nullptr, &type, nullptr, nullptr));
  EXPECT_EQ(DWORD(REG_BINARY), type);
  RegCloseKey(k);

  // A value of another type reads as missing.
  EXPECT_EQ(5u, app_.GetProfileInt(u"Settings", u"Name", 5));
  EXPECT_EQ(u"dflt", app_.GetProfileStringU(u"Settings", u"Count", u"dflt"));
  EXPECT_FALSE(app_.GetProfileBinary(u"Settings", u"Count", &data, &bytes));
  // Before the failed read, data still held the old address and bytes was 4, so these checks show
  // that a failure resets both outputs.
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(0u, bytes);
}

TEST_F(ProfileTest, NullValueDeletesEntryAndNullEntryDeletesSection) {
  ASSERT_TRUE(app_.WriteProfileString(u"S", u"A", u"1"));
  ASSERT_TRUE(app_.WriteProfileString(u"S", u"B", u"2"));
  ASSERT_TRUE(app_.WriteProfileString(u"S", u"A", nullptr));
  EXPECT_EQ(u"gone", app_.GetProfileStringU(u"S", u"A", u"gone"));
  EXPECT_EQ(u"2", app_.GetProfileStringU(u"S", u"B", nullptr));
  EXPECT_TRUE(app_.WriteProfileString(u"S", u"NeverThere", nullptr));

  ASSERT_TRUE(app_.WriteProfileString(u"S", nullptr, nullptr));
  HKEY k;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ProfileTestMaker\\App\\S", 0, KEY_READ, &k));
  EXPECT_EQ(u"", app_.GetProfileStringU(u"S", u"B"));
}

TEST_F(ProfileTest, ReadingMissingSettingsCreatesNothing) {
  EXPECT_EQ(42u, app_.GetProfileInt(u"Never", u"Written", 42));
  HKEY k;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\ProfileTestMaker", 0, KEY_READ, &k));

  CWinAppProfile noKey;  // without a registry key nothing is stored
  EXPECT_FALSE(noKey.WriteProfileInt(u"S", u"E", 1));
  EXPECT_EQ(7u, noKey.GetProfileInt(u"S", u"E", 7));
}

}  // namespace
