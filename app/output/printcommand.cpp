/*
 * Runs a print from the choice of pages to the final report. RunPrintSequence gets the chosen
 * pages, makes the sink, then walks the same loop twice: once to count the pages and once to send
 * them. The sink's Stop is told to commit only when the job neither failed nor was aborted. Scope
 * objects restore the main window and fire the closing event, and OnPrintCommand turns whatever
 * still escapes into an error report.
 */
#include "output/printcommand.h"

#include <QPainter>

#include "afx/afxexception.h"
#include "afx/winapp.h"
#include "afx/wnd.h"
#include "com/comdef.h"
#include "core/captureexception.h"
#include "core/errorreport.h"
#include "core/eventbus.h"
#include "core/myexception.h"
#include "document/documentevents.h"
#include "output/printdlg.h"
#include "output/printingdlg.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printsetupdlg.h"
#include "output/printto.h"
#include "pages/page.h"

namespace {

// Serves as both the sink's progress and the loop's view over one dialog. It is shown and painted
// at once, since the print loop then keeps the thread busy.
class PrintCommandDialog : public CPrintCommand::Progress, public CPrintLoopView {
 public:
  explicit PrintCommandDialog(CWnd* owner) {
    m_dialog.Create(owner);
    m_dialog.ShowWindow(SW_SHOW);
    m_dialog.UpdateWindow();
  }
  ~PrintCommandDialog() override { m_dialog.DestroyWindow(); }
  CPrintProgress* GetProgress() override { return &m_dialog; }
  CPrintLoopView* GetView() override { return this; }
  void ShowPage(CPage& page) override {
    m_dialog.SetPageText(page.GetTitle());
    m_dialog.DrawPreview(page, yvoImage::TYvoSize{2, 1.0, 1.0, 0.0});
    m_dialog.UpdateWindow();
    // Lets the dialog handle input between pages while the loop holds the thread.
    PumpWaitingMessages();
  }

 private:
  CPrintingDlg m_dialog;
};

// Puts the main window back and closes the printing dialog on every way out.
class PrintCommandCleanup {
 public:
  PrintCommandCleanup(CWnd* main, bool reenable) : m_main(main), m_reenable(reenable) {}
  ~PrintCommandCleanup() {
    progress.reset();
    // A window that was already disabled before the print stays disabled.
    if (m_main && m_reenable) m_main->EnableWindow(TRUE);
  }
  std::unique_ptr<CPrintCommand::Progress> progress;

 private:
  CWnd* m_main;
  bool m_reenable;
};

// Fires PostPrintEvent on every way out once the print went ahead.
class PostPrintScope {
 public:
  explicit PostPrintScope(EventSource* events) : m_events(events) {}
  ~PostPrintScope() {
    if (m_events) m_events->Fire(PostPrintEvent());
  }

 private:
  EventSource* m_events;
};

// The sink's recorded failure, with the page it happened on when a page was the cause.
CString ReportPrintFailure(CPrintTo& sink, const CBundrixPrint& loop) {
  if (!sink.HasFailed()) return CString();
  const CString where = loop.GetFailedPageText();
  // Without a page the sink shows its own message. With one, the box shows the message, a blank
  // line and the page text. Either way the text is returned for the outcome.
  if (where.IsEmpty()) {
    sink.ReportError();
    return sink.GetErrorMessage();
  }
  const CString message = sink.GetErrorMessage() + u"\n\n" + where;
  AfxMessageBox(message.GetStdString(), MB_OK | MB_ICONERROR);
  return message;
}

}  // namespace

void RunPrintSequence(CPrintCommand& command) {
  command.outcome = CPrintCommand::Outcome();
  if (command.events) command.events->Fire(PrePrintEvent());
  std::map<int, int> pages;
  bool chosen = false;
  if (command.askWhatToPrint) {
    chosen = command.askWhatToPrint(pages);
  } else if (command.dialogSource) {
    CPrintBundrixDlg dialog(*command.dialogSource, command.mainWindow);
    chosen = dialog.DoModal() == IDOK;
    if (chosen) pages = dialog.GetChosenPages();
  }
  // A cancelled choice ends here: PrePrintEvent has fired, but PostPrintEvent will not.
  if (!chosen) return;
  std::unique_ptr<CPrintTo> sink = command.makeSink ? command.makeSink() : CPrintTo::Create(command.document);
  if (!sink || !command.run || !command.job) return;

  // Declared before cleanup so that it is destroyed after it: PostPrintEvent fires once the dialog
  // is gone and the main window is enabled again.
  PostPrintScope post(command.events);
  const bool wasEnabled = command.mainWindow && command.mainWindow->IsWindowEnabled();
  if (wasEnabled) command.mainWindow->EnableWindow(FALSE);
  PrintCommandCleanup cleanup(command.mainWindow, wasEnabled);
  cleanup.progress = command.showProgress ? command.showProgress(command.mainWindow)
                                          : std::make_unique<PrintCommandDialog>(command.mainWindow);
  SetPrintAborted(false);
  CPrintProgress* progress = cleanup.progress ? cleanup.progress->GetProgress() : nullptr;
  CBundrixPrint loop(*command.run, *command.job, *sink,
                     cleanup.progress ? cleanup.progress->GetView() : nullptr, pages,
                     PrintLoopSettings::FromPrintSettings(), command.options);
  // Starts as true, so a Start that refuses the job counts as a failure.
  bool failed = true;
  try {
    loop.SetCounting(true);
    const bool counted = loop.Walk();
    // -1 stands for an unknown total when the counting walk did not succeed.
    if (sink->Start(progress, counted ? loop.GetPagesCounted() : -1)) {
      loop.SetCounting(false);
      failed = !loop.Walk();
    }
  } catch (...) {
    // Outside any one page (the sink's job, the run's walk): the job ends the same way.
    CaptureException capture(true);
    CString reason;
    const HRESULT code = capture.Describe(reason);
    // A code that is not a failure is replaced by E_FAIL, so the sink is never handed a success
    // code as its error.
    sink->RecordError(FAILED(code) ? code : E_FAIL, reason);
    failed = true;
  }
  const bool aborted = IsPrintAborted();
  const bool ended = sink->Stop(!failed && !aborted);
  // Pages are marked only once the sink has ended the job and nothing failed or was aborted.
  if (ended && !failed && !aborted && !sink->HasFailed()) loop.MarkSentPagesPrinted();
  command.outcome.failed = failed || !ended;
  command.outcome.aborted = aborted;
  // An aborted run leaves the message empty, even when the walk or Stop failed as well.
  if ((!ended || failed) && !aborted) command.outcome.message = ReportPrintFailure(*sink, loop);
  loop.ReleasePageCache();
}

void OnPrintCommand(CPrintCommand& command) {
  try {
    RunPrintSequence(command);
  } catch (CException* e) {
    e->ReportError(MB_OK | MB_TOPMOST | MB_SETFOREGROUND);
    // MFC exceptions arrive by pointer, and the handler that ends them has to delete them.
    e->Delete();
  } catch (const _com_error& e) {
    ReportComError(e);
  } catch (const std::exception& e) {
    ReportException(e);
  } catch (...) {
    ReportUnknownException();
  }
}

void OnPrintSetupCommand(CWnd* mainWindow) {
  CPrintSetupDlg dialog(mainWindow);
  dialog.DoModal();
}
