// The wait cursor scope over Qt's application cursor.
#include "afx/waitcursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <memory>

#include "afxtestenv.h"

namespace {

Qt::CursorShape Shown() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor ? cursor->shape() : Qt::ArrowCursor;
}

TEST(WaitCursor, NestedScopesRestoreWhatWasShownBefore) {
  App();
  QApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
  {
    CWaitCursor outer;
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    {
      auto inner = std::make_unique<CWaitCursor>();
      // Something else takes the cursor, and the inner scope takes it back.
      QApplication::changeOverrideCursor(QCursor(Qt::IBeamCursor));
      inner->Restore();
      EXPECT_EQ(Shown(), Qt::WaitCursor);
    }
    EXPECT_EQ(Shown(), Qt::WaitCursor);
  }
  EXPECT_EQ(Shown(), Qt::CrossCursor);
  QApplication::restoreOverrideCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
