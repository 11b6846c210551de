// The folders the program remembers in its profile: where a job's images, graphics, backgrounds
// and designs are looked for, and the last folders of three file dialogs.
#pragma once

#include <vector>

#include "registry/profile.h"
#include "win32/cstring.h"

using FolderList = std::vector<CString>;

struct FolderSettings {
  FolderList images;
  FolderList graphics;
  FolderList backgrounds;
  // Serves jobs in job files and in the job database alike.
  FolderList designs;
  CString designFiles;
  CString designGraphics;
  CString imageMasks;
};

// The program-wide settings that LoadFolderSettings fills.
FolderSettings& GetFolderSettings();

void LoadFolderSettings(const CWinAppProfile& profile = AfxProfile());
void SaveFolderSettings(CWinAppProfile& profile = AfxProfile());
void LoadFolderSettings(FolderSettings& settings, const CWinAppProfile& profile);
void SaveFolderSettings(const FolderSettings& settings, CWinAppProfile& profile);

void ReadFolderList(FolderList& list, LPCWSTR section, const CWinAppProfile& profile = AfxProfile());
// Also deletes the path values past the new end, so that no stale folder remains.
void WriteFolderList(const FolderList& list, LPCWSTR section, CWinAppProfile& profile = AfxProfile());
// Same length and the same folders in the same places, regardless of case.
bool FolderListsEqual(const FolderList& a, const FolderList& b);
CString FolderSectionName(LPCWSTR baseSection, LPCWSTR name);
