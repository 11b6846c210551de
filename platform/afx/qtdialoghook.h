// The dialog hook that asks the person at the screen, with Qt's message box, folder and file
// dialogs.
#pragma once

#include <vector>

#include "afx/dialoghook.h"

namespace afx {

// How a file dialog request of the program maps onto Qt's file dialog, kept apart from the
// dialog so that it can be checked without a screen.
struct FileDialogSetup {
  // Qt's name filters ("Text (*.a *.b)"), one per pair of the program's filter.
  std::vector<std::u16string> nameFilters;
  // Appended to a typed name that has no extension; empty for none.
  std::u16string defaultSuffix;
  std::u16string directory;
  bool save = false;
  // Opening: only an existing file can be chosen.
  bool existingFileOnly = false;
  bool confirmOverwrite = false;
};

// Filters come in the program's form: description and patterns in pairs, each followed by "|"
// ("Job Files (*.voj)|*.voj|All Files (*.*)|*.*||"), patterns separated by ";".
FileDialogSetup MakeFileDialogSetup(bool save, const std::u16string& initialFolder,
                                    const std::u16string& defaultExtension, const std::u16string& filter,
                                    DWORD flags);

class QtDialogHook : public DialogHook {
 public:
  int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override;
  std::optional<std::u16string> BrowseForFolder(HWND owner, const std::u16string& initialFolder,
                                                const std::u16string& title) override;
  std::optional<std::u16string> FileDialog(HWND owner, bool save, const std::u16string& title,
                                           const std::u16string& initialFolder,
                                           const std::u16string& defaultExtension,
                                           const std::u16string& filter, DWORD flags) override;
  std::optional<std::u16string> FileDialogWithTemplate(HWND owner, bool save, const std::u16string& title,
                                                       const std::u16string& initialFolder,
                                                       const std::u16string& defaultExtension,
                                                       const std::u16string& filter, DWORD flags,
                                                       HWND templateWindow) override;
};

// Installs the Qt hook unless a hook is installed already (tests install theirs first).
void InstallQtDialogHook();

}  // namespace afx
