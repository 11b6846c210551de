// The job-database back end: a job kept in the shared MySQL job database, with its pictures in
// an auxiliary image cache. This is the core every topic of the back end relies on: statements,
// scopes, code look-ups, job paths and folders, deferred writes, the job lifecycle and selection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "com/comptr.h"
#include "core/eventbus.h"
#include "core/sql/statementcache.h"
#include "document/auxiliarycache.h"
#include "document/thedocumentimpl.h"

struct IStream;
class CDesigns;
namespace yvoImage {
struct IRaster;
}
namespace sql {
class MySql;
class Server;
}  // namespace sql

// The read condition over scoped rows: a row whose season, workspace and account are each NULL
// or the job's, and that is not job-specific unless it is the job's own. Ids of 0 are "none".
std::string BuildScopeFilter(int32_t seasonId, int32_t workspaceId, int32_t accountId, int32_t jobId);
// The write condition selecting exactly one scope level; the present ids bind in that order.
std::string BuildExactScope(bool hasSeason, bool hasWorkspace, bool hasAccount, bool hasJob);

// Database job paths: "SQL:" + name, and ":" + the 8-character key when known.
CString BuildJobPath(const CString& name, const CString& key);
// The key is set only when the text ends in ":" and 8 further characters.
void ParseJobPath(const CString& path, CString& name, CString& key);

// Characters that file names cannot hold become "_"; a value of dots alone (".", "..") cannot
// climb out of a folder either.
CString MakeFileSafeText(const CString& text);

// Drives the deferred writes; the program uses one thread timer, tests their own.
class CDeferredWriteTimer {
 public:
  virtual ~CDeferredWriteTimer() = default;
  // Arms the one timer; its expiry must call CTheDocumentSQL::DeferredWriteTimerProc.
  virtual uintptr_t Set(unsigned elapseMs) = 0;
  virtual void Kill(uintptr_t id) = 0;
};

// What the job selection dialog answers on OK.
struct CDatabaseJobChoice {
  CString jobName;
  CString jobKey;
  int32_t seasonId = 0;
  int32_t workspaceId = 0;
  int32_t accountId = 0;
  int32_t subSampleId = 0;
  int32_t offerId = 0;
  bool auxiliaryChecked = false;
  CString auxiliaryName;
  CString auxiliaryPath;
};

// The job selection dialog: mode 0 creates, 1 opens; flags bit 0 hides the offer. Answers IDOK
// with the choice filled, or IDCANCEL.
using JobSelectionDialog = std::function<int(HWND parent, const CString& caption, const CString& initialName,
                                             const std::shared_ptr<sql::MySql>& server, int mode, int flags,
                                             CDatabaseJobChoice& choice)>;

class CTheDocumentSQL : public CTheDocumentImpl {
 public:
  using Auxiliary = CAuxiliaryCache;
  using StatementCache = CStatementCache;
  using SizeList = std::vector<std::pair<int32_t, int32_t>>;

  // Turns a scanned key barcode into a selection.
  class MyEventSink : public EventSink {
   public:
    explicit MyEventSink(CTheDocumentSQL* owner) : m_owner(owner) {}
    void OnEvent(EventSource* source, const Event& event) override;

   private:
    CTheDocumentSQL* m_owner;
  };

  // Writers of one batch of queued changes; true while more remain.
  using BatchWriter = std::function<bool(CTheDocumentSQL&)>;
  static void SetImageMatchBatchWriter(BatchWriter writer);
  static void SetImageChangeBatchWriter(BatchWriter writer);
  // Null restores the timer of the program's event loop (none without a user interface).
  static void SetDeferredWriteTimer(CDeferredWriteTimer* timer);
  static void DeferredWriteTimerProc();
  static bool IsPending(const CTheDocumentSQL* backEnd);
  static uintptr_t GetDeferredTimerId();

  // The application's source of barcode events; back ends made later subscribe to it.
  static void SetGlobalEventSource(EventSource* source);

  // Answers of other topics that selection needs: the subject an individual image is matched
  // to, and a subject's image; empty when none.
  struct SelectionLookups {
    std::function<CString(CTheDocumentSQL&, const CString& imageId)> subjectOfIndividualImage;
    std::function<CString(CTheDocumentSQL&, const CString& subjectId)> imageOfSubject;
    // Stand-ins for the find dialogs: true with the chosen record's identifier on OK.
    std::function<bool(CTheDocumentSQL&, CString& imageId)> findImage;
    std::function<bool(CTheDocumentSQL&, CString& subjectId)> findSubject;
  };
  static void SetSelectionLookups(SelectionLookups lookups);

  // Each topic empties and marks for reload what it caches for the job whenever the job state is
  // reset (close, refresh, open, switch).
  static int AddJobStateResetHandler(std::function<void(CTheDocumentSQL&)> handler);
  static void RemoveJobStateResetHandler(int id);

