// The system colour chooser. A test installs a hook that answers it; without one a Qt colour
// dialog is shown.
#pragma once

#include <functional>
#include <optional>

#include "afx/wnd.h"

#define CC_RGBINIT 0x00000001u
#define CC_FULLOPEN 0x00000002u
#define CC_ANYCOLOR 0x00000100u

class CColorDialog {
 public:
  explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr)
      : m_color(initial), m_flags(flags), m_parent(parent) {}
  // IDOK with the chosen colour, or IDCANCEL.
  INT_PTR DoModal();
  COLORREF GetColor() const { return m_color; }

 private:
  COLORREF m_color;
  DWORD m_flags;
  CWnd* m_parent;
};

namespace afx {
// Answers the colour dialog: the chosen colour, or nothing for Cancel. Null restores the dialog.
using ColorDialogHook = std::function<std::optional<COLORREF>(HWND owner, COLORREF initial, DWORD flags)>;
void SetColorDialogHook(ColorDialogHook hook);
}  // namespace afx
