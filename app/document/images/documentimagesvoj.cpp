/*
 * Keeps the images of a job file, an OLE structured storage: records in one list per image type,
 * and a sub-storage per image with a draft and, unless the image is linked, a final bitmap. A
 * document owns one topic object, reached through Of, and static initialisation registers its
 * load, save and clear handlers and picture hooks. A property change edits a copy of the record,
 * puts it back, and then tells the cache and listeners where needed. Imports store bitmaps first
 * and the record second. Bitmaps reach the storage at once under the document's lock, the lists
 * when the job is saved.
 */
#include "document/images/documentimagesvoj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "core/archive.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "document/details.h"
#include "document/documentruntime.h"
#include "document/imageevents.h"
#include "document/queues/queuekeys.h"
#include "document/subjectevents.h"
#include "document/thedocument.h"

using yvoImage::IRaster;

namespace {

// The closing zero belongs to the mark. WriteBitmapStream writes these six bytes and
// LoadImageBitmap compares all six, so changing them makes the bitmaps of existing jobs
// unreadable.
constexpr BYTE kBitmapMagic[6] = {'<', 'y', 'v', 'o', '>', 0};
// STGM_CREATE replaces an element that already has the name. Elements inside a compound file have
// to be opened with exclusive sharing, so that flag cannot be relaxed.
constexpr DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr int32_t kImageCacheEntries = 64;

// The line comes from the caller, because __LINE__ written here would name this helper in each
// report.
[[noreturn]] void ThrowHr(HRESULT hr, int line) { throw CMyException(hr, "hr", __FILE__, line); }

// Failures of the imaging engine are raised as COM errors, while storage failures go through
// ThrowHr as CMyException; a handler for one type does not catch the other.
void CheckEngine(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// The leading dash keeps image storages apart from the group's own elements, such as `@List`,
// which begin with an at sign. Compound file element names hold at most 31 characters, so with the
// dash and the one-character endings below an id may have 29.
CString StorageName(const CString& id) { return CString(u"-") + id; }
// Where new bitmaps are built, and where the old ones wait until the new ones stand.
CString PendingName(const CString& id) { return StorageName(id) + u"~"; }
// The ending differs from that of PendingName because the new and the old storage stand side by
// side during a swap.
CString BackupName(const CString& id) { return StorageName(id) + u"="; }

// Both ends belong to the range. A NaN fails the comparisons, so the checked setters refuse it
// too.
bool InRange(double v, double low, double high) { return v >= low && v <= high; }

// Halves round away from zero: 1.237 becomes 123.7, then 124.2, is cut to 124 and gives 1.24;
// -1.237 gives -1.24 in the same way.
double RoundHundredths(double v) { return std::trunc(v * 100.0 + (v < 0 ? -0.5 : 0.5)) / 100.0; }

// Stores the rounded values only when all three are in range.
void SetChecked(CCropScale& cs, double x, double y, double scale) {
  // Rounding comes before the range test, so a scale of 0.146 becomes 0.15 and passes, and a crop
  // of 1.504 passes as 1.5. One value out of range leaves all three old values standing.
  x = RoundHundredths(x);
  y = RoundHundredths(y);
  scale = RoundHundredths(scale);
  if (!InRange(scale, 0.15, 5.0) || !InRange(x, -1.5, 1.5) || !InRange(y, -1.5, 1.5)) return;
  cs.CropX = x;
  cs.CropY = y;
  cs.Scale = scale;
}

// Stores the six sums only when every one is in its range.
void SetChecked(CColorCorrect& cc, const CColorCorrect& delta) {
  // The sums are built in a copy, so a refusal changes nothing. With red at 35, a delta of 10
  // gives 45, over the limit of 40, and the other five changes are dropped with it.
  CColorCorrect sum = cc;
  sum.red += delta.red;
  sum.green += delta.green;
  sum.blue += delta.blue;
  sum.intensity += delta.intensity;
  sum.contrast += delta.contrast;
  sum.saturation += delta.saturation;
  for (int32_t v : {sum.red, sum.green, sum.blue, sum.intensity})
    if (!InRange(v, -40, 40)) return;
  if (!InRange(sum.contrast, -20, 20) || !InRange(sum.saturation, -20, 40)) return;
  cc = sum;
}

void ApplyDefaults(CImageRecord& r) {
  // Crop, colours and chroma key start again from the defaults. Rotation, marks and detail values
  // are not touched, so a record whose picture is replaced keeps them.
  const CDefaultImageSettings& defaults = GetDefaultImageSettings();
  r.CropScale = defaults.CropScale;
  r.ColorCorrect = defaults.ColorCorrect;
  r.ChromaKey = defaults.ChromaKey;
}

CComPtr<IRaster> NewRaster() {
  CComPtr<IRaster> raster;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                reinterpret_cast<void**>(&raster));
  // A failed creation yields null and no exception; the caller chooses the error to raise.
  if (FAILED(hr)) raster.Release();
  return raster;
}

// The record's place in its list: records stand in number order.
int IndexOf(const CImagesList& list, int32_t type, const CImageRecord& record) {
  // A binary search finds the first record whose number is not below the wanted one. For numbers
  // 1, 2, 4 and a record numbered 4 it goes from the range 0-3 to 2-3 and ends at index 2.
  int low = 0, high = list.GetCount(type);
  while (low < high) {
    int mid = (low + high) / 2;
    if (list.GetAt(mid, type).Number < record.Number)
      low = mid + 1;
    else
      high = mid;
  }
  // The id decides, not the number: the scan goes on from the found place in case several records
  // share a number.
  for (int i = low, n = list.GetCount(type); i < n; ++i)
    if (list.GetAt(i, type).ID == record.ID) return i;
  // Reached when the caller's copy has another number than the stored record or the list is out of
  // order; then the whole list is searched by id.
  for (int i = 0, n = list.GetCount(type); i < n; ++i)
    if (list.GetAt(i, type).ID == record.ID) return i;
  throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
}

}  // namespace

// ----- the topic and its job-file handlers ------------------------------------------------------------

CDocumentImagesVOJ::CDocumentImagesVOJ(CTheDocumentVOJ& doc)
    : KeepIndividualImageNumbers(doc.IndexedImages),
      imageMasks(doc.maskLinks),
      imageBackgrounds(doc.GetBackgroundsCache()),
      m_doc(doc),
      m_cache(kImageCacheEntries) {}

CDocumentImagesVOJ& CDocumentImagesVOJ::Of(CTheDocumentVOJ& doc) {
  // The topic is made on first use and owned by the document it refers to. The cast below relies
  // on this slot holding no other class.
  if (!doc.imagesTopic) {
    doc.imagesTopic = std::make_shared<CDocumentImagesVOJ>(doc);
  }
  return *static_cast<CDocumentImagesVOJ*>(doc.imagesTopic.get());
}

