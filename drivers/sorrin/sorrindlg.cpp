// Sorrin's settings dialog: the queue's and the images' folders, image format, customer, paper
// material and manufacturer, colour profiling and the order's two flags.
#include "afx/dialoghook.h"
#include "framework/settingsdlg.h"
#include "sorrin/sorrin.h"
#include "win32/codepage.h"

using namespace pixdrop;

namespace sorrin {
namespace {

enum : UINT {
  IDC_BATCH = 201,
  IDC_BATCH_BROWSE = 202,
  IDC_IMAGES = 203,
  IDC_IMAGES_BROWSE = 204,
  IDC_JPEG = 205,
  IDC_TIFF = 206,
  IDC_MATERIAL = 208,
  IDC_MANUFACTURER = 209,
  IDC_PROFILING = 210,
  IDC_CUSTOMER = 211,
  IDC_HOLD = 212,
  IDC_PRINT_JOBS = 213,
};

// CBS_DROPDOWNLIST lets the user pick an entry but not type one, so SelectedText gives a listed
// text or nothing.
constexpr DWORD kList = kButton | CBS_DROPDOWNLIST | WS_VSCROLL;

// The four numbers of a control are x, y, width and height in dialog units; for a combo box the
// height includes the opened list. WS_GROUP on the JPEG button starts the radio group and on the
// Customer label ends it, so the two buttons exclude only each other. A label's access key moves
// the focus to the next control that can take it, so each label has to stay just before its field.
const DialogTemplate kSettings = MakeSettingsTemplate(
    240, 176,
    {{
         {u"STATIC", u"&WorkStream folder:", 0xFFFF, kChild, 7, 9, 66, 8},
         {u"EDIT", nullptr, IDC_BATCH, kEdit, 76, 7, 134, 13},
         {u"BUTTON", u"...", IDC_BATCH_BROWSE, kButton, 213, 7, 20, 13},
         {u"STATIC", u"&Images folder:", 0xFFFF, kChild, 7, 26, 66, 8},
         {u"EDIT", nullptr, IDC_IMAGES, kEdit, 76, 24, 134, 13},
         {u"BUTTON", u"...", IDC_IMAGES_BROWSE, kButton, 213, 24, 20, 13},
         {u"STATIC", u"Bitmap format:", 0xFFFF, kChild, 7, 43, 66, 8},
         {u"BUTTON", u"&JPEG", IDC_JPEG, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 76, 42, 40, 10},
         {u"BUTTON", u"&TIFF", IDC_TIFF, kChild | BS_AUTORADIOBUTTON, 120, 42, 40, 10},
         {u"STATIC", u"&Customer:", 0xFFFF, kChild | WS_GROUP, 7, 60, 66, 8},
         {u"EDIT", nullptr, IDC_CUSTOMER, kEdit, 76, 58, 157, 13},
         {u"STATIC", u"&Material:", 0xFFFF, kChild, 7, 77, 66, 8},
         {u"COMBOBOX", nullptr, IDC_MATERIAL, kList, 76, 75, 100, 120},
         {u"STATIC", u"Manu&facturer:", 0xFFFF, kChild, 7, 94, 66, 8},
         {u"COMBOBOX", nullptr, IDC_MANUFACTURER, kList, 76, 92, 100, 120},
         {u"STATIC", u"P&rofiling:", 0xFFFF, kChild, 7, 111, 66, 8},
         {u"COMBOBOX", nullptr, IDC_PROFILING, kList, 76, 109, 100, 60},
         {u"BUTTON", u"Submit on hold", IDC_HOLD, kButton | BS_AUTOCHECKBOX, 76, 127, 100, 10},
         {u"BUTTON", u"&Print jobs", IDC_PRINT_JOBS, kButton | BS_AUTOCHECKBOX, 76, 140, 100, 10},
     },
     OkCancelButtons(240, 155)});

// Settings hold text in the ANSI code page while the controls take UTF-16; GetText and
// SelectedText convert the other way.
std::u16string Wide(const std::string& text) { return win32::MultiByteToUtf16(text, CP_ACP); }

// Works on the caller's settings by reference. OnInitDialog copies them into the controls and only
// OnOK writes them back, so the browse buttons change nothing but the edit fields until then.
class CSettingsDlg : public CDialog {
 public:
  CSettingsDlg(SorrinSettings& settings, CWnd* parent)
      : CDialog(IDD_DRIVER_SETTINGS, parent), m_s(settings) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetText(IDC_BATCH, m_s.pathBatch);
    SetText(IDC_IMAGES, m_s.pathImages);
    // Only the value 1 shows as TIFF. Any other value shows as JPEG, and OnOK then stores it as 0.
    CheckDlgButton(IDC_TIFF, m_s.imageFormat == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_JPEG, m_s.imageFormat == 1 ? BST_UNCHECKED : BST_CHECKED);
    SetText(IDC_CUSTOMER, m_s.customer);
    CComboBox* profiling = Combo(IDC_PROFILING);
    // The position in this list is the stored profiling value, so the order must match the numbers
    // 0 to 2.
    for (const char16_t* entry : {u"Default profiling", u"No profiling", u"Apply profile"})
      profiling->AddString(entry);
    // A value outside 0 to 2 leaves the box without a selection; if the user picks nothing, OnOK
    // stores GetCurSel's -1.
    profiling->SetCurSel(m_s.profiling >= 0 && m_s.profiling < 3 ? int(m_s.profiling) : -1);
    FillList(IDC_MATERIAL, kSorrinMaterials, m_s.material);
    FillList(IDC_MANUFACTURER, kSorrinManufacturers, m_s.manufacturer);
    CheckDlgButton(IDC_HOLD, m_s.submitOnHold ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_PRINT_JOBS, m_s.printJobs ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }

  void OnOK() override {
    m_s.pathBatch = GetText(IDC_BATCH, 259);
    m_s.pathImages = GetText(IDC_IMAGES, 259);
    m_s.imageFormat = IsDlgButtonChecked(IDC_TIFF) == BST_CHECKED ? 1 : 0;
    m_s.customer = GetText(IDC_CUSTOMER, 63);
    m_s.material = SelectedText(IDC_MATERIAL);
    m_s.manufacturer = SelectedText(IDC_MANUFACTURER);
    m_s.profiling = Combo(IDC_PROFILING)->GetCurSel();
    m_s.submitOnHold = IsDlgButtonChecked(IDC_HOLD) == BST_CHECKED;
    m_s.printJobs = IsDlgButtonChecked(IDC_PRINT_JOBS) == BST_CHECKED;
    // Closes the dialog only after every field has been read, because the controls are gone once
    // it ends.
    EndDialog(IDOK);
  }

 private:
  CComboBox* Combo(UINT id) const { return static_cast<CComboBox*>(GetDlgItem(int(id))); }
  void SetText(UINT id, const std::string& text) { SetDlgItemText(int(id), Wide(text).c_str()); }
  std::string GetText(UINT id, size_t maxChars) const {
    std::u16string wide(GetDlgItemTextString(int(id)).GetString());
    // The limit counts UTF-16 units before the conversion, so the ANSI text can be longer in bytes
    // where a character takes two.
    if (wide.size() > maxChars) wide.resize(maxChars);
    return win32::Utf16ToMultiByte(wide, CP_ACP);
  }
  // A stored text that is not in the list shows (and is stored back) as the first entry.
  template <size_t N>
  void FillList(UINT id, const char* const (&entries)[N], const std::string& stored) {
    // SetCurSel counts positions in the box, so the box must keep the entries in the order they
    // are added. The comparison is case-sensitive: a stored "Matte" selects entry 5 of the
    // materials.
    CComboBox* box = Combo(id);
    int selected = 0;
    for (size_t i = 0; i < N; ++i) {
      box->AddString(Wide(entries[i]).c_str());
      if (stored == entries[i]) selected = int(i);
    }
    box->SetCurSel(selected);
  }
  std::string SelectedText(UINT id) const {
    CComboBox* box = Combo(id);
    const int selected = box->GetCurSel();
    if (selected < 0) return {};
    CString text;
    box->GetLBText(selected, text);
    return win32::Utf16ToMultiByte(std::u16string(text.GetString()), CP_ACP);
  }
  void Browse(UINT id) {
    const auto chosen = AfxBrowseForFolder(m_hWnd, GetDlgItemTextString(int(id)).GetString(), u"");
    // A cancelled or empty choice leaves the folder already in the field.
    if (chosen && !chosen->empty()) SetDlgItemText(int(id), chosen->c_str());
  }
  void OnBrowseBatch() { Browse(IDC_BATCH); }
  void OnBrowseImages() { Browse(IDC_IMAGES); }

  // Not owned: the settings have to outlive the dialog.
  SorrinSettings& m_s;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
ON_BN_CLICKED(IDC_BATCH_BROWSE, OnBrowseBatch)
ON_BN_CLICKED(IDC_IMAGES_BROWSE, OnBrowseImages)
END_MESSAGE_MAP()

}  // namespace
}  // namespace sorrin

// Defined here because the dialog class sits in an unnamed namespace and can't be named from
// another source file.
bool CSorrin::RunSettingsDialog(HWND parent) {
  return RunDriverSettingsDialog<sorrin::CSettingsDlg>(m_settings, parent, {&sorrin::kSettings});
}
