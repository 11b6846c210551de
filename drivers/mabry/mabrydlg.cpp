// Mabry's settings dialog: hot folder, roll widths, image format, resolution, surface, colour
// management and paper fitting.
#include <cstdio>
#include <cstdlib>

#include "afx/dialoghook.h"
#include "framework/settingsdlg.h"
#include "mabry/mabry.h"
#include "win32/codepage.h"

using namespace pixdrop;

namespace mabry {
namespace {

// The template rows, the message map and the code in OnInitDialog and OnOK all find a control by
// these numbers, so each must stay unique within the dialog.
enum : UINT {
  IDC_HOT_FOLDER = 201,
  IDC_BROWSE = 202,
  IDC_WIDTHS = 203,
  IDC_JPEG = 204,
  IDC_TIFF = 205,
  IDC_DPI = 206,
  IDC_SURFACE = 207,
  IDC_CMS = 209,
  IDC_FITTING = 210,
};

// WS_GROUP on the JPEG button opens the radio group and WS_GROUP on the DPI label closes it.
// Windows clears the other automatic radio buttons only inside such a group, so the order of these
// rows matters as well as their positions.
const DialogTemplate kSettings = MakeSettingsTemplate(
    220, 148,
    {{
         {u"STATIC", u"&Hot folder:", 0xFFFF, kChild, 7, 9, 60, 8},
         {u"EDIT", nullptr, IDC_HOT_FOLDER, kEdit, 70, 7, 120, 13},
         {u"BUTTON", u"...", IDC_BROWSE, kButton, 193, 7, 20, 13},
         {u"STATIC", u"Paper &widths (mm):", 0xFFFF, kChild, 7, 27, 62, 8},
         {u"EDIT", nullptr, IDC_WIDTHS, kEdit, 70, 25, 143, 13},
         {u"BUTTON", u"Bitmap format", 0xFFFF, kChild | BS_GROUPBOX, 7, 44, 206, 30},
         {u"BUTTON", u"&JPEG", IDC_JPEG, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 14, 57, 40, 10},
         {u"BUTTON", u"&TIFF", IDC_TIFF, kChild | BS_AUTORADIOBUTTON, 58, 57, 40, 10},
         {u"STATIC", u"&DPI:", 0xFFFF, kChild | WS_GROUP, 120, 57, 20, 8},
         {u"COMBOBOX", nullptr, IDC_DPI, kButton | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL, 144, 55, 62, 60},
         {u"STATIC", u"&Surface:", 0xFFFF, kChild, 7, 83, 40, 8},
         {u"EDIT", nullptr, IDC_SURFACE, kEdit | ES_NUMBER, 70, 81, 40, 13},
         {u"BUTTON", u"Apply &CMS", IDC_CMS, kButton | BS_AUTOCHECKBOX, 7, 100, 100, 10},
         {u"BUTTON", u"Paper &fitting is crop", IDC_FITTING, kButton | BS_AUTOCHECKBOX, 7, 113, 100, 10},
     },
     OkCancelButtons(220, 127)});

// The settings hold text in the ANSI code page while the controls take UTF-16. GetText converts
// back with the same code page; if the two differed, a folder name with accents would change on
// every OK.
std::u16string Wide(const std::string& text) { return win32::MultiByteToUtf16(text, CP_ACP); }

// Works directly on the settings object it is given. Nothing is written to it before OnOK, so
// cancelling leaves it as it was.
class CSettingsDlg : public CDialog {
 public:
  CSettingsDlg(MabrySettings& settings, CWnd* parent) : CDialog(IDD_DRIVER_SETTINGS, parent), m_s(settings) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetText(IDC_HOT_FOLDER, m_s.path);
    // Only format 1 is shown as TIFF. Every other value appears as JPEG, and OnOK then stores it
    // as 0.
    CheckDlgButton(IDC_TIFF, m_s.imageFormat == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_JPEG, m_s.imageFormat == 1 ? BST_UNCHECKED : BST_CHECKED);
    // Entries first: the box selects its first entry, text and all, when it gets one.
    if (auto* dpi = static_cast<CComboBox*>(GetDlgItem(IDC_DPI))) {
      for (const char16_t* entry : {u"300", u"320"}) dpi->AddString(entry);
      // Removes the selection, so that the box shows the stored resolution set next and not a list
      // entry.
      dpi->SetCurSel(-1);
    }
    // The stored value need not be in the list: the default of 250 is neither 300 nor 320, so it
    // goes in as free text.
    SetText(IDC_DPI, std::to_string(m_s.dpi));
    std::string widths;
    for (float width : m_s.paperWidths.values) {
      char text[64];
      // "%g" rounds to six significant digits and drops trailing zeros, which hides the float's
      // inexact tail: 203.2 shows as 203.2 and 254 as 254.
      std::snprintf(text, sizeof text, "%g", double(width));
      widths += (widths.empty() ? "" : " ") + std::string(text);
    }
    SetText(IDC_WIDTHS, widths);
    SetText(IDC_SURFACE, std::to_string(m_s.surface));
    CheckDlgButton(IDC_CMS, m_s.cms ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_FITTING, m_s.paperFitting ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }

