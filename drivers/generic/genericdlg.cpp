// Generic's settings dialog: output folder, three folder levels, the format template, the
// file-name part, JPEG or TIFF, the resolution and the two copy flags. The JPEG quality, colour
// profile and sharpening pass through unchanged.
#include <cstdlib>

#include "afx/afxwin.h"
#include "afx/dialog.h"
#include "afx/dialoghook.h"
#include "framework/driverutil.h"
#include "framework/settingsdlg.h"
#include "generic/generic.h"
#include "win32/codepage.h"

namespace generic {

namespace {

// IDD_GENERIC_SETUP and IDC_BROWSE are both 202 without clashing, as one names a dialog template
// and the other a control inside it.
enum : UINT {
  IDD_GENERIC_SETUP = 202,
  IDC_PATH = 201,
  IDC_BROWSE = 202,
  IDC_JPEG = 203,
  IDC_TIFF = 204,
  IDC_DPI = 205,
  IDC_FOLDER1 = 206,
  IDC_FOLDER2 = 207,
  IDC_FOLDER3 = 208,
  IDC_FILENAME = 210,
  IDC_FORMAT = 211,
  IDC_FILE_COPIES = 221,
  IDC_OMIT_ONE_COPY = 222,
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kButton = kChild | WS_TABSTOP;
// CBS_DROPDOWN leaves the text part editable, so the user can type a value that is in no list.
// OnOK therefore works from the text shown, not from the list position.
constexpr DWORD kDropDown = kButton | CBS_DROPDOWN | WS_VSCROLL;

// Labels and frames carry 0xFFFF because no code looks them up. WS_GROUP on the JPEG button opens
// the radio group and WS_GROUP on the DPI label closes it; without the pair, the automatic radio
// buttons would not switch each other off correctly. Only the DPI box sorts its entries, so the
// other boxes keep the order of their tables.
const DialogTemplate kSetup{
    IDD_GENERIC_SETUP,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    245,
    261,
    u"Setup",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"Path:", 0xFFFF, kChild, 7, 9, 30, 8},
        {u"EDIT", nullptr, IDC_PATH, kEdit, 40, 7, 172, 13},
        {u"BUTTON", u"...", IDC_BROWSE, kButton, 216, 7, 22, 13},
        {u"STATIC", u"Path and filename is formed by combining:", 0xFFFF, kChild, 7, 27, 231, 8},
        {u"STATIC", u"{Folder 1}{Folder 2}{Folder 3}{Format}{Filename}.ext", 0xFFFF, kChild, 7, 38, 231, 8},
        {u"BUTTON", u"Folder tree name", 0xFFFF, kChild | BS_GROUPBOX, 7, 51, 231, 62},
        {u"STATIC", u"Folder 1:", 0xFFFF, kChild, 14, 65, 40, 8},
        {u"COMBOBOX", nullptr, IDC_FOLDER1, kDropDown, 60, 63, 100, 80},
        {u"STATIC", u"Folder 2:", 0xFFFF, kChild, 14, 80, 40, 8},
        {u"COMBOBOX", nullptr, IDC_FOLDER2, kDropDown, 60, 78, 100, 80},
        {u"STATIC", u"Folder 3:", 0xFFFF, kChild, 14, 95, 40, 8},
        {u"COMBOBOX", nullptr, IDC_FOLDER3, kDropDown, 60, 93, 100, 80},
        {u"STATIC", u"Format:", 0xFFFF, kChild, 7, 121, 40, 8},
        {u"EDIT", nullptr, IDC_FORMAT, kEdit, 60, 119, 178, 13},
        {u"STATIC", u"(can contain @codes and slashes)", 0xFFFF, kChild, 60, 134, 178, 8},
        {u"STATIC", u"Filename:", 0xFFFF, kChild, 7, 149, 40, 8},
        {u"COMBOBOX", nullptr, IDC_FILENAME, kDropDown, 60, 147, 100, 80},
        {u"BUTTON", u"Bitmap format", 0xFFFF, kChild | BS_GROUPBOX, 7, 166, 231, 30},
        {u"BUTTON", u"&JPEG", IDC_JPEG, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 14, 179, 40, 10},
        {u"BUTTON", u"&TIFF", IDC_TIFF, kChild | BS_AUTORADIOBUTTON, 58, 179, 40, 10},
        {u"STATIC", u"&DPI:", 0xFFFF, kChild | WS_GROUP, 150, 179, 20, 8},
        {u"COMBOBOX", nullptr, IDC_DPI, kDropDown | CBS_SORT, 174, 177, 58, 60},
        {u"BUTTON", u"Make copies of file for multiple copies", IDC_FILE_COPIES, kButton | BS_AUTOCHECKBOX, 7,
         203, 231, 10},
        {u"BUTTON", u"&Omit unnecessary (copies) from filenames", IDC_OMIT_ONE_COPY,
         kButton | BS_AUTOCHECKBOX, 7, 217, 231, 10},
        {u"BUTTON", u"OK", IDOK, kButton | WS_GROUP | BS_DEFPUSHBUTTON, 134, 240, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kButton, 188, 240, 50, 14},
    }};

// One choice of a combo box: the text shown and the settings value that Fill stores with it as
// item data. The tables can be reordered freely, since no code treats a list position as a value.
struct Entry {
  const char16_t* text;
  LONG value;
};
const Entry kFolderParts[] = {{u"[none]", fpNone},
                              {u"random number", fpRandom},
                              {u"job name", fpJobName},
                              {u"order name", fpOrderName},
                              {u"page size", fpPageSize}};
// The blank entry has the value -1, the same number the combo box uses for "no selection".
// Selected keeps the two apart by testing the position, never the value.
const Entry kFileNameParts[] = {{u"[blank]", fnBlank},
                                {u"random number", fnRandom},
                                {u"page description", fnDescription},
                                {u"page number", fnPageNumber}};

std::u16string Wide(const std::string& text) { return win32::MultiByteToUtf16(text, CP_ACP); }

// The limit counts UTF-16 units before conversion, so in a multi-byte code page the result can
// hold more bytes than maxChars.
std::string Narrow(const CString& text, size_t maxChars) {
  std::u16string wide(text.GetString());
  if (wide.size() > maxChars) wide.resize(maxChars);
  return win32::Utf16ToMultiByte(wide, CP_ACP);
}

// Edits the record behind m_s in place: OnInitDialog copies it into the controls and OnOK copies
// the controls back. Nothing is written before OK, and the record must outlive the dialog.
class CSettingsDlg : public CDialog {
 public:
  CSettingsDlg(GenericSettings& settings, CWnd* parent) : CDialog(IDD_GENERIC_SETUP, parent), m_s(settings) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_PATH, Wide(m_s.path).c_str());
    // Any format other than 1 shows as JPEG, and OnOK then stores it as 0. A record with
    // imageFormat 7 therefore comes back as 0 after OK.
    CheckDlgButton(IDC_TIFF, m_s.imageFormat == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_JPEG, m_s.imageFormat == 1 ? BST_UNCHECKED : BST_CHECKED);
    // The list first: a combo box that gets its first entry selects it, text included.
    if (CComboBox* dpi = Combo(IDC_DPI)) {
      for (const char16_t* entry : {u"150", u"200", u"300", u"400"}) dpi->AddString(entry);
      dpi->SetCurSel(-1);
    }
    // The resolution goes in as text because it need not be in the list: the default of 250 is not
    // among the four entries.
    SetDlgItemText(IDC_DPI, Wide(std::to_string(m_s.dpi)).c_str());
    const UINT levels[3] = {IDC_FOLDER1, IDC_FOLDER2, IDC_FOLDER3};
    // A stored value that is in no table leaves its box without a selection; OK then stores the
    // fallback that OnOK passes to Selected.
    for (int i = 0; i < 3; ++i) Fill(levels[i], kFolderParts, m_s.folderParts[i]);
    Fill(IDC_FILENAME, kFileNameParts, m_s.fileNamePart);
    SetDlgItemText(IDC_FORMAT, Wide(m_s.formatTemplate).c_str());
    CheckDlgButton(IDC_FILE_COPIES, m_s.toFileCopies ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_OMIT_ONE_COPY, m_s.omitOneCopy ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }

