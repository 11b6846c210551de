// Graphics of a job file: "@Graphics" holds one stream per picture content, named after its key,
// with the list of keys and sources in "@List". A graphic with a source file keeps only its draft
// copy; its full picture is read from that file, found beside the job or in the graphics folders.
#include <algorithm>
#include <utility>

#include "com/comdef.h"
#include "core/archive.h"
#include "core/imagepaths.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "document/details.h"
#include "document/documentvoj.h"
#include "document/graphicrecord.h"
#include "document/masks.h"
#include "document/picturerows.h"
#include "document/searchfolders.h"

using yvoImage::IRaster;

namespace {

// The draft copy stays within this many bytes at 3 bytes a pixel, as in a database job.
constexpr DWORD kGfxVojDraftBytes = 0x80000;

// The leading "-" keeps picture streams apart from "@List" and "@Links" in the same storage: key
// "ab12" is stored as "-ab12", so no key can collide with a list.
CString GfxVojStreamName(const CString& key) { return CString(u"-") + key; }

// Turns a failed engine call into a thrown _com_error that carries the object's own error text
// where it offers one. Success codes other than S_OK pass through.
void GfxVojCheckEngine(HRESULT hr, IUnknown* object) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<IRaster>());
}

// The stored mask of a graphic stream positioned after its schema word.
struct GfxVojHeader {
  // 0 stands for no stored graphic. Callers accept 1 and 2 and treat any other value as
  // unreadable, so test this before using the other fields.
  WORD major = 0;
  LONG kind = 0;
  // -1 means no mask colour. It cannot clash with a real COLORREF, whose top byte is zero.
  LONG maskColour = -1;
  CComPtr<IRaster> maskBitmap;
};

// Reads in stored order: schema word, kind, mask colour, then for major 2 the mask picture. The
// picture part follows directly, so a caller that goes on to read it from the same stream must
// pass withMask as true; otherwise the stream still stands before the mask.
GfxVojHeader GfxVojReadHeader(IStream* stream, bool withMask) {
  GfxVojHeader header;
  ArchiveStream ar(stream);
  // Only the high byte decides the layout: 0x0203 gives major 2, and the low byte is ignored.
  header.major = HIBYTE(ar.ReadSchema());
  if (header.major != 1 && header.major != 2) return header;
  ar.ReadDword(header.kind);
  ar.ReadDword(header.maskColour);
  if (header.major == 2 && withMask) {
    header.maskBitmap = NewGraphicRaster();
    GfxVojCheckEngine(header.maskBitmap->LoadFromStream(stream), header.maskBitmap);
  }
  return header;
}

// A mask colour wins over a mask bitmap, and with neither the present mask is cleared. The call
// therefore replaces whatever transparency the bitmap had before.
void GfxVojApplyMask(IRaster* bitmap, LONG maskColour, IRaster* maskBitmap) {
  if (maskColour != -1)
    GfxVojCheckEngine(bitmap->SetTransparentColor(COLORREF(maskColour)), bitmap);
  else if (maskBitmap)
    GfxVojCheckEngine(bitmap->SetMask(maskBitmap), bitmap);
  else
    GfxVojCheckEngine(bitmap->ClearMask(), bitmap);
}

// The picture part of a bitmap graphic: the draft copy, or the full copy behind it.
CComPtr<IRaster> ReadGraphicBitmapPart(IStream* stream, bool full) { return ReadBitmapRecord(stream, full); }

// The picture part of a vector graphic; none for an unknown schema or an empty part.
CComPtr<IUnknown> ReadGraphicVectorPart(IStream* stream) {
  ArchiveStream ar(stream);
  const WORD major = HIBYTE(ar.ReadSchema());
  if (major != 1 && major != 2) return nullptr;
  DWORD length = 0;
  ar.ReadDword(length);
  // The length is used just to recognise an empty part; the loader gets the stream positioned
  // behind it.
  if (length == 0) return nullptr;
  return LoadVectorFromStream(stream);
}

