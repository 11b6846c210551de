#include "shell/orlenthapp.h"

#include <QApplication>
#include <array>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <new>

#include "afx/afxwin.h"
#include "afx/qtbridge.h"
#include "afx/qtdialoghook.h"
#include "com/combase.h"
#include "controls/barcodewedge.h"
#include "controls/busydlg.h"
#include "controls/colormanagementdlg.h"
#include "controls/gridctrl.h"
#include "controls/menulist.h"
#include "controls/ownerctl.h"
#include "controls/picklist.h"
#include "core/appname.h"
#include "core/captureexception.h"
#include "core/colormanagement.h"
#include "core/sql/mysql.h"
#include "core/uihandler.h"
#include "core/utilities.h"
#include "designs/design.h"
#include "designs/designs.h"
#include "dialogs/documentdialogs.h"
#include "dialogs/jobcommands.h"
#include "dialogs/sqlconnectdlg.h"
#include "dialogs/sqljobselectdlg.h"
#include "document/documentvoj.h"
#include "document/images/documentimagessql.h"
#include "document/images/documentimagesvoj.h"
#include "document/images/lut.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "editor/designersettings.h"
#include "editor/imagepreviewdlg.h"
#include "imaging/yvoimage.h"
#include "output/pagecache.h"
#include "output/printsettings.h"
#include "output/printsetupdlg.h"
#include "output/printto.h"
#include "pages/infosource/foldersettings.h"
#include "registry/profile.h"
#include "shell/bundrix.h"
#include "shell/editordialoghooks.h"
#include "shell/indexline.h"
#include "shell/mainframe.h"
#include "shell/options.h"
#include "shell/optionsdlg.h"
#include "shell/pagehooks.h"
#include "shell/resource.h"
#include "shell/splashwnd.h"
#include "shell/windowclasses.h"
#include "win32/resources.h"

namespace {

const ResourceTableRegistrar g_appStrings({
    {IDS_BASE_TITLE, u"Bundrix"},
    {IDP_OLE_INIT_FAILED,
     u"OLE initialization failed. Make sure that the OLE libraries are the correct version."},
    {IDS_SCREEN_TOO_SMALL,
     u"Screen area must be at least 800x600 pixels for this application to run. You can adjust this under "
     u"display "
     u"properties in Control Panel."},
    {IDS_RESTART_TO_APPLY, u"You must restart the application for this to take effect."},
    {AFX_IDS_APP_TITLE, u"Bundrix"},
    // The status bar's text while no menu item is hovered, and the prompts of menu commands.
    {AFX_IDS_IDLEMESSAGE, u"Ready"},
    {ID_NOTES, u"Edit/view file notes\nNotes"},
    {ID_LOOKUP_SUBJECT, u"Lookup subject\nLookup Subject"},
    {ID_LOOKUP_IMAGE, u"Lookup image\nLookup Image"},
    {ID_VIEW_QUEUE_STATISTICS, u"View queue statistics\nQueue Statistics"},
    {ID_JOB_PROPERTIES, u"Edit the job's properties\nProperties"},
    {ID_INDEX_LINE_SETUP, u"Set up the index line printed beside each image\nIndex Line"},
    {ID_IMAGE_GUIDES, u"Edit the aspect ratios, image trims and head guides\nImage Guides"},
});

COrlenthApp* g_theApp = nullptr;

struct SettingsEntry {
  std::function<void()> load;
  std::function<void()> save;
};

std::array<SettingsEntry, (size_t)COrlenthApp::SettingsSlot::Count>& SettingsSlots() {
  static std::array<SettingsEntry, (size_t)COrlenthApp::SettingsSlot::Count> entries;
  return entries;
}

// The window-procedure guard's scope; the guard itself is the function of the same name below.
struct OrlenthAfxWndProc {
  // An exception of a message handler that is not the class library's, as its description.
  class MessageHandlerException : public CException {
   public:
    explicit MessageHandlerException(const CString& text) : CException(FALSE), m_text(text) {}
    BOOL GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext) const override {
      if (helpContext) *helpContext = 0;
      if (!error || maxError == 0) return TRUE;
      const UINT length = std::min<UINT>((UINT)m_text.GetLength(), maxError - 1);
      std::copy(m_text.GetString(), m_text.GetString() + length, error);
      error[length] = 0;
      return TRUE;
    }

