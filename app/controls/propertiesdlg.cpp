/*
 * Shows a property sheet for bitmap sizes and carries its values between the caller's fields and
 * the page's controls. The sheet's fields hold the data; OnInitDialog copies them into the page,
 * DoDataExchange moves them to and from the controls, and OnOK writes them back. The default
 * button bypasses that path and hands its value straight to a callback.
 */
#include "controls/propertiesdlg.h"

#include "afx/afxwin.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kSizesChild = WS_CHILD | WS_VISIBLE;

// Control order matters: WS_GROUP on the first radio button and on the import edit encloses
// exactly the two radios, which DDX_Radio numbers 0 and 1. The "adjust to" label stands directly
// before the preview edit so that its mnemonic leads there.
const DialogTemplate kSizesTemplate{
    IDD_PROPERTIES_SIZES,
    WS_CHILD | DS_SETFONT | DS_CONTROL,
    0,
    0,
    212,
    120,
    u"Bitmap sizes",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"For images imported and stored in file", 0xFFFF, kSizesChild | BS_GROUPBOX, 7, 7, 198, 46},
        {u"BUTTON", u"keep &original size", IDC_PROPERTIES_KEEP,
         kSizesChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 15, 19, 120, 10},
        {u"BUTTON", u"&adjust to:", IDC_PROPERTIES_ADJUST, kSizesChild | BS_AUTORADIOBUTTON, 15, 34, 60, 10},
        {u"EDIT", nullptr, IDC_PROPERTIES_IMPORT, kSizesChild | WS_BORDER | WS_TABSTOP | WS_GROUP | ES_NUMBER, 80,
         32, 50, 12},
        {u"STATIC", u"KB", 0xFFFF, kSizesChild | SS_LEFT, 134, 34, 20, 8},
        {u"BUTTON", u"Stored size of bitmap used for previewing", 0xFFFF, kSizesChild | BS_GROUPBOX, 7, 58, 198,
         32},
        {u"STATIC", u"adjust &to:", 0xFFFF, kSizesChild | SS_LEFT, 15, 72, 60, 8},
        {u"EDIT", nullptr, IDC_PROPERTIES_PREVIEW, kSizesChild | WS_BORDER | WS_TABSTOP | ES_NUMBER, 80, 70, 50,
         12},
        {u"STATIC", u"KB", 0xFFFF, kSizesChild | SS_LEFT, 134, 72, 20, 8},
        {u"BUTTON", u"Set as &default", IDC_PROPERTIES_DEFAULT, kSizesChild | WS_TABSTOP, 135, 97, 70, 14},
    }};
const DialogTemplateRegistrar g_propertiesTemplates({&kSizesTemplate});
const ResourceTableRegistrar g_propertiesStrings({{IDS_FILE_PROPERTIES, u"File Properties"}});

}  // namespace

void (*CPropertiesDlg::s_setDefaultDraftSize)(int bytes) = nullptr;

CPropertiesDlg::CPropertiesDlg(int mode, CWnd* parent)
    : CPropertySheet(IDS_FILE_PROPERTIES, parent), m_mode(mode) {
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
  if (mode == 0) AddPage(new CPropertiesSizesPpg(this));
}

CPropertiesDlg::~CPropertiesDlg() {
  // The window goes first, while the page objects behind it still exist. The sheet owns its pages,
  // so a page added to it must come from new.
  DestroyWindow();
  while (GetPageCount() > 0) {
    CPropertyPage* page = GetPage(0);
    RemovePage(0);
    delete page;
  }
}

BEGIN_MESSAGE_MAP(CPropertiesSizesPpg, CPropertyPage)
ON_BN_CLICKED(IDC_PROPERTIES_KEEP, OnChoice)
ON_BN_CLICKED(IDC_PROPERTIES_ADJUST, OnChoice)
ON_BN_CLICKED(IDC_PROPERTIES_DEFAULT, OnSetDefault)
END_MESSAGE_MAP()

CPropertiesSizesPpg::CPropertiesSizesPpg(CPropertiesDlg* sheet)
    : CMyPropertyPage(sheet, IDD_PROPERTIES_SIZES) {}

void CPropertiesSizesPpg::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Radio(dx, IDC_PROPERTIES_KEEP, m_choice);
  DDX_Text(dx, IDC_PROPERTIES_IMPORT, m_importSize);
  DDX_Text(dx, IDC_PROPERTIES_PREVIEW, m_previewSize);
}

BOOL CPropertiesSizesPpg::OnInitDialog() {
  // A limit of 0 means keeping the original size; the edit then offers 1024 but stays disabled. A
  // limit of 512 shows 512 with "adjust to" chosen. These members must be set before the base
  // call, which loads the controls from them.
  m_importSize = m_dlg->m_importLimit ? m_dlg->m_importLimit : 1024;
  m_previewSize = m_dlg->m_previewSize;
  m_choice = m_dlg->m_importLimit != 0 ? 1 : 0;
  CPropertyPage::OnInitDialog();
  UpdateData(TRUE);
  if (CWnd* edit = GetDlgItem(IDC_PROPERTIES_IMPORT)) edit->EnableWindow(m_choice == 1);
  return TRUE;
}

// Auto radio buttons have already switched when the click arrives, so UpdateData reads the new
// choice.
void CPropertiesSizesPpg::OnChoice() {
  UpdateData(TRUE);
  if (CWnd* edit = GetDlgItem(IDC_PROPERTIES_IMPORT)) edit->EnableWindow(m_choice == 1);
}

void CPropertiesSizesPpg::OnSetDefault() {
  if (!UpdateData(TRUE)) return;
  // Takes effect at once, whether or not the sheet is later confirmed, and leaves the sheet's own
  // field alone. The edit holds KB and the callback takes bytes: 200 becomes 204800.
  if (CPropertiesDlg::s_setDefaultDraftSize) CPropertiesDlg::s_setDefaultDraftSize(m_previewSize * 1024);
}

void CPropertiesSizesPpg::OnOK() {
  UpdateData(TRUE);
  m_dlg->m_previewSize = m_previewSize;
  // The number in the disabled edit is dropped when "keep original size" is chosen, and 0 is
  // stored.
  m_dlg->m_importLimit = m_choice == 1 ? m_importSize : 0;
}
