/*
 * Routes message boxes, folder choices and file dialogs to the one installed DialogHook, which a
 * single global pointer holds. Where an owner is passed it is checked first, so a bad handle fails
 * the same way with or without a hook. With no hook, message boxes fall back to DefaultAnswer and
 * the others return nothing.
 */
#include "afx/dialoghook.h"

#include "afx/wnd.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace afx {
namespace {
DialogHook* g_hook = nullptr;

// The mask drops the icon and default-button bits, so MB_YESNO | MB_DEFBUTTON2 (0x104) still gives
// 4 and answers IDYES. MB_OK, MB_OKCANCEL and unknown types end in IDOK.
int DefaultAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    case MB_CANCELTRYCONTINUE:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

// The system refuses an owner that is no window.
bool BadOwner(HWND owner) {
  // A null owner means no owner and passes.
  if (!owner || IsWindow(owner)) return false;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return true;
}
}  // namespace

DialogHook* SetDialogHook(DialogHook* hook) {
  DialogHook* old = g_hook;
  g_hook = hook;
  return old;
}

DialogHook* GetDialogHook() { return g_hook; }

}  // namespace afx

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::u16string t = text ? text : u"";
  std::u16string c = caption ? caption : u"";
  // Zero is none of the ID codes, so a caller can tell this failure from a pressed button.
  if (afx::BadOwner(owner)) return 0;
  if (afx::DialogHook* hook = afx::GetDialogHook()) return hook->MessageBox(owner, t, c, type);
  return afx::DefaultAnswer(type);
}

int AfxMessageBox(const std::u16string& text, UINT type, const std::u16string& caption) {
  if (afx::DialogHook* hook = afx::GetDialogHook()) return hook->MessageBox(nullptr, text, caption, type);
  return afx::DefaultAnswer(type);
}

std::optional<std::u16string> AfxBrowseForFolder(HWND owner, const std::u16string& initialFolder,
                                                 const std::u16string& title) {
  if (afx::BadOwner(owner)) return std::nullopt;
  if (afx::DialogHook* hook = afx::GetDialogHook()) return hook->BrowseForFolder(owner, initialFolder, title);
  return std::nullopt;
}

std::optional<std::u16string> AfxFileDialog(HWND owner, bool save, const std::u16string& title,
                                            const std::u16string& initialFolder,
                                            const std::u16string& defaultExtension,
                                            const std::u16string& filter, DWORD flags, HWND templateWindow) {
  // The template window gets the same check; null means no template and selects the plain
  // FileDialog below.
  if (afx::BadOwner(owner) || afx::BadOwner(templateWindow)) return std::nullopt;
  afx::DialogHook* hook = afx::GetDialogHook();
  if (!hook) return std::nullopt;
  if (templateWindow)
    return hook->FileDialogWithTemplate(owner, save, title, initialFolder, defaultExtension, filter, flags,
                                        templateWindow);
  return hook->FileDialog(owner, save, title, initialFolder, defaultExtension, filter, flags);
  return std::nullopt;
}
