// Wemble's settings dialog: the hot folder, how job folders are named, the device name, the
// image format, the resolution (shown only), the sizes and the colour check entry.
#include "framework/settingsdlg.h"
#include "wemble/wemble.h"

using namespace pixdrop;

namespace {

// The numbers tie the template's controls to the dialog's code below, so both must use the same
// ones.
enum : UINT {
  IDC_DEVICE_NAME = 203,
  IDC_DPI = 218,
  IDC_BMP = 220,
  IDC_DSC = 221,
  IDC_FORMAT_RANDOM = 222,
  IDC_FORMAT_NAME = 223,
};

// WS_GROUP on the first radio button opens a group that ends at the device name label, which
// carries the next WS_GROUP. That makes the two format buttons exclude each other.
const DialogTemplate kSettings = MakeSettingsTemplate(
    240, 239,
    {{
         {u"STATIC", u"&Path:", 0xFFFF, kChild, 7, 9, 40, 8},
         {u"EDIT", nullptr, IDC_FOLDER, kEdit, 50, 7, 160, 13},
         {u"BUTTON", u"...", IDC_FOLDER_BROWSE, kButton, 213, 7, 20, 13},
         {u"STATIC", u"Format:", 0xFFFF, kChild, 7, 26, 40, 8},
         {u"BUTTON", u"random &number", IDC_FORMAT_RANDOM, kButton | WS_GROUP | BS_AUTORADIOBUTTON, 50, 25,
          70, 10},
         {u"BUTTON", u"&filename+number", IDC_FORMAT_NAME, kChild | BS_AUTORADIOBUTTON, 124, 25, 80, 10},
         {u"STATIC", u"De&vice name:", 0xFFFF, kChild | WS_GROUP, 7, 42, 45, 8},
         {u"EDIT", nullptr, IDC_DEVICE_NAME, kEdit, 54, 40, 179, 13},
     },
     FormatGroup(58, 226, u"&TIFF", u"&BMP", IDC_BMP, IDC_DPI),
     PaperGroup(u"&Sizes", 92, 226, 104, 84),
     {{u"BUTTON", u"Use DSC &colour space", IDC_DSC, kButton | BS_AUTOCHECKBOX, 7, 202, 120, 10}},
     OkCancelButtons(240, 218)});
// 204 must equal the first number CWembleSettingsDlg passes to its base.
const DialogTemplate kPaper = MakePaperTemplate(204, u"Size", u"&Code:");

class CWembleSettingsDlg : public CSettingsDlg {
 public:
  // The same settings object goes to the base and into m_wemble, which reaches the members that
  // only WembleSettings has.
  CWembleSettingsDlg(WembleSettings& settings, CWnd* parent)
      : CSettingsDlg({204, IDC_BMP, IDC_DPI, false}, settings, parent), m_wemble(settings) {}

 protected:
  void InitDriverControls() override {
    SetText(IDC_FOLDER, m_wemble.path);
    SetText(IDC_DEVICE_NAME, m_wemble.deviceName);
    // Anything but 1 shows as random, as StartJob treats it.
    Check(IDC_FORMAT_NAME, m_wemble.folderFormat == 1);
    Check(IDC_FORMAT_RANDOM, m_wemble.folderFormat != 1);
    Check(IDC_DSC, m_wemble.dscColourSpace);
  }
  void ReadDriverControls() override {
    m_wemble.path = GetText(IDC_FOLDER, 260);
    m_wemble.deviceName = GetText(IDC_DEVICE_NAME, 1024);
    // Stores only 0 or 1: a loaded 7 shows as random and is saved as 0.
    m_wemble.folderFormat = Checked(IDC_FORMAT_NAME) ? 1 : 0;
    m_wemble.dscColourSpace = Checked(IDC_DSC);
  }

 private:
  // Refers to the caller's object, which must outlive the dialog.
  WembleSettings& m_wemble;
};

}  // namespace

bool CWemble::RunSettingsDialog(HWND parent) {
  return RunDriverSettingsDialog<CWembleSettingsDlg>(m_settings, parent, {&kSettings, &kPaper});
}
