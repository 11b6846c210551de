// Posk's settings dialog: order-file and image folders, the image format, the resolution
// (shown only), the surface written at the head of every order, and the sizes.
#include "framework/settingsdlg.h"
#include "posk/posk.h"

using namespace pixdrop;

namespace {

enum : UINT { IDC_BMP = 218, IDC_DPI = 219, IDC_SURFACE_ON = 220, IDC_SURFACE = 221 };

// Only the "Posk II" group is laid out by hand; the other groups come from helpers shared through
// the settings framework.
const DialogTemplate kSettings = MakeSettingsTemplate(
    244, 254,
    {PathsGroup(u"&Posk Files:", 48),
     FormatGroup(59, 230, u"&TIFF", u"&BMP", IDC_BMP, IDC_DPI),
     {
         {u"BUTTON", u"Posk II", 0xFFFF, kChild | BS_GROUPBOX, 7, 93, 230, 28},
         {u"BUTTON", u"Surface:", IDC_SURFACE_ON, kButton | BS_AUTOCHECKBOX, 14, 106, 50, 10},
         {u"EDIT", nullptr, IDC_SURFACE, kEdit, 68, 104, 60, 13},
     },
     PaperGroup(u"&Sizes", 125, 230, 104, 84),
     OkCancelButtons(244, 235)});
// The number 203 is also the first value the dialog's constructor hands to its base, so the two
// must be changed together.
const DialogTemplate kPaper = MakePaperTemplate(203, u"Size", u"&Code:");

// The base class and m_posk refer to the same settings object. The base takes it for the common
// part, while m_posk keeps the full type needed to reach the two folders and the surface.
class CPoskSettingsDlg : public CSettingsDlg {
 public:
  CPoskSettingsDlg(PoskSettings& settings, CWnd* parent)
      : CSettingsDlg({203, IDC_BMP, IDC_DPI, false}, settings, parent), m_posk(settings) {}

 protected:
  void InitDriverControls() override {
    SetText(IDC_FOLDER, m_posk.pathBatch);
    SetText(IDC_FOLDER2, m_posk.pathImages);
    Check(IDC_SURFACE_ON, m_posk.surfaceEnabled);
    SetText(IDC_SURFACE, m_posk.surface);
    // Setting a check box from code sends no click message, so the handler is called here to give
    // the edit box its first enabled or disabled state.
    OnSurfaceClicked();
  }
  void ReadDriverControls() override {
    m_posk.pathBatch = TrimBlanks(GetText(IDC_FOLDER, 260));
    m_posk.pathImages = TrimBlanks(GetText(IDC_FOLDER2, 260));
    m_posk.surface = TrimBlanks(GetText(IDC_SURFACE, 260));
    // Must follow the reading of the surface text: a ticked box with only blanks beside it is
    // stored as off.
    m_posk.surfaceEnabled = Checked(IDC_SURFACE_ON) && !m_posk.surface.empty();
  }
  // Disabling the edit box keeps its text, so the surface is still read and stored while the
  // option is off.
  void OnSurfaceClicked() {
    if (CWnd* surface = GetDlgItem(IDC_SURFACE)) surface->EnableWindow(Checked(IDC_SURFACE_ON));
  }

 private:
  PoskSettings& m_posk;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPoskSettingsDlg, CSettingsDlg)
ON_BN_CLICKED(IDC_SURFACE_ON, OnSurfaceClicked)
END_MESSAGE_MAP()

}  // namespace

bool CPosk::RunSettingsDialog(HWND parent) {
  return RunDriverSettingsDialog<CPoskSettingsDlg>(m_settings, parent, {&kSettings, &kPaper});
}