  // Reads each control while the window still exists and ends the dialog last.
  // RunGenericSettingsDialog takes over the record only when it sees the IDOK given here.
  void OnOK() override {
    m_s.path = Narrow(GetDlgItemTextString(IDC_PATH), 259);
    const UINT levels[3] = {IDC_FOLDER1, IDC_FOLDER2, IDC_FOLDER3};
    for (int i = 0; i < 3; ++i) m_s.folderParts[i] = Selected(levels[i], fpNone);
    // The fallback differs from the folder levels: an unknown folder entry drops that level, while
    // an unknown file-name entry gives random digits, so the name part does not end up blank.
    m_s.fileNamePart = Selected(IDC_FILENAME, fnRandom);
    m_s.formatTemplate = Narrow(GetDlgItemTextString(IDC_FORMAT), 255);
    m_s.imageFormat = IsDlgButtonChecked(IDC_TIFF) == BST_CHECKED ? 1 : 0;
    // Reads the leading digits and ignores what follows: "300 dpi" gives 300, and text that starts
    // with no number gives 0.
    m_s.dpi = LONG(std::strtol(Narrow(GetDlgItemTextString(IDC_DPI), 255).c_str(), nullptr, 10));
    m_s.toFileCopies = IsDlgButtonChecked(IDC_FILE_COPIES) == BST_CHECKED ? 1 : 0;
    m_s.omitOneCopy = IsDlgButtonChecked(IDC_OMIT_ONE_COPY) == BST_CHECKED ? 1 : 0;
    EndDialog(IDOK);
  }

