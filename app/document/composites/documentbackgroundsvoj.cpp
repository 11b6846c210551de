// Backgrounds of a job file: the list and the image links in "@Backgrounds", and one stream of a
// reduced and a full picture per background, named after its key. The key is the digest of the
// picture's stream form, so a picture added twice is one background.
#include <algorithm>

#include "com/comdef.h"
#include "core/archive.h"
#include "core/bytesstream.h"
#include "core/myexception.h"
#include "document/details.h"
#include "document/documentvoj.h"
#include "document/masks.h"
#include "document/picturerows.h"

using yvoImage::IRaster;

namespace {

// The reduced copy stays within this many bytes at 3 bytes a pixel, as in a database job.
constexpr DWORD kBgVojReducedBytes = 0x80000;

CString BgVojStreamName(const CString& background) { return CString(u"-") + background; }

CStringA CalcStreamBitmapKey(IRaster* picture) {
  if (!picture) return CStringA();
  CMD5_IStream* md5 = new CMD5_IStream();
  CComPtr<IStream> hold;
  hold.Attach(md5);
  const HRESULT hr = picture->SaveToStream(md5);
  if (FAILED(hr)) _com_issue_errorex(hr, picture, uuidof<IRaster>());
  const auto sum = md5->GetDigest();
  BYTE digest[16];
  std::copy(sum.begin(), sum.end(), digest);
  return FormatGID(digest);
}

}  // namespace

CString CTheDocumentVOJ::AddBackground(const CString& key, const CString& code, const CString&,
                                       const std::vector<BYTE>& image) {
  CComPtr<IUnknown> made;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&made));
  if (SUCCEEDED(hr)) hr = OleRun(made);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<yvoImage::IRasterEx> raster;
  if (FAILED(made->QueryInterface(uuidof<yvoImage::IRasterEx>(), reinterpret_cast<void**>(&raster))) ||
      !raster)
    return CString();
  raster->Clear(0);
  QByteArray bytes(reinterpret_cast<const char*>(image.data()), int(image.size()));
  CComPtr<IStream> stream;
  stream.Attach(new CBytes_IStream(&bytes));
  if (FAILED(raster->LoadStream(stream, 0))) return CString();
  // The key is taken as given, also an empty one: no content key is made here.
  return AddBackgroundImage(raster, code, &key);
}

CString CTheDocumentVOJ::AddBackgroundImage(IRaster* picture, const CString& code, const CString* key) {
  const CString id = key ? *key : CString(CalcStreamBitmapKey(picture).GetString());
  if (!picture) _com_issue_error(E_POINTER);
  if (!backgrounds.Exists(CObjectID(id))) {
    // A picture that cannot be stored is no background: the failure reaches the caller.
    WriteBackgroundBitmap(id, false, picture);
    removedBackgroundStreams.erase(id);
    backgrounds.Set(CObjectID(id), CBackgroundValue{code, CString(), 0});
    SetModified();
  }
  return id;
}

void CTheDocumentVOJ::WriteBackgroundBitmap(const CString& background, bool withoutFull, IRaster* picture) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Backgrounds", true);
  WriteBitmapRecordStream(OpenStream(folder, BgVojStreamName(background), true), withoutFull, picture,
                          kBgVojReducedBytes);
}

CComPtr<IRaster> CTheDocumentVOJ::ReadBackgroundBitmap(const CString& background, bool full) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const CString name = BgVojStreamName(background);
  CComPtr<IStorage> folder;
  if (ProbeStorage(storage, u"@Backgrounds")) folder = OpenStorage(storage, u"@Backgrounds", true);
  if (!folder || !ProbeStream(folder, name))
    throw CMyException(E_CANNOT_FIND_IMAGE_FILE, "E_CANNOT_FIND_IMAGE_FILE", __FILE__, __LINE__);
  CComPtr<IStream> stream = OpenStream(folder, name, false);
  {
    ArchiveStream ar(stream);
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    ar.Seek(0, STREAM_SEEK_SET);
  }
  CComPtr<IRaster> picture = ReadBitmapRecord(stream, full);
  if (!picture) throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
  return picture;
}

