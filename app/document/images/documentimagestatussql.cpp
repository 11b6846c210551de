// Status flags, mask and background references, file path, pose and primary image of database
// images: one statement each, then the cached record, then the event.
#include "core/pathutils.h"
#include "document/imageevents.h"
#include "document/images/documentimageseditsql.h"
#include "document/subjectevents.h"

namespace {

// Writes `value` to the flag column when the record's flags change; false when nothing changed.
bool ImgStatusWrite(CTheDocumentSQL& backEnd, const CString& id, const char* query, int32_t mask,
                    int32_t bits, int16_t value) {
  // `mask` marks the bits this call may change and `bits` gives their new values, so the record's
  // other flags carry over. When the result equals the cached flags, neither the table nor the
  // cache is written and the caller sends no event.
  CImageRecord& record = backEnd.LoadImageRecord(id);
  const int32_t flags = (record.Flags & ~mask) | (bits & mask);
  if (flags == record.Flags) return false;
  docsql::ExecuteWith(backEnd, query, {sql::Value(value), sql::Value(id)});
  // The cached record changes after the statement, so an exception from the statement leaves the
  // old flags in memory. It is looked up afresh, not reached through the reference taken before
  // the statement ran.
  backEnd.LoadImageRecord(id).Flags = flags;
  return true;
}

// Used for references that may be absent: an empty id goes to the column as none, which is how a
// mask or background is taken away.
sql::Value ImgStatusText(const CString& text) { return text.IsEmpty() ? sql::Value() : sql::Value(text); }

// A part of a path: an empty part is an empty text, not none.
sql::Value ImgStatusPart(const CString& part) { return sql::Value(part.GetString()); }

}  // namespace

void CTheDocumentSQL::SetImageOff(const CString& id, bool on) {
  if (ImgStatusWrite(*this, id, "UPDATE Images SET IsOff=? WHERE ImageID=?", CImageRecord::IsOff,
                     on ? CImageRecord::IsOff : 0, int16_t(on ? 1 : 0)))
    Fire(ImageStatusEvent(id, GetImageIndex(id)));
}

void CTheDocumentSQL::SetImageTagged(const CString& id, bool on) {
  if (ImgStatusWrite(*this, id, "UPDATE Images SET IsTagged=? WHERE ImageID=?", CImageRecord::IsTagged,
                     on ? CImageRecord::IsTagged : 0, int16_t(on ? 1 : 0)))
    Fire(ImageStatusEvent(id, GetImageIndex(id)));
}

void CTheDocumentSQL::SetImageInLab(const CString& id, bool on) {
  if (ImgStatusWrite(*this, id, "UPDATE Images SET IsInLab=? WHERE ImageID=?", CImageRecord::IsInLab,
                     on ? CImageRecord::IsInLab : 0, int16_t(on ? 1 : 0)))
    Fire(ImageStatusEvent(id, GetImageIndex(id)));
}

void CTheDocumentSQL::SetImagePreference(const CString& id, int value) {
  // Two bits are kept, so 6 becomes 2 and -1 becomes 3. The column receives the plain number, 2,
  // while the flags hold it shifted by four bits, 32.
  const int preference = value & 3;
  if (ImgStatusWrite(*this, id, "UPDATE Images SET Preference=? WHERE ImageID=?",
                     CImageRecord::PreferenceMask, preference << 4, int16_t(preference)))
    Fire(ImageStatusEvent(id, GetImageIndex(id)));
}

// Switching the mask alters the picture itself, so listeners get the changed event, not the status
// event that the off, tagged and lab flags send.
void CTheDocumentSQL::SetImageMaskOn(const CString& id, bool on) {
  if (ImgStatusWrite(*this, id, "UPDATE Images SET MaskOn=? WHERE ImageID=?", CImageRecord::MaskOn,
                     on ? CImageRecord::MaskOn : 0, int16_t(on ? 1 : 0)))
    Fire(ImageChangedEvent(id, GetImageIndex(id)));
}

void CTheDocumentSQL::SetImageBackgroundOn(const CString& id, bool on) {
  if (ImgStatusWrite(*this, id, "UPDATE Images SET BackgroundOn=? WHERE ImageID=?",
                     CImageRecord::BackgroundOn, on ? CImageRecord::BackgroundOn : 0, int16_t(on ? 1 : 0)))
    Fire(ImageChangedEvent(id, GetImageIndex(id)));
}

void CTheDocumentSQL::SetImageMask(const CString& id, const CString& mask) {
  docsql::ExecuteWith(*this, "UPDATE Images SET MaskID=? WHERE ImageID=?",
                      {ImgStatusText(mask), sql::Value(id)});
  // The edit state takes the reference as given. After a clearing call it holds an empty entry for
  // the image, while the column holds none.
  ImageEdits().masks[CObjectID(id)] = mask;
  Fire(ImageChangedEvent(id, GetImageIndex(id)));
}

void CTheDocumentSQL::SetImageBackground(const CString& id, const CString& background) {
  docsql::ExecuteWith(*this, "UPDATE Images SET BackgroundID=? WHERE ImageID=?",
                      {ImgStatusText(background), sql::Value(id)});
  ImageEdits().backgrounds[CObjectID(id)] = background;
  Fire(ImageChangedEvent(id, GetImageIndex(id)));
}