void CDocumentImagesVOJ::Register() {
  // The handlers and hooks capture nothing and find their topic through the document they are
  // given, so one registration serves every open job.
  CJobFileTopicHandlers handlers;
  handlers.load = [](CTheDocumentVOJ& doc) {
    CDocumentImagesVOJ& images = Of(doc);
    // The lists have to be in memory first, since the default match table is built from the images
    // they hold.
    images.LoadImagesLists();
    // A job without a stored match table gets one entry per individual image.
    bool stored = false;
    // Each level is probed before it is opened; a missing one at any depth simply leaves `stored`
    // false.
    if (doc.ProbeStorage(doc.storage, u"@Details")) {
      CComPtr<IStorage> details = doc.OpenStorage(doc.storage, u"@Details", false);
      if (doc.ProbeStorage(details, u"@Match")) {
        CComPtr<IStorage> match = doc.OpenStorage(details, u"@Match", false);
        stored = doc.ProbeStream(match, u"@Table");
      }
    }
    if (!stored) doc.BuildDefaultMatchTable();
  };
  handlers.save = [](CTheDocumentVOJ& doc) { Of(doc).SaveImagesLists(); };
  handlers.clear = [](CTheDocumentVOJ& doc) {
    CDocumentImagesVOJ& images = Of(doc);
    images.ClearImages();
    images.imageBackgrounds.RemoveAll();
    // The padding setting belongs to the job being closed. Left on, it would add a byte to the
    // bitmap streams of the next one and shift its reads.
    doc.padBitmaps = false;
  };
  RegisterJobFileTopic(JOBTOPIC_IMAGES, std::move(handlers));
  CTheDocumentVOJ::SetImagesTopicMaker([](CTheDocumentVOJ& doc) -> CJobFileImagesTopic& { return Of(doc); });
  CTheDocumentVOJ::ImagePictureHooks& hooks = CTheDocumentVOJ::PictureHooks();
  hooks.filePath = [](CTheDocumentVOJ& doc, const CString& id) { return Of(doc).GetImageFilePath(id); };
  hooks.findFile = [](CTheDocumentVOJ& doc, const CString& name) { return Of(doc).FindImageFile(name); };
  hooks.check = [](CTheDocumentVOJ& doc, const CString& id) { return Of(doc).CheckImageFile(id); };
  hooks.cached = [](CTheDocumentVOJ& doc, const CString& id, int kind) {
    return Of(doc).GetCachedImage(id, kind);
  };
  hooks.display = [](CTheDocumentVOJ& doc, const CString& id, int kind) {
    return Of(doc).GetDisplayImage(id, kind);
  };
  hooks.output = [](CTheDocumentVOJ& doc, const CString& id) { return Of(doc).GetOutputImage(id); };
  hooks.size = [](CTheDocumentVOJ& doc, const CString& id, bool full) {
    return Of(doc).GetImageSize(id, full);
  };
  hooks.viewCrop = [](CTheDocumentVOJ& doc, const CString& id, const CString& view) {
    return Of(doc).GetImageViewCropScale(id, view);
  };
  hooks.maskImage = [](CTheDocumentVOJ& doc, const CString& id, bool full) {
    return Of(doc).GetImageMaskImage(id, full);
  };
  CTheDocumentVOJ::ImageSourceHooks& sources = CTheDocumentVOJ::SourceHooks();
  sources.newestFile = [](CTheDocumentVOJ& doc, const CString& id) {
    return Of(doc).ReloadNewestImageFile(id);
  };
  sources.addPicture = [](CTheDocumentVOJ& doc, int32_t type, yvoImage::IRaster* picture) {
    // Without a picture the caller gets an empty id and nothing is added. Otherwise the image goes
    // to the end of its list, with both bitmaps stored and no adjustments.
    if (!picture) return CObjectID();
    CImageFileSource source;
    source.raster = picture;
    return CObjectID(Of(doc).ImportImage(type, -1, source, 0, IcmSettings()));
  };
}

void CDocumentImagesVOJ::Fire(const Event& event) {
  // A back end that has no document attached drops the event silently; the change itself still
  // stands.
  if (CTheDocument* document = m_doc.GetDocument()) document->Fire(event);
}

// Null for other types, including the 0 that FindImageType gives for an id it does not hold.
const char16_t* CDocumentImagesVOJ::GetImagesStorageName(int32_t type) {
  switch (type) {
    case kIndividualImages:
      return u"@Images-Individual";
    case kGroupImages:
      return u"@Images-Group";
  }
  return nullptr;
}

DWORD CDocumentImagesVOJ::GetDraftSize(int32_t type) {
  if (type == 0) throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
  return m_doc.DraftSize;
}

CComPtr<IStorage> CDocumentImagesVOJ::GroupStorage(int32_t type) {
  const char16_t* name = GetImagesStorageName(type);
  // An id that no list holds arrives here as type 0, so storage work on an unknown image ends with
  // this error before any element is touched.
  if (!name) ThrowHr(STG_E_INVALIDNAME, __LINE__);
  CComPtr<IStorage> group = m_doc.OpenStorage(m_doc.storage, name, true);
  if (!group) _com_issue_error(E_POINTER);
  return group;
}

// ----- storages and bitmap streams ------------------------------------------------------------------

void CDocumentImagesVOJ::WriteBitmapStream(IStream* stream, IRaster* raster) {
  // A stream holds the mark, the schema, the optional pad byte and then the engine's own data.
  // LoadImageBitmap reads them in the same order, so the two have to change together.
  if (!raster) _com_issue_error(E_POINTER);
  ArchiveStream ar(stream);
  ar.Write(kBitmapMagic, 6);
  ar.WriteSchema(0x0100);
  // The pad byte carries no mark of its own: the reader skips it by the same setting, which must
  // therefore agree between writing and reading.
  if (m_doc.padBitmaps) ar.WriteByte(0);
  CheckEngine(raster->SaveToStream(stream));
}

namespace {

// Puts the storage `from` in the place of `to`: the old one is kept aside until the new one
// stands, and comes back when the move fails.
void SwapStorage(IStorage* group, const CString& from, const CString& to, const CString& aside) {
  // The result is ignored because there is normally nothing to remove, but a leftover would make
  // the rename to `aside` fail.
  group->DestroyElement(aside);  // what an earlier failure may have left; usually nothing
  HRESULT hr = group->RenameElement(to, aside);
  const bool hadOld = SUCCEEDED(hr);
  // A missing old storage is the normal case for a new image; any other failure stops here with
  // the old storage still under its name.
  if (FAILED(hr) && hr != STG_E_FILENOTFOUND) ThrowHr(hr, __LINE__);
  hr = group->RenameElement(from, to);
  if (FAILED(hr)) {
    // The old storage gets its name back before the error is raised, so the image still has its
    // former bitmaps.
    if (hadOld) group->RenameElement(aside, to);
    ThrowHr(hr, __LINE__);
  }
  // The kept storage goes last. If removing it fails, the error is raised although the new storage
  // already stands in its place.
  if (hadOld) {
    hr = group->DestroyElement(aside);
    if (FAILED(hr)) ThrowHr(hr, __LINE__);
  }
}

}  // namespace

CComPtr<IRaster> CDocumentImagesVOJ::WriteImageBitmaps(const CString& id, bool skipFinal,
                                                       const IcmSettings& adjustments, IRaster* source,
                                                       int32_t type, bool limitDraft) {
  // No source means nothing is stored and null is returned. Otherwise the draft comes back, so
  // that the caller has it without reading the storage.
  if (!source) return nullptr;
  CComPtr<IRaster> draft = CreateBitmapV(source, limitDraft ? GetDraftSize(type) : 0, true);
  if (!draft) _com_issue_error(E_POINTER);
  // The draft takes the other adjustments but is not sharpened; the final below gets them
  // complete.
  IcmSettings unsharpened = adjustments;
  unsharpened.sharpen.On = false;
  ApplyImageOrientation(draft, unsharpened);

  std::lock_guard<std::recursive_mutex> guard(m_doc.lock);
  CComPtr<IStorage> group = GroupStorage(type);
  CComPtr<IRaster> final;
  // Linked images have no final bitmap. As the swap replaces the whole storage, a final stored for
  // the image earlier disappears with the old one.
  if (!skipFinal) {
    final = CreateBitmapV(source, m_doc.StoredImageSize, adjustments.IsSet());
    if (!final) _com_issue_error(E_POINTER);
    ApplyImageOrientation(final, adjustments);
  }
  // Both bitmaps are built aside; the image's storage is replaced only once they stand.
  const CString pending = PendingName(id);
  try {
    {
      // The inner braces matter: they release the streams and the new storage before SwapStorage,
      // and an element cannot be renamed while it is open.
      CComPtr<IStorage> image;
      HRESULT hr = group->CreateStorage(pending, kCreate, 0, 0, &image);
      if (FAILED(hr)) ThrowHr(hr, __LINE__);
      if (!skipFinal) {
        CComPtr<IStream> stream;
        hr = image->CreateStream(u"@Bitmap-Final", kCreate, 0, 0, &stream);
        if (FAILED(hr)) ThrowHr(hr, __LINE__);
        WriteBitmapStream(stream, final);
      }
      CComPtr<IStream> stream;
      hr = image->CreateStream(u"@Bitmap-Draft", kCreate, 0, 0, &stream);
      if (FAILED(hr)) ThrowHr(hr, __LINE__);
      WriteBitmapStream(stream, draft);
    }
    SwapStorage(group, pending, StorageName(id), BackupName(id));
  } catch (...) {
    // The half-built storage is removed and the error goes on to the caller. An image that had
    // bitmaps before keeps them when building the new ones fails.
    group->DestroyElement(pending);
    throw;
  }
  return draft;
}

