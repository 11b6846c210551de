/*
 * Shows a modal dialog that edits the print order held in the CBundrix settings. OnInitDialog
 * copies the settings into member values and ShowValues paints them; from then on the members are
 * the working copy, and ReadControls refreshes them from the controls. A change in one list swaps
 * kinds with another list, so an order without repeats stays that way. Settings are written in
 * OnOK, so Cancel leaves them as they were.
 */
#include "shell/outputorderdlg.h"

#include "afx/afxwin.h"
#include "shell/bundrix.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kOrderChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kOrderRadio = kOrderChild | BS_AUTORADIOBUTTON;
constexpr DWORD kOrderList = kOrderChild | WS_TABSTOP | WS_BORDER;

// WS_GROUP on each "before" button starts a new radio group, so checking a header button does not
// clear the strip pair. Each numbered label stands directly before its list so that its Alt key
// moves the focus there.
const DialogTemplate kOutputOrderTemplate{
    IDD_BUNDRIX_PRINT_ORDER,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    186,
    152,
    u"Output Order",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"Subject package order", 0xFFFF, kOrderChild | BS_GROUPBOX, 7, 7, 172, 62},
        {u"STATIC", u"&1", 0xFFFF, kOrderChild | SS_LEFT, 15, 21, 10, 8},
        {u"wyrMenuListCtl", nullptr, IDC_BUNDRIX_ORDER_LIST1, kOrderList | WS_GROUP, 28, 19, 140, 13},
        {u"STATIC", u"&2", 0xFFFF, kOrderChild | SS_LEFT, 15, 36, 10, 8},
        {u"wyrMenuListCtl", nullptr, IDC_BUNDRIX_ORDER_LIST1 + 1, kOrderList | WS_GROUP, 28, 34, 140, 13},
        {u"STATIC", u"&3", 0xFFFF, kOrderChild | SS_LEFT, 15, 51, 10, 8},
        {u"wyrMenuListCtl", nullptr, IDC_BUNDRIX_ORDER_LIST1 + 2, kOrderList | WS_GROUP, 28, 49, 140, 13},
        {u"BUTTON", u"Print subject strips", 0xFFFF, kOrderChild | BS_GROUPBOX, 7, 74, 172, 26},
        {u"BUTTON", u"&before", IDC_BUNDRIX_ORDER_STRIP_BEFORE, kOrderRadio | WS_TABSTOP | WS_GROUP, 15, 86,
         40, 10},
        {u"BUTTON", u"&after", IDC_BUNDRIX_ORDER_STRIP_AFTER, kOrderRadio, 58, 86, 36, 10},
        {u"STATIC", u"package", 0xFFFF, kOrderChild | SS_LEFT, 98, 87, 60, 8},
        {u"BUTTON", u"Print folder headers", 0xFFFF, kOrderChild | BS_GROUPBOX, 7, 104, 172, 26},
        {u"BUTTON", u"b&efore", IDC_BUNDRIX_ORDER_HEADER_BEFORE, kOrderRadio | WS_TABSTOP | WS_GROUP, 15, 116,
         40, 10},
        {u"BUTTON", u"a&fter", IDC_BUNDRIX_ORDER_HEADER_AFTER, kOrderRadio, 58, 116, 36, 10},
        {u"STATIC", u"subjects", 0xFFFF, kOrderChild | SS_LEFT, 98, 117, 60, 8},
        {u"BUTTON", u"OK", IDOK, kOrderChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 73, 134, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kOrderChild | WS_TABSTOP | BS_PUSHBUTTON, 129, 134, 50, 14},
    }};
const DialogTemplateRegistrar g_outputOrderTemplates({&kOutputOrderTemplate});

const ResourceTableRegistrar g_outputOrderStrings({
    {IDS_BUNDRIX_KIND_PACK, u"Portrait Pack"},
    {IDS_BUNDRIX_KIND_COMPOSITE, u"Composite Group"},
    {IDS_BUNDRIX_KIND_GROUP, u"Traditional Group"},
});

CString OutputOrderString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Works on a copy because VariantChangeType converts in place. An empty or unconvertible value
// gives -1, the same number m_values starts with, which is none of the kinds 0 to 2.
int OutputOrderInt(const _variant_t& value) {
  _variant_t copy = value;
  if (copy.vt == VT_EMPTY || FAILED(VariantChangeType(&copy, &copy, 0, VT_I4))) return -1;
  return int(copy.lVal);
}

}  // namespace

