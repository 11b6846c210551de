// Pictures and the auxiliary image cache of the job-database back end: the imaging engine's
// rasters to and from blobs, and the cache file or companion database with its image sizes.
#include "com/combase.h"
#include "com/comdef.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/thedocumentsql.h"
#include "imaging/yvoimage.h"
#include "win32/files.h"

// ---- pictures -------------------------------------------------------------------------------

CComPtr<yvoImage::IRaster> CTheDocumentSQL::LoadBitmapFromStream(IStream* stream) {
  STATSTG stat{};
  // A null stream, a failed Stat and a zero length all answer null, so a record without a picture
  // is not an error here. STATFLAG_NONAME keeps Stat from allocating a name that would have to be
  // freed.
  if (!stream || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0) return nullptr;
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown, (void**)&unknown);
  // OleRun puts the object in the running state before its raster interface is asked for.
  if (SUCCEEDED(hr)) hr = OleRun(unknown);
  if (FAILED(hr) || !unknown)
    throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
  CComPtr<yvoImage::IRaster> raster;
  hr = unknown->QueryInterface(yvoImage::IID_IRaster, (void**)&raster);
  // A missing interface is reported like a failed creation, as CMyException; other query failures
  // leave through _com_issue_error, so a caller meets two kinds of exception.
  if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !raster))
    throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<yvoImage::IRasterEx> ex;
  hr = raster->QueryInterface(yvoImage::IID_IRasterEx, (void**)&ex);
  if (FAILED(hr)) _com_issue_error(hr);
  // Bytes the engine cannot load give null instead of an exception, the same answer as for an
  // empty stream.
  if (FAILED(ex->LoadStream(stream, 0))) return nullptr;
  return raster;
}

bool CTheDocumentSQL::SaveImageToStream(CComPtr<yvoImage::IRaster> image, IStream* stream, LONG) {
  if (!image) return false;
  CComPtr<yvoImage::IRasterEx> ex;
  if (FAILED(image->QueryInterface(yvoImage::IID_IRasterEx, (void**)&ex))) return false;
  return SUCCEEDED(ex->WriteStream(stream, yvoImage::kFormatJpeg));
}

// Has the engine write a file, then copies that file to the sink; false when any step fails.
bool CTheDocumentSQL::SaveImageThroughTempFile(CComPtr<yvoImage::IRaster> image, IStream* sink) {
  if (!image) return false;
  CComPtr<yvoImage::IRasterEx> ex;
  if (FAILED(image->QueryInterface(yvoImage::IID_IRasterEx, (void**)&ex))) return false;
  CString temp;
  if (!MakeTempFileName(CString(), u"~vm", 0, temp)) return false;
  _bstr_t name(temp.GetString());
  const bool saved = SUCCEEDED(ex->WriteFile(name.GetBSTR(), yvoImage::kFormatJpegFile));
  // The sink is not touched unless the engine wrote the file.
  const bool ok = saved && WriteFileToSink(temp, sink);
  // The name is deleted after a failed write too, since a partial file may be there.
  DeleteFileW(temp.GetString());
  return ok;
}

// ---- auxiliary image cache ------------------------------------------------------------------

CString CTheDocumentSQL::GetCompanionDatabaseName() const {
  return CompanionDatabaseName(m_server->GetDatabaseName());
}

// Replaces the cache's rows for one type with the sizes held by the job database and builds the
// in-memory list from the same rows, so the two agree when it returns.
void CTheDocumentSQL::RefillImageSizes(Auxiliary& cache, int16_t imageType, uint32_t subSampleId) {
  SizeList& sizes = m_imageSizes[imageType];
  sizes.clear();
  // An embedded cache has no JobID column; the companion database keeps several jobs in one table,
  // so each statement there must also filter on or store the job.
  const bool embedded = cache.IsEmbedded();
  {
    // A delete that finds nothing still locks the gap where the rows would be, and two jobs
    // filling their sizes at once then deadlock on their inserts: delete only what is there.
    auto present = cache.Prepare(embedded ? "SELECT 1 FROM ImageSizes WHERE Type=? LIMIT 1"
                                          : "SELECT 1 FROM ImageSizes WHERE Type=? AND JobID=? LIMIT 1");
    present->Bind(0, sql::Value(imageType));
    if (!embedded) present->Bind(1, sql::Value(m_jobId));
    if (present->Execute()->Next()) {
      auto erase = cache.Prepare(embedded ? "DELETE FROM ImageSizes WHERE Type=?"
                                          : "DELETE FROM ImageSizes WHERE Type=? AND JobID=?");
      erase->Bind(0, sql::Value(imageType));
      if (!embedded) erase->Bind(1, sql::Value(m_jobId));
      erase->Execute();
    }
  }
  std::unique_ptr<sql::PreparedStmt> select;
  // Zero means no particular subsample: the one marked default for the type is taken, and the
  // lowest identifier breaks ties. With 7 unmarked and 9 and 12 marked, 9 is chosen.
  if (subSampleId) {
    select =
        m_server->Prepare("SELECT Size,Quality FROM SubSampleSizes WHERE SubSampleID=? ORDER BY Size", 1);
    select->Bind(0, sql::Value::FromUI4(subSampleId));
  } else {
    select = m_server->Prepare(
        "SELECT Size,Quality FROM SubSampleSizes WHERE SubSampleID=(SELECT SubSampleID FROM SubSamples WHERE "
        "Type=? "
        "ORDER BY IsDefault DESC,SubSampleID LIMIT 1) ORDER BY Size",
        1);
    select->Bind(0, sql::Value(imageType));
  }
  auto rows = select->Execute();
  auto insert = cache.Prepare(embedded ? "INSERT INTO ImageSizes (      Type,Size,Quality) VALUES (  ?,?,?)"
                                       : "INSERT INTO ImageSizes (JobID,Type,Size,Quality) VALUES (?,?,?,?)");
  while (rows->Next()) {
    sql::Value size, quality;
    rows->GetValue(0, &size);
    rows->GetValue(1, &quality);
    // Positions restart for each row. Type is bound at 0 in an embedded cache and at 1 otherwise,
    // after JobID, matching the column order of the insert.
    int index = 0;
    if (!embedded) insert->Bind(index++, sql::Value(m_jobId));
    insert->Bind(index++, sql::Value(imageType));
    insert->Bind(index++, size);
    insert->Bind(index++, quality);
    insert->Execute();
    sizes.emplace_back(size.ToInt(), quality.ToInt());
  }
}

