// The job-database connection kept in the program's settings, so that scripts/run can hand a
// private server to the program on its first start and leave a server the user chose alone.
#include "connection.h"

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

int StoreConnection(const std::string& host, unsigned port, const std::string& user,
                    const std::string& database) {
  const char* password = std::getenv("VELMORA_DB_PASSWORD");
  if (!password || !*password) {
    std::cerr << "dbadmin: connect needs the user's password in VELMORA_DB_PASSWORD\n";
    return 2;
  }
  ProgramProfile profile;
  CSqlSettings settings;
  settings.Load(profile);
  settings.m_server = Widen(port ? host + ":" + std::to_string(port) : host);
  settings.m_userName = Widen(user);
  settings.m_password = Widen(password);
  settings.m_databaseName = Widen(database);
  settings.m_rememberPassword = true;
  settings.Save(profile);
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
  if (profile.GetProfileInt(kDesigns, u"Count", 0) > 0) {
    std::cout << "The program's design folders are left as they are.\n";
    return 0;
  }
  if (!profile.WriteProfileString(kDesigns, u"Path1", Widen(folder)) ||
      !profile.WriteProfileInt(kDesigns, u"Count", 1)) {
    std::cerr << "dbadmin: the program's settings could not be written\n";
    return 1;
  }
  std::cout << "The program finds designs in " << folder << ".\n";
  return 0;
}