  // The colour-profile topic's answers: a type's colour space (0 none) and storing one.
  struct ColourSpaceAccess {
    std::function<int(CTheDocumentSQL&, int imageType)> get;
    std::function<void(CTheDocumentSQL&, int imageType, int colourSpace)> set;
  };
  static void SetColourSpaceAccess(ColourSpaceAccess access);

  static void SetJobSelectionDialog(JobSelectionDialog dialog);
  // Asks for a job to create or open on the shared connection; on OK the path names it and, for
  // a new job, the options carry the dialog's scope and cache choices.
  static bool ChooseDatabaseJob(HWND parent, const CString& caption, bool newJob, CString& path,
                                CNewJobOptions* options);

  // Makes the document's database back ends on the shared connection.
  static void InstallFactory();

  // `server` is the connection to the job database; its database name names the companion.
  CTheDocumentSQL(std::shared_ptr<sql::MySql> server, CTheDocument* document,
                  StatementCache::Clock clock = {});
  ~CTheDocumentSQL() override;

  // Statements.
  std::shared_ptr<sql::PreparedStmt> Prepare(const std::string& text, int paramCount = -1);
  StatementCache& GetStatementCache() { return *m_statements; }
  sql::MySql& GetServer() const { return *m_server; }
  CString GetLastInsertIdText();

  // Job-level look-ups.
  struct CodeCache {
    CString code;
    CString description;
    bool stale = true;
  };
  const CString& LookupCodeDescription(const char* word, int32_t id, CodeCache& cache, bool wantDescription);
  CString GetAccountCode(bool wantDescription);
  CString GetWorkspaceCode(bool wantDescription);
  CString GetSeasonCode(bool wantDescription);
  CString GetOfferCode(bool wantDescription);
  // The season, workspace, account and offer fields by name; false for any other name.
  bool LookupJobField(const CString& name, CString& value);
  // Templates' job fields: the season, workspace, account and offer before the shared ones.
  bool LookupJobField(LPCWSTR name, VARIANT* value, int request) override;
  CString MakeFileSafeName() const;
  std::pair<bool, CString> ExpandPathTemplate(const CString& text);
  CString FindPathFile(const CString& relativeName);

  // Deferred writes of the image and image-match topics.
  void ScheduleFlush();
  void FlushPendingWrites();
  void ForgetPendingWrites();

  // Pictures of the imaging engine for the topics' blobs. A stream without bytes gives none; a
  // raster that cannot be made throws.
  static CComPtr<yvoImage::IRaster> LoadBitmapFromStream(IStream* stream);
  static bool SaveImageToStream(CComPtr<yvoImage::IRaster> image, IStream* stream, LONG option);
  static bool SaveImageThroughTempFile(CComPtr<yvoImage::IRaster> image, IStream* sink);
  static int32_t DefaultImageSize(int32_t imageType) { return imageType == -1 ? 0x80000 : 0x10000; }
  // The image type whose subsample a new job's cache is sized from.
  int32_t GetDefaultSubSampleType() const { return -2; }

  // Auxiliary image cache.
  bool CreateAuxiliary(const CString& name, const CString& path, uint32_t subSampleId);
  bool OpenAuxiliary(const CString& name, const CString& path);
  bool GetAuxiliaryFlag() const { return m_auxiliaryAvailable; }
  std::unique_ptr<Auxiliary> GetAuxiliary(bool writable, bool mayCreate);
  void RefillImageSizes(Auxiliary& cache, int16_t imageType, uint32_t subSampleId);
  const std::map<int32_t, SizeList>& GetImageSizes() const { return m_imageSizes; }
  const CString& GetAuxiliaryName() const { return m_auxiliaryName; }
  const CString& GetAuxiliaryPath() const { return m_auxiliaryPath; }
  CString GetCompanionDatabaseName() const;

  // Lifecycle.
  bool NewDocument(const char16_t* path, DWORD flags, const CNewJobOptions& options,
                   bool withTemplates) override;
  bool OpenDocument(const CString& path, DWORD flags) override;
  bool Reopen(DWORD flags) override;
  bool SaveDocument() override { return true; }
  bool SaveDocumentAs() override { return true; }
  bool CompactDocument() override { return true; }
  bool SaveModified() override { return true; }
  bool CloseDocument() override;
  bool DeleteJob() override;
  void SetJobActive(bool active) override;
  void Refresh() override;
  bool IsOpen() override { return m_isOpen; }
  bool IsUntitled() override { return false; }
  bool IsReadOnly() override { return false; }
  bool HeaderFlag() override { return false; }
  bool IsSaveBlocked() override { return false; }
  bool IsModified() override { return false; }
  bool IsDatabaseJob() override { return true; }
  bool IsAvailable() override { return true; }
  CString GetFileKey() override { return GetJobKey(); }
  CString NewJobKey() override;
  CString GetJobKey() override;
  CStringA GetJobGID() override;
  void Freeze(int kind) override;

  std::pair<CString, int32_t> FindJobByKey(const CString& key);
  CString GetJobPathById(int32_t jobId);
  bool OpenJobById(int32_t jobId, DWORD flags);
  void ResetJobState();
  void LoadJobFolders(bool withTemplates);
  void EnsureDefaultColourSpaces(bool newJob);
  // A new job's own detail values from the defaults of its field definitions.
  void ApplyJobFieldDefaults();

