/*
 * Carries out the File menu's commands on the one document, whose back end is either a database
 * job or a job file. Most handlers pass their steps to Run, which reports failures and refreshes
 * the window title, while a step that returns false ends the command quietly. The usual order is
 * to offer saving, ask for a path, close the open job, select the back end and then open or
 * create. Commands that create a database job go through ReplaceOpenJob, which brings the previous
 * job back if the new one is not made.
 */
#include "dialogs/jobcommands.h"

#include "core/pathutils.h"
#include "core/uihandler.h"
#include "dialogs/dialogs_resource.h"
#include "dialogs/jobfiledialog.h"
#include "document/documentvoj.h"
#include "document/jobtransfer.h"
#include "document/thedocumentsql.h"
#include "registry/profile.h"
#include "storage/storage.h"
#include "win32/paths.h"
#include "win32/resources.h"

namespace {

const ResourceTableRegistrar g_strings({
    {IDS_NEW_JOB, u"New job"},
    {IDS_OPEN_JOB, u"Open job"},
    {IDS_SAVE_JOB, u"Save job"},
    {IDS_READ_ONLY_JOB,
     u"This file is read only. You can perform any function except import or edit images.\nAny changes that "
     u"you "
     u"make, however, cannot be saved."},
    // The commands' prompts: the status bar's text while the item is hovered, then the tool tip.
    {ID_FILE_NEW, u"Create a new job\nNew"},
    {ID_FILE_OPEN, u"Open an existing job\nOpen"},
    {ID_FILE_CLOSE, u"Close the current job/file\nClose"},
    {ID_FILE_SAVE, u"Save the file\nSave"},
    {ID_FILE_SAVE_AS, u"Save the file with a new name\nSave As"},
    {ID_FILE_CLOSE_COMPACT, u"Close the current file and compact it\nClose/Compact"},
    {ID_FILE_NEW_FROM_VOJ, u"Create a new job from a VOJ file\nNew From VOJ"},
    {ID_FILE_EXPORT_VOJ, u"Export job to a VOJ file\nExport to  VOJ"},
    {ID_FILE_NEW_VOJ, u"Create a new VOJ job\nNew VOJ"},
    {ID_FILE_OPEN_VOJ, u"Open a VOJ file\nOpen VOJ"},
    {ID_FILE_NEW_SQL, u"Create a new SQL job\nNew SQL"},
    {ID_FILE_OPEN_SQL, u"Open a SQL job\nOpen SQL"},
    {ID_FILE_IMPORT_VOJ, u"Import a VOJ file into jobs\nImport VOJ"},
    {ID_FILE_DELETE_JOB, u"Delete this file\nDelete File"},
});

// This text promises a backup before the deletion; OnFileDelete keeps the promise, so the two must
// change together.
constexpr const char16_t* kConfirmDelete =
    u"Are you sure you wish to delete this job?\n\nIf you continue you will be prompted to save to a backup "
    u"VOJ "
    u"file. You must save to a VOJ file before the job can be deleted from the SQL database.";
constexpr const char16_t* kBackupFailed =
    u"The job could not be saved to the backup file, so it has not been deleted.";

// Holds the chooser set through SetChooseDatabaseJob, one for all CJobCommands objects. While it
// is empty, ChooseDatabaseJob uses the database back end's own dialog.
CJobCommands::ChooseDatabaseJobFn& ChooseFn() {
  static CJobCommands::ChooseDatabaseJobFn choose;
  return choose;
}

CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Read from the profile at each call and off by default. When it is on, closing, compacting and
// OpenDocumentFile skip SaveCheck.
bool IsFileOnNew() { return GetProfileIntW(u"Settings", u"FileOnNew", 0) != 0; }

}  // namespace

