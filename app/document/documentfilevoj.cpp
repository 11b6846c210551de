// The job file as a container: creating, opening, saving, compacting and closing it, and the
// job-level streams.
#include <array>
#include <cstring>
#include <optional>

#include "afx/dialoghook.h"
#include "com/combase.h"
#include "core/archive.h"
#include "core/base64.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/win32api.h"
#include "designs/designs.h"
#include "document/documentevents.h"
#include "document/documentruntime.h"
#include "document/documentui.h"
#include "document/documentvoj.h"
#include "registry/profile.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"

namespace {
// Keeps a job in a compound file in which the header, the job's settings and its topics are
// streams. Opening goes from OpenRoot through the header check to ReadJobFile, which fills the
// document and calls the topics' registered load handlers; saving runs through WriteJobFile, which
// ends with a commit. The root storage stays open in `storage` for as long as the job does. An
// untitled job lives in a temporary file named by tempPath until SaveAs moves it to a real name.
// CloseDocument, or a failed load, ends in ClearJob, which returns the shared state to that of no
// job.
constexpr BYTE kMagic[6] = {'@', 'v', 'o', 'j', '@', 0};

constexpr DWORD kCreateMode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;  // 0x1012
// In transacted mode the stream writes stay pending until WriteJobFile commits, so a save that
// breaks off leaves the file with its last committed contents.
constexpr DWORD kOpenWrite = STGM_TRANSACTED | STGM_SHARE_DENY_WRITE | STGM_READWRITE;
// Read access is the absence of a write flag, since STGM_READ is 0. OpenRoot falls back to this
// mode when write access is denied.
constexpr DWORD kOpenReadDenied = STGM_TRANSACTED | STGM_SHARE_DENY_WRITE;
constexpr DWORD kOpenReadOnly = STGM_SHARE_DENY_WRITE;

constexpr char kCannotCreate[] = "Cannot create file.";
constexpr char kCannotSave[] = "Cannot save file.";
constexpr char kCannotOpen[] = "Cannot open file.";
constexpr char kInUse[] = "Cannot open file as it is in use.";
constexpr char kInvalid[] = "Cannot open file as it is invalid.";
constexpr char kNewer[] = "Cannot open file as it was created in a more recent version of the application.";
constexpr char16_t kSaveNow[] = u"Job file has not been saved. Save it now?";
constexpr char16_t kSaveReadOnlyAs[] =
    u"The job file is open read-only and has not been saved. Save it under another name?";
constexpr char16_t kUntitled[] = u"<untitled>";
constexpr char16_t kNewJob[] = u"New job";
constexpr char16_t kSaving[] = u"Saving file ... please wait.";
constexpr char16_t kCompacting[] = u"Compacting file ... please wait.";

constexpr char kNotAJobFile[] = "The file is not a job file.";
constexpr char kDamaged[] =
    "Cannot open file as it is damaged: it is shorter than its own tables say, or they are broken. "
    "The file was left as it is.";

// Bytes that are no compound file at all.
bool IsNotAStorage(HRESULT hr) { return hr == STG_E_FILEALREADYEXISTS || hr == STG_E_OLDFORMAT; }

// A compound file whose header or tables are damaged, or that was cut short (a broken copy).
bool IsDamagedStorage(HRESULT hr) { return hr == STG_E_INVALIDHEADER || hr == STG_E_DOCFILECORRUPT; }

// "<what> Error: <system text of hr>", the text's file insert filled with the file's name.
CMyException FileError(HRESULT hr, const char* what, const CString& path = CString()) {
  CStringA system;
  FormatSystemMessage(system, DWORD(hr));
  // System messages end in a line break, which would split the text shown to the operator.
  while (system.GetLength() > 0 &&
         (system[system.GetLength() - 1] == '\n' || system[system.GetLength() - 1] == '\r'))
    system.Truncate(system.GetLength() - 1);
  system.Replace("%1", path.IsEmpty() ? "The file" : CStringA(PathGetFileName(path)).GetString());
  CStringA text(what);
  text += " Error: ";
  text += system;
  return CMyException(hr, text.GetString());
}

// For failures without a text for the operator. The caller passes its own line, because __LINE__
// in here would name this function.
[[noreturn]] void ThrowHr(HRESULT hr, int line) { throw CMyException(hr, "hr", __FILE__, line); }

CString& LastJobFolder() {
  static CString folder;
  return folder;
}

// A static inside the function exists from the first call on, so topics may register during
// start-up whatever the order in which source files are initialised.
std::array<CJobFileTopicHandlers, JOBTOPIC_COUNT>& Topics() {
  static std::array<CJobFileTopicHandlers, JOBTOPIC_COUNT> topics;
  return topics;
}

}  // namespace

// Registering a topic again replaces its earlier handlers. The topic is used as an array index and
// must lie below JOBTOPIC_COUNT.
void RegisterJobFileTopic(JobFileTopic topic, CJobFileTopicHandlers handlers) {
  Topics()[topic] = std::move(handlers);
}

