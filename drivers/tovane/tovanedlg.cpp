// Tovane's two dialogs: the settings ("Setup") and the request number asked for each job.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "afx/afxwin.h"
#include "afx/dialog.h"
#include "afx/dialoghook.h"
#include "afx/keystate.h"
#include "framework/settingsdlg.h"
#include "tovane/tovane.h"
#include "win32/codepage.h"
#include "win32/locale.h"

namespace tovane {

namespace {

using pixdrop::kButton;
using pixdrop::kChild;
using pixdrop::kEdit;

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;

// Control order matters here. WS_GROUP opens a radio group that runs until the next control
// carrying it, so the one on the millimetre field closes the paper pair; without these marks,
// picking a paper mode could clear the request-number choice. A label must also stand directly
// before its edit field, since its mnemonic (&Host, &Port) moves the focus to the control that
// follows. Controls numbered 0xFFFF are never looked up by the code.
const DialogTemplate kSetup{
    IDD_SETUP,
    kDialogStyle,
    0,
    0,
    291,
    206,
    u"Setup",
    u"MS Sans Serif",
    8,
    {
        {u"BUTTON", u"Tovane", 0xFFFF, kChild | BS_GROUPBOX, 7, 7, 277, 30},
        {u"STATIC", u"&Host:", 0xFFFF, kChild, 14, 20, 20, 8},
        {u"EDIT", nullptr, IDC_HOST, kEdit, 36, 18, 120, 13},
        {u"STATIC", u"&Port:", 0xFFFF, kChild, 164, 20, 18, 8},
        {u"EDIT", nullptr, IDC_PORT, kEdit, 184, 18, 40, 13},
        {u"BUTTON", u"&Default", IDC_DEFAULT_PORT, kButton, 230, 17, 48, 14},
        {u"BUTTON", u"Request Number", 0xFFFF, kChild | BS_GROUPBOX, 7, 41, 277, 24},
        {u"BUTTON", u"Generate randomly", IDC_AUTO_REQUEST, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 14, 51,
         110, 10},
        {u"BUTTON", u"Prompt for each job", IDC_ASK_REQUEST, kChild | BS_AUTORADIOBUTTON, 140, 51, 110, 10},
        {u"BUTTON", u"Paper", 0xFFFF, kChild | BS_GROUPBOX, 7, 69, 277, 56},
        {u"BUTTON", u"Automatically select magazine", IDC_AUTO_PAPER, kButton | WS_GROUP | BS_AUTORADIOBUTTON,
         14, 79, 160, 10},
        {u"BUTTON", u"Always print on the following paper:", IDC_FIXED_PAPER, kChild | BS_AUTORADIOBUTTON, 14,
         92, 160, 10},
        {u"STATIC", u"Width:", 0xFFFF, kChild, 24, 108, 24, 8},
        {u"EDIT", nullptr, IDC_WIDTH_MM, kEdit | WS_GROUP, 50, 106, 40, 13},
        {u"STATIC", u"mm", 0xFFFF, kChild, 93, 108, 12, 8},
        {u"EDIT", nullptr, IDC_WIDTH_INCH, kEdit, 108, 106, 40, 13},
        {u"STATIC", u"in", 0xFFFF, kChild, 151, 108, 10, 8},
        {u"STATIC", u"Surface:", 0xFFFF, kChild, 170, 108, 30, 8},
        {u"COMBOBOX", nullptr, IDC_SURFACE, kButton | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 202, 106, 40,
         60},
        {u"BUTTON", u"Bitmap type", 0xFFFF, kChild | BS_GROUPBOX, 7, 129, 277, 24},
        {u"BUTTON", u"&BMP / TGA", IDC_FORMAT_BMP, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 14, 139, 70, 10},
        {u"BUTTON", u"PNG / PCX", IDC_FORMAT_PNG, kChild | BS_AUTORADIOBUTTON, 100, 139, 70, 10},
        {u"BUTTON", u"&JPEG", IDC_FORMAT_JPEG, kChild | BS_AUTORADIOBUTTON, 186, 139, 70, 10},
        {u"BUTTON", u"CMS Flag", 0xFFFF, kChild | BS_GROUPBOX, 7, 157, 180, 24},
        {u"BUTTON", u"Apply color profile on Tovane (not recommended)", IDC_CMS_FLAG,
         kButton | WS_GROUP | BS_AUTOCHECKBOX, 14, 167, 170, 10},
        {u"BUTTON", u"Paper Fitting Flag", 0xFFFF, kChild | BS_GROUPBOX, 191, 157, 93, 24},
        {u"BUTTON", u"Cut", IDC_CUT_FLAG, kButton | WS_GROUP | BS_AUTOCHECKBOX, 198, 167, 60, 10},
        {u"BUTTON", u"OK", IDOK, kButton | WS_GROUP | BS_DEFPUSHBUTTON, 180, 185, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kButton, 234, 185, 50, 14},
    }};

const DialogTemplate kRequestNumber{
    IDD_REQUEST_NUMBER,
    kDialogStyle,
    0,
    0,
    186,
    62,
    u"Tovane Request Number",
    u"MS Sans Serif",
    8,
    {
        {u"STATIC", u"Enter the Tovane request number for this job:", 0xFFFF, kChild, 7, 7, 172, 8},
        {u"EDIT", nullptr, IDC_REQUEST_NUMBER, kEdit, 7, 19, 172, 13},
        {u"BUTTON", u"OK", IDOK, kButton | WS_GROUP | BS_DEFPUSHBUTTON, 75, 41, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kButton, 129, 41, 50, 14},
    }};

std::u16string Wide(const std::string& text) { return win32::MultiByteToUtf16(text, CP_ACP); }

// The cut to maxChars counts UTF-16 units and happens before the conversion, so in a multi-byte
// code page the result can hold more bytes than maxChars.
std::string ReadText(const CWnd* dialog, UINT id, size_t maxChars) {
  std::u16string text(dialog->GetDlgItemTextString(int(id)).GetString());
  if (text.size() > maxChars) text.resize(maxChars);
  return win32::Utf16ToMultiByte(text, CP_ACP);
}

void WriteText(CWnd* dialog, UINT id, const std::string& text) {
  dialog->SetDlgItemText(int(id), Wide(text).c_str());
}

std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Edits the referenced settings in place, but only on a successful OK: OnInitDialog copies them
// into the controls, and OnOK collects the controls into a local copy that it assigns back once
// every check has passed. In between, the handlers keep the two width fields in step and enable
// the paper controls only for fixed paper.
class CSettingsDlg : public CDialog {
 public:
  CSettingsDlg(TovaneSettings& settings, CWnd* parent) : CDialog(IDD_SETUP, parent), m_settings(settings) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_updating = 0;
    WriteText(this, IDC_HOST, m_settings.host);
    WriteText(this, IDC_PORT, std::to_string(std::int32_t(m_settings.port)));
    Check(m_settings.autoRequest ? IDC_AUTO_REQUEST : IDC_ASK_REQUEST);
    Check(m_settings.autoPaper ? IDC_AUTO_PAPER : IDC_FIXED_PAPER);
    EnablePaper(!m_settings.autoPaper);
    // Only the inch field is written: the change notification runs OnInchesChanged, which fills in
    // the millimetres, so 6.0 gives 152.4. A stored width below 1 leaves both fields empty.
    if (m_settings.paperWidth >= 1)
      WriteText(this, IDC_WIDTH_INCH, Printed("%.1f", double(m_settings.paperWidth)));
    // Relies on the three format buttons having consecutive identifiers in the order of the
    // imageFormat values: 2 gives 209 + 2 = 211, JPEG. A larger stored value checks none of them,
    // and OnOK then insists on a choice.
    if (m_settings.imageFormat <= 2) Check(IDC_FORMAT_BMP + m_settings.imageFormat);
    CComboBox* surface = Surface();
    for (const char16_t* entry : {u"1", u"2", u"3", u"4"}) surface->AddString(entry);
    // Surfaces count from 1 and list entries from 0, and the sorted list keeps "1" to "4" in that
    // order. Surface 0, the default, becomes -1, which selects nothing.
    surface->SetCurSel(int(m_settings.paperSurface) - 1);
    CheckDlgButton(IDC_CUT_FLAG, m_settings.cutFlag ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_CMS_FLAG, m_settings.cmsFlag ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }

  void OnOK() override {
    // Starting from the current settings keeps the stored width and surface when automatic paper
    // is chosen, as they are not read in that case.
    TovaneSettings s = m_settings;
    s.host = pixdrop::TrimBlanks(ReadText(this, IDC_HOST, 255));
    // Refuse returns without reaching CDialog::OnOK, so the dialog stays open and m_settings is
    // untouched.
    if (s.host.empty()) return Refuse(IDC_HOST);
    const std::string port = ReadText(this, IDC_PORT, 255);
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    // end still at the start of the text means that no number was read, as with an empty field.
    if (end == port.c_str() || number == 0 || number > 0xFFFFFFFFul) return Refuse(IDC_PORT);
    s.port = std::uint32_t(number);
    s.autoRequest = Checked(IDC_AUTO_REQUEST);
    s.autoPaper = Checked(IDC_AUTO_PAPER);
    if (!s.autoPaper) {
      const float width = float(std::atof(ReadText(this, IDC_WIDTH_INCH, 255).c_str()));
      // The width is always taken from the inch field, which follows the millimetres through
      // Convert. Empty text reads as 0 and is refused; the locale only decides which of the two
      // fields gets the focus.
      if (width < 1) return Refuse(UsesUsMeasurement() ? IDC_WIDTH_INCH : IDC_WIDTH_MM);
      const int selected = Surface()->GetCurSel();
      if (selected < 0) return Refuse(IDC_SURFACE);
      s.paperWidth = width;
      s.paperSurface = std::uint32_t(selected + 1);
    }
    if (Checked(IDC_FORMAT_BMP))
      s.imageFormat = 0;
    else if (Checked(IDC_FORMAT_PNG))
      s.imageFormat = 1;
    else if (Checked(IDC_FORMAT_JPEG))
      s.imageFormat = 2;
    else
      return Refuse(IDC_FORMAT_PNG);
    s.cutFlag = Checked(IDC_CUT_FLAG);
    s.cmsFlag = Checked(IDC_CMS_FLAG);
    m_settings = s;
    CDialog::OnOK();
  }

