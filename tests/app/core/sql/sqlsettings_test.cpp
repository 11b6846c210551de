// The connection settings in the profile, and the sealed form of the remembered password.
#include "core/sql/sqlsettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "registry/profile.h"
#include "secrets/secretstore.h"
#include "support/testsupport.h"

namespace {

// The environment variable sends the key folder into a temporary directory, so each test begins
// without a key. It belongs to the whole process, so TearDown must remove it; the SecretStore test
// below asserts that it is unset.
class SqlSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMORA_SECRETS_DIR", (keys.path() / "secrets").c_str(), 1);
    profile.SetRegistryKey(u"Velmora Tests");
    profile.SetProfileName(u"SqlSettings");
    // A null entry name clears the whole section, so nothing saved by an earlier test is read
    // here.
    profile.WriteProfileString(u"Settings", nullptr, nullptr);
  }
  void TearDown() override { unsetenv("VELMORA_SECRETS_DIR"); }

  std::u16string Stored(const char16_t* entry) const {
    // The default text tells a missing entry from one that is stored empty.
    return profile.GetProfileStringU(u"Settings", entry, u"<absent>");
  }
  std::filesystem::path KeyFile() const { return keys.path() / "secrets" / "secret.key"; }

  velmora::test::TempDir keys;
  CWinAppProfile profile;
};

CSqlSettings Filled() {
  CSqlSettings s;
  s.m_server = u"db.lab:3307";
  s.m_userName = u"operator";
  s.m_password = u"p\u00e4ss w0rd";
  s.m_databaseName = u"lab_jobs";
  s.m_rememberPassword = true;
  return s;
}

TEST_F(SqlSettingsTest, FirstRunDefaults) {
  // Starting from filled settings shows that Load resets every field and leaves no old value
  // standing, the password included.
  CSqlSettings s = Filled();
  s.Load(profile);
  EXPECT_TRUE(s.m_server.IsEmpty());
  EXPECT_TRUE(s.m_userName.IsEmpty());
  EXPECT_TRUE(s.m_password.IsEmpty());
  EXPECT_EQ(s.m_databaseName, CString(u"velmora"));
  EXPECT_FALSE(s.m_rememberPassword);
}

TEST_F(SqlSettingsTest, RememberedPasswordIsStoredSealed) {
  Filled().Save(profile);
  const std::u16string stored = Stored(u"SQL\\Password");
  EXPECT_TRUE(stored.starts_with(u"vsb1:"));
  EXPECT_EQ(stored.find(u"p\u00e4ss"), std::u16string::npos);
  EXPECT_EQ(Stored(u"SQL\\Host"), u"db.lab:3307");
  // Sealing twice gives different texts: nothing about the password shows through.
  Filled().Save(profile);
  EXPECT_NE(Stored(u"SQL\\Password"), stored);

  CSqlSettings back;
  back.Load(profile);
  EXPECT_EQ(back.m_password, CString(u"p\u00e4ss w0rd"));
  EXPECT_TRUE(back.m_rememberPassword);
  EXPECT_EQ(back.m_databaseName, CString(u"lab_jobs"));

  struct stat st;
  // The ASSERT keeps st from being read unfilled. The mask drops the file type bits, leaving the
  // owner alone with access to the key, and below to its folder.
  ASSERT_EQ(::stat(KeyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(KeyFile().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SqlSettingsTest, ForgottenPasswordAndEmptyTextsAreRemoved) {
  // This first save creates the entries, so the second one has to remove them. An emptied user
  // name deletes its entry and does not store an empty text.
  Filled().Save(profile);
  CSqlSettings s = Filled();
  s.m_rememberPassword = false;
  s.m_userName.Empty();
  s.Save(profile);
  EXPECT_EQ(Stored(u"SQL\\Password"), u"<absent>");
  EXPECT_EQ(Stored(u"SQL\\Username"), u"<absent>");
  CSqlSettings back;
  back.Load(profile);
  EXPECT_TRUE(back.m_password.IsEmpty());
  EXPECT_FALSE(back.m_rememberPassword);
}

TEST_F(SqlSettingsTest, ClearTextFromAnOlderVersionIsSealedAtTheNextSave) {
  profile.WriteProfileString(u"Settings", u"SQL\\Password", u"legacy");
  CSqlSettings s;
  s.Load(profile);
  // A stored text without the vsb1: prefix is taken as the password itself and counts as
  // remembered.
  EXPECT_EQ(s.m_password, CString(u"legacy"));
  EXPECT_TRUE(s.m_rememberPassword);
  s.Save(profile);
  EXPECT_TRUE(Stored(u"SQL\\Password").starts_with(u"vsb1:"));
}

TEST_F(SqlSettingsTest, DamagedOrForeignSealsGiveNoPassword) {
  Filled().Save(profile);
  std::u16string stored = Stored(u"SQL\\Password");
  std::u16string damaged = stored;
  // One character is swapped for a different one whatever it was, so the length and prefix stay
  // intact and only the content is wrong.
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == u'A' ? u'B' : u'A';
  // Altered content, a bare prefix, unreadable content and a text cut short must all load as no
  // password. None may fall back to being taken as clear text.
  const std::u16string variants[] = {damaged, u"vsb1:", u"vsb1:!!!", stored.substr(0, 20)};
  for (const std::u16string& v : variants) {
    profile.WriteProfileString(u"Settings", u"SQL\\Password", v.c_str());
    CSqlSettings s;
    s.Load(profile);
    EXPECT_TRUE(s.m_password.IsEmpty());
    EXPECT_FALSE(s.m_rememberPassword);
  }
  // A new key (another user's, or a lost one) cannot open the old seal.
  std::filesystem::remove(KeyFile());
  // With the key file gone, Protect makes a new key and succeeds. The undamaged old seal then
  // fails because of the key alone.
  EXPECT_TRUE(secrets::Protect(u"x"));
  EXPECT_FALSE(secrets::Unprotect(stored));
}

TEST_F(SqlSettingsTest, AKeyOthersCanReadIsNotUsed) {
  ASSERT_TRUE(secrets::Protect(u"x"));
  // Sealed while the key file still has its own mode, so the refusal below comes from the
  // permissions and not from a bad seal.
  const auto sealed = secrets::Protect(u"secret");
  ASSERT_TRUE(sealed);
  ::chmod(KeyFile().c_str(), 0644);
  EXPECT_FALSE(secrets::Unprotect(*sealed));
  EXPECT_FALSE(secrets::Protect(u"secret"));
  // Nor is the password then written in the clear.
  Filled().Save(profile);
  EXPECT_EQ(Stored(u"SQL\\Password"), u"<absent>");
}

TEST(SecretStore, KeyFolderLiesBesideTheRegistry) {
  const char* saved = std::getenv("VELMORA_SECRETS_DIR");
  ASSERT_EQ(saved, nullptr);
  // VELMORA_REGISTRY_DIR must be set for the test run, since a std::string cannot be built from a
  // null pointer.
  const std::string registry = std::getenv("VELMORA_REGISTRY_DIR");
  EXPECT_EQ(secrets::KeyFolder(), (std::filesystem::path(registry).parent_path() / "secrets").string());
  setenv("VELMORA_SECRETS_DIR", "/somewhere/else", 1);
  // The variable takes precedence over the registry's neighbour and is read at each call, so a
  // change works at once.
  EXPECT_EQ(secrets::KeyFolder(), "/somewhere/else");
  unsetenv("VELMORA_SECRETS_DIR");
}

}  // namespace