const CString& JobFileFilter() {
  static const CString filter =
      CString(u"Velmora Orbin Job Files") + u"  (*.voj)|*.voj|" + u"All Files" + u" (*.*)|*.*||";
  return filter;
}

CString GetLastJobFolder() { return LastJobFolder(); }
void SetLastJobFolder(const CString& folder) { LastJobFolder() = folder; }

DWORD JobFileDialogFlags(bool save) {
  return OFN_ENABLESIZING | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
         (save ? (OFN_CREATEPROMPT | OFN_OVERWRITEPROMPT) : OFN_FILEMUSTEXIST);
}

void RememberJobFileFolder(const CString& path) {
  CString folder = path;
  CString name;
  SplitPath(folder, name);
  SetLastJobFolder(RemoveTrailingBackslash(folder));
}

// A cancelled dialog answers false and leaves both `path` and the remembered folder as they were.
bool PromptJobFileName(const CString& title, bool save, CString& path) {
  const std::optional<std::u16string> chosen =
      AfxFileDialog(nullptr, save, title.GetStdString(), GetLastJobFolder().GetStdString(), u"voj",
                    JobFileFilter().GetStdString(), JobFileDialogFlags(save), nullptr);
  if (!chosen) return false;
  path = CString(*chosen);
  RememberJobFileFolder(path);
  return true;
}

bool CTheDocumentVOJ::IsFileOnNew() const { return GetProfileIntW(u"Settings", u"FileOnNew", 0) != 0; }

// Asking can change the job: one without a key gets it here and counts as modified, so that the
// key reaches the file with the next save.
CString CTheDocumentVOJ::GetFileKey() {
  if (fileKey.IsEmpty()) {
    fileKey = MakeRandomCode();
    isModified = true;
  }
  return fileKey;
}

CString CTheDocumentVOJ::NewJobKey() {
  fileKey = MakeRandomCode();
  isModified = true;
  return fileKey;
}

CStringA CTheDocumentVOJ::GetJobGID() {
  CStringA gid = Base64UrlEncode16(jobId);
  gid.Replace('/', '-');
  return gid;
}

CString CTheDocumentVOJ::GetJobName() {
  if (!isOpen) return CString();
  if (pathName.IsEmpty()) return kUntitled;
  return PathGetFileTitle(pathName);
}

CString CTheDocumentVOJ::GetTitle() {
  if (!isOpen) return CString();
  if (pathName.IsEmpty()) return kUntitled;
  return PathGetFileName(pathName);
}

// An option given by the caller goes before the stored profile setting. Flag 1 turns indexed
// images off and flag 2 sets the stored image size to 0; without them both keep their present
// values.
void CTheDocumentVOJ::ResetDefaults(const CNewJobOptions& options, DWORD flags) {
  auto empty = options.find(u"Empty");
  bool isEmpty = false;
  if (empty != options.end()) {
    // ChangeType converts in place, so it works on a copy and the caller's options stay as they
    // are.
    _variant_t value(empty->second);
    value.ChangeType(VT_BOOL);
    isEmpty = value.boolVal != VARIANT_FALSE;
  }
  // An "Empty" job takes over neither the default detail fields nor the profile's aspect ratios.
  if (!isEmpty) {
    SetDetailsSettings(GetDefaultDetailsSettings());
    // The loader adds to what the set holds: a new job takes the program's ratios once.
    aspectRatios.Reset();
    aspectRatios.LoadFromProfile();
  }
  auto draft = options.find(u"DraftSize");
  if (draft != options.end()) {
    _variant_t value(draft->second);
    value.ChangeType(VT_I4);  // a failing conversion throws
    DraftSize = DWORD(value.lVal);
  } else {
    // The program's option as last stored, else its default.
    DraftSize = DWORD(GetProfileIntW(u"Settings", u"DefaultDraftSize", 524288));
  }
  auto primary = options.find(u"PrimaryIsFirst");
  if (primary != options.end()) {
    _variant_t value(primary->second);
    value.ChangeType(VT_BOOL);
    PrimaryIsFirst = value.boolVal != VARIANT_FALSE;
  } else {
    PrimaryIsFirst = GetProfileIntW(u"Settings", u"PrimaryIsFirst", 0) != 0;
  }
  if (flags & 1) IndexedImages = false;
  if (flags & 2) StoredImageSize = 0;
}

