// Fenrow's settings dialog: the command-script and image folders, the image format, the
// layouts with a default one, the order prefix and whether scripts start their orders.
#include "fenrow/fenrow.h"
#include "framework/settingsdlg.h"

using namespace pixdrop;

namespace {

// The template places controls by these numbers and the dialog class finds them by the same ones,
// so each must stay unique within the dialog.
enum : UINT {
  IDC_BMP = 220,
  IDC_DPI = 218,
  IDC_DEFAULT_LAYOUT = 221,
  IDC_RUN_ORDER = 222,
  IDC_IMAGES_IN_FOLDER = 223,
  IDC_ORDER_PREFIX = 224,
};

// Labels share the id 0xFFFF because no code addresses them. The "Order &prefix:" label must stay
// directly before its edit box: its access key moves the focus to the next control that can take
// it.
const DialogTemplate kSettings =
    MakeSettingsTemplate(244, 272,
                         {PathsGroup(u"&TXT File:", 62),
                          {{u"BUTTON", u"Create unique bitmap &folder for every job", IDC_IMAGES_IN_FOLDER,
                            kButton | BS_AUTOCHECKBOX, 58, 53, 172, 10}},
                          FormatGroup(73, 230, u"T&IFF", u"B&MP", IDC_BMP, IDC_DPI),
                          PaperGroup(u"&Layouts", 107, 230, 112, 76),
                          {
                              {u"STATIC", u"Default (smart):", 0xFFFF, kChild, 14, 202, 60, 8},
                              {u"EDIT", nullptr, IDC_DEFAULT_LAYOUT, kEdit, 76, 200, 98, 13},
                              {u"STATIC", u"Order &prefix:", 0xFFFF, kChild, 14, 227, 60, 8},
                              {u"EDIT", nullptr, IDC_ORDER_PREFIX, kEdit, 76, 225, 98, 13},
                              {u"BUTTON", u"Automatically run &orders", IDC_RUN_ORDER,
                               kButton | BS_AUTOCHECKBOX, 14, 241, 160, 10},
                          },
                          OkCancelButtons(244, 253)});
// The dialog class passes the same 203 to its base, so the two numbers have to change together.
const DialogTemplate kPaper = MakePaperTemplate(203, u"Layout", u"&Name:");

class CFenrowSettingsDlg : public CSettingsDlg {
 public:
  // The base works on the common part of the record, while m_fenrow refers to the same object with
  // its Fenrow fields. It is a reference, so the record must outlive the dialog.
  CFenrowSettingsDlg(FenrowSettings& settings, CWnd* parent)
      : CSettingsDlg({203, IDC_BMP, IDC_DPI, true}, settings, parent), m_fenrow(settings) {}

 protected:
  void InitDriverControls() override {
    SetText(IDC_FOLDER, m_fenrow.pathBatch);
    SetText(IDC_FOLDER2, m_fenrow.pathImages);
    Check(IDC_IMAGES_IN_FOLDER, m_fenrow.imagesInFolder);
    Check(IDC_RUN_ORDER, m_fenrow.runOrder);
    SetText(IDC_DEFAULT_LAYOUT, m_fenrow.defaultLayout);
    SetText(IDC_ORDER_PREFIX, m_fenrow.orderPrefix);
  }
  // Counterpart of InitDriverControls: a setting added only here would be overwritten from a
  // control that was never filled, and one added only there would lose the user's change.
  void ReadDriverControls() override {
    m_fenrow.pathBatch = GetText(IDC_FOLDER, 260);
    m_fenrow.pathImages = GetText(IDC_FOLDER2, 260);
    m_fenrow.defaultLayout = GetText(IDC_DEFAULT_LAYOUT, 256);
    m_fenrow.orderPrefix = GetText(IDC_ORDER_PREFIX, 256);
    m_fenrow.imagesInFolder = Checked(IDC_IMAGES_IN_FOLDER);
    m_fenrow.runOrder = Checked(IDC_RUN_ORDER);
  }

 private:
  FenrowSettings& m_fenrow;
};

}  // namespace

// The result reaches the host through DoSettingsDialog, as S_OK for true and S_FALSE for false.
bool CFenrow::RunSettingsDialog(HWND parent) {
  return RunDriverSettingsDialog<CFenrowSettingsDlg>(m_settings, parent, {&kSettings, &kPaper});
}
