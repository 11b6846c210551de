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
#include "document/graphicrecord.h"
#include "document/imageslist.h"
#include "document/maskimagecache.h"
#include "document/offers/ordercachetypes.h"
#include "document/orderedidlist.h"
#include "document/thedocumentimpl.h"
#include "pages/infosource/graphiclist.h"

struct IStream;
class CDesigns;
class CDetailFieldsView;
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

// What the images topic (document/images) keeps for one database job: its processed-image
// cache and the processed pictures built through it. A back end without an installed topic has
// no processed pictures.
class CSqlImagesTopic {
 public:
  virtual ~CSqlImagesTopic() = default;
  // Drops every processed raster and the bytes counted for them; sources and parameters stay.
  virtual void ResetProcessed() = 0;
  virtual CComPtr<yvoImage::IRaster> GetCachedThumbnail(const CString& image, int kind) = 0;
  virtual CComPtr<yvoImage::IRaster> GetProcessedThumbnail(const CString& image, int kind) = 0;
  virtual CComPtr<yvoImage::IRaster> GetProcessedImage(const CString& image) = 0;
};

// Chroma-key texts as the job database keeps them: zlib at the default level, then URL-safe
// base64; empty stays empty. Unpacking takes a text that is no base64 as it stands and gives ""
// for base64 that is no zlib stream.
CStringA PackText(const CStringA& text);
CStringA UnpackText(const CStringA& text);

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
  CString FieldText(const CString& field);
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

  // The images topic's state, made on first use; null while no topic is installed.
  using ImagesTopicMaker = std::function<std::unique_ptr<CSqlImagesTopic>(CTheDocumentSQL&)>;
  static void SetImagesTopicMaker(ImagesTopicMaker maker);
  CSqlImagesTopic* GetImagesTopic();
  // The two graphic caches and the two mask image caches of the job (which: 0 or 1).
  CGraphicList& GetGraphicCache(int which) { return which ? m_graphicCache2 : m_graphicCache1; }
  CMaskImageCache& GetMaskImageCache(int which) { return which ? m_maskCache2 : m_maskCache1; }

  // Masks (subjects/documentmaskssql.cpp): the reduced picture in the job's Masks table, the full one in
  // the auxiliary cache; keys and records cached until the job state is reset.
  CString AddMask(yvoImage::IRaster* picture, const CString& fileName) override;
  CComPtr<yvoImage::IRaster> GetMaskImage(const CString& mask, int orientation, bool full) override;
  CString GetMaskCode(const CString& mask) override;
  CIdList GetAllMasks() override;
  struct MaskRecord {
    CComPtr<yvoImage::IRaster> picture;
    CString code;
    CString key;
  };
  std::map<CString, CString> GetMaskKeys();
  MaskRecord LoadMask(const CString& mask, bool withoutPicture);
  struct MasksState;
  MasksState& Masks();

  // Backgrounds (composites/documentbackgroundssql.cpp): one row of Backgrounds per picture content and
  // job with a reduced picture; the full one in the auxiliary cache, else the background's file.
  CString AddBackground(const CString& key, const CString& code, const CString& source,
                        const std::vector<BYTE>& image) override;
  CString AddBackgroundImage(yvoImage::IRaster* picture, const CString& code, const CString* key) override;
  CComPtr<yvoImage::IRaster> GetBackgroundImage(const CString& background, int kind) override;
  CComPtr<yvoImage::IRaster> GetBackgroundBitmap(const CString& background) override;
  CString GetBackgroundCode(const CString& background) override;
  CString GetBackgroundKey(const CString& background) override;
  CIdList GetAllBackgrounds() override;
  CObjectID FindBackgroundByKey(const CString& key) override;
  std::map<CString, CString> GetBackgroundKeys() override;
  struct CBackgroundInfo {
    CComPtr<yvoImage::IRaster> picture;
    CString code;
    CString key;
  };
  CBackgroundInfo GetBackgroundRecord(const CString& background, bool withoutPicture);
  std::map<CString, CString> GetBackgroundKeyCache();
  CComPtr<yvoImage::IRaster> LoadAuxiliaryBackground(const CString& background);
  // Throws E_CANNOT_FIND_IMAGE_FILE or E_CANNOT_OPEN_IMAGE_FILE.
  CComPtr<yvoImage::IRaster> LoadBackgroundFile(const CString& background);
  struct BackgroundsState;
  BackgroundsState& Backgrounds();

  // Graphics (composites/documentgraphicssql.cpp): one row of Graphics per picture content with
  // its draft copy; the full picture in the auxiliary cache, else the source file.
  using CTheDocumentImpl::LoadGraphic;
  CGraphicRecord LoadGraphic(const CString& keyOrName, bool full) override;
  CString AddGraphic(const CGraphic& graphic, const CString* source) override;
  CString GetGraphicName(const CString& key) override;
  CString GetGraphicFile(const CString& key) override;
  std::vector<CString> GetAllGraphics() override;
  CString GetGraphicPath(const CString& name) override;
  CString MakeGraphicKey(const CGraphic& graphic);
  CGraphicRecord GetGraphicRecord(const CString& key);
  CGraphicRecord LoadGraphicFromAuxiliary(const CString& key);
  CGraphicRecord LoadGraphicFromSource(const CString& key);
  CString ResolveGraphicSource(const CString& name);
  // A new job's graphic field default: the file stored as a graphic, its key the field's value.
  void ApplyGraphicFieldDefault(const CString& field, const CString& fileName);
  struct GraphicsState;
  GraphicsState& Graphics();

  // Colour settings of the image types (composites/documenticmsql.cpp), cached until the job
  // state is reset; every change emits icmChanged.
  int GetColorProfile(int imageType) override;
  bool SetColorSpace(int code, int imageType) override;
  bool GetColorProfileData(ColorProfileStreamOut& out, int imageType) override;
  bool SetColorProfile(const CString& path, int imageType) override;
  bool SetColorProfileData(ColorProfileStreamIn& in, int imageType) override;
  void SetDefaultColorSpace(int imageType);
  struct IcmState;
  IcmState& Icm();
  // A type's colour setting as last read or written.
  struct ColorCacheEntry;
  const ColorCacheEntry& LoadColorEntry(int imageType);
  void StoreColorEntry(const ColorCacheEntry& entry, int imageType);

  // Image source files (images/documentsourcefilessql.cpp). A stored path is a full path or a bare
  // name; a name, or a full path whose file is gone, is looked for in the image folders.
  CString ResolveImageFile(const CString& path);
  // Also tries the same title with the extensions "PNG", "JPG", "JPEG".
  CString FindImageFile(const CString& path);
  // (image file, mask file), each found or empty.
  std::pair<CString, CString> GetImageFiles(const CString& id);
  CString GetImageFilePath(const CString& id) override;
  // The image file reduced to about `budget` bytes at 3 bytes a pixel (never enlarged), with the
  // image's load settings; throws when no file is found or it cannot be read.
  CComPtr<yvoImage::IRaster> LoadScaledBitmapFromFile(const CString& id, DWORD budget);
  // The image file whole with its mask file applied; null when the mask cannot be read.
  CComPtr<yvoImage::IRaster> LoadBitmapFromImageFile(const CString& id, bool applySettings);
  // Rebuilds the stored thumbnail of an image kept as a file from that file; false when the
  // image has no file name, the file cannot be read or the thumbnail not stored.
  bool RefreshImageFromFile(const CString& id) override;

  // The images facade's operations of this back end (documentimages, images/documentprocessedsql.cpp).
  int GetImageCount(int32_t type) override;
  CComPtr<yvoImage::IRaster> GetProcessedThumbnail(const CString& id, int kind) override;
  CComPtr<yvoImage::IRaster> GetCachedThumbnail(const CString& id, int kind) override;
  CComPtr<yvoImage::IRaster> GetProcessedImage(const CString& id) override;
  std::pair<int32_t, int32_t> GetImageSize(const CString& id, bool full) override;
  // 0, 1 for an image without picture, or E_CANNOT_FIND_IMAGE_FILE / E_CANNOT_OPEN_IMAGE_FILE.
  HRESULT CheckImageSource(const CString& id) override;
  // The view set of that code, added when new; announces ImageViewsChangeEvent either way.
  CObjectID AddImageView(const CString& code) override;
  bool CanSelectImages() override { return true; }
  bool CanEditImagePreviews() override { return true; }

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

  // Subjects (subjects/documentsubjectssql.cpp).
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
  // The job database keeps no primary marks of its own to clear.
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

  // Folders (subjects/documentfolderssql.cpp).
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
  // The job database keeps no primary marks of its own to clear.
  void ClearFolderPrimaryImages(const CString&) override {}

  // Families and family sets (subjects/documentfamiliessql.cpp).
  struct FamiliesState;
  FamiliesState& Families();
  const FamilyRecord& LoadFamily(const CString& id);
  // The families' caches that name a subject or folder are read again on next use.
  void DropFamilyLinks();
  // A subject just added belongs to no family: its entry is known, and empty.
  void NoteSubjectWithoutFamilies(const CObjectID& subject);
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
  // The job database keeps no primary marks of its own to clear.
  void ClearFamilyPrimaryImages(const CString&) override {}
  CIdList FindFamiliesByUniqueId(const CString& text) override;

  // Image matches (subjects/documentmatchsql.cpp): one entry per image, identified by the image.
  struct MatchCache;
  MatchCache& GetMatchCache();
  const MatchRecord& GetMatchRecord(const CString& image);
  // The match table is read again on next use (images added or objects removed elsewhere).
  void DropMatchCache();
  CIdList GetMatchedImagesOfKind(int kind, const CString& object);
  void CopyMatchQuiet(const CString& target, const CString& source);
  // A loaded match table takes an added image as unmatched, or forgets a removed one with its
  // place in its object's set; positions follow the type's list.
  void AddMatchEntry(const CString& image, int32_t type);
  void RemoveMatchEntry(const CString& image, int32_t type);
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

  // Images (thedocumentsqlimages*.cpp): records loaded on first use and kept, per-type lists of
  // ids, look-ups, and the bitmaps of the job database and the auxiliary cache.
  struct ImagesState;
  ImagesState& ImagesData();
  // The cached record; an id without an Images row is cached with the defaults and its id.
  CImageRecord& LoadImageRecord(const CString& id);
  // Forgets the image's cached record and type (removed, replaced or refreshed from its file).
  void DropImageRecord(const CString& id);
  void ForEachCachedImageRecord(const std::function<void(CImageRecord&)>& visit);
  // The type's list in Number order, read again first when stale.
  OrderedIdList& GetImageList(int32_t type);
  // The thumbnail (auxiliary cache first, then the job database, then the file) or the
  // original; null when no source yields one.
  CComPtr<yvoImage::IRaster> ReadImageBitmap(const CString& id, bool original);
  // Stored values of images that could not be read and were told of, as "value|image": each once.
  std::set<std::u16string> unreadValues;
  CComPtr<yvoImage::IRaster> GetImageOriginal(const CString& id) override;
  // Bytes of a preview of the type: the draft size, else 512 KiB for group images and 64 KiB
  // for the others. Type 0 is refused.
  DWORD GetImageBitmapBudget(int32_t type);
  // The type's draft size in KiB as the program options keep it; 0 for none.
  int32_t GetDraftSizeKiB(int32_t type);
  // The same in bytes; type 0 is refused.
  DWORD GetDraftSize(int32_t type) override;
  std::vector<int32_t> GetDraftSizes(int32_t type);
  // A size other than the type's current one is stored, the processed forms are dropped and
  // ImageDraftSizeChanged fires; the current size changes nothing.
  void SetDraftSize(int32_t size, int32_t type);
  // The image previews dialog; a confirmed choice goes to SetDraftSize.
  void EditImagePreviewSize(int32_t type) override;
  // False when nothing was written.
  bool StoreImageBitmaps(const CString& id, yvoImage::IRaster* original, yvoImage::IRaster* thumbnail);
  bool StoreImageThumbnail(const CString& id, yvoImage::IRaster* thumbnail);
  // The reduced copies of a new original in the auxiliary cache, or none for a null bitmap.
  void WriteImageToAuxCache(const CString& id, yvoImage::IRaster* bitmap);
  // Throws when the bitmaps cannot be stored; nothing is announced then.
  void ReplaceImageBitmap(const CString& id, yvoImage::IRaster* bitmap) override;

  // Adding, duplicating, replacing and removing images (images/documentimagesaddsql.cpp,
  // images/documentimagesremovesql.cpp).
  struct ImportSource {
    CComPtr<yvoImage::IRaster> bitmap;  // may be null
    CString path;
    CString maskPath;  // may be empty
    CString text;      // not read here
    CString key;       // a random code when empty
  };
  struct ImportSettings {
    int16_t orientation = 0;
    BYTE flipVertical = 0;
    BYTE flipHorizontal = 0;
    BYTE sharpenOn = 0;
    int16_t sharpenKernel = 3;
    int16_t sharpenStrength = 100;
  };
  // Import flags: bit 0 keeps no original (read from its file), bit 1 leaves the thumbnail
  // unreduced, bit 2 stores it without the settings.
  CComPtr<yvoImage::IRaster> MakeThumbnail(int32_t type, yvoImage::IRaster* bitmap, DWORD flags,
                                           const ImportSettings& settings);
  // Before the image at `position` of the type's list (0xFFFFFFFF appends); throws after rolling
  // back, std::out_of_range for a position past the end.
  CString ImportImage(int32_t type, uint32_t position, const ImportSource& source, DWORD flags,
                      const ImportSettings& settings);
  // A copy right after its source; empty when the database refused it.
  CString DuplicateImage(const CString& source, bool copyDetails) override;
  CString CopyImageFromJob(int, CTheDocumentImpl&, const CString&, bool) override { return CString(); }
  bool KeepsImageNumbers(int32_t) override { return false; }
  // The image at `position` of the type's list takes the new file, pictures and settings.
  CString ReplaceImage(int32_t type, uint32_t position, const ImportSource& source, DWORD flags,
                       const ImportSettings& settings);
  // An image of another back end, numbered by the record's Number; `original` is its picture.
  CString AddImage(const CImageRecord& record, yvoImage::IRaster* original);
  // The shared forms of the three above: the picture, files and key of the source, and the
  // settings' orientation, flips and sharpening. The job database chooses its own numbers, so
  // ImportImageAt answers an empty id and adds nothing.
  CString ImportImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                      const IcmSettings& settings) override;
  CString ImportImageAt(int32_t, int32_t, const CImageFileSource&, DWORD, const IcmSettings&) override {
    return CString();
  }
  CString ReplaceImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                       const IcmSettings& settings) override;
  // The source's original picture, numbered by the record's Number.
  CString AddImage(CTheDocumentImpl& source, const CImageRecord& record) override;
  void RemoveImage(const CString& id) override;
  void RemoveImages(const CIdList& ids) override;
  bool IsImageUnusable(const CString& id) override { return HasNoPicture(id); }
  void RemoveUnmatchedImages() override;
  void FireEvent(const Event& event) { Fire(event); }

  CImageRecord GetImageRecord(const CString& id) override;
  CStringA GetImageGID(const CString& id) override;
  CString GetImageKey(const CString& id) override;
  CString EnsureImageKey(const CString& id) override { return GetImageKey(id); }
  CString GetImageName(const CString& id) override;
  // (image name, mask name), reduced to file names or titles for an image with a file name.
  std::pair<CString, CString> GetImageFileNames(const CString& id, bool withExtension) override;
  CColorCorrect GetImageColorCorrect(const CString& id) override;
  CChromaKey GetImageChromaKey(const CString& id) override;
  int32_t GetImageRotation(const CString& id) override;
  void GetImageMarks(const CString& id, CImageMark& head, CImageMark& feet, CImageMark& navel) override;
  CDetailValues GetImageDetailFields(const CString& id) override;
  _variant_t GetImageExtra(const CString& id, const CString& field) override;
  CDetails GetImageDetails(const CString& id) override;
  bool IsImageDuplicate(const CString& id) override;
  bool HasNoPicture(const CString& id) override;
  bool HasThumbnailAlpha(const CString& id);
  bool GetImageOff(const CString& id);
  bool GetImageTagged(const CString& id);
  bool GetImageInLab(const CString& id);
  bool GetImagePreference0(const CString& id);
  bool GetImagePreference1(const CString& id);
  bool GetImagePreference2(const CString& id);
  bool GetImagePreference3(const CString& id);
  bool HasImageFileName(const CString& id) override;
  bool GetImageMaskOn(const CString& id) override;
  bool GetImageBackgroundOn(const CString& id) override;
  // Individual images, then group images.
  CIdList GetAllImages() override;
  CIdList GetImagesOfType(int32_t type) override;
  bool IsValidImageIndex(int index, int32_t type);
  int32_t GetImageType(const CString& id) override;
  int GetImageIndex(const CString& id) override;
  // 1-based; std::out_of_range outside the list.
  CObjectID GetImageAt(int index, int32_t type) override;
  CObjectID GetImageByNumber(int32_t number, int32_t type) override;
  CObjectID FindImageByGID(const CStringA& gid) override;
  // Only the job file files images in folders and gives folders their own images.
  CObjectID GetImageFolder(const CString&) override { return CObjectID(); }
  void SetImageFolder(const CString&, const CString&) override {}
  void SetImageForFolder(const CString&, const CString&) override {}
  CObjectID FindImageByKey(const CString& key) override;
  CIdList FindImageByFilename(const CString& name, int32_t type) override;
  CObjectID FindImageByKeyInAnyJob(const CString& key);
  int32_t GetImageJobID(const CString& id);
  // The image's own crop for an empty view (the type's trim when it has none), else the view's.
  CCropScale GetImageViewCropScale(const CString& id, const CString& view);
  // The view's crop combined with the image's own.
  CCropScale GetImageCropScale(const CString& id, const CString& view) override;
  CString SetImageKey(const CString& id) override;
  bool GetPrimaryImageIsFirst() { return GetPrimaryIsFirst(); }

  // Aspect ratios, image trims and head guides per image type (composites/documentaspectratiossql.cpp),
  // cached until the job state is reset.
  CAspectRatios& GetAspectRatios(int32_t imageType) override;
  // Stores first; the cache and the event follow only a committed store.
  void SetAspectRatios(int32_t imageType, const CAspectRatios& ratios) override;
  CAspectRatios& GetCachedAspectRatios(int32_t imageType);
  // Appends the scope's ratios to the target's and sets its trims and head guides.
  void LoadAspectRatios(int32_t imageType, CAspectRatios& target, int32_t season, int32_t workspace,
                        int32_t account, int32_t job);
  void SaveAspectRatios(int32_t imageType, const CAspectRatios& ratios, int32_t job);
  struct AspectRatiosState;
  AspectRatiosState& AspectRatiosData();

  // What the images topic needs of the layers above the document: the options' draft sizes
  // (units of 1 KiB), an image's stored orientation applied to a raster and the processed-image
  // cache. An empty member means none, nothing applied or not held.
  struct ImageServices {
    std::function<int32_t(int32_t type)> draftSize;
    std::function<bool(yvoImage::IRaster* raster, const CImageRecord& record, bool withSharpening)>
        applySettings;
    std::function<bool(CTheDocumentSQL&, const CString& id)> hasProcessed;
    std::function<void(CTheDocumentSQL&, const CString& id)> dropProcessed;
    std::function<void(CTheDocumentSQL&, const CString& id, yvoImage::IRaster* bitmap, const CChromaKey& key)>
        rebuildProcessed;
    // An adjustment's new value reaches the processed forms (part: 0x04 colour correction, 0x08
    // chroma key, 0x10 rotation); called only while the cache holds the image.
    std::function<void(CTheDocumentSQL&, const CString& id, int part)> adjustProcessed;
    // The options keep a type's chosen draft size; the processed-image cache drops every form.
    std::function<void(int32_t type, int32_t size)> storeDraftSize;
    std::function<void(CTheDocumentSQL&)> dropAllProcessed;
    // The image previews dialog over the main window: true with the chosen size on OK.
    std::function<bool(CTheDocumentSQL&, int32_t type, int32_t& size)> chooseDraftSize;
  };
  static void SetImageServices(ImageServices services);
  static const ImageServices& GetImageServices();

  // Poses, views, masks, backgrounds, retouches and orientation (images/documentimageseditsql.cpp),
  // cached until the job state is reset.
  struct ImageEditState;
  ImageEditState& ImageEdits();
  // The poses of a match kind's objects and of the image, read again on next use after the
  // image's match changed (kind: one of MatchKind).
  void ForgetMatchedPoses(int32_t kind, const CString& image);
  CPoseSet GetSubjectPoses() override;
  CPoseSet GetFamilyPoses() override;
  CPoseSet GetFolderPoses() override;
  CPoseSet GetImagePoses(const CString& id) override;
  void RemoveImagePoses(const CString& id) override;
  using ImageViewMap = std::map<CString, CObjectID, NoCaseLessU16>;
  ImageViewMap GetImageViews() override;
  void RenameImageView(const CString& view, const CString& code) override;
  void RemoveImageView(const CString& view) override;
  // The job's views are read again on next use.
  void DropImageViews();
  CObjectID GetImageMask(const CString& id) override;
  void ClearImageMask(const CString& id) override;
  // Null while the image's mask is off or it has none.
  CComPtr<yvoImage::IRaster> GetImageMaskImage(const CString& id, bool full) override;
  CObjectID GetImageBackground(const CString& id) override;
  void ClearImageBackground(const CString& id) override;
  void AddImageRetouch(const CString& id) override;
  bool IsImageRetouched(const CString& id) override;
  // Turns the stored thumbnail; the stored orientation stays within 0 to 3. Nothing happens to
  // an image without a thumbnail; a failed turn or write throws and changes nothing.
  void SetImageOrientation(const CString& id, int32_t quarterTurns) override;

  // Status flags, references, path and pose (images/documentimagestatussql.cpp).
  void SetImageOff(const CString& id, bool on) override;
  void SetImageTagged(const CString& id, bool on) override;
  void SetImageInLab(const CString& id, bool on) override;
  void SetImagePreference(const CString& id, int value);
  void SetImagePreference0(const CString& id) override { SetImagePreference(id, 0); }
  void SetImagePreference1(const CString& id) override { SetImagePreference(id, 1); }
  void SetImagePreference2(const CString& id) override { SetImagePreference(id, 2); }
  void SetImagePreference3(const CString& id) override { SetImagePreference(id, 3); }
  void SetImageMaskOn(const CString& id, bool on) override;
  void SetImageBackgroundOn(const CString& id, bool on) override;
  void SetImageMask(const CString& id, const CString& mask) override;
  void SetImageBackground(const CString& id, const CString& background) override;
  // A null mask path leaves the image's mask as it is.
  bool SetImagePath(const CString& id, const CString& path, const CString* maskPath) override;
  void SetImagePose(const CString& id, const CString& pose) override;
  void SetPrimaryImage(const CString& id) override;
  void SetImageCallback(ImageCallback callback) override;

  // Deferred adjustments (images/documentimagesdeferredsql.cpp): queued while the deferred mode is
  // on and written one image per timer tick.
  void SetImageCropScale(const CString& id, const CCropScale& crop, const CString& view) override;
  void SetImageViewCropScale(const CString& id, const CString& view, const CCropScale& crop) override;
  void SetImageColorCorrect(const CString& id, const CColorCorrect& colors) override;
  void SetImageChromaKey(const CString& id, const CChromaKey& key) override;
  void SetImageRotation(const CString& id, int32_t change) override;
  void SetImageMarks(const CString& id, const CImageMark& head, const CImageMark& feet,
                     const CImageMark& navel) override;
  void AdjustImagesCropScale(const CIdList& ids, const CCropScale& delta, const CString& view) override;
  void AdjustImagesViewCropScale(const CIdList& ids, const CString& view, const CCropScale& delta) override;
  void AdjustImagesColorCorrect(const CIdList& ids, const CColorCorrect& delta) override;
  void SetImagesChromaKey(const CIdList& ids, const CChromaKey& key) override;
  void RotateImages(const CIdList& ids, int32_t change) override;
  // Answers the previous mode.
  bool SetDeferredMode(bool on);
  bool GetDeferredMode() const { return m_deferredMode; }
  // Writes the first queued image; true while further images remain queued.
  bool FlushPendingImageWrite();
  bool HasPendingImageWrites();
  // Where a failing deferred image write is reported (once per run of failures).
  static void SetImageWriteErrorHook(std::function<void(const CString& message)> hook);

  // Detail values and the image's own fields (images/documentimagedetailssql.cpp).
  void SetImageExtra(const CString& id, const CString& field, const VARIANT& value) override;
  void SetImageDetails(const CString& id, const CDetailValues& values) override;
  void SetImageExtras(const CString& id, const CDetails& extras) override;

  // Group pages (composites/documentgroupssql.cpp): the records and the lookups cached per job.
  struct GroupsState;
  GroupsState& Groups();
  const CGroupRecord& GetGroupRecord(const CString& group);
  void LoadGroupIDs();
  // A null sub-type selects all sub-types.
  CIdList FindItemGroups(const CString& subject, const CString* subType);
  // Forgets a removed folder in the folder lookups of the group pages.
  void DropFolderFromGroupCaches(const CString& folder);
  CIdList GetAllGroups() override;
  CObjectID AddGroup(const CString& folder, const CGroupDescription& description,
                     const CGroupVersions& versions, const CGroupCopies& copies,
                     const CGroupImages& images) override;
  void RemoveGroup(const CString& group) override;
  CObjectID GetGroupFolder(const CString& group) override;
  CObjectID FindGroupForFolder(const CString& folder) override;
  CString EnsureGroupKey(const CString& group) override;
  CString SetGroupKey(const CString& group) override;
  CString GetGroupKey(const CString& group) override;
  CObjectID FindGroupByKey(const CString& key) override;
  CGroupDescription GetGroupDescription(const CString& group) override;
  void SetGroupDescription(const CString& group, const CGroupDescription& description) override;
  CGroupImages GetGroupImages(const CString& group) override;
  void SetGroupImages(const CString& group, const CGroupImages& images) override;
  CGroupNames GetGroupNames(const CString& group) override;
  void SetGroupNames(const CString& group, const CGroupNames& names) override;
  CGroupCopies GetGroupCopies(const CString& group) override;
  void SetGroupCopies(const CString& group, const CGroupCopies& copies) override;
  CGroupVersions GetGroupVersions(const CString& group) override;
  void SetGroupVersions(const CString& group, const CGroupVersions& versions) override;
  CIdList GetImageGroups(const CString& image) override;
  CIdList GetGroupImageIDs(const CString& group) override;
  CIdList GetItemGroups(const CString& subject, const CString& subType) override;
  CIdList GetItemGroupsAllTypes(const CString& subject) override;

  // Composites (composites/documentcompositesql.cpp): records, tweaks and arrangements, with
  // their caches.
  struct CompositesState;
  CompositesState& Composites();
  // The cached record, read first when missing; valid until it is removed or the caches reset.
  CCompositeHolder& GetCompositeRecord(const CString& page);
  CTweakMaps& GetTweakEntry(const CCompositeVersionRef& version);
  // Writes one layout's tweak frames (0 static, 1 rotated) of a stored version, fires nothing.
  void StoreTweakMap(const CCompositeVersionRef& version, int layout, CTweakMap map);
  // The cached arrangement of the key, made empty when missing; marks it as just used.
  CString& TouchArrangement(const CString& key);
  // The subjects topic's removal of a subject or folder: the id leaves every cached record.
  void DropFromCompositeRecords(const CString& id, bool folder);
  std::vector<CObjectID> GetAllComposites() override;
  CObjectID AddComposite(const CCompositeDescription& description, const CompositeItemLists& items,
                         const CCompositeVersions& versions) override;
  void RemoveComposite(const CString& page) override;
  CString EnsureCompositeKey(const CString& page) override;
  CString SetCompositeKey(const CString& page) override;
  CString GetCompositeKey(const CString& page) override;
  CObjectID FindCompositeByKey(const CString& key) override;
  CCompositeDescription GetCompositeDescription(const CString& page) override;
  void SetCompositeDescription(const CString& page, const CCompositeDescription& description) override;
  CompositeItemLists GetCompositeItems(const CString& page) override;
  void SetCompositeItems(const CString& page, const CompositeItemLists& items) override;
  CCompositeVersions GetCompositeVersions(const CString& page) override;
  void SetCompositeVersions(const CString& page, const CCompositeVersions& versions) override;
  CCompositeSubjectSets GetCompositeSubjectSets(const CString& page) override;
  void SetCompositeTweaks(const CCompositeVersionRef& version, CComPtr<IUnknown> staticBase,
                          CComPtr<IUnknown> staticTweaked, CComPtr<IUnknown> rotatedBase,
                          CComPtr<IUnknown> rotatedTweaked) override;
  void ApplyCompositeTweaks(const CCompositeVersionRef& version, CComPtr<IUnknown> staticLayout,
                            CComPtr<IUnknown> rotatedLayout) override;
  bool HasCompositeTweaks(const CCompositeVersionRef& version) override;
  void ClearCompositeTweaks(const CCompositeVersionRef& version) override;
  CString GetCompositeArrangement(const CString& key) override;
  void SetCompositeArrangement(const CString& key, const CString& arrangement) override;
  std::vector<CObjectID> GetItemComposites(const CString& subject, const CString& subType) override;
  std::vector<CObjectID> GetItemCompositesAllTypes(const CString& subject) override;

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

  // The five field sets and four tag records, read from Fields and AsTags on first use after the
  // job state is reset (composites/documentjobfieldssql.cpp). Slots 148 to 156 store the job's own
  // definitions and tag settings while a job is open; without one they only hold what they get, as
  // the definitions a new job is created with.
  CDetailsSettings& GetDetailFields() override;
  void SetJobFieldSet(const CDetailFields& fields) override;
  void SetFolderFieldSet(const CDetailFields& fields) override;
  void SetSubjectFieldSet(const CDetailFields& fields) override;
  void SetFamilyFieldSet(const CDetailFields& fields) override;
  void SetImageFieldSet(const CDetailFields& fields) override;
  void SetFolderCodeTags(const CDetailTags& tags) override;
  void SetSubjectCodeTags(const CDetailTags& tags) override;
  void SetFamilyCodeTags(const CDetailTags& tags) override;
  void SetImageCodeTags(const CDetailTags& tags) override;
  // The job's detail values (composites/documentjobdetailssql.cpp): global fields are columns of
  // JobDetails, the others rows of JobExtras. The held values change only after a committed store.
  CDetailValues GetJobDetails() override;
  void SetJobDetails(const CDetailValues& values) override;
  void SetJobExtra(const CString& field, const VARIANT& value) override;
  // Field set numbers are the database's (1 job, 2 folder, 3 subject, 4 image, 5 family).
  void LoadDetailFields(int set, CDetailFields& fields, CDetailTags* tags, int32_t season, int32_t workspace,
                        int32_t account, int32_t job);
  void SaveDetailFields(const CDetailFields& fields, int set, int32_t job);
  void SaveDetailTags(const CDetailTags& tags, int set, int32_t job);
  // Replaces a held field set (CDetailsSettings::FIELDS_...) without storing it.
  void HoldDetailFields(int index, const CDetailFields& fields);
  void GetFolderFieldsView(CDetailFieldsView& view, const CDetailValues& values, bool includeAll);
  void GetSubjectFieldsView(CDetailFieldsView& view, const CDetailValues& values, bool includeAll);
  void GetFamilyFieldsView(CDetailFieldsView& view, const CDetailValues& values, bool includeAll);
  void GetImageFieldsView(CDetailFieldsView& view, const CDetailValues& values, bool includeAll);
  // Stores a job file's definitions, tag settings, job values and job tags as the open job's own;
  // the values follow their fields by name.
  // The job dialog in its properties mode (queues/documentjobpropertiessql.cpp): name, scope ids,
  // offer and the auxiliary cache's place.
  void SetJobProperties(HWND parent) override;
  void StoreTransferredDetails(const CDetailsSettings& details, const CDetailValues& values,
                               const CTagSet& tags);
  // The job's tags (composites/documentjobdetailssql.cpp), read on first use after the job state is reset.
  CTagSet GetJobTags() override;
  // Stores first; the held tags follow only a committed store.
  void SetJobTags(const CTagSet& tags) override;
  struct JobDetailsState;
  JobDetailsState& JobDetailsData();

  // Offers (document/offers/documentofferssql.cpp).
  CProduct GetProductDescription(const CString& productKey) override;
  CProducts GetOrderedProducts() override;
  void SaveProducts(const CProducts& products) override;
  COffer GetOffer() override;
  bool SetOffer(const COffer& offer, const CString& seasonKey, const CString& workspaceKey,
                const CString& accountKey) override;
  CString GetOfferDescription(const CString& offerKey) override;
  CString GetPackageCode(const CString& packageKey) override;
  CString GetPackageName(const CString& packageKey) override;
  CString GetPackageTitle(const CString& packageKey) override;
  int32_t GetPackageSequence(const CString& packageKey) override;
  COleCurrency GetPackagePrice(const CString& packageKey, int32_t count) override;
  CPackageInfo GetPackageInfo(const CString& packageKey);
  struct OffersState;
  OffersState& OffersData();

  // The job's orders and pre-orders in memory (document/offers/sqlordercache.cpp,
  // offers/orderloadsql.cpp, offers/preordercachessql.cpp). Each cache is loaded in full by its first reader
  // after the job state was reset; writers change a loaded cache in place after their statements
  // succeeded and leave one that waits for its reload alone.
  class COrderCache;
  struct OrderCachesState;
  OrderCachesState& OrderCaches();
  // A reference into the cache, or to the empty order for a key that a good reload did not find;
  // valid until the cache next changes.
  const COrder& GetCachedOrder(const CString& orderKey);
  // Fills the order cache with every order of the job; the caller has emptied it.
  void LoadOrderCache();
  COrderIdCache& GetOrderIdCache();
  CObjectOrderIndex& GetObjectOrderIndex();
  void AddOrderToObjectIndex(const CString& orderKey);
  void RemoveOrderFromObjectIndex(const CString& orderKey);
  std::map<CObjectID, CString>& GetOrderSetNames();
  CPreOrderCache& GetPreOrderCache();
  CPreOrderIndex& GetPreOrderIndex();
  CSetPrices& GetSetPrices(const CObjectID& setId);
  COleCurrency GetSubjectSetPrice(const CString& subject, const CString& setId);
  // Order keys, single orders, ordered products and order processing
  // (document/offers/sqlorderkeys.cpp, offers/orderprocesssql.cpp).
  std::vector<CString> GetAllOrderKeys() override;
  std::vector<CString> GetOrderKeys() override;
  COrder GetOrder(const CString& orderKey) override;
  COrderItem FindOrderByItemKey(const CString& orderItemKey) override;
  CString GetOrderID(const CString& orderKey) override;
  CString GetOrderItemID(const CString& orderItemKey) override;
  std::vector<std::pair<COrderItem, CString>> GetObjectOrderItems(const CTypedObjectID& object,
                                                                  const std::vector<int32_t>& groups,
                                                                  const std::vector<int32_t>& kinds) override;
  CTally GetOrderItemProducts(const CTypedObjectID& object, int32_t productType) override;
  COrderedComponents GetOrderItemComponents(const CTypedObjectID& object, int32_t productType) override;
  COleCurrency GetOrderItemPrice(const CTypedObjectID& object, const CString& setID) override;
  int32_t GetOrderJobID(const CString& orderKey);
  // Looks at every job's orders.
  bool OrderExists(const CString& orderKey);
  void ProcessOrders(const COrder& order) override;
  void RemoveOrders(const CString& orderKey) override;
  // Order sets and pre-orders written (document/offers/sqlpreorderwrites.cpp).
  CIdList GetOrderSets() override;
  CString GetOrderSetName(const CString& set) override;
  CString AddOrderSet(const CString& name) override;
  void MoveToOrderSet(const CString& targetSetID, const CString& sourceSetID) override;
  void RenameOrderSet(const CString& setID, const CString& name) override;
  void RemoveOrderSet(const CString& setID) override;
  void RemoveObjectPreOrders(const CTypedObjectID& object, const CString& setID) override;
  void SetPreOrderItems(const CString& preOrderID, const CPreOrderItems& items) override;
  std::vector<CTypedObjectID> GetPreOrderObjects(const CString& setID) override;
  CPreOrderItems GetPackageProducts(const CPreOrderItems& items) override;
  bool HasPreOrders(const CTypedObjectID& object, const CString& setFilter) override;
  // "[code] (options) x count" per package, joined by " / " (document/offers/sqlordertexts.cpp).
  CString GetObjectOrdersText(const CTypedObjectID& object, const CString& setFilter) override;
  CString GetOrderText(const CString& orderKey) override;
  CString SetObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items, const CString& customerID,
                            const CString& setID) override;
  // Writes one pre-order inside the caller's transaction; without a customer id, the object's
  // customer (by e-mail) is found or made. Returns the new pre-order's id.
  CString WritePreOrder(const CTypedObjectID& object, const CPreOrderItems& items, const CString& customerID,
                        const CString& setID, CString* usedCustomerID = nullptr);
  // Pre-orders added and read, and checked against the offer (document/offers/sqlpreorderreads.cpp).
  CString AddObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items, const CString& customerID,
                            const CString& setID) override;
  CPreOrderGroups GetPreOrderGroups(const CTypedObjectID& object) override;
  CPreOrderIdMap GetPreOrderItems(const CTypedObjectID& object, const CString& customerID,
                                  const CString& setID) override;
  bool HasUnprocessedPreOrders(const CString& setID) override;
  bool ArePackagesOffered(const CPreOrderItems& items) override;
  // Identification of order items, retouch requests, item texts and identified look-ups
  // (document/offers/orderidentifysql.cpp, retouchessql.cpp, orderitemtextsql.cpp).
  class CMyOrderItemIdentifyIterator;
  std::unique_ptr<COrderItemIdentifyIterator> CreateOrderItemIdentifyIterator(
      const COrderItemIdentifiyObject& identification) override;
  void IdentifyOrderItem(const CString& orderItemKey, int32_t status, const CTypedObjectID& target) override;
  CRetouchRequests GetRetouches(uint32_t filter) override;
  CString LockRetouch(const CString& retouchID, const CString& user, bool force) override;
  bool CompleteRetouch(const CString& retouchID, const CString& lockCode, bool complete) override;
  void AddRetouches() override;
  bool IsRetouchPending(const CTypedObjectID& object) override;
  void SetRetouchPending(const CTypedObjectID& object, bool pending, bool completed) override;
  void SetOrderItemText(const CString& orderKey, const CString& orderItemKey, const CString& name,
                        const CString& value) override;
  void AddIdentifiedLookup(const CString& identifyKey, const CTypedObjectID& object) override;
  CIdentifiedLookups GetIdentifiedLookups() override;
  CString GetOrderKey(const CString& orderID) override;
  // The price list of the job's offer, loaded again after a reset (offers/documentpackagessql.cpp).
  const CPackages& GetPackageList() override;

  // ----- pre-orders, detail definitions, folder images, image sources -------------------------
  // Kept until the job's data is read again; nothing is stored.
  void SetPackageList(const CPackages& packages) override;
  // images/documentsourcefilessql.cpp: the newest of the image's file and its siblings of the same
  // title, then RefreshImageFromFile; false when none is newer than the file in use.
  bool UseNewestImageFile(const CString& image) override;
  // Paid states and comments in PreOrders, cached per set (offers/documentpaymentssql.cpp).
  void SetPrePaid(bool prePaid) override;
  bool IsPrePaid() override { return m_isPrePaid; }
  void SetObjectPayment(const CTypedObjectID& object, bool paid, const CString& setID) override;
  bool GetObjectPayment(const CTypedObjectID& object, const CString& setID) override;
  void SetObjectComment(const CTypedObjectID& object, const CString* comment, const CString& setID) override;
  CString GetObjectComment(const CTypedObjectID& object, const CString& setID) override;
  struct PaymentsState;
  PaymentsState& Payments();
  CString GetOrderItemKey(const CString& orderItemID) override;
  // Whether each object has a pending request of its own, as far as asked since the job opened.
  std::map<CTypedObjectID, bool, CTypedObjectIDLess>& RetouchPendingCache();
  // The cache of the job's values and tags, read when the job state was reset since.
  JobDetailsState& GetJobDetailsCache();

  // ----- print queues (document/queues) -------------------------------------------------
  // Queues, pages and their searches (sqlqueues.cpp, queues/queuepagessql.cpp).
  CString AddQueue(const CString& description, const CString& packSet) override;
  CIdList GetQueueNames() override;
  CString GetQueueName(const CString& queue) override;
  CString GetQueuePackSet(const CString& queue) override;
  CString GetSelectedQueue() override { return m_selectedQueues; }
  CString AddQueuePage(const CQueueEntry& entry) override;
  void SetQueuePage(const CString& page, const CQueueEntry& entry) override;
  void SetQueuePageCopies(const CString& page, int32_t copies) override;
  void ChangeInQueueObject(const CString& page, const CTypedObjectID& object) override;
  void AddQueuePageObject(const CString& page, const CTypedObjectID& object) override;
  void SetQueuePageObjects(const CString& page, const CTypedObjectList& objects) override;
  void ClearQueuePageObjects(const CString& page) override;
  void RemoveQueuePage(const CString& page) override;
  CIdList GetAllQueuePages() override;
  CIdList GetQueuePagesOfObject(const CString& queue) override;
  CIdList FindQueuePages(const CString& queue, const CTypedObjectID& object,
                         const CTypedObjectID& owner) override;
  CIdList FindPagesInAllQueues(const CTypedObjectID& object, const CTypedObjectID& owner) override;
  CIdList GetQueuePagesOfOrder(const CString& orderKey) override;
  CQueueEntry GetQueueEntry(const CString& page) override;
  CTypedObjectList GetQueuePageObjects(const CString& page) override;
  bool IsObjectInQueue(const CTypedObjectID& object) override;
  bool IsQueuePageHeld(const CString& page) override;
  bool IsQueuePagePrinted(const CString& page) override;
  CQueueSort& GetQueueSort() override;
  // Held and printed state, the sort, selections and the queue lists (queues/queuestatesql.cpp).
  void SelectQueue(const CString& queue) override;
  void SetQueueOption(bool value) override;
  bool GetQueueOption() override;
  void SetQueuePageHeld(const CString& page, bool held) override;
  void SetQueuePageStatus(const CString& page, bool printed) override;
  CString GetSelectedPackSet() override;
  void SelectPackSet(const CString& packSet) override;
  void SetQueueSort(const CQueueSort& sort) override;
  struct QueueRecord {
    CString key;
    CString description;
    CString packSet;
  };
  // The default queue (the empty key) first.
  const std::vector<CString>& GetQueueList();
  const QueueRecord& GetQueueRecord(const CObjectID& queue);
  std::vector<QueueRecord>& GetQueueRecords(std::vector<QueueRecord>& out);
  // The page's entry, read in one statement when it is not cached (queues/queueloadsql.cpp); valid
  // until the page leaves the cache.
  CQueueEntry& LoadQueueEntry(const CObjectID& page);
  void DropQueueEntry(const CObjectID& page);
  // After an order item's texts changed: its pages are read again when next asked for.
  void DropQueueEntriesOfOrderItem(const CString& orderItemKey);
  // Digital delivery (queues/queuedeliverysql.cpp).
  bool QueueDigitalDelivery(const CString& page) override;
  struct QueuesState;
  QueuesState& QueuesData();

  void SetTemplateFolder(const CString& folder) override;
  // The job's design registry: made on first use, kept until the back end goes.
  CDesigns& GetDesigns();
  CDesignSets* GetDesignSets() override;
  // Packs (queues/documentpackssql.cpp): the global pack sets of the tables PackSets and PackSetIncludes.
  CPacks& GetPacks() override;
  void LoadPackSets(CPacks& packs);
  const CString& GetTemplateFolder() override { return m_templateFolder; }
  void StripPaths() override { ClearImagePaths(); }
  // Drops every processed picture of the images topic; the stored sources stay.
  void DropProcessedImages() override;
  // Empties the second graphic cache and the second mask image cache.
  void ClearGraphicsAndMasks() override;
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
  CDetailsSettings m_details;
  bool m_detailsPending = true;
  std::map<int32_t, SizeList> m_imageSizes;
  CString m_templateFolder;
  CString m_jobName;
  CString m_selectedQueues;
  std::vector<CString> m_folders[4];
  std::shared_ptr<CDesigns> m_designs;
  // Destroyed before the registry that points at it.
  std::shared_ptr<CPacks> m_packs;
  bool m_packSetsLoaded = false;
  std::unique_ptr<MyEventSink> m_sink;
  // Dropped by the cache reset; made again on first use.
  std::shared_ptr<SubjectsState> m_subjects;
  std::shared_ptr<FoldersState> m_folderTree;
  std::shared_ptr<FamiliesState> m_families;
  std::shared_ptr<MatchCache> m_matches;
  std::shared_ptr<CompositesState> m_composites;
  std::shared_ptr<GroupsState> m_groups;
  // The composites of a subject; a null sub-type selects all sub-types.
  std::vector<CObjectID> SelectItemComposites(const CString& subject, const CString* subType);
  std::shared_ptr<ImagesState> m_images;
  std::shared_ptr<ImageEditState> m_imageEdits;
  bool m_deferredMode = true;
  std::unique_ptr<CSqlImagesTopic> m_imagesTopic;
  std::shared_ptr<MasksState> m_masks;
  CGraphicList m_graphicCache1{16};
  CGraphicList m_graphicCache2{16};
  CMaskImageCache m_maskCache1{16};
  CMaskImageCache m_maskCache2{16};
  std::shared_ptr<BackgroundsState> m_backgrounds;
  std::shared_ptr<GraphicsState> m_graphics;
  std::shared_ptr<IcmState> m_icm;
  std::shared_ptr<AspectRatiosState> m_aspectRatios;
  std::shared_ptr<JobDetailsState> m_jobDetailsState;
  std::shared_ptr<OffersState> m_offersState;
  std::shared_ptr<QueuesState> m_queuesState;
  std::shared_ptr<OrderCachesState> m_orderCaches;
  std::shared_ptr<PaymentsState> m_payments;
  std::shared_ptr<std::map<CTypedObjectID, bool, CTypedObjectIDLess>> m_retouchPending;
  // Stored (reduced) and full background pictures by id.
  CMaskImageCache m_backgroundCache1{16};
  CMaskImageCache m_backgroundCache2{16};
};