// Settles the file name first, then closes the open job, and changes the document's state after
// that, so a cancelled dialog costs the operator nothing. Without a name and without the FileOnNew
// setting, the job starts in a temporary file.
bool CTheDocumentVOJ::NewDocument(const char16_t* path, DWORD flags, const CNewJobOptions& options,
                                  bool resetDesigns) {
  if (IsSaveBlocked()) return false;
  bool fileOnNew = IsFileOnNew();
  bool named = path && *path;
  CString file;
  if (named) {
    file = path;
  } else if (fileOnNew) {
    if (!PromptJobFileName(kNewJob, true, file)) return false;
  } else if (!MakeTempFileName(LastJobFolder(), u"~vm", 0, file) &&
             !MakeTempFileName(CString(), u"~vm", 0, file)) {
    throw CMyException(HRESULT_FROM_WIN32(GetLastError()), "HRESULT_FROM_WIN32(GetLastError())", __FILE__,
                       __LINE__);
  }
  // A job that stays open would pass its records on to the new one.
  if (isOpen && !CloseDocument()) {
    // The temporary file was made while its name was chosen, and no job will use it now. A name
    // picked by the caller or operator may belong to an existing file and is left alone.
    if (!named && !fileOnNew) DeleteFileW(file);
    return false;
  }
  storage.Release();

  CComPtr<IStorage> root;
  // Flag 4 creates the file in direct mode, where writes reach it without waiting for a commit.
  DWORD mode = (flags & 4) ? kCreateMode : (kCreateMode | STGM_TRANSACTED);
  HRESULT hr = StgCreateDocfile(file, mode, 0, &root);
  if (FAILED(hr)) {
    if (!named && !fileOnNew) DeleteFileW(file);
    throw FileError(hr, kCannotCreate);
  }
  CString oldTemplate = TemplateFolder;
  try {
    // A new job has no templates of its own, only those of the job-file folder lists.
    if (resetDesigns) GetDesigns().SelectJobFileFolders(CString());
    ResetDefaults(options, flags);
    ApplyDefaultColorSpaces(true);
    ResetQueues();
  } catch (...) {
    // The file is open exclusively, so the storage must be let go before the file can be deleted.
    root.Release();
    DeleteFileW(file);
    throw;
  }
  auto key = options.find(u"FileKey");
  if (key != options.end()) {
    _variant_t value(key->second);
    value.ChangeType(VT_BSTR);
    // A null text gives an empty key, which GetFileKey replaces on first use.
    fileKey = value.bstrVal ? CString(value.bstrVal) : CString();
  } else {
    fileKey = MakeRandomCode();
  }
  GUID guid{};
  CoCreateGuid(&guid);
  static_assert(sizeof guid == 16);
  std::memcpy(jobId, &guid, 16);
  createdUsage.Clear();
  lastUsage.Clear();
  openCount = 1;
  storage = root;
  isOpen = true;
  isReadOnly = false;
  // Either pathName or tempPath is filled, not both: SaveAs and ClearJob recognise an untitled job
  // by tempPath.
  if (named || fileOnNew) {
    pathName = file;
    tempPath.Empty();
  } else {
    tempPath = file;
    pathName.Empty();
  }
  const bool packSetChanged = SetUpDefaultQueues();
  if (fileOnNew) SaveDocument();
  // Comes after the default queues are set up, so that a new job nobody has touched does not ask
  // to be saved.
  isModified = false;
  Fire(FileNewEvent());
  FireQueuesSelected(packSetChanged);
  if (oldTemplate != TemplateFolder) Fire(TemplateFolderEvent(TemplateFolder));
  return true;
}

CComPtr<IStorage> CTheDocumentVOJ::OpenRoot(const CString& path, DWORD mode, bool* readOnly) {
  CComPtr<IStorage> root;
  HRESULT hr = StgOpenStorage(path, nullptr, mode, nullptr, 0, &root);
  // A write-protected file is tried again for reading, provided the caller passed `readOnly` to
  // learn of it. With a null pointer the refusal is reported as an error.
  if (hr == STG_E_ACCESSDENIED && mode == kOpenWrite && readOnly) {
    hr = StgOpenStorage(path, nullptr, kOpenReadDenied, nullptr, 0, &root);
    if (SUCCEEDED(hr)) *readOnly = true;
  }
  if (FAILED(hr)) {
    if (hr == STG_E_LOCKVIOLATION) throw CMyException(hr, kInUse);
    if (IsNotAStorage(hr))
      throw CMyException(hr, (CStringA(kCannotOpen) + " Error: " + kNotAJobFile).GetString());
    if (IsDamagedStorage(hr)) throw CMyException(hr, kDamaged);
    throw FileError(hr, kCannotOpen, path);
  }
  return root;
}

// Opens the file through a storage of its own, so the open job is not touched. A file that fails
// the check is answered by an exception.
void CTheDocumentVOJ::CheckJobFile(const CString& path) {
  CComPtr<IStorage> root = OpenRoot(path, kOpenReadOnly, nullptr);
  CheckHeader(root);
}

namespace {
// The job's own templates: "<title>#templates" beside the job file, when it exists.
CString JobTemplatesFolder(const CString& jobFile) {
  // For "C:\Jobs\May.voj" this is "C:\Jobs\May#templates". If that folder does not exist the
  // answer is empty, the same value NewDocument passes for a job without templates.
  const CString folder = JoinPath(PathGetFolder(jobFile), PathGetFileTitle(jobFile) + u"#templates");
  return _waccess(folder.GetString(), 0) == 0 ? folder : CString();
}
}  // namespace

