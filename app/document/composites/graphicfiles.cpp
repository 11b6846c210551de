// The graphics that both back ends share: a name that is no graphic key of the job is a file in
// the graphics folders, loaded once and kept while its last-write time stays the same.
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "com/comdef.h"
#include "com/streams.h"
#include "core/bytesstream.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "document/graphicrecord.h"
#include "document/runningraster.h"
#include "document/thedocumentimpl.h"
#include "win32/files.h"
#include "win32/wintime.h"

using yvoImage::IRaster;

namespace {

// The order in which a name without its extension is completed.
const char16_t* const kGraphicFileKinds[] = {u"JPG", u"JPEG", u"PNG", u"TIF"};

// Turns the separators round for Qt: Logos\Firm.png becomes Logos/Firm.png. Letter case is left as
// it is.
QString GraphicFileNative(const CString& path) {
  QString native = QString::fromUtf16(path.GetString(), path.GetLength());
  native.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return native;
}

}  // namespace

// Hashes the prefix, the text and an optional flag into a 16-byte identity. Equal arguments give
// equal bytes on every machine, as the byte order is fixed here.
GraphicIdentity MakeGraphicIdentity(const char* prefix, const CString& text, int flag) {
  CMD5 md5;
  // The terminating zero is hashed too, so that prefix and text cannot run together: "a" with "bc"
  // differs from "ab" with "c".
  md5.Update(prefix, std::strlen(prefix) + 1);
  std::vector<BYTE> bytes;
  bytes.reserve(size_t(text.GetLength()) * 2);
  for (int i = 0; i < text.GetLength(); ++i) {
    const char16_t c = text[i];
    // Low byte first, whatever the machine: the letter A goes in as 41 00.
    bytes.push_back(BYTE(c & 0xFF));
    bytes.push_back(BYTE(c >> 8));
  }
  if (!bytes.empty()) md5.Update(bytes.data(), bytes.size());
  // A negative flag adds nothing, while 0 adds four zero bytes, so having no flag and having flag
  // 0 give different identities.
  if (flag >= 0) {
    const BYTE word[4] = {BYTE(flag), 0, 0, 0};
    md5.Update(word, 4);
  }
  GraphicIdentity identity;
  md5.Final(identity.data());
  return identity;
}

// ----- the record caches ------------------------------------------------------------------------

CGraphicRecordCache::CGraphicRecordCache() : m_own(std::make_unique<CGraphicList>(16)), m_list(m_own.get()) {}
// Works on a list owned elsewhere, which must outlive this cache; m_own stays empty.
CGraphicRecordCache::CGraphicRecordCache(CGraphicList& list) : m_list(&list) {}

bool CGraphicRecordCache::Contains(const CString& name) const { return m_list->Contains(name); }

CGraphicRecord CGraphicRecordCache::Get(const CString& name) {
  const CGraphicValue& value = m_list->Get(name);
  CGraphicRecord record{value.graphic, value.text1, value.text2, {}};
  // The list can also be filled directly, without an identity being recorded; such an entry is
  // returned with a zeroed one.
  if (auto found = m_identities.find(name); found != m_identities.end()) record.identity = found->second;
  return record;
}

const FILETIME& CGraphicRecordCache::GetTime(const CString& name) const { return m_list->GetTime(name); }

// The list holds no identities, so they are kept in a map beside it under the same names. The list
// may evict entries when one is added, which is why the map is swept after every Set.
void CGraphicRecordCache::Set(const CString& name, const CGraphicRecord& record, const FILETIME& time) {
  m_list->Set(name, CGraphicValue{record.graphic, record.name, record.path}, time);
  m_identities[name] = record.identity;
  // Entries the list evicted take their identities along.
  for (auto at = m_identities.begin(); at != m_identities.end();)
    at = m_list->Contains(at->first) ? std::next(at) : m_identities.erase(at);
}

void CGraphicRecordCache::Remove(const CString& name) {
  m_list->Remove(name);
  m_identities.erase(name);
}

void CGraphicRecordCache::Clear() {
  m_list->Clear();
  m_identities.clear();
}

// ----- files and engine objects -----------------------------------------------------------------

CString FindGraphicFileNoCase(const CString& path) {
  if (path.IsEmpty()) return CString();
  const QString native = QDir::cleanPath(GraphicFileNative(path));
  const QFileInfo info(native);
  const auto wide = [](const QString& text) {
    return CString(reinterpret_cast<const char16_t*>(text.utf16()));
  };
  // An exact hit avoids reading the folder and wins over names that differ only in case.
  if (info.isFile()) return wide(native);
  const QString name = info.fileName();
  if (name.isEmpty()) return CString();
  // Only the last part of the path is compared without case; the folder itself must be spelled as
  // it is on disk. Of several matches, the first in the listing is taken.
  for (const QString& entry :
       info.dir().entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return wide(info.dir().filePath(entry));
  return CString();
}

CComPtr<IRaster> NewGraphicRaster() {
  CComPtr<IRaster> raster;
  const HRESULT hr = QueryRunningRaster(raster);
  // Callers may use the result without a null test: a missing interface, or success without an
  // object, is raised as E_POINTER, and other failures with their own code.
  if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !raster)) _com_issue_error(E_POINTER);
  if (FAILED(hr)) _com_issue_error(hr);
  return raster;
}

CComPtr<IRaster> LoadGraphicBitmapFile(const CString& path) {
  CComPtr<IRaster> raster = NewGraphicRaster();
  raster->Clear(0);
  const QString native = GraphicFileNative(path);
  const std::u16string text = native.toStdU16String();
  BSTR name = SysAllocStringLen(text.c_str(), UINT(text.size()));
  const HRESULT hr = raster->LoadFile(name);
  SysFreeString(name);
  // Any result but S_OK counts as not a bitmap, including other success codes. LoadGraphic then
  // tries the file as a vector picture.
  if (hr != S_OK) return nullptr;
  return raster;
}