// The update handlers decide when a command is enabled: Save, Save As and Close/Compact need an
// open job file, Export and Delete an open database job.
BEGIN_MESSAGE_MAP(CJobCommands, CCmdTarget)
ON_COMMAND(ID_FILE_NEW, OnFileNew)
ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
ON_COMMAND(ID_FILE_NEW_SQL, OnFileNewSql)
ON_COMMAND(ID_FILE_NEW_VOJ, OnFileNewVoj)
ON_COMMAND(ID_FILE_OPEN_SQL, OnFileOpenSql)
ON_COMMAND(ID_FILE_OPEN_VOJ, OnFileOpenVoj)
ON_COMMAND(ID_FILE_CLOSE, OnFileClose)
ON_COMMAND(ID_FILE_CLOSE_COMPACT, OnFileCloseCompact)
ON_COMMAND(ID_FILE_SAVE, OnFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
ON_COMMAND(ID_FILE_DELETE_JOB, OnFileDelete)
ON_COMMAND(ID_FILE_EXPORT_VOJ, OnFileExportVoj)
ON_COMMAND(ID_FILE_IMPORT_VOJ, OnFileImportVoj)
ON_COMMAND(ID_FILE_NEW_FROM_VOJ, OnFileNewFromVoj)
ON_UPDATE_COMMAND_UI(ID_FILE_NEW, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_FILE_OPEN, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_FILE_NEW_SQL, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_FILE_NEW_VOJ, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_FILE_OPEN_SQL, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_FILE_OPEN_VOJ, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_FILE_IMPORT_VOJ, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_FILE_NEW_FROM_VOJ, OnUpdateAlways)
ON_UPDATE_COMMAND_UI(ID_FILE_CLOSE, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateJobFileOpen)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_AS, OnUpdateJobFileOpen)
ON_UPDATE_COMMAND_UI(ID_FILE_CLOSE_COMPACT, OnUpdateJobFileOpen)
ON_UPDATE_COMMAND_UI(ID_FILE_EXPORT_VOJ, OnUpdateDatabaseJobOpen)
ON_UPDATE_COMMAND_UI(ID_FILE_DELETE_JOB, OnUpdateDatabaseJobOpen)
// Commands of other topics that need nothing more than an open job.
ON_UPDATE_COMMAND_UI_RANGE(32808, 32808, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(32810, 32810, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(32812, 32812, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(32822, 32822, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(32825, 32825, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(32828, 32828, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(32832, 32832, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(32842, 32843, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(32846, 32846, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(33002, 33002, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(33100, 33100, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(33116, 33116, OnUpdateJobOpen)
ON_UPDATE_COMMAND_UI_RANGE(35292, 35292, OnUpdateJobOpen)
END_MESSAGE_MAP()

CJobCommands::CJobCommands(CTheDocument& document) : m_document(document) {}

CJobCommands::~CJobCommands() = default;

void CJobCommands::SetChooseDatabaseJob(ChooseDatabaseJobFn choose) { ChooseFn() = std::move(choose); }

// A back end can be present without a job in it, so both are tested.
bool CJobCommands::IsJobOpen() const { return m_document.GetImpl() && m_document.GetImpl()->IsOpen(); }

// ----- common steps ---------------------------------------------------------------------------

bool CJobCommands::SaveCheck() { return !m_document.GetImpl() || m_document.GetImpl()->SaveModified(); }

// Does not pass on the result of CloseDocument. The open commands call CloseDocument themselves,
// because they stop when it returns false.
void CJobCommands::CloseOpenJob() {
  if (IsJobOpen()) m_document.CloseDocument();
}

// With no back end or an empty title the suffix is empty, which takes the name of a closed job off
// the caption.
void CJobCommands::UpdateTitle() {
  CString suffix;
  if (m_document.GetImpl()) {
    const CString title = m_document.GetImpl()->GetTitle();
    if (!title.IsEmpty()) suffix = CString(u" - ") + title;
  }
  SetTitleSuffix(suffix);
}

// A bare file name has no folder part, and then the process keeps its current directory.
void CJobCommands::ChangeFolder(const CString& path) {
  const CString folder = PathGetFolder(path);
  if (!folder.IsEmpty()) SetCurrentDirectoryW(folder);
}

// Steps return false to stop, for instance on a cancelled prompt, and the title is then left
// alone. When CallReported itself gives false the title is refreshed, since the steps may have
// closed or changed the job before they failed.
void CJobCommands::Run(const std::function<bool()>& steps) {
  bool stopped = false;
  if (CallReported([&] { stopped = !steps(); }) && stopped) return;
  UpdateTitle();
}

void CJobCommands::SetTitleSuffix(const CString& suffix) {
  CWnd* main = AfxGetMainWnd();
  if (!main) return;
  CString base;
  // String 101 is the base of the caption, with the application's name in its place when that
  // string is not found.
  if (!base.LoadString(101)) base = AfxGetAppName();
  main->SetWindowText(base + suffix);
}

void CJobCommands::Remember(const CString& path) {
  if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(path);
}

CWnd* CJobCommands::GetOwnerWindow() const { return AfxGetMainWnd(); }

// An installed chooser replaces the dialog entirely, and its answer is final. A false result means
// that the caller must stop before it touches the open job.
bool CJobCommands::ChooseDatabaseJob(const CString& title, bool isNew, CString& path,
                                     CNewJobOptions* properties) {
  if (ChooseFn()) return ChooseFn()(GetOwnerWindow(), title, isNew, path, properties);
  CWnd* owner = GetOwnerWindow();
  return CTheDocumentSQL::ChooseDatabaseJob(owner ? owner->GetSafeHwnd() : nullptr, title, isNew, path,
                                            properties);
}

bool CJobCommands::WriteBackup(const CString& path) {
  // Any failure means there is no backup; the caller says so and deletes nothing.
  try {
    // Holding the shared pointer keeps the back end alive for the whole backup, even if the
    // document were to drop it.
    std::shared_ptr<CTheDocumentImpl> impl = m_document.GetImpl();
    if (!impl) return false;
    if (auto* database = dynamic_cast<CTheDocumentSQL*>(impl.get())) {
      return CJobTransfer::BackupToJobFile(*database, path);
    }
    // A successful SaveCopy is not enough, so the file is examined as well. The test below
    // compares with S_OK because StgIsStorageFile answers S_FALSE for a file of another kind,
    // which SUCCEEDED would accept.
    if (!impl->SaveCopy(path)) return false;
    // Only a file that opens as a job file with its header counts as a backup.
    if (StgIsStorageFile(path) != S_OK) return false;
    CComPtr<IStorage> root;
    if (FAILED(StgOpenStorage(path, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root)))
      return false;
    // A stream inside a compound file has to be opened with exclusive sharing, although the
    // storage around it only denies writing. Both are released on return, so the file is not left
    // locked.
    CComPtr<IStream> header;
    return SUCCEEDED(root->OpenStream(u"@Header", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &header));
  } catch (...) {
    return false;
  }
}

// Imports a job file as a new database job. The independent flag goes straight to the import; the
// Import command passes false and New From VOJ the user's choice.
bool CJobCommands::MakeDatabaseJob(const CString& path, bool independent) {
  return ReplaceOpenJob([&] {
    CloseOpenJob();
    if (!m_document.SetDocumentType(DOCUMENT_TYPE_SQL)) return false;
    // Fetched only after SetDocumentType, as the cast succeeds only on the database back end.
    auto* database = dynamic_cast<CTheDocumentSQL*>(m_document.GetImpl().get());
    if (!database || !CJobTransfer::ImportJobFile(*database, path, independent)) return false;
    // The recent list gets the new job's own path, not that of the imported file.
    Remember(database->GetPathName());
    return true;
  });
}

// Runs steps that close the open job and make another. If they return false or throw, the job that
// was open before is opened again.
bool CJobCommands::ReplaceOpenJob(const std::function<bool()>& steps) {
  // Taken before the steps run, because they close the job and its path is then gone. It is empty
  // when no job was open, and reopen does nothing.
  const CString previous = IsJobOpen() ? m_document.GetImpl()->GetPathName() : CString();
  const auto reopen = [&] {
    if (previous.IsEmpty()) return;
    // Steps that stopped before closing leave the old job open, and it must not be closed and
    // loaded again. Paths are compared without regard to case.
    if (IsJobOpen() && m_document.GetImpl()->GetPathName().CompareNoCase(previous) == 0) return;
    // A half-made job is closed first; a reopen that fails is reported on its own.
    CallReported([&] {
      if (IsJobOpen()) m_document.CloseDocument();
      m_document.OpenDocument(previous, 9);
    });
  };
  bool made = false;
  try {
    made = steps();
  } catch (...) {
    // The reopen reports its own failure, so the rethrow still carries the first error to the
    // caller.
    reopen();
    throw;
  }
  if (!made) reopen();
  return made;
}

// ----- commands -------------------------------------------------------------------------------

void CJobCommands::OnFileNew() {
  // Forwards to the command of the preferred back end; another type does nothing.
  switch (m_document.GetPreferredType()) {
    case DOCUMENT_TYPE_SQL:
      OnFileNewSql();
      break;
    case DOCUMENT_TYPE_VOJ:
      OnFileNewVoj();
      break;
    default:
      break;
  }
}

void CJobCommands::OnFileOpen() {
  switch (m_document.GetPreferredType()) {
    case DOCUMENT_TYPE_SQL:
      OnFileOpenSql();
      break;
    case DOCUMENT_TYPE_VOJ:
      OnFileOpenVoj();
      break;
    default:
      break;
  }
}

void CJobCommands::OnFileNewSql() {
  Run([&] {
    if (!SaveCheck()) return false;
    CString path;
    CNewJobOptions properties;
    // The job is chosen before anything is closed, so cancelling here leaves the open job in
    // place.
    if (!ChooseDatabaseJob(LoadText(IDS_NEW_JOB), true, path, &properties)) return false;
    if (!ReplaceOpenJob([&] {
          CloseOpenJob();
          return m_document.SetDocumentType(DOCUMENT_TYPE_SQL) &&
                 m_document.GetImpl()->NewDocument(path, 0, properties, true);
        }))
      return false;
    // Read back from the back end instead of using the chosen path, so the folder and the recent
    // list follow the name the new job really has.
    const CString made = m_document.GetImpl()->GetPathName();
    if (!made.IsEmpty()) ChangeFolder(made);
    Remember(made);
    return true;
  });
}

void CJobCommands::OnFileNewVoj() {
  Run([&] {
    if (!SaveCheck()) return false;
    CloseOpenJob();
    if (!m_document.SetDocumentType(DOCUMENT_TYPE_VOJ)) return false;
    // No file name is asked for: the path is null, and the job is not put in the recent list. The
    // folder changes only if the back end reports a path.
    if (!m_document.GetImpl()->NewDocument(nullptr, 0, CNewJobOptions(), true)) return false;
    const CString made = m_document.GetImpl()->GetPathName();
    if (!made.IsEmpty()) ChangeFolder(made);
    return true;
  });
}

void CJobCommands::OnFileOpenSql() {
  Run([&] {
    if (!SaveCheck()) return false;
    CString path;
    if (!ChooseDatabaseJob(LoadText(IDS_OPEN_JOB), false, path, nullptr)) return false;
    // Choosing the job that is already open ends the command, which spares it a close and a
    // reload.
    if (m_document.GetDocumentType() == DOCUMENT_TYPE_SQL && IsJobOpen() &&
        m_document.GetImpl()->GetPathName().CompareNoCase(path) == 0)
      return false;
    if (m_document.GetImpl() && !m_document.CloseDocument()) return false;
    if (!m_document.SetDocumentType(DOCUMENT_TYPE_SQL)) return false;
    if (!m_document.OpenDocument(path, 9)) return false;
    Remember(path);
    return true;
  });
}

void CJobCommands::OnFileOpenVoj() {
  Run([&] {
    if (!SaveCheck()) return false;
    CString path;
    if (!PromptJobFileName(LoadText(IDS_OPEN_JOB), false, path)) return false;
    if (m_document.GetDocumentType() == DOCUMENT_TYPE_VOJ && IsJobOpen() &&
        m_document.GetImpl()->GetPathName().CompareNoCase(path) == 0)
      return false;
    // Comes before the close, so that a file this check rejects by throwing does not cost the user
    // the open job.
    CTheDocumentVOJ::CheckJobFile(path);
    if (m_document.GetImpl() && !m_document.CloseDocument()) return false;
    if (!m_document.SetDocumentType(DOCUMENT_TYPE_VOJ)) return false;
    if (!m_document.OpenDocument(path, 9)) return false;
    ChangeFolder(path);
    // Asked only now, as the back end knows whether the file is read-only once it is open. The job
    // stays open after the message.
    if (m_document.GetImpl()->IsReadOnly()) AfxMessageBox(LoadText(IDS_READ_ONLY_JOB).GetString(), MB_OK);
    Remember(path);
    return true;
  });
}

void CJobCommands::OnFileClose() {
  Run([&] {
    // Without a back end the command ends as stopped, and the title is not touched.
    if (!IsFileOnNew() && !SaveCheck()) return false;
    return m_document.GetImpl() && m_document.CloseDocument();
  });
}

void CJobCommands::OnFileCloseCompact() {
  Run([&] {
    if (!IsFileOnNew() && !SaveCheck()) return false;
    return m_document.GetImpl() && m_document.GetImpl()->CompactDocument();
  });
}

void CJobCommands::OnFileSave() {
  Run([&] {
    CTheDocumentImpl* impl = m_document.GetImpl().get();
    // A blocked save ends the command without a message, and the recent list is unchanged.
    if (!impl || impl->IsSaveBlocked()) return false;
    if (!impl->SaveDocument()) return false;
    Remember(impl->GetPathName());
    return true;
  });
}

void CJobCommands::OnFileSaveAs() {
  Run([&] {
    CTheDocumentImpl* impl = m_document.GetImpl().get();
    if (!impl || impl->IsSaveBlocked()) return false;
    if (!impl->SaveDocumentAs()) return false;
    // Read after the save, because Save As may have given the job a new path.
    const CString saved = impl->GetPathName();
    if (!saved.IsEmpty()) ChangeFolder(saved);
    Remember(saved);
    return true;
  });
}

void CJobCommands::OnFileDelete() {
  Run([&] {
    // No is the default button, so pressing Enter by habit deletes nothing. Any answer but Yes
    // stops here.
    if (AfxMessageBox(kConfirmDelete, MB_YESNO | MB_DEFBUTTON2) != IDYES) return false;
    CString path;
    if (!PromptJobFileName(u"VOJ backup file", true, path)) return false;
    // What the confirmation promises: nothing is deleted unless the backup holds the job.
    if (!WriteBackup(path)) {
      AfxMessageBox(kBackupFailed, MB_OK | MB_ICONWARNING);
      return false;
    }
    // The back end exists at this point, as WriteBackup gives false without one.
    return m_document.GetImpl()->DeleteJob();
  });
}

void CJobCommands::OnFileExportVoj() {
  Run([&] {
    CString path;
    {
      // The braces destroy the dialog before the export starts. The user's choices outlive it
      // because they are static members, read below.
      CFileExportToOpenDlg dialog;
      if (!PromptJobFileName(GetOwnerWindow(), LoadText(IDS_SAVE_JOB), true, path, dialog)) return false;
    }
    std::shared_ptr<CTheDocumentImpl> impl = m_document.GetImpl();
    auto* database = dynamic_cast<CTheDocumentSQL*>(impl.get());
    // A back end other than the database has no export options and writes a plain copy of itself.
    if (!database) return impl && impl->SaveCopy(path);
    CJobFileExportOptions options;
    options.includeImages = CFileExportToOpenDlg::s_includeImages != 0;
    options.includeOrders = CFileExportToOpenDlg::s_includeOrders != 0;
    options.includeOffer = CFileExportToOpenDlg::s_includeOffer != 0;
    CJobTransfer::ExportToJobFile(*database, path, options);
    return true;
  });
}

void CJobCommands::OnFileImportVoj() {
  // Returns before Run while a job file is open, so neither the save prompt nor the title is
  // touched.
  if (m_document.GetDocumentType() == DOCUMENT_TYPE_VOJ && IsJobOpen()) return;
  Run([&] {
    if (!SaveCheck()) return false;
    CString path;
    if (!PromptJobFileName(u"Import file", false, path)) return false;
    return MakeDatabaseJob(path, false);
  });
}

void CJobCommands::OnFileNewFromVoj() {
  Run([&] {
    if (!SaveCheck()) return false;
    CString path;
    {
      CFileOpenForSQLDlg dialog;
      if (!PromptJobFileName(GetOwnerWindow(), LoadText(IDS_OPEN_JOB), false, path, dialog)) return false;
    }
    // The choice is a static member of the dialog, so it can still be read after the dialog is
    // gone.
    return MakeDatabaseJob(path, CFileOpenForSQLDlg::s_independentJob != 0);
  });
}

// Returns the document when the path is open at the end, else null. Two flags tell the outcomes
// apart: a refused save or a failed open sets only stopped, a path that was already open sets
// both, and a fresh open sets only opened.
CTheDocument* CJobCommands::OpenDocumentFile(const CString& path) {
  bool opened = false;
  bool stopped = false;
  const bool done = CallReported([&] {
    if (!IsFileOnNew() && !SaveCheck()) {
      stopped = true;
      return;
    }
    if (IsJobOpen()) {
      if (m_document.GetImpl()->GetPathName().CompareNoCase(path) == 0) {
        opened = true;
        stopped = true;
        return;
      }
      // A job file that cannot be opened must not cost the open job.
      if (!IsDatabaseJobPath(path)) CTheDocumentVOJ::CheckJobFile(path);
      m_document.CloseDocument();
    }
    if (!m_document.OpenDocument(path, 9)) {
      stopped = true;
      return;
    }
    ChangeFolder(path);
    // Set before the read-only message, so that a failure while showing it does not make an open
    // job look unopened.
    opened = true;
    if (m_document.GetImpl()->IsReadOnly()) AfxMessageBox(LoadText(IDS_READ_ONLY_JOB).GetString(), MB_OK);
  });
  // A quiet stop keeps the title. Success and a reported failure go on to refresh it, as the
  // previous job may have been closed by then.
  if (done && stopped) return opened ? &m_document : nullptr;
  UpdateTitle();
  return opened ? &m_document : nullptr;
}

// ----- enable rules ---------------------------------------------------------------------------

void CJobCommands::OnUpdateAlways(CCmdUI* cmdUI) { cmdUI->Enable(TRUE); }

void CJobCommands::OnUpdateJobOpen(CCmdUI* cmdUI) { cmdUI->Enable(IsJobOpen()); }

// The type alone is not enough: a back end can be selected while no job is open.
void CJobCommands::OnUpdateJobFileOpen(CCmdUI* cmdUI) {
  cmdUI->Enable(IsJobOpen() && m_document.GetDocumentType() == DOCUMENT_TYPE_VOJ);
}

void CJobCommands::OnUpdateDatabaseJobOpen(CCmdUI* cmdUI) {
  cmdUI->Enable(IsJobOpen() && m_document.GetDocumentType() == DOCUMENT_TYPE_SQL);
}