// The kind and mask of the key's stored graphic; major 0 when the job holds no stream of the key.
GfxVojHeader GfxVojStoredHeader(CTheDocumentVOJ& doc, const CString& key) {
  // The lock is held from the probe to the end of the read, so the stream cannot be removed in
  // between by code that takes it too. It is recursive, so a caller already holding it may come
  // in.
  std::lock_guard<std::recursive_mutex> guard(doc.lock);
  if (!doc.ProbeStorage(doc.storage, u"@Graphics")) return GfxVojHeader();
  CComPtr<IStorage> folder = doc.OpenStorage(doc.storage, u"@Graphics", false);
  if (!doc.ProbeStream(folder, GfxVojStreamName(key))) return GfxVojHeader();
  return GfxVojReadHeader(doc.OpenStream(folder, GfxVojStreamName(key), false), true);
}

// The bare file name comes first, then the name as given if it differs: "pics\a.bmp" gives "a.bmp"
// and "pics\a.bmp", while "a.bmp" gives just itself.
std::vector<CString> GfxVojSearchNames(const CString& name) {
  std::vector<CString> names{PathGetFileName(name)};
  if (names.front() != name) names.push_back(name);
  return names;
}

}  // namespace

// The draft limit is an input to the key as well as to the stored record, so both must go on using
// the same constant.
CString CTheDocumentVOJ::MakeGraphicKey(const CGraphic& graphic) {
  return CString(ComputeGraphicKey(graphic, kGfxVojDraftBytes).GetString());
}

CString CTheDocumentVOJ::AddGraphic(const CGraphic& graphic, const CString* source) {
  const CString key = MakeGraphicKey(graphic);
  // An equal key counts as the same picture: nothing is written, the job is not marked modified,
  // and the source recorded first stays even if another one is passed now.
  if (graphics.Exists(CObjectID(key))) return key;
  graphicDraftCache.Remove(key);
  graphicFullCache.Remove(key);
  const bool withSource = source && !source->IsEmpty();
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    CComPtr<IStorage> folder = OpenStorage(storage, u"@Graphics", true);
    CComPtr<IStream> stream = OpenStream(folder, GfxVojStreamName(key), true);
    ArchiveStream ar(stream);
    // The stream may already exist with older content, so writing starts at its beginning and
    // Truncate cuts the rest: 600 new bytes over 900 old ones must not leave 300 stale bytes
    // behind.
    ar.Seek(0, STREAM_SEEK_SET);
    WriteGraphicStream(stream, graphic, withSource);
    ar.Truncate();
  }
  // The key is listed after its stream is written, so a write that throws leaves no entry pointing
  // at a half-written picture.
  graphics.Set(CObjectID(key), CBackgroundValue{withSource ? *source : CString(), CString(), 0});
  SetModified();
  return key;
}

void CTheDocumentVOJ::WriteGraphicStream(IStream* stream, const CGraphic& graphic, bool withSource) {
  WriteGraphicRecord(stream, graphic, withSource, kGfxVojDraftBytes);
}

CComPtr<IRaster> CTheDocumentVOJ::LoadBitmapFile(const CString& path) { return LoadGraphicBitmapFile(path); }

CComPtr<IUnknown> CTheDocumentVOJ::LoadVectorFile(const CString& path) { return LoadGraphicVectorFile(path); }

// A missing stream gives colour -1 and no bitmap, the same answer as for a graphic stored without
// a mask.
CTheDocumentVOJ::StoredGraphicMask CTheDocumentVOJ::ReadGraphicMask(const CString& key) {
  GfxVojHeader header = GfxVojStoredHeader(*this, key);
  return StoredGraphicMask{header.maskColour, std::move(header.maskBitmap)};
}

LONG CTheDocumentVOJ::GetStoredGraphicKind(const CString& key) {
  const GfxVojHeader header = GfxVojStoredHeader(*this, key);
  return header.major == 1 || header.major == 2 ? header.kind : 0;
}

// Returns an empty graphic when the stream is missing, its schema or kind is unknown, or its
// picture part is empty. The full flag matters for bitmaps alone; a vector picture has one stored
// form.
CGraphic CTheDocumentVOJ::ReadGraphicStream(const CString& key, bool full) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!ProbeStorage(storage, u"@Graphics")) return CGraphic();
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Graphics", false);
  if (!ProbeStream(folder, GfxVojStreamName(key))) return CGraphic();
  CComPtr<IStream> stream = OpenStream(folder, GfxVojStreamName(key), false);
  GfxVojHeader header = GfxVojReadHeader(stream, true);
  if (header.major != 1 && header.major != 2) return CGraphic();
  if (header.kind == CGraphic::kRaster) {
    CComPtr<IRaster> bitmap = ReadGraphicBitmapPart(stream, full);
    if (!bitmap) return CGraphic();
    // Applied even when no mask is stored, so that the bitmap's own state agrees with the Mask
    // value handed over beside it.
    GfxVojApplyMask(bitmap, header.maskColour, header.maskBitmap);
    return CGraphic(bitmap, CGraphic::Mask{header.maskColour, header.maskBitmap}, RECT{});
  }
  if (header.kind == CGraphic::kVector) {
    CComPtr<IUnknown> vector = ReadGraphicVectorPart(stream);
    if (!vector) return CGraphic();
    return CGraphic(CGraphic::Vector{vector}, RECT{});
  }
  return CGraphic();
}