   private:
    CString m_text;
  };
};

LRESULT OutOfMemory(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CMemoryException e(FALSE);
  MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
  return AfxProcessWndProcException(&e, &msg);
}

// Every window of the program is served through this guard: no exception leaves a handler.
LRESULT OrlenthAfxWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return AfxCallWndProc(wnd, hwnd, message, wParam, lParam);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(hwnd, message, wParam, lParam);
  } catch (...) {
    try {
      CaptureException capture(true);
      CString text;
      capture.Describe(text);
      OrlenthAfxWndProc::MessageHandlerException e(text);
      MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
      return AfxProcessWndProcException(&e, &msg);
    } catch (const std::bad_alloc&) {
      return OutOfMemory(hwnd, message, wParam, lParam);
    } catch (CMemoryException* e) {
      e->Delete();
      return OutOfMemory(hwnd, message, wParam, lParam);
    }
  }
}

// The second pass over the command line: every switch becomes an event, after what is queued.
class CCommandLineInfo2 : public CCommandLineInfo {
 public:
  explicit CCommandLineInfo2(COrlenthApp& app) : m_app(app) {}
  void ParseParam(LPCWSTR param, BOOL flag, BOOL) override {
    if (!flag) return;
    m_app.PumpMessage();
    CmdLineParamEvent event{CString(param)};
    m_app.Fire(event);
  }

 private:
  COrlenthApp& m_app;
};

bool g_settingsLoaded = false;

// The design registries' folders: the options' "Designs" list serves jobs of both kinds.
class ProgramDesignFolders : public DesignFolderSettings {
 public:
  std::vector<CString> GetDesignFolders(bool) const override { return GetFolderSettings().designs; }
  bool MonitorTemplatePaths() const override { return COptions::MonitorTemplatePaths; }
};

const ProgramDesignFolders g_designFolders;
bool g_designHooksInstalled = false;

// What the designs library asks of the program: its profile, units and folders, where its
// change events go, and the main window's rescan timer.
void InstallDesignHooks(COrlenthApp& app) {
  g_designHooksInstalled = true;
  SetDesignProfile(&app);
  SetDesignMetricSource([] { return GetOptions().UseMetricUnits != 0; });
  SetDesignFolderSettings(&g_designFolders);
  // The dialog's folder is one of the remembered folders, which the exit writes back whole.
  SetDesignFileFolderKeeper([] { return GetFolderSettings().designFiles; },
                            [](const CString& folder) { GetFolderSettings().designFiles = folder; });
  SetDesignEventSource(&app);
  SetDesignTimerHook([] {
    if (auto* main = dynamic_cast<CMainFrame_Bundrix*>(AfxGetMainWnd())) main->RestartDesignRescanTimer();
  });
  g_rescanDesignSets = &OnDesignFoldersChanged;
  COptions::s_reloadDesignSets = &OnDesignFolderOptionsChanged;
}

// Only an application that started undoes what it installed.
void RemoveDesignHooks(COrlenthApp& app) {
  if (!g_designHooksInstalled) return;
  g_designHooksInstalled = false;
  StopDesignMonitoring();
  if (GetDesignProfile() == &app) SetDesignProfile(nullptr);
  SetDesignMetricSource(nullptr);
  SetDesignFolderSettings(nullptr);
  SetDesignFileFolderKeeper(nullptr, nullptr);
  SetDesignEventSource(nullptr);
  SetDesignTimerHook(nullptr);
  g_rescanDesignSets = nullptr;
  COptions::s_reloadDesignSets = nullptr;
}

