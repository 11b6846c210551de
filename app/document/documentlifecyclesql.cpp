// The job lifecycle of the job-database back end: creating, opening, closing, refreshing and
// deleting jobs, their keys and global identifiers, and the defaults a job starts with.
#include "afx/dialoghook.h"
#include "com/combase.h"
#include "com/comdef.h"
#include "core/base64.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "core/sql/sqlite.h"
#include "designs/designs.h"
#include "document/detailstext.h"
#include "document/documentevents.h"
#include "document/documentruntime.h"
#include "document/documentsqlevents.h"
#include "document/documentui.h"
#include "document/searchfolders.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"
#include "registry/profile.h"
#include "win32/files.h"

namespace {

// The map is built on first use, so a handler can be registered from another file's static
// initialiser whatever the start-up order.
std::map<int, std::function<void(CTheDocumentSQL&)>>& ResetHandlers() {
  static std::map<int, std::function<void(CTheDocumentSQL&)>> handlers;
  return handlers;
}

// Both functions are empty until SetColourSpaceAccess supplies them, which is why
// EnsureDefaultColourSpaces tests them before use.
CTheDocumentSQL::ColourSpaceAccess& ColourSpaces() {
  static CTheDocumentSQL::ColourSpaceAccess access;
  return access;
}

// An ID of 0 means that none was chosen, and it is stored as NULL rather than as a reference to
// row 0.
sql::Value IdOrNull(int32_t id) { return id ? sql::Value::FromUI4(uint32_t(id)) : sql::Value(); }

}  // namespace

// IDs start at 1, so a caller can use 0 for "not registered". The map is ordered by ID, so
// handlers run in the order they were added.
int CTheDocumentSQL::AddJobStateResetHandler(std::function<void(CTheDocumentSQL&)> handler) {
  static int next = 0;
  ResetHandlers().emplace(++next, std::move(handler));
  return next;
}

void CTheDocumentSQL::RemoveJobStateResetHandler(int id) { ResetHandlers().erase(id); }

void CTheDocumentSQL::SetColourSpaceAccess(ColourSpaceAccess access) { ColourSpaces() = std::move(access); }

// Clears what was cached for a job but leaves its ID, name and scope, which callers set or clear
// themselves. Pending writes are forgotten, not stored, so CloseDocument flushes them before it
// comes here.
void CTheDocumentSQL::ResetJobState() {
  ForgetPendingWrites();
  m_auxiliaryAvailable = false;
  m_auxiliaryName.Empty();
  m_auxiliaryPath.Empty();
  m_imageSizes.clear();
  for (CodeCache* cache : {&m_accountCache, &m_workspaceCache, &m_seasonCache, &m_offerCache})
    *cache = CodeCache();
  m_details = CDetailsSettings();
  m_detailsPending = true;
  // A handler must not remove itself during this loop, since erasing the current entry would
  // invalidate the iterator.
  for (auto& [id, handler] : ResetHandlers()) handler(*this);
}

// ---- new jobs -------------------------------------------------------------------------------

