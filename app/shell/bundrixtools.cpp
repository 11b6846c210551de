/*
 * Drives the print run's tools pane by keeping three kinds of state in step: the controls, the
 * print settings reached through static CBundrix calls, and the run held in m_run. Create attaches
 * the controls, loads the settings into them and then registers the pane as an event sink. From
 * then on, clicks and selections flow out to the settings or the run, while design, file and
 * printer events flow in through OnEvent and refill the lists. List entries carry an index into a
 * key vector as item data, so an entry's position on screen has no meaning of its own.
 */
#include "shell/bundrixtools.h"

#include "afx/afxwin.h"
#include "designs/designs.h"
#include "document/documentevents.h"
#include "document/queues/queueevents.h"
#include "shell/bundrix.h"
#include "shell/orlenthapp.h"

namespace {

constexpr DWORD kToolsChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kToolsCheck = kToolsChild | WS_TABSTOP | BS_AUTOCHECKBOX;
// There is no CBS_SORT here because the pack filter's order is set by insertion; the two design
// lists add that style for themselves in the template.
constexpr DWORD kToolsList = kToolsChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD kToolsLine = kToolsChild | 0x10u;  // an etched horizontal line

const DialogTemplate kBundrixToolsTemplate{
    IDD_BUNDRIX_TOOLS,
    WS_CHILD | DS_SETFONT,
    0,
    0,
    112,
    172,
    nullptr,
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"Print", 0xFFFF, kToolsChild | BS_GROUPBOX, 4, 4, 104, 164},
        {u"BUTTON", u"Portrait packs", IDC_BUNDRIX_TOOLS_PACKS, kToolsCheck | WS_GROUP, 10, 16, 92, 10},
        {u"COMBOBOX", nullptr, IDC_BUNDRIX_TOOLS_PACK_FILTER, kToolsList, 10, 29, 92, 80},
        {u"STATIC", nullptr, 0xFFFF, kToolsLine, 10, 47, 92, 1},
        {u"BUTTON", u"Composites groups", IDC_BUNDRIX_TOOLS_COMPOSITES, kToolsCheck, 10, 53, 92, 10},
        {u"BUTTON", u"Traditional groups", IDC_BUNDRIX_TOOLS_GROUPS, kToolsCheck, 10, 66, 92, 10},
        {u"STATIC", nullptr, 0xFFFF, kToolsLine, 10, 81, 92, 1},
        {u"BUTTON", u"Subject strips", IDC_BUNDRIX_TOOLS_STRIPS, kToolsCheck, 10, 87, 92, 10},
        {u"COMBOBOX", nullptr, IDC_BUNDRIX_TOOLS_STRIP_DESIGN, kToolsList | CBS_SORT, 10, 100, 92, 80},
        {u"BUTTON", u"print for all subjects", IDC_BUNDRIX_TOOLS_STRIPS_ALL, kToolsCheck, 16, 116, 86, 10},
        {u"STATIC", nullptr, 0xFFFF, kToolsLine, 10, 131, 92, 1},
        {u"BUTTON", u"Folder headers", IDC_BUNDRIX_TOOLS_HEADERS, kToolsCheck, 10, 137, 92, 10},
        {u"COMBOBOX", nullptr, IDC_BUNDRIX_TOOLS_HEADER_DESIGN, kToolsList | CBS_SORT, 10, 150, 92, 80},
    }};
const DialogTemplateRegistrar g_bundrixToolsTemplates({&kBundrixToolsTemplate});

// The item whose data is the entry, or none. A list that gains its first item must not select it
// on its own: the operator's or the run's choice decides.
void ToolsSelectEntry(CComboBox& list, DWORD_PTR entry) {
  // Searches by item data, not by position, since sorting and insertion at the front move entries
  // about.
  for (int item = 0; item < list.GetCount(); ++item)
    if (list.GetItemData(item) == entry) {
      list.SetCurSel(item);
      return;
    }
  // Selecting -1 clears the selection and leaves the list blank, so an entry of DWORD_PTR(-1)
  // works as "select nothing".
  list.SetCurSel(-1);
}