// The dialogs of the Tools menu and what they read and write of the other settings, and how
// the job database's background writes report.
void InstallSettingsDialogs() {
  InstallOptionsDialog();
  InstallColorManagementDialog();
  // The colour-management sheet shows and keeps the profile of the current output.
  InstallPrintColorManagementOutput();
  // A printer's properties are its print queue's options; the choice travels in its record.
  CPrintSetupDlg::s_printerProperties = [](CWnd* parent, PrinterSelection& printer) {
    return printer.ShowProperties(parent);
  };
  CPrintSetupDlg::s_indexLineSetup = [](CWnd* parent) {
    CIndexLineSetupDlg dialog(parent);
    dialog.DoModal();
  };
  // A background write of the job database that fails is told to the operator once, when it
  // fails; the writes are tried again with the next change.
  const auto tellWriteFailure = [](const CString& message) {
    AfxMessageBox(message.GetStdString(), MB_ICONEXCLAMATION);
  };
  CTheDocumentSQL::SetMatchWriteErrorHook(tellWriteFailure);
  CTheDocumentSQL::SetImageWriteErrorHook(tellWriteFailure);
  COrlenthApp::RegisterSettings(
      COrlenthApp::SettingsSlot::NewDesignDialog, [] { LoadDesignerSettings(*GetTheApp()); },
      [] { SaveDesignerSettings(*GetTheApp()); });
  SetDesignerMetricSource([] { return GetOptions().UseMetricUnits != 0; });
  // The tables are kept with the print settings; at exit they go before the imaging engine does.
  COrlenthApp::RegisterSettings(COrlenthApp::SettingsSlot::ColorLookupTables, nullptr, [] {
    CPrint::Settings().m_luts.SaveProfile(u"Print");
    CLutList::ReleaseAll();
  });
}

}  // namespace

COrlenthApp::COrlenthApp() : CWinApp(nullptr) {
  g_theApp = this;
  InstallDocumentDialogs();
  SetBarcodeEventSource(this);
  SetOwnerCtlEventSource(this);
  CTheDocumentSQL::SetGlobalEventSource(this);
}

COrlenthApp::~COrlenthApp() {
  RemoveDesignHooks(*this);
  SetBarcodeEventSource(nullptr);
  SetOwnerCtlEventSource(nullptr);
  CTheDocumentSQL::SetGlobalEventSource(nullptr);
  if (g_theApp == this) g_theApp = nullptr;
}

COrlenthApp* GetTheApp() { return g_theApp; }
HINSTANCE GetAppInstance() { return AfxGetInstanceHandle(); }
LPCWSTR GetDialogFontName() { return u"MS Shell Dlg 2"; }

void COrlenthApp::RegisterSettings(SettingsSlot slot, std::function<void()> load,
                                   std::function<void()> save) {
  SettingsSlots()[(size_t)slot] = SettingsEntry{std::move(load), std::move(save)};
}

bool COrlenthApp::IsSettingsSlotFilled(SettingsSlot slot) {
  switch (slot) {
    case SettingsSlot::Options:
    case SettingsSlot::ColorManagement:
    case SettingsSlot::PrintSettings:
    case SettingsSlot::IndexLine:
    case SettingsSlot::FolderLists:
    case SettingsSlot::Designs:
    case SettingsSlot::DesignSets:
    case SettingsSlot::PrintRun:
      return true;
    default: {
      const SettingsEntry& entry = SettingsSlots()[(size_t)slot];
      return entry.load || entry.save;
    }
  }
}

