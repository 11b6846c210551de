// Images of a database job: what is answered from the cached record, the per-type lists and
// their indexes, the type cache, the look-ups that go to the database, view crops and keys.
#include <stdexcept>

#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

namespace {

// Reads the images of a database job by three routes. Questions about one image load its record
// through LoadImageRecord and are answered from it. Questions of order use the per-type lists from
// GetImageList, which count from 0 inside while callers count from 1. Searches by GID, key or file
// name run a prepared statement, and those that return a single id pass through this helper, which
// wraps the statement's scalar text as an id.
CObjectID ImgLookupFirstId(sql::PreparedStmt& statement) { return CObjectID(docsql::ScalarText(statement)); }

}  // namespace

// ----- answers from the record ---------------------------------------------------------------

CImageRecord CTheDocumentSQL::GetImageRecord(const CString& id) { return LoadImageRecord(id); }

CStringA CTheDocumentSQL::GetImageGID(const CString& id) {
  CImageRecord& record = LoadImageRecord(id);
  // Worked out on first request and stored through the reference, so later calls find it in the
  // cached record. A record without an id keeps an empty GID.
  if (record.GID.IsEmpty() && !record.ID.IsEmpty()) CObjectID::GetDigestKey(record.ID, record.GID);
  return record.GID;
}

CString CTheDocumentSQL::GetImageKey(const CString& id) { return LoadImageRecord(id).Key; }
CString CTheDocumentSQL::GetImageName(const CString& id) { return LoadImageRecord(id).Path; }

std::pair<CString, CString> CTheDocumentSQL::GetImageFileNames(const CString& id, bool withExtension) {
  const CImageRecord& record = LoadImageRecord(id);
  // Copies, so shortening them leaves the full paths in the cached record.
  CString name = record.Path, mask = record.MaskFile;
  // Without this flag the stored paths are returned whole and withExtension has no effect. With
  // it, pics\a.jpg becomes a.jpg, or just a.
  if (record.Flags & CImageRecord::IndexByFileName) {
    auto reduce = [&](CString& path) {
      if (!path.IsEmpty())
        path = withExtension ? PathGetFileName(path) : PathGetFileTitle(PathGetFileName(path));
    };
    reduce(name);
    reduce(mask);
  }
  return {name, mask};
}

CColorCorrect CTheDocumentSQL::GetImageColorCorrect(const CString& id) {
  return LoadImageRecord(id).ColorCorrect;
}
CChromaKey CTheDocumentSQL::GetImageChromaKey(const CString& id) { return LoadImageRecord(id).ChromaKey; }
int32_t CTheDocumentSQL::GetImageRotation(const CString& id) { return LoadImageRecord(id).Rotate; }

void CTheDocumentSQL::GetImageMarks(const CString& id, CImageMark& head, CImageMark& feet,
                                    CImageMark& navel) {
  const CImageRecord& record = LoadImageRecord(id);
  head = record.Head;
  feet = record.Feet;
  navel = record.Navel;
}

CDetailValues CTheDocumentSQL::GetImageDetailFields(const CString& id) { return LoadImageRecord(id).Values; }

_variant_t CTheDocumentSQL::GetImageExtra(const CString& id, const CString& field) {
  // The _variant_t holds its own copy, so the result does not depend on the cached record staying
  // loaded.
  return _variant_t(LoadImageRecord(id).Values.GetValue(field));
}

CDetails CTheDocumentSQL::GetImageDetails(const CString& id) { return LoadImageRecord(id).OwnDetails; }

namespace {
bool ImgHasFlag(const CImageRecord& record, int32_t flag) { return (record.Flags & flag) != 0; }
// The preference is a small number inside the flags, not a bit of its own: preference 2 is
// compared as 2 << 4, which is 32. A record with all the masked bits clear therefore has
// preference 0.
bool ImgHasPreference(const CImageRecord& record, int32_t preference) {
  return (record.Flags & CImageRecord::PreferenceMask) == (preference << 4);
}
}  // namespace

bool CTheDocumentSQL::IsImageDuplicate(const CString& id) {
  return ImgHasFlag(LoadImageRecord(id), CImageRecord::IsDuplicate);
}
bool CTheDocumentSQL::HasNoPicture(const CString& id) { return ImgHasFlag(LoadImageRecord(id), 0x0001); }
bool CTheDocumentSQL::HasThumbnailAlpha(const CString& id) { return ImgHasFlag(LoadImageRecord(id), 0x0800); }
bool CTheDocumentSQL::GetImageOff(const CString& id) {
  return ImgHasFlag(LoadImageRecord(id), CImageRecord::IsOff);
}
bool CTheDocumentSQL::GetImageTagged(const CString& id) {
  return ImgHasFlag(LoadImageRecord(id), CImageRecord::IsTagged);
}
bool CTheDocumentSQL::GetImageInLab(const CString& id) {
  return ImgHasFlag(LoadImageRecord(id), CImageRecord::IsInLab);
}
bool CTheDocumentSQL::GetImagePreference0(const CString& id) {
  return ImgHasPreference(LoadImageRecord(id), 0);
}
bool CTheDocumentSQL::GetImagePreference1(const CString& id) {
  return ImgHasPreference(LoadImageRecord(id), 1);
}
bool CTheDocumentSQL::GetImagePreference2(const CString& id) {
  return ImgHasPreference(LoadImageRecord(id), 2);
}
bool CTheDocumentSQL::GetImagePreference3(const CString& id) {
  return ImgHasPreference(LoadImageRecord(id), 3);
}
bool CTheDocumentSQL::HasImageFileName(const CString& id) {
  return ImgHasFlag(LoadImageRecord(id), CImageRecord::IndexByFileName);
}
bool CTheDocumentSQL::GetImageMaskOn(const CString& id) {
  return ImgHasFlag(LoadImageRecord(id), CImageRecord::MaskOn);
}
bool CTheDocumentSQL::GetImageBackgroundOn(const CString& id) {
  return ImgHasFlag(LoadImageRecord(id), CImageRecord::BackgroundOn);
}

