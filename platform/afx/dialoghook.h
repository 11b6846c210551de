// Message boxes and common dialogs go through one replaceable hook, so that the program's
// code stays free of the widget toolkit and tests can answer dialogs without a screen.
#pragma once

#include <optional>
#include <string>

#include "win32/types.h"

// Message box styles.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

// File dialog options.
#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_ENABLETEMPLATE 0x00000040u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_CREATEPROMPT 0x00002000u
#define OFN_EXPLORER 0x00080000u
#define OFN_ENABLESIZING 0x00800000u

// Message box answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

namespace afx {

// What a message box or a common dialog was asked to show; the hook answers it.
class DialogHook {
 public:
  virtual ~DialogHook() = default;
  // Answers one of the ID* button codes.
  virtual int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                         UINT type) = 0;
  // The chosen folder, or nothing when the user cancelled.
  virtual std::optional<std::u16string> BrowseForFolder(HWND owner, const std::u16string& initialFolder,
                                                        const std::u16string& title) = 0;
  // A file open or save dialog: the chosen path, or nothing when the user cancelled.
  virtual std::optional<std::u16string> FileDialog(HWND owner, bool save, const std::u16string& title,
                                                   const std::u16string& initialFolder,
                                                   const std::u16string& defaultExtension,
                                                   const std::u16string& filter, DWORD flags) {
    (void)owner, (void)save, (void)title, (void)initialFolder, (void)defaultExtension, (void)filter,
        (void)flags;
    return std::nullopt;
  }
  // The same with the window of a template dialog (made by the caller as a child dialog) shown
  // below the standard controls; the caller reads its controls after the dialog closed. A hook
  // that shows no window may ignore it.
  virtual std::optional<std::u16string> FileDialogWithTemplate(HWND owner, bool save,
                                                               const std::u16string& title,
                                                               const std::u16string& initialFolder,
                                                               const std::u16string& defaultExtension,
                                                               const std::u16string& filter, DWORD flags,
                                                               HWND templateWindow) {
    (void)templateWindow;
    return FileDialog(owner, save, title, initialFolder, defaultExtension, filter, flags);
  }
};

// Installs a hook and answers the one it replaces (null for none). The caller keeps ownership.
DialogHook* SetDialogHook(DialogHook* hook);
DialogHook* GetDialogHook();

}  // namespace afx

// Without a hook a message box answers as if its default (first) button was pressed.
int AfxMessageBox(const std::u16string& text, UINT type = MB_OK, const std::u16string& caption = {});
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// Without a hook, or when the user cancels, nothing.
std::optional<std::u16string> AfxFileDialog(HWND owner, bool save, const std::u16string& title,
                                            const std::u16string& initialFolder,
                                            const std::u16string& defaultExtension,
                                            const std::u16string& filter, DWORD flags,
                                            HWND templateWindow = nullptr);
std::optional<std::u16string> AfxBrowseForFolder(HWND owner, const std::u16string& initialFolder,
                                                 const std::u16string& title);