bool CTheDocumentVOJ::OpenDocument(const CString& path, DWORD flags) {
  // The open job stays open until the new file has shown itself a job file; only a job
  // reopening its own file must let go of it first.
  if (isOpen && !pathName.IsEmpty() && pathName.CompareNoCase(path) == 0 && !CloseDocument()) return false;
  // Flag 2 asks for read-only. OpenRoot can also set the variable when the file refuses write
  // access.
  bool readOnly = (flags & 2) != 0;
  CComPtr<IStorage> root = OpenRoot(path, readOnly ? kOpenReadOnly : kOpenWrite, &readOnly);
  CheckHeader(root);
  if (isOpen && !CloseDocument()) return false;
  CString oldTemplate = TemplateFolder;
  storage = root;
  isReadOnly = readOnly;
  CDocumentWaitCursor wait;
  try {
    ReadJobFile(0);
    // Counted in memory and not marked as a change, so the new count reaches the file with the
    // next save.
    ++openCount;
  } catch (...) {
    // The former job is already closed, and topics may be half loaded. Clearing releases the
    // storage and leaves no job open.
    ClearJob();
    isReadOnly = false;
    throw;
  }
  const bool packSetChanged = SetUpDefaultQueues();
  GetDesigns().SelectJobFileFolders(JobTemplatesFolder(path));
  // Flag 4 leaves out the default colour spaces. In NewDocument the same bit has another meaning,
  // so flags cannot be passed from one to the other.
  if (!(flags & 4)) ApplyDefaultColorSpaces(false);
  isOpen = true;
  pathName = path;
  isModified = false;
  Fire(FileOpenEvent());
  FireQueuesSelected(packSetChanged);
  if (oldTemplate != TemplateFolder) Fire(TemplateFolderEvent(TemplateFolder));
  return true;
}

// Changes not yet saved are lost unless the FileOnNew setting makes CloseDocument save them. The
// path is copied first because closing empties pathName.
bool CTheDocumentVOJ::Reopen(DWORD flags) {
  if (!isOpen) return false;
  CString path = pathName;
  if (!CloseDocument()) return false;
  return OpenDocument(path, flags);
}

bool CTheDocumentVOJ::SaveDocument() {
  if (IsSaveBlocked() || !isOpen) return false;
  // An untitled job lives in a temporary file that closing deletes: it needs a name first.
  if (pathName.IsEmpty()) return SaveDocumentAs();
  if (isReadOnly) {
    if (AfxMessageBox(kSaveReadOnlyAs, MB_YESNO | MB_ICONEXCLAMATION) == IDYES) return SaveDocumentAs();
    return false;
  }
  CFreezeScope freeze(this, 0, true);
  Fire(FileSavingEvent());
  CDocumentWaitCursor wait;
  CDocumentBusy busy(kSaving);
  WriteJobFile();
  // Reached once the commit has succeeded. If the write throws, the job stays modified and
  // FileSavedEvent is not raised.
  isModified = false;
  Fire(FileSavedEvent());
  return true;
}

bool CTheDocumentVOJ::SaveDocumentAs() {
  if (IsSaveBlocked() || !isOpen) return false;
  CString path;
  if (!PromptJobFileName(kNewJob, true, path)) return false;
  // Choosing the job's own file again is a plain save, because SaveAs would create a new file over
  // the one that is open. Assigning the path takes over a changed letter case.
  if (!pathName.IsEmpty() && path.CompareNoCase(pathName) == 0 && !isReadOnly) {
    pathName = path;
    return SaveDocument();
  }
  return SaveAs(path);
}

// An untitled job is written and its temporary file moved to the new name. A job that has a file
// is copied to a new one, and the document then switches over to the copy.
bool CTheDocumentVOJ::SaveAs(const CString& path) {
  CFreezeScope freeze(this, 0, true);
  Fire(FileSavingAsEvent());
  CDocumentBusy busy(kSaving);
  HRESULT hr = S_OK;
  CComPtr<IStorage> target;
  bool untitled = !tempPath.IsEmpty();
  if (untitled) {
    WriteJobFile();
    // The open storage holds the file, so it is let go before the move. COPY_ALLOWED lets the move
    // cross to another volume.
    storage.Release();
    if (MoveFileExW(tempPath, path, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING)) {
      tempPath.Empty();
      hr = StgOpenStorage(path, nullptr, kOpenWrite, nullptr, 0, &target);
    } else {
      hr = HRESULT_FROM_WIN32(GetLastError());
      // After a failed move the temporary file is opened again, so the job can go on as untitled.
      StgOpenStorage(tempPath, nullptr, kOpenWrite, nullptr, 0, &storage);
    }
  } else {
    CComPtr<IStorage> created;
    hr = StgCreateDocfile(path, kCreateMode, 0, &created);
    // A file that could not be created is someone else's: only a file made here is removed.
    const bool made = SUCCEEDED(hr);
    if (SUCCEEDED(hr)) hr = storage->CopyTo(0, nullptr, nullptr, created);
    if (SUCCEEDED(hr)) hr = created->Commit(STGC_DEFAULT);
    // The copy was created for exclusive use and must be closed before it can be opened in the
    // ordinary sharing mode.
    created.Release();
    if (SUCCEEDED(hr)) hr = StgOpenStorage(path, nullptr, kOpenWrite, nullptr, 0, &target);
    if (FAILED(hr)) {
      target.Release();
      if (made) DeleteFileW(path);
    }
  }
  // On the copying path nothing in the document has changed yet at this point: a failure leaves
  // the job on its old file and name.
  if (FAILED(hr)) throw FileError(hr, kCannotSave);
  storage = target;
  pathName = path;
  isReadOnly = false;
  // The copy holds what the old storage held, so the present state is written into it now. An
  // untitled job was already written before its move.
  if (!untitled) WriteJobFile();
  isModified = false;
  Fire(FileSavingAsEvent());
  return true;
}