CComPtr<IUnknown> LoadGraphicVectorFile(const CString& path) {
  CComPtr<IStream> stream;
  if (FAILED(SHCreateStreamOnFileW(GraphicFileNative(path).toStdU16String().c_str(), STGM_READ, &stream)))
    return nullptr;
  try {
    return LoadVectorFromStream(stream);
  } catch (const CMyException&) {
    // The engine offers no vector pictures: the file is none.
    return nullptr;
  }
}

CComPtr<IUnknown> LoadVectorFromStream(IStream* stream) {
  // Null means that the stream holds no usable picture; an exception means that the vector object
  // itself could not be created.
  if (!stream) return nullptr;
  STATSTG stat{};
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  // A seek by zero only reports the position. With 100 bytes and position 100 nothing is left to
  // read, so no object is created. If the size or position cannot be had, loading is tried anyway.
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
      SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &at)) && stat.cbSize.QuadPart <= at.QuadPart)
    return nullptr;
  CComPtr<IUnknown> made;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_VectorGraphic, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&made));
  if (SUCCEEDED(hr)) hr = OleRun(made);
  CComPtr<IPersistStream> persist;
  if (SUCCEEDED(hr)) hr = made->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
  if (FAILED(hr) || !persist)
    throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
  if (FAILED(persist->Load(stream))) return nullptr;
  return made;
}

std::vector<BYTE> SaveVectorBytes(IUnknown* vector) {
  std::vector<BYTE> bytes;
  CComPtr<IPersistStream> persist;
  // A null pointer, or an object that cannot be saved to a stream, gives an empty result; only a
  // failing Save throws.
  if (!vector || FAILED(vector->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) ||
      !persist)
    return bytes;
  QByteArray held;
  CComPtr<IStream> stream;
  // Attach takes over the reference the new object starts with, without adding another. The byte
  // array is declared before the stream and so outlives it.
  stream.Attach(new CBytes_IStream(&held));
  const HRESULT hr = persist->Save(stream, FALSE);
  if (FAILED(hr)) _com_issue_errorex(hr, persist, IID_IPersistStream);
  bytes.assign(held.constData(), held.constData() + held.size());
  return bytes;
}

// ----- the interface's file loader --------------------------------------------------------------

CString CTheDocumentImpl::FindGraphicFile(const CString& name) {
  if (name.IsEmpty()) return CString();
  CString path = GetGraphicPath(name);
  if (!path.IsEmpty()) return path;
  // Tried only when the name as given finds nothing: Logo is looked up as Logo.JPG, Logo.JPEG,
  // Logo.PNG and Logo.TIF, and the first hit wins.
  for (const char16_t* kind : kGraphicFileKinds) {
    path = GetGraphicPath(name + u"." + kind);
    if (!path.IsEmpty()) return path;
  }
  return CString();
}

// Creates both caches on first use, then returns the plain list of the one asked for.
CGraphicList& CTheDocumentImpl::GetGraphicCache(bool full) {
  if (!m_graphicFiles) m_graphicFiles = std::make_shared<GraphicFileCaches>();
  return full ? m_graphicFiles->full.List() : m_graphicFiles->draft.List();
}

CGraphicRecord CTheDocumentImpl::LoadGraphic(const CString& name, bool full) {
  const CString path = FindGraphicFile(name);
  if (path.IsEmpty()) return CGraphicRecord();
  FILETIME written{};
  {
    // Opened just to read the last-write time, before the cache is consulted. A file that cannot
    // be opened or timed gives an empty record, even if an earlier copy is cached.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return CGraphicRecord();
    const BOOL timed = GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    if (!timed) return CGraphicRecord();
  }
  // Called for its side effect: it makes sure that m_graphicFiles exists before the next line uses
  // it.
  GetGraphicCache(full);
  CGraphicRecordCache& cache = full ? m_graphicFiles->full : m_graphicFiles->draft;
  // Any difference in time causes a reload, so a file replaced by an older one is noticed too. The
  // key is the name as asked for, so Logo and Logo.JPG are separate entries.
  if (cache.Contains(name) && CompareFileTime(&cache.GetTime(name), &written) == 0) return cache.Get(name);

  CGraphicRecord record;
  // Built from the path alone, so the full and the draft graphic of one file share an identity,
  // and it survives a change of the file's contents.
  record.identity = MakeGraphicIdentity("graphic/", path);
  if (CComPtr<IRaster> bitmap = LoadGraphicBitmapFile(path)) {
    record.graphic = CGraphic(bitmap, RECT{});
  } else if (CComPtr<IUnknown> vector = LoadGraphicVectorFile(path)) {
    record.graphic = CGraphic(CGraphic::Vector{vector}, RECT{});
  } else {
    // A failure is not cached, so the next request tries the file again.
    return CGraphicRecord();
  }
  record.name = name;
  record.path = path;
  cache.Set(name, record, written);
  return record;
}

CGraphic CTheDocumentImpl::LoadGraphic(const CString& keyOrName, bool flag, BYTE digest[16]) {
  CGraphicRecord record = LoadGraphic(keyOrName, flag);
  // The digest is optional; when given, it must have room for all 16 bytes.
  if (digest) std::copy(record.identity.begin(), record.identity.end(), digest);
  return record.graphic;
}

// Stores nothing and answers with an empty key.
CString CTheDocumentImpl::AddGraphic(const CGraphic&, const CString*) { return CString(); }
