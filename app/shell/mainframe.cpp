/*
 * Builds and runs the program's main window: two child frames, the print run (mode 1) and the
 * template designer (mode 2), share its client area, and SetMode swaps them together with their
 * menu and accelerators. Menu and key templates are registered as static objects, then loaded by
 * id and trimmed to the job type in BuildModeMenu. Commands travel through OnCmdMsg from the
 * window to the frames, then to the job and print command objects, and last to the application.
 * Commands that act on the job go through the shared document, and closing asks the application
 * and the document before the window is destroyed. The window placement lives in one static
 * record, which passes between the profile, OnCreate and OnDestroy.
 */
#include "shell/mainframe.h"

#include <QDesktopServices>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <typeinfo>

#include "afx/afxwin.h"
#include "afx/qtbridge.h"
#include "controls/childframe.h"
#include "controls/colormanagementdlg.h"
#include "controls/recentfilelist.h"
#include "core/barcodeevents.h"
#include "core/colormanagement.h"
#include "core/uihandler.h"
#include "dialogs/dialogs_resource.h"
#include "dialogs/jobcommands.h"
#include "document/detailsfields.h"
#include "document/documentcommands.h"
#include "document/thedocument.h"
#include "editor/designframe.h"
#include "editor/designsreportdlg.h"
#include "output/printtobitmap.h"
#include "pages/page.h"
#include "queues/dialogs/queuestatisticsdlg.h"
#include "queues/documentqueuesource.h"
#include "shell/bundrix.h"
#include "shell/bundrixdocument.h"
#include "shell/bundrixframe.h"
#include "shell/bundrixprintjob.h"
#include "shell/indexline.h"
#include "shell/notesdlg.h"
#include "shell/options.h"
#include "shell/optionsdlg.h"
#include "shell/orlenthapp.h"
#include "shell/printcommands.h"
#include "shell/resource.h"
#include "shell/splashwnd.h"
#include "win32/modules.h"

// A null hook means there is nothing to rescan, so OnRescanDesigns tests it before calling.
void (*g_rescanDesignSets)() = nullptr;

