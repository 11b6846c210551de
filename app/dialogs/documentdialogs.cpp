/*
 * Connects the document layer to the dialogs and windows through one DocumentDialogs object, so
 * that the document code asks an interface instead of creating windows itself.
 * InstallDocumentDialogs hands that object over together with the internal-error reporter.
 * Temporary effects go back as Indicator objects, editing calls run a modal dialog, and the
 * deferred-write timer runs on the thread's message loop.
 */
#include "dialogs/documentdialogs.h"

#include <QGuiApplication>

#include "afx/waitcursor.h"
#include "afx/winapp.h"
#include "afx/wnd.h"
#include "controls/busydlg.h"
#include "core/errorreport.h"
#include "core/uihandler.h"
#include "dialogs/aspectratiosdlg.h"
#include "dialogs/bugdialog.h"
#include "dialogs/jobpropertiesdialogs.h"
#include "dialogs/sqlfinddlg.h"
#include "document/documentui.h"
#include "document/thedocumentsql.h"

namespace {

// Wraps an object whose lifetime is its effect, such as a wait cursor. The effect starts when the
// wrapper is made and ends when the caller drops the indicator.
template <class Shown>
class Showing : public CDocumentUi::Indicator {
 public:
  template <class... Args>
  explicit Showing(Args&&... args) : m_shown(std::forward<Args>(args)...) {}

 private:
  Shown m_shown;
};

// One thread timer drives the deferred writes of every back end.
class ThreadTimer : public CDeferredWriteTimer {
 public:
  // With no window the system ignores the id 0 and returns one of its own. Kill needs that
  // returned value, and 0 means that no timer was set.
  uintptr_t Set(unsigned elapseMs) override { return ::SetTimer(nullptr, 0, elapseMs, &Proc); }
  void Kill(uintptr_t id) override { ::KillTimer(nullptr, id); }

 private:
  // A failed write is told to the user here, as the event loop cannot take it; the back end stays
  // pending, so the next change or the close tries its writes again.
  static void CALLBACK Proc(HWND, UINT, UINT_PTR, DWORD) {
    CallReported(&CTheDocumentSQL::DeferredWriteTimerProc);
  }
};

// Shared by the image and subject searches, which differ only in the dialog class. The id is
// written only after OK, so a cancelled search keeps the caller's value.
template <class FindDialog>
bool Find(CStatementCache& statements, CString& id) {
  FindDialog dialog(AfxGetMainWnd(), statements);
  if (dialog.DoModal() != IDOK) return false;
  id = dialog.GetChosenId().ToString();
  return true;
}

class DocumentDialogs : public CDocumentUi {
 public:
  std::unique_ptr<Indicator> WaitCursor() override { return std::make_unique<Showing<CWaitCursor>>(); }

  // The busy window needs the program's windows; a process without them works on unseen.
  std::unique_ptr<Indicator> Busy(LPCWSTR message, int delaySeconds) override {
    // The cast also gives null when there is no application object at all. Callers must accept a
    // null indicator.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    return std::make_unique<Showing<CBusyScope>>(message, delaySeconds, false, false);
  }

  // The timer is a member and stays owned by this object; callers must not delete it.
  CDeferredWriteTimer* DeferredWriteTimer() override { return &m_timer; }

  void ShowJobTitle(const CString& title) override {
    CWnd* mainWindow = AfxGetMainWnd();
    if (!mainWindow) return;
    // Builds "Name - Title", or the name alone when the title is empty.
    CString caption = AfxGetAppName() ? CString(AfxGetAppName()) : CString();
    if (!title.IsEmpty()) caption += CString(u" - ") + title;
    mainWindow->SetWindowText(caption.GetString());
  }

  bool EditAspectRatios(HWND parent, CAspectRatios& ratios) override {
    // A null parent falls back to the main window. The dialog edits ratios in place, and only on
    // OK.
    CAspectRatiosDlg dialog(ratios, parent ? CWnd::FromHandle(parent) : AfxGetMainWnd());
    return dialog.DoModal() == IDOK;
  }
  bool EditDatabaseJobProperties(HWND parent, CDatabaseJobProperties& properties) override {
    return ShowDatabaseJobProperties(parent, properties);
  }
  bool EditJobFileSizes(HWND parent, int& importKiB, int& previewKiB) override {
    return ShowJobFileSizes(parent, importKiB, previewKiB);
  }

  bool FindImage(CTheDocumentSQL&, CStatementCache& statements, CString& imageId) override {
    return Find<CSqlFindImageDlg>(statements, imageId);
  }
  bool FindSubject(CTheDocumentSQL&, CStatementCache& statements, CString& subjectId) override {
    return Find<CSqlFindItemDlg>(statements, subjectId);
  }

 private:
  ThreadTimer m_timer;
};

}  // namespace

void InstallDocumentDialogs() {
  // Static because only its address is handed over, so it must outlive this call. Calling again
  // installs the same object.
  static DocumentDialogs dialogs;
  SetDocumentUi(&dialogs);
  SetInternalErrorReporter(&ShowInternalErrorReport);
}
