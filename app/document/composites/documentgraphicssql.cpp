// Graphics of a database job: one row of Graphics per picture content and job with the draft copy
// of a bitmap or the stored form of a vector; the full bitmap lives in the auxiliary cache when
// the graphic came without a source file, else it is read from that file.
#include <QByteArray>
#include <algorithm>

#include "com/comdef.h"
#include "core/base64.h"
#include "core/bytesstream.h"
#include "core/imagepaths.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/detailsfields.h"
#include "document/graphicrecord.h"
#include "document/masks.h"
#include "document/picturerows.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

using yvoImage::IRaster;

// Holds what has been read of the job's graphics, each part filled on first need: the key list and
// the identifiers in one query each, the records one by one. AddGraphic updates it after storing a
// row, and a job reset discards it whole, so a reference obtained from Graphics() must not be kept
// across a reset.
struct CTheDocumentSQL::GraphicsState {
  std::vector<CObjectID> keys;  // in CObjectID order once sorted
  bool keysLoaded = false;
  bool keysUnsorted = false;
  std::map<CString, CString> ids;  // key to GraphicID
  bool idsLoaded = false;
  // Also holds empty records for keys without a row, so that a miss isn't queried again.
  std::map<CString, CGraphicRecord> records;
  std::unique_ptr<CGraphicRecordCache> draft, full;
};

namespace {

// The draft copy stays within this many bytes at 3 bytes a pixel.
constexpr DWORD kGfxSqlDraftBytes = 0x80000;

// Zero until Graphics() first runs. It is shared by all back ends, so the reset handler is
// registered once and gets the back end concerned as its argument.
int g_graphicsResetHandler = 0;

// Null when the object is null or offers no IRaster, so callers use it both as a conversion and as
// a test.
CComPtr<IRaster> GfxSqlRaster(IUnknown* object) {
  CComPtr<IRaster> raster;
  if (object) object->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&raster));
  return raster;
}

// A null picture gives empty bytes, which GfxSqlBlob turns into NULL. A failed save throws rather
// than returning part of a picture.
QByteArray GfxSqlStreamBytes(IRaster* picture, LONG option) {
  QByteArray bytes;
  if (!picture) return bytes;
  CComPtr<IStream> stream;
  // Attach takes over the new object's reference without adding another. The stream writes into
  // the local array, which must therefore exist as long as the stream is written.
  stream.Attach(new CBytes_IStream(&bytes));
  if (!CTheDocumentSQL::SaveImageToStream(CComPtr<IRaster>(picture), stream, option))
    _com_issue_errorex(E_FAIL, picture, uuidof<IRaster>());
  return bytes;
}

sql::Value GfxSqlBlob(const QByteArray& bytes) {
  return bytes.isEmpty() ? sql::Value() : sql::Value::FromBytes(bytes);
}

// A text cell is taken over byte for byte, without conversion. NULL and other types give empty
// bytes, which callers read as no picture.
QByteArray GfxSqlCellBytes(const sql::Value& cell) {
  if (cell.GetType() == sql::TypeBinary) return cell.m_bytes;
  if (cell.GetType() == sql::TypeText)
    return QByteArray(cell.m_text.text.data(), int(cell.m_text.text.size()));
  return QByteArray();
}

CComPtr<IUnknown> GfxSqlVectorFromCell(const sql::Value& cell) {
  QByteArray bytes = GfxSqlCellBytes(cell);
  if (bytes.isEmpty()) return nullptr;
  CComPtr<IStream> stream;
  stream.Attach(new CBytes_IStream(&bytes));
  return LoadVectorFromStream(stream);
}

// Applies the stored mask: its colour when there is one, else its bitmap.
void GfxSqlApplyMask(IRaster* bitmap, LONG maskColour, IUnknown* maskBitmap) {
  HRESULT hr = S_OK;
  // A colour of -1 means there is none. With neither colour nor mask bitmap, hr stays S_OK and the
  // bitmap is unchanged.
  if (maskColour != -1)
    hr = bitmap->SetTransparentColor(COLORREF(maskColour));
  else if (CComPtr<IRaster> mask = GfxSqlRaster(maskBitmap))
    hr = bitmap->SetMask(mask);
  if (FAILED(hr)) _com_issue_errorex(hr, bitmap, uuidof<IRaster>());
}

// The name's file part first, then the whole name when it differs.
std::vector<CString> GetGraphicSearchNames(const CString& name) {
  // For example, "art/rose.png" gives "rose.png" and then "art/rose.png", while "rose.png" gives
  // one name only.
  std::vector<CString> names{PathGetFileName(name)};
  if (names.front() != name) names.push_back(name);
  return names;
}

}  // namespace