namespace {

// Private to this window: RestartDesignRescanTimer starts the timer, and OnTimer posts this
// message when it fires.
constexpr UINT WM_RESCAN_DESIGNS = WM_USER + 3;
constexpr UINT_PTR kDesignRescanTimer = 7101;

// ----- menus and accelerators of the frame --------------------------------------------------

std::vector<MenuTemplateItem> FilePopup() {
  // The greyed "Recent File" entry marks the spot where OnInitMenuPopup puts the real list.
  // Without an entry in the ID_FILE_MRU range that handler leaves the popup alone. PruneByJobType
  // later deletes some of these items, so the separators here may end up next to each other and
  // are merged there.
  return {
      {0, ID_FILE_NEW, u"&New\tCtrl+N", {}},
      {0, ID_FILE_OPEN, u"&Open ...\tCtrl+O", {}},
      {0, ID_FILE_NEW_VOJ, u"&New VOJ file", {}},
      {0, ID_FILE_OPEN_VOJ, u"&Open VOJ file ...", {}},
      {0, ID_FILE_NEW_SQL, u"&New SQL job", {}},
      {0, ID_FILE_OPEN_SQL, u"&Open SQL job ...", {}},
      {0, ID_FILE_CLOSE, u"Close", {}},
      {MF_SEPARATOR, 0, nullptr, {}},
      {0, ID_FILE_SAVE, u"&Save\tCtrl+S", {}},
      {0, ID_FILE_SAVE_AS, u"Save &as ...", {}},
      {0, ID_FILE_CLOSE_COMPACT, u"Close && Compact", {}},
      {MF_SEPARATOR, 0, nullptr, {}},
      {0, ID_PRINT, u"&Print\tCtrl+P", {}},
      {0, ID_PRINT_SETUP, u"Print set&up ...", {}},
      {MF_SEPARATOR, 0, nullptr, {}},
      {0, ID_NOTES, u"Notes &...", {}},
      {0, ID_JOB_PROPERTIES, u"P&roperties ...", {}},
      {0, ID_IMAGE_GUIDES, u"Image &guides ...", {}},
      {MF_POPUP,
       0,
       u"&Lookup",
       {{0, ID_LOOKUP_SUBJECT, u"&Subject ...\tAlt+Shift+S", {}},
        {0, ID_LOOKUP_IMAGE, u"&Image ...\tAlt+Shift+I", {}}}},
      {0, ID_IMAGE_PREVIEWS, u"&Image previews ...", {}},
      {MF_SEPARATOR, 0, nullptr, {}},
      {0, ID_MERGE, u"&Merge ...", {}},
      {MF_POPUP,
       0,
       u"&Copy to",
       {{0, ID_COPY_TO_VOJ, u"&VOJ file ...", {}}, {0, ID_COPY_TO_SQL, u"&SQL job ...", {}}}},
      {0, ID_EXPORT, u"&Export ...", {}},
      {0, ID_SEND_TO_LAB, u"Send to &lab ...", {}},
      {0, ID_SEND_TO_WEB, u"Send to &web ...", {}},
      {MF_SEPARATOR, 0, nullptr, {}},
      {0, ID_FILE_IMPORT_VOJ, u"Import &VOJ file ...", {}},
      {0, ID_FILE_EXPORT_VOJ, u"Export to VO&J file ...", {}},
      {0, ID_FILE_DELETE_JOB, u"&Delete ...", {}},
      {MF_SEPARATOR, 0, nullptr, {}},
      {MF_GRAYED, ID_FILE_MRU_FILE1, u"Recent File", {}},
      {MF_SEPARATOR, 0, nullptr, {}},
      {0, ID_APP_EXIT, u"E&xit", {}},
  };
}

std::vector<MenuTemplateItem> ToolsPopup() {
  // The list ends in a separator because PrintRunToolsPopup appends its own items behind it.
  return {
      {0, ID_OPTIONS, u"Options ...", {}},
      {0, ID_COLOR_MANAGEMENT, u"Color management ...", {}},
      {MF_SEPARATOR, 0, nullptr, {}},
  };
}

// The print run's Tools menu also counts the prints waiting in the queues.
std::vector<MenuTemplateItem> PrintRunToolsPopup() {
  std::vector<MenuTemplateItem> items = ToolsPopup();
  items.push_back({0, ID_VIEW_QUEUE_STATISTICS, u"&Queue statistics ...", {}});
  items.push_back({0, ID_INDEX_LINE_SETUP, u"&Index line ...", {}});
  return items;
}

std::vector<MenuTemplateItem> PrintRunEditPopup() {
  return {
      {0, ID_BUNDRIX_OUTPUT_ORDER, u"Set &output order ...\tShift+Ctrl+O", {}},
      {0, ID_BUNDRIX_SUBJECT_SORT, u"Set subject &sort order ...\tShift+Ctrl+S", {}},
  };
}

// Constructed during static initialization, so that BuildModeMenu can load the templates by id
// later. File has to stay the first popup, because only the first one is pruned by job type.
const MenuTemplateRegistrar g_printRunMenu(IDR_PRINTRUN, {{MF_POPUP, 0, u"&File", FilePopup()},
                                                          {MF_POPUP, 0, u"&Edit", PrintRunEditPopup()},
                                                          {MF_POPUP, 0, u"&Tools", PrintRunToolsPopup()}});
const MenuTemplateRegistrar g_modeMenu(IDR_MODE_MENU,
                                       {{MF_POPUP,
                                         0,
                                         u"&Mode",
                                         {{0, ID_MODE_BUNDRIX, u"&Bundrix\tF4", {}},
                                          {0, ID_MODE_DESIGNER, u"&Template designer\tF10", {}}}}});
// Quick start comes first and is followed by a separator. OnInitMenu relies on this order: when
// the help file is missing it deletes the item and then the separator that has moved to the top.
const MenuTemplateRegistrar g_helpMenu(IDR_HELP_MENU, {{MF_POPUP,
                                                        0,
                                                        u"&Help",
                                                        {{0, ID_HELP_QUICKSTART, u"&Quick start ...", {}},
                                                         {MF_SEPARATOR, 0, nullptr, {}},
                                                         // Here, as the designer's menu has no Tools.
                                                         {0, ID_TEMPLATE_REPORT, u"&Template report ...", {}},
                                                         {0, ID_APP_ABOUT, u"&About Bundrix ...", {}}}}});

// The shortcuts printed after the tabs in the menu texts are only labels; these entries make the
// keys work, so both have to change together. Ctrl+S and Ctrl+Shift+S can coexist because the
// Shift flag is part of the match.
#define MODE_KEYS                                                                        \
  {FVIRTKEY, VK_F4, ID_MODE_BUNDRIX}, {FVIRTKEY, VK_F10, ID_MODE_DESIGNER},              \
      {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW}, {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN}, \
      {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE}, {FVIRTKEY | FCONTROL, 'P', ID_PRINT},    \
      {FVIRTKEY | FALT | FSHIFT, 'S', ID_LOOKUP_SUBJECT}, {                              \
    FVIRTKEY | FALT | FSHIFT, 'I', ID_LOOKUP_IMAGE                                       \
  }
// Registered under the same id as the print run menu, since SetMode loads the menu and the
// accelerators with the one id that the frame returns from GetMenuId.
const AcceleratorRegistrar g_printRunKeys(IDR_PRINTRUN,
                                          std::initializer_list<ACCEL>{
                                              MODE_KEYS,
                                              {FVIRTKEY | FCONTROL | FSHIFT, 'O', ID_BUNDRIX_OUTPUT_ORDER},
                                              {FVIRTKEY | FCONTROL | FSHIFT, 'S', ID_BUNDRIX_SUBJECT_SORT}});

// ----- the window placement record ----------------------------------------------------------

struct PlacementRecord {
  // The placement is kept as raw bytes because exactly these bytes are written to and read from
  // the profile. All zeros means that nothing is recorded, as the length field is then 0.
  BYTE bytes[sizeof(WINDOWPLACEMENT)] = {};
  // The mode shown when the window was destroyed; 0 means none was recorded, and
  // SaveWindowPlacement then leaves the stored value as it is.
  int lastMode = 0;
  bool valid = false;
};
// Three 4-byte fields, two points of 8 bytes and a rectangle of 16 make 12 + 16 + 16 = 44. A
// different size would make LoadWindowPlacement reject the placements already stored.
static_assert(sizeof(WINDOWPLACEMENT) == 44);

PlacementRecord& Placement() {
  // Created on first use, so it does not depend on the order of static initialization. It outlives
  // the window, which lets SaveWindowPlacement run after OnDestroy has filled it.
  static PlacementRecord record;
  return record;
}

WINDOWPLACEMENT RecordedPlacement() {
  WINDOWPLACEMENT placement;
  // Copied rather than cast, because a byte array need not have the alignment of the structure.
  // The caller gets its own copy and can change it without touching the record.
  std::memcpy(&placement, Placement().bytes, sizeof placement);
  return placement;
}

void RecordPlacement(const WINDOWPLACEMENT& placement) {
  std::memcpy(Placement().bytes, &placement, sizeof placement);
  Placement().valid = true;
}

// The variable exists only to run the registration before the program starts; its value carries no
// meaning.
const bool g_placementRegistered = [] {
  COrlenthApp::RegisterSettings(COrlenthApp::SettingsSlot::WindowPlacement,
                                &CMainFrame_Bundrix::LoadWindowPlacement,
                                &CMainFrame_Bundrix::SaveWindowPlacement);
  return true;
}();

// ----- the print run's place without a job ------------------------------------------------------

// Holds the print run's place when the window has no document to run on.
class CModeFrame : public CChildFrame {
 public:
  CModeFrame(UINT menuId, LPCWSTR caption) : m_menuId(menuId), m_caption(caption) {}
  UINT GetMenuId() override { return m_menuId; }