// Returns DWORD_PTR(-1) when nothing is selected. ToolsSelectEntry takes the same value to mean no
// entry, so a saved selection can be handed straight back to it, even an empty one.
DWORD_PTR ToolsSelectedEntry(const CComboBox& list) {
  const int item = list.GetCurSel();
  return item < 0 ? DWORD_PTR(-1) : list.GetItemData(item);
}

}  // namespace

// The three output kinds share one handler because IncludePackages takes their flags together.
BEGIN_MESSAGE_MAP(CBundrixToolsDlg, CDialogBar)
ON_BN_CLICKED(IDC_BUNDRIX_TOOLS_PACKS, OnPackages)
ON_BN_CLICKED(IDC_BUNDRIX_TOOLS_COMPOSITES, OnPackages)
ON_BN_CLICKED(IDC_BUNDRIX_TOOLS_GROUPS, OnPackages)
ON_BN_CLICKED(IDC_BUNDRIX_TOOLS_STRIPS, OnStrips)
ON_BN_CLICKED(IDC_BUNDRIX_TOOLS_STRIPS_ALL, OnStripsAll)
ON_BN_CLICKED(IDC_BUNDRIX_TOOLS_HEADERS, OnHeaders)
ON_CBN_SELCHANGE(IDC_BUNDRIX_TOOLS_STRIP_DESIGN, OnStripDesign)
ON_CBN_SELCHANGE(IDC_BUNDRIX_TOOLS_HEADER_DESIGN, OnHeaderDesign)
ON_CBN_SELCHANGE(IDC_BUNDRIX_TOOLS_PACK_FILTER, OnPackFilter)
END_MESSAGE_MAP()

CBundrixToolsDlg::CBundrixToolsDlg(CBundrix& run) : m_run(run) {}

CBundrixToolsDlg::~CBundrixToolsDlg() = default;

// The combo boxes must be attached by an exchange before any code fills or enables them.
// m_headersAll is not exchanged, as it has no control.
void CBundrixToolsDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_BUNDRIX_TOOLS_HEADER_DESIGN, m_folderHeader);
  DDX_Control(dx, IDC_BUNDRIX_TOOLS_STRIP_DESIGN, m_subjectStrip);
  DDX_Control(dx, IDC_BUNDRIX_TOOLS_PACK_FILTER, m_packFilter);
  DDX_Check(dx, IDC_BUNDRIX_TOOLS_PACKS, m_packs);
  DDX_Check(dx, IDC_BUNDRIX_TOOLS_COMPOSITES, m_composites);
  DDX_Check(dx, IDC_BUNDRIX_TOOLS_GROUPS, m_groups);
  DDX_Check(dx, IDC_BUNDRIX_TOOLS_STRIPS, m_strips);
  DDX_Check(dx, IDC_BUNDRIX_TOOLS_STRIPS_ALL, m_stripsAll);
  DDX_Check(dx, IDC_BUNDRIX_TOOLS_HEADERS, m_headers);
}

// The order matters. The first UpdateData attaches the combo box members, which FillDesigns needs;
// the second shows the flags that have just been read from the settings. The Enable calls follow
// because they test those flags. Registering as a sink comes last, so events find attached lists.
// A failed base Create returns before any of this.
BOOL CBundrixToolsDlg::Create(CWnd* parent, UINT templateId, UINT style, UINT id) {
  if (!CDialogBar::Create(parent, templateId, style, id)) return FALSE;
  UpdateData(FALSE);
  FillDesigns();
  const CBundrix::Settings& settings = CBundrix::GetSettings();
  m_packs = settings.include[CBundrix::KIND_PACK];
  m_composites = settings.include[CBundrix::KIND_COMPOSITE];
  m_groups = settings.include[CBundrix::KIND_GROUP];
  m_strips = settings.subjectStripInclude;
  m_stripsAll = settings.subjectStripAll;
  m_headers = settings.folderHeaderInclude;
  m_headersAll = settings.folderHeaderAll;
  UpdateData(FALSE);
  m_packFilter.EnableWindow(FALSE);
  EnablePackFilter();
  EnableStrips();
  EnableHeaders();
  if (COrlenthApp* app = GetTheApp()) app->AddSink(this);
  if (EventSource* document = m_run.GetDocument()->GetEventSource()) document->AddSink(this);
  return TRUE;
}