// Gives the state, building it on first use and again after each reset. The draft and full caches
// work on m_graphicCache1 and m_graphicCache2, which belong to the back end, so the reset handler
// must clear those as well as drop the state.
CTheDocumentSQL::GraphicsState& CTheDocumentSQL::Graphics() {
  if (!g_graphicsResetHandler)
    g_graphicsResetHandler = AddJobStateResetHandler([](CTheDocumentSQL& backEnd) {
      backEnd.m_graphics.reset();
      backEnd.m_graphicCache1.Clear();
      backEnd.m_graphicCache2.Clear();
    });
  if (!m_graphics) {
    m_graphics = std::make_shared<GraphicsState>();
    m_graphics->draft = std::make_unique<CGraphicRecordCache>(m_graphicCache1);
    m_graphics->full = std::make_unique<CGraphicRecordCache>(m_graphicCache2);
  }
  return *m_graphics;
}

CString CTheDocumentSQL::MakeGraphicKey(const CGraphic& graphic) { return MakeGraphicContentKey(graphic); }

// Derives the key from the picture's content and its mask, not from any file name. The same
// picture added from two files gets one key, while the same picture with another mask gets a
// different one. A mask bitmap takes precedence over a mask colour.
CString MakeGraphicContentKey(const CGraphic& graphic) {
  CMD5 md5;
  if (graphic.GetKind() == CGraphic::kRaster) {
    HashBitmapRows(GfxSqlRaster(graphic.GetRaster()), md5);
  } else if (graphic.GetKind() == CGraphic::kVector) {
    const std::vector<BYTE> bytes = SaveVectorBytes(graphic.GetVector());
    if (!bytes.empty()) md5.Update(bytes.data(), bytes.size());
  }
  if (CComPtr<IRaster> mask = GfxSqlRaster(graphic.GetMask())) {
    HashBitmapRows(mask, md5);
  } else if (graphic.GetMaskValue() != -1) {
    const DWORD colour = DWORD(graphic.GetMaskValue());
    // Lays the colour out lowest byte first on any machine: 0x00FF8040 is hashed as 40 80 FF 00.
    // Changing this order, or what is hashed, would change the keys under which rows are already
    // stored.
    const BYTE bytes[4] = {BYTE(colour), BYTE(colour >> 8), BYTE(colour >> 16), BYTE(colour >> 24)};
    md5.Update(bytes, 4);
  }
  BYTE digest[16];
  md5.Final(digest);
  return CString(Base64UrlEncode16(digest).GetString());
}

std::vector<CString> CTheDocumentSQL::GetAllGraphics() {
  GraphicsState& state = Graphics();
  if (!state.keysLoaded) {
    auto select = Prepare("SELECT GraphicKey FROM Graphics WHERE JobID=?", 1);
    select->Bind(0, sql::Value(m_jobId));
    auto rows = select->Execute();
    state.keys.clear();
    while (rows->Next()) {
      sql::Value key;
      rows->GetValue(0, &key);
      state.keys.push_back(CObjectID(key.ToString()));
    }
    state.keysLoaded = true;
    state.keysUnsorted = true;
  }
  // Sorting waits until the list is asked for. LoadGraphic's binary search depends on this order,
  // and unique needs equal keys side by side.
  if (state.keysUnsorted) {
    std::sort(state.keys.begin(), state.keys.end());
    state.keys.erase(std::unique(state.keys.begin(), state.keys.end()), state.keys.end());
    state.keysUnsorted = false;
  }
  return std::vector<CString>(state.keys.begin(), state.keys.end());
}

