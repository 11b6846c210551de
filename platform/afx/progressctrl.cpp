/*
 * Answers the progress bar messages of a plain window through a QProgressBar child, made when the
 * first of them arrives; other messages go on to CWnd.
 */
#include "afx/progressctrl.h"

#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "afx/afxmsg.h"
#include "afx/qtbridge.h"

namespace {

// A dialog item of the class is a plain window; the bar lives inside it, made on first use.
QProgressBar* ProgressBarOf(HWND hwnd) {
  QWidget* widget = afx::WindowWidget(hwnd);
  if (!widget) return nullptr;
  if (auto* bar = qobject_cast<QProgressBar*>(widget)) return bar;
  if (auto* bar = widget->findChild<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly)) return bar;
  auto* bar = new QProgressBar(widget);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  bar->show();
  return bar;
}

}  // namespace

LRESULT CProgressCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PBM_SETRANGE:
    case PBM_SETPOS:
    case PBM_DELTAPOS:
    case PBM_GETPOS:
      break;
    default:
      return CWnd::DefWindowProc(message, wParam, lParam);
  }
  QProgressBar* bar = ProgressBarOf(m_hWnd);
  if (!bar) return 0;
  // When a new range excludes the value, Qt resets the bar to minimum - 1; callers see the minimum
  // instead.
  const int previous = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
  switch (message) {
    case PBM_SETRANGE: {
      // The halves of lParam are signed 16-bit limits: 0xFFF6 means -10.
      const int lower = short(LOWORD(lParam)), upper = short(HIWORD(lParam));
      bar->setRange(lower, upper);
      return MAKELRESULT(WORD(lower), WORD(upper));
    }
    case PBM_SETPOS:
      bar->setValue(std::clamp(int(wParam), bar->minimum(), bar->maximum()));
      return previous;
    case PBM_DELTAPOS:
      // The cast recovers a negative step from the unsigned wParam: from 5 in a range of 0 to 100,
      // a step of -10 stops at 0.
      bar->setValue(std::clamp(previous + int(wParam), bar->minimum(), bar->maximum()));
      return previous;
    default:
      return previous;
  }
}
