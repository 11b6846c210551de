/*
 * Keeps a design's images: a table in memory with one entry for each kind of set, backed by a
 * named collection in the "@Images" storage of the file. ReadImageSetIndex notes at opening which
 * sets exist and whether each is a single image or a horizontal and vertical pair. The images
 * themselves are loaded on first request by GetSetImage and cached in the entry. The editing
 * methods change just the table, and SaveSets later brings the collection into line with it, where
 * a missing entry means that the set is to be removed.
 */
#include "com/comdef.h"
#include "core/myexception.h"
#include "designs/design.h"

using yvoImage::IImage;
using yvoImage::IImageSets;
using yvoImage::IImageSetsEx;

namespace {

// Reading and saving both walk this list, so a kind that is not in it is neither found in a file
// nor written to one.
constexpr ImageSetKind kKinds[] = {Default, Preview, Customer};

_variant_t NameVariant(const char16_t* name) { return _variant_t(reinterpret_cast<const WCHAR*>(name)); }

// A missing name is a success code other than S_OK, so the result has to be compared with S_OK;
// testing for success alone would report every name as present.
bool SetsContain(IImageSets* sets, const char16_t* name) {
  const HRESULT hr = sets->Contains(NameVariant(name));
  if (FAILED(hr)) _com_issue_errorex(hr, sets, uuidof<IImageSets>());
  return hr == S_OK;
}

// A null image and a null result both raise E_POINTER, so callers can use what they get without a
// test.
CComPtr<IImage> CloneImage(IImage* image) {
  if (!image) _com_issue_error(E_POINTER);
  CComPtr<IImage> copy;
  const HRESULT hr = image->Clone(&copy);
  if (FAILED(hr)) _com_issue_errorex(hr, image, uuidof<IImage>());
  if (!copy) _com_issue_error(E_POINTER);
  return copy;
}

// The line comes from the caller and is reported when the object cannot be created.
CComPtr<IImage> NewDesignImage(int line) {
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_DesignTemplate, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&unknown));
  if (SUCCEEDED(hr)) hr = OleRun(unknown);
  CComPtr<yvoImage::IImageComposite> composite;
  if (SUCCEEDED(hr)) hr = unknown.QueryInterface(&composite);
  if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, line);
  CComPtr<IImage> image;
  hr = composite.QueryInterface(&image);
  if (FAILED(hr)) _com_issue_error(hr);
  return image;
}

}  // namespace

// ---- the collection --------------------------------------------------------------------
CComPtr<IImageSets> OpenImageSets(IStorage* storage, bool create) {
  if (!storage) _com_issue_error(E_POINTER);
  STATSTG stat{};
  if (FAILED(storage->Stat(&stat, STATFLAG_NONAME))) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
  // The low two bits of the mode are its access part, zero for reading. The inner storage is
  // opened with access to match, since it cannot be written through a parent opened for reading.
  // Elements inside a storage have to be opened with exclusive sharing.
  const DWORD mode =
      (stat.grfMode & 3) ? STGM_READWRITE | STGM_SHARE_EXCLUSIVE : STGM_READ | STGM_SHARE_EXCLUSIVE;
  CComPtr<IStorage> images;
  HRESULT hr = storage->OpenStorage(u"@Images", nullptr, mode, nullptr, 0, &images);
  // Only saving passes create; when reading, a file without this storage is an error.
  if (hr == STG_E_FILENOTFOUND && create)
    hr = storage->CreateStorage(u"@Images", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                &images);
  if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, __LINE__);
  CComPtr<IUnknown> unknown;
  hr = CoCreateInstance(yvoImage::CLSID_ImageSet, nullptr, CLSCTX_ALL, IID_IUnknown,
                        reinterpret_cast<void**>(&unknown));
  if (SUCCEEDED(hr)) hr = OleRun(unknown);
  CComPtr<IImageSets> sets;
  if (SUCCEEDED(hr)) hr = unknown.QueryInterface(&sets);
  if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, __LINE__);
  hr = sets->Load(images);
  if (FAILED(hr)) _com_issue_errorex(hr, sets, uuidof<IImageSets>());
  return sets;
}

