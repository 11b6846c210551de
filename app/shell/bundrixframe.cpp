/*
 * Builds the window of the print run mode and routes commands and titles through it. OnCreate
 * makes the bars first, then subscribes to the document's events and has CreatePanes nest one
 * splitter in another and fill them with the three views. RecalcLayout fits the splitters into the
 * space the bars leave. Bar and splitter positions are loaded during creation and saved under the
 * same sections in OnDestroy. The views, the tool dialog and the frame share one CBundrix, which
 * has to outlive them.
 */
#include "shell/bundrixframe.h"

#include "afx/dialog.h"
#include "afx/gdi.h"
#include "afx/toolbar.h"
#include "dialogs/dialogs_resource.h"
#include "document/documentevents.h"
#include "shell/bundrix.h"
#include "shell/bundrixcreatecontext.h"
#include "shell/bundrixfoldersview.h"
#include "shell/bundrixpreview.h"
#include "shell/bundrixqueueview.h"
#include "shell/drawnbitmap.h"
#include "shell/itemssortdlg.h"
#include "shell/outputorderdlg.h"
#include "win32/resources.h"

namespace {

constexpr int kBundrixToolImage = 16;
constexpr WORD kBundrixPrintCommand = 57607;  // the print command of the frame work

// Open, Close and Print as 16 x 16 pictures, 24-bit, on the tool bar mask grey.
std::vector<BYTE> BundrixFrameMakeToolBitmap() {
  constexpr int width = kBundrixToolImage * 3, height = kBundrixToolImage;
  return DrawnDib24(width, height, [](int x, int y) {
    // Splits the strip into its pictures: x = 20 is column 4 of image 1, the cross.
    const int image = x / kBundrixToolImage, ix = x % kBundrixToolImage;
    COLORREF colour = RGB(192, 192, 192);
    if (image == 0) {
      // An open folder.
      if (y >= 4 && y <= 13 && ix >= 1 && ix <= 14)
        colour = y == 4 || y == 13 || ix == 1 || ix == 14 ? RGB(128, 96, 0) : RGB(255, 208, 64);
      if (y == 3 && ix >= 1 && ix <= 6) colour = RGB(128, 96, 0);
    } else if (image == 1) {
      // A cross.
      if (ix >= 2 && ix <= 13 && (ix - y == 0 || ix - y == 1 || ix + y == 15 || ix + y == 16))
        colour = RGB(176, 0, 0);
    } else {
      // A printer with its sheet.
      if (y >= 6 && y <= 11 && ix >= 1 && ix <= 14) colour = RGB(96, 96, 96);
      if (y >= 1 && y <= 5 && ix >= 4 && ix <= 11) colour = RGB(255, 255, 255);
      // Later tests paint over earlier ones, so in row 11 the sheet covers the printer's body.
      if (y >= 11 && y <= 14 && ix >= 4 && ix <= 11) colour = RGB(255, 255, 255);
      if (y == 8 && ix == 12) colour = RGB(0, 200, 0);
    }
    return colour;
  });
}

const std::vector<BYTE>& BundrixFrameToolBitmap() {
  static const std::vector<BYTE> bytes = BundrixFrameMakeToolBitmap();
  return bytes;
}

const std::vector<BYTE>& BundrixFrameToolBar() {
  // The 0 is a separator and uses no picture, so three pictures serve the four entries.
  static const std::vector<BYTE> bytes = MakeToolBarResource(CToolBarData{
      1, kBundrixToolImage, kBundrixToolImage, {ID_FILE_OPEN, ID_FILE_CLOSE, 0, kBundrixPrintCommand}});
  return bytes;
}

const ResourceTableRegistrar g_bundrixFrameResources(
    {}, {{RT_BITMAP, MAKEINTRESOURCE(IDR_BUNDRIX_TOOLBAR), BundrixFrameToolBitmap().data(),
          BundrixFrameToolBitmap().size()},
         {RT_TOOLBAR, MAKEINTRESOURCE(IDR_BUNDRIX_TOOLBAR), BundrixFrameToolBar().data(),
          BundrixFrameToolBar().size()}});

// A view of the run made in a splitter pane, as the frame work makes views from a creation
// context.
template <class TView>
TView* BundrixFrameCreateView(std::vector<std::unique_ptr<CWnd>>& panes, CWnd* parent, UINT id,
                              CBundrixCreateContext& context) {
  // The context must carry a run, as it is dereferenced here. The unique_ptr destroys the view if
  // Create fails. After the push the raw pointer stays good, because a growing vector moves the
  // owners and not the views.
  auto view = std::make_unique<TView>(*context.m_pBundrix);
  if (!view->Create(parent, id, &context)) return nullptr;
  TView* made = view.get();
  context.m_pLastView = made;
  panes.push_back(std::move(view));
  return made;
}

}  // namespace