// Answers true when no job is open afterwards, including when there was none to begin with. On
// false the job is still open, and callers must stop.
bool CTheDocumentVOJ::CloseDocument() {
  if (!isOpen) return true;
  CFreezeScope freeze(this, 0, true);
  // Closing saves by itself only under the FileOnNew setting. Otherwise changes are dropped here,
  // and asking about them is the work of SaveModified beforehand.
  if (IsFileOnNew() && isModified) {
    // A read-only job cannot be saved in place: declining its Save As drops the changes, or it
    // could never be closed; a Save As accepted and then given no name keeps the job open.
    if (isReadOnly) {
      if (AfxMessageBox(kSaveReadOnlyAs, MB_YESNO | MB_ICONEXCLAMATION) == IDYES && !SaveDocumentAs())
        return false;
    } else if (!SaveDocument()) {
      return false;
    }
  }
  // Listeners to the closing events can still read the job; by the time of FileCloseEvent it has
  // been cleared.
  Fire(FileClosingEvent());
  fileClosing.Emit();
  ClearJob();
  Fire(FileCloseEvent());
  fileClosed.Emit();
  return true;
}

// Closes the job and copies its streams into a fresh file, which leaves out the space that deleted
// and rewritten streams had left behind. The job remains closed on success; the caller has to open
// it again.
bool CTheDocumentVOJ::CompactDocument() {
  if (!isOpen || pathName.IsEmpty()) return false;
  CString path = pathName;
  if (!CloseDocument()) return false;
  CDocumentWaitCursor wait;
  CDocumentBusy busy(kCompacting);
  CString compacted = path + u".cmp";
  // The original stays until its compacted copy is complete on disk.
  HRESULT hr;
  {
    CComPtr<IStorage> source;
    hr = StgOpenStorage(path, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0, &source);
    if (FAILED(hr)) ThrowHr(hr, __LINE__);
    CComPtr<IStorage> target;
    hr = StgCreateDocfile(compacted, kCreateMode, 0, &target);
    if (FAILED(hr)) ThrowHr(hr, __LINE__);
    // Both storages live in this block, so they are closed before the rename, which open files
    // would prevent.
    hr = source->CopyTo(0, nullptr, nullptr, target);
    if (SUCCEEDED(hr)) hr = target->Commit(STGC_DEFAULT);
    if (FAILED(hr)) {
      target.Release();
      DeleteFileW(compacted);
      ThrowHr(hr, __LINE__);
    }
  }
  // One rename replaces the file, so no moment exists without a complete job file.
  if (!MoveFileExW(compacted, path, MOVEFILE_REPLACE_EXISTING)) {
    // Read before DeleteFileW, which could replace the error of the failed rename with its own.
    hr = HRESULT_FROM_WIN32(GetLastError());
    DeleteFileW(compacted);
    throw FileError(hr, kCannotSave);
  }
  return true;
}

bool CTheDocumentVOJ::DeleteJob() {
  CString path = pathName;
  // Cleared first so that CloseDocument neither saves nor asks about a job that is about to go.
  // The file of an untitled job is deleted by ClearJob.
  isModified = false;
  CloseDocument();
  if (!path.IsEmpty()) DeleteFileW(path);
  return true;
}

bool CTheDocumentVOJ::SaveCopy(const CString& path) {
  // Copies the file as last saved; changes not yet saved are not in the copy.
  // Without an open job nothing is made, not even an empty file.
  if (!storage) ThrowHr(E_POINTER, __LINE__);
  CComPtr<IStorage> target;
  HRESULT hr = StgCreateDocfile(path, kCreateMode, 0, &target);
  if (FAILED(hr)) ThrowHr(hr, __LINE__);
  hr = storage->CopyTo(0, nullptr, nullptr, target);
  if (SUCCEEDED(hr)) hr = target->Commit(STGC_DEFAULT);
  if (FAILED(hr)) {
    target.Release();
    DeleteFileW(path);
    ThrowHr(hr, __LINE__);
  }
  return true;
}

