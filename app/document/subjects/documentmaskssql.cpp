// Masks of a database job: one row of Masks per picture content and job, holding the reduced
// picture; the full picture lives in the auxiliary cache when the job has one.
#include <QByteArray>

#include "com/comdef.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/masks.h"
#include "document/picturerows.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

using yvoImage::IRaster;

// The key map is read whole for the job, the records one by one as masks are asked for.
struct CTheDocumentSQL::MasksState {
  std::map<CString, CString> keys;  // key to mask id
  bool keysLoaded = false;
  // Holds just records whose picture was read or made; LoadMask relies on this when it returns an
  // entry unchecked.
  std::map<CObjectID, MaskRecord> records;
};

namespace {

// A reduced mask stays within this many pixels, one byte each.
constexpr DWORD kMaskReducedPixels = 0x20000;

// Zero means the reset handler is not registered yet. One registration serves all documents, since
// the handler is given the document it has to clear.
int g_masksResetHandler = 0;

}  // namespace

// Made on first use; a reset of the job state drops it with both picture caches.
CTheDocumentSQL::MasksState& CTheDocumentSQL::Masks() {
  if (!g_masksResetHandler)
    g_masksResetHandler = AddJobStateResetHandler([](CTheDocumentSQL& backEnd) {
      backEnd.m_masks.reset();
      backEnd.m_maskCache1.Clear();
      backEnd.m_maskCache2.Clear();
    });
  // Made anew after a reset, so a reference from an earlier call must not be kept across one.
  if (!m_masks) m_masks = std::make_shared<MasksState>();
  return *m_masks;
}

std::map<CString, CString> CTheDocumentSQL::GetMaskKeys() {
  MasksState& masks = Masks();
  if (!masks.keysLoaded) {
    auto statement = Prepare("SELECT MaskKey,MaskID FROM Masks WHERE JobID=?", 1);
    statement->Bind(0, sql::Value(m_jobId));
    auto rows = statement->Execute();
    for (const auto& [key, id] : SqlPictureKeyMap(*rows)) masks.keys[key] = id;
    // Set only after all rows are in, so a query that throws is tried again on the next call.
    masks.keysLoaded = true;
  }
  return masks.keys;
}

// Finds the mask by the content of its picture: a picture the job already has returns the existing
// id, and the new file name is not stored. Otherwise the row, the caches and, if there is one, the
// auxiliary cache are filled in turn.
CString CTheDocumentSQL::AddMask(IRaster* picture, const CString& fileName) {
  if (!picture) _com_issue_error(E_POINTER);
  const CString key(ComputeBitmapKey(picture).GetString());
  const std::map<CString, CString> known = GetMaskKeys();
  if (auto found = known.find(key); found != known.end()) return found->second;

  // The limit is 131072 pixels, for example 512 by 256; a larger picture keeps its full size only
  // in the auxiliary cache.
  CComPtr<IRaster> reduced = MakeGreyBitmapWithinBudget(CComPtr<IRaster>(picture), kMaskReducedPixels, true);
  const QByteArray reducedBytes = SqlPictureFileBytes(reduced);
  // Another session may have added the same key since the map was read. LAST_INSERT_ID(MaskID)
  // then makes the existing row's id the one that the SELECT below returns, instead of the insert
  // failing on the duplicate.
  auto insert = Prepare(
      "INSERT INTO Masks (MaskKey,JobID,Image,Code) VALUES (?:4) ON DUPLICATE KEY UPDATE "
      "MaskID=LAST_INSERT_ID(MaskID)");
  insert->Bind(0, sql::Value(key));
  insert->Bind(1, sql::Value(m_jobId));
  insert->Bind(2, reducedBytes.isEmpty() ? sql::Value() : sql::Value::FromBytes(reducedBytes));
  insert->Bind(3, sql::Value(fileName));
  insert->Execute();
  sql::Value last;
  // The value belongs to the connection, so no other insert may run on it between the two
  // statements.
  m_server->Execute("SELECT LAST_INSERT_ID()")->GetScalar(last);
  const CString id = last.IsNull() ? CString() : last.ToString();

  MasksState& masks = Masks();
  masks.keys[key] = id;
  // The cached picture is the reduced one, the same as LoadMask would read from the row.
  masks.records[CObjectID(id)] = MaskRecord{reduced, fileName, key};

  if (GetAuxiliaryFlag()) {
    std::unique_ptr<Auxiliary> cache = GetAuxiliary(true, false);
    if (cache)
      SqlPictureAuxiliaryWrite(*cache, "Masks", "ExtMaskID", id, PathGetFileName(fileName),
                               SqlPictureFileBytes(picture));
  }
  return id;
}

