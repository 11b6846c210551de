// The job's print commands: "&Print" (Ctrl+P) runs the print sequence over the main frame's print
// run, "Print set&up ..." opens the print setup. The main frame routes both here.
#pragma once

#include <memory>

#include "afx/afxwin.h"
#include "output/printcommand.h"

class CBundrix;
class CTheDocument;

#define ID_PRINT 32822
#define ID_PRINT_SETUP 32823

class CPrintCommands : public CCmdTarget {
 public:
  // owner: the main window, disabled while printing and the owner of the dialogs.
  CPrintCommands(CTheDocument& document, CBundrix& run, CWnd* owner);
  ~CPrintCommands() override;

  // The command with everything the real one uses; tests replace its steps before running it.
  using Prepare = std::function<void(CPrintCommand&)>;
  static void SetPrepare(Prepare prepare);

  void OnPrint();
  void OnPrintSetup();
  // False when the run has nothing that the print could send.
  bool RunHasOutput() const;

 protected:
  DECLARE_MESSAGE_MAP()

  CTheDocument& m_document;
  CBundrix& m_run;
  CWnd* m_owner;
};