// Keys that this job does not list go to the base class. For the others a draft comes from the
// job's storage, while a full picture comes from storage or from the source file, depending on
// kind and source. Each form has its own cache.
CGraphicRecord CTheDocumentVOJ::LoadGraphic(const CString& name, bool full) {
  if (!graphics.Exists(CObjectID(name))) return CTheDocumentImpl::LoadGraphic(name, full);
  // A cached draft is returned without a new file search, so its path stays as it was found when
  // the draft was first loaded.
  if (!full && graphicDraftCache.Contains(name)) return graphicDraftCache.Get(name);
  const CString source = graphics.Lookup(CObjectID(name)).name;
  const CString path = source.IsEmpty() ? CString() : ResolveGraphicSource(source);
  CGraphicRecord record;
  // The last number tells full (1) from draft (0), so the two forms of one key do not share an
  // identity.
  record.identity = MakeGraphicIdentity("graphic", name, full ? 1 : 0);
  if (!full) {
    record.graphic = ReadGraphicStream(name, false);
    record.name = source;
    record.path = path;
    graphicDraftCache.Set(name, record);
    return record;
  }
  if (graphicFullCache.Contains(name)) return graphicFullCache.Get(name);
  // Vector pictures are taken from storage even if they have a source file, and a graphic without
  // a source has nowhere else to come from.
  if (GetStoredGraphicKind(name) == CGraphic::kVector || source.IsEmpty()) {
    record.graphic = ReadGraphicStream(name, true);
    graphicFullCache.Set(name, record);
    return record;
  }
  if (!path.IsEmpty()) {
    const StoredGraphicMask mask = ReadGraphicMask(name);
    if (CComPtr<IRaster> bitmap = LoadBitmapFile(path)) {
      // Called only if a mask is stored. Without this test the helper would clear the mask and
      // drop any transparency that came with the file.
      if (mask.colour != -1 || mask.bitmap) GfxVojApplyMask(bitmap, mask.colour, mask.bitmap);
      record.graphic = CGraphic(bitmap, CGraphic::Mask{mask.colour, mask.bitmap}, RECT{});
    } else if (CComPtr<IUnknown> vector = LoadVectorFile(path)) {
      record.graphic = CGraphic(CGraphic::Vector{vector}, RECT{});
    }
    if (record.graphic.GetKind() != CGraphic::kEmpty) {
      record.name = source;
      record.path = path;
      graphicFullCache.Set(name, record);
      return record;
    }
  }
  // The source file is gone or unreadable: the stored draft still shows the picture. Not kept, so
  // that the file counts again once it is back.
  record.graphic = ReadGraphicStream(name, false);
  // What is shown now is the draft, so the record takes the draft's identity instead of passing
  // for the full picture.
  record.identity = MakeGraphicIdentity("graphic", name, 0);
  record.name = source;
  return record;
}

void CTheDocumentVOJ::RemoveGraphic(const CString& key) {
  if (!graphics.Exists(CObjectID(key))) return;
  graphicDraftCache.Remove(key);
  graphicFullCache.Remove(key);
  // The entry goes before the stream. If the storage call throws, an unlisted stream remains,
  // which AddGraphic would overwrite, and no listed key is left without its picture.
  graphics.Remove(CObjectID(key));
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    CComPtr<IStorage> folder = OpenStorage(storage, u"@Graphics", true);
    DestroyChildElement(folder, GfxVojStreamName(key));
  }
  SetModified();
}

CString CTheDocumentVOJ::GetGraphicName(const CString& key) {
  return graphics.Exists(CObjectID(key)) ? graphics.Lookup(CObjectID(key)).name : CString();
}

CString CTheDocumentVOJ::GetGraphicFile(const CString& key) {
  return ResolveGraphicSource(GetGraphicName(key));
}