 protected:
  DECLARE_MESSAGE_MAP()
  void OnPaint() override {
    // Constructed even if little needs drawing, because it validates the update region; otherwise
    // WM_PAINT would keep coming.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(0xE8, 0xEA, 0xED));
    CFont font;
    // The size is in tenths of a point, so 160 is 16 points.
    font.CreatePointFont(160, u"Arial", &dc);
    CFont* old = dc.SelectObject(&font);
    dc.SetTextColor(RGB(0x40, 0x48, 0x58));
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(m_caption, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The font is declared after the device context and is therefore destroyed first. Selecting
    // the old one back keeps it from being deleted while still in use.
    dc.SelectObject(old);
  }

 private:
  UINT m_menuId;
  CString m_caption;
};

BEGIN_MESSAGE_MAP(CModeFrame, CChildFrame)
ON_WM_PAINT()
END_MESSAGE_MAP()

// A pack page of the job as the queue statistics count it.
class CPackStatisticsPage : public CQueueStatisticsPage {
 public:
  // Adapts a print page to the interface of the queue statistics. The shared pointer keeps the
  // page alive as long as the statistics hold this object.
  explicit CPackStatisticsPage(std::shared_ptr<CPage> page) : m_page(std::move(page)) {}
  bool IsValid() override { return m_page->IsValid(); }
  int CanPrint() override { return m_page->CanPrint() ? 1 : 0; }
  CString GetKey() override { return m_page->GetKey(); }
  CString GetDesignName() override { return m_page->GetDesignName(); }
  CString GetPackFifthText() override { return m_page->GetPackFifthText(); }
  CString GetPackSixthText() override { return m_page->GetPackSixthText(); }
  bool GetImageSize(int& unit, double& width, double& height) override {
    const CPageDesignInfo info = m_page->GetDesignInfo();
    // A design without a positive width and height has no usable size; the output arguments are
    // then left untouched.
    if (info.width <= 0 || info.height <= 0) return false;
    unit = int(info.units);
    width = info.width;
    height = info.height;
    return true;
  }
  CCutMarks GetDesignOptions() override { return PrintToBitmapCutMarks(*m_page); }

 private:
  std::shared_ptr<CPage> m_page;
};

// A COrlenthApp when one runs.
COrlenthApp* TheApp() { return GetTheApp(); }

}  // namespace

// ----- CMainFrame_base ----------------------------------------------------------------------

CMainFrame_base::CMainFrame_base(CTheDocument* document) : CTheDocumentUser(document) {
  // Registers for the application's events, which arrive in OnEvent. Without a COrlenthApp no
  // events are received.
  if (COrlenthApp* app = TheApp()) app->AddSink(this);
}

CMainFrame_base::~CMainFrame_base() = default;

void CMainFrame_base::OnEvent(EventSource*, const Event& event) {
  // Compares the exact type, so an event class derived from ExitingEvent would not match.
  if (typeid(event) != typeid(ExitingEvent)) return;
  CTheDocument* document = GetDocument();
  // With no job loaded there is nothing to save, and the exit is not vetoed.
  if (!document || !document->GetImpl()) return;
  // A save that fails is reported here and keeps the job open: the event source would drop the
  // failure, and the exit would go on without the changes.
  bool mayClose = false;
  // mayClose starts as false and is set only when SaveModified returns, so a failure and a refusal
  // both end in the veto below.
  CallReported([&] { mayClose = document->SaveModified(); });
  if (!mayClose) static_cast<const ExitingEvent&>(event).m_veto = true;
}

template <class TFrame>
CMainFrame_Base<TFrame>::CMainFrame_Base(CTheDocument* document) : CMainFrame_base(document) {
  // One element more than the length passed to the call, and zero-filled, so the path is
  // terminated even when it is cut off at 260 characters.
  char16_t module[261] = {};
  GetModuleFileNameW(nullptr, module, 260);
  const CString path(module);
  const int dot = path.ReverseFind(u'.');
  const CString stem = dot >= 0 ? path.Left(dot) : path;
  const int slash = std::max(stem.ReverseFind(u'\\'), stem.ReverseFind(u'/'));
  m_programFolder = stem.Left(slash + 1);
  const CString title = stem.Mid(slash + 1);
  m_quickStartPath = m_programFolder + title + u"QuickStart.hlp";
  // The overload with an error code does not throw; a path that cannot be checked counts as
  // missing. The result is kept for OnInitMenu, while OnQuickStart looks again at the moment of
  // use.
  std::error_code error;
  m_quickStartExists = std::filesystem::exists(std::filesystem::path(m_quickStartPath.GetStdString()), error);
}

// The template's members are defined in this source file, so the instantiation has to be requested
// here for other files to link against it.
template class CMainFrame_Base<CFrameWnd>;

// ----- CMainFrame_Bundrix -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMainFrame_Bundrix, CFrameWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_MESSAGE(WM_INITMENU, OnInitMenu)
ON_MESSAGE(WM_INITMENUPOPUP, OnInitMenuPopup)
ON_COMMAND_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE4, OnOpenRecentFile)
ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, OnUpdateRecentFile)
ON_MESSAGE(WM_RESCAN_DESIGNS, OnRescanDesigns)
ON_COMMAND(ID_OPTIONS, OnOptions)
ON_COMMAND(ID_COLOR_MANAGEMENT, OnColorManagement)
ON_COMMAND(ID_MODE_BUNDRIX, OnModeBundrix)
ON_COMMAND(ID_MODE_DESIGNER, OnModeDesigner)
ON_COMMAND(ID_HELP_QUICKSTART, OnQuickStart)
ON_COMMAND(ID_APP_ABOUT, OnAbout)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
ON_COMMAND(ID_NOTES, OnNotes)
ON_COMMAND(ID_LOOKUP_SUBJECT, OnLookupSubject)
ON_COMMAND(ID_VIEW_QUEUE_STATISTICS, OnViewQueueStatistics)
ON_UPDATE_COMMAND_UI(ID_VIEW_QUEUE_STATISTICS, OnUpdateViewQueueStatistics)
ON_COMMAND(ID_JOB_PROPERTIES, OnJobProperties)
ON_COMMAND(ID_INDEX_LINE_SETUP, OnIndexLineSetup)
ON_COMMAND(ID_IMAGE_GUIDES, OnImageGuides)
ON_UPDATE_COMMAND_UI(ID_JOB_PROPERTIES, OnUpdateViewQueueStatistics)
ON_UPDATE_COMMAND_UI(ID_IMAGE_GUIDES, OnUpdateViewQueueStatistics)
ON_UPDATE_COMMAND_UI(ID_LOOKUP_SUBJECT, OnUpdateLookupSubject)
ON_COMMAND(ID_LOOKUP_IMAGE, OnLookupImage)
ON_COMMAND(ID_IMAGE_PREVIEWS, OnImagePreviews)
ON_COMMAND(ID_IMAGE_PREVIEWS_INDIVIDUAL, OnIndividualImagePreviews)
ON_COMMAND(ID_IMAGE_PREVIEWS_GROUP, OnGroupImagePreviews)
ON_UPDATE_COMMAND_UI(ID_LOOKUP_IMAGE, OnUpdateLookupImage)
ON_UPDATE_COMMAND_UI(ID_IMAGE_PREVIEWS, OnUpdateImagePreviews)
ON_UPDATE_COMMAND_UI(ID_IMAGE_PREVIEWS_INDIVIDUAL, OnUpdateImagePreviews)
ON_UPDATE_COMMAND_UI(ID_IMAGE_PREVIEWS_GROUP, OnUpdateImagePreviews)
ON_UPDATE_COMMAND_UI(ID_OPTIONS, OnUpdateOptions)
ON_UPDATE_COMMAND_UI(ID_COLOR_MANAGEMENT, OnUpdateColorManagement)
ON_UPDATE_COMMAND_UI(ID_MODE_BUNDRIX, OnUpdateModeBundrix)
ON_UPDATE_COMMAND_UI(ID_MODE_DESIGNER, OnUpdateModeDesigner)
ON_UPDATE_COMMAND_UI(ID_APP_EXIT, OnUpdateAppExit)
ON_COMMAND(ID_TEMPLATE_REPORT, OnTemplateReport)
ON_UPDATE_COMMAND_UI(ID_TEMPLATE_REPORT, OnUpdateTemplateReport)
END_MESSAGE_MAP()

