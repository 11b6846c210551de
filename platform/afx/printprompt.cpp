/*
 * Edits a printer's DEVMODE and its private job options in a modal dialog. OnInitDialog fills the
 * boxes from the queue, the record and the options the server reports. Choosing an option line
 * fills the setting box, and choosing a setting passes through print::SetDestOption into m_edited,
 * a working copy. OnOK alone writes to the caller's record and option list, so Cancel leaves both
 * as they were. The server's media and the queue's papers are separate lists, tied together by
 * comparing sizes in points.
 */
#include "afx/printprompt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "afx/dialoghook.h"
#include "afx/keystate.h"

namespace {

constexpr DWORD kPromptChild = WS_CHILD | WS_VISIBLE;

// Item order matters: a label's mnemonic leads to the control after it. WS_GROUP on Portrait opens
// the radio pair, and the next WS_GROUP, on the copies edit, ends it.
const DialogTemplate kPrinterPropertiesTemplate{
    IDD_PRINTER_PROPERTIES,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    240,
    186,
    u"Printer properties",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Media:", 0xFFFF, kPromptChild | SS_LEFT, 7, 9, 40, 8},
        {u"COMBOBOX", nullptr, IDC_PRINTER_PAPER, kPromptChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
         50, 7, 183, 100},
        {u"BUTTON", u"Orientation", 0xFFFF, kPromptChild | BS_GROUPBOX, 7, 24, 226, 24},
        {u"BUTTON", u"P&ortrait", IDC_PRINTER_PORTRAIT,
         kPromptChild | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 15, 34, 60, 10},
        {u"BUTTON", u"&Landscape", IDC_PRINTER_LANDSCAPE, kPromptChild | BS_AUTORADIOBUTTON, 90, 34, 60, 10},
        {u"STATIC", u"&Copies:", 0xFFFF, kPromptChild | SS_LEFT, 7, 56, 40, 8},
        {u"EDIT", nullptr, IDC_PRINTER_COPIES, kPromptChild | WS_TABSTOP | WS_BORDER | ES_NUMBER | WS_GROUP,
         50, 54, 40, 12},
        {u"STATIC", u"O&ptions:", 0xFFFF, kPromptChild | SS_LEFT, 7, 72, 60, 8},
        {u"LISTBOX", nullptr, IDC_PRINTER_OPTIONS,
         kPromptChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_GROUP, 7, 82, 226, 62},
        {u"STATIC", u"&Setting:", 0xFFFF, kPromptChild | SS_LEFT, 7, 150, 40, 8},
        {u"COMBOBOX", nullptr, IDC_PRINTER_SETTING,
         kPromptChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | WS_GROUP, 50, 148, 183, 100},
        {u"BUTTON", u"OK", IDOK, kPromptChild | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP, 129, 166, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kPromptChild | WS_TABSTOP | BS_PUSHBUTTON, 183, 166, 50, 14},
    },
};
// The dialog passes only an identifier to CDialog, so the template has to be registered under it
// before DoModal; this happens at static initialisation.
const DialogTemplateRegistrar g_printerPropertiesTemplates({&kPrinterPropertiesTemplate});

// Blocks until the dialog closes. Any result but IDOK, a failed creation included, is reported as
// IDCANCEL, so the spooler sees just two answers.
LONG PrinterPropertiesPrompt(HWND parent, const print::QueueInfo& queue, DEVMODEW& mode,
                             CPrinterPropertiesDlg::Options& options) {
  CPrinterPropertiesDlg dialog(queue, mode, parent ? CWnd::FromHandle(parent) : nullptr, &options);
  return dialog.DoModal() == IDOK ? IDOK : IDCANCEL;
}

// Absorbs rounding between the two sources of sizes: A4 given as 595.28 by 841.89 points still
// matches a paper described as 595 by 842. A difference of exactly one point is no match.
bool SameSize(double a, double b) { return std::fabs(a - b) < 1.0; }

