// The settings dialog of Quenby and Theta: spool and bitmap folders, how image paths are
// written, resolution, media cassette (Theta only), the size entries and the header options.
#include "afx/dialoghook.h"
#include "framework/settingsdlg.h"
#include "quenby/quenby.h"
#include "win32/codepage.h"

using namespace pixdrop;

namespace quenby {
namespace {

// These numbers link the template, the message map and the code that fills and reads the controls.
// Each must be unique in the dialog.
enum : UINT {
  IDC_SPOOL = 201,
  IDC_SPOOL_BROWSE = 202,
  IDC_BITMAPS = 203,
  IDC_BITMAPS_BROWSE = 204,
  IDC_DPI_200 = 205,
  IDC_DPI_400 = 206,
  IDC_HEADER = 207,
  IDC_LENGTH_OFFSET = 208,
  IDC_MEDIA_1 = 209,
  IDC_MEDIA_2 = 210,
  IDC_MEDIA_AUTO = 211,
  IDC_MEDIA_GROUP = 212,
  IDC_SIZE_NONE = 213,
  IDC_SIZE_X = 214,
  IDC_SIZE_Y = 215,
  IDC_UNIX = 216,
  IDC_UNC = 217,
};

constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;
// WS_GROUP marks where a set of radio buttons starts. Windows clears the others of a set up to the
// next control with that style, so the first button of each set needs it and the rest must not
// have it.
constexpr DWORD kFirstRadio = kButton | WS_GROUP | BS_AUTORADIOBUTTON;

// Serves both printer lines, so the media group is present for Quenby too. The header check box
// carries WS_GROUP to end the set of size buttons before it; within a set, the rows must stay
// together.
const DialogTemplate kSettings = MakeSettingsTemplate(
    244, 200,
    {{
         {u"BUTTON", u"Paths", 0xFFFF, kChild | BS_GROUPBOX, 7, 7, 230, 62},
         {u"STATIC", u"&ASCII Files:", 0xFFFF, kChild, 14, 21, 40, 8},
         {u"EDIT", nullptr, IDC_SPOOL, kEdit, 58, 19, 152, 13},
         {u"BUTTON", u"...", IDC_SPOOL_BROWSE, kButton, 213, 19, 17, 13},
         {u"STATIC", u"&Bitmaps:", 0xFFFF, kChild, 14, 37, 40, 8},
         {u"EDIT", nullptr, IDC_BITMAPS, kEdit, 58, 35, 152, 13},
         {u"BUTTON", u"...", IDC_BITMAPS_BROWSE, kButton, 213, 35, 17, 13},
         {u"STATIC", u"Express as:", 0xFFFF, kChild, 14, 53, 40, 8},
         {u"BUTTON", u"&Unix paths", IDC_UNIX, kFirstRadio, 58, 52, 60, 10},
         {u"BUTTON", u"U&NC paths", IDC_UNC, kRadio, 122, 52, 60, 10},
         {u"BUTTON", u"Resolution", 0xFFFF, kChild | BS_GROUPBOX, 7, 73, 110, 44},
         {u"BUTTON", u"2&00 dpi", IDC_DPI_200, kFirstRadio, 14, 86, 60, 10},
         {u"BUTTON", u"&400 dpi", IDC_DPI_400, kRadio, 14, 100, 60, 10},
         {u"BUTTON", u"Media cassette", IDC_MEDIA_GROUP, kChild | BS_GROUPBOX, 127, 73, 110, 58},
         {u"BUTTON", u"&1", IDC_MEDIA_1, kFirstRadio, 134, 86, 60, 10},
         {u"BUTTON", u"&2", IDC_MEDIA_2, kRadio, 134, 100, 60, 10},
         {u"BUTTON", u"Au&tomatic", IDC_MEDIA_AUTO, kRadio, 134, 114, 60, 10},
         {u"BUTTON", u"Length and width", 0xFFFF, kChild | BS_GROUPBOX, 7, 121, 110, 52},
         {u"BUTTON", u"&Don't specify", IDC_SIZE_NONE, kFirstRadio, 14, 133, 96, 10},
         {u"BUTTON", u"Paper runs along &X", IDC_SIZE_X, kRadio, 14, 146, 96, 10},
         {u"BUTTON", u"Paper runs along &Y", IDC_SIZE_Y, kRadio, 14, 159, 96, 10},
         {u"BUTTON", u"Options", 0xFFFF, kChild | BS_GROUPBOX, 127, 135, 110, 38},
         {u"BUTTON", u"Print &header information", IDC_HEADER, kButton | WS_GROUP | BS_AUTOCHECKBOX, 134, 147,
          100, 10},
         {u"BUTTON", u"Print &length offset", IDC_LENGTH_OFFSET, kButton | BS_AUTOCHECKBOX, 134, 159, 100,
          10},
     },
     OkCancelButtons(244, 179)});

// Settings text is in the ANSI code page and controls take UTF-16. GetText uses the same code page
// on the way back, so stored paths survive opening the dialog and pressing OK.
std::u16string Wide(const std::string& text) { return win32::MultiByteToUtf16(text, CP_ACP); }

// Fills the controls from the settings object it refers to and writes back only in OnOK. The
// caller passes a copy, so its own settings change only after the dialog is accepted.
class CSettingsDlg : public CDialog {
 public:
  CSettingsDlg(QuenbySettings& settings, bool theta, CWnd* parent)
      : CDialog(IDD_DRIVER_SETTINGS, parent), m_s(settings), m_theta(theta) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_SPOOL, Wide(m_s.pathBatch).c_str());
    SetDlgItemText(IDC_BITMAPS, Wide(m_s.pathImages).c_str());
    // A stored resolution other than 400 shows as 200 dpi, the same reading the driver uses for
    // its output.
    CheckRadio({IDC_DPI_200, IDC_DPI_400}, m_s.dpi == 400 ? IDC_DPI_400 : IDC_DPI_200);
    CheckRadio({IDC_UNIX, IDC_UNC}, m_s.uncPaths ? IDC_UNC : IDC_UNIX);
    // Values other than 1 and 2 select "Don't specify", and OnOK then stores them as 0.
    CheckRadio({IDC_SIZE_NONE, IDC_SIZE_X, IDC_SIZE_Y}, m_s.lengthWidth == 1   ? IDC_SIZE_X
                                                        : m_s.lengthWidth == 2 ? IDC_SIZE_Y
                                                                               : IDC_SIZE_NONE);
    CheckDlgButton(IDC_HEADER, m_s.header ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_LENGTH_OFFSET, m_s.lengthOffset ? BST_CHECKED : BST_UNCHECKED);
    if (m_theta) {
      CheckRadio({IDC_MEDIA_1, IDC_MEDIA_2, IDC_MEDIA_AUTO}, m_s.media == 1   ? IDC_MEDIA_1
                                                             : m_s.media == 2 ? IDC_MEDIA_2
                                                                              : IDC_MEDIA_AUTO);
    } else {
      // Quenby has no media setting, so the group and its buttons are greyed out. None of the
      // three buttons is checked in that case.
      for (UINT id : {IDC_MEDIA_GROUP, IDC_MEDIA_1, IDC_MEDIA_2, IDC_MEDIA_AUTO})
        if (CWnd* item = GetDlgItem(int(id))) item->EnableWindow(FALSE);
    }
    return TRUE;
  }