CComPtr<IImage> GetImageFromSets(IImageSets* sets, const char16_t* name, bool privateCopy) {
  // A missing name is an error here, so callers that can do without the image test with
  // SetsContain first, as SaveSets does.
  if (!name || !SetsContain(sets, name)) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  CComPtr<IUnknown> object;
  CComPtr<IImageSetsEx> ex;
  HRESULT hr;
  // ItemEx is used just when the caller accepts a shared object and the collection offers the
  // extended interface; otherwise Item serves both cases.
  if (!privateCopy &&
      SUCCEEDED(sets->QueryInterface(uuidof<IImageSetsEx>(), reinterpret_cast<void**>(&ex)))) {
    hr = ex->ItemEx(NameVariant(name), 1, 0, &object);
    if (FAILED(hr)) _com_issue_errorex(hr, ex, uuidof<IImageSetsEx>());
  } else {
    hr = sets->Item(NameVariant(name), &object);
    if (FAILED(hr)) _com_issue_errorex(hr, sets, uuidof<IImageSets>());
  }
  // An entry without an object, or with one that is no page image (a picture that holds items;
  // a lone text is an image too, but no page), is a damaged file: a design without its page
  // image can be neither shown nor saved.
  if (!object) throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
  CComPtr<IImage> image;
  CComPtr<yvoImage::IImageComposite> page;
  hr = object.QueryInterface(&image);
  if (SUCCEEDED(hr) && image) hr = object.QueryInterface(&page);
  // A missing interface means wrong content and becomes E_FILE_INVALID, while other failures keep
  // their own code.
  if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && (!image || !page)))
    throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
  if (FAILED(hr)) _com_issue_error(hr);
  return image;
}

void PutImageInSets(IImageSets* sets, const char16_t* name, IImage* image) {
  if (!name) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  // Removing the old entry first makes this a replacement, so the name occurs once.
  if (SetsContain(sets, name)) RemoveImageFromSets(sets, name);
  const HRESULT hr = sets->Add(NameVariant(name), image, nullptr);
  if (FAILED(hr)) _com_issue_errorex(hr, sets, uuidof<IImageSets>());
}

void RemoveImageFromSets(IImageSets* sets, const char16_t* name) {
  // A null or absent name is no error, which lets SaveSets remove names without checking whether
  // they were ever stored.
  if (!name || !SetsContain(sets, name)) return;
  const HRESULT hr = sets->Remove(NameVariant(name));
  if (FAILED(hr)) _com_issue_errorex(hr, sets, uuidof<IImageSets>());
}

// ---- set names -------------------------------------------------------------------------
const char16_t* CDesignTemplate::ImageSetName(ImageSetKind kind) const {
  switch (kind) {
    case Default:
      return u"Default";
    case Preview:
      return u"Preview";
    case Customer:
      return u"Customer";
  }
  return nullptr;
}

const char16_t* CDesignTemplate::HorizontalImageSetName(ImageSetKind kind) const {
  switch (kind) {
    case Default:
      return u"Horizontal";
    case Preview:
      return u"Preview-Horizontal";
    case Customer:
      return u"Customer-Horizontal";
  }
  return nullptr;
}

const char16_t* CDesignTemplate::VerticalImageSetName(ImageSetKind kind) const {
  switch (kind) {
    case Default:
      return u"Vertical";
    case Preview:
      return u"Preview-Vertical";
    case Customer:
      return u"Customer-Vertical";
  }
  return nullptr;
}

// A null name says that the kind does not exist for this design; ReadImageSetIndex and SaveSets
// skip such a kind and GetSetImage returns no image. The pair has its own keys here, "Rotated" for
// horizontal and "NonRotated" for vertical.
const char16_t* CDesignCompositePage::ImageSetName(ImageSetKind kind) const {
  return kind == Default ? u"Default" : nullptr;
}
const char16_t* CDesignCompositePage::HorizontalImageSetName(ImageSetKind kind) const {
  return kind == Default ? u"Rotated" : nullptr;
}
const char16_t* CDesignCompositePage::VerticalImageSetName(ImageSetKind kind) const {
  return kind == Default ? u"NonRotated" : nullptr;
}