// "600dpi", "300x600dpi" or the same in dots per centimetre, as dots per inch.
bool ResolutionValue(const std::string& text, int& x, int& y) {
  char unit[8] = "";
  // The longer form goes first. On "600dpi" this scan stops at the missing x with one field read,
  // and the second scan starts afresh; "300x600dpi" fills all three. %7s leaves the eighth byte of
  // unit for the terminator.
  if (std::sscanf(text.c_str(), "%dx%d%7s", &x, &y, unit) != 3) {
    if (std::sscanf(text.c_str(), "%d%7s", &x, unit) != 2) return false;
    y = x;
  }
  if (std::string(unit) == "dpcm") {
    // Rounds, since truncation would lose a dot: 118 dpcm is 299.72 dpi and becomes 300.
    x = int(std::lround(x * 2.54));
    y = int(std::lround(y * 2.54));
  } else if (std::string(unit) != "dpi") {
    return false;
  }
  // Both values go into int16_t fields of the record, so 32767 is the largest that fits. On a
  // false answer x and y may already be overwritten.
  return x > 0 && y > 0 && x < 32768 && y < 32768;
}

}  // namespace

BEGIN_MESSAGE_MAP(CPrinterPropertiesDlg, CDialog)
ON_LBN_SELCHANGE(IDC_PRINTER_OPTIONS, OnOptionChoice)
ON_CBN_SELCHANGE(IDC_PRINTER_SETTING, OnSettingChoice)
END_MESSAGE_MAP()

CPrinterPropertiesDlg::CPrinterPropertiesDlg(const print::QueueInfo& queue, DEVMODEW& mode, CWnd* parent,
                                             Options* options)
    : CDialog(IDD_PRINTER_PROPERTIES, parent), m_queue(queue), m_mode(mode), m_options(options) {}

BOOL CPrinterPropertiesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Without a private option list m_edited and m_destOptions both stay empty, and the two option
  // boxes end up disabled.
  if (m_options) m_edited = *m_options;
  std::vector<print::DestOption> reported;
  print::LoadDestOptions(m_queue.name, reported);
  for (print::DestOption& option : reported) {
    if (option.name != "media") {
      if (m_options) m_destOptions.push_back(std::move(option));
      continue;
    }
    for (const auto& [media, text] : option.choices) {
      // The bounds of a custom-size range are no media of their own.
      if (media.rfind("custom_min_", 0) == 0 || media.rfind("custom_max_", 0) == 0) continue;
      MediaChoice choice;
      choice.media = media;
      // A medium whose size cannot be told is left out, because size is its only link to a paper
      // and to the record.
      if (!print::MediaSize(media, choice.width, choice.height)) continue;
      for (size_t i = 0; i < m_queue.papers.size(); ++i)
        if (SameSize(m_queue.papers[i].width, choice.width) &&
            SameSize(m_queue.papers[i].height, choice.height))
          choice.paper = int(i);
      m_media.push_back(choice);
    }
  }
  // A server that reports no media: the papers of the queue's description.
  if (m_media.empty())
    for (size_t i = 0; i < m_queue.papers.size(); ++i)
      m_media.push_back(
          MediaChoice{std::string(), int(i), m_queue.papers[i].width, m_queue.papers[i].height});

  // The paper the record asks for, seen upright.
  DEVMODEW upright = m_mode;
  // Only a copy is turned; the caller's record keeps its orientation for the radio buttons below.
  upright.dmOrientation = DMORIENT_PORTRAIT;
  double width = 0, height = 0;
  print::Paper margins;
  std::string name;
  print::DevModePaper(m_queue, upright, width, height, margins, name);
  auto* papers = static_cast<CComboBox*>(GetDlgItem(IDC_PRINTER_PAPER));
  int chosen = -1;
  // One line is added for each entry, in m_media's order, so OnOK and OnSettingChoice can use the
  // box's index as an index into m_media.
  for (size_t i = 0; i < m_media.size(); ++i) {
    const MediaChoice& choice = m_media[i];
    std::string text;
    if (choice.paper >= 0) {
      const print::Paper& paper = m_queue.papers[size_t(choice.paper)];
      text = paper.text.empty() ? paper.ppdName : paper.text;
    } else {
      text = choice.media;
    }
    papers->AddString(print::FromUtf8Text(text).c_str());
    if (chosen < 0 && SameSize(choice.width, width) && SameSize(choice.height, height)) chosen = int(i);
  }
  // When nothing matches, chosen is still -1 and the first medium is selected, which OnOK then
  // writes to the record.
  if (!m_media.empty()) papers->SetCurSel(std::max(chosen, 0));
  CheckDlgButton(m_mode.dmOrientation == DMORIENT_LANDSCAPE ? IDC_PRINTER_LANDSCAPE : IDC_PRINTER_PORTRAIT,
                 1);
  // A count of zero or below shows as 1.
  SetDlgItemInt(IDC_PRINTER_COPIES, UINT(std::max<int16_t>(1, m_mode.dmCopies)), FALSE);
  FillOptionLines();
  if (!m_destOptions.empty()) {
    // FillSettings reads the selected line back from the list box, so the selection has to be made
    // first.
    static_cast<CListBox*>(GetDlgItem(IDC_PRINTER_OPTIONS))->SetCurSel(0);
    FillSettings();
  }
  GetDlgItem(IDC_PRINTER_OPTIONS)->EnableWindow(!m_destOptions.empty());
  GetDlgItem(IDC_PRINTER_SETTING)->EnableWindow(!m_destOptions.empty());
  return TRUE;
}

