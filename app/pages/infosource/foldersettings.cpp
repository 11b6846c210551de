/*
 * Moves the remembered folders between the profile and a FolderSettings. Two tables pair each
 * stored name with a member, and loading and saving both walk them, so the two directions cannot
 * drift apart. A list has its own section with "Count" and numbered path values; a single folder
 * is one value directly under "Paths".
 */
#include "pages/infosource/foldersettings.h"

#include <algorithm>

namespace {

constexpr const char16_t* kPaths = u"Paths";

// A damaged "Count" must not make the program read or delete billions of values.
constexpr int kMostFolders = 10000;

// A missing count reads as 0, a negative one becomes 0 and 50000 becomes 10000.
int ReadCount(const CWinAppProfile& profile, LPCWSTR section) {
  const int count = int(profile.GetProfileInt(section, u"Count", 0));
  return std::clamp(count, 0, kMostFolders);
}

CString PathEntry(int index) {
  CString entry;
  entry.Format(u"Path%d", index);
  return entry;
}

struct NamedList {
  const char16_t* name;
  FolderList FolderSettings::*list;
};

// These names are part of the stored format: after renaming one, folders saved under the old name
// are no longer found. A new list needs just a member and a row here.
constexpr NamedList kLists[] = {
    {u"Images", &FolderSettings::images},
    {u"Graphics", &FolderSettings::graphics},
    {u"Backgrounds", &FolderSettings::backgrounds},
    {u"Designs", &FolderSettings::designs},
};

struct NamedFolder {
  const char16_t* name;
  CString FolderSettings::*folder;
};

constexpr NamedFolder kFolders[] = {
    {u"Design Files", &FolderSettings::designFiles},
    {u"Design Graphics", &FolderSettings::designGraphics},
    {u"Image Masks", &FolderSettings::imageMasks},
};

}  // namespace

// Built on the first call and shared from then on, so changes made through the reference are seen
// by all callers.
FolderSettings& GetFolderSettings() {
  static FolderSettings settings;
  return settings;
}

void LoadFolderSettings(const CWinAppProfile& profile) { LoadFolderSettings(GetFolderSettings(), profile); }

void SaveFolderSettings(CWinAppProfile& profile) { SaveFolderSettings(GetFolderSettings(), profile); }

void LoadFolderSettings(FolderSettings& settings, const CWinAppProfile& profile) {
  for (const NamedList& named : kLists)
    ReadFolderList(settings.*named.list, FolderSectionName(kPaths, named.name), profile);
  for (const NamedFolder& named : kFolders)
    settings.*named.folder = profile.GetProfileString(kPaths, named.name);
}

void SaveFolderSettings(const FolderSettings& settings, CWinAppProfile& profile) {
  for (const NamedList& named : kLists)
    WriteFolderList(settings.*named.list, FolderSectionName(kPaths, named.name), profile);
  for (const NamedFolder& named : kFolders)
    profile.WriteProfileString(kPaths, named.name, settings.*named.folder);
}

// Replaces what the list held. Stored numbers start at 1, so Path1 becomes list[0].
void ReadFolderList(FolderList& list, LPCWSTR section, const CWinAppProfile& profile) {
  list.clear();
  const int count = ReadCount(profile, section);
  for (int i = 1; i <= count; ++i) list.push_back(profile.GetProfileString(section, PathEntry(i)));
}

void WriteFolderList(const FolderList& list, LPCWSTR section, CWinAppProfile& profile) {
  // The old count must be read before "Count" is overwritten, as it tells how far stale values
  // reach. Going from 5 folders to 3 writes Path1 to Path3, sets the count to 3 and deletes Path4
  // and Path5.
  const int oldCount = ReadCount(profile, section);
  const int count = int(list.size());
  for (int i = 1; i <= count; ++i) profile.WriteProfileString(section, PathEntry(i), list[size_t(i - 1)]);
  profile.WriteProfileInt(section, u"Count", count);
  for (int i = count + 1; i <= oldCount; ++i) profile.WriteProfileString(section, PathEntry(i), nullptr);
}

bool FolderListsEqual(const FolderList& a, const FolderList& b) {
  // Passing both ends makes lists of different length unequal instead of reading past the shorter
  // one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const CString& x, const CString& y) { return x.CompareNoCase(y) == 0; });
}

// "Paths" and "Images" give "Paths\Images".
CString FolderSectionName(LPCWSTR baseSection, LPCWSTR name) {
  CString section(baseSection);
  section += u'\\';
  section += name;
  return section;
}