// ---- the table -------------------------------------------------------------------------
bool CDesignTemplate::GetImageSetFlag(ImageSetKind kind) {
  // Looks up with find because the index operator would add an entry, and an entry tells SaveSets
  // that the set exists.
  auto it = ImageSets.find(kind);
  return it != ImageSets.end() && it->second.orientation != 0;
}

void CDesignTemplate::ReadImageSetIndex(IStorage* storage) {
  CComPtr<IImageSets> sets = OpenImageSets(storage, false);
  for (ImageSetKind kind : kKinds) {
    const char16_t* name = ImageSetName(kind);
    if (!name) continue;
    // A single image takes precedence, and a pair counts only if both halves are there. With just
    // "Horizontal" stored, no entry is made for Default and its flag reads as false.
    if (SetsContain(sets, name)) {
      ImageSets[kind].orientation = 0;
    } else if (SetsContain(sets, HorizontalImageSetName(kind)) &&
               SetsContain(sets, VerticalImageSetName(kind))) {
      ImageSets[kind].orientation = 1;
    }
  }
}

CComPtr<IImage> CDesignTemplate::LoadImageSetImage(const char16_t* name, bool privateCopy) {
  EnterStorage();
  // Leaves the storage on every way out, including exceptions. It is declared before the
  // collection below, so the collection is released first and the storage after it.
  struct Leave {
    CDesignTemplate* design;
    ~Leave() { design->LeaveStorage(); }
  } leave{this};
  if (!m_storage) _com_issue_error(E_POINTER);
  {
    // The probe sits in its own block because it opens "@Images" exclusively; it has to be closed
    // before OpenImageSets opens the same storage again.
    CComPtr<IStorage> probe;
    if (FAILED(m_storage->OpenStorage(u"@Images", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                      &probe)))
      throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
  }
  CComPtr<IImageSets> sets = OpenImageSets(m_storage, false);
  return GetImageFromSets(sets, name, privateCopy);
}

// The member pointer selects which of the entry's three images is meant, so single, horizontal and
// vertical images share one path.
CComPtr<IImage> CDesignTemplate::GetSetImage(ImageSetKind kind, bool privateCopy, const char16_t* name,
                                             CComPtr<IImage> ImageSetEntry::*member) {
  if (!name) return nullptr;
  // Outside edit mode a private copy is loaded afresh and not cached, so changes to it do not
  // reach other users of the design.
  if (!m_editMode && privateCopy) return LoadImageSetImage(name, true);
  ImageSetEntry& entry = ImageSets[kind];
  // In edit mode the caller gets the cached object itself even when asking for a private copy,
  // because that object is the one SaveSets writes.
  if (!(entry.*member)) entry.*member = LoadImageSetImage(name, m_editMode);
  return entry.*member;
}

CComPtr<IImage> CDesignTemplate::GetImageForKind(ImageSetKind kind, bool privateCopy) {
  return GetSetImage(kind, privateCopy, ImageSetName(kind), &ImageSetEntry::image);
}

CComPtr<IImage> CDesignTemplate::GetHorizontalImage(ImageSetKind kind, bool privateCopy) {
  return GetSetImage(kind, privateCopy, HorizontalImageSetName(kind), &ImageSetEntry::horizontal);
}

CComPtr<IImage> CDesignTemplate::GetVerticalImage(ImageSetKind kind, bool privateCopy) {
  return GetSetImage(kind, privateCopy, VerticalImageSetName(kind), &ImageSetEntry::vertical);
}

// Turns a single image into a pair. The image has to be loaded already, or E_POINTER is raised; a
// kind without an entry is left alone.
void CDesignTemplate::MakeOrientationVersions(ImageSetKind kind) {
  auto it = ImageSets.find(kind);
  if (it == ImageSets.end()) return;
  ImageSetEntry& entry = it->second;
  CComPtr<IImage> turned = NewDesignImage(__LINE__);
  if (!entry.image) _com_issue_error(E_POINTER);
  yvoImage::ImageSize size{};
  HRESULT hr = entry.image->GetSize(&size);
  if (FAILED(hr)) _com_issue_errorex(hr, entry.image, uuidof<IImage>());
  // Width and height change places: a page 4 wide and 6 high gives a new image 6 wide and 4 high.
  const yvoImage::ImageSize swapped{size.units, size.height, size.width, size.angle};
  hr = turned->SetSize(&swapped);
  if (FAILED(hr)) _com_issue_errorex(hr, turned, uuidof<IImage>());
  CComPtr<IImage> kept = CloneImage(entry.image);
  // The existing layout stays with the orientation it fits.
  if (size.height >= size.width) {
    entry.horizontal = turned;
    entry.vertical = kept;
  } else {
    entry.vertical = turned;
    entry.horizontal = kept;
  }
  entry.image.Release();
  entry.orientation = 1;
  SetModified(true);
}