// A value in m_edited overrides the server's default, so an option the user has not touched shows
// that default.
std::string CPrinterPropertiesDlg::CurrentValue(const print::DestOption& option) const {
  for (const auto& [name, value] : m_edited)
    if (name == option.name) return value;
  return option.defaultValue;
}

// Rebuilds all the lines, not just the changed one, because SetDestOption works on the whole of
// m_edited. ResetContent drops the selection, so it is saved and restored; on the first call there
// is none.
void CPrinterPropertiesDlg::FillOptionLines() {
  auto* lines = static_cast<CListBox*>(GetDlgItem(IDC_PRINTER_OPTIONS));
  const int selected = lines->GetCurSel();
  lines->ResetContent();
  for (const print::DestOption& option : m_destOptions) {
    const std::string value = CurrentValue(option);
    // A value missing from the reported choices is shown by its raw name.
    std::string text = value;
    for (const auto& [choice, label] : option.choices)
      if (choice == value) text = label;
    lines->AddString(print::FromUtf8Text(option.text + ": " + text).c_str());
  }
  if (selected >= 0) lines->SetCurSel(selected);
}

// Depends on the selected option line. Entries follow option.choices, so OnSettingChoice can map
// the box's index straight to a choice; a current value outside the choices leaves nothing
// selected.
void CPrinterPropertiesDlg::FillSettings() {
  auto* settings = static_cast<CComboBox*>(GetDlgItem(IDC_PRINTER_SETTING));
  settings->ResetContent();
  const int line = static_cast<CListBox*>(GetDlgItem(IDC_PRINTER_OPTIONS))->GetCurSel();
  if (line < 0 || size_t(line) >= m_destOptions.size()) return;
  const print::DestOption& option = m_destOptions[size_t(line)];
  const std::string value = CurrentValue(option);
  for (size_t i = 0; i < option.choices.size(); ++i) {
    settings->AddString(print::FromUtf8Text(option.choices[i].second).c_str());
    if (option.choices[i].first == value) settings->SetCurSel(int(i));
  }
}

void CPrinterPropertiesDlg::OnOptionChoice() { FillSettings(); }

