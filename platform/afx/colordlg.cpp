/*
 * Runs the colour chooser: DoModal asks the installed hook if there is one, otherwise a Qt dialog,
 * and both answers meet in one optional colour. Without a chosen colour m_color is left alone, so
 * GetColor still returns the earlier one.
 */
#include "afx/colordlg.h"

#include <QColorDialog>
#include <QWidget>

#include "afx/dialoghook.h"

namespace {
afx::ColorDialogHook& ColorHook() {
  static afx::ColorDialogHook hook;
  return hook;
}
}  // namespace

void afx::SetColorDialogHook(ColorDialogHook hook) { ColorHook() = std::move(hook); }

INT_PTR CColorDialog::DoModal() {
  std::optional<COLORREF> chosen;
  if (ColorHook()) {
    chosen = ColorHook()(m_parent ? m_parent->GetSafeHwnd() : nullptr, m_color, m_flags);
  } else {
    const QColor start(GetRValue(m_color), GetGValue(m_color), GetBValue(m_color));
    const QColor color = QColorDialog::getColor(start, m_parent ? m_parent->GetWidget() : nullptr);
    if (color.isValid()) chosen = RGB(color.red(), color.green(), color.blue());
  }
  if (!chosen) return IDCANCEL;
  m_color = *chosen;
  return IDOK;
}
