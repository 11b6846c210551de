/*
 * Builds the drivers' dialog templates and runs the two dialogs made from them. CSettingsDlg fills
 * its controls from m_settings; from then on the list box holds the papers, each line owning a
 * heap PaperSize through its item data, until OnOK copies them back. Adding and editing run a
 * CPaperDlg on a copy and put the accepted paper into the list with InsertLine. Handlers that
 * change the list or its selection finish with UpdateButtons, because the buttons' state depends
 * on the selected index.
 */
#include "framework/settingsdlg.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "afx/dialoghook.h"
#include "com/atlbase.h"
#include "framework/driverutil.h"
#include "win32/codepage.h"

namespace pixdrop {

namespace {

std::u16string Wide(const std::string& text) { return win32::MultiByteToUtf16(text, CP_ACP); }

// A negative maxChars means no limit. The limit counts UTF-16 units and is applied before the
// conversion to the ANSI code page.
std::string NarrowText(const CString& text, int maxChars) {
  std::u16string wide(text.GetString());
  if (maxChars >= 0 && int(wide.size()) > maxChars) wide.resize(size_t(maxChars));
  return win32::Utf16ToMultiByte(wide, CP_ACP);
}

// %g keeps six significant digits and drops trailing zeros, so 210.0 shows as 210 and 8.5 as 8.5.
std::string FormatNumber(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", double(value));
  return text;
}

}  // namespace

DialogTemplate MakePaperTemplate(UINT id, const char16_t* caption, const char16_t* nameLabel) {
  // Each label stands just before its edit box, so that its Alt key moves the focus there.
  // WS_GROUP on the inch button opens the radio group and WS_GROUP on OK closes it; without them
  // the two units would not exclude each other as a pair of their own.
  return DialogTemplate{
      id,
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
      0,
      0,
      174,
      77,
      caption,
      u"MS Sans Serif",
      8,
      {
          {u"STATIC", nameLabel, 0xFFFF, kChild, 7, 9, 30, 8},
          {u"EDIT", nullptr, IDC_PAPER_NAME, kEdit, 40, 7, 127, 13},
          {u"STATIC", u"&Size:", 0xFFFF, kChild, 7, 27, 30, 8},
          {u"EDIT", nullptr, IDC_PAPER_WIDTH, kEdit | ES_RIGHT, 40, 25, 50, 13},
          {u"STATIC", u"x", 0xFFFF, kChild, 94, 27, 8, 8},
          {u"EDIT", nullptr, IDC_PAPER_HEIGHT, kEdit | ES_RIGHT, 104, 25, 50, 13},
          {u"BUTTON", u"&inch", IDC_PAPER_INCH, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 40, 43, 40, 10},
          {u"BUTTON", u"&mm", IDC_PAPER_MM, kChild | BS_AUTORADIOBUTTON, 84, 43, 40, 10},
          {u"BUTTON", u"OK", IDOK, kButton | WS_GROUP | BS_DEFPUSHBUTTON, 63, 56, 50, 14},
          {u"BUTTON", u"Cancel", IDCANCEL, kButton, 117, 56, 50, 14},
      }};
}

DialogTemplate MakeSettingsTemplate(short width, short height, std::initializer_list<DialogItems> pieces) {
  DialogTemplate settings{IDD_DRIVER_SETTINGS,
                          WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                          0,
                          0,
                          width,
                          height,
                          u"Setup",
                          u"MS Sans Serif",
                          8,
                          {}};
  for (const DialogItems& piece : pieces)
    settings.items.insert(settings.items.end(), piece.begin(), piece.end());
  return settings;
}

DialogItems PathsGroup(const char16_t* firstLabel, short groupHeight) {
  return {
      {u"BUTTON", u"Paths", 0xFFFF, kChild | BS_GROUPBOX, 7, 7, 230, groupHeight},
      {u"STATIC", firstLabel, 0xFFFF, kChild, 14, 21, 40, 8},
      {u"EDIT", nullptr, IDC_FOLDER, kEdit, 58, 19, 152, 13},
      {u"BUTTON", u"...", IDC_FOLDER_BROWSE, kButton, 213, 19, 17, 13},
      {u"STATIC", u"&Bitmaps:", 0xFFFF, kChild, 14, 37, 40, 8},
      {u"EDIT", nullptr, IDC_FOLDER2, kEdit, 58, 35, 152, 13},
      {u"BUTTON", u"...", IDC_FOLDER2_BROWSE, kButton, 213, 35, 17, 13},
  };
}

DialogItems FormatGroup(short top, short width, const char16_t* tiffLabel, const char16_t* bmpLabel,
                        UINT bmpRadio, UINT dpiBox) {
  // With top 60 and width 230 the radios sit at y 73 and the resolution box at x 172; being 58
  // wide it ends at 230, 7 units inside the group's right edge at 237. Its height of 60 includes
  // the list that drops down. WS_GROUP on the DPI label ends the radio group.
  const short row = short(top + 13);
  return {
      {u"BUTTON", u"Bitmap format", 0xFFFF, kChild | BS_GROUPBOX, 7, top, width, 30},
      {u"BUTTON", u"&JPEG", IDC_FORMAT_JPEG, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 14, row, 36, 10},
      {u"BUTTON", tiffLabel, IDC_FORMAT_TIFF, kChild | BS_AUTORADIOBUTTON, 54, row, 36, 10},
      {u"BUTTON", bmpLabel, bmpRadio, kChild | BS_AUTORADIOBUTTON, 94, row, 36, 10},
      {u"STATIC", u"&DPI:", 0xFFFF, kChild | WS_GROUP, short(width - 80), row, 20, 8},
      {u"COMBOBOX", nullptr, dpiBox, kButton | CBS_DROPDOWN | WS_VSCROLL, short(width - 58), short(top + 11),
       58, 60},
  };
}

DialogItems PaperGroup(const char16_t* caption, short top, short width, short height, short listHeight) {
  // With width 230 the buttons start at x 180 and the list, 160 wide from x 14, ends at 174. The
  // arrow row ends at top + 78, so height must be larger than that for the frame to enclose it.
  // LBS_NOTIFY is what makes the list report selection changes and double clicks.
  const short buttons = short(width - 50);
  const short row = short(top + 13);
  return {
      {u"BUTTON", caption, 0xFFFF, kChild | BS_GROUPBOX, 7, top, width, height},
      {u"LISTBOX", nullptr, IDC_PAPER_LIST, kButton | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 14, row,
       short(width - 70), listHeight},
      {u"BUTTON", u"&Add ...", IDC_PAPER_ADD, kButton, buttons, row, 50, 14},
      {u"BUTTON", u"&Edit ...", IDC_PAPER_EDIT, kButton, buttons, short(row + 17), 50, 14},
      {u"BUTTON", u"&Remove", IDC_PAPER_REMOVE, kButton, buttons, short(row + 34), 50, 14},
      {u"BUTTON", u"\u25b2", IDC_PAPER_UP, kButton, buttons, short(row + 51), 24, 14},
      {u"BUTTON", u"\u25bc", IDC_PAPER_DOWN, kButton, short(buttons + 26), short(row + 51), 24, 14},
  };
}

DialogItems OkCancelButtons(short dialogWidth, short top) {
  // For a dialogWidth of 244, OK starts at 133 and Cancel at 187, which ends 7 units from the
  // right edge.
  return {
      {u"BUTTON", u"OK", IDOK, kButton | BS_DEFPUSHBUTTON, short(dialogWidth - 111), top, 50, 14},
      {u"BUTTON", u"Cancel", IDCANCEL, kButton, short(dialogWidth - 57), top, 50, 14},
  };
}

ScopedDialogTemplates::ScopedDialogTemplates(std::initializer_list<const DialogTemplate*> templates)
    : m_registrar(DriverModule(), templates) {}

// ---- paper dialog ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPaperDlg, CDialog)
ON_EN_CHANGE(IDC_PAPER_NAME, Validate)
ON_EN_CHANGE(IDC_PAPER_WIDTH, Validate)
ON_EN_CHANGE(IDC_PAPER_HEIGHT, Validate)
END_MESSAGE_MAP()

CPaperDlg::CPaperDlg(UINT templateId, const PaperSize& paper, CWnd* parent)
    : CDialog(templateId, parent), m_paper(paper), m_new(paper.name.empty()) {}

BOOL CPaperDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_PAPER_NAME, Wide(m_paper.name).c_str());
  CheckDlgButton(m_paper.metric ? IDC_PAPER_MM : IDC_PAPER_INCH, BST_CHECKED);
  // CheckDlgButton does not clear the other radio of a pair, so both are set.
  CheckDlgButton(m_paper.metric ? IDC_PAPER_INCH : IDC_PAPER_MM, BST_UNCHECKED);
  // A new paper shows empty boxes rather than zeros.
  if (m_paper.width != 0) SetDlgItemText(IDC_PAPER_WIDTH, Wide(FormatNumber(m_paper.width)).c_str());
  if (m_paper.height != 0) SetDlgItemText(IDC_PAPER_HEIGHT, Wide(FormatNumber(m_paper.height)).c_str());
  // A paper without a name or size starts with OK disabled; later calls come from the edit boxes'
  // change messages.
  Validate();
  return TRUE;
}

