/*
 * Edits a working copy of a design template's properties. The constructor copies the values out of
 * the template, data exchange moves them between members and controls, and OnOK writes them back
 * and marks the template modified if a value differs. Until then the template is not touched, so
 * Cancel needs no undo.
 */
#include "editor/designpropertiesdlg.h"

#include "designs/design.h"

namespace {

constexpr DWORD kPropChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPropEdit = kPropChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kPropLabel = kPropChild | SS_LEFT;

const DialogTemplate kProperties{
    IDD_DESIGN_PROPERTIES,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    260,
    150,
    u"Design Properties",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Description:", 0xFFFF, kPropLabel, 7, 9, 60, 8},
        {u"EDIT", nullptr, IDC_DESIGN_DESCRIPTION, kPropEdit, 70, 7, 183, 12},
        {u"STATIC", u"&Key:", 0xFFFF, kPropLabel, 7, 25, 60, 8},
        {u"EDIT", nullptr, IDC_DESIGN_KEY, kPropEdit, 70, 23, 100, 12},
        {u"STATIC", u"(optional)", 0xFFFF, kPropLabel, 176, 25, 60, 8},
        {u"STATIC", u"&Price code", 0xFFFF, kPropLabel, 7, 41, 60, 8},
        {u"EDIT", nullptr, IDC_DESIGN_PRICE_CODE, kPropEdit, 70, 39, 100, 12},
        {u"STATIC", u"&Size code", 0xFFFF, kPropLabel, 7, 57, 60, 8},
        {u"EDIT", nullptr, IDC_DESIGN_SIZE_CODE, kPropEdit, 70, 55, 100, 12},
        {u"STATIC", u"Item &tag(s)", 0xFFFF, kPropLabel, 7, 73, 60, 8},
        {u"EDIT", nullptr, IDC_DESIGN_ITEM_TAGS, kPropEdit, 70, 71, 183, 12},
        {u"STATIC", u"(separate multiple with a semicolon ;)", 0xFFFF, kPropLabel, 70, 85, 183, 8},
        {u"STATIC", u"Default &item", 0xFFFF, kPropLabel, 7, 99, 60, 8},
        {u"EDIT", nullptr, IDC_DESIGN_DEFAULT_ITEM, kPropEdit, 70, 97, 100, 12},
        {u"BUTTON", u"Is a &component (not normally displayed)", IDC_DESIGN_IS_COMPONENT,
         kPropChild | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 114, 200, 10},
        {u"BUTTON", u"OK", IDOK, kPropChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 149, 130, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kPropChild | WS_TABSTOP | BS_PUSHBUTTON, 203, 130, 50, 14},
    }};

const DialogTemplateRegistrar g_propertiesTemplates({&kProperties});

}  // namespace

// The template is read straight away, so design must not be null. The item tags come from the
// field named m_limitCode, and OnOK writes them back to it. The component flag turns from bool
// into a check state because DDX_Check works on an int.
CDesignPropertiesDlg::CDesignPropertiesDlg(CDesignTemplate* design, CWnd* parent)
    : CDialog(IDD_DESIGN_PROPERTIES, parent),
      m_description(design->m_description),
      m_key(design->m_key),
      m_priceCode(design->m_priceCode),
      m_sizeCode(design->m_sizeCode),
      m_itemTags(design->m_limitCode),
      m_defaultItem(design->m_defaultItem),
      m_isComponent(design->m_isComponent ? BST_CHECKED : BST_UNCHECKED),
      m_design(design) {}

// Closes the window while the members and overrides of this class still exist, not later in the
// base destructor.
CDesignPropertiesDlg::~CDesignPropertiesDlg() { DestroyWindow(); }

void CDesignPropertiesDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_DESIGN_DESCRIPTION, m_description);
  DDX_Text(dx, IDC_DESIGN_KEY, m_key);
  DDX_Text(dx, IDC_DESIGN_PRICE_CODE, m_priceCode);
  DDX_Text(dx, IDC_DESIGN_SIZE_CODE, m_sizeCode);
  DDX_Text(dx, IDC_DESIGN_ITEM_TAGS, m_itemTags);
  DDX_Text(dx, IDC_DESIGN_DEFAULT_ITEM, m_defaultItem);
  DDX_Check(dx, IDC_DESIGN_IS_COMPONENT, m_isComponent);
}

BOOL CDesignPropertiesDlg::OnInitDialog() {
  // The base class runs DoDataExchange, which puts the values copied by the constructor into the
  // controls.
  CDialog::OnInitDialog();
  return TRUE;
}

void CDesignPropertiesDlg::OnOK() {
  // A failed read leaves the dialog open and the template as it was.
  if (!UpdateData(TRUE)) return;
  CDesignTemplate& d = *m_design;
  // Back to bool, so that the comparison with the template's own flag below is between like
  // values.
  const bool component = m_isComponent == BST_CHECKED;
  // The frame asks before closing only a modified template, so a real edit must mark it; an
  // unchanged OK must not.
  const bool changed = d.m_description != m_description || d.m_key != m_key || d.m_priceCode != m_priceCode ||
                       d.m_sizeCode != m_sizeCode || d.m_limitCode != m_itemTags ||
                       d.m_defaultItem != m_defaultItem || d.m_isComponent != component;
  // Assigned only after the comparison; done earlier, both sides would be equal and no edit would
  // be noticed. Changing the key from A to B marks the template, while typing B and then restoring
  // A does not.
  d.m_description = m_description;
  d.m_key = m_key;
  d.m_priceCode = m_priceCode;
  d.m_sizeCode = m_sizeCode;
  d.m_limitCode = m_itemTags;
  d.m_defaultItem = m_defaultItem;
  d.m_isComponent = component;
  if (changed) d.SetModified();
  EndDialog(IDOK);
}
