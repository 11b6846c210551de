#include "afx/printprompt.h"

#include <algorithm>

#include "afx/dialoghook.h"

namespace {

constexpr DWORD kPromptChild = WS_CHILD | WS_VISIBLE;

const DialogTemplate kPrinterPropertiesTemplate{
    IDD_PRINTER_PROPERTIES,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    200,
    92,
    u"Printer properties",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Paper:", 0xFFFF, kPromptChild | SS_LEFT, 7, 9, 40, 8},
        {u"COMBOBOX", nullptr, IDC_PRINTER_PAPER, kPromptChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
         50, 7, 143, 100},
        {u"BUTTON", u"Orientation", 0xFFFF, kPromptChild | BS_GROUPBOX, 7, 24, 186, 24},
        {u"BUTTON", u"P&ortrait", IDC_PRINTER_PORTRAIT,
         kPromptChild | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 15, 34, 60, 10},
        {u"BUTTON", u"&Landscape", IDC_PRINTER_LANDSCAPE, kPromptChild | BS_AUTORADIOBUTTON, 90, 34, 60, 10},
        {u"STATIC", u"&Copies:", 0xFFFF, kPromptChild | SS_LEFT, 7, 56, 40, 8},
        {u"EDIT", nullptr, IDC_PRINTER_COPIES, kPromptChild | WS_TABSTOP | WS_BORDER | ES_NUMBER | WS_GROUP,
         50, 54, 40, 12},
        {u"BUTTON", u"OK", IDOK, kPromptChild | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP, 89, 72, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kPromptChild | WS_TABSTOP | BS_PUSHBUTTON, 143, 72, 50, 14},
    },
};
const DialogTemplateRegistrar g_printerPropertiesTemplates({&kPrinterPropertiesTemplate});

LONG PrinterPropertiesPrompt(HWND parent, const print::QueueInfo& queue, DEVMODEW& mode) {
  CPrinterPropertiesDlg dialog(queue, mode, parent ? CWnd::FromHandle(parent) : nullptr);
  return dialog.DoModal() == IDOK ? IDOK : IDCANCEL;
}

}  // namespace

CPrinterPropertiesDlg::CPrinterPropertiesDlg(const print::QueueInfo& queue, DEVMODEW& mode, CWnd* parent)
    : CDialog(IDD_PRINTER_PROPERTIES, parent), m_queue(queue), m_mode(mode) {}

BOOL CPrinterPropertiesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  auto* papers = static_cast<CComboBox*>(GetDlgItem(IDC_PRINTER_PAPER));
  int chosen = 0;
  for (size_t i = 0; i < m_queue.papers.size(); ++i) {
    const print::Paper& paper = m_queue.papers[i];
    papers->AddString(print::FromUtf8Text(paper.text.empty() ? paper.ppdName : paper.text).c_str());
    if (paper.id == m_mode.dmPaperSize) chosen = int(i);
  }
  if (!m_queue.papers.empty()) papers->SetCurSel(chosen);
  CheckDlgButton(m_mode.dmOrientation == DMORIENT_LANDSCAPE ? IDC_PRINTER_LANDSCAPE : IDC_PRINTER_PORTRAIT,
                 1);
  SetDlgItemInt(IDC_PRINTER_COPIES, UINT(std::max<int16_t>(1, m_mode.dmCopies)), FALSE);
  return TRUE;
}

void CPrinterPropertiesDlg::OnOK() {
  const int paper = static_cast<CComboBox*>(GetDlgItem(IDC_PRINTER_PAPER))->GetCurSel();
  if (paper >= 0 && size_t(paper) < m_queue.papers.size()) {
    m_mode.dmFields |= DM_PAPERSIZE;
    m_mode.dmPaperSize = m_queue.papers[size_t(paper)].id;
  }
  m_mode.dmFields |= DM_ORIENTATION | DM_COPIES;
  m_mode.dmOrientation = IsDlgButtonChecked(IDC_PRINTER_LANDSCAPE) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  BOOL read = FALSE;
  const UINT copies = GetDlgItemInt(IDC_PRINTER_COPIES, &read, FALSE);
  m_mode.dmCopies = int16_t(read ? std::clamp<UINT>(copies, 1, 9999) : 1);
  CDialog::OnOK();
}

namespace afx {

void InstallPrinterPropertiesPrompt() {
  if (!print::GetDocumentPrompt()) print::SetDocumentPrompt(PrinterPropertiesPrompt);
}

}  // namespace afx