// Lets OK be pressed only with a name and two positive sizes. atof stops at the first character
// that is not part of a number and gives 0 when there is none, so "abc" or an empty box disables
// OK while "8.5in" counts as 8.5.
void CPaperDlg::Validate() {
  CWnd* ok = GetDlgItem(IDOK);
  if (!ok) return;
  const bool named = !GetDlgItemTextString(IDC_PAPER_NAME).IsEmpty();
  const double width = std::atof(NarrowText(GetDlgItemTextString(IDC_PAPER_WIDTH), -1).c_str());
  const double height = std::atof(NarrowText(GetDlgItemTextString(IDC_PAPER_HEIGHT), -1).c_str());
  ok->EnableWindow(named && width > 0 && height > 0);
}

void CPaperDlg::OnOK() {
  m_paper.name = NarrowText(GetDlgItemTextString(IDC_PAPER_NAME), 255);
  m_paper.width = float(std::atof(NarrowText(GetDlgItemTextString(IDC_PAPER_WIDTH), -1).c_str()));
  m_paper.height = float(std::atof(NarrowText(GetDlgItemTextString(IDC_PAPER_HEIGHT), -1).c_str()));
  m_paper.metric = IsDlgButtonChecked(IDC_PAPER_MM) == BST_CHECKED;
  // Only a new paper sets the unit the next one starts with; editing an existing paper leaves it
  // alone.
  if (m_new) NewUnits() = m_paper.metric;
  EndDialog(IDOK);
}

