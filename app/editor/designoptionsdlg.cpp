/*
 * Lets the user edit the designer's grid settings on a property page inside a modal sheet.
 * OnInitDialog copies the shared DesignerSettings into the page's members and from there into the
 * controls; OnOK takes the same path backwards, so the settings stay untouched until the user
 * confirms. Layouts and designs/items have parallel sets of four values, and in each set the
 * automatic check box switches off the other three controls. The sheet creates the page and
 * deletes it.
 */
#include "editor/designoptionsdlg.h"

#include "afx/afxwin.h"
#include "editor/designersettings.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The page is a child window without WS_VISIBLE, since the sheet decides when it is shown.
// DS_CONTROL lets the Tab key move between the page's controls and those of the sheet.
constexpr DWORD kPage = WS_CHILD | DS_SETFONT | DS_CONTROL;
constexpr DWORD kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// There is no CBS_SORT here on purpose: the settings store a list position, so the items must stay
// in the order in which they are added.
constexpr DWORD kList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

const DialogTemplate kGridPage{
    IDD_DESIGN_OPTIONS_GRID,
    kPage,
    0,
    0,
    230,
    170,
    u"Grid",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"Layouts", 0xFFFF, kChild | BS_GROUPBOX, 7, 7, 216, 74},
        {u"BUTTON", u"Automatic spacing", IDC_GRID_ABSOLUTE_AUTO, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 15,
         20, 120, 10},
        {u"STATIC", u"Gridline every:", 0xFFFF, kChild | SS_LEFT, 15, 38, 60, 8},
        {u"EDIT", nullptr, IDC_GRID_ABSOLUTE_SPACING, kEdit, 80, 36, 50, 12},
        {u"COMBOBOX", nullptr, IDC_GRID_ABSOLUTE_UNITS, kList, 136, 36, 70, 60},
        {u"STATIC", u"Subdivisions:", 0xFFFF, kChild | SS_LEFT, 15, 58, 60, 8},
        {u"EDIT", nullptr, IDC_GRID_ABSOLUTE_SUBDIVISIONS, kEdit, 80, 56, 50, 12},
        {u"BUTTON", u"Designs/Items", 0xFFFF, kChild | BS_GROUPBOX | WS_GROUP, 7, 88, 216, 74},
        {u"BUTTON", u"Automatic spacing", IDC_GRID_ABSTRACT_AUTO, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 15,
         101, 120, 10},
        {u"STATIC", u"Gridline every:", 0xFFFF, kChild | SS_LEFT, 15, 119, 60, 8},
        {u"EDIT", nullptr, IDC_GRID_ABSTRACT_SPACING, kEdit, 80, 117, 50, 12},
        {u"COMBOBOX", nullptr, IDC_GRID_ABSTRACT_UNITS, kList, 136, 117, 70, 60},
        {u"STATIC", u"Subdivisions:", 0xFFFF, kChild | SS_LEFT, 15, 139, 60, 8},
        {u"EDIT", nullptr, IDC_GRID_ABSTRACT_SUBDIVISIONS, kEdit, 80, 137, 50, 12},
    }};

const DialogTemplateRegistrar g_templates({&kGridPage});

// The same text as the shell's own "Options": the editor cannot reach the shell's table.
const ResourceTableRegistrar g_strings({{IDS_DESIGN_OPTIONS, u"Options"}});

// The position in the array is the value kept in the settings: 1 means Cm for layouts but Percent
// for designs/items. Reordering or inserting entries changes the meaning of stored values; new
// ones belong at the end.
const char16_t* const kAbsoluteUnits[] = {u"Inche(s)", u"Cm", u"Percent"};
const char16_t* const kAbstractUnits[] = {u"Units", u"Percent"};

// Replaces the items of a list. A missing control, or one that is not a combo box, is passed over
// in silence.
void FillList(CWnd* page, int id, std::initializer_list<const char16_t*> items) {
  auto* list = dynamic_cast<CComboBox*>(page->GetDlgItem(id));
  if (!list) return;
  list->ResetContent();
  for (const char16_t* item : items) list->AddString(item);
}

}  // namespace

// ---- grid page ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDesignOptionsGridPpg, CPropertyPage)
ON_BN_CLICKED(IDC_GRID_ABSOLUTE_AUTO, OnAutoClicked)
ON_BN_CLICKED(IDC_GRID_ABSTRACT_AUTO, OnAutoClicked)
END_MESSAGE_MAP()

CDesignOptionsGridPpg::CDesignOptionsGridPpg() : CPropertyPage(IDD_DESIGN_OPTIONS_GRID) {}

CDesignOptionsGridPpg::~CDesignOptionsGridPpg() = default;