CTheDocumentSQL::MaskRecord CTheDocumentSQL::LoadMask(const CString& mask, bool withoutPicture) {
  MasksState& masks = Masks();
  if (auto found = masks.records.find(CObjectID(mask)); found != masks.records.end()) return found->second;
  // Selecting NULL in place of Image keeps the column positions the same while the picture bytes
  // are not sent.
  auto statement = m_server->Prepare(withoutPicture ? "SELECT NULL,Code,MaskKey FROM Masks WHERE MaskID=?"
                                                    : "SELECT Image,Code,MaskKey FROM Masks WHERE MaskID=?",
                                     1);
  statement->Bind(0, SqlPictureIdValue(mask));
  auto rows = statement->Execute();
  MaskRecord record;
  if (rows->Next()) {
    sql::Value image, code, key;
    rows->GetValue(0, &image);
    rows->GetValue(1, &code);
    rows->GetValue(2, &key);
    record.code = code.IsNull() ? CString() : code.ToString();
    record.key = key.IsNull() ? CString() : key.ToString();
    if (!withoutPicture)
      record.picture = SqlPictureFromCellOrTell(*this, image, u"Image", u"mask",
                                                record.code.IsEmpty() ? mask : record.code);
  }
  // Not cached: GetMaskImage would take the entry as complete and find no picture in it.
  if (withoutPicture) return record;
  masks.records[CObjectID(mask)] = record;
  return record;
}

// The orientation counts quarter turns from 0 to 3; other values are treated as 0. Reduced and
// full pictures have separate caches, keyed by mask and orientation.
CComPtr<IRaster> CTheDocumentSQL::GetMaskImage(const CString& mask, int orientation, bool full) {
  if (orientation < 0 || orientation > 3) orientation = 0;
  CMaskImageCache& cache = GetMaskImageCache(full ? 1 : 0);
  // Asked apart from the fetch because a null picture is handed to the cache as well, so null
  // alone does not tell a miss.
  if (cache.Contains(mask, orientation)) return PictureCacheGet(cache, mask, orientation);
  CComPtr<IRaster> picture;
  if (full) {
    // There is no fallback to the reduced picture: without an auxiliary cache the full picture is
    // null.
    if (GetAuxiliaryFlag()) {
      std::unique_ptr<Auxiliary> aux = GetAuxiliary(false, false);
      if (aux) picture = SqlPictureAuxiliaryRead(*aux, "Masks", "ExtMaskID", mask);
    }
  } else {
    picture = LoadMask(mask, false).picture;
  }
  if (picture && orientation != 0) {
    // The record keeps its own picture; the turn is made on a copy.
    CComPtr<IRaster> turned = CreateBitmapV(picture, 0, true);
    if (!turned) _com_issue_error(E_POINTER);
    // One step is a quarter of a turn, so orientation 3 gives 0.75.
    HRESULT hr = turned->Rotate(float(orientation) * 0.25f);
    if (FAILED(hr)) _com_issue_errorex(hr, turned, uuidof<IRaster>());
    picture = turned;
  }
  PictureCachePut(cache, mask, orientation, picture);
  return picture;
}

// Leaves the picture out of the query, so a list of codes can be built without loading images.
CString CTheDocumentSQL::GetMaskCode(const CString& mask) { return LoadMask(mask, true).code; }

// Asks the database on each call, which also does the sorting by Code.
CIdList CTheDocumentSQL::GetAllMasks() {
  CIdList ids;
  auto statement = Prepare("SELECT MaskID FROM Masks WHERE JobID=? ORDER BY Code", 1);
  statement->Bind(0, sql::Value(m_jobId));
  auto rows = statement->Execute();
  while (rows->Next()) {
    sql::Value id;
    rows->GetValue(0, &id);
    ids.push_back(CObjectID(id.ToString()));
  }
  return ids;
}