CComPtr<IRaster> CDocumentImagesVOJ::LoadImageBitmap(const CString& id, bool final) {
  const int32_t type = m_doc.FindImageType(id);
  const char16_t* streamName = final ? u"@Bitmap-Final" : u"@Bitmap-Draft";
  // The same text names the stream in the report and serves as the key that lets it be reported
  // once. Draft and final of one image count separately.
  const CString where = StorageName(id) + u"/" + streamName;
  std::string error;
  {
    // The lock covers the reading and ends with this block, so the report further down runs
    // without it.
    std::lock_guard<std::recursive_mutex> guard(m_doc.lock);
    CComPtr<IStorage> group = GroupStorage(type);
    CComPtr<IStorage> image = m_doc.OpenStorage(group, StorageName(id), false);
    CComPtr<IStream> stream = m_doc.OpenStream(image, streamName, false);
    CComPtr<IRaster> raster = NewRaster();
    if (!raster) throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
    // Errors from opening the storage or the stream above this point reach the caller as
    // exceptions. Unreadable contents below it give null and a report.
    try {
      ArchiveStream ar(stream);
      BYTE magic[6] = {};
      if (ar.Read(magic, 6) != 6 || std::memcmp(magic, kBitmapMagic, 6) != 0)
        throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
      // The high byte alone is compared: 0x0100 and 0x0105 would both be read, 0x0200 would not.
      if (HIBYTE(ar.ReadSchema()) != 1) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
      if (m_doc.padBitmaps) {
        BYTE pad = 0;
        ar.ReadByte(pad);
      }
      const HRESULT hr = raster->LoadFromStream(stream);
      if (FAILED(hr)) _com_issue_errorex(hr, raster, uuidof<IRaster>());
      return raster;
    } catch (const std::bad_alloc&) {
      // Running out of memory says nothing about the stream, so it is passed on and the stream is
      // not marked as unreadable.
      throw;
    } catch (...) {
      // Shown empty on every repaint, but told once.
      if (!m_unreadBitmaps.insert(where.GetStdString()).second) return nullptr;
      error = JobStreamErrorText(std::current_exception());
    }
  }
  const CString& path = GetRecord(id).Path;
  // The report names the image by its file name, which a user can recognise, and falls back to the
  // id when the record has no path.
  const CString name = path.IsEmpty() ? id : PathGetFileName(path);
  ReportUnreadJobStream(CString(u"The picture \"") + where + u"\" of image \"" + name + u"\"",
                        u"the picture is replaced", error);
  return nullptr;
}

CComPtr<IRaster> CDocumentImagesVOJ::RewriteImageBitmaps(const CString& id, bool draftOnly,
                                                         const IcmSettings& adjustments, IRaster* source) {
  if (!source) return nullptr;
  // The image must already be in a list: its type selects the group, and GetDraftSize throws on
  // type 0 before any stream is opened.
  const int32_t type = m_doc.FindImageType(id);
  CComPtr<IRaster> draft = CreateBitmapV(source, GetDraftSize(type), true);
  if (!draft) _com_issue_error(E_POINTER);
  IcmSettings unsharpened = adjustments;
  unsharpened.sharpen.On = false;
  ApplyImageOrientation(draft, unsharpened);

  std::lock_guard<std::recursive_mutex> guard(m_doc.lock);
  CComPtr<IStorage> group = GroupStorage(type);
  // This writes into the existing storage and builds nothing aside, unlike WriteImageBitmaps, so
  // other streams of the image stay as they are.
  CComPtr<IStorage> image = m_doc.OpenStorage(group, StorageName(id), false);
  if (!draftOnly) {
    CComPtr<IStream> stream = m_doc.OpenStream(image, u"@Bitmap-Final", true);
    CComPtr<IRaster> final = CreateBitmapV(source, m_doc.StoredImageSize, adjustments.IsSet());
    if (!final) _com_issue_error(E_POINTER);
    ApplyImageOrientation(final, adjustments);
    ArchiveStream ar(stream);
    // Writing starts at the beginning of the old stream and Truncate cuts it afterwards; without
    // the cut a smaller picture would be followed by the tail of the previous one.
    ar.Seek(0, 0);
    WriteBitmapStream(stream, final);
    ar.Truncate();
  } else {
    // With a draft alone the old final would show a different picture, so it is removed. An image
    // that had none is fine.
    HRESULT hr = image->DestroyElement(u"@Bitmap-Final");
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND) ThrowHr(hr, __LINE__);
  }
  CComPtr<IStream> stream = m_doc.OpenStream(image, u"@Bitmap-Draft", false);
  ArchiveStream ar(stream);
  ar.Seek(0, 0);
  WriteBitmapStream(stream, draft);
  ar.Truncate();
  return draft;
}

void CDocumentImagesVOJ::WriteDraftBitmap(const CString& id, IRaster* raster, int32_t type) {
  std::lock_guard<std::recursive_mutex> guard(m_doc.lock);
  CComPtr<IStorage> group = GroupStorage(type);
  CComPtr<IStorage> image = m_doc.OpenStorage(group, StorageName(id), false);
  CComPtr<IStream> stream;
  // The stream is replaced whole, so no truncation is needed. The raster is stored as given,
  // without the resizing and orientation that the other writers apply.
  HRESULT hr = image->CreateStream(u"@Bitmap-Draft", kCreate, 0, 0, &stream);
  if (FAILED(hr)) ThrowHr(hr, __LINE__);
  WriteBitmapStream(stream, raster);
}

void CDocumentImagesVOJ::CopyImageStorage(const CString& newId, const CString& existingId) {
  const int32_t type = m_doc.FindImageType(existingId);
  std::lock_guard<std::recursive_mutex> guard(m_doc.lock);
  CComPtr<IStorage> group = GroupStorage(type);
  const CString pending = PendingName(newId);
  try {
    // The copy flag leaves the existing storage in place. The duplicate stays in the group of the
    // original, and a record for the new id is left to the caller.
    HRESULT hr = group->MoveElementTo(StorageName(existingId), group, pending, STGMOVE_COPY);
    if (FAILED(hr)) ThrowHr(hr, __LINE__);
    SwapStorage(group, pending, StorageName(newId), BackupName(newId));
  } catch (...) {
    group->DestroyElement(pending);
    throw;
  }
}

void CDocumentImagesVOJ::CopyImageStorageFromJob(CTheDocumentVOJ& source, const CString& id) {
  // The type comes from the source job, since this job need not know the image yet; it selects the
  // same group on both sides.
  const int32_t type = source.FindImageType(id);
  std::lock_guard<std::recursive_mutex> guard(m_doc.lock);
  CComPtr<IStorage> group = GroupStorage(type);
  const char16_t* name = GetImagesStorageName(type);
  if (!name) ThrowHr(STG_E_INVALIDNAME, __LINE__);
  CComPtr<IStorage> sourceGroup = source.OpenStorage(source.storage, name, true);
  const CString pending = PendingName(id);
  try {
    {
      // Source and target are released at the end of this block, before the swap renames the
      // target.
      CComPtr<IStorage> target;
      HRESULT hr = group->CreateStorage(pending, kCreate, 0, 0, &target);
      if (FAILED(hr)) ThrowHr(hr, __LINE__);
      CComPtr<IStorage> from;
      hr = sourceGroup->OpenStorage(StorageName(id), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0,
                                    &from);
      if (FAILED(hr)) ThrowHr(hr, __LINE__);
      // Nothing is excluded, so the draft, the final if there is one and any other stream arrive
      // as they are, without being decoded.
      hr = from->CopyTo(0, nullptr, nullptr, target);
      if (FAILED(hr)) ThrowHr(hr, __LINE__);
    }
    SwapStorage(group, pending, StorageName(id), BackupName(id));
  } catch (...) {
    group->DestroyElement(pending);
    throw;
  }
}

