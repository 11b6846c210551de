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

  // Subjects (thedocumentsqlsubjects.cpp).
  struct SubjectsState;
  SubjectsState& Subjects();
  const ItemRecord& LoadItem(const CString& id);
  void InvalidateItem(const CString& subject);
  void InvalidateItemCache();
  // The subjects' folder and relationship indexes are read again on next use.
  void DropSubjectFolderIndexes();
  CObjectID FindItemByKeyInAnyJob(const CString& key);
  int32_t GetItemJobID(const CString& subject);
  CObjectID AddItem(const ItemRecord& record, const CString& folder) override;
  CObjectID AddNewItem(const CString& folder, BYTE flag) override;
  CObjectID AddItemWithDetails(const CString& folder, const CString& label,
                               const CDetailValues& values) override;
  void RemoveItem(const CString& subject) override;
  CIdList GetAllItems() override;
  void NotifyItemChanged(const CString& subject, int value) override;
  bool GetItemFlag(const CString& subject) override;
  ItemRecord GetItemRecord(const CString& subject) override;
  CStringA GetItemGID(const CString& subject) override;
  CObjectID FindItemByGID(const CStringA& gid) override;
  CString SetItemKey(const CString& subject) override;
  CString GetItemKey(const CString& subject) override;
  CObjectID FindItemByKey(const CString& key) override;
  CString GetItemName(const CString& subject) override;
  CString GetItemLabel(const CString& subject) override;
  CIdList FindItemsByLabel(const CString& label) override;
  CDetailValues GetItemDetails(const CString& subject) override;
  _variant_t GetItemExtra(const CString& subject, const CString& field) override;
  void SetItemKeyText(const CString& subject, const CString& text) override;
  void SetItemLabels(const CString& subject, const CString& label) override;
  void SetItemDetails(const CString& subject, const CDetailValues& values) override;
  void SetItemExtra(const CString& subject, const CString& field, const VARIANT& value) override;
  CString GetItemNameSortKey(const CString& subject) override;
  void ClearItemPrimaryImages(const CString&) override {}
  CIdList FindItemsByUniqueId(const CString& text) override;
  CCollectedItems CollectItems(const CIdList& includeFolders, const CIdList& excludeFolders,
                               const CIdList& includeItems, const CIdList& excludeItems) override;
  HeightSettings GetHeightSettings() override;
  void SetHeightSettings(const HeightSettings& settings) override;
  // A subject's folders and relationships.
  void AddItemFolder(const CString& subject, const CString& folder) override;
  bool HasItemFolders(const CString& subject, const CString& folder) override;
  void RemoveItemFolder(const CString& subject, const CString& folder) override;
  CIdList GetItemFolders(const CString& subject) override;
  void AddItemRelationship(const CString& subject, const CString& folder) override;
  void SetItemRelationship(const CString& subject, const CString& folder, const CString& text) override;
  bool HasItemRelationship(const CString& subject, const CString& folder) override;
  CString GetItemRelationship(const CString& subject, const CString& folder) override;
  void RemoveItemRelationship(const CString& subject, const CString& folder) override;
  void RemoveItemRelationships(const CString& subject) override;
  CIdList GetItemRelationshipFolders(const CString& subject) override;
  CIdList GetFolderItems(const CString& folder) override;
  CIdList GetItemsInFolder(const CString& folder) override;
  CIdList GetFolderRelatedItems(const CString& folder) override;
  CIdList GetItemsWithoutFolder() override;
  CIdList GetItemFolderList(const CString& subject) override;
  CIdList GetItemRelationships(const CString& subject) override;
  void SetItemFolder(const CString& subject, const CString& folder) override;
  CObjectID GetItemFolder(const CString& subject) override;

  // Folders (thedocumentsqlsubjectfolders.cpp).
  struct FoldersState;
  FoldersState& Folders();
  const FolderRecord& LoadFolder(const CString& id);
  CObjectID AddFolder(const FolderRecord& record, const CString& parent) override;
  CObjectID AddFolderWithDetails(const CString& parent, const CString& name,
                                 const CDetailValues& values) override;
  void RemoveFolder(const CString& folder) override;
  void MoveFolder(const CString& folder, const CString& parent) override;
  CIdList GetAllFolders() override;
  CIdList GetChildFolders(const CString& parent) override;
  CObjectID GetFolderParent(const CString& folder) override;
  FolderRecord GetFolderRecord(const CString& folder) override;
  CStringA GetFolderGID(const CString& folder) override;
  CObjectID FindFolderByGID(const CStringA& gid) override;
  CString EnsureFolderKey(const CString& folder) override;
  CString SetFolderKey(const CString& folder) override;
  CString GetFolderKey(const CString& folder) override;
  CObjectID FindFolderByKey(const CString& key) override;
  CString GetFolderName(const CString& folder) override;
  CString GetFolderLabel(const CString& folder) override;
  CDetailValues GetFolderDetails(const CString& folder) override;
  _variant_t GetFolderExtra(const CString& folder, const CString& field) override;
  void RenameFolder(const CString& folder, const CString& name) override;
  void NotifyFolderChanged(const CString& folder, const CString& text) override;
  void SetFolderDetails(const CString& folder, const CDetailValues& values) override;
  void SetFolderExtra(const CString& folder, const CString& field, const VARIANT& value) override;
  CTagSet GetFolderTags(const CString& folder) override;
  void SetFolderTags(const CString& folder, const CTagSet& tags) override;
  void SetFolderExcludeOnline(const CString& folder, int32_t value) override;
  int32_t GetFolderExcludeOnline(const CString& folder) override;
  void ClearFolderPrimaryImages(const CString&) override {}

  // Families and family sets (thedocumentsqlfamilies.cpp).
  struct FamiliesState;
  FamiliesState& Families();
  const FamilyRecord& LoadFamily(const CString& id);
  // The families' caches that name a subject or folder are read again on next use.
  void DropFamilyLinks();
  CIdList GetFamilySets() override;
  CObjectID AddFamilySet(const FamilySetRecord& record) override;
  CObjectID AddFamilySetNamed(const CString& name) override;
  void RemoveFamilySet(const CString& set) override;
  void RenameFamilySet(const CString& set, const CString& name) override;
  CString GetFamilySetName(const CString& set) override;
  FamilySetRecord GetFamilySetRecord(const CString& set) override;
  CString SetFamilySetKey(const CString& set) override;
  CString GetFamilySetKey(const CString& set) override;
  CObjectID FindFamilyByKey2(const CString& key) override;
  CObjectID AddFamily(const FamilyRecord& record, const CString& set, const CString& folder) override;
  CObjectID AddFamilyWithDetails(const CString& set, const CString& folder, const CString& name,
                                 const CDetailValues& values) override;
  void RemoveFamily(const CString& family) override;
  void MoveFamily(const CString& family, const CString& set) override;
  void AddFamilyFolder(const CString& family, const CString& folder) override;
  bool HasFamilyFolders(const CString& family, const CString& folder) override;
  void RemoveFamilyFolder(const CString& family, const CString& folder) override;
  CIdList GetFamilyFolders(const CString& family) override;
  CIdList GetAllFamilies() override;
  CIdList GetFamiliesInSet(const CString& set) override;
  CIdList GetFamiliesInFolder(const CString& folder) override;
  CIdList GetFamiliesWithoutFolder() override;
  CObjectID GetFamilySet(const CString& family) override;
  FamilyRecord GetFamilyRecord(const CString& family) override;
  CStringA GetFamilyGID(const CString& family) override;
  CObjectID FindFamilyByGID(const CStringA& gid) override;
  CString EnsureFamilyKey(const CString& family) override;
  CString SetFamilyKey(const CString& family) override;
  CString GetFamilyKey(const CString& family) override;
  CObjectID FindFamilyByKey(const CString& key) override;
  CString GetFamilyLabel(const CString& family) override;
  CIdList FindFamilies(const CString& folder, const CString& label) override;
  CIdList FindFamiliesByLabel(const CString& label) override;
  CString GetFamilyName(const CString& family) override;
  CDetailValues GetFamilyDetails(const CString& family) override;
  _variant_t GetFamilyExtra(const CString& family, const CString& field) override;
  void RenameFamily(const CString& family, const CString& name) override;
  void NotifyFamilyChanged(const CString& family, const CString& text) override;
  void SetFamilyLabels(const CString& family, const CString& label) override;
  void SetFamilyDetails(const CString& family, const CDetailValues& values) override;
  void SetFamilyExtra(const CString& family, const CString& field, const VARIANT& value) override;
  CTagSet GetFamilyTags(const CString& family) override;
  void SetFamilyTags(const CString& family, const CTagSet& tags) override;
  CIdList GetFamilyMembers(const CString& family) override;
  void AddFamilyMember(const CString& family, const CString& subject) override;
  void RemoveFamilyMember(const CString& family, const CString& subject) override;
  FamilyMemberInfo GetFamilyMemberInfo(const CString& family, const CString& subject) override;
  void SetFamilyMemberOrder(const CString& family, const CString& subject,
                            const FamilyMemberInfo& info) override;
  CIdList GetItemFamilies(const CString& subject) override;
  CIdList GetItemFamiliesInSet(const CString& subject, const CString& set) override;
  void SetFamilyFolder(const CString& family, const CString& folder) override;
  CObjectID GetFamilyFolder(const CString& family) override;
  void ClearFamilyPrimaryImages(const CString&) override {}
  CIdList FindFamiliesByUniqueId(const CString& text) override;

  // Image matches (thedocumentsqlmatches.cpp): one entry per image, identified by the image.
  struct MatchesState;
  MatchesState& Matches();
  const MatchRecord& GetMatchRecord(const CString& image);
  // The match table is read again on next use (images added or objects removed elsewhere).
  void DropMatchCache();
  CIdList GetMatchedImagesOfKind(int kind, const CString& object);
  void CopyMatchQuiet(const CString& target, const CString& source);
  // One run of the batch writer: at most 32 queued images; true while more remain queued.
  bool FlushMatchWrites();
  // Where a failing deferred match write is reported (once per run of failures).
  static void SetMatchWriteErrorHook(std::function<void(const CString& message)> hook);
  bool IsMatchTableLocked() override { return false; }
  void LockMatchTable(bool) override {}
  CIdList GetAllMatches() override;
  void ClearMatchAtPosition(int position) override;
  void MatchPositionToFolder(int position, const CString& folder) override;
  void MatchPositionToItem(int position, const CString& subject) override;
  void MatchPositionToFamily(int position, const CString& family) override;
  void MatchPositionToMiscellaneous(int position, const CString& text) override;
  bool HasMatchImage(const CString& m) override;
  bool IsMatched(const CString& m) override;
  bool IsMatchFolder(const CString& m) override;
  bool IsMatchSubject(const CString& m) override;
  bool IsMatchFamily(const CString& m) override;
  bool IsMatchMiscellaneous(const CString& m) override;
  bool IsMatchLocked(const CString& m) override;
  bool IsMatchPrimary(const CString& m) override;
  int GetMatchImageIndex(const CString& m) override;
  CObjectID GetMatchImage(const CString& m) override;
  CObjectID GetMatchFolder(const CString& m) override;
  CObjectID GetMatchSubject(const CString& m) override;
  CObjectID GetMatchFamily(const CString& m) override;
  void SetMatchMiscellaneous(const CString& m, const CString& text) override;
  CString GetMatchMiscellaneous(const CString& m) override;
  void MatchImageToFolder(const CString& m, const CString& folder) override;
  void MatchImageToItem(const CString& m, const CString& subject) override;
  void MatchImageToFamily(const CString& m, const CString& family) override;
  void MatchImageToMiscellaneous(const CString& m, const CString& text) override;
  void ClearMatchImage(const CString& m) override;
  void UnmatchImage(const CString& m) override;
  void SetMatchLocked(const CString& m, bool locked) override;
  void SetMatchPrimary(const CString& m, bool primary) override;
  // A matched entry stays; an unmatched one goes with its image (the images topic's removal).
  bool RemoveMatch(const CString& m) override;
  bool CanShiftMatchesUp(const CString& m) override;
  bool CanShiftMatchesUpFromNext(const CString& m) override;
  bool CanShiftMatchesDown(const CString& m) override;
  bool CanShiftMatchesDownFromPrevious(const CString& m) override;
  bool ShiftMatchesUp(const CString& m) override;
  bool ShiftMatchesUpFromNext(const CString& m) override;
  bool ShiftMatchesDown(const CString& m) override;
  bool ShiftMatchesDownFromPrevious(const CString& m) override;
  bool IsImageMatched(const CString& image) override;
  CObjectID GetImageMatch(const CString& image) override { return CObjectID(image); }
  bool HasItemImages(const CString& subject) override;
  CIdList GetItemMatchedImages(const CString& subject) override;
  bool HasFamilyImages(const CString& family) override;
  CIdList GetFamilyMatchedImages(const CString& family) override;
  bool HasFolderImages(const CString& folder) override;
  CIdList GetFolderMatchedImages(const CString& folder) override;
  // The images of a subject, family or folder as their matches give them.
  CIdList GetItemImages(const CString& subject) override { return GetItemMatchedImages(subject); }
  CIdList GetFamilyImages(const CString& family) override { return GetFamilyMatchedImages(family); }
  CIdList GetFolderImages(const CString& folder) override { return GetFolderMatchedImages(folder); }
  bool HasItemFilledMatch(const CString& subject) override;
  bool HasFamilyFilledMatch(const CString& family) override;
  bool HasFolderFilledMatch(const CString& folder) override;
  CMatchSummary GetItemMatchSummary(const CString& subject) override;
  CMatchSummary GetFamilyMatchSummary(const CString& family) override;
  CMatchSummary GetFolderMatchSummary(const CString& folder) override;
  CObjectID GetItemImage(const CString& subject) override;
  CObjectID GetFamilyImage(const CString& family) override;
  CObjectID GetFolderImage(const CString& folder) override;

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
  // Dropped by the cache reset; made again on first use.
  std::shared_ptr<SubjectsState> m_subjects;
  std::shared_ptr<FoldersState> m_folderTree;
  std::shared_ptr<FamiliesState> m_families;
  std::shared_ptr<MatchesState> m_matches;
};