void COrlenthApp::LoadAllSettings() {
  auto& entries = SettingsSlots();
  for (size_t i = 0; i < entries.size(); ++i) {
    switch ((SettingsSlot)i) {
      case SettingsSlot::Options:
        GetOptions().Load(*this);
        break;
      case SettingsSlot::ColorManagement:
        ColorManagementSettings::Load(*this);
        break;
      case SettingsSlot::PrintSettings:
        CPrint::Settings().Load();
        CPrintTo::SetRunTextSource([] {
          PrintRunTexts texts;
          texts.indexLineTemplate = IndexLineSettings::Text;
          texts.indexLineHeight = IndexLineSettings::Height;
          texts.indexLineGap = IndexLineSettings::Gap;
          texts.indexLinePosition = IndexLineSettings::Position;
          texts.indexLineAlign = IndexLineSettings::Align;
          texts.indexChar = COptions::PrintIndexChar;
          texts.sectionChar = COptions::PrintSectionChar;
          return texts;
        });
        break;
      case SettingsSlot::IndexLine:
        IndexLineSettings::Load(*this);
        break;
      case SettingsSlot::FolderLists:
        LoadFolderSettings(*this);
        PublishProgramSearchFolders();
        break;
      case SettingsSlot::Designs:
        LoadDefaultDesignSizes(this);
        break;
      case SettingsSlot::DesignSets:
        // Registries made before this point get their watchers now, later ones when made.
        StartDesignMonitoring();
        RefreshAllDesignRegistries(false);
        break;
      case SettingsSlot::PrintRun:
        CBundrix::LoadSettings(*this);
        break;
      default:
        if (entries[i].load) entries[i].load();
        break;
    }
  }
  g_settingsLoaded = true;
}

void COrlenthApp::SaveAllSettings() {
  // Settings that were never read are not written: a start that ended early keeps the profile.
  if (!g_settingsLoaded) return;
  auto& entries = SettingsSlots();
  for (size_t i = 0; i < entries.size(); ++i) {
    switch ((SettingsSlot)i) {
      case SettingsSlot::Options:
        GetOptions().Save(*this);
        break;
      case SettingsSlot::ColorManagement:
        ColorManagementSettings::Save(*this);
        break;
      case SettingsSlot::PrintSettings:
        CPrint::Settings().Save();
        break;
      case SettingsSlot::IndexLine:
        IndexLineSettings::Save(*this);
        break;
      case SettingsSlot::FolderLists:
        SaveFolderSettings(*this);
        break;
      case SettingsSlot::Designs:
        SaveDefaultDesignSizes(this);
        break;
      case SettingsSlot::DesignSets:
        StopDesignMonitoring();
        break;
      case SettingsSlot::PrintRun:
        CBundrix::SaveSettings(*this);
        break;
      default:
        if (entries[i].save) entries[i].save();
        break;
    }
  }
}