  void OnOK() override {
    m_s.pathBatch = GetText(IDC_SPOOL);
    m_s.pathImages = GetText(IDC_BITMAPS);
    m_s.dpi = Checked(IDC_DPI_400) ? 400 : 200;
    m_s.uncPaths = Checked(IDC_UNC);
    // Skipped for Quenby, whose unchecked buttons would otherwise read as 0 and overwrite the
    // value held in the settings.
    if (m_theta) m_s.media = Checked(IDC_MEDIA_1) ? 1 : Checked(IDC_MEDIA_2) ? 2 : 0;
    // Reverses the mapping in OnInitDialog: X is 1, Y is 2 and neither is 0. The numbers must
    // match those NewPage tests.
    m_s.lengthWidth = Checked(IDC_SIZE_X) ? 1 : Checked(IDC_SIZE_Y) ? 2 : 0;
    m_s.header = Checked(IDC_HEADER);
    m_s.lengthOffset = Checked(IDC_LENGTH_OFFSET);
    EndDialog(IDOK);
  }

 private:
  // CheckDlgButton changes one button and leaves its neighbours alone; the automatic clearing
  // happens on user clicks. So every button of the set is written here, on or off.
  void CheckRadio(std::initializer_list<UINT> group, UINT on) {
    for (UINT id : group) CheckDlgButton(int(id), id == on ? BST_CHECKED : BST_UNCHECKED);
  }
  bool Checked(UINT id) const { return IsDlgButtonChecked(int(id)) == BST_CHECKED; }
  std::string GetText(UINT id) const {
    std::u16string wide(GetDlgItemTextString(int(id)).GetString());
    // Cuts to 259 UTF-16 units, which is MAX_PATH without the closing null. The converted text can
    // be longer in bytes.
    if (wide.size() > 259) wide.resize(259);
    return win32::Utf16ToMultiByte(wide, CP_ACP);
  }
  // Starts from the folder now in the edit box. Cancelling or an empty result leaves that text
  // alone, and the setting itself changes only in OnOK.
  void Browse(UINT id) {
    const auto chosen = AfxBrowseForFolder(m_hWnd, GetDlgItemTextString(int(id)).GetString(), u"");
    if (chosen && !chosen->empty()) SetDlgItemText(int(id), chosen->c_str());
  }
  // A click entry in the message map calls a method without parameters, so each button needs its
  // own small handler to name its edit box.
  void OnBrowseSpool() { Browse(IDC_SPOOL); }
  void OnBrowseBitmaps() { Browse(IDC_BITMAPS); }

  QuenbySettings& m_s;
  bool m_theta;

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
ON_BN_CLICKED(IDC_SPOOL_BROWSE, OnBrowseSpool)
ON_BN_CLICKED(IDC_BITMAPS_BROWSE, OnBrowseBitmaps)
END_MESSAGE_MAP()

}  // namespace
}  // namespace quenby

bool CQuenbyDriver::RunSettingsDialog(HWND parent) {
  // The dialog edits a copy, which replaces the settings only after OK; on cancel or a failed
  // dialog the driver keeps its old values and returns false.
  QuenbySettings copy = m_settings;
  // The dialog names its template only by IDD_DRIVER_SETTINGS, so this registration has to be in
  // place before DoModal and last until it returns.
  ScopedDialogTemplates registered({&quenby::kSettings});
  quenby::CSettingsDlg dialog(copy, m_theta, parent ? CWnd::FromHandle(parent) : nullptr);
  if (dialog.DoModal() != IDOK) return false;
  m_settings = copy;
  return true;
}