// Stores the graphic under its content key and returns that key. The row gets the reduced bitmap
// or the whole vector; the full bitmap goes to the auxiliary cache only when there is no source.
CString CTheDocumentSQL::AddGraphic(const CGraphic& graphic, const CString* source) {
  const CString key = MakeGraphicKey(graphic);
  const bool withSource = source && !source->IsEmpty();
  CComPtr<IRaster> bitmap =
      graphic.GetKind() == CGraphic::kRaster ? GfxSqlRaster(graphic.GetRaster()) : nullptr;
  QByteArray draft, vector, mask;
  if (bitmap) {
    // The limit of 0x80000 is 524288 bytes, or 174762 pixels at 3 bytes each: 418 by 418 fits, 419
    // by 419 doesn't.
    CComPtr<IRaster> reduced = CreateBitmapV(bitmap, kGfxSqlDraftBytes, true);
    if (!reduced) _com_issue_error(E_POINTER);
    draft = GfxSqlStreamBytes(reduced, 2);
  }
  if (graphic.GetKind() == CGraphic::kVector) {
    const std::vector<BYTE> bytes = SaveVectorBytes(graphic.GetVector());
    vector = QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
  }
  CComPtr<IRaster> maskBitmap = GfxSqlRaster(graphic.GetMask());
  if (maskBitmap) mask = SqlPictureFileBytes(maskBitmap);

  // Eight values are bound, 0 to 7. When the row exists, LAST_INSERT_ID(GraphicID) makes the query
  // below return that row's identifier. Only name and source are then updated: equal keys mean
  // equal content, so the picture columns stay.
  auto insert = Prepare(
      "INSERT INTO Graphics (GraphicKey,JobID,Bitmap,Vector,MaskColor,MaskBitmap,Name,Source) VALUES (?:8) "
      "ON "
      "DUPLICATE KEY UPDATE GraphicID=LAST_INSERT_ID(GraphicID),Name=VALUES(Name),Source=VALUES(Source)");
  insert->Bind(0, sql::Value(key));
  insert->Bind(1, sql::Value(m_jobId));
  insert->Bind(2, GfxSqlBlob(draft));
  insert->Bind(3, GfxSqlBlob(vector));
  // No colour is stored as NULL, which GetGraphicRecord turns back into -1.
  insert->Bind(4, graphic.GetMaskValue() == -1 ? sql::Value() : sql::Value(int32_t(graphic.GetMaskValue())));
  insert->Bind(5, GfxSqlBlob(mask));
  // Empty texts, not NULL, when there is no source.
  insert->Bind(6, withSource ? sql::Value(PathGetFileTitle(*source)) : sql::Value(u""));
  insert->Bind(7, withSource ? sql::Value(*source) : sql::Value(u""));
  insert->Execute();
  sql::Value last;
  // LAST_INSERT_ID() belongs to the connection, so this must follow the insert before another
  // insert runs on it.
  m_server->Execute("SELECT LAST_INSERT_ID()")->GetScalar(last);
  const CString id = last.IsNull() ? CString() : last.ToString();

  GraphicsState& state = Graphics();
  // On a first call this already reads the new row. The key added next is then a duplicate, which
  // the next sort removes.
  GetAllGraphics();
  state.keys.push_back(CObjectID(key));
  state.keysUnsorted = true;
  state.ids[key] = id;
  // A key asked for before it was stored must not keep answering the empty graphic.
  state.records.erase(key);
  // Both cached pictures go too, since their records carry the name that this call may have
  // changed.
  state.draft->Remove(key);
  state.full->Remove(key);

  // With a source, the full picture can be read from its file again. Without one and without the
  // cache, the reduced copy in the row is all that is kept.
  if (!withSource && GetAuxiliaryFlag()) {
    std::unique_ptr<Auxiliary> cache = GetAuxiliary(true, false);
    if (cache) {
      auto replace = cache->Prepare(
          "REPLACE INTO Graphics (ExtGraphicID,Filename,Bitmap,Vector,Mask) VALUES(?,?,?,?,?)");
      // The cache is keyed by GraphicID, not by the content key, which is why the identifier had
      // to be fetched above.
      replace->Bind(0, SqlPictureIdValue(id));
      replace->Bind(1, sql::Value(u""));
      replace->Bind(2, GfxSqlBlob(bitmap ? GfxSqlStreamBytes(bitmap, 0) : QByteArray()));
      replace->Bind(3, GfxSqlBlob(vector));
      replace->Bind(4, GfxSqlBlob(mask));
      replace->Execute();
    }
  }
  return key;
}