BOOL COrlenthApp::InitInstance() {
  g_settingsLoaded = false;
  std::setlocale(LC_COLLATE, "");

  // The screen is known through the Qt application, so that is made first; it gets its names below.
  afx::QMfcApp::CreateInstance(this);
  afx::InstallQtDialogHook();
  if (GetSystemMetrics(SM_CXSCREEN) < 800 || GetSystemMetrics(SM_CYSCREEN) < 600) {
    CString text;
    text.LoadString(IDS_SCREEN_TOO_SMALL);
    AfxMessageBox(text.GetStdString());
    return FALSE;
  }

  AfxSetWndProcHook(&OrlenthAfxWndProc);

  CCommandLineInfo info;
  ParseCommandLine(info);
  if (info.m_bShowSplash) ShowSplash();

  if (!AfxOleInit() || FAILED(OleInitialize(nullptr))) {
    CString text;
    text.LoadString(IDP_OLE_INIT_FAILED);
    AfxMessageBox(text.GetStdString());
    return FALSE;
  }
  AfxEnableControlContainer();
  // The imaging engine serves its classes inside the process; previews, pages and the print job
  // file create them from the first job on.
  if (FAILED(yvoImage::RegisterEngineClasses())) return FALSE;

  CString appName;
  appName.LoadString(AFX_IDS_APP_TITLE);
  m_strAppName = appName;
  SetApplicationName(appName);
  SetRegistryKey(u"Velmora");
  SetProfileName(appName);
  AfxProfile().SetRegistryKey(u"Velmora");
  AfxProfile().SetProfileName(appName);

  QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
  QCoreApplication::setApplicationName(QString::fromUtf16(appName.GetString(), appName.GetLength()));

  InstallDesignHooks(*this);
  InstallSettingsDialogs();
  InstallEditorDialogHooks();
  LoadStdProfileSettings(0);
  m_pRecentFileList = std::make_unique<CMyRecentFileList>();
  m_pRecentFileList->ReadList(*this);

  LoadAllSettings();

  InitRandom();
  InitMySqlLibrary();
  SetUserInterfaceThread();
  // The job database's dialogs and back ends, used from the first connection on.
  InstallSqlConnectDialog();
  InstallJobSelectionDialog();
  CTheDocumentSQL::InstallFactory();
  // The job file's images topic, and the option its match table slides by.
  CDocumentImagesVOJ::Register();
  CDocumentImagesSQL::Register();
  {
    // The job database reads its preview pictures at the size the operator chose per type.
    CTheDocumentSQL::ImageServices services = CTheDocumentSQL::GetImageServices();
    services.draftSize = [](int32_t type) { return (int32_t)COptions::GetDraftSize(type); };
    services.storeDraftSize = [](int32_t type, int32_t size) { COptions::StoreDraftSize(type, size); };
    services.chooseDraftSize = [](CTheDocumentSQL& backEnd, int32_t type, int32_t& size) {
      CImagePreviewDlg dialog(backEnd, type, AfxGetMainWnd());
      if (dialog.DoModal() != IDOK) return false;
      size = dialog.m_result;
      return true;
    };
    CTheDocumentSQL::SetImageServices(std::move(services));
  }
  CTheDocumentVOJ::matchTableSlideOption = [] { return COptions::MatchTableSlide; };
  // The page kinds fill their designs through the output and read the program options.
  InstallPageHooks(this);

  const int jobTypes = COptions::JobTypes;
  const bool jobDatabase = jobTypes == JOBTYPES_MAINLY_SQL || jobTypes == JOBTYPES_SQL_ONLY;
  try {
    if (!CreateDocument(jobDatabase ? 1 : 2)) return FALSE;
  } catch (CException* e) {
    e->Delete();
    return FALSE;
  } catch (...) {
    return FALSE;
  }

  RegisterWindowClasses();

  if (!CreateMainFrame()) return FALSE;

  FinishSplash();

  if (jobDatabase && !ConnectJobDatabase() && jobTypes == JOBTYPES_SQL_ONLY) return FALSE;

  if (!info.m_strFileName.IsEmpty()) {
    CString title;
    bool opened = false;
    // A job that fails with an error is reported, and the program starts without it.
    if (CallReported([&] { opened = OpenJob(info.m_strFileName, title) != FALSE; }) && !opened) return FALSE;
    if (opened && m_pMainWnd && m_pMainWnd->m_hWnd) {
      CString caption;
      caption.LoadString(IDS_BASE_TITLE);
      if (!title.IsEmpty()) caption += CString(u" - ") + title;
      m_pMainWnd->SetWindowText(caption);
    }
  }

  if (m_nCmdShow == SW_SHOWNORMAL) {
    m_nCmdShow = SW_RESTORE;
    if (SavedPlacementShowCommand() == SW_SHOWMAXIMIZED) m_nCmdShow = SW_SHOWMAXIMIZED;
  }

  CCommandLineInfo2 switches(*this);
  ParseCommandLine(switches);

  if (!m_pMainWnd || !m_pMainWnd->m_hWnd) return FALSE;
  m_pMainWnd->ShowWindow(m_nCmdShow);
  m_pMainWnd->UpdateWindow();
  return TRUE;
}

int COrlenthApp::Run() { return afx::QMfcApp::Run(this); }