bool CTheDocumentSQL::CreateAuxiliary(const CString& name, const CString& path, uint32_t subSampleId) {
  // Filling clears and rebuilds lists in m_imageSizes as it goes, so a copy is kept to put back if
  // the cache cannot be completed.
  const auto savedSizes = m_imageSizes;
  auto fill = [&](Auxiliary& cache) {
    // The caller's subsample applies to the default type alone; -2 and -1 are filled from their
    // own defaults unless already done. A default type of -1 gives -1, then -2; a default type of
    // 3 gives 3, -2, -1.
    const int16_t first = int16_t(GetDefaultSubSampleType());
    RefillImageSizes(cache, first, subSampleId);
    if (first != -2) RefillImageSizes(cache, -2, 0);
    if (first != -1) RefillImageSizes(cache, -1, 0);
  };
  try {
    if (name.IsEmpty()) {
      MysqlAuxiliary cache(m_server, GetCompanionDatabaseName());
      fill(cache);
    } else {
      CreateFolderPath(PathGetFolder(path));
      if (!CreateSqliteAuxiliaryFile(path, [&](SqliteAuxiliary& cache) { fill(cache); })) {
        m_imageSizes = savedSizes;
        return false;
      }
    }
  } catch (...) {
    m_imageSizes = savedSizes;
    throw;
  }
  // Set only once filling has succeeded, so a failed attempt leaves the previous cache selected.
  m_auxiliaryName = name;
  m_auxiliaryPath = name.IsEmpty() ? CString() : path;
  m_auxiliaryAvailable = true;
  return true;
}

bool CTheDocumentSQL::OpenAuxiliary(const CString& name, const CString& path) {
  std::unique_ptr<Auxiliary> cache;
  if (name.IsEmpty())
    cache = std::make_unique<MysqlAuxiliary>(m_server, GetCompanionDatabaseName());
  else
    cache = OpenSqliteAuxiliary(path, false, false);
  // Nothing has been changed yet when the cache file cannot be opened.
  if (!cache) return false;
  const bool embedded = cache->IsEmbedded();
  for (int16_t type : {int16_t(-2), int16_t(-1)}) {
    auto statement = cache->Prepare(
        embedded ? "SELECT Size,Quality FROM ImageSizes WHERE Type=?             ORDER By Size"
                 : "SELECT Size,Quality FROM ImageSizes WHERE Type=? AND JobID=? ORDER By Size");
    statement->Bind(0, sql::Value(type));
    if (!embedded) statement->Bind(1, sql::Value(m_jobId));
    auto rows = statement->Execute();
    SizeList& sizes = m_imageSizes[type];
    while (rows->Next()) sizes.emplace_back(rows->GetInt(0), rows->GetInt(1));
  }
  // The empty name is what later tells GetAuxiliary to use the companion database, so no path is
  // kept with it.
  m_auxiliaryName = name;
  m_auxiliaryPath = name.IsEmpty() ? CString() : path;
  m_auxiliaryAvailable = true;
  return true;
}

// Null until CreateAuxiliary or OpenAuxiliary has succeeded; after that each call makes a new
// object that the caller owns. Both flags matter for a cache file only and are ignored for the
// companion database.
std::unique_ptr<CTheDocumentSQL::Auxiliary> CTheDocumentSQL::GetAuxiliary(bool writable, bool mayCreate) {
  if (!m_auxiliaryAvailable) return nullptr;
  if (m_auxiliaryName.IsEmpty())
    return std::make_unique<MysqlAuxiliary>(m_server, GetCompanionDatabaseName());
  return OpenSqliteAuxiliary(m_auxiliaryPath, writable, mayCreate);
}