void CPrinterPropertiesDlg::OnSettingChoice() {
  const int line = static_cast<CListBox*>(GetDlgItem(IDC_PRINTER_OPTIONS))->GetCurSel();
  const int setting = static_cast<CComboBox*>(GetDlgItem(IDC_PRINTER_SETTING))->GetCurSel();
  if (line < 0 || size_t(line) >= m_destOptions.size()) return;
  const print::DestOption& option = m_destOptions[size_t(line)];
  if (setting < 0 || size_t(setting) >= option.choices.size()) return;
  if (!print::SetDestOption(m_queue.name, m_edited, option.name, option.choices[size_t(setting)].first)) {
    // The box already shows the refused choice; FillSettings returns it to the value held in
    // m_edited.
    MessageBoxW(GetSafeHwnd(), u"The printer cannot combine this setting with its other settings.",
                u"Printer properties", MB_ICONEXCLAMATION | MB_OK);
    FillSettings();
    return;
  }
  // The server may have changed the media to resolve a conflict: the media box shows it.
  for (auto it = m_edited.begin(); it != m_edited.end(); ++it) {
    if (it->first != "media") continue;
    double width = 0, height = 0;
    if (print::MediaSize(it->second, width, height))
      for (size_t i = 0; i < m_media.size(); ++i)
        if (SameSize(m_media[i].width, width) && SameSize(m_media[i].height, height))
          static_cast<CComboBox*>(GetDlgItem(IDC_PRINTER_PAPER))->SetCurSel(int(i));
    // The medium now lives in the media box, from which OnOK writes it to the public fields, so it
    // is not kept among the private options. The erase invalidates the iterator, hence the break.
    m_edited.erase(it);
    break;
  }
  FillOptionLines();
}

void CPrinterPropertiesDlg::OnOK() {
  const int paper = static_cast<CComboBox*>(GetDlgItem(IDC_PRINTER_PAPER))->GetCurSel();
  if (paper >= 0 && size_t(paper) < m_media.size()) {
    const MediaChoice& choice = m_media[size_t(paper)];
    if (choice.paper >= 0) {
      const print::Paper& chosen = m_queue.papers[size_t(choice.paper)];
      // dmFields tells readers which members count. A named paper and a custom size exclude each
      // other, so each branch sets its own pair of bits and clears the other's.
      m_mode.dmFields = (m_mode.dmFields | DM_PAPERSIZE | DM_FORMNAME) & ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
      m_mode.dmPaperSize = chosen.id;
      const std::u16string form = print::FromUtf8Text(chosen.ppdName);
      // Zeroing first and copying at most CCHFORMNAME - 1 units keeps the name terminated and
      // leaves nothing of a longer earlier name.
      std::fill(std::begin(m_mode.dmFormName), std::end(m_mode.dmFormName), WCHAR(0));
      std::copy_n(form.begin(), std::min<size_t>(form.size(), CCHFORMNAME - 1), m_mode.dmFormName);
    } else {
      // A medium the description does not name: its size, as a custom paper.
      m_mode.dmFields = (m_mode.dmFields | DM_PAPERLENGTH | DM_PAPERWIDTH) & ~(DM_PAPERSIZE | DM_FORMNAME);
      m_mode.dmPaperSize = 0;
      // Points become tenths of a millimetre: a width of 612 points gives 612 * 254 / 72 = 2159,
      // or 215.9 mm.
      m_mode.dmPaperWidth = int16_t(std::lround(choice.width * 254.0 / 72.0));
      m_mode.dmPaperLength = int16_t(std::lround(choice.height * 254.0 / 72.0));
    }
  }
  m_mode.dmFields |= DM_ORIENTATION | DM_COPIES;
  m_mode.dmOrientation = IsDlgButtonChecked(IDC_PRINTER_LANDSCAPE) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  BOOL read = FALSE;
  const UINT copies = GetDlgItemInt(IDC_PRINTER_COPIES, &read, FALSE);
  // An empty or unreadable field counts as one copy; 0 is raised to 1 and 12000 lowered to 9999,
  // which fits int16_t.
  m_mode.dmCopies = int16_t(read ? std::clamp<UINT>(copies, 1, 9999) : 1);
  if (m_options) {
    // The pages are drawn at the resolution the job asks for.
    for (const auto& [name, value] : m_edited) {
      int x = 0, y = 0;
      // A resolution that cannot be read leaves the record's own fields alone, though the option
      // is still saved.
      if (name == "printer-resolution" && ResolutionValue(value, x, y)) {
        m_mode.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
        m_mode.dmPrintQuality = int16_t(x);
        m_mode.dmYResolution = int16_t(y);
      }
    }
    *m_options = m_edited;
  }
  // Ends the dialog with IDOK, so the record and the options must be complete by now.
  CDialog::OnOK();
}

namespace afx {

void InstallPrinterPropertiesPrompt() {
  if (!print::GetDocumentPrompt()) print::SetDocumentPrompt(PrinterPropertiesPrompt);
}

}  // namespace afx