// The list is usable only with "Portrait packs" ticked and at least two entries, since a single
// entry offers no choice. One queue and one printer give a count of 2 and enable it; one queue
// alone does not. Call this after any change to the list or to m_packs.
void CBundrixToolsDlg::EnablePackFilter() {
  m_packFilter.EnableWindow(m_packs && m_packFilter.GetCount() > 1);
}

void CBundrixToolsDlg::EnableStrips() {
  m_subjectStrip.EnableWindow(m_strips != 0);
  if (CWnd* all = GetDlgItem(IDC_BUNDRIX_TOOLS_STRIPS_ALL)) all->EnableWindow(m_strips != 0);
}

void CBundrixToolsDlg::EnableHeaders() { m_folderHeader.EnableWindow(m_headers != 0); }

// Runs for any of the three boxes. UpdateData(TRUE) reads every exchanged check box, so the two
// flags that were not clicked are passed on with their current state.
void CBundrixToolsDlg::OnPackages() {
  UpdateData(TRUE);
  CBundrix::IncludePackages(m_packs != 0, m_composites != 0, m_groups != 0);
  EnablePackFilter();
}

void CBundrixToolsDlg::OnStrips() {
  UpdateData(TRUE);
  CBundrix::IncludeSubjectStrips(m_strips != 0, m_stripsAll != 0);
  EnableStrips();
}

// The two strip flags are stored together, as in OnStrips, but "for all" governs no other control,
// so nothing needs enabling afterwards.
void CBundrixToolsDlg::OnStripsAll() {
  UpdateData(TRUE);
  CBundrix::IncludeSubjectStrips(m_strips != 0, m_stripsAll != 0);
}

void CBundrixToolsDlg::OnHeaders() {
  UpdateData(TRUE);
  // No control shows "for all"; the loaded value travels on.
  CBundrix::IncludeFolderHeaders(m_headers != 0, m_headersAll != 0);
  EnableHeaders();
}

// The list is sorted, so the key is found through the item data. If "Wide" was added first (index
// 0) and "Narrow" second (index 1), "Narrow" stands at position 0 but carries 1, and
// m_subjectStripKeys[1] is stored. With no selection the index becomes the largest size_t, fails
// the range test and leaves the setting alone.
void CBundrixToolsDlg::OnStripDesign() {
  const int item = m_subjectStrip.GetCurSel();
  const size_t index = item < 0 ? size_t(-1) : size_t(m_subjectStrip.GetItemData(item));
  if (index < m_subjectStripKeys.size()) CBundrix::SetSubjectStrip(m_subjectStripKeys[index]);
}

void CBundrixToolsDlg::OnHeaderDesign() {
  const int item = m_folderHeader.GetCurSel();
  const size_t index = item < 0 ? size_t(-1) : size_t(m_folderHeader.GetItemData(item));
  if (index < m_folderHeaderKeys.size()) CBundrix::SetFolderHeader(m_folderHeaderKeys[index]);
}

// Unlike the design choices, the filter goes to this run's object and not to the static settings.
// The entry's kind decides which setter gets the key.
void CBundrixToolsDlg::OnPackFilter() {
  const int item = m_packFilter.GetCurSel();
  const size_t index = item < 0 ? size_t(-1) : size_t(m_packFilter.GetItemData(item));
  if (index >= m_filters.size()) return;
  const FILTER& filter = m_filters[index];
  if (filter.kind == FILTER_QUEUE)
    m_run.SetQueue(filter.key);
  else if (filter.kind == FILTER_PRINTER)
    m_run.SetPrinterFilter(filter.key);
  else if (filter.kind == FILTER_FAMILY)
    m_run.SetPrinterFamilyFilter(filter.key);
}

// Each refill selects by the key in the settings, not by what the list showed before, so the
// choice survives designs being added, removed or reordered.
void CBundrixToolsDlg::FillDesigns() {
  const CBundrix::Settings& settings = CBundrix::GetSettings();
  FillDesignList(m_subjectStrip, m_subjectStripKeys, true, settings.subjectStrip);
  FillDesignList(m_folderHeader, m_folderHeaderKeys, false, settings.folderHeader);
}

