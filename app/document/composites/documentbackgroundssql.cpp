// Backgrounds of a database job: one row of Backgrounds per picture content and job, holding a
// reduced picture; the full picture lives in the auxiliary cache when the job has one, else it is
// read from the background's file.
#include <QByteArray>

#include "com/comdef.h"
#include "com/streams.h"
#include "core/bytesstream.h"
#include "core/imagepaths.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/masks.h"
#include "document/picturerows.h"
#include "document/runningraster.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"
#include "win32/files.h"

using yvoImage::IRaster;

// The key map is fetched as a whole when keysStale is set. Records are added one by one, by
// background id, and hold the reduced picture.
struct CTheDocumentSQL::BackgroundsState {
  std::map<CString, CString> keys;  // key to background id
  bool keysStale = true;
  std::map<CString, CBackgroundInfo> records;
};

namespace {

// The reduced copy stays within this many bytes at 3 bytes a pixel.
constexpr DWORD kBackgroundReducedBytes = 0x80000;

// Zero until the reset handler has been registered.
int g_backgroundsResetHandler = 0;

// The picture in the engine's file form. A picture that cannot be saved must not leave a row
// behind that names nothing, so the failure is raised.
QByteArray BgSqlFileBytes(IRaster* picture, int line) {
  QByteArray bytes = SqlPictureFileBytes(picture);
  // The caller passes its own line number, so the exception names the place where the picture was
  // needed.
  if (bytes.isEmpty()) throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, line);
  return bytes;
}

CString BgSqlText(const sql::Value& value) { return value.IsNull() ? CString() : value.ToString(); }

// Returns a raster or throws. Success without an object counts as a failure too.
CComPtr<IRaster> BgSqlNewRaster() {
  CComPtr<IRaster> raster;
  if (FAILED(QueryRunningRaster(raster)) || !raster) _com_issue_error(E_POINTER);
  return raster;
}

// Mode 0 asks only whether the path exists, not whether it can be read.
bool BgSqlFileExists(const CString& path) { return !path.IsEmpty() && _waccess(path.GetString(), 0) == 0; }

}  // namespace

// Made on first use; a reset of the job state drops it with both picture caches.
CTheDocumentSQL::BackgroundsState& CTheDocumentSQL::Backgrounds() {
  if (!g_backgroundsResetHandler)
    g_backgroundsResetHandler = AddJobStateResetHandler([](CTheDocumentSQL& backEnd) {
      backEnd.m_backgrounds.reset();
      backEnd.m_backgroundCache1.Clear();
      backEnd.m_backgroundCache2.Clear();
    });
  if (!m_backgrounds) m_backgrounds = std::make_shared<BackgroundsState>();
  return *m_backgrounds;
}

// Stores ready-made image bytes together with their source path. If the insert meets a unique key,
// the update only sets LAST_INSERT_ID to the id of the existing row, so the caller gets a usable
// id either way, and that row keeps its old image, code and source.
CString CTheDocumentSQL::AddBackground(const CString& key, const CString& code, const CString& source,
                                       const std::vector<BYTE>& image) {
  auto insert = Prepare(
      "INSERT INTO Backgrounds (BackgroundKey,JobID,Image,Code,Source) VALUES (?:5) ON DUPLICATE KEY UPDATE "
      "BackgroundID=LAST_INSERT_ID(BackgroundID)");
  insert->Bind(0, sql::Value(key));
  insert->Bind(1, sql::Value(m_jobId));
  insert->Bind(
      2, sql::Value::FromBytes(QByteArray(reinterpret_cast<const char*>(image.data()), int(image.size()))));
  insert->Bind(3, sql::Value(code));
  insert->Bind(4, sql::Value(source));
  insert->Execute();
  return GetLastInsertIdText();
}

// Reads the job's keys once and answers from memory afterwards. The caller gets its own copy, so
// AddBackgroundImage has to enter a new key in the state itself.
std::map<CString, CString> CTheDocumentSQL::GetBackgroundKeyCache() {
  BackgroundsState& state = Backgrounds();
  if (state.keysStale) {
    state.keys = GetBackgroundKeys();
    state.keysStale = false;
  }
  return state.keys;
}