BOOL COrlenthApp::PreTranslateMessage(MSG* msg) {
  if (SplashFilter(msg)) return TRUE;
  switch (msg->message) {
    case WM_KEYDOWN:
      if (BarcodeWedgeEnd(msg->wParam)) return TRUE;
      break;
    case WM_CHAR:
      if (BarcodeWedgeFilterChar(msg->wParam, msg->lParam)) return TRUE;
      break;
    case WM_MOUSEWHEEL:
      // The wheel scrolls the window under the cursor, not the focus window.
      if (!GetCapture()) {
        const POINT at{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
        if (HWND under = WindowFromPoint(at)) {
          SendMessage(under, WM_MOUSEWHEEL, msg->wParam, msg->lParam);
          return TRUE;
        }
      }
      break;
    default:
      break;
  }
  return CWinApp::PreTranslateMessage(msg);
}

BOOL COrlenthApp::PumpMessage() {
  afx::PumpPendingMessages();
  return TRUE;
}

BOOL COrlenthApp::OnIdle(LONG count) {
  const BOOL more = CWinApp::OnIdle(count);
  IdleTimeEvent event;
  Fire(event);
  m_idleTimer = SetTimer(nullptr, m_idleTimer, 250, nullptr);
  return event.m_moreIdle ? TRUE : more;
}

bool COrlenthApp::QueryExit() {
  ExitingEvent event;
  Fire(event);
  return !event.m_veto;
}

int COrlenthApp::ExitInstance() {
  ReleasePrintPageCache();
  DeleteDocument();
  if (std::shared_ptr<sql::MySql>& server = GetServer(); server && server->IsConnected()) server->Close();
  ShutdownMySql();
  SaveAllSettings();
  if (m_idleTimer) {
    KillTimer(nullptr, m_idleTimer);
    m_idleTimer = 0;
  }
  AfxSetWndProcHook(nullptr);
  DeleteQtApp();
  return CWinApp::ExitInstance();
}

CWnd* COrlenthApp::OpenDocumentFile(LPCWSTR fileName) {
  auto* main = dynamic_cast<CMainFrame_Bundrix*>(m_pMainWnd);
  if (!fileName || !main || !main->GetJobCommands()) return nullptr;
  return main->GetJobCommands()->OpenDocumentFile(CString(fileName)) ? main : nullptr;
}

BOOL COrlenthApp::CreateDocument(int backEnd) {
  m_pDocument = new CTheDocument(backEnd);
  m_documentBackEnd = backEnd;
  return TRUE;
}

void COrlenthApp::DeleteDocument() {
  delete m_pDocument;
  m_pDocument = nullptr;
  m_documentBackEnd = 0;
}

void COrlenthApp::RegisterWindowClasses() {
  RegisterMenuListClass();
  RegisterPickListClass();
  RegisterOwnerCtlClass();
  RegisterOwnerCellCtlClass();
  // The button list is a copy of the grid's class.
  RegisterGridCtrlClass();
  RegisterButtonListClass();
}

BOOL COrlenthApp::CreateMainFrame() {
  auto* frame = new CMainFrame_Bundrix;
  m_pMainWnd = frame;
  if (!frame->CreateParts()) {
    m_pMainWnd = nullptr;
    // A frame whose window never came is not deleted by its window.
    if (frame->m_hWnd)
      frame->DestroyWindow();
    else
      delete frame;
    return FALSE;
  }
  SetBusyFrameHandler([](bool busy) {
    if (auto* main = dynamic_cast<CMainFrame_Bundrix*>(AfxGetMainWnd())) main->SetBusy(busy);
  });
  return TRUE;
}

BOOL COrlenthApp::ConnectJobDatabase() { return ConnectMySql(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr); }

BOOL COrlenthApp::OpenJob(const CString& name, CString& title) {
  // Flags 9: the document's open-by-name from the command line.
  if (!m_pDocument || !m_pDocument->OpenDocument(name, 9)) return FALSE;
  title = m_pDocument->GetTitle();
  return TRUE;
}

UINT COrlenthApp::SavedPlacementShowCommand() { return CMainFrame_Bundrix::SavedShowCommand(); }

void COrlenthApp::ShowSplash() { CSplashWnd::ShowSplash(true, nullptr); }

void COrlenthApp::FinishSplash() {
  CSplashWnd::StartupDone();
  CSplashWnd::WaitUntilClosed();
}

bool COrlenthApp::SplashFilter(MSG* msg) { return CSplashWnd::FilterMessage(msg); }

void COrlenthApp::ReleasePrintPageCache() { CPageCache::Destroy(); }