bool CTheDocumentSQL::SetImagePath(const CString& id, const CString& path, const CString* maskPath) {
  // An unknown image is refused before anything is written. For a known one the result is true,
  // with or without a mask path, and no event is sent.
  if (!IsValidImage(id)) return false;
  docsql::ExecuteWith(*this, "UPDATE Images SET Path=?,Filename=?,Name=? WHERE ImageID=?",
                      {ImgStatusPart(PathGetFolder(path)), ImgStatusPart(PathGetFileName(path)),
                       ImgStatusPart(PathGetFileTitle(path)), sql::Value(id)});
  // The row stores folder, file name and title apart; the cached record keeps the whole path.
  LoadImageRecord(id).Path = path;
  // A null `maskPath` means the mask file is left as it is, which differs from a mask path whose
  // file name is empty: that one is stored as none.
  if (!maskPath) return true;
  // One statement serves both cases: it adds the mask row, or changes the file name when the
  // insert meets a row with the same unique key.
  docsql::ExecuteWith(*this,
                      "INSERT INTO ImageMasks (ImageID,Filename) VALUES (?,?) ON DUPLICATE KEY UPDATE "
                      "Filename=VALUES(Filename)",
                      {sql::Value(id), ImgStatusText(PathGetFileName(*maskPath))});
  LoadImageRecord(id).MaskFile = *maskPath;
  return true;
}

void CTheDocumentSQL::SetImagePose(const CString& id, const CString& pose) {
  if (pose.IsEmpty()) return;
  const MatchRecord match = GetMatchRecord(id);
  const char* query = nullptr;
  CObjectID holder;
  switch (match.Kind) {
    case MATCH_FOLDER:
      // The present holder of the pose is read before the statement runs, since afterwards the row
      // names the new image and the old holder could not be told.
      holder = GetFolderImageWithPose(match.ObjectID, pose);
      query =
          "INSERT INTO ImagePoses (ImageID,FolderID,Pose) VALUES (?:3) ON DUPLICATE KEY UPDATE "
          "ImageID=VALUES(ImageID),FolderID=VALUES(FolderID),SubjectID=NULL";
      break;
    case MATCH_SUBJECT:
      holder = GetItemImageWithPose(match.ObjectID, pose);
      query =
          "INSERT INTO ImagePoses (ImageID,SubjectID,Pose) VALUES (?:3) ON DUPLICATE KEY UPDATE "
          "ImageID=VALUES(ImageID),SubjectID=VALUES(SubjectID),FolderID=NULL";
      break;
    case MATCH_FAMILY:
      holder = GetFamilyImageWithPose(match.ObjectID, pose);
      query =
          "INSERT INTO ImagePoses (ImageID,FamilyID,Pose) VALUES (?:3) ON DUPLICATE KEY UPDATE "
          "ImageID=VALUES(ImageID),FamilyID=VALUES(FamilyID),FolderID=NULL";
      break;
    default:
      return;
  }
  // The three values fill the three places of the chosen query in its column order: image, matched
  // object, pose.
  docsql::ExecuteWith(*this, query, {sql::Value(id), sql::Value(CString(match.ObjectID)), sql::Value(pose)});
  ImageEditState& state = ImageEdits();
  state.MarkPosesForReload();
  // Two images are affected, the one that loses the pose and the one that gains it, so both cached
  // pose entries go before the events make listeners ask again.
  state.imagePoses.erase(holder);
  state.imagePoses.erase(CObjectID(id));
  if (!holder.IsEmpty()) Fire(MatchChangedEvent(holder));
  Fire(MatchChangedEvent(id));
}

void CTheDocumentSQL::SetPrimaryImage(const CString& id) {
  const CObjectID match = GetImageMatch(id);
  const MatchRecord record = GetMatchRecord(match);
  CIdList images;
  switch (record.Kind) {
    case MATCH_FOLDER:
      images = GetFolderMatchedImages(record.ObjectID);
      break;
    case MATCH_SUBJECT:
      images = GetItemMatchedImages(record.ObjectID);
      break;
    case MATCH_FAMILY:
      images = GetFamilyMatchedImages(record.ObjectID);
      break;
    default:
      return;
  }
  // The other matches lose the mark before this one gets it, so the object does not have two
  // primary images on the way.
  for (const CObjectID& other : images)
    if (other != match) SetMatchPrimary(other, false);
  SetMatchPrimary(match, true);
}

void CTheDocumentSQL::SetImageCallback(ImageCallback callback) {
  // The base class takes the new callback before the processed pictures are dropped, so that an
  // entry built after the drop comes from the new source.
  CTheDocumentImpl::SetImageCallback(callback);
  // Each entry keeps the key it was given, so the entries go with their sources.
  if (const auto& drop = GetImageServices().dropAllProcessed) drop(*this);
}

void CTheDocumentSQL::ClearImagePaths() {
  // One statement covers the whole job. The file name column is untouched, which is why the cached
  // records keep a bare name and do not become empty.
  docsql::ExecuteWith(*this, "UPDATE Images SET Path=NULL WHERE JobID=?", {sql::Value(m_jobId)});
  // The cached records read as a reload would give them: the bare file names.
  ForEachCachedImageRecord([](CImageRecord& record) {
    if (!record.Path.IsEmpty()) record.Path = PathGetFileName(record.Path);
    if (!record.MaskFile.IsEmpty()) record.MaskFile = PathGetFileName(record.MaskFile);
  });
}