// Answers whether the caller may go on to close the job. "No" gives true and leaves the job marked
// as modified; cancelling the question gives false.
bool CTheDocumentVOJ::SaveModified() {
  if (!isOpen) return true;
  if (IsSaveBlocked()) return false;
  CFreezeScope freeze(this, 0, true);
  // Under FileOnNew there is no question, because CloseDocument saves the changes itself.
  if (isModified && !IsFileOnNew()) {
    switch (AfxMessageBox(kSaveNow, MB_YESNOCANCEL | MB_ICONQUESTION)) {
      case IDYES:
        return SaveDocument();
      case IDNO:
        return true;
      default:
        return false;
    }
  }
  return true;
}

// A bit of the header's minor version: a job setting that has no stream of its own. A file
// without it reads as it always did.
constexpr WORD kHeaderPadBitmaps = 0x0001;

static WORD ReadMagicAndSchema(ArchiveStream& ar) {
  BYTE magic[6] = {};
  if (ar.Read(magic, 6) != 6 || std::memcmp(magic, kMagic, 6) != 0)
    throw CMyException(E_FILE_INVALID, kInvalid);
  const WORD schema = ar.ReadSchema();
  // The high byte is the major version and the low byte holds flags. 0x0101 is accepted, whereas
  // 0x0200 is refused as newer.
  if ((schema >> 8) != 1) throw CMyException(E_FILE_INVALID, kNewer);
  return schema;
}

void CTheDocumentVOJ::CheckHeader(IStorage* root) {
  try {
    CComPtr<IStream> stream;
    if (FAILED(root->OpenStream(u"@Header", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream)))
      throw CMyException(E_FILE_INVALID, kInvalid);
    ArchiveStream ar(stream);
    ReadMagicAndSchema(ar);
  } catch (const Archive::BadSchema&) {
    // The more specific exception has to be caught first, or a newer file would be reported as
    // invalid.
    throw CMyException(E_FILE_INVALID, kNewer);
  } catch (const Archive::Exception&) {
    throw CMyException(E_FILE_INVALID, kInvalid);
  } catch (const CMyException& e) {
    // Errors of the storage system are reworded as an invalid file; others go on with their own
    // text.
    if (HRESULT_FACILITY(e.GetHResult()) != FACILITY_STORAGE) throw;
    throw CMyException(E_FILE_INVALID, kInvalid);
  }
}

void CTheDocumentVOJ::ReadHeader(IStorage* root) {
  if (!ProbeStream(root, u"@Header")) throw CMyException(E_FILE_INVALID, kInvalid);
  CComPtr<IStream> stream = OpenStream(root, u"@Header", false);
  ArchiveStream ar(stream);
  const WORD schema = ReadMagicAndSchema(ar);
  // The fields are read into locals and stored together at the end, so a header that breaks off
  // does not leave half of it in the document.
  BYTE id[16];
  for (BYTE& b : id) ar.ReadByte(b);
  CString key;
  ar.ReadString(key);
  DWORD count = 0;
  ar.ReadDword(count);
  std::memcpy(jobId, id, 16);
  fileKey = key;
  openCount = count;
  headerMinor = LOBYTE(schema);
}

void CTheDocumentVOJ::WriteHeader(IStorage* root) {
  CComPtr<IStream> stream = OpenStream(root, u"@Header", true);
  ArchiveStream ar(stream);
  ar.Write(kMagic, 6);
  WORD minor = 0;
  if (padBitmaps) minor |= kHeaderPadBitmaps;
  ar.WriteSchema(WORD(0x0100 | minor));
  ar.Write(jobId, 16);
  ar.WriteString(fileKey);
  ar.WriteDword(openCount);
  // The stream may have been longer before. Cutting it here keeps old bytes from trailing the new
  // contents, and the other writers do the same.
  ar.Truncate();
}