  // Selection and job switching.
  bool SwitchToJob(int32_t jobId);
  bool SelectImageById(const CString& imageId);
  bool SelectSubjectById(const CString& subjectId);
  bool SelectOrderByKey(const CString& orderKey);
  bool SelectImages();
  bool SelectObjects() override;
  // The notes of the job's row.
  CString GetJobNotes() override;
  void SetJobNotes(const CString& notes) override;
  void ClearImagePaths();

  // Core queries.
  bool GetIndexedImages(int) override { return false; }
  bool GetPrimaryIsFirst() override { return m_isPrimaryImageFirst; }
  CString GetPathName() override;
  CString GetJobName() override { return m_isOpen ? m_jobName : CString(); }
  CString GetTitle() override { return GetJobName(); }
  bool IsValidImage(const CString& id) override;
  bool IsValidFolder(const CString& id) override;
  bool IsValidItem(const CString& id) override;
  bool IsValidFamily(const CString& id) override;

  CDetailsRecord& GetDetailFields() override { return m_details; }
  void SetJobFieldSet(const CDetailFields& fields) override;
  void SetFolderFieldSet(const CDetailFields& fields) override;
  void SetSubjectFieldSet(const CDetailFields& fields) override;
  void SetFamilyFieldSet(const CDetailFields& fields) override;
  void SetImageFieldSet(const CDetailFields& fields) override;
  void SetFolderCodeTags(const CDetailTags& tags) override;
  void SetSubjectCodeTags(const CDetailTags& tags) override;
  void SetFamilyCodeTags(const CDetailTags& tags) override;
  void SetImageCodeTags(const CDetailTags& tags) override;
  CDetailValues GetJobDetails() override { return m_jobDetailValues; }

  void SetTemplateFolder(const CString& folder) override;
  // The job's design registry: made on first use, kept until the back end goes.
  CDesigns& GetDesigns();
  const CString& GetTemplateFolder() override { return m_templateFolder; }
  void StripPaths() override { ClearImagePaths(); }
  void DropProcessedImages() override {}
  void ClearGraphicsAndMasks() override {}
  CUsageRecord GetFirstUsage() override { return CUsageRecord(); }
  CUsageRecord GetLastUsage() override { return CUsageRecord(); }
  CString GetSecondFolder() override { return m_templateFolder; }

  int32_t GetJobID() const { return m_jobId; }
  int32_t GetSeasonID() const { return m_seasonId; }
  int32_t GetWorkspaceID() const { return m_workspaceId; }
  int32_t GetAccountID() const { return m_accountId; }
  int32_t GetOfferID() const { return m_offerId; }
  bool GetIsPrePaid() const { return m_isPrePaid; }
  // The job's folders by kind: images, graphics, backgrounds, templates.
  const std::vector<CString>& GetJobFolders(int kind) const { return m_folders[kind]; }

 private:
  // What the options of a new job ask for. Read once, so that every attempt at the creation
  // uses the same key and global identifier.
  struct NewJobSettings {
    CString jobKey;
    CStringA jobGid;
    int32_t season = 0;
    int32_t workspace = 0;
    int32_t account = 0;
    int32_t subSample = 0;
    int32_t offer = 0;
    CString auxiliaryName;
    CString auxiliaryFolder;
    bool active = true;
  };
  static NewJobSettings ReadNewJobOptions(const CNewJobOptions& options);
  // The job's row, its copied defaults and its cache, in one transaction that a conflict with
  // another workstation runs again; on failure the back end is left without a job.
  void CreateJobRecords(const CString& name, const NewJobSettings& job);
  void InsertJobRow(const CString& name, const NewJobSettings& job);
  // The trims, head guides and tags of the new job's scope (season and workspace) become its own.
  void CopyScopeDefaults(int32_t season, int32_t workspace);

  std::shared_ptr<sql::MySql> m_server;
  std::unique_ptr<StatementCache> m_statements;
  int32_t m_jobId = 0;
  int32_t m_accountId = 0;
  int32_t m_workspaceId = 0;
  int32_t m_seasonId = 0;
  int32_t m_offerId = 0;
  bool m_auxiliaryAvailable = false;
  CString m_auxiliaryName;
  CString m_auxiliaryPath;
  bool m_isPrePaid = true;
  bool m_isPrimaryImageFirst = false;
  bool m_isOpen = false;
  CodeCache m_accountCache, m_workspaceCache, m_seasonCache, m_offerCache;
  CDetailsRecord m_details;
  CDetailValues m_jobDetailValues;
  std::map<int32_t, SizeList> m_imageSizes;
  CString m_templateFolder;
  CString m_jobName;
  CString m_selectedQueues;
  std::vector<CString> m_folders[4];
  std::shared_ptr<CDesigns> m_designs;
  std::unique_ptr<MyEventSink> m_sink;
};
