#include "programconnection.h"

#include "pages/infosource/foldersettings.h"
#include "registry/profile.h"

namespace {

// The program's registry key and profile name, as its application object sets them.
class ProgramProfile : public CWinAppProfile {
 public:
  ProgramProfile() {
    SetRegistryKey(u"Velmora");
    SetProfileName(u"Bundrix");
  }
};

}  // namespace

CSqlSettings LoadProgramConnection() {
  ProgramProfile profile;
  CSqlSettings settings;
  settings.Load(profile);
  return settings;
}

std::vector<CString> LoadProgramDesignFolders() {
  ProgramProfile profile;
  FolderList designs;
  ReadFolderList(designs, FolderSectionName(u"Paths", u"Designs"), profile);
  return designs;
}