// Reads the row's draft bitmap or its vector, with the mask applied, and remembers the result. A
// key without a row gives an empty record.
CGraphicRecord CTheDocumentSQL::GetGraphicRecord(const CString& key) {
  GraphicsState& state = Graphics();
  if (auto found = state.records.find(key); found != state.records.end()) return found->second;
  CGraphicRecord record;
  auto select = m_server->Prepare(
      "SELECT  Bitmap,Vector,MaskColor,MaskBitmap,Source FROM Graphics WHERE JobID=? AND GraphicKey=?", 2);
  select->Bind(0, sql::Value(m_jobId));
  select->Bind(1, sql::Value(key));
  auto rows = select->Execute();
  if (rows->Next()) {
    sql::Value bitmapCell, vectorCell, colourCell, maskCell, sourceCell;
    rows->GetValue(0, &bitmapCell);
    rows->GetValue(1, &vectorCell);
    rows->GetValue(2, &colourCell);
    rows->GetValue(3, &maskCell);
    rows->GetValue(4, &sourceCell);
    CComPtr<IRaster> maskBitmap = SqlPictureFromCell(maskCell);
    record.identity = MakeGraphicIdentity("graphic/", key);
    const LONG maskColour = colourCell.IsNull() ? -1 : LONG(colourCell.ToInt());
    // The bitmap is tried first and the vector only when there is none.
    if (CComPtr<IRaster> bitmap = SqlPictureFromCell(bitmapCell)) {
      GfxSqlApplyMask(bitmap, maskColour, maskBitmap);
      record.graphic = CGraphic(bitmap, CGraphic::Mask{maskColour, maskBitmap}, RECT{});
    } else if (CComPtr<IUnknown> vector = GfxSqlVectorFromCell(vectorCell)) {
      record.graphic = CGraphic(CGraphic::Vector{vector}, RECT{});
    }
    // The record's name is the Source column, not the Name column. GetGraphicFile relies on this,
    // as it resolves the name to a file.
    record.name = sourceCell.IsNull() ? CString() : sourceCell.ToString();
  }
  state.records[key] = record;
  return record;
}

// Reads the full picture from the auxiliary cache. An empty record means that the cache is off,
// can't be had or has no such row, and LoadGraphic then turns to the source file.
CGraphicRecord CTheDocumentSQL::LoadGraphicFromAuxiliary(const CString& key) {
  CGraphicRecord record;
  if (!GetAuxiliaryFlag()) return record;
  GraphicsState& state = Graphics();
  if (!state.idsLoaded) {
    auto select = Prepare("SELECT GraphicKey,GraphicID FROM Graphics WHERE JobID=?", 1);
    select->Bind(0, sql::Value(m_jobId));
    auto rows = select->Execute();
    // emplace leaves identifiers that AddGraphic has already entered untouched.
    for (const auto& [k, id] : SqlPictureKeyMap(*rows)) state.ids.emplace(k, id);
    state.idsLoaded = true;
  }
  const auto id = state.ids.find(key);
  std::unique_ptr<Auxiliary> cache = GetAuxiliary(false, false);
  if (!cache) return record;
  auto select = cache->Prepare("SELECT Bitmap,Vector,Mask FROM Graphics WHERE ExtGraphicID=?");
  select->Bind(0, SqlPictureIdValue(id == state.ids.end() ? CString() : id->second));
  auto rows = select->Execute();
  if (!rows->Next()) return record;
  sql::Value bitmapCell, vectorCell, maskCell;
  rows->GetValue(0, &bitmapCell);
  rows->GetValue(1, &vectorCell);
  rows->GetValue(2, &maskCell);
  record.identity = MakeGraphicIdentity("sql/graphic/aux/", key);
  if (CComPtr<IRaster> bitmap = SqlPictureFromCell(bitmapCell)) {
    // The cache's row has no mask colour, so the colour comes from the main row. The cache's own
    // mask bitmap is used only when there is no colour.
    const CGraphic stored = GetGraphicRecord(key).graphic;
    const LONG maskColour = stored.GetKind() == CGraphic::kRaster ? stored.GetMaskValue() : -1;
    CComPtr<IRaster> mask = maskColour == -1 ? SqlPictureFromCell(maskCell) : nullptr;
    GfxSqlApplyMask(bitmap, maskColour, mask);
    // The graphic carries its mask as well, for engines that draw it themselves.
    record.graphic = CGraphic(bitmap, CGraphic::Mask{maskColour, mask}, RECT{});
  } else if (CComPtr<IUnknown> vector = GfxSqlVectorFromCell(vectorCell)) {
    record.graphic = CGraphic(CGraphic::Vector{vector}, RECT{});
  }
  return record;
}

