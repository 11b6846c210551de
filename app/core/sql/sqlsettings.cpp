#include "core/sql/sqlsettings.h"

#include "registry/profile.h"
#include "secrets/secretstore.h"

namespace {

constexpr const char16_t* kSection = u"Settings";
constexpr const char16_t* kHost = u"SQL\\Host";
constexpr const char16_t* kUserName = u"SQL\\Username";
constexpr const char16_t* kPassword = u"SQL\\Password";
constexpr const char16_t* kDatabaseName = u"SQL\\DbName";

void WriteOrRemove(CWinAppProfile& profile, const char16_t* entry, const CString& text) {
  profile.WriteProfileString(kSection, entry, text.IsEmpty() ? nullptr : text.GetString());
}

}  // namespace

void CSqlSettings::Load(const CWinAppProfile& profile) {
  m_server = profile.GetProfileString(kSection, kHost, u"");
  m_userName = profile.GetProfileString(kSection, kUserName, u"");
  m_databaseName = profile.GetProfileString(kSection, kDatabaseName, u"velmora");
  const std::u16string stored = profile.GetProfileStringU(kSection, kPassword, u"");
  m_password.Empty();
  if (secrets::IsProtected(stored)) {
    // A password sealed with a key that is gone is as good as none: the user types it again.
    if (auto plain = secrets::Unprotect(stored)) m_password = CString(*plain);
  } else {
    // A value written in the clear by an older version; it is sealed at the next save.
    m_password = CString(stored);
  }
  m_rememberPassword = !m_password.IsEmpty();
}

void CSqlSettings::Save(CWinAppProfile& profile) const {
  WriteOrRemove(profile, kHost, m_server);
  WriteOrRemove(profile, kUserName, m_userName);
  std::optional<std::u16string> sealed;
  if (m_rememberPassword && !m_password.IsEmpty()) sealed = secrets::Protect(m_password.GetStdString());
  profile.WriteProfileString(kSection, kPassword, sealed ? sealed->c_str() : nullptr);
  WriteOrRemove(profile, kDatabaseName, m_databaseName);
}

CSqlSettings& GetSqlSettings() {
  static CSqlSettings settings;
  return settings;
}