CMainFrame_Bundrix::CMainFrame_Bundrix(CTheDocument* document)
    : CMainFrame_Base<CFrameWnd>(document ? document : (TheApp() ? TheApp()->GetDocument() : nullptr)) {
  // The order matters: CBundrix takes the source, and the print commands take the CBundrix.
  // Without a document all four stay empty, NewModeFrame falls back to the plain CModeFrame and
  // OnCmdMsg skips the missing handlers.
  if (m_document) {
    m_jobCommands = std::make_unique<CJobCommands>(*m_document);
    m_bundrixSource = std::make_unique<CBundrixDocumentSource>(*m_document);
    m_bundrix =
        std::make_unique<CBundrix>(m_bundrixSource.get(), MakeDocumentBundrixPageFactory(*m_document));
    m_printCommands = std::make_unique<CPrintCommands>(*m_document, *m_bundrix, this);
  }
  // Registered messages have the same number in any program that registers the same name. A failed
  // registration gives 0, which WindowProc has to tell apart from a real message.
  m_msgBitmap = RegisterWindowMessage(u"HalcynBitmap");
  m_msgBitmapNo = RegisterWindowMessage(u"HalcynBitmapNo");
  // The document shows the job's notes through the notes dialog, over this window.
  SetNotesDialogHook([this](CString& notes, bool editable) {
    // The notes are changed only on OK; after a cancel the caller's text is as it was.
    CNotesDlg dialog(notes, editable, this);
    if (dialog.DoModal() != IDOK) return false;
    notes = dialog.m_notes;
    return true;
  });
}

CMainFrame_Bundrix::~CMainFrame_Bundrix() {
  // The hook shows its dialog over this window.
  SetNotesDialogHook({});
}

CChildFrame* CMainFrame_Bundrix::NewModeFrame(int mode) {
  // Mode 1 gets the real print run only when the constructor made a CBundrix; otherwise it falls
  // through to the empty place holder at the end.
  if (mode == 1 && m_bundrix) {
    CTheDocument* document = m_document;
    auto names = [](const CDetailFields& fields) {
      std::vector<CString> list;
      for (int i = 0; i < fields.GetCount(); ++i) list.push_back(fields.GetAt(i).Name);
      return list;
    };
    // The job details are passed as functions, not values, so each call reads the job open at that
    // time. With no job loaded they return an empty title or an empty list.
    CBundrixFrame::JobInfo job;
    job.title = [document] { return document->GetImpl() ? document->GetTitle() : CString(); };
    job.subjectFields = [document, names] {
      return document->GetImpl() ? names(document->GetSubjectFieldSet()) : std::vector<CString>();
    };
    job.folderFields = [document, names] {
      return document->GetImpl() ? names(document->GetFolderFieldSet()) : std::vector<CString>();
    };
    return new CBundrixFrame(*m_bundrix, std::move(job));
  }
  if (mode == 2) return new CDesignFrame(m_document, TheApp());
  return new CModeFrame(IDR_PRINTRUN, u"Bundrix");
}

void CMainFrame_Bundrix::OnEvent(EventSource* source, const Event& event) {
  // Anything but a scanned subject code goes to the base class, which answers the exit request.
  // Dropping this call would let the program exit without asking to save.
  if (typeid(event) != typeid(BCSubjectEvent)) return CMainFrame_Base<CFrameWnd>::OnEvent(source, event);
  if (!m_document || !m_document->IsOpen() || !m_bundrix) return;
  const CString scanned = static_cast<const BCSubjectEvent&>(event).m_text;
  // The code carries the subject's key; a code that names the subject itself serves as well.
  CString subject;
  // A lookup that finds nothing and one that fails both leave the subject empty, so the scanned
  // text itself is tried next.
  CallReported([&] { subject = m_document->FindItemByKey(scanned); });
  if (subject.IsEmpty()) subject = scanned;
  if (!m_bundrix->SelectLookedUpSubject(subject)) MessageBeep(MB_ICONEXCLAMATION);
}

BOOL CMainFrame_Bundrix::CreateParts() {
  // The window is created inside LoadFrame, which runs OnCreate. Both mode frames therefore exist
  // by the time SetMode(1) wants to show one.
  if (!LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) return FALSE;
  SetMenu(nullptr);
  SetMode(1);
  return TRUE;
}

