// Images of a database job: removing an image, with the caches and the match table kept in
// step, and removing the images that hold no picture.
#include "core/sql/mysql.h"
#include "document/documentdetailssql.h"
#include "document/imageevents.h"
#include "document/images/documentimageseditsql.h"
#include "document/subjectevents.h"
#include "document/thedocumentsql.h"

void CTheDocumentSQL::RemoveImages(const CIdList& ids) {
  for (const CObjectID& id : ids) RemoveImage(id);
}

void CTheDocumentSQL::RemoveImage(const CString& id) {
  const int index = GetImageIndex(id);
  const int32_t type = GetImageType(id);
  Fire(ImageRemovingEvent(id, index));
  auto erase = Prepare("DELETE FROM Images WHERE ImageID=?", 1);
  erase->Bind(0, sql::Value(id));
  erase->Execute();

  const ImageServices& services = GetImageServices();
  if (services.hasProcessed && services.dropProcessed && services.hasProcessed(*this, id))
    services.dropProcessed(*this, id);
  // The list first: the match table takes its positions from it.
  if (type != 0) {
    OrderedIdList& list = GetImageList(type);
    const CObjectID key(id);
    if (const int position = list.Find(key); position >= 0) {
      list.ids.erase(list.ids.begin() + position);
      list.positions.erase(key);
      list.ShiftPositions(position, false);
    }
  }
  RemoveMatchEntry(id, type);
  Fire(MatchRemovedEvent(id));
  DropImageRecord(id);
  if (m_imageEdits) {
    // A queued adjustment of a removed image would only fail against its missing row.
    const CObjectID key(id);
    m_imageEdits->imagePoses.erase(key);
    m_imageEdits->masks.erase(key);
    m_imageEdits->backgrounds.erase(key);
    m_imageEdits->pending.erase(key);
  }
  Fire(ImageRemovedEvent(id, index));
}

void CTheDocumentSQL::RemoveUnmatchedImages() {
  auto statement = Prepare(
      "SELECT ImageID FROM Images AS Matches LEFT JOIN ImageBitmaps USING (ImageID) WHERE JobID=? AND "
      "ISNULL(Thumbnail)",
      1);
  statement->Bind(0, sql::Value(m_jobId));
  // Read whole before removing: each removal runs statements of its own on the connection.
  const CIdList images = docsql::ReadIdList(*statement);
  for (const CObjectID& image : images) RemoveImage(image);
}
