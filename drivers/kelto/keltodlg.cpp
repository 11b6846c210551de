// Kelto's settings dialog: the JDS and image folders, the class's two resolutions, TIFF or
// JPEG, back-print and the loaded paper size.
#include <cstdio>
#include <cstdlib>

#include "afx/dialoghook.h"
#include "framework/settingsdlg.h"
#include "kelto/kelto.h"
#include "win32/codepage.h"

using namespace pixdrop;

namespace {

enum : UINT {
  IDC_JDS = 201,
  IDC_JDS_BROWSE = 202,
  IDC_IMAGES = 203,
  IDC_IMAGES_BROWSE = 204,
  IDC_LOW = 205,
  IDC_HIGH = 206,
  IDC_PAPER = 207,
  IDC_TIFF = 208,
  IDC_JPEG = 209,
  IDC_BACKPRINT = 210,
};

// WS_GROUP on the first radio of each pair keeps resolution and bitmap type apart; without it on
// TIFF, a click there would clear the resolution. The two resolution labels are placeholders that
// OnInitDialog overwrites. The paper box has no CBS_SORT, because sorted as text "10.0" would come
// before "8.0".
const DialogTemplate kSettings{
    IDD_DRIVER_SETTINGS,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    252,
    122,
    u"Setup",
    u"MS Sans Serif",
    8,
    {
        {u"BUTTON", u"Paths", 0xFFFF, kChild | BS_GROUPBOX, 7, 7, 238, 48},
        {u"STATIC", u"JDS &Files:", 0xFFFF, kChild, 14, 21, 40, 8},
        {u"EDIT", nullptr, IDC_JDS, kEdit, 58, 19, 160, 13},
        {u"BUTTON", u"...", IDC_JDS_BROWSE, kButton, 221, 19, 17, 13},
        {u"STATIC", u"&Bitmaps:", 0xFFFF, kChild, 14, 37, 40, 8},
        {u"EDIT", nullptr, IDC_IMAGES, kEdit, 58, 35, 160, 13},
        {u"BUTTON", u"...", IDC_IMAGES_BROWSE, kButton, 221, 35, 17, 13},
        {u"BUTTON", u"Resolution", 0xFFFF, kChild | BS_GROUPBOX, 7, 59, 80, 40},
        {u"BUTTON", u"&low dpi", IDC_LOW, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 14, 71, 66, 10},
        {u"BUTTON", u"&high dpi", IDC_HIGH, kChild | BS_AUTORADIOBUTTON, 14, 84, 66, 10},
        {u"BUTTON", u"Bitmap type", 0xFFFF, kChild | BS_GROUPBOX, 93, 59, 70, 40},
        {u"BUTTON", u"&TIFF", IDC_TIFF, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 100, 71, 56, 10},
        {u"BUTTON", u"&JPEG", IDC_JPEG, kChild | BS_AUTORADIOBUTTON, 100, 84, 56, 10},
        {u"BUTTON", u"Back&print on", IDC_BACKPRINT, kButton | WS_GROUP | BS_AUTOCHECKBOX, 170, 63, 75, 10},
        {u"STATIC", u"Loaded paper &size:", 0xFFFF, kChild, 7, 106, 64, 8},
        {u"COMBOBOX", nullptr, IDC_PAPER, kButton | CBS_DROPDOWN | WS_VSCROLL, 74, 104, 40, 60},
        {u"STATIC", u"inch", 0xFFFF, kChild, 118, 106, 20, 8},
        {u"BUTTON", u"OK", IDOK, kButton | WS_GROUP | BS_DEFPUSHBUTTON, 141, 101, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kButton, 195, 101, 50, 14},
    }};

// The settings hold text in the ANSI code page; Text makes the opposite conversion when the boxes
// are read.
std::u16string Wide(const std::string& text) { return win32::MultiByteToUtf16(text, CP_ACP); }

// Shows and changes the settings object it is given by reference. Nothing is written to it before
// OnOK, so Cancel leaves it untouched.
class CKeltoSettingsDlg : public CDialog {
 public:
  CKeltoSettingsDlg(kelto::KeltoSettings& settings, kelto::Resolutions resolutions, CWnd* parent)
      : CDialog(IDD_DRIVER_SETTINGS, parent), m_settings(settings), m_resolutions(resolutions) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetDlgItemText(int(IDC_JDS), Wide(m_settings.pathJds).c_str());
    SetDlgItemText(int(IDC_IMAGES), Wide(m_settings.pathImages).c_str());
    char text[64];
    std::snprintf(text, sizeof text, "%d dpi", int(m_resolutions.low));
    SetDlgItemText(int(IDC_LOW), Wide(text).c_str());
    std::snprintf(text, sizeof text, "%d dpi", int(m_resolutions.high));
    SetDlgItemText(int(IDC_HIGH), Wide(text).c_str());
    // A stored resolution that is neither of the class's two shows as the low one, and OK then
    // stores that: 300 with a choice of 200 and 400 becomes 200.
    const bool high = m_settings.dpi == m_resolutions.high;
    CheckDlgButton(int(IDC_HIGH), high ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(int(IDC_LOW), high ? BST_UNCHECKED : BST_CHECKED);
    const bool jpeg = m_settings.imageFormat == 1;
    CheckDlgButton(int(IDC_JPEG), jpeg ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(int(IDC_TIFF), jpeg ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(int(IDC_BACKPRINT), m_settings.backprintOn ? BST_CHECKED : BST_UNCHECKED);
    if (auto* paper = static_cast<CComboBox*>(GetDlgItem(int(IDC_PAPER))))
      for (const char16_t* size : {u"8.0", u"10.0", u"12.0"}) paper->AddString(size);
    // One decimal matches the spelling of the list entries, so 12 shows as "12.0". A finer size is
    // rounded for display, and OK reads back what is shown: 8.27 becomes 8.3.
    std::snprintf(text, sizeof text, "%.1f", double(m_settings.paperSize));
    SetDlgItemText(int(IDC_PAPER), Wide(text).c_str());
    return TRUE;
  }

  // Reads the boxes back into the settings. Each pair of radios is judged by one button, so high
  // or JPEG must be checked to count, and otherwise low or TIFF is stored.
  void OnOK() override {
    m_settings.pathJds = Text(IDC_JDS, 260);
    m_settings.pathImages = Text(IDC_IMAGES, 260);
    m_settings.dpi =
        IsDlgButtonChecked(int(IDC_HIGH)) == BST_CHECKED ? m_resolutions.high : m_resolutions.low;
    m_settings.imageFormat = IsDlgButtonChecked(int(IDC_JPEG)) == BST_CHECKED ? 1 : 0;
    m_settings.backprintOn = IsDlgButtonChecked(int(IDC_BACKPRINT)) == BST_CHECKED;
    m_settings.paperSize = float(std::atof(Text(IDC_PAPER, 64).c_str()));
    EndDialog(IDOK);
  }

 private:
  // Cuts the text while it is still UTF-16, so the limit counts UTF-16 units and not the bytes of
  // the converted string, which can be more in a double-byte code page.
  std::string Text(UINT id, size_t maxChars) const {
    std::u16string wide(GetDlgItemTextString(int(id)).GetString());
    if (wide.size() > maxChars) wide.resize(maxChars);
    return win32::Utf16ToMultiByte(wide, CP_ACP);
  }
  // Opens the folder picker with the box's current text. A cancelled or empty choice leaves the
  // box alone, and a chosen folder reaches the settings when OK reads the box.
  void Browse(UINT editId) {
    const auto chosen = AfxBrowseForFolder(m_hWnd, GetDlgItemTextString(int(editId)).GetString(), u"");
    if (chosen && !chosen->empty()) SetDlgItemText(int(editId), chosen->c_str());
  }
  void OnBrowseJds() { Browse(IDC_JDS); }
  void OnBrowseImages() { Browse(IDC_IMAGES); }

  kelto::KeltoSettings& m_settings;
  kelto::Resolutions m_resolutions;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CKeltoSettingsDlg, CDialog)
ON_BN_CLICKED(IDC_JDS_BROWSE, OnBrowseJds)
ON_BN_CLICKED(IDC_IMAGES_BROWSE, OnBrowseImages)
END_MESSAGE_MAP()

}  // namespace

namespace kelto {

bool CKeltoBase::RunSettingsDialog(HWND parent) {
  // The dialog edits a copy, and m_settings takes it over after OK; on Cancel the driver keeps its
  // old settings and the caller gets false.
  KeltoSettings copy = m_settings;
  // Must stay in scope until DoModal has returned, because the dialog names its template by
  // IDD_DRIVER_SETTINGS alone.
  ScopedDialogTemplates registered({&kSettings});
  // A null handle means a dialog without a parent, so FromHandle is skipped for it.
  CKeltoSettingsDlg dialog(copy, ClassResolutions(), parent ? CWnd::FromHandle(parent) : nullptr);
  if (dialog.DoModal() != IDOK) return false;
  m_settings = copy;
  return true;
}

}  // namespace kelto