void CDocumentImagesVOJ::RenameImageStorage(const CString& newId, const CString& oldId) {
  // Bitmaps just stored for a replacement lie under an id that no list holds yet, which gives type
  // 0. The record's own id, passed as `newId`, then tells the group.
  int32_t type = m_doc.FindImageType(oldId);
  if (type == 0) type = m_doc.FindImageType(newId);
  std::lock_guard<std::recursive_mutex> guard(m_doc.lock);
  CComPtr<IStorage> group = GroupStorage(type);
  // Bitmaps already standing under the new id are replaced, and come back if the rename fails.
  SwapStorage(group, StorageName(oldId), StorageName(newId), BackupName(newId));
}

void CDocumentImagesVOJ::DestroyImageStorage(const CString& id) {
  // The group is found through the lists, so this has to run while the image's record is still
  // there. A storage that is already gone is not an error.
  const int32_t type = m_doc.FindImageType(id);
  std::lock_guard<std::recursive_mutex> guard(m_doc.lock);
  CComPtr<IStorage> group = GroupStorage(type);
  HRESULT hr = group->DestroyElement(StorageName(id));
  if (FAILED(hr) && hr != STG_E_FILENOTFOUND) ThrowHr(hr, __LINE__);
}

void CDocumentImagesVOJ::StoreImageBitmaps(int32_t type, IRaster* raster, CObjectID& id, CString& key,
                                           bool linked, const IcmSettings& adjustments, bool limitDraft) {
  // Without a raster the id stays as it came in. If it is empty, the record functions take that as
  // the sign that no bitmaps exist and mark the record unusable.
  if (!raster) return;
  // A missing id and key are filled in for the caller, whose record must carry the id under which
  // the bitmaps are stored. `linked` is what leaves out the final bitmap.
  if (id.IsEmpty()) id = CString(NewFormattedGID());
  if (key.IsEmpty()) key = MakeRandomCode();
  WriteImageBitmaps(id, linked, adjustments, raster, type, limitDraft);
}

void CDocumentImagesVOJ::StoreImagePicture(const CString& id, int32_t type, IRaster* picture) {
  CObjectID image(id);
  // The record's own key is passed along, so StoreImageBitmaps makes no new one. No orientation or
  // colour adjustment is applied to the picture.
  CString key = m_doc.GetImagesList(type).Get(id).Key;
  StoreImageBitmaps(type, picture, image, key, false, IcmSettings(), true);
}

void CDocumentImagesVOJ::LoadImagesList(int32_t type) {
  const char16_t* name = GetImagesStorageName(type);
  // A job without this group or without a list stream is not an error: the list in memory is left
  // as it stands.
  if (!name || !m_doc.ProbeStorage(m_doc.storage, name)) return;
  CComPtr<IStorage> group = m_doc.OpenStorage(m_doc.storage, name, false);
  if (!m_doc.ProbeStream(group, u"@List")) return;
  CComPtr<IStream> stream = m_doc.OpenStream(group, u"@List", false);
  CImagesList& list = m_doc.GetImagesList(type);
  list.Clear();
  list.m_modified = 0;
  const std::vector<BYTE> bytes = VojReadWholeStream(stream);
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  // A list that cannot be read is damage, named by the job's reader: read as empty, the job's
  // images would be lost at the next save.
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ReadImagesList(ar, list, type == kGroupImages, type);
  // Filling the list may have marked it as changed, so the mark is cleared again after reading; a
  // job just opened has nothing to save.
  list.m_modified = 0;
}

void CDocumentImagesVOJ::LoadImagesLists() {
  LoadImagesList(kIndividualImages);
  LoadImagesList(kGroupImages);
}

void CDocumentImagesVOJ::SaveImagesList(int32_t type) {
  std::lock_guard<std::recursive_mutex> guard(m_doc.lock);
  CComPtr<IStorage> group = GroupStorage(type);
  CComPtr<IStream> stream = m_doc.OpenStream(group, u"@List", true);
  ArchiveStream ar(stream);
  // The old stream is written over from its start and cut to the new length at the end, or entries
  // of a longer old list would remain behind the new ones.
  ar.Seek(0, 0);
  ar.WriteSchema(0x0100);
  CImagesList& list = m_doc.GetImagesList(type);
  WriteImagesList(ar, list, type == kGroupImages, type);
  ar.Truncate();
  // The mark goes after the write is complete, so an exception before this leaves the list marked
  // as changed.
  list.m_modified = 0;
}

void CDocumentImagesVOJ::SaveImagesLists() {
  SaveImagesList(kIndividualImages);
  SaveImagesList(kGroupImages);
}

