/*
 * Shows queue statistics in a grid and exports them to a text file. A radio button click reads the
 * controls, stores the choice through the references in m_choices so that it outlives the dialog,
 * and calls Refresh. Refresh computes m_table and fills the grid from it. Export writes that same
 * table, so the file holds the figures last computed, not fresh ones.
 */
#include "queues/dialogs/queuestatisticsdlg.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "afx/waitcursor.h"
#include "core/errorreport.h"
#include "win32/paths.h"
#include "win32/resources.h"

namespace {

constexpr DWORD kQueueStatisticsChild = WS_CHILD | WS_VISIBLE;

// WS_GROUP opens each set of radio buttons, and the order inside a set gives the stored number:
// description 0, price code 1, size code 2, unit 3. These numbers go on as the request's groupBy,
// so reordering the buttons changes their meaning. WS_GROUP on the grid ends the second set.
const DialogTemplate kQueueStatisticsTemplate{
    IDD_QUEUE_STATISTICS,
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0,
    0,
    316,
    222,
    u"Queue Statistics",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"Queues:", 0xFFFF, kQueueStatisticsChild | SS_LEFT, 7, 9, 40, 8},
        {u"BUTTON", u"se&lected queue", IDC_QUEUE_STATISTICS_SELECTED,
         kQueueStatisticsChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 52, 8, 80, 10},
        {u"BUTTON", u"&all queues", IDC_QUEUE_STATISTICS_ALL, kQueueStatisticsChild | BS_AUTORADIOBUTTON, 136,
         8, 80, 10},
        {u"STATIC", u"Group by:", 0xFFFF, kQueueStatisticsChild | SS_LEFT, 7, 25, 40, 8},
        {u"BUTTON", u"&description", IDC_QUEUE_STATISTICS_DESCRIPTION,
         kQueueStatisticsChild | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 52, 24, 60, 10},
        {u"BUTTON", u"&price code", IDC_QUEUE_STATISTICS_PRICE_CODE,
         kQueueStatisticsChild | BS_AUTORADIOBUTTON, 116, 24, 60, 10},
        {u"BUTTON", u"&size code", IDC_QUEUE_STATISTICS_SIZE_CODE, kQueueStatisticsChild | BS_AUTORADIOBUTTON,
         180, 24, 60, 10},
        {u"BUTTON", u"&unit", IDC_QUEUE_STATISTICS_UNIT, kQueueStatisticsChild | BS_AUTORADIOBUTTON, 244, 24,
         60, 10},
        {u"wyrGridCtl", u"Packs|Total|Unprinted|Held", IDC_QUEUE_STATISTICS_GRID,
         kQueueStatisticsChild | WS_TABSTOP | WS_BORDER | WS_GROUP, 7, 40, 302, 155},
        {u"BUTTON", u"&Export ...", IDC_QUEUE_STATISTICS_EXPORT, kQueueStatisticsChild | WS_TABSTOP, 7, 201,
         60, 14},
        {u"BUTTON", u"OK", IDOK, kQueueStatisticsChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 259, 201, 50, 14},
    }};
// Defined after the template, so the template is already constructed when its address is handed
// over.
const DialogTemplateRegistrar g_queueStatisticsTemplates({&kQueueStatisticsTemplate});

const ResourceTableRegistrar g_queueStatisticsStrings({
    {IDS_QUEUE_STATISTICS_ALL_FILES, u"All Files"},
    {IDS_QUEUE_STATISTICS_TEXT_FILES, u"Text Files"},
    {IDS_QUEUE_STATISTICS_EXPORT_TITLE, u"Text file to export queue statistics"},
    {IDS_QUEUE_STATISTICS_NONE, u"[none]"},
});

CString QueueStatisticsString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

// One folder is shared by all openings of the dialog; OnExport assigns it through the returned
// reference.
CString& QueueStatisticsExportFolder() {
  static CString folder;
  return folder;
}

// The buttons of a set share one handler, which learns the choice from the exchanged index and not
// from the control ID.
BEGIN_MESSAGE_MAP(CQueueStatisticsDlg, CDialog)
ON_BN_CLICKED(IDC_QUEUE_STATISTICS_DESCRIPTION, OnGroupBy)
ON_BN_CLICKED(IDC_QUEUE_STATISTICS_PRICE_CODE, OnGroupBy)
ON_BN_CLICKED(IDC_QUEUE_STATISTICS_SIZE_CODE, OnGroupBy)
ON_BN_CLICKED(IDC_QUEUE_STATISTICS_UNIT, OnGroupBy)
ON_BN_CLICKED(IDC_QUEUE_STATISTICS_SELECTED, OnQueues)
ON_BN_CLICKED(IDC_QUEUE_STATISTICS_ALL, OnQueues)
ON_BN_CLICKED(IDC_QUEUE_STATISTICS_EXPORT, OnExport)
END_MESSAGE_MAP()

CQueueStatisticsDlg::CQueueStatisticsDlg(CQueueStatisticsSource& document, const CString& selectedQueue,
                                         CWnd* parent, CQueueStatisticsChoices choices,
                                         CQueuePageMaker makePage)
    : CDialog(IDD_QUEUE_STATISTICS, parent),
      m_document(document),
      m_selectedQueue(selectedQueue),
      m_choices(choices),
      m_makePage(std::move(makePage)) {}

