// The masks of a job file: one bitmap record per picture content in "@Masks", with the list of
// masks and the links of images to them.
#include "com/comdef.h"
#include "core/archive.h"
#include "core/myexception.h"
#include "document/documentvoj.h"
#include "document/masks.h"
#include "document/picturerows.h"
#include "pages/infosource/graphic.h"

using yvoImage::IRaster;

namespace {

// Failures of the engine carry its own description to the caller.
void MaskCheckEngine(HRESULT hr, IUnknown* object) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<IRaster>());
}

[[noreturn]] void MaskThrowHr(HRESULT hr, int line) { throw CMyException(hr, "hr", __FILE__, line); }

// The dash keeps mask streams apart from "@List" and "@Links" in the same storage, and
// PurgeUnusedMasks recognises masks by it. A mask "ab12" lives in the stream "-ab12".
CString MaskStreamName(const CString& mask) { return CString(u"-") + mask; }

}  // namespace

// The id is computed from the picture's content, so adding the same picture twice gives the same
// id. The second call stores nothing, and the list keeps the file name of the first.
CString CTheDocumentVOJ::AddMask(IRaster* picture, const CString& fileName) {
  if (!picture) _com_issue_error(E_POINTER);
  const CString id(ComputeGraphicKey(CGraphic(picture, RECT{}), DraftSize).GetString());
  // A failure to store the picture reaches the caller, and no id of an unstored mask comes back.
  if (masks.Exists(id)) return id;
  StoreMaskBitmap(id, picture);
  masks.Set(id, CBackgroundValue{fileName, CString(), 0});
  SetModified();
  return id;
}

void CTheDocumentVOJ::StoreMaskBitmap(const CString& mask, IRaster* picture) {
  // The mutex is recursive, so a thread that already holds it can come in here again.
  std::lock_guard<std::recursive_mutex> guard(lock);
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Masks", true);
  WriteBitmapRecordStream(OpenStream(folder, MaskStreamName(mask), true), false, picture, DraftSize);
}

// Gives null when the storage or the mask's stream is absent. Both are probed first because they
// are then opened with false as the last argument, unlike the writing paths.
CComPtr<IRaster> CTheDocumentVOJ::LoadMaskBitmap(const CString& mask, bool full) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!ProbeStorage(storage, u"@Masks")) return nullptr;
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Masks", false);
  const CString name = MaskStreamName(mask);
  if (!ProbeStream(folder, name)) return nullptr;
  CComPtr<IStream> stream = OpenStream(folder, name, false);
  return ReadBitmapRecord(stream, full);
}

CComPtr<IRaster> CTheDocumentVOJ::GetMaskImage(const CString& mask, int orientation, bool full) {
  if (!masks.Exists(mask)) return nullptr;
  // Orientation counts quarter turns from 0 to 3, and any other value is treated as unrotated.
  if (orientation < 0 || orientation > 3) orientation = 0;
  // Full and reduced pictures have separate caches, so a reduced one is never handed to a caller
  // who asked for the full one.
  CMaskImageCache& cache = full ? fullMaskPictures : reducedMaskPictures;
  if (cache.Contains(mask, orientation)) return PictureCacheGet(cache, mask, orientation);
  // An unreadable mask is the caller's failure to report, not a picture without its mask.
  CComPtr<IRaster> picture = LoadMaskBitmap(mask, full);
  // Orientation 1 passes 0.25 and 3 passes 0.75. The picture was just read from the stream, so
  // turning it in place leaves the other cached orientations alone.
  if (picture && orientation != 0) MaskCheckEngine(picture->Rotate(float(orientation) * 0.25f), picture);
  PictureCachePut(cache, mask, orientation, picture);
  return picture;
}

void CTheDocumentVOJ::RemoveMask(const CString& mask) {
  if (!masks.Exists(mask)) return;
  reducedMaskPictures.RemoveMask(mask);
  fullMaskPictures.RemoveMask(mask);
  masks.Remove(mask);
  SetModified();
  std::lock_guard<std::recursive_mutex> guard(lock);
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Masks", true);
  HRESULT hr = folder->DestroyElement(MaskStreamName(mask));
  // A stream that is already missing counts as removed; any other failure is thrown.
  if (FAILED(hr) && hr != STG_E_FILENOTFOUND) MaskThrowHr(hr, __LINE__);
}