void CDocumentImagesVOJ::RemoveImageData(const CString& id) {
  const int32_t type = m_doc.FindImageType(id);
  // A copy, not a reference: the number is still needed for the match table and the last event
  // after the record has left the list.
  const CImageRecord record = m_doc.GetImagesList(type).Get(id);
  // Listeners hear of the removal while the image can still be looked up, and get a second event
  // once it is gone.
  Fire(ImageRemovingEvent(id, record.Number));
  const CTypedObjectID reference(OBJECT_KIND_IMAGE, CObjectID(id));
  // Pages of every print queue that use the image go first, so that none is left referring to it.
  for (const CObjectID& queue : m_doc.GetPrintQueues())
    for (const CObjectID& page : m_doc.GetQueuePagesUsing(queue, reference)) m_doc.RemoveQueuePage(page);
  if (type == kIndividualImages) m_doc.OnImageRemoved(record.Number);
  m_doc.RemoveImageFromGroups(id);
  imageMasks.RemoveKey(id);
  imageBackgrounds.RemoveKey(id);
  // The storage has to go before the record does, because DestroyImageStorage finds the group by
  // looking the id up in the lists.
  DestroyImageStorage(id);
  m_doc.GetImagesList(type).Remove(id);
  m_cache.DropEntry(CObjectID(id));
  Fire(ImageRemovedEvent(id, record.Number));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::ClearImages() {
  // This empties memory alone: stored bitmaps stay in the job file and no events are sent, as fits
  // closing a job.
  m_cache.DropAllProcessed();
  for (auto& [type, list] : m_doc.imageLists) list.Clear();
  m_doc.imageLists.clear();
}

// ----- records and properties -----------------------------------------------------------------------

CImagesList& CDocumentImagesVOJ::ListOf(const CString& id, int32_t& type) {
  type = m_doc.FindImageType(id);
  CImagesList& list = m_doc.GetImagesList(type);
  list.Get(id);  // an id no list holds throws here, before anything changes
  return list;
}

const CImageRecord& CDocumentImagesVOJ::GetRecord(const CString& id) {
  int32_t type = 0;
  // The reference points into the list. Code that changes a property takes a copy and returns it
  // through Put.
  return ListOf(id, type).Get(id);
}

// Writing the record back also re-indexes its key and file name.
void CDocumentImagesVOJ::Put(CImagesList& list, int32_t type, CImageRecord& record) {
  // The place is found by the record's number and then its id, so the id must be unchanged, and an
  // unchanged number finds it fastest.
  list.Replace(IndexOf(list, type, record), record, type);
}

CString CDocumentImagesVOJ::SetImageKey(const CString& id) {
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  r.Key = MakeRandomCode();
  Put(list, type, r);
  Fire(ImageChangedEvent(id, r.Number));
  m_doc.SetModified();
  return r.Key;
}

bool CDocumentImagesVOJ::IsValidImage(const CString& id) { return m_doc.FindImageType(id) != 0; }

bool CDocumentImagesVOJ::IsImageNumberUsed(int32_t number, int32_t type) {
  return m_doc.GetImagesList(type).ExistsNumber(number, type);
}

void CDocumentImagesVOJ::SetImageCallback(ImageCallback callback) {
  // The qualified call runs the base implementation directly and bypasses an override in the
  // document class.
  m_doc.CTheDocumentImpl::SetImageCallback(callback);
  // Each entry keeps the key it was given, so the entries go with their sources.
  m_cache.DropAllProcessed();
}

bool CDocumentImagesVOJ::SetImagePath(const CString& id, const CString& fileName,
                                      const CString* maskFileName) {
  const int32_t type = m_doc.FindImageType(id);
  if (type == 0) return false;
  CImagesList& list = m_doc.GetImagesList(type);
  CImageRecord r = list.Get(id);
  r.Path = fileName;
  // A null mask name keeps the mask file the record has; an empty one clears it. The function
  // sends no event, and an unknown image gives false.
  if (maskFileName) r.MaskFile = *maskFileName;
  Put(list, type, r);
  m_doc.SetModified();
  return true;
}

void CDocumentImagesVOJ::RemoveImageView(const CString& viewId) {
  auto& views = m_doc.imageViews;
  // The map leads from name to view id, so removing by id means going through it all. Erasing
  // hands back the next position, which keeps the loop valid.
  for (auto it = views.begin(); it != views.end();) {
    if (it->second == viewId)
      it = views.erase(it);
    else
      ++it;
  }
  m_doc.SetModified();
}

CObjectID CDocumentImagesVOJ::AddImageView(const CString& code) {
  const CObjectID id(NewObjectKeyString());
  // The old entry has to go first, because emplace does not overwrite: a name already in use would
  // keep its former view and the id returned here would belong to none.
  m_doc.imageViews.erase(code);
  m_doc.imageViews.emplace(code, id);
  m_doc.SetModified();
  Fire(ImageViewsChangeEvent());
  return id;
}

void CDocumentImagesVOJ::RenameImageView(const CString& viewId, const CString& name) {
  // The view's old name is taken out by its id. If another view held the new name, the erase below
  // drops that one, since a name leads to one view.
  RemoveImageView(viewId);
  // Names differ from one another only beyond case; the new spelling is kept.
  m_doc.imageViews.erase(name);
  m_doc.imageViews.emplace(name, CObjectID(viewId));
  m_doc.SetModified();
}

CCropScale CDocumentImagesVOJ::GetImageViewCropScale(const CString& id, const CString& view) {
  const int32_t type = m_doc.FindImageType(id);
  if (type == 0) return CCropScale();
  const CImageRecord& r = m_doc.GetImagesList(type).Get(id);
  // Without a view the result is the image's own crop, with the job's trim laid over it when that
  // is on. With a view it is the stored crop alone, or the default when there is none.
  if (view.IsEmpty()) {
    // The job file keeps one trim, the fixed aspect ratio, for every type.
    CCropScale own = r.CropScale;
    if (m_doc.aspectRatios.trimOn) {
      own.Flag = true;
      own.Value1 = m_doc.aspectRatios.trimX;
      own.Value2 = m_doc.aspectRatios.trimY;
    }
    return own;
  }
  auto it = r.ViewCropScale.Get().find(CObjectID(view));
  return it == r.ViewCropScale.Get().end() ? CCropScale() : it->second;
}

void CDocumentImagesVOJ::SetImageCropScale(const CString& id, const CCropScale& cs, const CString& view) {
  if (!view.IsEmpty()) {
    // A view's crop is kept relative to the image's own. With an own crop of 0.1 at scale 2, a
    // wanted 0.3 at scale 3 is stored as 0.2 at scale 1.5. The own scale must not be 0.
    const CCropScale base = GetImageViewCropScale(id, CString());
    SetImageViewCropScale(id, view,
                          CCropScale(cs.CropX - base.CropX, cs.CropY - base.CropY, cs.Scale / base.Scale));
    return;
  }
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  r.CropScale = cs;
  Put(list, type, r);
  Fire(ImageCropScaleChangeEvent(id, -1));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::SetImageViewCropScale(const CString& id, const CString& view, const CCropScale& cs) {
  // The two setters pass work to each other without looping: this one hands over when the view is
  // empty, the other when it is not.
  if (view.IsEmpty()) {
    SetImageCropScale(id, cs, CString());
    return;
  }
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  r.ViewCropScale.Set(view, cs);
  Put(list, type, r);
  m_doc.SetModified();
  // Two events go out, after the record is in place: one for the change to the view, one for the
  // crop, both naming the view.
  ImageViewChangeEvent viewEvent(id, -1);
  viewEvent.viewId = view;
  Fire(viewEvent);
  ImageCropScaleChangeEvent cropEvent(id, -1);
  cropEvent.viewId = view;
  Fire(cropEvent);
}

void CDocumentImagesVOJ::AdjustImagesCropScale(const std::vector<CString>& ids, double dx, double dy,
                                               double dscale) {
  for (const CString& id : ids) {
    int32_t type = 0;
    CImagesList& list = ListOf(id, type);
    CImageRecord r = list.Get(id);
    // Offsets are added and the scale is multiplied: 1.2 with a factor of 1.1 gives 1.32. A result
    // out of range leaves the crop as it was, yet the event is still sent.
    SetChecked(r.CropScale, r.CropScale.CropX + dx, r.CropScale.CropY + dy, r.CropScale.Scale * dscale);
    Put(list, type, r);
    Fire(ImageCropScaleChangeEvent(id, -1));
    m_doc.SetModified();
  }
}

void CDocumentImagesVOJ::AdjustImagesViewCropScale(const std::vector<CString>& ids, const CString&, double dx,
                                                   double dy, double dscale) {
  // The view plays no part here: the images' own crops move, and the crops stored for views are
  // left as they are.
  AdjustImagesCropScale(ids, dx, dy, dscale);
}

void CDocumentImagesVOJ::SetImageColorCorrect(const CString& id, const CColorCorrect& cc) {
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  r.ColorCorrect = cc;
  Put(list, type, r);
  // The cache learns of the new colours once the record holds them, and before the event leads
  // listeners to ask for the picture. An image it does not hold needs no call.
  if (m_cache.Contains(CObjectID(id))) m_cache.DropProcessed2(CObjectID(id), cc);
  Fire(ImageColorCorrectChangeEvent(id, -1));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::AdjustImagesColorCorrect(const std::vector<CString>& ids,
                                                  const CColorCorrect& delta) {
  for (const CString& id : ids) {
    int32_t type = 0;
    CImagesList& list = ListOf(id, type);
    CImageRecord r = list.Get(id);
    SetChecked(r.ColorCorrect, delta);
    Put(list, type, r);
    if (m_cache.Contains(CObjectID(id))) m_cache.DropProcessed2(CObjectID(id), r.ColorCorrect);
    Fire(ImageColorCorrectChangeEvent(id, -1));
    m_doc.SetModified();
  }
}

void CDocumentImagesVOJ::SetImageChromaKey(const CString& id, const CChromaKey& key) {
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  // An equal key ends the call without an event or a modified mark, so applying one key to many
  // images touches those that differ.
  if (r.ChromaKey == key) return;
  r.ChromaKey = key;
  Put(list, type, r);
  if (m_cache.Contains(CObjectID(id))) m_cache.DropProcessed(CObjectID(id), key);
  Fire(ImageChromaKeyChangeEvent(id, -1));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::SetImagesChromaKey(const std::vector<CString>& ids, const CChromaKey& key) {
  for (const CString& id : ids) SetImageChromaKey(id, key);
}

void CDocumentImagesVOJ::SetImageRotation(const CString& id, int32_t delta) {
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  const int32_t sum = r.Rotate + delta;
  // The sum must stay strictly within 900 either way: 850 and 40 give 890, which is stored, while
  // 890 and 20 give 910 and the call ends with nothing changed.
  if (std::abs(sum) >= 900) return;
  r.Rotate = sum;
  Put(list, type, r);
  m_cache.DropProcessed3(CObjectID(id), sum);
  Fire(ImageRotationChangeEvent(id, -1));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::RotateImages(const std::vector<CString>& ids, int32_t delta) {
  for (const CString& id : ids) {
    int32_t type = 0;
    CImagesList& list = ListOf(id, type);
    CImageRecord r = list.Get(id);
    r.Rotate = (delta + r.Rotate) % 360;
    Put(list, type, r);
    m_cache.DropProcessed3(CObjectID(id), r.Rotate);
    Fire(ImageRotationChangeEvent(id, -1));
    m_doc.SetModified();
  }
}

void CDocumentImagesVOJ::SetImageMarks(const CString& id, const CImageMark& head, const CImageMark& feet,
                                       const CImageMark& navel) {
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  r.Head = head;
  r.Feet = feet;
  r.Navel = navel;
  Put(list, type, r);
  Fire(ImageMarksChangeEvent(id, -1));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::SetFlags(const CString& id, int32_t mask, int32_t value, bool statusEvent) {
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  // Bits of `value` outside the mask are ignored. When the result equals the present flags, the
  // job is not marked as modified and no event goes out.
  const int32_t flags = (r.Flags & ~mask) | (value & mask);
  if (flags == r.Flags) return;
  r.Flags = flags;
  Put(list, type, r);
  // Status flags send the light status event; the mask and background switches alter the picture
  // and send the changed event.
  if (statusEvent)
    Fire(ImageStatusEvent(id, r.Number));
  else
    Fire(ImageChangedEvent(id, r.Number));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::SetImageOff(const CString& id, bool on) {
  SetFlags(id, CImageRecord::IsOff, on ? CImageRecord::IsOff : 0, true);
}
void CDocumentImagesVOJ::SetImageTagged(const CString& id, bool on) {
  SetFlags(id, CImageRecord::IsTagged, on ? CImageRecord::IsTagged : 0, true);
}
void CDocumentImagesVOJ::SetImageInLab(const CString& id, bool on) {
  SetFlags(id, CImageRecord::IsInLab, on ? CImageRecord::IsInLab : 0, true);
}
bool CDocumentImagesVOJ::IsImagePreference(const CString& id, int value) {
  return GetRecord(id).GetPreference() == value;
}
void CDocumentImagesVOJ::SetImagePreference(const CString& id, int value) {
  // The two low bits are kept and stored from bit 4 up: 3 becomes 48, and 5 is stored as 1, that
  // is 16.
  SetFlags(id, CImageRecord::PreferenceMask, (value & 3) << 4, true);
}
void CDocumentImagesVOJ::SetImageMaskOn(const CString& id, bool on) {
  SetFlags(id, CImageRecord::MaskOn, on ? CImageRecord::MaskOn : 0, false);
}
void CDocumentImagesVOJ::SetImageBackgroundOn(const CString& id, bool on) {
  SetFlags(id, CImageRecord::BackgroundOn, on ? CImageRecord::BackgroundOn : 0, false);
}

void CDocumentImagesVOJ::SetImageMask(const CString& id, const CString& mask) {
  // Reading the number first also checks the id: an unknown image throws here, before a link is
  // made for it.
  const int32_t number = GetRecord(id).Number;
  imageMasks.SetLink(id, mask);
  Fire(ImageChangedEvent(id, number));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::ClearImageMask(const CString& id) {
  const int32_t number = GetRecord(id).Number;
  imageMasks.RemoveKey(id);
  Fire(ImageChangedEvent(id, number));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::SetImageBackground(const CString& id, const CString& background) {
  const int32_t number = GetRecord(id).Number;
  imageBackgrounds.SetLink(id, background);
  Fire(ImageChangedEvent(id, number));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::ClearImageBackground(const CString& id) {
  // As in the other link functions, the record is read first, so an unknown id throws before the
  // links change. Clearing a link that does not exist still sends the event and marks the job.
  const int32_t number = GetRecord(id).Number;
  imageBackgrounds.RemoveKey(id);
  Fire(ImageChangedEvent(id, number));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::SetImageDetails(const CString& id, const CDetailValues& values) {
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  r.Values = values;
  Put(list, type, r);
  Fire(ImageChangedEvent(id, r.Number));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::SetImageExtra(const CString& id, const CString& field, const VARIANT& value) {
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  // The old and new value are compared as variants, type included, and an equal one changes
  // nothing.
  if (_variant_t(r.Values.GetValue(field)) == value) return;
  r.Values.SetValue(field, value);
  Put(list, type, r);
  Fire(ImageChangedEvent(id, r.Number));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::SetImageExtras(const CString& id, const CDetails& extras) {
  int32_t type = 0;
  CImagesList& list = ListOf(id, type);
  CImageRecord r = list.Get(id);
  // The whole set is replaced, not merged. It is held apart from the detail values that
  // SetImageDetails and SetImageExtra write.
  r.OwnDetails = extras;
  Put(list, type, r);
  Fire(ImageChangedEvent(id, r.Number));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::StripImagePaths() {
  for (auto& [type, list] : m_doc.imageLists) {
    // Replacing records may mark the list as changed. The former mark is put back afterwards, so
    // stripping paths does not by itself make the list need saving.
    const BYTE modified = list.m_modified;
    for (int i = 0, n = list.GetCount(type); i < n; ++i) {
      CImageRecord r = list.GetAt(i, type);
      const CString name = PathGetFileName(r.Path);
      // Records that already hold a bare name are left alone. Mask file names are not shortened
      // here.
      if (name == r.Path) continue;
      r.Path = name;
      list.Replace(i, r, type);
    }
    list.m_modified = modified;
  }
}

// ----- numbering, inserting and removing ------------------------------------------------------------

namespace {

CImageRecord NewRecord(int32_t type, int32_t number, const CObjectID& id, const CString& key,
                       const CString& fileName, const CString& maskFileName, bool adjusted,
                       const IcmSettings& adjustments) {
  CImageRecord r;
  // An empty id means no bitmaps were stored: the record gets a fresh id all the same and is
  // marked unusable below.
  r.ID = id.IsEmpty() ? CObjectID(CString(NewFormattedGID())) : id;
  r.Key = key;
  r.Type = type;
  r.Number = number;
  r.Path = fileName;
  r.MaskFile = maskFileName;
  r.Flags = CImageRecord::IsInLab | (id.IsEmpty() ? kImageUnusable : 0);
  ApplyDefaults(r);
  if (adjusted) {
    // A linked image has no final bitmap, so its adjustments live in the record. They are applied
    // after the defaults, which would otherwise overwrite them.
    r.Flags |= kImageLinked;
    IcmSettings::Apply(r, adjustments);
  }
  return r;
}

}  // namespace

CString CDocumentImagesVOJ::InsertImageRecord(int32_t type, int position, const CObjectID& id,
                                              const CString& key, const CString& fileName,
                                              const CString& maskFileName, bool adjusted,
                                              const IcmSettings& adjustments) {
  CImagesList& list = m_doc.GetImagesList(type);
  const int count = list.GetCount(type);
  // Positions count from 0 and numbers from 1; -1 stands for the end of the list.
  if (position == -1) position = count;
  // From the last record down, so that no two individual images share an index on the way.
  for (int i = count - 1; i >= position; --i) {
    CImageRecord r = list.GetAt(i, type);
    const int32_t old = r.Number++;
    list.Replace(i, r, type);
    if (type == kIndividualImages) m_doc.OnImageRenumbered(r.Number, old);
  }
  CImageRecord r = NewRecord(type, position + 1, id, key.IsEmpty() ? MakeRandomCode() : key, fileName,
                             maskFileName, adjusted, adjustments);
  list.Insert(r, type);
  // The event follows the insertion, so a listener can already look the image up. The match table
  // is then told, for individual images alone.
  Fire(ImageAddedEvent(r.ID, r.Number));
  if (type == kIndividualImages) m_doc.OnImageAdded(r.Number);
  m_doc.SetModified();
  return r.ID;
}

CString CDocumentImagesVOJ::SetImageRecordAtNumber(int32_t type, int32_t number, const CObjectID& id,
                                                   const CString& key, const CString& fileName,
                                                   const CString& maskFileName, bool adjusted,
                                                   const IcmSettings& adjustments) {
  CImagesList& list = m_doc.GetImagesList(type);
  CString result;
  if (list.ExistsNumber(number, type)) {
    CImageRecord r = list.GetByNumber(number, type);
    // Both marks are cleared before being set anew, so an image that was unusable or linked does
    // not stay so after an ordinary picture replaces it. The record's key is kept, and `key` is
    // not used in this branch.
    r.Flags = (r.Flags & ~(kImageUnusable | kImageLinked)) | (id.IsEmpty() ? kImageUnusable : 0) |
              (adjusted ? kImageLinked : 0);
    // The record keeps its id: the new bitmaps move under it unless they already stand there.
    if (id.IsEmpty())
      DestroyImageStorage(r.ID);
    else if (id != r.ID)
      RenameImageStorage(r.ID, id);
    // Output reads the record's files, so they must be the new picture's.
    r.Path = fileName;
    r.MaskFile = maskFileName;
    ApplyDefaults(r);
    if (adjusted) IcmSettings::Apply(r, adjustments);
    // The record is put back once its bitmaps are in place. If moving them throws, the list still
    // holds the old record.
    Put(list, type, r);
    // The whole cache entry goes, not just processed pictures, because the source picture itself
    // is a different one.
    if (m_cache.Contains(r.ID)) m_cache.DropEntry(r.ID);
    Fire(ImageReplacedEvent(r.ID, r.Number));
    if (type == kIndividualImages) m_doc.OnImageChanged(number);
    result = r.ID;
  } else {
    // A free number is taken as it is: the other records do not move, so the list may have gaps in
    // its numbers.
    CImageRecord r = NewRecord(type, number, id, key, fileName, maskFileName, adjusted, adjustments);
    list.Insert(r, type);
    Fire(ImageAddedEvent(r.ID, r.Number));
    if (type == kIndividualImages) m_doc.OnImageAdded(number);
    result = r.ID;
  }
  m_doc.SetModified();
  return result;
}

CString CDocumentImagesVOJ::ReplaceImageRecord(int32_t type, int position, const CObjectID& storedId,
                                               const CString& fileName, const CString& maskFileName,
                                               bool adjusted, const IcmSettings& adjustments) {
  CImagesList& list = m_doc.GetImagesList(type);
  // The record at this position supplies the id and the key, and both survive; stored bitmaps move
  // to that id. A number that is not held is not added here, unlike in SetImageRecordAtNumber.
  CImageRecord r = list.GetByNumber(position + 1, type);
  // The lab flag is switched on again for the new picture, while flags such as tagged, off and the
  // preference carry over.
  r.Flags = (r.Flags & ~(kImageUnusable | kImageLinked)) | CImageRecord::IsInLab |
            (storedId.IsEmpty() ? kImageUnusable : 0) | (adjusted ? kImageLinked : 0);
  // Bitmaps stored under the record's own id are already in place.
  if (storedId.IsEmpty())
    DestroyImageStorage(r.ID);
  else if (storedId != r.ID)
    RenameImageStorage(r.ID, storedId);
  r.Path = fileName;
  r.MaskFile = maskFileName;
  ApplyDefaults(r);
  if (adjusted) IcmSettings::Apply(r, adjustments);
  Put(list, type, r);
  if (m_cache.Contains(r.ID)) m_cache.DropEntry(r.ID);
  Fire(ImageReplacedEvent(r.ID, r.Number));
  if (type == kIndividualImages) m_doc.OnImageChanged(r.Number);
  m_doc.SetModified();
  return r.ID;
}

void CDocumentImagesVOJ::RenumberImages(int32_t type) {
  CImagesList& list = m_doc.GetImagesList(type);
  std::vector<std::pair<CString, int32_t>> changed;
  for (int i = 0, n = list.GetCount(type); i < n; ++i) {
    // Numbers follow the order in the list: 1, 2, 4 becomes 1, 2, 3, and only the third record is
    // rewritten.
    if (list.GetAt(i, type).Number == i + 1) continue;
    CImageRecord r = list.GetAt(i, type);
    r.Number = i + 1;
    list.Replace(i, r, type);
    changed.emplace_back(r.ID, r.Number);
    m_doc.SetModified();
  }
  if (type == kIndividualImages) m_doc.RenumberMatchImages();
  // The events wait until the records and the match table agree, so that a listener does not see
  // half the numbers changed.
  for (const auto& [id, number] : changed) Fire(ImageChangedEvent(id, number));
}

CString CDocumentImagesVOJ::ImportImage(int32_t type, int position, const CImageFileSource& source,
                                        DWORD flags, const IcmSettings& adjustments) {
  CObjectID id = source.id;
  CString key = source.key;
  const bool adjusted = (flags & IMPORT_ADJUSTED) != 0;
  // The bitmaps come first because this call fills in the id that the record needs. With
  // IMPORT_NEUTRAL_BITMAPS they are stored without the adjustments, which an adjusted record still
  // receives.
  StoreImageBitmaps(type, source.raster, id, key, adjusted,
                    (flags & IMPORT_NEUTRAL_BITMAPS) ? IcmSettings() : adjustments,
                    !(flags & IMPORT_NO_DRAFT_LIMIT));
  return InsertImageRecord(type, position, id, key, source.fileName, source.maskFileName, adjusted,
                           adjustments);
}

CString CDocumentImagesVOJ::ImportImageAt(int32_t type, int32_t number, const CImageFileSource& source,
                                          DWORD flags, const IcmSettings& adjustments) {
  CObjectID id = source.id;
  CString key = source.key;
  const bool adjusted = (flags & IMPORT_ADJUSTED) != 0;
  StoreImageBitmaps(type, source.raster, id, key, adjusted, adjustments, !(flags & IMPORT_NO_DRAFT_LIMIT));
  // The number is used as given. If it is taken, the new bitmaps move from their own id to the id
  // of the record that has it.
  return SetImageRecordAtNumber(type, number, id, key, source.fileName, source.maskFileName, adjusted,
                                adjustments);
}

CString CDocumentImagesVOJ::ReplaceImage(int32_t type, int position, const CImageFileSource& source,
                                         DWORD flags, const IcmSettings& adjustments) {
  m_doc.GetImagesList(type).GetByNumber(position + 1, type);  // nothing is stored for a number not held
  CObjectID id = source.id;
  CString key = source.key;
  const bool adjusted = (flags & IMPORT_ADJUSTED) != 0;
  StoreImageBitmaps(type, source.raster, id, key, adjusted, adjustments, !(flags & IMPORT_NO_DRAFT_LIMIT));
  return ReplaceImageRecord(type, position, id, source.fileName, source.maskFileName, adjusted, adjustments);
}

bool CDocumentImagesVOJ::KeepsImageNumbers(int32_t type) {
  // Group images are renumbered after each removal; individual ones keep their gaps when the job
  // says so.
  return type == kIndividualImages && KeepIndividualImageNumbers;
}

bool CDocumentImagesVOJ::RemoveImage(const CString& id) {
  // The type is read first, since it can no longer be found once the image is gone. The result
  // tells the caller whether the other numbers stayed as they were.
  const int32_t type = m_doc.FindImageType(id);
  RemoveImageData(id);
  if (KeepsImageNumbers(type)) return true;
  RenumberImages(type);
  return false;
}

void CDocumentImagesVOJ::RemoveImages(const std::vector<CString>& ids) {
  // Every id is checked first: an unknown one must not leave half the images removed and the
  // rest unnumbered.
  for (const CString& id : ids) m_doc.GetImagesList(m_doc.FindImageType(id)).Get(id);
  // Renumbering waits until all removals are done and runs once for each type touched, so the
  // numbers are not shifted again after every single image.
  std::set<int32_t> types;
  for (const CString& id : ids) {
    const int32_t type = m_doc.FindImageType(id);
    if (type == 0) continue;  // named twice
    types.insert(type);
    RemoveImageData(id);
  }
  for (int32_t type : types)
    if (!KeepsImageNumbers(type)) RenumberImages(type);
}

CString CDocumentImagesVOJ::AddImage(CTheDocumentImpl& source, const CImageRecord& record, IRaster* bitmap) {
  // From another job file the stored bitmaps are copied as they are and `bitmap` is not used. From
  // any other source they are made from `bitmap` with the record's adjustments, and the final is
  // left out for linked images.
  if (auto* job = dynamic_cast<CTheDocumentVOJ*>(&source))
    CopyImageStorageFromJob(*job, record.ID);
  else
    WriteImageBitmaps(record.ID, (record.Flags & kImageLinked) != 0, IcmSettings::Get(record), bitmap,
                      record.Type, true);
  CImageRecord copy = record;
  m_doc.GetImagesList(record.Type).Insert(copy, record.Type);
  Fire(ImageAddedEvent(record.ID, record.Number));
  if (record.Type == kIndividualImages) m_doc.OnImageAdded(record.Number);
  // An image copied in is part of the job: closing must ask to save it.
  m_doc.SetModified();
  return record.ID;
}

// ----- poses, primary images, folder links ----------------------------------------------------------

namespace {

// The place of the first TAB-ended token equal to the pose without regard to case; -1 if none.
int FindPose(const CString& poses, const CString& pose) {
  int at = 0;
  const int length = poses.GetLength();
  while (at < length) {
    const int tab = poses.Find(u'\t', at);
    // The search ends at an empty token or at text without a closing tab, so such a rest is not
    // taken for a pose.
    if (tab < 0 || tab == at) break;
    // With tabs written as |, looking for "full" in "Close|Full|" passes the first token, of
    // length 5, moves to 6 and matches there. The length test keeps "Full" from being found inside
    // a longer name.
    if (tab - at == pose.GetLength() && poses.Mid(at, tab - at).CompareNoCase(pose) == 0) return at;
    at = tab + 1;
  }
  return -1;
}

}  // namespace

void CDocumentImagesVOJ::SetImagePose(const CString& id, const CString& pose) {
  const CObjectID m = m_doc.GetImageMatch(id);
  if (m.IsEmpty()) return;
  const CMatchRecord& own = m_doc.matchTable.Lookup(m);
  CIdList entries;
  switch (own.Kind) {
    case MATCH_FOLDER:
      entries = m_doc.GetFolderMatchedImages(own.ObjectID);
      break;
    case MATCH_SUBJECT:
      entries = m_doc.GetItemMatchedImages(own.ObjectID);
      break;
    case MATCH_FAMILY:
      entries = m_doc.GetFamilyMatchedImages(own.ObjectID);
      break;
    default:
      return;
  }
  // Match entries name their image by number, so the id has to be looked up through the individual
  // images before it can be compared.
  auto imageOf = [this](const CMatchRecord& r) {
    return m_doc.GetImageByNumber(r.ImageNumber, kIndividualImages);
  };
  // The first pass takes the pose away from other images of the same object, so that one image has
  // it at a time; the second gives it to this one.
  for (const CObjectID& entry : entries) {
    CMatchRecord r = m_doc.matchTable.Lookup(entry);
    if (!r.HasImage()) continue;
    const int at = FindPose(r.ExtraText, pose);
    if (at < 0) continue;
    if (imageOf(r) == id) return;  // the image has the pose already
    // The extra character is the closing tab. Left behind, it would form an empty token, and
    // FindPose would stop there and miss the poses after it.
    r.ExtraText.Delete(at, pose.GetLength() + 1);
    m_doc.matchTable.Update(entry, r);
    Fire(MatchChangedEvent(entry));
    m_doc.SetModified();
  }
  for (const CObjectID& entry : entries) {
    CMatchRecord r = m_doc.matchTable.Lookup(entry);
    if (!r.HasImage() || imageOf(r) != id) continue;
    // The pose goes to the first entry that shows this image, closed by the tab that FindPose
    // relies on; further entries for the same image stay unchanged.
    r.ExtraText += pose;
    r.ExtraText += u"\t";
    m_doc.matchTable.Update(entry, r);
    Fire(MatchChangedEvent(entry));
    m_doc.SetModified();
    return;
  }
}

void CDocumentImagesVOJ::RemoveImagePoses(const CString& id) {
  const CObjectID m = m_doc.GetImageMatch(id);
  if (m.IsEmpty()) return;
  CMatchRecord r = m_doc.matchTable.Lookup(m);
  // All poses of the entry go at once. An image without a match is left alone, without an event.
  r.ExtraText.Empty();
  m_doc.matchTable.Update(m, r);
  Fire(MatchChangedEvent(m));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::MakeImagePrimary(const CString& id) {
  const CObjectID m = m_doc.GetImageMatch(id);
  if (m.IsEmpty()) return;
  const CMatchRecord r = m_doc.matchTable.Lookup(m);
  if (r.Kind != MATCH_FOLDER && r.Kind != MATCH_SUBJECT && r.Kind != MATCH_FAMILY) return;
  // The other matches of the same object lose the mark first, so two primary images do not stand
  // together in between.
  for (const CObjectID& other : m_doc.GetObjectMatches(r.Kind, r.ObjectID))
    if (other != m) m_doc.SetMatchPrimary(other, false);
  m_doc.SetMatchPrimary(m, true);
}

void CDocumentImagesVOJ::SetImageFolder(const CString& image, const CString& folder) {
  // An empty folder takes the link away. The event is sent either way, and an empty folder in it
  // tells listeners of the removal.
  if (folder.IsEmpty())
    m_doc.imageFolder.RemoveKey(image);
  else
    m_doc.imageFolder.SetLink(image, folder);
  Fire(ImageFolderEvent(image, folder));
  m_doc.SetModified();
}

bool CDocumentImagesVOJ::HasImageFolder(const CString& image) {
  return !m_doc.imageFolder.GetLink(image).IsEmpty();
}

CObjectID CDocumentImagesVOJ::GetImageForFolder(const CString& folder) {
  // This relation, the image that stands for a folder, is separate from the one SetImageFolder
  // keeps, which gives the folder an image belongs to.
  return m_doc.folderImage.GetLink(folder);
}

bool CDocumentImagesVOJ::IsImageForFolder(const CString& image) {
  return !m_doc.folderImage.GetKey(image).IsEmpty();
}

void CDocumentImagesVOJ::SetImageForFolder(const CString& folder, const CString& image) {
  const CObjectID current = GetImageForFolder(folder);
  if (current == image) return;
  // The image that stood for the folder until now gets its own event, so that listeners can update
  // it as well as the new one.
  if (!current.IsEmpty()) {
    m_doc.folderImage.RemoveKey(folder);
    Fire(ImageForFolderEvent(folder, current));
  }
  // An image stands for one folder at a time, so a link from another folder goes first. With an
  // empty folder this is the step that does the work: the image then stands for none.
  m_doc.folderImage.RemoveValue(image);
  if (!folder.IsEmpty()) m_doc.folderImage.SetLink(folder, image);
  Fire(ImageForFolderEvent(folder, image));
  m_doc.SetModified();
}

namespace {
// The constant exists for its initialiser, which registers the topic while the program loads, with
// no call from elsewhere.
const bool g_imagesTopicRegistered = [] {
  CDocumentImagesVOJ::Register();
  return true;
}();
}  // namespace