std::vector<CString> CTheDocumentVOJ::GetAllGraphics() {
  std::vector<CString> keys;
  for (auto at = graphics.GetFirst(); at.IsValid(); at = graphics.GetNext(at)) keys.push_back(at.Get().key);
  return keys;
}

// The document's own search comes first; the findFile hook is asked only when that finds nothing,
// and it may be unset.
CString CTheDocumentVOJ::ResolveGraphicSource(const CString& name) {
  if (name.IsEmpty()) return CString();
  const CString path = GetGraphicPath(name);
  if (!path.IsEmpty()) return path;
  return PictureHooks().findFile ? PictureHooks().findFile(*this, name) : CString();
}

// An absolute name is tried as it stands. After that, and for other names, the configured folders
// are searched and then the places beside the job. The first hit wins; an empty result means not
// found.
CString CTheDocumentVOJ::GetGraphicPath(const CString& name) {
  if (name.IsEmpty()) return CString();
  if (IsAbsolutePath(name)) {
    const CString found = FindGraphicFileNoCase(name);
    if (!found.IsEmpty()) return found;
  }
  const bool untitled = IsUntitled();
  CString jobFolder, jobTitle;
  if (!untitled) {
    jobFolder = PathGetFolder(pathName);
    GetFullPath(jobFolder);
    jobTitle = PathGetFileTitle(pathName);
  }
  // The candidate is the outer loop: the bare file name is tried in all places before the longer
  // name gets its turn.
  for (const CString& candidate : GfxVojSearchNames(name)) {
    for (CString entry : SearchFolders::Get(SearchFolders::Graphics, SearchFolders::ProgramSlot)) {
      if (IsIncompleteUncPath(entry)) continue;
      // "@+" stands for the job's title: for job "house", "D:\pics\@+" becomes "D:\pics\house".
      // Replace returns the number of hits, so an untitled job skips just the entries that contain
      // the placeholder.
      if (entry.Replace(u"@+", jobTitle) && untitled) continue;
      // "@\" stands for the job's folder: with the job in "D:\jobs", "@\gfx" becomes
      // "D:\jobs\gfx".
      if (entry.Replace(u"@\\", untitled ? CString() : AddTrailingBackslash(jobFolder)) && untitled) continue;
      if (!IsAbsolutePath(entry)) {
        // A path such as "D:gfx" depends on the drive's current directory, so it is not used.
        // Other relative entries start from the job's folder, which an untitled job does not have.
        if (IsDriveRelativePath(entry) || untitled) continue;
        StripDotPrefix(entry);
        entry = JoinPath(jobFolder, entry);
      }
      const CString found = FindGraphicFileNoCase(JoinPath(entry, candidate));
      if (!found.IsEmpty()) return found;
    }
    if (untitled) continue;
    // For job "house" in "D:\jobs" these are "D:\jobs", "D:\jobs\house#graphics" and
    // "D:\jobs\house#images", in that order.
    for (const CString& place :
         {JoinPath(jobFolder, candidate), JoinPath(JoinPath(jobFolder, jobTitle + u"#graphics"), candidate),
          JoinPath(JoinPath(jobFolder, jobTitle + u"#images"), candidate)}) {
      const CString found = FindGraphicFileNoCase(place);
      if (!found.IsEmpty()) return found;
    }
  }
  return CString();
}

// ----- keys in use and the job file's lifecycle -------------------------------------------------