int CMainFrame_Bundrix::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  PlacementRecord& record = Placement();
  WINDOWPLACEMENT placement = RecordedPlacement();
  // A length of 0 marks an empty record: nothing usable came from the profile, or the placement
  // was reset.
  if (placement.length != 0) {
    // Start-up shows the window later, with the stored show command.
    placement.showCmd = SW_HIDE;
    // Only the local copy carries SW_HIDE. The record keeps the stored show command, which
    // SavedShowCommand hands out later.
    SetWindowPlacement(&placement);
  } else {
    // Start-up's first window gets a size of its own; that is the default placement.
    MoveWindow(40, 40, 1024, 700, FALSE);
    GetWindowPlacement(&placement);
    RecordPlacement(placement);
    // RecordPlacement has just set the flag, but this is the default position and not one that was
    // stored or left by the user.
    record.valid = false;
  }
  EnableDocking(CBRS_ALIGN_ANY);
  static const UINT indicators[] = {ID_SEPARATOR};
  if (!m_statusBar.Create(this) || !m_statusBar.SetIndicators(indicators, 1)) return -1;

  CRect free;
  GetFreeClientRect(&free);
  // Both frames are created up front with the same rectangle; SetMode later only hides and shows
  // them, so each keeps its state while the other is active.
  m_printRunFrame = NewModeFrame(1);
  m_designFrame = NewModeFrame(2);
  // Returning -1 makes the creation of the main window fail, so the program never runs with one
  // frame missing.
  if (!m_printRunFrame || !m_printRunFrame->Create(this, free, 1) || !m_designFrame ||
      !m_designFrame->Create(this, free, 2))
    return -1;
  return 0;
}

void CMainFrame_Bundrix::RecalcLayout() {
  CFrameWnd::RecalcLayout();
  // A minimized window has no useful client area, and sizing to it would collapse the frames.
  if (IsIconic()) return;
  CRect free;
  GetFreeClientRect(&free);
  // The hidden frame is moved too, so it already fits when SetMode shows it. The checks allow a
  // layout before OnCreate has made the frames.
  for (CChildFrame* frame : {m_printRunFrame, m_designFrame})
    if (frame && frame->m_hWnd) frame->MoveWindow(&free, TRUE);
}

// The job type comes from the options at the time of the call; a later change of that option shows
// only after the menu is built again.
void CMainFrame_Bundrix::ApplyMenu(UINT menuId) { SetMenu(BuildModeMenu(menuId, COptions::JobTypes)); }

bool CMainFrame_Bundrix::SetMode(int mode) {
  if (mode != 1 && mode != 2) return false;
  // Asking for the current mode succeeds without rebuilding the menu or reloading the keys.
  if (mode == m_mode) return true;
  m_mode = mode;
  // The old frame is hidden before the new one is shown, since both cover the same area. Menu and
  // accelerators change in between, and m_activeFrame changes with them because OnCmdMsg asks that
  // frame first.
  if (m_activeFrame) m_activeFrame->HideFrame();
  CChildFrame* frame = GetModeFrame(mode);
  // An id of 0 finds no template, and BuildModeMenu then starts from an empty menu that still gets
  // Mode and Help.
  const UINT menuId = frame ? frame->GetMenuId() : 0;
  ApplyMenu(menuId);
  m_hModeAccel = LoadAccelerators(AfxGetResourceHandle(), menuId);
  m_activeFrame = frame;
  if (m_activeFrame) m_activeFrame->ShowFrame();
  return true;
}

// Deletes the items that do not apply to the job type, then removes submenus that became empty and
// separators that now touch. The first six ids go for any type. Type 0 also loses the SQL items,
// type 1 the VOJ items, types 2 and 3 both, and type 3 the two lookups as well.
void CMainFrame_Bundrix::PruneByJobType(CMenu& popup, int jobType) {
  std::vector<UINT> ids = {ID_MERGE,  ID_COPY_TO_VOJ, ID_COPY_TO_SQL,
                           ID_EXPORT, ID_SEND_TO_LAB, ID_SEND_TO_WEB};
  const std::vector<UINT> sql = {ID_FILE_NEW_SQL, ID_FILE_OPEN_SQL};
  const std::vector<UINT> voj = {ID_FILE_NEW_VOJ, ID_FILE_OPEN_VOJ, ID_FILE_IMPORT_VOJ};
  if (jobType == 0 || jobType == 2 || jobType == 3) ids.insert(ids.end(), sql.begin(), sql.end());
  if (jobType == 1 || jobType == 2 || jobType == 3) ids.insert(ids.end(), voj.begin(), voj.end());
  if (jobType == 3) ids.insert(ids.end(), {ID_LOOKUP_SUBJECT, ID_LOOKUP_IMAGE});
  bool deleted = false;
  // The compound assignment calls DeleteMenu for each id, even after one has succeeded; a
  // short-circuiting || would stop at the first hit.
  for (UINT id : ids) deleted |= popup.DeleteMenu(id, MF_BYCOMMAND) != FALSE;
  if (!deleted) return;
  UINT i = 0;
  // The index advances only when nothing was deleted, as a deletion moves the next item into the
  // same place. Example: separator, empty "Copy to", separator. At index 1 the submenu goes and
  // the index steps back to 0, where the first separator now meets the second and is deleted,
  // leaving one.
  while (i < popup.GetMenuItemCount()) {
    const MenuItem& item = popup.Items()[i];
    if (item.popup && item.popup->GetMenuItemCount() == 0) {
      popup.DeleteMenu(i, MF_BYPOSITION);
      // The separators around it may meet now.
      if (i > 0) --i;
    } else if ((item.flags & MF_SEPARATOR) && i + 1 < popup.GetMenuItemCount() &&
               (popup.Items()[i + 1].flags & MF_SEPARATOR)) {
      popup.DeleteMenu(i, MF_BYPOSITION);
    } else {
      ++i;
    }
  }
}

// Makes the complete menu bar for a mode: the frame's own popups, then Mode, then Help. Help has
// to stay last, because OnInitMenu looks for the Quick start item in the last popup.
std::shared_ptr<CMenu> CMainFrame_Bundrix::BuildModeMenu(UINT menuId, int jobType) {
  auto menu = std::make_shared<CMenu>();
  if (!menu->LoadMenu(menuId)) menu->CreateMenu();
  if (CMenu* first = menu->GetSubMenu(0)) PruneByJobType(*first, jobType);
  for (UINT appended : {(UINT)IDR_MODE_MENU, (UINT)IDR_HELP_MENU}) {
    CMenu loaded;
    if (!loaded.LoadMenu(appended) || loaded.GetMenuItemCount() == 0) continue;
    CString text;
    loaded.GetMenuString(0, text, MF_BYPOSITION);
    // The popup moves from the temporary menu to the new one. The shared pointer is taken before
    // RemoveMenu detaches it, so it survives, and DestroyMenu then has only the empty shell to
    // clear away.
    std::shared_ptr<CMenu> popup = loaded.GetSubMenuShared(0);
    loaded.RemoveMenu(0, MF_BYPOSITION);
    if (popup) menu->AppendPopup(popup, text);
    loaded.DestroyMenu();
  }
  return menu;
}