// Rebuilds one list together with its key vector; the two must change together because the item
// data are indexes into the vector. Filling and selecting in code sends no CBN_SELCHANGE, so a
// refill does not write back to the settings. A selected key that is no longer among the designs
// leaves the list blank.
void CBundrixToolsDlg::FillDesignList(CComboBox& list, std::vector<CString>& keys, bool strips,
                                      const CString& selected) {
  list.ResetContent();
  keys.clear();
  CBundrixSource* document = m_run.GetDocument();
  const std::vector<CBundrixDesign> designs =
      strips ? document->GetSubjectStripDesigns() : document->GetFolderHeaderDesigns();
  for (const CBundrixDesign& design : designs) {
    const int item = list.AddString(design.name);
    keys.push_back(design.key);
    // AddString returns the sorted position, which holds only until the next insertion, so the
    // index is attached at once and then moves with the item.
    list.SetItemData(item, DWORD_PTR(keys.size() - 1));
  }
  DWORD_PTR chosen = DWORD_PTR(-1);
  for (size_t index = 0; index < keys.size(); ++index)
    if (keys[index] == selected) {
      chosen = DWORD_PTR(index);
      break;
    }
  ToolsSelectEntry(list, chosen);
}

void CBundrixToolsDlg::AddFilter(int kind, const CString& key, const CString& name, const CString& selected) {
  // Read before the new entry goes in, so the earlier choice can be restored when the new key is
  // not the run's current filter.
  const DWORD_PTR before = ToolsSelectedEntry(m_packFilter);
  m_filters.push_back(FILTER{kind, key});
  const int item = m_packFilter.AddString(name);
  m_packFilter.SetItemData(item, DWORD_PTR(m_filters.size() - 1));
  ToolsSelectEntry(m_packFilter, key == selected ? DWORD_PTR(m_filters.size() - 1) : before);
}

// Types are compared exactly with typeid, so an event class derived from one of these would not
// match. The exact match is also what makes the static_casts below valid. Events that arrive while
// the pane has no window are dropped.
void CBundrixToolsDlg::OnEvent(EventSource*, const Event& event) {
  if (!m_hWnd) return;
  const std::type_info& type = typeid(event);
  if (type == typeid(DesignsChange)) {
    FillDesigns();
  } else if (type == typeid(FileOpenEvent) || type == typeid(FileNewEvent)) {
    CBundrixSource* document = m_run.GetDocument();
    const CString selected = document->GetSelectedQueue();
    // The present selection is kept unless one of the queues is the document's selected one.
    DWORD_PTR chosen = ToolsSelectedEntry(m_packFilter);
    // Counts list positions, not filter indexes. With two printers already listed as filters 0 and
    // 1, two queues become filters 2 and 3 but take positions 0 and 1, and the printers move down
    // to 2 and 3 with their item data unchanged.
    int position = 0;
    for (const CObjectID& queue : document->GetQueueNames()) {
      m_filters.push_back(FILTER{FILTER_QUEUE, queue});
      // Printers met while the job was loading are already listed; the queues go before them.
      const int item = m_packFilter.InsertString(position++, document->GetQueueName(queue));
      m_packFilter.SetItemData(item, DWORD_PTR(m_filters.size() - 1));
      if (CString(queue) == selected) chosen = DWORD_PTR(m_filters.size() - 1);
    }
    ToolsSelectEntry(m_packFilter, chosen);
    EnablePackFilter();
  } else if (type == typeid(FileClosingEvent)) {
    // The list and m_filters are emptied together, since an item left behind would index a filter
    // that no longer exists.
    m_packFilter.ResetContent();
    m_filters.clear();
    EnablePackFilter();
  } else if (type == typeid(ProductPrinterEvent)) {
    const auto& printer = static_cast<const ProductPrinterEvent&>(event);
    AddFilter(FILTER_PRINTER, printer.ID, printer.Name, m_run.GetPrinterFilter());
    EnablePackFilter();
  } else if (type == typeid(ProductPrinterFamilyEvent)) {
    const auto& family = static_cast<const ProductPrinterFamilyEvent&>(event);
    AddFilter(FILTER_FAMILY, family.ID, family.Name, m_run.GetPrinterFamilyFilter());
    EnablePackFilter();
  }
}