// Reads the full picture from the file named by the row's Source. It is empty when no source is
// stored or no file is found for it.
CGraphicRecord CTheDocumentSQL::LoadGraphicFromSource(const CString& key) {
  CGraphicRecord record;
  auto select = m_server->Prepare("SELECT  Source FROM Graphics WHERE JOBID=? AND GraphicKey=?", 2);
  select->Bind(0, sql::Value(m_jobId));
  select->Bind(1, sql::Value(key));
  const CString source = docsql::ScalarText(*select);
  if (source.IsEmpty()) return record;
  const CString path = ResolveGraphicSource(source);
  if (path.IsEmpty()) return record;
  record.identity = MakeGraphicIdentity("graphic/file/", path);
  if (CComPtr<IRaster> bitmap = LoadGraphicBitmapFile(path)) {
    // The colour and the mask bitmap both come from the stored row, so that the picture from the
    // file looks like the draft.
    const CGraphic stored = GetGraphicRecord(key).graphic;
    const LONG maskColour = stored.GetKind() == CGraphic::kRaster ? stored.GetMaskValue() : -1;
    GfxSqlApplyMask(bitmap, maskColour, stored.GetMask());
    record.graphic = CGraphic(bitmap, CGraphic::Mask{maskColour, stored.GetMask()}, RECT{});
  } else if (CComPtr<IUnknown> vector = LoadGraphicVectorFile(path)) {
    record.graphic = CGraphic(CGraphic::Vector{vector}, RECT{});
  }
  return record;
}

// Answers for the job's own keys and leaves other names to the base class. A full picture is
// sought in the auxiliary cache, then in the source file, then in the draft, and the result is
// cached whichever of them supplied it.
CGraphicRecord CTheDocumentSQL::LoadGraphic(const CString& name, bool full) {
  GetAllGraphics();
  GraphicsState& state = Graphics();
  if (!std::binary_search(state.keys.begin(), state.keys.end(), CObjectID(name)))
    return CTheDocumentImpl::LoadGraphic(name, full);
  CGraphicRecordCache& cache = full ? *state.full : *state.draft;
  if (!cache.Contains(name)) {
    if (full) {
      CGraphicRecord record = LoadGraphicFromAuxiliary(name);
      if (record.graphic.GetKind() == CGraphic::kEmpty) record = LoadGraphicFromSource(name);
      const CGraphicRecord stored = GetGraphicRecord(name);
      // Without the cache's copy or the source file the stored draft still shows the picture.
      if (record.graphic.GetKind() == CGraphic::kEmpty) record = stored;
      // The two full loaders set no name, so name and path are taken from the row's record.
      record.name = stored.name;
      record.path = stored.path;
      cache.Set(name, record);
    } else {
      cache.Set(name, GetGraphicRecord(name));
    }
  }
  return cache.Get(name);
}

CString CTheDocumentSQL::GetGraphicName(const CString& key) { return GetGraphicRecord(key).name; }

CString CTheDocumentSQL::GetGraphicFile(const CString& key) {
  return ResolveGraphicSource(GetGraphicName(key));
}

// Looks in the job's places first and falls back on FindImageFile. An empty result means that no
// file was found.
CString CTheDocumentSQL::ResolveGraphicSource(const CString& name) {
  if (name.IsEmpty()) return CString();
  const CString path = GetGraphicPath(name);
  return path.IsEmpty() ? FindImageFile(name) : path;
}

CString CTheDocumentSQL::GetGraphicPath(const CString& name) {
  if (name.IsEmpty()) return CString();
  // An absolute path that leads to no file isn't given up: its names are still looked for in the
  // job's folders.
  if (IsAbsolutePath(name)) {
    const CString found = FindGraphicFileNoCase(name);
    if (!found.IsEmpty()) return found;
  }
  const std::vector<CString> candidates = GetGraphicSearchNames(name);
  // The folder counts before the form of the name. With folders A and B, "art/rose.png" is tried
  // as A/rose.png, A/art/rose.png, B/rose.png and B/art/rose.png.
  for (const CString& folder : GetJobFolders(1))
    for (const CString& candidate : candidates) {
      const CString found = FindGraphicFileNoCase(JoinPath(folder, candidate));
      if (!found.IsEmpty()) return found;
    }
  return CString();
}

void CTheDocumentSQL::ApplyGraphicFieldDefault(const CString& field, const CString& fileName) {
  // Calls the base class directly, because the argument is a file name and not one of the job's
  // keys. If nothing can be loaded, the field is left as it is.
  const CGraphicRecord loaded = CTheDocumentImpl::LoadGraphic(fileName, true);
  if (loaded.graphic.GetKind() == CGraphic::kEmpty) return;
  // Passing the file name as the source keeps the full bitmap out of the auxiliary cache. The
  // field then receives the content key, not the file name.
  const CString key = AddGraphic(loaded.graphic, &fileName);
  SetJobExtra(field, _variant_t(key.GetString()));
}