void CMainFrame_Bundrix::SetBusy(bool busy) {
  // The flag does not count nested calls: the first SetBusy(false) ends the busy state, however
  // many times it was set.
  if (busy == m_busy) return;
  m_busy = busy;
  if (CMenu* menu = GetMenu()) {
    for (UINT i = 0; i < menu->GetMenuItemCount(); ++i)
      menu->EnableMenuItem(i, MF_BYPOSITION | (busy ? MF_GRAYED : MF_ENABLED));
    DrawMenuBar();
  }
  for (CChildFrame* frame : {m_printRunFrame, m_designFrame})
    if (frame && frame->m_hWnd) frame->EnableWindow(!busy);
}

HACCEL CMainFrame_Bundrix::GetDefaultAccelerator() {
  // Shortcuts are off while the window is disabled, as under a modal dialog, or busy. Greying the
  // menu bar alone would not be a check on the keys.
  return IsWindowEnabled() && !m_busy ? m_hModeAccel : nullptr;
}

// The first handler that takes the command ends the search. The frame that is not showing is asked
// as well, after the active one, so its commands still work from the other mode; when both handle
// an id, the active frame wins.
BOOL CMainFrame_Bundrix::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (m_activeFrame && m_activeFrame->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  for (CChildFrame* frame : {m_printRunFrame, m_designFrame})
    if (frame && frame != m_activeFrame && frame->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (m_jobCommands && m_jobCommands->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (m_printCommands && m_printCommands->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

LRESULT CMainFrame_Bundrix::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Passes the two registered messages on to the windows below this one, at any depth. The test
  // for 0 keeps an ordinary null message from being relayed if a registration failed.
  if (message != 0 && (message == m_msgBitmap || message == m_msgBitmapNo)) {
    SendMessageToDescendants(message, wParam, lParam, TRUE);
    return 0;
  }
  return CFrameWnd::WindowProc(message, wParam, lParam);
}

BOOL CMainFrame_Bundrix::PreTranslateMessage(MSG* msg) {
  if (CFrameWnd::PreTranslateMessage(msg)) return TRUE;
  // Characters that no control wants are offered to the document as queue keys.
  if (msg->message != WM_CHAR || !m_document) return FALSE;
  const HWND focus = ::GetFocus();
  // The focused control is asked whether it takes characters itself, as an edit box does; those
  // keep their input. With no focused window the answer counts as 0 and the key goes to the
  // document.
  const LRESULT wants = focus ? ::SendMessage(focus, WM_GETDLGCODE, msg->wParam, (LPARAM)msg) : 0;
  if (wants & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) return FALSE;
  // The high bit of the key state is set while Shift is held down.
  m_document->FireQueueKey(int(msg->wParam), (::GetKeyState(VK_SHIFT) & 0x8000) != 0, 1);
  return TRUE;
}

void CMainFrame_Bundrix::OnDestroy() {
  // Read before the base class handles the message, while the window still has a placement to
  // report. This only fills the static record; SaveWindowPlacement writes it to the profile.
  WINDOWPLACEMENT placement{};
  if (GetWindowPlacement(&placement)) {
    RecordPlacement(placement);
    Placement().lastMode = m_mode;
  }
  CFrameWnd::OnDestroy();
}

void CMainFrame_Bundrix::OnClose() {
  // The close box is greyed while busy: a long operation on the job is still running.
  if (m_busy || (m_document && m_document->IsBusy())) return;
  // Each step can still stop the close, and the window is destroyed only after all of them agree.
  // Destroying it earlier would leave no window to return to when the document refuses.
  if (COrlenthApp* app = TheApp(); app && !app->QueryExit()) return;
  // A job that could not be closed (its save failed or was cancelled) keeps the program open,
  // or its changes would be lost.
  if (m_document && m_document->GetImpl() && m_document->IsOpen() && !m_document->CloseDocument()) return;
  DestroyWindow();
}

// Reports the background as erased, which avoids flicker, since the mode frames cover the free
// client area.
BOOL CMainFrame_Bundrix::OnEraseBkgnd(CDC*) { return TRUE; }

// Draws nothing, but constructing the paint context validates the region; without it the system
// would send WM_PAINT again and again.
void CMainFrame_Bundrix::OnPaint() { CPaintDC dc(this); }

void CMainFrame_Bundrix::OnTimer(UINT_PTR id) {
  if (id != 0 && id == m_designRescanTimer) {
    // Windows timers repeat, so this one is stopped at its first tick. The rescan is posted rather
    // than called, so it runs after the timer message has been handled.
    KillTimer(id);
    m_designRescanTimer = 0;
    PostMessage(WM_RESCAN_DESIGNS);
    return;
  }
  CFrameWnd::OnTimer(id);
}

// Gathers a burst of changes into one rescan, because each call starts the second over. Calls at
// 0, 400 and 900 ms lead to a single rescan at about 1900 ms.
void CMainFrame_Bundrix::RestartDesignRescanTimer() {
  if (!m_hWnd) return;
  if (m_designRescanTimer) KillTimer(m_designRescanTimer);
  m_designRescanTimer = SetTimer(kDesignRescanTimer, 1000);
}

LRESULT CMainFrame_Bundrix::OnRescanDesigns(WPARAM, LPARAM) {
  if (g_rescanDesignSets) g_rescanDesignSets();
  return 0;
}

LRESULT CMainFrame_Bundrix::OnInitMenu(WPARAM wParam, LPARAM) {
  auto* menu = (CMenu*)wParam;
  // Only needed when the help file was missing at start-up. Running it again on the same menu is
  // harmless, as the item is gone and the first entry is no longer a separator.
  if (m_quickStartExists || !menu || menu->GetMenuItemCount() == 0) return 0;
  CMenu* last = menu->GetSubMenu((int)menu->GetMenuItemCount() - 1);
  if (!last) return 0;
  last->DeleteMenu(ID_HELP_QUICKSTART, MF_BYCOMMAND);
  const UINT state = last->GetMenuState(0, MF_BYPOSITION);
  // GetMenuState returns -1 when there is no such item, and that value has all bits set, so it
  // must be ruled out before the flags are tested.
  if (state != (UINT)-1 && (state & (MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK)))
    last->DeleteMenu(0, MF_BYPOSITION);
  return 0;
}

// Refreshes the recent file list each time a popup opens. Popups without an entry from the
// ID_FILE_MRU range are left as they are.
LRESULT CMainFrame_Bundrix::OnInitMenuPopup(WPARAM wParam, LPARAM) {
  auto* popup = (CMenu*)wParam;
  if (!popup) return 0;
  int first = -1;
  for (int i = 0; i < (int)popup->GetMenuItemCount() && first < 0; ++i) {
    const UINT id = popup->GetMenuItemID(i);
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_FILE4) first = i;
  }
  if (first < 0) return 0;
  // The menu can only grow at its end: what follows the list is taken off and put back after it.
  std::vector<MenuItem> after;
  // The entries behind the list are copied before the deletion below. A submenu stays alive
  // through the pointer in its copy.
  for (int i = first; i < (int)popup->GetMenuItemCount(); ++i) {
    const UINT id = popup->GetMenuItemID(i);
    if (id < ID_FILE_MRU_FILE1 || id > ID_FILE_MRU_FILE4) after.push_back(popup->Items()[(size_t)i]);
  }
  while ((int)popup->GetMenuItemCount() > first) popup->DeleteMenu((UINT)first, MF_BYPOSITION);
  bool any = false;
  CWinApp* app = AfxGetApp();
  if (auto* list = app ? dynamic_cast<CMyRecentFileList*>(app->m_pRecentFileList.get()) : nullptr) {
    for (int i = 0; i < list->GetSize() && i <= int(ID_FILE_MRU_FILE4 - ID_FILE_MRU_FILE1); ++i) {
      const CString text = list->GetMenuText(i);
      if (text.IsEmpty()) continue;
      // The id carries the list index, so a skipped empty entry leaves a gap in the ids instead of
      // shifting them. OnOpenRecentFile counts on this: if entry 1 is empty, entry 2 still opens
      // as ID_FILE_MRU_FILE1 + 2.
      popup->AppendMenu(MF_STRING, ID_FILE_MRU_FILE1 + (UINT)i, text);
      any = true;
    }
  }
  // The place holder has to return when the list is empty, or the next opening of the popup would
  // not find where the list belongs.
  if (!any) popup->AppendMenu(MF_STRING | MF_GRAYED, ID_FILE_MRU_FILE1, u"Recent File");
  for (const MenuItem& item : after) {
    if (item.popup)
      popup->AppendPopup(item.popup, item.text, item.flags);
    else
      popup->AppendMenu(item.flags, item.id, item.flags & MF_SEPARATOR ? nullptr : item.text.GetString());
  }
  return 0;
}

void CMainFrame_Bundrix::OnUpdateRecentFile(CCmdUI* cmdUI) {
  CWinApp* app = AfxGetApp();
  cmdUI->Enable(app && app->m_pRecentFileList && app->m_pRecentFileList->GetSize() > 0 &&
                !(*app->m_pRecentFileList)[0].IsEmpty());
}

void CMainFrame_Bundrix::OnOpenRecentFile(UINT id) {
  CWinApp* app = AfxGetApp();
  if (!app || !app->m_pRecentFileList) return;
  CRecentFileList& list = *app->m_pRecentFileList;
  const int index = int(id - ID_FILE_MRU_FILE1);
  if (index < 0 || index >= list.GetSize() || list[index].IsEmpty()) return;
  // An entry that does not open any more leaves the list, as its failure was reported.
  const CString name = list[index];
  if (!app->OpenDocumentFile(name) && index < list.GetSize() && list[index] == name) list.Remove(index);
}

void CMainFrame_Bundrix::OnOptions() { GetOptions().RunDialog(this, 0); }
void CMainFrame_Bundrix::OnColorManagement() { ColorManagementSettings::Edit(this); }
void CMainFrame_Bundrix::OnModeBundrix() { SetMode(1); }
void CMainFrame_Bundrix::OnModeDesigner() { SetMode(2); }

void CMainFrame_Bundrix::OnQuickStart() {
  std::error_code error;
  // Checked again here, as the file may have disappeared since the constructor looked.
  if (!std::filesystem::exists(std::filesystem::path(m_quickStartPath.GetStdString()), error)) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(afx::ToQString(m_quickStartPath)));
}

void CMainFrame_Bundrix::OnAbout() {
  CSplashWnd::ShowSplash(false, this);
  CSplashWnd::WaitUntilClosed();
}

// Takes the same way as the close box, so the busy check and the questions in OnClose apply here
// too.
void CMainFrame_Bundrix::OnAppExit() { SendMessage(WM_CLOSE); }

void CMainFrame_Bundrix::OnNotes() {
  if (m_document) m_document->OnNotes();
}

void CMainFrame_Bundrix::OnLookupSubject() {
  if (m_document) m_document->OnLookupSubject();
}

// Gives the statistics dialog a page for a pack key, or null when no page can be made for it.
std::unique_ptr<CQueueStatisticsPage> MakeQueueStatisticsPage(CTheDocument& document,
                                                              const CString& pageKey) {
  std::shared_ptr<CPage> page = MakeDocumentPrintPage(document, kPrintPackPage, pageKey, CString());
  if (!page) return nullptr;
  return std::make_unique<CPackStatisticsPage>(std::move(page));
}

void CMainFrame_Bundrix::OnViewQueueStatistics() {
  if (!m_document || !m_document->IsOpen()) return;
  CDocumentQueueSource queues(*m_document);
  COptions& options = GetOptions();
  CTheDocument& document = *m_document;
  CQueueStatisticsDlg dialog(
      queues, queues.GetSelectedQueue(), this,
      {COptions::QueueStatisticsGroupBy, COptions::QueueStatisticsAll, options.UseMetricUnits},
      [&document](const CString& pageKey) { return MakeQueueStatisticsPage(document, pageKey); });
  dialog.DoModal();
}

void CMainFrame_Bundrix::OnTemplateReport() {
  if (!m_document || !m_document->IsOpen()) return;
  CDesignsReportDlg dialog(m_document->GetDesignSets(), this);
  dialog.m_exportFolder = COptions::DesignsReportPath;
  dialog.DoModal();
  // Stored whatever way the dialog was closed, so a folder chosen before a cancel is remembered as
  // well.
  COptions::DesignsReportPath = dialog.m_exportFolder;
}

void CMainFrame_Bundrix::OnUpdateTemplateReport(CCmdUI* cmdUI) {
  cmdUI->Enable(m_document && m_document->IsOpen() && m_document->GetDesignSets());
}

void CMainFrame_Bundrix::OnJobProperties() {
  if (m_document && m_document->IsOpen()) m_document->SetJobProperties(m_hWnd);
}

void CMainFrame_Bundrix::OnIndexLineSetup() {
  CIndexLineSetupDlg dialog(this);
  dialog.DoModal();
}

void CMainFrame_Bundrix::OnImageGuides() {
  if (m_document && m_document->IsOpen()) m_document->GetImpl()->EditAspectRatios(m_hWnd);
}

// These commands need an open job.
void CMainFrame_Bundrix::OnUpdateViewQueueStatistics(CCmdUI* cmdUI) {
  // The message map uses this handler for the queue statistics, the job properties and the image
  // guides, so a change here affects all three.
  cmdUI->Enable(m_document && m_document->IsOpen());
}

void CMainFrame_Bundrix::OnUpdateLookupSubject(CCmdUI* cmdUI) {
  cmdUI->Enable(m_document && m_document->OnUpdateLookupSubject());
}

void CMainFrame_Bundrix::OnLookupImage() {
  if (m_document) m_document->OnLookupImage();
}

void CMainFrame_Bundrix::OnImagePreviews() {
  // The hook is in place only during the document's call and is put back on both ways out. It
  // captures this window, and leaving it set would change how other callers choose the image type.
  if (!m_document) return;
  // The plain item offers the two image types at the cursor, as the submenu elsewhere does.
  const ImagePreviewChoiceHook previous = SetImagePreviewChoiceHook([this]() -> int32_t {
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, ID_IMAGE_PREVIEWS_INDIVIDUAL, u"&Individual images ...");
    menu.AppendMenu(MF_STRING, ID_IMAGE_PREVIEWS_GROUP, u"&Group images ...");
    POINT at{0, 0};
    GetCursorPos(&at);
    // With TPM_RETURNCMD the chosen id is returned instead of being sent as a command; 0 means the
    // menu was dismissed. The hook turns the choice into -2 for individual images, -1 for group
    // images and 0 for none.
    const UINT chosen =
        (UINT)menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, this);
    return chosen == ID_IMAGE_PREVIEWS_INDIVIDUAL ? -2 : chosen == ID_IMAGE_PREVIEWS_GROUP ? -1 : 0;
  });
  try {
    m_document->OnImagePreviews();
  } catch (...) {
    SetImagePreviewChoiceHook(previous);
    throw;
  }
  SetImagePreviewChoiceHook(previous);
}