// ---- settings dialog -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
ON_BN_CLICKED(IDC_PAPER_ADD, OnAdd)
ON_BN_CLICKED(IDC_PAPER_EDIT, OnEdit)
ON_BN_CLICKED(IDC_PAPER_REMOVE, OnRemove)
ON_BN_CLICKED(IDC_PAPER_UP, OnUp)
ON_BN_CLICKED(IDC_PAPER_DOWN, OnDown)
ON_BN_CLICKED(IDC_FOLDER_BROWSE, OnBrowseFolder)
ON_BN_CLICKED(IDC_FOLDER2_BROWSE, OnBrowseFolder2)
ON_LBN_SELCHANGE(IDC_PAPER_LIST, OnSelChange)
ON_LBN_DBLCLK(IDC_PAPER_LIST, OnEdit)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSettingsDlg::CSettingsDlg(const SettingsDialogControls& controls, DriverSettings& settings, CWnd* parent)
    : CDialog(IDD_DRIVER_SETTINGS, parent), m_controls(controls), m_settings(settings) {}

CListBox* CSettingsDlg::List() const { return static_cast<CListBox*>(GetDlgItem(IDC_PAPER_LIST)); }

void CSettingsDlg::SetText(UINT id, const std::string& text) { SetDlgItemText(int(id), Wide(text).c_str()); }

