// Poses, views, masks, backgrounds, retouches and orientation of database images: the small
// properties kept in their own tables or columns, with the back end's caches of them.
#include "document/images/documentimageseditsql.h"

#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/retry.h"
#include "document/imageevents.h"
#include "document/subjectevents.h"

namespace {

// Zero means that the reset handler is not registered yet. One registration serves every document,
// because the handler is given the back end to reset.
int g_imgEditResetHandler = 0;

// Refills a pose list only when it is marked for reload. The query must take the job id as its one
// parameter and return the pose in its first column.
void ImgEditReadPoses(CTheDocumentSQL& backEnd, const char* query,
                      CTheDocumentSQL::ImageEditState::PoseList& list) {
  if (!list.reload) return;
  auto statement = backEnd.Prepare(query, 1);
  statement->Bind(0, sql::Value(backEnd.GetJobID()));
  auto rows = statement->Execute();
  CPoseSet poses;
  while (rows->Next()) poses.insert(rows->GetText(0));
  // The rows are gathered in a local set first, so a failure while reading leaves the list marked
  // for reload and the next call tries again.
  list.poses = std::move(poses);
  list.reload = false;
}

CString ImgEditReadId(CTheDocumentSQL& backEnd, const char* query, const CString& id) {
  auto statement = backEnd.Prepare(query, 1);
  statement->Bind(0, sql::Value(id));
  return docsql::ScalarText(*statement);
}

}  // namespace

// Creates the edit state on demand, also after a job reset has dropped it. A reference taken from
// here should not be kept across a reset.
CTheDocumentSQL::ImageEditState& CTheDocumentSQL::ImageEdits() {
  if (!g_imgEditResetHandler)
    g_imgEditResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_imageEdits.reset(); });
  if (!m_imageEdits) m_imageEdits = std::make_shared<ImageEditState>();
  return *m_imageEdits;
}

// ----- poses ---------------------------------------------------------------------------------

// An image whose match leaves an object changes the poses of that object's kind and its own;
// both are read again on next use.
void CTheDocumentSQL::ForgetMatchedPoses(int32_t kind, const CString& image) {
  ImageEditState& edits = ImageEdits();
  // Kinds other than subject and family fall through to the folder list.
  ImageEditState::PoseList& list = kind == MATCH_SUBJECT  ? edits.subjectPoses
                                   : kind == MATCH_FAMILY ? edits.familyPoses
                                                          : edits.folderPoses;
  list.poses.clear();
  // Clearing alone would pass for a valid empty list, because ImgEditReadPoses returns early
  // unless this flag is set.
  list.reload = true;
  // Single images have no reload flag; a missing entry is what makes GetImagePoses query again.
  edits.imagePoses.erase(CObjectID(image));
}

// Gives the distinct poses matched to the job's subjects. Subjects without a match yield a null
// pose from the left join, which the condition filters out. The family and folder versions differ
// only in table and cached list.
CPoseSet CTheDocumentSQL::GetSubjectPoses() {
  ImageEditState& state = ImageEdits();
  ImgEditReadPoses(*this,
                   "SELECT DISTINCT Pose FROM Subjects LEFT JOIN ImagePoses USING (SubjectID) WHERE "
                   "Subjects.JobID=? AND Pose IS NOT NULL",
                   state.subjectPoses);
  return state.subjectPoses.poses;
}

CPoseSet CTheDocumentSQL::GetFamilyPoses() {
  ImageEditState& state = ImageEdits();
  ImgEditReadPoses(*this,
                   "SELECT DISTINCT Pose FROM Families LEFT JOIN ImagePoses USING (FamilyID) WHERE "
                   "Families.JobID=? AND Pose IS NOT NULL",
                   state.familyPoses);
  return state.familyPoses.poses;
}

CPoseSet CTheDocumentSQL::GetFolderPoses() {
  ImageEditState& state = ImageEdits();
  ImgEditReadPoses(*this,
                   "SELECT DISTINCT Pose FROM Folders LEFT JOIN ImagePoses USING (FolderID) WHERE "
                   "Folders.JobID=? AND Pose IS NOT NULL",
                   state.folderPoses);
  return state.folderPoses.poses;
}

CPoseSet CTheDocumentSQL::GetImagePoses(const CString& id) {
  ImageEditState& state = ImageEdits();
  const CObjectID key(id);
  // A cached empty set counts as an answer, so an image without poses is not queried on every
  // call.
  if (auto it = state.imagePoses.find(key); it != state.imagePoses.end()) return it->second;
  auto statement = Prepare("SELECT Pose FROM ImagePoses WHERE ImageID=?", 1);
  statement->Bind(0, sql::Value(id));
  auto rows = statement->Execute();
  CPoseSet poses;
  while (rows->Next()) poses.insert(rows->GetText(0));
  return state.imagePoses[key] = std::move(poses);
}