void CMainFrame_Bundrix::OnIndividualImagePreviews() {
  if (m_document) m_document->OnIndividualImagePreviews();
}

void CMainFrame_Bundrix::OnGroupImagePreviews() {
  if (m_document) m_document->OnGroupImagePreviews();
}

void CMainFrame_Bundrix::OnUpdateLookupImage(CCmdUI* cmdUI) {
  cmdUI->Enable(m_document && m_document->OnUpdateLookupImage());
}

void CMainFrame_Bundrix::OnUpdateImagePreviews(CCmdUI* cmdUI) {
  cmdUI->Enable(m_document && m_document->OnUpdateImagePreviews());
}

// The dialogs arrive with their own subsystems; until then the commands stay greyed.
void CMainFrame_Bundrix::OnUpdateOptions(CCmdUI* cmdUI) {
  // The commands are enabled once a dialog runner is installed for them.
  cmdUI->Enable(COptions::s_dialogRunner != nullptr);
}
void CMainFrame_Bundrix::OnUpdateColorManagement(CCmdUI* cmdUI) {
  cmdUI->Enable(ColorManagementSettings::s_dialogRunner != nullptr);
}
void CMainFrame_Bundrix::OnUpdateModeBundrix(CCmdUI* cmdUI) { cmdUI->SetCheck(m_mode == 1); }
void CMainFrame_Bundrix::OnUpdateModeDesigner(CCmdUI* cmdUI) { cmdUI->SetCheck(m_mode == 2); }
void CMainFrame_Bundrix::OnUpdateAppExit(CCmdUI* cmdUI) {
  // The same conditions under which OnClose refuses, so the menu item is not offered when it would
  // do nothing.
  cmdUI->Enable(!m_busy && !(m_document && m_document->IsBusy()));
}