std::string CSettingsDlg::GetText(UINT id, int maxChars) const {
  return NarrowText(GetDlgItemTextString(int(id)), maxChars);
}

BOOL CSettingsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const UINT format = m_settings.imageFormat == 1   ? IDC_FORMAT_TIFF
                      : m_settings.imageFormat == 2 ? m_controls.bmpRadio
                                                    : IDC_FORMAT_JPEG;
  for (UINT radio : {UINT(IDC_FORMAT_JPEG), UINT(IDC_FORMAT_TIFF), m_controls.bmpRadio})
    Check(radio, radio == format);
  // The resolution is set as text, so a value outside the offered list, such as 600, is shown as
  // well.
  SetText(m_controls.dpiBox, std::to_string(m_settings.dpi));
  if (m_controls.dpiEditable) {
    if (auto* box = static_cast<CComboBox*>(GetDlgItem(int(m_controls.dpiBox))))
      for (const char16_t* dpi : {u"75", u"150", u"300", u"400"}) box->AddString(dpi);
  } else if (CWnd* box = GetDlgItem(int(m_controls.dpiBox))) {
    // A disabled box still gives its text, so OnOK reads the same resolution back.
    box->EnableWindow(FALSE);
  }
  for (const PaperSize& paper : m_settings.papers) InsertLine(-1, paper);
  InitDriverControls();
  UpdateButtons();
  return TRUE;
}

// Adds a line for a copy of paper and returns its index; an index of -1 appends. The line owns the
// copy, so code that deletes a line must also delete its PaperSize or hand it to another line.
int CSettingsDlg::InsertLine(int index, const PaperSize& paper) {
  CListBox* list = List();
  const int at = list->InsertString(index, PaperLineText(paper).c_str());
  list->SetItemData(at, reinterpret_cast<DWORD_PTR>(new PaperSize(paper)));
  return at;
}

void CSettingsDlg::OnDestroy() {
  // Child windows still exist while their parent handles WM_DESTROY, so the list can be walked
  // here to free the papers. This serves OK and Cancel alike.
  if (CListBox* list = List())
    for (int i = 0; i < list->GetCount(); ++i) delete reinterpret_cast<PaperSize*>(list->GetItemData(i));
  CDialog::OnDestroy();
}

// GetCurSel gives -1 without a selection, which disables all four buttons. With three papers and
// the first selected, index 0, up is disabled and down enabled; at index 2 it is the other way
// round.
void CSettingsDlg::UpdateButtons() {
  CListBox* list = List();
  const int selected = list->GetCurSel();
  const int count = list->GetCount();
  auto enable = [&](UINT id, bool on) {
    if (CWnd* button = GetDlgItem(int(id))) button->EnableWindow(on);
  };
  enable(IDC_PAPER_REMOVE, selected >= 0);
  enable(IDC_PAPER_EDIT, selected >= 0);
  enable(IDC_PAPER_UP, selected > 0);
  enable(IDC_PAPER_DOWN, selected >= 0 && selected < count - 1);
}

void CSettingsDlg::OnAdd() {
  PaperSize fresh;
  fresh.metric = NewUnits();
  CPaperDlg dialog(m_controls.paperTemplate, fresh, this);
  if (dialog.DoModal() != IDOK) return;
  List()->SetCurSel(InsertLine(-1, dialog.m_paper));
  UpdateButtons();
}