// The deleted rows also tie the image to subjects, families or folders, so the shared pose lists
// are marked along with this image's entry. The event comes last, when listeners can no longer
// read the old entry.
void CTheDocumentSQL::RemoveImagePoses(const CString& id) {
  docsql::ExecuteWith(*this, "DELETE FROM ImagePoses WHERE ImageID=?", {sql::Value(id)});
  ImageEditState& state = ImageEdits();
  state.MarkPosesForReload();
  state.imagePoses.erase(CObjectID(id));
  Fire(MatchChangedEvent(id));
}

// ----- views ---------------------------------------------------------------------------------

CTheDocumentSQL::ImageViewMap CTheDocumentSQL::GetImageViews() {
  ImageEditState& state = ImageEdits();
  // The map from code to view id is built aside and swapped in once complete; a failed query
  // leaves the flag set for the next call.
  if (state.viewsReload) {
    ImageViewMap views;
    auto statement = Prepare("SELECT ImageViewID,Code FROM ImageViewSets WHERE JobID=?", 1);
    statement->Bind(0, sql::Value(m_jobId));
    auto rows = statement->Execute();
    // A code met again without regard to case takes the later row's id.
    while (rows->Next()) views[rows->GetText(1)] = CObjectID(rows->GetText(0));
    state.views = std::move(views);
    state.viewsReload = false;
  }
  return state.views;
}

void CTheDocumentSQL::DropImageViews() {
  // With no edit state there is nothing cached to drop, and none is created for it.
  if (!m_imageEdits) return;
  m_imageEdits->views.clear();
  m_imageEdits->viewsReload = true;
}

void CTheDocumentSQL::RenameImageView(const CString& view, const CString& code) {
  docsql::ExecuteWith(*this, "UPDATE ImageViewSets SET Code=? WHERE ImageViewID=?",
                      {sql::Value(code), sql::Value(view)});
  // Dropped before the event fires, so a listener that asks for the views reads the new code from
  // the database.
  DropImageViews();
  Fire(ImageViewsChangeEvent());
}

// Drains the whole queue first, since entries are written per image and a crop of this view may
// sit in several. If a queued write throws, the view set is not deleted.
void CTheDocumentSQL::RemoveImageView(const CString& view) {
  // A queued crop of the view written after its set is gone would be refused by the database.
  while (FlushPendingImageWrite()) {
  }
  docsql::ExecuteWith(*this, "DELETE FROM ImageViewSets WHERE ImageViewID=?", {sql::Value(view)});
  DropImageViews();
  Fire(ImageViewsChangeEvent());
}

// ----- masks and backgrounds -----------------------------------------------------------------

CObjectID CTheDocumentSQL::GetImageMask(const CString& id) {
  ImageEditState& state = ImageEdits();
  const CObjectID key(id);
  // An empty id is cached like any other, so images without a mask cost one query and not one per
  // call.
  if (auto it = state.masks.find(key); it != state.masks.end()) return it->second;
  const CString mask = ImgEditReadId(*this, "SELECT MaskID FROM Images WHERE ImageID=?", id);
  // Asks for the edit state again instead of using the earlier reference, so the result lands in
  // the state that is current after the query.
  return ImageEdits().masks[key] = mask;
}

void CTheDocumentSQL::ClearImageMask(const CString& id) {
  docsql::ExecuteWith(*this, "UPDATE Images SET MaskID=NULL WHERE ImageID=?", {sql::Value(id)});
  // Stores an empty id instead of erasing the entry: the answer is known, and the next
  // GetImageMask needs no query.
  ImageEdits().masks[CObjectID(id)] = CString();
  Fire(ImageChangedEvent(LoadImageRecord(id).ID, GetImageIndex(id)));
}

// Yields null when the mask is switched off or none is assigned. The switch is tested first, which
// spares the id lookup for images that do not use their mask.
CComPtr<yvoImage::IRaster> CTheDocumentSQL::GetImageMaskImage(const CString& id, bool full) {
  if (!GetImageMaskOn(id)) return nullptr;
  const CString mask = GetImageMask(id);
  if (mask.IsEmpty()) return nullptr;
  const CImageRecord& record = LoadImageRecord(id);
  // The mask is requested in the image's stored orientation, with 0 standing in when the record
  // carries none.
  const int orientation = (record.Flags & CImageRecord::HasStoredBlock) ? int(record.StoredBlock.Value) : 0;
  return GetMaskImage(mask, orientation, full);
}

