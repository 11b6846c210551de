// Dralen's settings dialog ("Setup"): the order server, the identity the driver speaks under,
// the paper widths, the image format, the paper surface and the image-enhancement option.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "afx/afxwin.h"
#include "afx/dialog.h"
#include "afx/keystate.h"
#include "dralen/dralen.h"
#include "framework/settingsdlg.h"
#include "win32/codepage.h"

namespace dralen {

namespace {

using pixdrop::kButton;
using pixdrop::kChild;
using pixdrop::kEdit;

// The caption and frame items carry 0xFFFF because no code looks them up. WS_GROUP on the BMP
// button opens the radio group and WS_GROUP on the surface list ends it, so the two automatic
// radio buttons clear each other and nothing else. The surface list must stay without CBS_SORT, as
// its positions are stored as indexes.
const DialogTemplate kSetup{
    IDD_SETUP,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    262,
    222,
    u"Setup",
    u"MS Sans Serif",
    8,
    {
        {u"BUTTON", u"Vrk", 0xFFFF, kChild | BS_GROUPBOX, 7, 7, 248, 64},
        {u"STATIC", u"&Host:", 0xFFFF, kChild, 14, 20, 36, 8},
        {u"EDIT", nullptr, IDC_HOST, kEdit, 54, 18, 100, 13},
        {u"STATIC", u"&Port:", 0xFFFF, kChild, 160, 20, 18, 8},
        {u"EDIT", nullptr, IDC_PORT, kEdit, 180, 18, 32, 13},
        {u"BUTTON", u"&Default", IDC_DEFAULT_PORT, kButton, 216, 17, 34, 14},
        {u"STATIC", u"Machine &Id:", 0xFFFF, kChild, 14, 37, 38, 8},
        {u"EDIT", nullptr, IDC_MACHINE_ID, kEdit, 54, 35, 40, 13},
        {u"STATIC", u"&Type:", 0xFFFF, kChild, 100, 37, 20, 8},
        {u"EDIT", nullptr, IDC_MACHINE_TYPE, kEdit, 122, 35, 40, 13},
        {u"BUTTON", u"&Default", IDC_DEFAULT_MACHINE, kButton, 216, 34, 34, 14},
        {u"STATIC", u"Dealer no:", 0xFFFF, kChild, 14, 54, 38, 8},
        {u"EDIT", nullptr, IDC_DEALER, kEdit, 54, 52, 70, 13},
        {u"BUTTON", u"Paper size(s) (inch)", 0xFFFF, kChild | BS_GROUPBOX, 7, 75, 248, 46},
        {u"STATIC", u"&Single:", 0xFFFF, kChild, 14, 88, 36, 8},
        {u"EDIT", nullptr, IDC_PAPER_WIDTH, kEdit, 54, 86, 40, 13},
        {u"STATIC", u"&Multiple:", 0xFFFF, kChild, 14, 104, 36, 8},
        {u"EDIT", nullptr, IDC_PAPER_WIDTHS, kEdit, 54, 102, 70, 13},
        {u"STATIC", u"(default size)", 0xFFFF, kChild, 100, 88, 100, 8},
        {u"STATIC", u"(in preference order, space separated)", 0xFFFF, kChild, 128, 104, 124, 8},
        {u"BUTTON", u"Bitmap type", 0xFFFF, kChild | BS_GROUPBOX, 7, 125, 120, 26},
        {u"BUTTON", u"&BMP", IDC_FORMAT_BMP, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 14, 136, 40, 10},
        {u"BUTTON", u"&JPEG", IDC_FORMAT_JPEG, kChild | BS_AUTORADIOBUTTON, 60, 136, 40, 10},
        {u"BUTTON", u"Sur&face", 0xFFFF, kChild | BS_GROUPBOX, 135, 125, 120, 26},
        {u"COMBOBOX", nullptr, IDC_SURFACE, kButton | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL, 142, 134, 106,
         120},
        {u"BUTTON", u"Image enhancement", 0xFFFF, kChild | BS_GROUPBOX, 7, 155, 248, 26},
        {u"BUTTON", u"Disable Lumarq", IDC_IMAGE_ENHANCEMENT, kButton | WS_GROUP | BS_AUTOCHECKBOX, 14, 166,
         120, 10},
        {u"BUTTON", u"OK", IDOK, kButton | WS_GROUP | BS_DEFPUSHBUTTON, 151, 200, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kButton, 205, 200, 50, 14},
    }};

// Settings hold text in the ANSI code page and the controls hold UTF-16, so field text is
// converted here on the way in and in ReadDialogText on the way out.
std::u16string DialogText(const std::string& text) { return win32::MultiByteToUtf16(text, CP_ACP); }

// The cut counts UTF-16 units before the conversion, so the result can have more than maxChars
// bytes where the code page uses several bytes for a character.
std::string ReadDialogText(const CWnd* dialog, UINT id, size_t maxChars = 255) {
  std::u16string text(dialog->GetDlgItemTextString(int(id)).GetString());
  if (text.size() > maxChars) text.resize(maxChars);
  return win32::Utf16ToMultiByte(text, CP_ACP);
}

void WriteDialogText(CWnd* dialog, UINT id, const std::string& text) {
  dialog->SetDlgItemText(int(id), DialogText(text).c_str());
}

// Text that is not a number reads as 0.
unsigned long ReadUnsigned(const CWnd* dialog, UINT id) {
  // Reading stops at the first character that is not a digit, so "5001 x" gives 5001. OnOK relies
  // on the 0 for empty or wordy text to refuse the field.
  return std::strtoul(ReadDialogText(dialog, id).c_str(), nullptr, 10);
}

// Fills its controls from the settings once and writes them back only in OnOK, after the last
// check has passed, so the settings are never half updated.
class CSettingsDlg : public CDialog {
 public:
  CSettingsDlg(DralenSettings& settings, CWnd* parent) : CDialog(IDD_SETUP, parent), m_settings(settings) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    const DralenSettings& s = m_settings;
    WriteDialogText(this, IDC_HOST, s.host);
    // The signed cast shows a port of 4294967295 as -1. On reading, strtoul wraps "-1" and the
    // cast in OnOK yields 4294967295 again.
    WriteDialogText(this, IDC_PORT, std::to_string(std::int32_t(s.port)));
    WriteDialogText(this, IDC_MACHINE_ID, std::to_string(s.machineId));
    WriteDialogText(this, IDC_MACHINE_TYPE, std::to_string(s.machineType));
    WriteDialogText(this, IDC_DEALER, s.dealerNumber);
    CheckDlgButton(IDC_FORMAT_JPEG, s.imageFormat != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_FORMAT_BMP, s.imageFormat != 0 ? BST_UNCHECKED : BST_CHECKED);
    // "%g" drops trailing zeros: 12.0 appears as "12" and 8.5 as "8.5".
    char width[64];
    std::snprintf(width, sizeof width, "%g", double(s.paperWidth));
    WriteDialogText(this, IDC_PAPER_WIDTH, width);
    WriteDialogText(this, IDC_PAPER_WIDTHS, WriteNumberList(s.paperWidths));
    CComboBox* surface = Surface();
    // Added in table order, so a position in the list is also the index into kPaperSurfaces.
    for (const char16_t* text : kPaperSurfaces) surface->AddString(text);
    // An index outside the list leaves nothing selected; OnOK then keeps the stored value.
    surface->SetCurSel(int(s.paperSurface));
    CheckDlgButton(IDC_IMAGE_ENHANCEMENT, s.imageEnhancement ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }

  // Checks the fields one by one and stops at the first bad one. Refuse then returns without
  // reaching CDialog::OnOK, so the dialog stays open and m_settings is unchanged.
  void OnOK() override {
    const std::string host = pixdrop::TrimBlanks(ReadDialogText(this, IDC_HOST));
    if (host.empty()) return Refuse(IDC_HOST);
    const unsigned long port = ReadUnsigned(this, IDC_PORT);
    if (port == 0) return Refuse(IDC_PORT);
    const unsigned long machineId = ReadUnsigned(this, IDC_MACHINE_ID);
    if (machineId == 0) return Refuse(IDC_MACHINE_ID);
    const unsigned long machineType = ReadUnsigned(this, IDC_MACHINE_TYPE);
    if (machineType == 0) return Refuse(IDC_MACHINE_TYPE);
    const std::string dealer = pixdrop::TrimBlanks(ReadDialogText(this, IDC_DEALER));
    // The length is counted in bytes after trimming: 12 pass, 13 are refused.
    if (dealer.empty() || dealer.size() > 12) return Refuse(IDC_DEALER);
    const double width = std::atof(ReadDialogText(this, IDC_PAPER_WIDTH).c_str());
    // Written as a negated comparison so that NaN, which atof returns for "nan", is refused
    // together with widths such as 0.5.
    if (!(width >= 1)) return Refuse(IDC_PAPER_WIDTH);

    DralenSettings& s = m_settings;
    // This list is optional: text without numbers simply gives an empty list, while "12 8.5" gives
    // two widths in that order.
    s.paperWidths = ReadNumberList(ReadDialogText(this, IDC_PAPER_WIDTHS));
    s.host = host;
    s.port = std::uint32_t(port);
    s.machineId = std::int32_t(machineId);
    s.machineType = std::int32_t(machineType);
    s.dealerNumber = dealer;
    s.imageFormat = IsDlgButtonChecked(IDC_FORMAT_JPEG) == BST_CHECKED ? 1 : 0;
    s.paperWidth = float(width);
    const int selected = Surface()->GetCurSel();
    // GetCurSel returns a negative value when nothing is selected, which must not be stored as an
    // index.
    if (selected >= 0) s.paperSurface = selected;
    s.imageEnhancement = IsDlgButtonChecked(IDC_IMAGE_ENHANCEMENT) == BST_CHECKED;
    // Comes last because it ends the modal loop with IDOK, the result RunSettingsDialog waits for.
    CDialog::OnOK();
  }