CTheDocumentSQL::NewJobSettings CTheDocumentSQL::ReadNewJobOptions(const CNewJobOptions& options) {
  // A missing key gives empty text, 0 or the flag's stated default. A value that cannot be
  // converted throws _com_error, and that happens before any row is written.
  auto text = [&](const char16_t* key) -> CString {
    auto it = options.find(CString(key));
    if (it == options.end()) return CString();
    return CString(static_cast<const WCHAR*>(_bstr_t(it->second)));
  };
  auto number = [&](const char16_t* key) -> int32_t {
    auto it = options.find(CString(key));
    return it == options.end() ? 0 : int32_t(long(it->second));
  };
  auto flag = [&](const char16_t* key, bool absent) -> bool {
    auto it = options.find(CString(key));
    if (it == options.end()) return absent;
    _variant_t v;
    // Conversion normalises the value: an integer 1 becomes VARIANT_TRUE, which is -1, so the
    // comparison below holds for numbers as well as booleans.
    v.ChangeType(VT_BOOL, &it->second);
    return v.boolVal == VARIANT_TRUE;
  };
  NewJobSettings job;
  job.jobKey = text(u"FileKey");
  if (job.jobKey.IsEmpty()) job.jobKey = MakeRandomCode();
  job.jobGid = CStringA(text(u"GlobalID"));
  if (job.jobGid.IsEmpty()) {
    GUID guid{};
    CoCreateGuid(&guid);
    // Sixteen bytes are 128 bits, which take 22 Base64 characters without padding. GetJobGID uses
    // that length to recognise an ID in this form.
    job.jobGid = Base64UrlEncode16(reinterpret_cast<const BYTE*>(&guid));
  }
  job.season = number(u"Season");
  job.workspace = number(u"Workspace");
  job.account = number(u"Account");
  job.subSample = number(u"SubSample");
  job.offer = number(u"Offer");
  job.auxiliaryName = text(u"AuxiliaryName");
  job.auxiliaryFolder = text(u"AuxiliaryPath");
  job.active = flag(u"Active", true);
  return job;
}

// Must run inside the transaction of CreateJobRecords. The column list, the count of 11 and the
// Bind indexes 0 to 10 have to stay in step when a column is added.
void CTheDocumentSQL::InsertJobRow(const CString& name, const NewJobSettings& job) {
  auto insert = Prepare(
      "INSERT INTO Jobs (JobKey,JobGID,Name,SeasonID,WorkspaceID,AccountID,OfferID,Auxiliary,IsPrePaid,"
      "IsPrimaryImageFirst,IsActive) VALUES(?:11)",
      11);
  insert->Bind(0, sql::Value(job.jobKey.GetString()));
  insert->Bind(1, sql::Value::FromStringA(job.jobGid));
  insert->Bind(2, sql::Value(name.GetString()));
  insert->Bind(3, IdOrNull(job.season));
  insert->Bind(4, IdOrNull(job.workspace));
  insert->Bind(5, IdOrNull(job.account));
  insert->Bind(6, IdOrNull(job.offer));
  insert->Bind(7, sql::Value(job.auxiliaryName));
  insert->Bind(8, sql::Value(int16_t(1)));
  insert->Bind(9, sql::Value(int16_t(m_isPrimaryImageFirst ? 1 : 0)));
  insert->Bind(10, sql::Value(int16_t(job.active ? 1 : 0)));
  insert->Execute();

  m_jobName = name;
  // The ID is read straight after the insert, because a later insert on this connection could
  // replace it.
  m_jobId = GetLastInsertIdText().IsEmpty() ? 0 : int32_t(m_server->LastInsertId());
  m_seasonId = job.season;
  m_workspaceId = job.workspace;
  m_accountId = job.account;
  m_offerId = job.offer;
  // The inserts in CopyScopeDefaults may change LAST_INSERT_ID(), so the new job's ID is kept in a
  // session variable. It is visible only on this connection.
  m_server->Execute("SET @job_id:=LAST_INSERT_ID()");
}

