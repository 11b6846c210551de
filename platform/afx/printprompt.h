// The document-properties dialog of the program's printers: the media, orientation and copies,
// and the queue's other job options as the print server reports them. DocumentProperties with
// DM_IN_PROMPT shows it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "afx/dialog.h"
#include "print/winspool.h"

#define IDD_PRINTER_PROPERTIES 32528
#define IDC_PRINTER_PAPER 1001
#define IDC_PRINTER_PORTRAIT 1002
#define IDC_PRINTER_LANDSCAPE 1003
#define IDC_PRINTER_COPIES 1004
#define IDC_PRINTER_OPTIONS 1005
#define IDC_PRINTER_SETTING 1006

class CPrinterPropertiesDlg : public CDialog {
 public:
  using Options = std::vector<std::pair<std::string, std::string>>;

  // options: the record's private part; without it only the public fields are edited.
  CPrinterPropertiesDlg(const print::QueueInfo& queue, DEVMODEW& mode, CWnd* parent = nullptr,
                        Options* options = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void OnOptionChoice();
  void OnSettingChoice();
  DECLARE_MESSAGE_MAP()

 private:
  struct MediaChoice {
    std::string media;  // PWG name, empty for a paper of the queue without one
    int paper = -1;     // index into the queue's papers, -1 for none
    double width = 0, height = 0;
  };

  std::string CurrentValue(const print::DestOption& option) const;
  void FillOptionLines();
  void FillSettings();

  const print::QueueInfo& m_queue;
  DEVMODEW& m_mode;
  Options* m_options;
  Options m_edited;
  std::vector<MediaChoice> m_media;
  std::vector<print::DestOption> m_destOptions;  // without media
};

namespace afx {
// Installs the dialog as the spooler's prompt unless another prompt is installed.
void InstallPrinterPropertiesPrompt();
}  // namespace afx