BEGIN_MESSAGE_MAP(CBundrixFrame, CChildFrame)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_COMMAND(ID_BUNDRIX_OUTPUT_ORDER, OnOutputOrder)
ON_COMMAND(ID_BUNDRIX_SUBJECT_SORT, OnSubjectSort)
ON_UPDATE_COMMAND_UI(ID_BUNDRIX_OUTPUT_ORDER, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_BUNDRIX_SUBJECT_SORT, OnUpdateAlways)
END_MESSAGE_MAP()

CBundrixFrame::CBundrixFrame(CBundrix& run, JobInfo job) : m_run(run), m_job(std::move(job)), m_tools(run) {}

CBundrixFrame::~CBundrixFrame() = default;

// The title is touched only while this mode shows, since the main window's caption belongs to
// whichever mode is visible. Changes missed while hidden are made up for in OnFrameShown.
void CBundrixFrame::OnEvent(EventSource*, const Event& event) {
  if (typeid(event) != typeid(FileOpenEvent) && typeid(event) != typeid(FileNewEvent) &&
      typeid(event) != typeid(FileCloseEvent))
    return;
  if (!IsFrameShown()) return;
  if (CWnd* main = GetParent()) main->SetWindowText(GetMainTitle());
}

CString CBundrixFrame::GetMainTitle() const {
  CString title;
  title.LoadString(IDS_BUNDRIX_TITLE);
  // The title function may be unset; it then counts as an empty title, and no dash is added.
  const CString job = m_job.title ? m_job.title() : CString();
  if (!job.IsEmpty()) title += u" - " + job;
  return title;
}

// Returning -1 makes the window creation fail, so each step stops at the first bar that cannot be
// made.
int CBundrixFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CChildFrame::OnCreate(cs) == -1) return -1;
  if (!m_reBar.Create(this, RBS_BANDBORDERS, WS_CHILD | WS_VISIBLE | CBRS_TOP)) return -1;
  EnableDocking(CBRS_ALIGN_ANY);
  if (!m_toolBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP) ||
      !m_toolBar.LoadToolBar(IDR_BUNDRIX_TOOLBAR, 1))
    return -1;
  if (!m_tools.Create(this, IDD_BUNDRIX_TOOLS, WS_CHILD | CBRS_LEFT, IDD_BUNDRIX_TOOLS)) return -1;
  m_tools.EnableDocking(CBRS_ALIGN_LEFT);
  // The tool dialog is created without WS_VISIBLE and shown here. It is docked left as a default.
  ShowControlBar(&m_tools, TRUE);
  DockControlBar(&m_tools, AFX_IDW_DOCKBAR_LEFT);
  m_reBar.AddBar(&m_toolBar, nullptr, nullptr, RBBS_NOGRIPPER);
  // Must follow the creation and default docking of the bars, so that a saved arrangement finds
  // them and overrides the defaults.
  LoadBarState(kBarsSection);
  if (EventSource* document = m_run.GetDocument()->GetEventSource()) document->AddSink(this);
  return CreatePanes() ? 0 : -1;
}