// ----- lists and indexes ---------------------------------------------------------------------

CIdList CTheDocumentSQL::GetAllImages() {
  // A copy of the list, so that appending the second one does not alter the shared list. Images of
  // type -2 come before those of type -1.
  CIdList all = GetImageList(-2).ids;
  const auto& groups = GetImageList(-1).ids;
  all.insert(all.end(), groups.begin(), groups.end());
  return all;
}

CIdList CTheDocumentSQL::GetImagesOfType(int32_t type) { return GetImageList(type).ids; }

bool CTheDocumentSQL::IsValidImageIndex(int index, int32_t type) {
  return index >= 1 && index <= GetImageList(type).GetCount();
}

int CTheDocumentSQL::GetImageIndex(const CString& id) {
  const int32_t type = GetImageType(id);
  // 0 can stand for an unknown image because valid indexes start at 1.
  if (type == 0) return 0;
  return GetImageList(type).Find(CObjectID(id)) + 1;
}

CObjectID CTheDocumentSQL::GetImageAt(int index, int32_t type) {
  const OrderedIdList& list = GetImageList(type);
  // Unlike GetImageIndex, a bad index throws here; callers can ask IsValidImageIndex first. Index
  // 1 reads ids[0].
  if (index < 1 || index > list.GetCount()) throw std::out_of_range("image index");
  return list.ids[size_t(index - 1)];
}

// ----- look-ups ------------------------------------------------------------------------------

CObjectID CTheDocumentSQL::FindImageByGID(const CStringA& gid) {
  auto statement = Prepare("SELECT ImageID FROM Images WHERE JobID=? AND ImageGID=?", 2);
  statement->Bind(0, sql::Value(m_jobId));
  // An empty GID is bound as an empty value. In SQL a comparison with NULL is not true, so the
  // search finds no row, not even one whose GID is NULL.
  statement->Bind(1, gid.IsEmpty() ? sql::Value() : sql::Value(gid));
  return ImgLookupFirstId(*statement);
}

CObjectID CTheDocumentSQL::FindImageByKey(const CString& key) {
  auto statement = Prepare("SELECT ImageID FROM Images WHERE JobID=? AND ImageKey=?", 2);
  statement->Bind(0, sql::Value(m_jobId));
  statement->Bind(1, sql::Value(key));
  return ImgLookupFirstId(*statement);
}

CIdList CTheDocumentSQL::FindImageByFilename(const CString& name, int32_t type) {
  // The parentheses keep the job and type conditions in force for both name columns. The name is
  // bound twice, once for each column.
  auto statement =
      Prepare("SELECT ImageID FROM Images WHERE JobID=? AND (Filename=? OR Name=?) AND Type=?", 4);
  statement->Bind(0, sql::Value(m_jobId));
  statement->Bind(1, sql::Value(name));
  statement->Bind(2, sql::Value(name));
  statement->Bind(3, sql::Value(type));
  CIdList ids;
  // The statement asks for no order, so callers cannot rely on the sequence of the ids. Without a
  // match the list is empty.
  auto rows = statement->Execute();
  while (rows->Next()) ids.push_back(CObjectID(rows->GetText(0)));
  return ids;
}

CObjectID CTheDocumentSQL::FindImageByKeyInAnyJob(const CString& key) {
  // No job condition here: if several jobs hold the same key, which of their images is returned is
  // left to the database.
  auto statement = Prepare("SELECT ImageID FROM Images WHERE ImageKey=?", 1);
  statement->Bind(0, sql::Value(key));
  return ImgLookupFirstId(*statement);
}

int32_t CTheDocumentSQL::GetImageJobID(const CString& id) {
  auto statement = Prepare("SELECT JobID FROM Images WHERE ImageID=?", 1);
  statement->Bind(0, sql::Value(id));
  return docsql::ScalarInt(*statement);
}

// ----- crops and keys ------------------------------------------------------------------------

CCropScale CTheDocumentSQL::GetImageViewCropScale(const CString& id, const CString& view) {
  const CImageRecord& record = LoadImageRecord(id);
  if (view.IsEmpty()) {
    // A copy, so the trim filled in below stays out of the cached record.
    CCropScale own = record.CropScale;
    // The image's own setting wins; the trim of its type stands in only when the image has none
    // and that trim is switched on.
    if (!own.Flag) {
      const CAspectRatios& settings = GetAspectRatios(record.Type);
      if (settings.trimOn) {
        own.Flag = true;
        own.Value1 = settings.trimX;
        own.Value2 = settings.trimY;
      }
    }
    return own;
  }
  const auto& views = record.ViewCropScale.Get();
  auto it = views.find(CObjectID(view));
  // A view without an entry of its own gets a default CCropScale, not the image's crop;
  // GetImageCropScale is what combines the two.
  return it == views.end() ? CCropScale() : it->second;
}

CCropScale CTheDocumentSQL::GetImageCropScale(const CString& id, const CString& view) {
  const CCropScale base = GetImageViewCropScale(id, CString());
  if (view.IsEmpty()) return base;
  const CCropScale v = GetImageViewCropScale(id, view);
  // Offsets add up and scales multiply: a base of 10, 5 at scale 2 with a view of 3, -1 at scale
  // 1.5 gives 13, 4 at scale 3. The base's trim values are not passed on.
  return CCropScale(v.CropX + base.CropX, v.CropY + base.CropY, v.Scale * base.Scale);
}