// A stream that is missing is no error: its members keep the values they had. Settings are read
// into locals first, so a stream that breaks off does not leave them half replaced.
void CTheDocumentVOJ::ReadJobStreams(IStorage* root) {
  if (ProbeStream(root, u"@Usage")) {
    CComPtr<IStream> stream = OpenStream(root, u"@Usage", false);
    ArchiveStream ar(stream);
    if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    ReadUsageRecord(ar, createdUsage);
    ReadUsageRecord(ar, lastUsage);
  }
  if (ProbeStream(root, u"@Attributes")) {
    CComPtr<IStream> stream = OpenStream(root, u"@Attributes", false);
    ArchiveStream ar(stream);
    WORD schema = ar.ReadSchema();
    int major = schema >> 8;
    // Version 1 has no folder names, version 2 has two strings and version 3 has five.
    if (major < 1 || major > 3) throw Archive::BadSchema(__FILE__, __LINE__);
    CString first, templ, third, fourth, ignored;
    if (major >= 2) {
      ar.ReadString(first);
      ar.ReadString(templ);
    }
    if (major >= 3) {
      ar.ReadString(third);
      ar.ReadString(fourth);
      // Not used, but it must be read to bring the stream to the fields that follow.
      ar.ReadString(ignored);
    }
    bool indexed = false;
    DWORD stored = 0, draft = 0;
    ar.ReadByte(indexed);
    ar.ReadDword(stored);
    ar.ReadDword(draft);
    CAspectRatios ratios;
    ReadAspectRatios(ar, ratios);
    FirstFolder = first;
    TemplateFolder = templ;
    ThirdFolder = third;
    FourthFolder = fourth;
    IndexedImages = indexed;
    StoredImageSize = stored;
    DraftSize = draft;
    aspectRatios = ratios;
    // The flag travels in the low bit of the version word: 0x0201 is version 2 with PrimaryIsFirst
    // set.
    PrimaryIsFirst = (schema & 1) != 0;
  }
  if (ProbeStream(root, u"@AspectRatios")) {
    CComPtr<IStream> stream = OpenStream(root, u"@AspectRatios", false);
    ArchiveStream ar(stream);
    if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    CAspectRatios ratios;
    ReadAspectRatios(ar, ratios);
    // Replaces the ratios just taken from @Attributes, so this stream wins when both exist.
    aspectRatios = ratios;
  }
  if (ProbeStream(root, u"@ImageViews")) {
    CComPtr<IStream> stream = OpenStream(root, u"@ImageViews", false);
    ArchiveStream ar(stream);
    if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    DWORD count = 0;
    ar.ReadDword(count);
    for (DWORD i = 0; i < count; ++i) {
      CString name;
      CObjectID id;
      ar.ReadString(name);
      ReadObjectID(ar, id);
      // Entries are added to the map as it stands, and a name that occurs twice keeps its last id.
      // ClearJob is what empties the map between jobs.
      imageViews[name] = id;
    }
  }
  if (ProbeStream(root, u"@HeightSettings")) {
    CComPtr<IStream> stream = OpenStream(root, u"@HeightSettings", false);
    ArchiveStream ar(stream);
    if ((ar.ReadSchema() >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    CHeightSettings height;
    ar.ReadWord(height.heightCode1);
    ar.ReadString(height.height1);
    ar.ReadWord(height.heightCode2);
    ar.ReadString(height.height2);
    heightSettings = height;
  }
  // Products are loaded and saved with the job's streams, so CallTopics leaves them out of its
  // lists.
  if (Topics()[JOBTOPIC_PRODUCTS].load) Topics()[JOBTOPIC_PRODUCTS].load(*this);
}

void CTheDocumentVOJ::WriteJobStreams(IStorage* root) {
  {
    lastUsage.Fill();
    // The first save fills both records alike; later saves change lastUsage alone.
    if (createdUsage.IsEmpty()) createdUsage = lastUsage;
    CComPtr<IStream> stream = OpenStream(root, u"@Usage", true);
    ArchiveStream ar(stream);
    ar.WriteSchema(0x0100);
    WriteUsageRecord(ar, createdUsage);
    WriteUsageRecord(ar, lastUsage);
    ar.Truncate();
  }
  {
    CComPtr<IStream> stream = OpenStream(root, u"@Attributes", true);
    ArchiveStream ar(stream);
    // Writes the lowest version that can hold the folders in use. If ThirdFolder alone is set, the
    // version is 3 and the two earlier names are written as empty strings.
    int major = (!ThirdFolder.IsEmpty() || !FourthFolder.IsEmpty())     ? 3
                : (!FirstFolder.IsEmpty() || !TemplateFolder.IsEmpty()) ? 2
                                                                        : 1;
    ar.WriteSchema(WORD((major << 8) | (PrimaryIsFirst ? 1 : 0)));
    if (major >= 2) {
      ar.WriteString(FirstFolder);
      ar.WriteString(TemplateFolder);
    }
    if (major >= 3) {
      ar.WriteString(ThirdFolder);
      ar.WriteString(FourthFolder);
      // Fills the place of the fifth string, which ReadJobStreams expects in version 3 and throws
      // away.
      ar.WriteString(CString());
    }
    ar.WriteBool(IndexedImages);
    ar.WriteDword(StoredImageSize);
    ar.WriteDword(DraftSize);
    WriteAspectRatios(ar, aspectRatios);
    ar.Truncate();
  }
  {
    CComPtr<IStream> stream = OpenStream(root, u"@AspectRatios", true);
    ArchiveStream ar(stream);
    ar.WriteSchema(0x0100);
    WriteAspectRatios(ar, aspectRatios);
    ar.Truncate();
  }
  {
    CComPtr<IStream> stream = OpenStream(root, u"@ImageViews", true);
    ArchiveStream ar(stream);
    ar.WriteSchema(0x0100);
    ar.WriteDword(DWORD(imageViews.size()));
    for (auto& [name, id] : imageViews) {
      ar.WriteString(name);
      WriteObjectID(ar, id);
    }
    ar.Truncate();
  }
  {
    CComPtr<IStream> stream = OpenStream(root, u"@HeightSettings", true);
    ArchiveStream ar(stream);
    ar.WriteSchema(0x0100);
    ar.WriteWord(heightSettings.heightCode1);
    ar.WriteString(heightSettings.height1);
    ar.WriteWord(heightSettings.heightCode2);
    ar.WriteString(heightSettings.height2);
    ar.Truncate();
  }
  if (Topics()[JOBTOPIC_PRODUCTS].save) Topics()[JOBTOPIC_PRODUCTS].save(*this);
}

// Runs the load or save handlers in a fixed order, with the images before the model streams and
// the remaining topics after them. A topic without a handler is passed over.
void CTheDocumentVOJ::CallTopics(bool load) {
  auto call = [this, load](JobFileTopic topic) {
    auto& handlers = Topics()[topic];
    auto& fn = load ? handlers.load : handlers.save;
    if (fn) fn(*this);
  };
  if (load) {
    call(JOBTOPIC_IMAGES);
    ReadModelStreams();
    for (JobFileTopic topic :
         {JOBTOPIC_NOTES, JOBTOPIC_GRAPHICS, JOBTOPIC_MASKS, JOBTOPIC_BACKGROUNDS, JOBTOPIC_ORDERS,
          JOBTOPIC_PACKAGES, JOBTOPIC_PAYMENTS, JOBTOPIC_PACKS, JOBTOPIC_GROUPS, JOBTOPIC_COMPOSITES,
          JOBTOPIC_COLORPROFILES, JOBTOPIC_GRAPHICSCACHE})
      call(topic);
  } else {
    call(JOBTOPIC_GRAPHICSCACHE);
    {
      // Held while the images are saved. The mutex is recursive, so a handler on this thread may
      // take it again.
      std::lock_guard<std::recursive_mutex> guard(lock);
      call(JOBTOPIC_IMAGES);
    }
    WriteModelStreams();
    for (JobFileTopic topic :
         {JOBTOPIC_NOTES, JOBTOPIC_GRAPHICS, JOBTOPIC_MASKS, JOBTOPIC_BACKGROUNDS, JOBTOPIC_ORDERS,
          JOBTOPIC_PAYMENTS, JOBTOPIC_PACKS, JOBTOPIC_GROUPS, JOBTOPIC_COMPOSITES, JOBTOPIC_COLORPROFILES})
      call(topic);
  }
}

// A damaged job: the Part's refusal, and the stream that could not be read.
[[noreturn]] static void ThrowDamaged(const CString& stream) {
  CString text(kInvalid);
  if (!stream.IsEmpty()) text += u"\nThe stream \"" + stream + u"\" could not be read.";
  throw CMyException(E_FILE_INVALID, text);
}

void CTheDocumentVOJ::ReadJobFile(DWORD) {
  // Keeps a stream name left over from an earlier read out of the message that ThrowDamaged
  // builds.
  streamBeingRead.Empty();
  try {
    // Comes first because it refuses a foreign or newer file before any other stream is
    // interpreted.
    ReadHeader(storage);
    createdUsage.Clear();
    lastUsage.Clear();
    ReadJobStreams(storage);
    CallTopics(true);
    // Set last: the topics' loaders must not see them, and every bitmap stream read or written
    // from now on follows them.
    padBitmaps = (headerMinor & kHeaderPadBitmaps) != 0;
  } catch (const Archive::Exception&) {
    // A newer file says so in the header's version, which ReadHeader answers; a stream of a
    // version this program does not know, end of data, a value the reader refuses: all damage.
    ThrowDamaged(streamBeingRead);
  } catch (const CMyException& e) {
    if (HRESULT_FACILITY(e.GetHResult()) != FACILITY_STORAGE) throw;
    ThrowDamaged(streamBeingRead);
  }
}

// Writes the header, the job's streams and the topics, and commits last. On a transacted storage
// an exception on the way leaves the file as last committed.
void CTheDocumentVOJ::WriteJobFile() {
  if (!storage) ThrowHr(E_POINTER, __LINE__);
  WriteHeader(storage);
  WriteJobStreams(storage);
  CallTopics(false);
  HRESULT hr = storage->Commit(STGC_DEFAULT);
  if (FAILED(hr)) ThrowHr(hr, __LINE__);
}

// The topics are cleared while the storage is still open. The job id, file key and open count are
// left standing, since NewDocument and ReadHeader set them for the next job.
void CTheDocumentVOJ::ClearJob() {
  for (auto& handlers : Topics())
    if (handlers.clear) handlers.clear(*this);
  ResetDetails();
  storage.Release();
  PrimaryIsFirst = false;
  isOpen = false;
  pathName.Empty();
  // Done after the storage is released, because an open temporary file could not be deleted.
  if (!tempPath.IsEmpty()) {
    DeleteFileW(tempPath);
    tempPath.Empty();
  }
  imageViews.clear();
  heightSettings = CHeightSettings();
  // Without this reset, a new job created next would inherit the bitmap setting of the old one and
  // write it into its header.
  padBitmaps = false;
  headerMinor = 0;
  // Comes last, so a change mark set by a handler during the clearing does not survive.
  isModified = false;
}