BEGIN_MESSAGE_MAP(CBundrixPrintOrderDlg, CDialog)
ON_NOTIFY(MLN_SELCHANGE, IDC_BUNDRIX_ORDER_LIST1, OnList1)
ON_NOTIFY(MLN_SELCHANGE, IDC_BUNDRIX_ORDER_LIST1 + 1, OnList2)
ON_NOTIFY(MLN_SELCHANGE, IDC_BUNDRIX_ORDER_LIST1 + 2, OnList3)
END_MESSAGE_MAP()

CBundrixPrintOrderDlg::CBundrixPrintOrderDlg(CWnd* parent) : CDialog(IDD_BUNDRIX_PRINT_ORDER, parent) {
  // The template uses a custom window class for its lists, and a dialog cannot be created while a
  // control's class is unregistered.
  RegisterMenuListClass();
}

BOOL CBundrixPrintOrderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const CBundrix::Settings& settings = CBundrix::GetSettings();
  for (int i = 0; i < Lists; ++i) {
    CMenuList& list = m_lists[size_t(i)];
    // Control ids are computed from the index, so the three list ids must stay consecutive.
    list.SubclassDlgItem(IDC_BUNDRIX_ORDER_LIST1 + i, this);
    // The item values 0, 1 and 2 are the numbers stored in packageOrder; changing them would
    // change the meaning of saved orders.
    list.AddItem(_variant_t(0L), OutputOrderString(IDS_BUNDRIX_KIND_PACK).GetString());
    list.AddItem(_variant_t(1L), OutputOrderString(IDS_BUNDRIX_KIND_COMPOSITE).GetString());
    list.AddItem(_variant_t(2L), OutputOrderString(IDS_BUNDRIX_KIND_GROUP).GetString());
    m_values[size_t(i)] = settings.packageOrder[size_t(i)];
  }
  m_stripOrder = settings.subjectStripOrder ? 1 : 0;
  m_headerOrder = settings.folderHeaderOrder ? 1 : 0;
  ShowValues();
  return TRUE;
}

void CBundrixPrintOrderDlg::ShowValues() {
  for (int i = 0; i < Lists; ++i) {
    m_lists[size_t(i)].SelectValue(_variant_t(long(m_values[size_t(i)])));
    m_lists[size_t(i)].Invalidate();
  }
  CheckDlgButton(IDC_BUNDRIX_ORDER_STRIP_BEFORE, m_stripOrder == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_BUNDRIX_ORDER_STRIP_AFTER, m_stripOrder == 1 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_BUNDRIX_ORDER_HEADER_BEFORE, m_headerOrder == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_BUNDRIX_ORDER_HEADER_AFTER, m_headerOrder == 1 ? BST_CHECKED : BST_UNCHECKED);
}

void CBundrixPrintOrderDlg::ReadControls() {
  // A list with no selection keeps its earlier value.
  for (int i = 0; i < Lists; ++i)
    if (m_lists[size_t(i)].HasSelection())
      m_values[size_t(i)] = OutputOrderInt(m_lists[size_t(i)].GetSelectedValue());
  // Reading "after" is enough: unchecked counts as "before", 0.
  m_stripOrder = IsDlgButtonChecked(IDC_BUNDRIX_ORDER_STRIP_AFTER) ? 1 : 0;
  m_headerOrder = IsDlgButtonChecked(IDC_BUNDRIX_ORDER_HEADER_AFTER) ? 1 : 0;
}

void CBundrixPrintOrderDlg::OnListChange(int list) {
  // Must be taken before ReadControls overwrites it.
  const int previous = m_values[size_t(list)];
  // This also picks up radio clicks, which ShowValues would otherwise reset to the old members.
  ReadControls();
  const int chosen = m_values[size_t(list)];
  // The lists always show each kind once: the list that showed the chosen kind takes the old one.
  for (int other = 0; other < Lists; ++other)
    if (other != list && m_values[size_t(other)] == chosen) {
      // With 0, 1, 2 shown, choosing 2 in the first list gives 2, 1, 2; the third list then takes
      // the old 0, leaving 2, 1, 0. Choosing the same kind again finds no match and moves nothing.
      m_values[size_t(other)] = previous;
      break;
    }
  ShowValues();
}

void CBundrixPrintOrderDlg::OnOK() {
  ReadControls();
  CBundrix::SetSubjectStripOrder(m_stripOrder != 0);
  CBundrix::SetFolderHeaderOrder(m_headerOrder != 0);
  EndDialog(IDOK);
  // EndDialog ends the modal loop but does not destroy this object, so m_values is still readable.
  CBundrix::SetPackageOrder({m_values[0], m_values[1], m_values[2]});
}