// An unknown mask gives an empty string; otherwise this is the file name that AddMask was given.
CString CTheDocumentVOJ::GetMaskCode(const CString& mask) {
  return masks.Exists(mask) ? masks.Lookup(mask).name : CString();
}

CIdList CTheDocumentVOJ::GetAllMasks() {
  CIdList ids;
  for (auto at = masks.GetFirst(); at.IsValid(); at = masks.GetNext(at)) ids.push_back(at.Get().key);
  return ids;
}

void CTheDocumentVOJ::ReadMasks() {
  if (!ProbeStorage(storage, u"@Masks")) return;
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Masks", false);
  if (ProbeStream(folder, u"@List")) {
    CComPtr<IStream> stream = OpenStream(folder, u"@List", false);
    ArchiveStream ar(stream);
    // Only the high byte of the schema is compared: 0x0105 is accepted, 0x0200 is refused.
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    ::ReadMasks(ar, masks);
  }
  // The links are read even when the storage has no "@List" stream.
  ReadLinksOneMany(folder, u"@Links", maskLinks);
}

void CTheDocumentVOJ::WriteMasks() {
  // Purging comes first so that the lists written below no longer name the masks and links it
  // drops.
  PurgeUnusedMasks();
  std::lock_guard<std::recursive_mutex> guard(lock);
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Masks", true);
  WriteListStream(OpenStream(folder, u"@List", true),
                  [&](ArchiveStream& ar) { WriteBackgrounds(ar, masks); });
  WriteListStream(OpenStream(folder, u"@Links", true),
                  [&](ArchiveStream& ar) { WriteObjectLinksOneMany(ar, maskLinks); });
}

void CTheDocumentVOJ::PurgeUnusedMasks() {
  // The images are collected first, because removing a link inside the loop would change the map
  // being walked.
  std::vector<CObjectID> gone;
  for (const auto& [image, mask] : maskLinks.forward)
    if (!IsValidImage(image)) gone.push_back(image);
  for (const CObjectID& image : gone) {
    maskLinks.RemoveKey(image);
    SetModified();
  }
  std::lock_guard<std::recursive_mutex> guard(lock);
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Masks", true);
  // Names first: the storage is changed only once the walk is over.
  std::vector<CString> unused;
  {
    // The inner block releases the enumerator before any element is destroyed.
    CComPtr<IEnumSTATSTG> elements;
    HRESULT hr = folder->EnumElements(0, nullptr, 0, &elements);
    if (FAILED(hr)) MaskThrowHr(hr, __LINE__);
    STATSTG stat{};
    ULONG got = 0;
    while (elements->Next(1, &stat, &got) == S_OK && got == 1) {
      const CString name(stat.pwcsName ? stat.pwcsName : u"");
      // The enumerator allocates the name and the caller must free it, so it is copied into a
      // CString first.
      CoTaskMemFree(stat.pwcsName);
      if (name.GetLength() < 1 || name[0] != u'-') continue;
      const CString mask = name.Mid(1);
      // A mask is kept only while some image links to it, so one that was added but never linked
      // is dropped at the next save.
      if (maskLinks.GetMany(mask).empty()) unused.push_back(mask);
    }
  }
  for (const CString& mask : unused) {
    if (masks.Exists(mask)) masks.Remove(mask);
    HRESULT hr = folder->DestroyElement(MaskStreamName(mask));
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND) MaskThrowHr(hr, __LINE__);
    reducedMaskPictures.RemoveMask(mask);
    fullMaskPictures.RemoveMask(mask);
    SetModified();
  }
}

void CTheDocumentVOJ::ClearMasks() {
  masks.RemoveAll();
  // The list ends up unmodified whatever RemoveAll did to the flag.
  masks.modified = false;
  maskLinks.RemoveAll();
  reducedMaskPictures.Clear();
  fullMaskPictures.Clear();
}

namespace {
// The initialiser runs during static initialisation and hooks load, save and clear into the job
// file topics. The constant exists only to make that call happen.
const bool g_masksTopicRegistered = [] {
  CJobFileTopicHandlers handlers;
  handlers.load = [](CTheDocumentVOJ& doc) { doc.ReadMasks(); };
  handlers.save = [](CTheDocumentVOJ& doc) { doc.WriteMasks(); };
  handlers.clear = [](CTheDocumentVOJ& doc) { doc.ClearMasks(); };
  RegisterJobFileTopic(JOBTOPIC_MASKS, std::move(handlers));
  return true;
}();
}  // namespace