CComPtr<IRaster> CTheDocumentVOJ::GetBackgroundImage(const CString& background, int kind) {
  if (!backgrounds.Exists(CObjectID(background))) return nullptr;
  if (reducedBackgroundPictures.Contains(background, 0)) {
    switch (kind) {
      case 0:
      case 2:
      case 4:
        // Without processing of their own, the stored and the processed forms are one picture.
        return PictureCacheGet(reducedBackgroundPictures, background, 0);
      default:
        throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
    }
  }
  try {
    CComPtr<IRaster> picture = ReadBackgroundBitmap(background, false);
    PictureCachePut(reducedBackgroundPictures, background, 0, picture);
    return picture;
  } catch (...) {
    // A background that cannot be read shows as none.
    return nullptr;
  }
}

CComPtr<IRaster> CTheDocumentVOJ::GetBackgroundBitmap(const CString& background) {
  if (!backgrounds.Exists(CObjectID(background))) return nullptr;
  if (fullBackgroundPictures.Contains(background, 0))
    return PictureCacheGet(fullBackgroundPictures, background, 0);
  CComPtr<IRaster> picture = ReadBackgroundBitmap(background, true);
  PictureCachePut(fullBackgroundPictures, background, 0, picture);
  return picture;
}

void CTheDocumentVOJ::RemoveBackground(const CString& background) {
  if (!backgrounds.Exists(CObjectID(background))) return;
  reducedBackgroundPictures.RemoveMask(background);
  backgrounds.Remove(CObjectID(background));
  // The saved list still names the stream until the job is saved again.
  removedBackgroundStreams.insert(background);
  SetModified();
}

CString CTheDocumentVOJ::GetBackgroundCode(const CString& background) {
  return backgrounds.Exists(CObjectID(background)) ? backgrounds.Lookup(CObjectID(background)).name
                                                   : CString();
}

CIdList CTheDocumentVOJ::GetAllBackgrounds() {
  CIdList ids;
  for (auto at = backgrounds.GetFirst(); at.IsValid(); at = backgrounds.GetNext(at))
    ids.push_back(at.Get().key);
  return ids;
}

CObjectID CTheDocumentVOJ::FindBackgroundByKey(const CString& key) {
  // A key the job does not hold is not found.
  return backgrounds.Exists(CObjectID(key)) ? CObjectID(key) : CObjectID();
}

std::map<CString, CString> CTheDocumentVOJ::GetBackgroundKeys() {
  std::map<CString, CString> keys;
  for (const CObjectID& id : GetAllBackgrounds()) keys[id] = id;
  return keys;
}

void CTheDocumentVOJ::LoadBackgrounds() {
  if (!ProbeStorage(storage, u"@Backgrounds")) return;
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Backgrounds", false);
  if (ProbeStream(folder, u"@List")) {
    CComPtr<IStream> stream = OpenStream(folder, u"@List", false);
    ArchiveStream ar(stream);
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    ReadBackgrounds(ar, backgrounds);
  }
  backgrounds.modified = false;
  ReadLinksOneMany(folder, u"@Links", backgroundLinks);
}

void CTheDocumentVOJ::SaveBackgrounds() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Backgrounds", true);
  WriteListStream(OpenStream(folder, u"@List", true),
                  [&](ArchiveStream& ar) { WriteBackgrounds(ar, backgrounds); });
  WriteListStream(OpenStream(folder, u"@Links", true),
                  [&](ArchiveStream& ar) { WriteObjectLinksOneMany(ar, backgroundLinks); });
  // Only now does no stored list name them.
  for (const CString& background : removedBackgroundStreams) {
    if (backgrounds.Exists(CObjectID(background))) continue;
    const HRESULT hr = folder->DestroyElement(BgVojStreamName(background));
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND) throw CMyException(hr, "hr", __FILE__, __LINE__);
  }
  removedBackgroundStreams.clear();
  backgrounds.modified = false;
}

void CTheDocumentVOJ::ClearBackgrounds() {
  backgrounds.RemoveAll();
  backgrounds.modified = false;
  backgroundLinks.RemoveAll();
  reducedBackgroundPictures.Clear();
  fullBackgroundPictures.Clear();
  removedBackgroundStreams.clear();
}

namespace {
const bool g_backgroundsTopicRegistered = [] {
  CJobFileTopicHandlers handlers;
  handlers.load = [](CTheDocumentVOJ& doc) { doc.LoadBackgrounds(); };
  handlers.save = [](CTheDocumentVOJ& doc) { doc.SaveBackgrounds(); };
  handlers.clear = [](CTheDocumentVOJ& doc) { doc.ClearBackgrounds(); };
  RegisterJobFileTopic(JOBTOPIC_BACKGROUNDS, std::move(handlers));
  return true;
}();
}  // namespace