void CSettingsDlg::OnEdit() {
  CListBox* list = List();
  const int selected = list->GetCurSel();
  // Edit is disabled without a selection, but a double click on the list arrives here too.
  if (selected < 0) return;
  auto* paper = reinterpret_cast<PaperSize*>(list->GetItemData(selected));
  CPaperDlg dialog(m_controls.paperTemplate, *paper, this);
  if (dialog.DoModal() != IDOK) return;
  // The dialog holds its own copy, so the old line and its paper can go before the new one takes
  // the same index.
  list->DeleteString(UINT(selected));
  delete paper;
  list->SetCurSel(InsertLine(selected, dialog.m_paper));
  UpdateButtons();
}

void CSettingsDlg::OnRemove() {
  CListBox* list = List();
  const int selected = list->GetCurSel();
  if (selected < 0) return;
  delete reinterpret_cast<PaperSize*>(list->GetItemData(selected));
  list->DeleteString(UINT(selected));
  list->SetCurSel(-1);
  UpdateButtons();
}

// Exchanges two lines, where a must be the smaller index. The texts are made anew, while the
// PaperSize objects only change lines, so nothing is allocated or freed.
void CSettingsDlg::SwapLines(int a, int b) {
  CListBox* list = List();
  auto* upper = reinterpret_cast<PaperSize*>(list->GetItemData(a));
  auto* lower = reinterpret_cast<PaperSize*>(list->GetItemData(b));
  // The lower line goes first, because deleting a would shift b to b - 1.
  list->DeleteString(UINT(b));
  list->DeleteString(UINT(a));
  list->InsertString(a, PaperLineText(*lower).c_str());
  list->SetItemData(a, reinterpret_cast<DWORD_PTR>(lower));
  list->InsertString(b, PaperLineText(*upper).c_str());
  list->SetItemData(b, reinterpret_cast<DWORD_PTR>(upper));
}

void CSettingsDlg::OnUp() {
  const int selected = List()->GetCurSel();
  if (selected <= 0) return;
  SwapLines(selected - 1, selected);
  // The selection follows the paper, so repeated clicks carry it further up.
  List()->SetCurSel(selected - 1);
  UpdateButtons();
}

void CSettingsDlg::OnDown() {
  const int selected = List()->GetCurSel();
  if (selected < 0 || selected >= List()->GetCount() - 1) return;
  SwapLines(selected, selected + 1);
  List()->SetCurSel(selected + 1);
  UpdateButtons();
}

// The chosen folder goes only into the edit box; keeping it is left to the derived dialog's
// ReadDriverControls. A cancelled or empty choice leaves the text as it was.
void CSettingsDlg::Browse(UINT editId) {
  const auto chosen = AfxBrowseForFolder(m_hWnd, GetDlgItemTextString(int(editId)).GetString(), u"");
  if (chosen && !chosen->empty()) SetDlgItemText(int(editId), chosen->c_str());
}

void CSettingsDlg::OnOK() {
  const UINT format = Checked(IDC_FORMAT_TIFF) ? 1 : Checked(m_controls.bmpRadio) ? 2 : 0;
  m_settings.imageFormat = LONG(format);
  m_settings.dpi = LONG(std::strtol(GetText(m_controls.dpiBox, -1).c_str(), nullptr, 10));
  // The list alone knows of additions, edits and moves, so the papers are rebuilt from it in its
  // order. They are copied by value because OnDestroy frees the originals.
  m_settings.papers.clear();
  CListBox* list = List();
  for (int i = 0; i < list->GetCount(); ++i)
    m_settings.papers.push_back(*reinterpret_cast<PaperSize*>(list->GetItemData(i)));
  ReadDriverControls();
  EndDialog(IDOK);
}

// Blanks inside the text stay: "  a b\t" gives "a b". A text of nothing but blanks gives an empty
// string.
std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace pixdrop