// Each ID must be the first button of its set, from which DDX_Radio counts. m_queues is 0 for the
// selected queue and 1 for all.
void CQueueStatisticsDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Radio(dx, IDC_QUEUE_STATISTICS_DESCRIPTION, m_groupBy);
  DDX_Radio(dx, IDC_QUEUE_STATISTICS_SELECTED, m_queues);
}

// The second catch takes thrown objects not derived from std::exception, so nothing escapes into
// message dispatch.
template <class Step>
void CQueueStatisticsDlg::Guarded(Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    ReportException(e);
  } catch (...) {
    ReportUnknownException();
  }
}

BOOL CQueueStatisticsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The template's placeholder gives the grid its place and its column titles.
  m_grid.Editable = false;
  // Five columns serve four titles: column 0 is left alone, the group goes in column 1 and the
  // counts in 2 to 4.
  m_grid.CreateInPlaceOf(this, IDC_QUEUE_STATISTICS_GRID, 5, u"Packs|Total|Unprinted|Held");
  const int widths[] = {3, 1, 1, 1};
  for (int i = 0; i < 4; ++i) m_grid.SetColumnWidth(i + 1, widths[i]);
  m_grid.SetProportionalColumns();
  try {
    // Refresh begins by reading the controls into the members, so copying the stored choices first
    // would see them overwritten. The table itself is computed from m_choices and doesn't need the
    // members.
    Refresh();
    m_groupBy = m_choices.groupBy;
    m_queues = m_choices.all ? 1 : 0;
    UpdateData(FALSE);
  } catch (...) {
    // The dialog still opens; its choices then stay unset.
  }
  return TRUE;
}

void CQueueStatisticsDlg::Refresh() {
  UpdateData(TRUE);
  m_grid.SetRedraw(false);
  m_grid.DeleteNonFixedRows();
  // The request is built from m_choices, so a handler must store its new choice before it calls
  // Refresh.
  CQueueStatisticsRequest request;
  request.selectedQueue = m_selectedQueue;
  request.all = m_choices.all;
  request.groupBy = m_choices.groupBy;
  request.metric = m_choices.metric;
  // Emptied before the computation, so a failure leaves no old figures for an export. The catch
  // turns redrawing back on before the error travels further.
  m_table.clear();
  try {
    m_table = ComputeQueueStatistics(m_document, m_makePage, request);
  } catch (...) {
    m_grid.SetRedraw(true, true);
    throw;
  }
  const CString none = QueueStatisticsString(IDS_QUEUE_STATISTICS_NONE);
  for (const auto& [group, row] : m_table) {
    const int at = m_grid.InsertRow(u"");
    CString number;
    const int32_t counts[] = {row.Total, row.Unprinted, row.Held};
    for (int i = 0; i < 3; ++i) {
      number.Format(u"%d", counts[i]);
      m_grid.SetItemText(at, i + 2, number.GetString());
    }
    // Pages with an empty name or code gather under an empty key, shown as [none]; the exported
    // file keeps the key empty.
    m_grid.SetItemText(at, 1, group.IsEmpty() ? none.GetString() : group.GetString());
  }
  m_grid.SetRedraw(true, true);
}

void CQueueStatisticsDlg::OnGroupBy() {
  Guarded([this] {
    UpdateData(TRUE);
    // Writes through the reference, so the choice is kept even if the refresh then fails.
    m_choices.groupBy = m_groupBy;
    Refresh();
  });
}

void CQueueStatisticsDlg::OnQueues() {
  Guarded([this] {
    UpdateData(TRUE);
    m_choices.all = m_queues != 0;
    Refresh();
  });
}

void CQueueStatisticsDlg::OnExport() {
  Guarded([this] {
    // The filter alternates shown text and pattern, separated by bars, and a double bar ends it.
    const CString filter = QueueStatisticsString(IDS_QUEUE_STATISTICS_TEXT_FILES) + u" (*.txt)|*.txt|" +
                           QueueStatisticsString(IDS_QUEUE_STATISTICS_ALL_FILES) + u" (*.*)|*.*||";
    const auto chosen = AfxFileDialog(GetSafeHwnd(), true,
                                      QueueStatisticsString(IDS_QUEUE_STATISTICS_EXPORT_TITLE).GetString(),
                                      QueueStatisticsExportFolder().GetString(), u"txt", filter.GetString(),
                                      OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
    if (!chosen) return;
    CString path(chosen->c_str());
    CString folder = path;
    // Either separator may come last, so the later one wins: D:\out/stats.txt gives D:\out. With
    // no separator both searches give -1 and the folder becomes empty.
    const int slash = std::max(folder.ReverseFind(u'/'), folder.ReverseFind(u'\\'));
    folder = slash >= 0 ? folder.Left(slash) : CString();
    // Remembered before writing, so a failed export still sets where the next one starts; a
    // cancelled dialog leaves it unchanged.
    QueueStatisticsExportFolder() = folder;
    CWaitCursor wait;
    ExportQueueStatistics(path, m_table);
  });
}