// Copies default rows to the job held in @job_id, so InsertJobRow has to run first. MySQL sorts
// NULL last in descending order, so a row with a season comes before one without, and LIMIT 1
// takes that more specific row. If nothing matches, nothing is copied.
void CTheDocumentSQL::CopyScopeDefaults(int32_t season, int32_t workspace) {
  const std::string scope = BuildScopeFilter(season, workspace, 0, 0);
  for (int32_t type : {-2, -1}) {
    auto trims = Prepare(
        "INSERT INTO ImageTrims (JobID,ImageType,IsOn,X,Y) SELECT @job_id,ImageType,IsOn,X,Y FROM "
        "ImageTrims WHERE (" +
            scope + ") AND ImageType=? ORDER BY SeasonID DESC,WorkspaceID DESC LIMIT 1",
        1);
    trims->Bind(0, sql::Value(type));
    trims->Execute();
    auto guides = Prepare(
        "INSERT INTO HeadGuides (JobID,ImageType,IsOn,X,Y,Top,Bottom,Center) SELECT "
        "@job_id,ImageType,IsOn,X,Y,Top,Bottom,Center FROM HeadGuides WHERE (" +
            scope + ") AND ImageType=? ORDER BY SeasonID DESC,WorkspaceID DESC LIMIT 1",
        1);
    guides->Bind(0, sql::Value(type));
    guides->Execute();
  }
  // All matching tags are offered, season rows first. IGNORE skips a row that would break a unique
  // key, so the earlier, more specific one stays.
  Prepare(
      "INSERT IGNORE INTO AsTags (JobID,Type,Code,CodeMatching,CodeSorting,CodeFriendly) SELECT "
      "@job_id,Type,Code,CodeMatching,CodeSorting,CodeFriendly FROM AsTags WHERE (" +
          scope + ") ORDER BY SeasonID DESC,WorkspaceID DESC",
      0)
      ->Execute();
}

void CTheDocumentSQL::CreateJobRecords(const CString& name, const NewJobSettings& job) {
  // The field sets the caller gave for the new job outlive a rolled-back attempt: the next one
  // starts from them again.
  const CDetailsSettings callerDetails = m_details;
  const bool callerPending = m_detailsPending;
  CString createdFile;
  // The row, its copied defaults and its cache sizes are made together or not at all. Workstations
  // creating jobs at the same moment copy from the same default rows; the server may then pick
  // one transaction to roll back, and that whole creation is simply run again.
  sql::RunTransaction(
      *m_server,
      [&] {
        InsertJobRow(name, job);
        CopyScopeDefaults(job.season, job.workspace);
        CString filePath;
        if (!job.auxiliaryName.IsEmpty())
          filePath = AddTrailingBackslash(ExpandPathTemplate(job.auxiliaryFolder).second) +
                     job.auxiliaryName + AuxiliaryFileExtension();
        // Throwing inside the transaction takes the job row and its copied defaults back as well.
        if (!CreateAuxiliary(job.auxiliaryName, filePath, uint32_t(job.subSample)))
          throw CMyException(HRESULT(0x8004020E), CString(u"Cannot create auxiliary file: ") + filePath);
        // Noted only once the file has been made. The database cannot roll a file back, so the
        // handler below deletes it by this path; it needs its own copy because ResetJobState
        // empties m_auxiliaryPath.
        createdFile = m_auxiliaryPath;
      },
      [&](bool retrying) {
        if (!createdFile.IsEmpty()) DeleteFileW(createdFile.GetString());
        createdFile.Empty();
        ResetJobState();
        m_jobId = 0;
        m_jobName.Empty();
        // ResetJobState has just cleared the field sets, so they are put back for another attempt.
        // After the final failure they stay cleared.
        if (retrying) {
          m_details = callerDetails;
          m_detailsPending = callerPending;
        }
      });
}

bool CTheDocumentSQL::NewDocument(const char16_t* path, DWORD, const CNewJobOptions& options,
                                  bool withTemplates) {
  // A null path counts as success and leaves the current job open.
  if (!path) return true;
  CString name, ignoredKey;
  ParseJobPath(CString(path), name, ignoredKey);
  if (m_isOpen) CloseDocument();

  const NewJobSettings job = ReadNewJobOptions(options);
  // InsertJobRow writes this setting into the new row, so it has to be read before
  // CreateJobRecords.
  m_isPrimaryImageFirst = GetProfileIntW(u"Settings", u"PrimaryIsFirst", 0) != 0;
  m_isPrePaid = true;
  CreateJobRecords(name, job);

  // Remembered so that the event at the end is sent only if the steps between changed the folder.
  const CString templateFolder = m_templateFolder;
  LoadJobFolders(withTemplates);
  if (withTemplates) GetDesigns().SelectDatabaseJobFolders();
  EnsureDefaultColourSpaces(true);
  // Set only after the records exist, so a failed creation leaves the document closed, and before
  // the events, so listeners find the job open.
  m_isOpen = true;
  ApplyJobFieldDefaults();
  Fire(FileNewEvent());
  Fire(QueuesSelectedEvent(m_selectedQueues));
  if (m_templateFolder != templateFolder) Fire(TemplateFolderEvent(m_templateFolder));
  return true;
}