  void OnOK() override {
    m_s.path = GetText(IDC_HOT_FOLDER, 259);
    m_s.imageFormat = IsDlgButtonChecked(IDC_TIFF) == BST_CHECKED ? 1 : 0;
    // strtol reads leading digits and ignores the rest: "300 dpi" gives 300, while an empty box
    // gives 0.
    m_s.dpi = LONG(std::strtol(GetText(IDC_DPI, 255).c_str(), nullptr, 10));
    m_s.surface = LONG(std::strtol(GetText(IDC_SURFACE, 255).c_str(), nullptr, 10));
    m_s.cms = IsDlgButtonChecked(IDC_CMS) == BST_CHECKED;
    m_s.paperFitting = IsDlgButtonChecked(IDC_FITTING) == BST_CHECKED;
    // Every run of number characters is one width, zeros included.
    m_s.paperWidths.values.clear();
    const std::string text = GetText(IDC_WIDTHS, 1024);
    const char* numberChars = "+-0123456789.";
    // "203.2; 254" is read as a run from 0 to 5, giving 203.2, then a run from 7 to the end,
    // giving 254. For the last run end is npos, so substr takes all that remains and the loop
    // stops. A comma separates too: "203,2" gives the widths 203 and 2.
    for (size_t pos = text.find_first_of(numberChars); pos != std::string::npos;) {
      const size_t end = text.find_first_not_of(numberChars, pos);
      m_s.paperWidths.values.push_back(float(std::atof(text.substr(pos, end - pos).c_str())));
      pos = end == std::string::npos ? end : text.find_first_of(numberChars, end);
    }
    EndDialog(IDOK);
  }

 private:
  void SetText(UINT id, const std::string& text) { SetDlgItemText(int(id), Wide(text).c_str()); }
  // The limit counts UTF-16 units before the conversion, so in a multi-byte code page the result
  // can have more bytes than maxChars.
  std::string GetText(UINT id, size_t maxChars) const {
    std::u16string wide(GetDlgItemTextString(int(id)).GetString());
    if (wide.size() > maxChars) wide.resize(maxChars);
    return win32::Utf16ToMultiByte(wide, CP_ACP);
  }
  // Changes the edit box only; the setting follows in OnOK. A cancelled or empty choice keeps the
  // text already there.
  void OnBrowse() {
    const auto chosen = AfxBrowseForFolder(m_hWnd, GetDlgItemTextString(IDC_HOT_FOLDER).GetString(), u"");
    if (chosen && !chosen->empty()) SetDlgItemText(IDC_HOT_FOLDER, chosen->c_str());
  }

  MabrySettings& m_s;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
END_MESSAGE_MAP()

}  // namespace
}  // namespace mabry

bool CMabry::RunSettingsDialog(HWND parent) {
  return RunDriverSettingsDialog<mabry::CSettingsDlg>(m_settings, parent, {&mabry::kSettings});
}