// Adds a picture once per content key and returns its id. The reduced form goes into the table;
// the full form goes into the auxiliary cache if the job has one.
CString CTheDocumentSQL::AddBackgroundImage(IRaster* picture, const CString& code, const CString* key) {
  // Without a key from the caller, the key is computed from the picture, so the same picture added
  // twice leads to the same row.
  const CString contentKey = key ? *key : CString(ComputeBitmapKey(picture).GetString());
  const std::map<CString, CString> known = GetBackgroundKeyCache();
  // For a known key nothing is written, and the code passed in is not used.
  if (auto found = known.find(contentKey); found != known.end()) return found->second;

  // Every picture is made before anything is written: a failed save stores nothing.
  CComPtr<IRaster> reduced = CreateBitmapV(picture, kBackgroundReducedBytes, true);
  if (!reduced) throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
  const QByteArray reducedBytes = BgSqlFileBytes(reduced, __LINE__);
  const bool withAuxiliary = GetAuxiliaryFlag();
  QByteArray fullBytes;
  // The full picture is encoded before the insert as well, so a failure here still leaves no row.
  if (withAuxiliary) fullBytes = BgSqlFileBytes(picture, __LINE__);

  auto insert = Prepare(
      "INSERT INTO Backgrounds (BackgroundKey,JobID,Image,Code) VALUES (?:4) ON DUPLICATE KEY UPDATE "
      "BackgroundID=LAST_INSERT_ID(BackgroundID)");
  insert->Bind(0, sql::Value(contentKey));
  insert->Bind(1, sql::Value(m_jobId));
  insert->Bind(2, sql::Value::FromBytes(reducedBytes));
  insert->Bind(3, sql::Value(code));
  insert->Execute();
  const CString id = GetLastInsertIdText();

  // Memory is updated only after the insert has succeeded. From here on the key lookup and
  // GetBackgroundRecord answer for this background without a query.
  BackgroundsState& state = Backgrounds();
  state.keys[contentKey] = id;
  state.records[id] = CBackgroundInfo{reduced, code, contentKey};

  if (withAuxiliary) {
    std::unique_ptr<Auxiliary> cache = GetAuxiliary(true, false);
    if (cache)
      SqlPictureAuxiliaryWrite(*cache, "Backgrounds", "ExtBackgroundID", id, PathGetFileName(code),
                               fullBytes);
  }
  return id;
}

// A record already held is returned whole, with its picture, even if the caller asked for none. An
// unknown id gives an empty record and no error.
CTheDocumentSQL::CBackgroundInfo CTheDocumentSQL::GetBackgroundRecord(const CString& background,
                                                                       bool withoutPicture) {
  BackgroundsState& state = Backgrounds();
  if (auto found = state.records.find(background); found != state.records.end()) return found->second;
  // The NULL column stands in for the image, so that code and key keep positions 1 and 2 in both
  // queries and the picture data is not fetched needlessly.
  auto statement =
      Prepare(withoutPicture ? "SELECT NULL,Code,BackgroundKey FROM Backgrounds WHERE BackgroundID=?"
                             : "SELECT Image,Code,BackgroundKey FROM Backgrounds WHERE BackgroundID=?",
              1);
  statement->Bind(0, SqlPictureIdValue(background));
  auto rows = statement->Execute();
  CBackgroundInfo record;
  if (rows->Next()) {
    sql::Value image, code, key;
    rows->GetValue(0, &image);
    rows->GetValue(1, &code);
    rows->GetValue(2, &key);
    record.code = BgSqlText(code);
    record.key = BgSqlText(key);
    if (!withoutPicture)
      record.picture = SqlPictureFromCellOrTell(*this, image, u"Image", u"background",
                                                record.code.IsEmpty() ? CString(background) : record.code);
  }
  while (rows->Next()) {
  }
  // A record read without its picture must not be kept, or a later request for the picture would
  // find it and get none.
  if (withoutPicture) return record;
  state.records[background] = record;
  return record;
}

// Returns the reduced picture, or null if it cannot be read. A failed read puts nothing in the
// cache, so the next call tries again.
CComPtr<IRaster> CTheDocumentSQL::GetBackgroundImage(const CString& background, int kind) {
  Backgrounds();  // the caches are emptied with the job state from now on
  if (!m_backgroundCache1.Contains(background, 0)) {
    try {
      PictureCachePut(m_backgroundCache1, background, 0, GetBackgroundRecord(background, false).picture);
    } catch (...) {
      // A background that cannot be read shows as none.
    }
  }
  if (!m_backgroundCache1.Contains(background, 0)) return nullptr;
  switch (kind) {
    case 0:
    case 2:
    case 4:
      // Without processing of their own, the stored and the processed forms are one picture.
      return PictureCacheGet(m_backgroundCache1, background, 0);
    default:
      // Other kinds are refused, but only once a picture was found; for a background without one
      // the null above comes first.
      throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
  }
}

// Null tells GetBackgroundBitmap to fall back on the file, whether the job has no auxiliary cache,
// the cache cannot be had or the picture is not in it.
CComPtr<IRaster> CTheDocumentSQL::LoadAuxiliaryBackground(const CString& background) {
  if (!GetAuxiliaryFlag()) return nullptr;
  std::unique_ptr<Auxiliary> cache = GetAuxiliary(false, false);
  if (!cache) return nullptr;
  return SqlPictureAuxiliaryRead(*cache, "Backgrounds", "ExtBackgroundID", background);
}