// ---- open, close, delete --------------------------------------------------------------------

std::pair<CString, int32_t> CTheDocumentSQL::FindJobByKey(const CString& key) {
  // An unknown key gives an empty path and ID 0.
  auto statement = m_server->Prepare("SELECT JobID,Name FROM Jobs WHERE JobKey=?", 1);
  statement->Bind(0, sql::Value(key.GetString()));
  auto result = statement->Execute();
  if (!result->Next()) return {CString(), 0};
  return {BuildJobPath(result->GetText(1), key), result->GetInt(0)};
}

CString CTheDocumentSQL::GetJobPathById(int32_t jobId) {
  auto statement = m_server->Prepare("SELECT Name,JobKey FROM Jobs WHERE JobID=?", 1);
  statement->Bind(0, sql::Value(jobId));
  auto result = statement->Execute();
  if (!result->Next()) return CString();
  return BuildJobPath(result->GetText(0), result->GetText(1));
}

// Only the key picks the job. The name in the path is ignored, so a path written before a rename
// still opens it.
bool CTheDocumentSQL::OpenDocument(const CString& path, DWORD flags) {
  CString name, key;
  ParseJobPath(path, name, key);
  return OpenJobById(FindJobByKey(key).second, flags);
}

// The current job is closed before the new one is looked up, so a false return leaves no job open.
// In flags, 0x10 skips the auxiliary file, 0x08 loads the template folders and 0x04 skips the
// colour space defaults.
bool CTheDocumentSQL::OpenJobById(int32_t jobId, DWORD flags) {
  if (m_isOpen) CloseDocument();
  auto statement = m_server->Prepare(
      "SELECT Name,SeasonID,WorkspaceID,AccountID,OfferID,Auxiliary,IsPrePaid,IsPrimaryImageFirst FROM Jobs "
      "WHERE "
      "JobID=?",
      1);
  statement->Bind(0, sql::Value(jobId));
  auto row = statement->Execute();
  if (!row->Next()) return false;
  // Must come before the fields are filled, since reset handlers run here and the auxiliary state
  // is emptied.
  ResetJobState();
  m_jobName = row->GetText(0);
  m_jobId = jobId;
  m_seasonId = row->GetInt(1);
  m_workspaceId = row->GetInt(2);
  m_accountId = row->GetInt(3);
  m_offerId = row->GetInt(4);
  m_isPrePaid = row->GetInt(6) != 0;
  m_isPrimaryImageFirst = row->GetInt(7) != 0;

  if (!(flags & 0x10)) {
    const CString auxName = row->GetText(5);
    if (auxName.IsEmpty()) {
      OpenAuxiliary(CString(), CString());
    } else {
      const CString fileName = auxName + AuxiliaryFileExtension();
      const CString found = FindPathFile(fileName);
      const char16_t* problem = nullptr;
      if (found.IsEmpty()) {
        problem = u"Cannot find auxiliary file: ";
      } else {
        bool opened = false;
        try {
          opened = OpenAuxiliary(auxName, found);
        } catch (const sql::Sqlite::Error&) {
          // A damaged or foreign file (its error has been shown) must not keep the job closed for
          // good: it is offered like a file that cannot be opened, and left as it is.
          m_imageSizes.clear();
        }
        if (!opened) problem = u"Cannot open auxiliary file: ";
      }
      if (problem) {
        const CString question = CString(problem) + fileName + u"\n\nDo you want to continue without it?";
        // Answering no returns before m_isOpen is set, so the document still counts as closed.
        if (AfxMessageBox(question.GetStdString(), MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
      }
      // The name is kept even when the user goes on without the file. DeleteJob takes an empty
      // name to mean that the pictures are in the companion database.
      m_auxiliaryName = auxName;
    }
  }

  CDocumentWaitCursor wait;
  const CString templateFolder = m_templateFolder;
  LoadJobFolders((flags & 0x08) != 0);
  if (flags & 0x08) GetDesigns().SelectDatabaseJobFolders();
  if (!(flags & 0x04)) EnsureDefaultColourSpaces(false);
  m_isOpen = true;
  Fire(FileOpenEvent());
  Fire(QueuesSelectedEvent(m_selectedQueues));
  if (m_templateFolder != templateFolder) Fire(TemplateFolderEvent(m_templateFolder));
  return true;
}

// The flags mean the same as in OpenJobById. False means that no job was open, its row has gone,
// or the user declined to go on without the auxiliary file.
bool CTheDocumentSQL::Reopen(DWORD flags) {
  if (!m_isOpen) return false;
  const int32_t jobId = m_jobId;
  CloseDocument();
  return OpenJobById(jobId, flags);
}

// The order matters. Pending writes are flushed before ResetJobState would drop them, closing
// listeners run while the job's state is intact, and m_isOpen falls last, so the closed listeners
// still see it as true. Closing when nothing is open succeeds and sends no events.
bool CTheDocumentSQL::CloseDocument() {
  if (!m_isOpen) return true;
  CFreezeScope freeze(this, 0, true);
  FlushPendingWrites();
  Fire(FileClosingEvent());
  fileClosing.Emit();
  ResetJobState();
  if (m_designs) m_designs->ClearFolders();
  for (auto& list : m_folders) list.clear();
  for (int table = 0; table < SearchFolders::TableCount; ++table)
    SearchFolders::Clear(SearchFolders::Table(table), SearchFolders::JobSlot);
  Fire(FileCloseEvent());
  fileClosed.Emit();
  m_isOpen = false;
  return true;
}

void CTheDocumentSQL::Refresh() {
  // Passed as a named object because a listener answers by setting Refused on it. A refusal ends
  // the refresh before anything is cleared.
  FileOkToRefreshEvent ask;
  Fire(ask);
  if (ask.Refused) return;
  Fire(FileRefreshBeginEvent());
  // The job stays open with the same cache, so the cache's state outlives the reset.
  const bool available = m_auxiliaryAvailable;
  const CString name = m_auxiliaryName, path = m_auxiliaryPath;
  const auto sizes = m_imageSizes;
  ResetJobState();
  m_auxiliaryAvailable = available;
  m_auxiliaryName = name;
  m_auxiliaryPath = path;
  m_imageSizes = sizes;
  Fire(FileRefreshEvent());
  Fire(FileRefreshEndEvent());
}

bool CTheDocumentSQL::DeleteJob() {
  if (!m_isOpen) return false;
  // These are copied first because closing the job empties the auxiliary name and path. The
  // transaction below uses only the copies, so it can run more than once.
  const CString auxPath = m_auxiliaryPath;
  const CString auxName = m_auxiliaryName;
  const int32_t jobId = m_jobId;
  CloseDocument();
  const std::string id = std::to_string(jobId);
  // Deleting a job cascades through many tables that other workstations write at the same time:
  // a transaction the server gives up for a deadlock runs again.
  sql::RunTransaction(*m_server, [&] {
    if (auxName.IsEmpty()) {
      // The companion outlives every job: without this its pictures would stay there for good, as
      // a deleted cache file's do not. The job's images name the rows, so this goes first.
      MysqlAuxiliary companion(m_server, GetCompanionDatabaseName());
      // The statement runs against the companion database, so the job's own table has to be named
      // with its database.
      auto pictures = companion.Prepare("DELETE FROM Images WHERE ExtImageID IN (SELECT ImageID FROM " +
                                        m_server->QuoteIdentifier(m_server->GetDatabaseName()) +
                                        ".Images WHERE JobID=?)");
      pictures->Bind(0, sql::Value(jobId));
      pictures->Execute();
      auto backgrounds = companion.Prepare(
          "DELETE FROM Backgrounds WHERE ExtBackgroundID IN (SELECT BackgroundID FROM " +
          m_server->QuoteIdentifier(m_server->GetDatabaseName()) + ".Backgrounds WHERE JobID=?)");
      backgrounds->Bind(0, sql::Value(jobId));
      backgrounds->Execute();
      auto graphics = companion.Prepare("DELETE FROM Graphics WHERE ExtGraphicID IN (SELECT GraphicID FROM " +
                                        m_server->QuoteIdentifier(m_server->GetDatabaseName()) +
                                        ".Graphics WHERE JobID=?)");
      graphics->Bind(0, sql::Value(jobId));
      graphics->Execute();
    }
    // Pre-orders are found by joining subjects, families and folders, so they must go while those
    // rows still exist. The Jobs row therefore comes last.
    for (const char* statement :
         {"DELETE FROM Orders WHERE JobID=",
          "DELETE PreOrders from PreOrders INNER JOIN Subjects s USING (SubjectID) WHERE s.JobID=",
          "DELETE PreOrders from PreOrders INNER JOIN Families f USING (FamilyID) WHERE f.JobID=",
          "DELETE PreOrders from PreOrders INNER JOIN Folders g USING (FolderID) WHERE g.JobID=",
          "UPDATE Jobs SET OfferID=NULL WHERE JobID=", "DELETE FROM Jobs WHERE JobID="})
      m_server->Execute(statement + id);
    // ImageSizes carries the JobID itself, so these rows can still be found after the job's own
    // rows are deleted.
    if (auxName.IsEmpty()) {
      MysqlAuxiliary companion(m_server, GetCompanionDatabaseName());
      auto sizes = companion.Prepare("DELETE FROM ImageSizes WHERE JobID=?");
      sizes->Bind(0, sql::Value(jobId));
      sizes->Execute();
    }
  });
  // Only once the rows are gone for good, and only when no other job names the same file.
  if (!auxPath.IsEmpty()) {
    auto others = m_server->Prepare("SELECT COUNT(*) FROM Jobs WHERE Auxiliary=?", 1);
    others->Bind(0, sql::Value(auxName.GetString()));
    // This job's row is already gone, so a count of 0 means that no remaining job uses the name.
    if (docsql::ScalarInt(*others) == 0) DeleteFileW(auxPath.GetString());
  }
  return true;
}

void CTheDocumentSQL::SetJobActive(bool active) {
  auto statement = m_server->Prepare("UPDATE Jobs SET IsActive=? WHERE JobID=?", 2);
  statement->Bind(0, sql::Value(int16_t(active ? 1 : 0)));
  statement->Bind(1, sql::Value(m_jobId));
  statement->Execute();
}

CString CTheDocumentSQL::GetJobKey() {
  auto statement = Prepare("SELECT JobKey FROM Jobs WHERE JobID=?", 1);
  statement->Bind(0, sql::Value(m_jobId));
  return docsql::ScalarText(*statement);
}

// The server makes the key, so it is read back to be returned. The old key no longer finds the
// job.
CString CTheDocumentSQL::NewJobKey() {
  auto statement = Prepare("UPDATE Jobs SET JobKey=RandomUserKey() WHERE JobID=?", 1);
  statement->Bind(0, sql::Value(m_jobId));
  statement->Execute();
  return GetJobKey();
}

CStringA CTheDocumentSQL::GetJobGID() {
  auto select = Prepare("SELECT JobGID FROM Jobs WHERE JobID=?", 1);
  select->Bind(0, sql::Value(m_jobId));
  CStringA gid(docsql::ScalarText(*select));
  if (gid.IsEmpty()) {
    // A job without one gets its own, stored so every workstation sees the same; a concurrent
    // writer's value wins.
    GUID guid{};
    CoCreateGuid(&guid);
    // The WHERE clause writes only while the column is still empty. If two workstations get here
    // together, the second update changes nothing, and the select below gives both the same ID.
    auto update = Prepare("UPDATE Jobs SET JobGID=? WHERE JobID=? AND (JobGID IS NULL OR JobGID='')", 2);
    update->Bind(0, sql::Value::FromStringA(Base64UrlEncode16(reinterpret_cast<const BYTE*>(&guid))));
    update->Bind(1, sql::Value(m_jobId));
    update->Execute();
    select->Bind(0, sql::Value(m_jobId));
    gid = CStringA(docsql::ScalarText(*select));
  }
  // Text of 22 characters is returned as it is. Any other length, such as a 36-character GUID, is
  // hashed to 16 bytes and encoded, so the result is again 22 characters and the same on each
  // call. The stored value is not changed.
  if (gid.GetLength() == 22) return gid;
  BYTE digest[16];
  MD5Digest(digest, gid.GetString(), size_t(gid.GetLength()));
  return Base64UrlEncode16(digest);
}

void CTheDocumentSQL::Freeze(int kind) {
  CTheDocumentImpl::Freeze(kind);
  FlushPendingWrites();
}

// ---- defaults of a job ----------------------------------------------------------------------

void CTheDocumentSQL::ApplyJobFieldDefaults() {
  // Plain defaults are gathered and stored with one SetJobDetails call, while graphic defaults are
  // applied one at a time on the way. NewDocument calls this once the job row exists and m_isOpen
  // is set.
  const CDetailFields& fields = GetDetailFields().fields[CDetailsSettings::FIELDS_JOB];
  CDetailValues values;
  for (int i = 0; i < fields.GetCount(); ++i) {
    const CDetailField& field = fields.GetAt(i);
    // A field without a default is left out, not written as empty text.
    if (field.Value.IsEmpty()) continue;
    // The default names a file: the stored graphic's key becomes the value.
    if (field.Type == DETAIL_TYPE_GID) {
      ApplyGraphicFieldDefault(field.ID, field.Value);
      continue;
    }
    values.SetValue(field.ID, ConvertToFieldType(_variant_t(field.Value.GetString()), field.Type));
  }
  if (values.GetCount()) SetJobDetails(values);
}

// A new job gets both values at once. An existing job is touched only when colour management is
// enabled, and then only for a type whose value reads 0.
void CTheDocumentSQL::EnsureDefaultColourSpaces(bool newJob) {
  if (!newJob && GetProfileIntW(u"Color Management", u"Enabled", 0) == 0) return;
  const ColourSpaceAccess& access = ColourSpaces();
  if (!access.get || !access.set) return;
  // Remembers which call was running when an exception came, so the warning can tell a failed read
  // from a failed write.
  bool reading = false;
  try {
    for (int type : {-2, -1}) {
      reading = !newJob;
      const bool missing = newJob || access.get(*this, type) == 0;
      reading = false;
      if (missing) access.set(*this, type, 1);
    }
  } catch (const std::exception&) {
    // Colour management stays off for the job until the user sets the spaces; the job opens.
    try {
      // Stores -1 where the value still reads 0, so the missing test above no longer matches it. A
      // second failure is swallowed so that the warning still appears and the job goes on opening.
      if (!newJob)
        for (int type : {-2, -1})
          if (access.get(*this, type) == 0) access.set(*this, type, -1);
    } catch (const std::exception&) {
    }
    AfxMessageBox(ColourSpaceWarningText(reading).GetStdString(), MB_OK | MB_ICONEXCLAMATION);
  }
}

void CTheDocumentSQL::DropProcessedImages() {
  // Without an images topic there is nothing to reset.
  if (m_imagesTopic) m_imagesTopic->ResetProcessed();
}

void CTheDocumentSQL::ClearGraphicsAndMasks() {
  m_graphicCache2.Clear();
  m_maskCache2.Clear();
}
