// The dialog hook that asks the person at the screen, with Qt's message box and folder dialog.
#pragma once

#include "afx/dialoghook.h"

namespace afx {

class QtDialogHook : public DialogHook {
 public:
  int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override;
  std::optional<std::u16string> BrowseForFolder(HWND owner, const std::u16string& initialFolder,
                                                const std::u16string& title) override;
};

// Installs the Qt hook unless a hook is installed already (tests install theirs first).
void InstallQtDialogHook();

}  // namespace afx