 protected:
  // The default buttons change only the text in the fields; the values count once OK is pressed.
  // They repeat the initial values in DralenSettings and have to be changed together with them.
  void OnDefaultPort() { WriteDialogText(this, IDC_PORT, "5001"); }
  void OnDefaultMachine() {
    WriteDialogText(this, IDC_MACHINE_ID, "200");
    WriteDialogText(this, IDC_MACHINE_TYPE, "122");
  }

 private:
  // Returns void so that OnOK can refuse and leave in one statement.
  void Refuse(UINT id) {
    MessageBeep(0);
    GotoDlgCtrl(GetDlgItem(int(id)));
  }
  CComboBox* Surface() { return static_cast<CComboBox*>(GetDlgItem(IDC_SURFACE)); }

  // Refers to the caller's object, which therefore has to outlive the dialog.
  DralenSettings& m_settings;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
ON_BN_CLICKED(IDC_DEFAULT_PORT, OnDefaultPort)
ON_BN_CLICKED(IDC_DEFAULT_MACHINE, OnDefaultMachine)
END_MESSAGE_MAP()

}  // namespace

// The dialog edits a copy, so Cancel leaves the caller's settings as they were. The registrar is
// declared before the dialog and so outlives it, because the dialog names its template only by
// identifier. A result other than IDOK, including a failure to open, counts as Cancel.
bool RunSettingsDialog(DralenSettings& settings, HWND parent) {
  DralenSettings copy = settings;
  DialogTemplateRegistrar templates({&kSetup});
  CSettingsDlg dialog(copy, parent ? CWnd::FromHandle(parent) : nullptr);
  if (dialog.DoModal() != IDOK) return false;
  settings = copy;
  return true;
}

}  // namespace dralen