// The chosen version is cloned before the pair is released, so if it is not loaded the E_POINTER
// from CloneImage comes while both halves are still in place.
void CDesignTemplate::KeepVersion(ImageSetKind kind, bool horizontal) {
  ImageSetEntry& entry = ImageSets[kind];
  entry.image = CloneImage(horizontal ? entry.horizontal : entry.vertical);
  entry.horizontal.Release();
  entry.vertical.Release();
  entry.orientation = 0;
  SetModified(true);
}

void CDesignTemplate::CopyDefaultSet(ImageSetKind target) {
  // Both references are held together, so ImageSets has to be a container whose references survive
  // the insertion of another key.
  ImageSetEntry& source = ImageSets[Default];
  ImageSetEntry& copy = ImageSets[target];
  // Cloning gives the target images of its own, so later edits to one set do not show up in the
  // other. Only images already loaded are cloned.
  if (source.image) copy.image = CloneImage(source.image);
  if (source.horizontal) copy.horizontal = CloneImage(source.horizontal);
  if (source.vertical) copy.vertical = CloneImage(source.vertical);
  copy.orientation = source.orientation;
  SetModified(true);
}

void CDesignTemplate::RemoveSet(ImageSetKind kind) {
  // The stored images stay in the file until the next save, when SaveSets finds no entry and
  // removes the three names.
  ImageSets.erase(kind);
  SetModified(true);
}

void CDesignTemplate::SaveImageSets(IStorage* storage) { SaveSets(storage, nullptr); }

void CDesignTemplate::SaveImageSetsAs(IStorage* newStorage, IStorage* oldStorage) {
  SaveSets(newStorage, oldStorage);
}

// With a source, images never loaded are copied from it; in place they are already there.
void CDesignTemplate::SaveSets(IStorage* storage, IStorage* source) {
  CComPtr<IImageSets> sets = OpenImageSets(storage, true);
  CComPtr<IImageSets> from;
  if (source) from = OpenImageSets(source, false);
  // Without an image in memory and without a source, nothing is done, which leaves the stored
  // image as it is when saving in place.
  auto put = [&](const char16_t* name, IImage* image) {
    if (image) {
      PutImageInSets(sets, name, image);
    } else if (from && SetsContain(from, name)) {
      PutImageInSets(sets, name, GetImageFromSets(from, name, true));
    }
  };
  for (ImageSetKind kind : kKinds) {
    const char16_t* name = ImageSetName(kind);
    if (!name) continue;
    auto it = ImageSets.find(kind);
    // No entry means that the set was removed or never existed, so its names are cleared from the
    // target.
    if (it == ImageSets.end()) {
      RemoveImageFromSets(sets, name);
      RemoveImageFromSets(sets, HorizontalImageSetName(kind));
      RemoveImageFromSets(sets, VerticalImageSetName(kind));
    } else if (it->second.orientation) {
      // The names of the other form are removed so that the file holds one form. After Default is
      // split, "Horizontal" and "Vertical" are stored and "Default" is deleted; left behind, it
      // would make ReadImageSetIndex take the set for a single image, and Open would reject the
      // file because the header flag disagrees.
      put(HorizontalImageSetName(kind), it->second.horizontal);
      put(VerticalImageSetName(kind), it->second.vertical);
      RemoveImageFromSets(sets, name);
    } else {
      put(name, it->second.image);
      RemoveImageFromSets(sets, HorizontalImageSetName(kind));
      RemoveImageFromSets(sets, VerticalImageSetName(kind));
    }
  }
}
