#include "afx/waitcursor.h"

#include <QApplication>
#include <QCursor>

CWaitCursor::CWaitCursor() { Restore(); }

CWaitCursor::~CWaitCursor() {
  // Only ours is taken off, and only while the application that held it still exists.
  if (m_shown && qApp) QApplication::restoreOverrideCursor();
}

void CWaitCursor::Restore() {
  if (!qApp) return;
  if (m_shown) {
    QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    return;
  }
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  m_shown = true;
}