// Runs in both directions: UpdateData(FALSE) fills the controls from the members, UpdateData(TRUE)
// reads them back. The unit lists are exchanged by index, not by text.
void CDesignOptionsGridPpg::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Check(dx, IDC_GRID_ABSOLUTE_AUTO, m_absoluteAuto);
  DDX_Text(dx, IDC_GRID_ABSOLUTE_SPACING, m_absoluteSpacing);
  DDX_Text(dx, IDC_GRID_ABSOLUTE_SUBDIVISIONS, m_absoluteSubdivisions);
  DDX_CBIndex(dx, IDC_GRID_ABSOLUTE_UNITS, m_absoluteUnits);
  DDX_Check(dx, IDC_GRID_ABSTRACT_AUTO, m_abstractAuto);
  DDX_Text(dx, IDC_GRID_ABSTRACT_SPACING, m_abstractSpacing);
  DDX_Text(dx, IDC_GRID_ABSTRACT_SUBDIVISIONS, m_abstractSubdivisions);
  DDX_CBIndex(dx, IDC_GRID_ABSTRACT_UNITS, m_abstractUnits);
}

BOOL CDesignOptionsGridPpg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The lists must be filled before UpdateData(FALSE) below, because selecting an index in an
  // empty list has no effect and the stored unit would not show.
  FillList(this, IDC_GRID_ABSOLUTE_UNITS, {kAbsoluteUnits[0], kAbsoluteUnits[1], kAbsoluteUnits[2]});
  FillList(this, IDC_GRID_ABSTRACT_UNITS, {kAbstractUnits[0], kAbstractUnits[1]});
  const DesignerSettings& s = GetDesignerSettings();
  m_absoluteAuto = s.GridAbsoluteAuto ? BST_CHECKED : BST_UNCHECKED;
  m_absoluteSpacing = s.GridAbsoluteSpacing;
  m_absoluteSubdivisions = s.GridAbsoluteSubdivisions;
  m_absoluteUnits = s.GridAbsoluteUnits;
  m_abstractAuto = s.GridAbstractAuto ? BST_CHECKED : BST_UNCHECKED;
  m_abstractSpacing = s.GridAbstractSpacing;
  m_abstractSubdivisions = s.GridAbstractSubdivisions;
  m_abstractUnits = s.GridAbstractUnits;
  UpdateData(FALSE);
  // Comes after UpdateData, as it reads the check boxes and not the members.
  ApplyEnableRules();
  return TRUE;
}

// Asks the controls directly because a click does not update the members. The boxes are
// BS_AUTOCHECKBOX and have already changed when the click is reported, so the state read here is
// the new one.
void CDesignOptionsGridPpg::ApplyEnableRules() {
  const bool absoluteAuto = IsDlgButtonChecked(IDC_GRID_ABSOLUTE_AUTO) == BST_CHECKED;
  for (int id : {IDC_GRID_ABSOLUTE_SPACING, IDC_GRID_ABSOLUTE_SUBDIVISIONS, IDC_GRID_ABSOLUTE_UNITS})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(!absoluteAuto);
  const bool abstractAuto = IsDlgButtonChecked(IDC_GRID_ABSTRACT_AUTO) == BST_CHECKED;
  for (int id : {IDC_GRID_ABSTRACT_SPACING, IDC_GRID_ABSTRACT_SUBDIVISIONS, IDC_GRID_ABSTRACT_UNITS})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(!abstractAuto);
}

void CDesignOptionsGridPpg::OnAutoClicked() { ApplyEnableRules(); }

void CDesignOptionsGridPpg::OnOK() {
  // A number that cannot be read stops here, before a single setting has been changed. If the page
  // has no window there is nothing to read, and the members are stored as they stand.
  if (m_hWnd && !UpdateData(TRUE)) return;
  DesignerSettings& s = GetDesignerSettings();
  s.GridAbsoluteAuto = m_absoluteAuto == BST_CHECKED;
  s.GridAbsoluteSpacing = m_absoluteSpacing;
  s.GridAbsoluteSubdivisions = m_absoluteSubdivisions;
  s.GridAbsoluteUnits = m_absoluteUnits;
  s.GridAbstractAuto = m_abstractAuto == BST_CHECKED;
  s.GridAbstractSpacing = m_abstractSpacing;
  s.GridAbstractSubdivisions = m_abstractSubdivisions;
  s.GridAbstractUnits = m_abstractUnits;
  CPropertyPage::OnOK();
}

// ---- sheet --------------------------------------------------------------------------------------

CDesignOptionsDlg::CDesignOptionsDlg(CWnd* parent)
    : CPropertySheet(IDS_DESIGN_OPTIONS, parent), m_grid(new CDesignOptionsGridPpg) {
  AddPage(m_grid);
}

CDesignOptionsDlg::~CDesignOptionsDlg() {
  // The window goes first, while the page object it uses still exists; only then is the page
  // deleted.
  DestroyWindow();
  delete m_grid;
}

// Returns the result only; the settings themselves are written by the page's OnOK.
bool RunDesignerOptionsDialog(CWnd* parent) {
  CDesignOptionsDlg sheet(parent);
  return sheet.DoModal() == IDOK;
}