CObjectID CTheDocumentSQL::GetImageBackground(const CString& id) {
  ImageEditState& state = ImageEdits();
  const CObjectID key(id);
  // Follows the same caching as GetImageMask, including the empty id for an image without a
  // background.
  if (auto it = state.backgrounds.find(key); it != state.backgrounds.end()) return CObjectID(it->second);
  const CString background = ImgEditReadId(*this, "SELECT BackgroundID FROM Images WHERE ImageID=?", id);
  ImageEdits().backgrounds[key] = background;
  return CObjectID(background);
}

void CTheDocumentSQL::ClearImageBackground(const CString& id) {
  docsql::ExecuteWith(*this, "UPDATE Images SET BackgroundID=NULL WHERE ImageID=?", {sql::Value(id)});
  ImageEdits().backgrounds[CObjectID(id)] = CString();
  Fire(ImageChangedEvent(LoadImageRecord(id).ID, GetImageIndex(id)));
}

// ----- retouches -----------------------------------------------------------------------------

void CTheDocumentSQL::AddImageRetouch(const CString& id) {
  // Adds a row per call, so repeated retouches build a list with time and user@computer instead of
  // replacing the last one.
  docsql::ExecuteWith(*this,
                      "INSERT INTO ImageRetouches (ImageID,RetouchedAt,RetouchedBy) VALUES "
                      "(?,CURRENT_TIMESTAMP(),?)",
                      {sql::Value(id), sql::Value(GetUserNameString() + u"@" + GetComputerNameString())});
  Fire(ImageRetouchedEvent(id, GetImageIndex(id)));
}

// Counts the rows on each call; nothing is cached, so AddImageRetouch has no cache to update.
bool CTheDocumentSQL::IsImageRetouched(const CString& id) {
  auto statement = Prepare("SELECT COUNT(*) FROM ImageRetouches WHERE ImageID=?", 1);
  statement->Bind(0, sql::Value(id));
  return docsql::ScalarInt(*statement) != 0;
}

// ----- orientation ---------------------------------------------------------------------------

void CTheDocumentSQL::SetImageOrientation(const CString& id, int32_t quarterTurns) {
  CComPtr<yvoImage::IRaster> thumbnail = ReadImageBitmap(id, false);
  // Without a thumbnail nothing changes at all, as the orientation and the thumbnail must be
  // stored together.
  if (!thumbnail) return;
  // A copy, because the record is loaded again further down and this one is still needed for its
  // type.
  CImageRecord record = LoadImageRecord(id);
  const int32_t stored =
      (record.Flags & CImageRecord::HasStoredBlock) ? int32_t(record.StoredBlock.Value) : 0;
  // Kept within 0 to 3: the loader reads any other value as 0, while the thumbnail stays turned.
  const int64_t sum = int64_t(stored) + quarterTurns;
  // The remainder takes the sign of the sum, hence the added 4: stored 0 with -1 turn gives -1,
  // then 3, while stored 3 with 2 turns gives 5, then 1.
  const int32_t orientation = int32_t(((sum % 4) + 4) % 4);

  // The thumbnail is turned by the change and not by the new total, since it already shows the
  // earlier turns. One quarter turn is passed as 0.25.
  const HRESULT hr = thumbnail->Rotate(float(quarterTurns) * 0.25f);
  if (FAILED(hr)) _com_issue_errorex(hr, thumbnail, uuidof<yvoImage::IRaster>());

  // Orientation and thumbnail are written in one transaction so that they cannot disagree; a
  // thumbnail that fails to store is turned into an exception to abandon both.
  sql::RunTransaction(GetServer(), [&] {
    docsql::ExecuteWith(*this, "UPDATE Images SET Orientation=? WHERE ImageID=?",
                        {sql::Value(int16_t(orientation)), sql::Value(id)});
    if (!StoreImageThumbnail(id, thumbnail))
      throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
  });

  CImageRecord& cached = LoadImageRecord(id);
  // Updated only once the transaction has succeeded, so the cache does not run ahead of the
  // database.
  cached.StoredBlock.Value = DWORD(orientation);
  const ImageServices& services = GetImageServices();
  if (services.hasProcessed && services.hasProcessed(*this, id)) {
    // An existing processed image no longer matches the new orientation. With a draft size for the
    // image's type it is dropped; otherwise it is rebuilt from the turned thumbnail.
    if (GetDraftSizeKiB(record.Type) != 0) {
      if (services.dropProcessed) services.dropProcessed(*this, id);
    } else if (services.rebuildProcessed) {
      // The image's own chroma key is used when it is on, and the default key for that image
      // otherwise.
      services.rebuildProcessed(*this, id, thumbnail,
                                cached.ChromaKey.IsOn() ? cached.ChromaKey : GetDefaultChromaKey(id));
    }
  }
  Fire(ImageChangedEvent(id, GetImageIndex(id)));
}
