// The job-database connection kept in the program's settings, so that scripts/run can hand a
// private server to the program on its first start and leave a server the user chose alone.
#include "connection.h"

#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "core/sql/sqlsettings.h"
#include "registry/profile.h"
#include "win32/codepage.h"

namespace {

// The program's registry key and profile name, as its application object sets them.
constexpr const char16_t* kRegistryKey = u"Velmora";
constexpr const char16_t* kProfileName = u"Bundrix";

CString Widen(const std::string& text) { return CStringFromUtf8(text); }

std::string Narrow(const CString& text) { return win32::Utf16ToUtf8(text.GetStdString()); }

class ProgramProfile : public CWinAppProfile {
 public:
  ProgramProfile() {
    SetRegistryKey(kRegistryKey);
    SetProfileName(kProfileName);
  }
};

}  // namespace

int ShowConnection() {
  ProgramProfile profile;
  CSqlSettings settings;
  settings.Load(profile);
  std::cout << Narrow(settings.m_server) << "\n";
  return 0;
}

// Tries the stored login without naming a database, so a result of 0 says nothing about whether
// the stored database exists.
int CheckConnection() {
  ProgramProfile profile;
  CSqlSettings settings;
  settings.Load(profile);
  std::string host = Narrow(settings.m_server);
  if (host.empty()) return 2;
  unsigned port = 0;
  if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    port = unsigned(std::strtoul(host.c_str() + colon + 1, nullptr, 10));
    host.resize(colon);
  }
  std::string password = Narrow(settings.m_password);
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) return 2;
  const bool ok = mysql_real_connect(mysql, host.c_str(), Narrow(settings.m_userName).c_str(), password.c_str(),
                                     nullptr, port, nullptr, 0);
  std::fill(password.begin(), password.end(), '\0');
  // The error number lives in the session handle, so it is read before mysql_close frees it.
  const unsigned error = ok ? 0 : mysql_errno(mysql);
  mysql_close(mysql);
  if (ok) return 0;
  return error == ER_ACCESS_DENIED_ERROR || error == ER_DBACCESS_DENIED_ERROR ? 1 : 2;
}

// Returns 0 when stored, 1 when the settings did not keep the values and 2 when the password is
// unset or empty. It never prompts for one.
int StoreConnection(const std::string& host, unsigned port, const std::string& user,
                    const std::string& database) {
  const char* password = std::getenv("VELMORA_DB_PASSWORD");
  if (!password || !*password) {
    std::cerr << "dbadmin: connect needs the user's password in VELMORA_DB_PASSWORD\n";
    return 2;
  }
  ProgramProfile profile;
  CSqlSettings settings;
  // Loading first keeps the stored values of the settings that are not replaced below, because
  // Save writes from this same object.
  settings.Load(profile);
  // With port 3307 the entry becomes host:3307; with port 0 it is the host alone.
  settings.m_server = Widen(port ? host + ":" + std::to_string(port) : host);
  settings.m_userName = Widen(user);
  settings.m_password = Widen(password);
  settings.m_databaseName = Widen(database);
  settings.m_rememberPassword = true;
  settings.Save(profile);
  // The settings are read back into a fresh object, so a write that did not take effect shows up
  // as a difference in server or password.
  CSqlSettings stored;
  stored.Load(profile);
  if (stored.m_server != settings.m_server || stored.m_password != settings.m_password) {
    std::cerr << "dbadmin: the program's settings could not be written\n";
    return 1;
  }
  std::cout << "The program connects to " << Narrow(settings.m_server) << " as " << user << ", database "
            << database << ".\n";
  return 0;
}

int StoreDesignFolder(const std::string& folder) {
  // The options keep the list as a count and one numbered entry per folder.
  constexpr const char16_t* kDesigns = u"Paths\\Designs";
  ProgramProfile profile;
  // A missing count reads as 0 and is treated like an empty list. Any larger count means the user
  // has folders, and nothing is written.
  if (profile.GetProfileInt(kDesigns, u"Count", 0) > 0) {
    std::cout << "The program's design folders are left as they are.\n";
    return 0;
  }
  // The entry is written before the count. If the entry fails, the count is not touched and the
  // list never announces a folder that is not there.
  if (!profile.WriteProfileString(kDesigns, u"Path1", Widen(folder)) ||
      !profile.WriteProfileInt(kDesigns, u"Count", 1)) {
    std::cerr << "dbadmin: the program's settings could not be written\n";
    return 1;
  }
  std::cout << "The program finds designs in " << folder << ".\n";
  return 0;
}
