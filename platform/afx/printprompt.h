// The document-properties dialog of the program's printers: paper, orientation and copies.
// DocumentProperties with DM_IN_PROMPT shows it.
#pragma once

#include "afx/dialog.h"
#include "print/winspool.h"

#define IDD_PRINTER_PROPERTIES 32528
#define IDC_PRINTER_PAPER 1001
#define IDC_PRINTER_PORTRAIT 1002
#define IDC_PRINTER_LANDSCAPE 1003
#define IDC_PRINTER_COPIES 1004

class CPrinterPropertiesDlg : public CDialog {
 public:
  CPrinterPropertiesDlg(const print::QueueInfo& queue, DEVMODEW& mode, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  const print::QueueInfo& m_queue;
  DEVMODEW& m_mode;
};

namespace afx {
// Installs the dialog as the spooler's prompt unless another prompt is installed.
void InstallPrinterPropertiesPrompt();
}  // namespace afx