 protected:
  void OnDefaultPort() { WriteText(this, IDC_PORT, "5000"); }
  void OnAutoPaper() { EnablePaper(false); }
  void OnFixedPaper() { EnablePaper(true); }
  void OnMillimetresChanged() { Convert(IDC_WIDTH_MM, IDC_WIDTH_INCH, 0.03937007874015748, "%.2f"); }
  void OnInchesChanged() { Convert(IDC_WIDTH_INCH, IDC_WIDTH_MM, 25.4, "%.1f"); }

 private:
  // The other width field follows a typed width; its own change must not echo back.
  void Convert(UINT from, UINT to, double factor, const char* format) {
    // Setting the other field's text raises its change notification before WriteText returns, so
    // the nested call finds the counter at 1 and stops here. Without that, typing 152 mm would
    // write 5.98 in, which would come back as 151.9 and overwrite the typing.
    if (m_updating) return;
    const double value = std::atof(ReadText(this, from, 255).c_str());
    // An empty or barely started entry counts as less than 1 and leaves the other field as it was.
    if (value < 1) return;
    ++m_updating;
    WriteText(this, to, Printed(format, value * factor));
    --m_updating;
  }
  void EnablePaper(bool enable) {
    for (UINT id : {IDC_WIDTH_MM, IDC_WIDTH_INCH, IDC_SURFACE})
      if (CWnd* control = GetDlgItem(int(id))) control->EnableWindow(enable);
  }
  void Refuse(UINT id) {
    MessageBeep(UINT(-1));
    GotoDlgCtrl(GetDlgItem(int(id)));
  }
  bool Checked(UINT id) const { return IsDlgButtonChecked(int(id)) == BST_CHECKED; }
  // Sets one button without clearing its neighbours, which suffices in OnInitDialog because the
  // template creates them all unchecked.
  void Check(UINT id) { CheckDlgButton(int(id), BST_CHECKED); }
  CComboBox* Surface() { return static_cast<CComboBox*>(GetDlgItem(IDC_SURFACE)); }