 private:
  CComboBox* Combo(UINT id) const { return static_cast<CComboBox*>(GetDlgItem(int(id))); }

  // Adds the table's entries and selects the one whose value matches. The array reference lets the
  // compiler supply N, so a longer table needs no change here. The remembered position stays right
  // because the boxes filled here do not sort and later entries go behind it.
  template <size_t N>
  void Fill(UINT id, const Entry (&entries)[N], LONG value) {
    CComboBox* box = Combo(id);
    if (!box) return;
    int selected = -1;
    for (const Entry& entry : entries) {
      const int at = box->AddString(entry.text);
      // The cast through intptr_t keeps the sign, so fnBlank (-1) is widened here and comes back
      // as -1 when Selected narrows it to LONG.
      box->SetItemData(at, DWORD_PTR(intptr_t(entry.value)));
      if (entry.value == value) selected = at;
    }
    box->SetCurSel(selected);
  }

  // The entry whose text the box shows; typed text that names no entry selects nothing.
  LONG Selected(UINT id, LONG none) const {
    CComboBox* box = Combo(id);
    if (!box) return none;
    const CString text = GetDlgItemTextString(int(id));
    // The start position -1 makes the search cover the list from its first entry. Empty text skips
    // the search and counts as no entry.
    const int at = text.IsEmpty() ? -1 : box->FindStringExact(-1, text.GetString());
    return at < 0 ? none : LONG(intptr_t(box->GetItemData(at)));
  }

  // Changes only the text in the path box; the setting itself follows at OK. A cancelled or empty
  // choice leaves the typed path as it was.
  void OnBrowse() {
    const auto chosen = AfxBrowseForFolder(m_hWnd, GetDlgItemTextString(IDC_PATH).GetString(), u"");
    if (chosen && !chosen->empty()) SetDlgItemText(IDC_PATH, chosen->c_str());
  }

  GenericSettings& m_s;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
END_MESSAGE_MAP()

}  // namespace

// The dialog edits a copy, so Cancel leaves the caller's settings untouched. Fields without a
// control keep their values because the copy starts from the full record.
bool RunGenericSettingsDialog(GenericSettings& settings, HWND parent) {
  GenericSettings copy = settings;
  // CSettingsDlg hands its base class only the template's number, so the registration has to stay
  // alive until DoModal returns. As a local declared before the dialog, it does.
  pixdrop::ScopedDialogTemplates registered({&kSetup});
  CSettingsDlg dialog(copy, parent ? CWnd::FromHandle(parent) : nullptr);
  if (dialog.DoModal() != IDOK) return false;
  settings = copy;
  return true;
}

}  // namespace generic