bool CBundrixFrame::CreatePanes() {
  if (!m_outer.CreateStatic(this, 1, 2)) return false;
  // The right splitter is itself a pane of the outer one. It needs the id of cell (0, 1), by which
  // the outer splitter finds its panes.
  if (!m_right.CreateStatic(&m_outer, 2, 1, WS_CHILD | WS_VISIBLE, m_outer.IdFromRowCol(0, 1))) return false;
  // Lives on the stack for this call alone, so a view may read it during Create but must not keep
  // its address.
  CBundrixCreateContext context;
  context.m_pCurrentFrame = this;
  context.m_pBundrix = &m_run;
  m_folders =
      BundrixFrameCreateView<CBundrixFoldersView>(m_panes, &m_outer, m_outer.IdFromRowCol(0, 0), context);
  m_queue = BundrixFrameCreateView<CBundrixQueueView>(m_panes, &m_right, m_right.IdFromRowCol(0, 0), context);
  m_preview =
      BundrixFrameCreateView<CBundrixPreviewView>(m_panes, &m_right, m_right.IdFromRowCol(1, 0), context);
  if (!m_folders || !m_queue || !m_preview) return false;

  CRect client;
  GetFreeClientRect(&client);
  // Minimum sizes are given in dialog units to follow the system font. With base units of 8 by 16
  // pixels, 50 units across are 100 pixels and 20 units down are 40.
  const LONG units = GetDialogBaseUnits();
  const int w = LOWORD(units), h = HIWORD(units);
  // The defaults apply only when no layout could be loaded: a third of the width for the folders
  // and, below, 70 percent of the height for the queue. The last column and row ask for 0 because
  // they take what is left.
  if (!m_outer.LoadLayout(kOuterSection)) {
    m_outer.SetColumnInfo(0, client.Width() / 3, w * 50 / 4);
    m_outer.SetColumnInfo(1, 0, w * 50 / 4);
  }
  if (!m_right.LoadLayout(kRightSection)) {
    m_right.SetRowInfo(0, int(0.7 * client.Height()), h * 20 / 8);
    m_right.SetRowInfo(1, 0, h * 20 / 8);
  }
  RecalcLayout();
  return true;
}

// Can run while the bars are being set up and the splitters do not exist yet. The base call comes
// first, because it places the bars that determine the free rectangle.
void CBundrixFrame::RecalcLayout() {
  CChildFrame::RecalcLayout();
  if (!m_outer.m_hWnd) return;
  CRect free;
  GetFreeClientRect(&free);
  m_outer.MoveWindow(&free, TRUE);
  m_outer.RecalcLayout();
  // The right splitter lives in the outer one's pane and follows its size.
  if (m_right.m_hWnd) m_right.RecalcLayout();
}

// Everything is saved before the base call, while the child windows still exist and can report
// their positions.
void CBundrixFrame::OnDestroy() {
  if (EventSource* document = m_run.GetDocument()->GetEventSource()) document->RemoveSink(this);
  if (m_outer.m_hWnd) m_outer.SaveLayout(kOuterSection);
  if (m_right.m_hWnd) m_right.SaveLayout(kRightSection);
  SaveBarState(kBarsSection);
  CChildFrame::OnDestroy();
}

void CBundrixFrame::OnFrameShown() {
  if (CWnd* main = GetParent()) main->SetWindowText(GetMainTitle());
  if (m_queue) m_queue->SetFocus();
}

// A command is offered to the frame, then to the folders, queue and preview panes in that order,
// then to the tools. The first to handle it ends the search, so a pane can answer without having
// the focus.
BOOL CBundrixFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CChildFrame::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  for (const auto& pane : m_panes)
    if (pane->m_hWnd && pane->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_tools.m_hWnd && m_tools.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// The dialog's result is not read: the frame passes nothing on to the run here.
void CBundrixFrame::OnOutputOrder() {
  CBundrixPrintOrderDlg dialog(this);
  dialog.DoModal();
}

// The dialog starts from the run's current sort, and anything but OK leaves that sort as it was.
// Missing field functions give empty lists.
void CBundrixFrame::OnSubjectSort() {
  CItemsSortDlg dialog(m_run.GetSubjectsSort(),
                       m_job.subjectFields ? m_job.subjectFields() : std::vector<CString>(),
                       m_job.folderFields ? m_job.folderFields() : std::vector<CString>(), this);
  if (dialog.DoModal() == IDOK) m_run.SetSubjectsSort(dialog.GetSort());
}

void CBundrixFrame::OnUpdateAlways(CCmdUI* cmdUI) { cmdUI->Enable(TRUE); }