  TovaneSettings& m_settings;
  int m_updating = 0;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
ON_BN_CLICKED(IDC_DEFAULT_PORT, OnDefaultPort)
ON_BN_CLICKED(IDC_AUTO_PAPER, OnAutoPaper)
ON_BN_CLICKED(IDC_FIXED_PAPER, OnFixedPaper)
ON_EN_CHANGE(IDC_WIDTH_MM, OnMillimetresChanged)
ON_EN_CHANGE(IDC_WIDTH_INCH, OnInchesChanged)
END_MESSAGE_MAP()

class CRequestNoDlg : public CDialog {
 public:
  explicit CRequestNoDlg(CWnd* parent) : CDialog(IDD_REQUEST_NUMBER, parent) {}

  std::uint64_t m_number = 0;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    GotoDlgCtrl(GetDlgItem(IDC_REQUEST_NUMBER));
    // FALSE tells the dialog manager that the focus is already set; TRUE would let it choose the
    // control itself.
    return FALSE;
  }

  void OnOK() override {
    std::uint64_t number = 0;
    // Cutting at 127 characters cannot make a bad number acceptable, because ParseRequestNumber
    // refuses anything of 20 characters or more.
    if (ParseRequestNumber(ReadText(this, IDC_REQUEST_NUMBER, 127), number)) {
      m_number = number;
      CDialog::OnOK();
      return;
    }
    MessageBoxW(nullptr, u"Invalid Request Number", u"", MB_OK | MB_TASKMODAL | MB_ICONWARNING);
    GotoDlgCtrl(GetDlgItem(IDC_REQUEST_NUMBER));
  }
};

}  // namespace

// The locale value "1" stands for U.S. units and "0" for metric; if the query fails, metric is
// assumed.
bool UsesUsMeasurement() {
  char value[8] = {};
  return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, value, sizeof value) > 0 &&
         std::strcmp(value, "1") == 0;
}

// At most 19 digits are accepted, leading zeros included, so the largest value,
// 9999999999999999999, still fits in 64 bits and strtoull cannot overflow. Signs and blanks are
// refused. Empty text passes the digit test but converts to 0, which is refused as well. On
// failure number keeps its value.
bool ParseRequestNumber(const std::string& text, std::uint64_t& number) {
  if (text.size() >= 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
  if (value == 0) return false;
  number = value;
  return true;
}

// Any result other than IDOK, including a dialog that could not be created, returns false and
// leaves number alone. templates is declared before dialog and so outlives it.
bool AskRequestNumber(HWND parent, std::uint64_t& number) {
  DialogTemplateRegistrar templates({&kRequestNumber});
  CRequestNoDlg dialog(parent ? CWnd::FromHandle(parent) : nullptr);
  if (dialog.DoModal() != IDOK) return false;
  number = dialog.m_number;
  return true;
}

bool RunSettingsDialog(TovaneSettings& settings, HWND parent) {
  // The dialog holds a reference to this copy, which therefore has to outlive it; the caller's
  // settings change only after IDOK.
  TovaneSettings copy = settings;
  DialogTemplateRegistrar templates({&kSetup});
  CSettingsDlg dialog(copy, parent ? CWnd::FromHandle(parent) : nullptr);
  if (dialog.DoModal() != IDOK) return false;
  settings = copy;
  return true;
}

}  // namespace tovane