// ----- placement in the profile -------------------------------------------------------------

void CMainFrame_Bundrix::LoadWindowPlacement() {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  PlacementRecord& record = Placement();
  LPBYTE data = nullptr;
  UINT size = 0;
  // Data of another size is not used. The bytes are then cleared, which makes the length 0 and
  // sends OnCreate to its default position.
  if (app->GetProfileBinary(u"Window State", u"MainPlacement", &data, &size) && size == sizeof record.bytes) {
    std::memcpy(record.bytes, data, sizeof record.bytes);
    record.valid = true;
  } else {
    std::memset(record.bytes, 0, sizeof record.bytes);
    record.valid = false;
  }
  // GetProfileBinary allocates the buffer and the caller frees it, also when the size did not
  // match. Deleting a null pointer does nothing.
  delete[] data;
  // The current value serves as the default, so a missing entry leaves lastMode unchanged.
  record.lastMode = (int)app->GetProfileInt(u"Window State", u"LastMode", record.lastMode);
}

void CMainFrame_Bundrix::SaveWindowPlacement() {
  CWinApp* app = AfxGetApp();
  if (!app) return;
  PlacementRecord& record = Placement();
  app->WriteProfileBinary(u"Window State", u"MainPlacement", record.bytes, sizeof record.bytes);
  if (record.lastMode != 0) app->WriteProfileInt(u"Window State", u"LastMode", record.lastMode);
}

UINT CMainFrame_Bundrix::SavedShowCommand() {
  const WINDOWPLACEMENT placement = RecordedPlacement();
  // Returns 0 when nothing is recorded. That is also the value of SW_HIDE, so a caller should read
  // it as "no stored command".
  return placement.length != 0 ? placement.showCmd : 0;
}

// Clears the placement, the mode and the flag together. If the cleared record is saved, it is
// later read back with a length of 0 and leads to the default position; the stored mode stays,
// because a mode of 0 is not written.
void CMainFrame_Bundrix::ResetWindowPlacement() { Placement() = PlacementRecord{}; }