// Tries the stored source path first, then looks for a file of the same name in the job's folders.
// It returns a loaded raster or throws.
CComPtr<IRaster> CTheDocumentSQL::LoadBackgroundFile(const CString& background) {
  auto statement = Prepare("SELECT  Code,Source FROM Backgrounds WHERE BackgroundID=?", 1);
  statement->Bind(0, SqlPictureIdValue(background));
  auto rows = statement->Execute();
  if (!rows->Next())
    throw CMyException(E_CANNOT_FIND_IMAGE_FILE, "E_CANNOT_FIND_IMAGE_FILE", __FILE__, __LINE__);
  sql::Value codeCell, sourceCell;
  rows->GetValue(0, &codeCell);
  rows->GetValue(1, &sourceCell);
  while (rows->Next()) {
  }
  const CString code = BgSqlText(codeCell), source = BgSqlText(sourceCell);

  CComPtr<IRaster> raster = BgSqlNewRaster();
  raster->Clear(0);
  // If the file is there but does not load, the search goes on in the job folders.
  if (IsAbsolutePath(source) && BgSqlFileExists(source)) {
    _bstr_t path(source.GetString());
    if (SUCCEEDED(raster->LoadFile(path.GetBSTR()))) return raster;
  }
  // Only the file name is kept, with the code standing in for an empty source. A source ending in
  // \sky.jpg, for example, is looked for as sky.jpg in each folder.
  const CString name = PathGetFileName(source.IsEmpty() ? code : source);
  if (!name.IsEmpty()) {
    for (const CString& folder : GetJobFolders(2)) {
      const CString candidate = JoinPath(folder, name);
      if (!BgSqlFileExists(candidate)) continue;
      _bstr_t path(candidate.GetString());
      if (SUCCEEDED(raster->LoadFile(path.GetBSTR()))) return raster;
      // The first folder that holds the file decides: if that file does not load, later folders
      // are not tried.
      throw CMyException(E_CANNOT_OPEN_IMAGE_FILE, "E_CANNOT_OPEN_IMAGE_FILE", __FILE__, __LINE__);
    }
  }
  throw CMyException(E_CANNOT_FIND_IMAGE_FILE, "E_CANNOT_FIND_IMAGE_FILE", __FILE__, __LINE__);
}

// Returns the full picture, unlike GetBackgroundImage. Here a failure reaches the caller as an
// exception and nothing is cached for it.
CComPtr<IRaster> CTheDocumentSQL::GetBackgroundBitmap(const CString& background) {
  Backgrounds();  // the caches are emptied with the job state from now on
  if (!m_backgroundCache2.Contains(background, 0)) {
    CComPtr<IRaster> picture = LoadAuxiliaryBackground(background);
    if (!picture) picture = LoadBackgroundFile(background);
    PictureCachePut(m_backgroundCache2, background, 0, picture);
  }
  return PictureCacheGet(m_backgroundCache2, background, 0);
}

// Runs a query on each call until the record has been loaded with its picture or was added in this
// session.
CString CTheDocumentSQL::GetBackgroundCode(const CString& background) {
  return GetBackgroundRecord(background, true).code;
}

CString CTheDocumentSQL::GetBackgroundKey(const CString& background) {
  return GetBackgroundRecord(background, true).key;
}

CIdList CTheDocumentSQL::GetAllBackgrounds() {
  CIdList ids;
  auto statement = Prepare("SELECT BackgroundID FROM Backgrounds WHERE JobID=? ORDER BY Code", 1);
  statement->Bind(0, sql::Value(m_jobId));
  auto rows = statement->Execute();
  while (rows->Next()) {
    sql::Value id;
    rows->GetValue(0, &id);
    ids.push_back(CObjectID(BgSqlText(id)));
  }
  return ids;
}

// Asks the database directly, not the key map in memory. If no row matches, the id cell stays null
// and the result is built from an empty text.
CObjectID CTheDocumentSQL::FindBackgroundByKey(const CString& key) {
  auto statement = Prepare("SELECT BackgroundID FROM Backgrounds WHERE JobID=? AND BackgroundKey=?", 2);
  statement->Bind(0, sql::Value(m_jobId));
  statement->Bind(1, sql::Value(key));
  auto rows = statement->Execute();
  sql::Value id;
  if (rows->Next()) rows->GetValue(0, &id);
  while (rows->Next()) {
  }
  return CObjectID(BgSqlText(id));
}

// Reads the current job's keys afresh on each call; GetBackgroundKeyCache is the form that
// remembers them.
std::map<CString, CString> CTheDocumentSQL::GetBackgroundKeys() {
  auto statement = Prepare("SELECT BackgroundKey,BackgroundID FROM Backgrounds WHERE JobID=?", 1);
  statement->Bind(0, sql::Value(m_jobId));
  auto rows = statement->Execute();
  return SqlPictureKeyMap(*rows);
}