std::set<CString> CTheDocumentVOJ::CollectGraphicKeysInUse() {
  std::set<CString> keys;
  auto collect = [&](int which, const CDetailValues& values) {
    const CDetailFields& fields = details.fields[which];
    for (int i = 0; i < fields.GetCount(); ++i) {
      const CDetailField& field = fields.GetAt(i);
      if (field.Type != DETAIL_TYPE_GID || !values.Exists(field.ID)) continue;
      _variant_t value(values.GetValue(field.ID));
      if (value.vt == VT_EMPTY || value.vt == VT_NULL) continue;
      // A value that cannot be turned into text holds no key and is skipped, so one odd value does
      // not stop the whole collection.
      if (value.vt != VT_BSTR && FAILED(VariantChangeType(&value, &value, 0, VT_BSTR))) continue;
      const CString text(value.bstrVal ? CString(value.bstrVal) : CString());
      if (!text.IsEmpty()) keys.insert(text);
    }
  };
  // A kind without such a field holds no key: its records, thousands in a large job, are not walked.
  auto holdsKeys = [&](int which) {
    const CDetailFields& fields = details.fields[which];
    for (int i = 0; i < fields.GetCount(); ++i)
      if (fields.GetAt(i).Type == DETAIL_TYPE_GID) return true;
    return false;
  };
  collect(CDetailsSettings::FIELDS_JOB, jobDetailValues);
  if (holdsKeys(CDetailsSettings::FIELDS_FOLDERS))
    for (const CObjectID& folder : GetAllFolders())
      collect(CDetailsSettings::FIELDS_FOLDERS, GetFolderDetails(folder));
  if (holdsKeys(CDetailsSettings::FIELDS_SUBJECTS))
    for (const CObjectID& subject : GetAllItems())
      collect(CDetailsSettings::FIELDS_SUBJECTS, GetItemDetails(subject));
  if (holdsKeys(CDetailsSettings::FIELDS_FAMILIES))
    for (const CObjectID& family : GetAllFamilies())
      collect(CDetailsSettings::FIELDS_FAMILIES, GetFamilyDetails(family));
  if (holdsKeys(CDetailsSettings::FIELDS_IMAGES))
    for (auto& [type, list] : imageLists)
      for (int i = 0; i < list.GetCount(type); ++i)
        collect(CDetailsSettings::FIELDS_IMAGES, list.GetAt(i, type).Values);
  return keys;
}

void CTheDocumentVOJ::SnapshotGraphicKeysInUse() { graphicKeysInUse = CollectGraphicKeysInUse(); }

// Removes what was in use at the last snapshot and no longer is: with {a, b} then and {b, c} now,
// a goes and {b, c} becomes the new snapshot. A stored graphic found in neither set stays.
void CTheDocumentVOJ::PurgeUnusedGraphics() {
  std::set<CString> current = CollectGraphicKeysInUse();
  for (const CString& key : graphicKeysInUse)
    if (!current.count(key)) RemoveGraphic(key);
  graphicKeysInUse = std::move(current);
}

void CTheDocumentVOJ::LoadGraphics() {
  if (!ProbeStorage(storage, u"@Graphics")) return;
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Graphics", false);
  if (ProbeStream(folder, u"@List")) {
    CComPtr<IStream> stream = OpenStream(folder, u"@List", false);
    ArchiveStream ar(stream);
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    ReadGraphics(ar, graphics);
  }
  ReadLinksOneMany(folder, u"@Links", graphicLinks);
  // Filling the list is not an edit, so the flag is reset after reading.
  graphics.modified = false;
}

// Writes the lists alone; the picture streams were already written by AddGraphic.
void CTheDocumentVOJ::SaveGraphics() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  CComPtr<IStorage> folder = OpenStorage(storage, u"@Graphics", true);
  WriteListStream(OpenStream(folder, u"@List", true),
                  [&](ArchiveStream& ar) { WriteBackgrounds(ar, graphics); });
  WriteListStream(OpenStream(folder, u"@Links", true),
                  [&](ArchiveStream& ar) { WriteObjectLinksOneMany(ar, graphicLinks); });
}

// Empties the memory side only; the storage is not touched.
void CTheDocumentVOJ::ClearGraphics() {
  graphics.RemoveAll();
  graphics.modified = false;
  graphicLinks.RemoveAll();
  graphicDraftCache.Clear();
  graphicFullCache.Clear();
  graphicKeysInUse.clear();
}

namespace {
const bool g_graphicsTopicRegistered = [] {
  CJobFileTopicHandlers handlers;
  handlers.load = [](CTheDocumentVOJ& doc) {
    doc.LoadGraphics();
    // The snapshot walks the details of the job, folders, items, families and images, so these
    // must be available by now. A key missed here would not be purged at the next save.
    doc.SnapshotGraphicKeysInUse();
  };
  handlers.save = [](CTheDocumentVOJ& doc) {
    // Purging comes first, so that the list written next no longer names the removed graphics.
    doc.PurgeUnusedGraphics();
    doc.SaveGraphics();
  };
  handlers.clear = [](CTheDocumentVOJ& doc) { doc.ClearGraphics(); };
  RegisterJobFileTopic(JOBTOPIC_GRAPHICS, std::move(handlers));
  return true;
}();
}  // namespace
