// The picture files of database images: finding a moved file again in the job's image folders or
// under a sibling extension, and reading it whole or reduced for a thumbnail.
#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "com/comdef.h"
#include "com/streams.h"
#include "core/imagepaths.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "document/imageevents.h"
#include "document/masks.h"
#include "document/thedocumentsql.h"
#include "imaging/imagefilereader.h"
#include "win32/files.h"

using yvoImage::IRaster;

namespace {

// The order is a preference: FindImageFile returns the first hit, and UseNewestImageFile keeps the
// earlier one when two files are equally new.
const char16_t* const kSrcSiblingExtensions[] = {u"PNG", u"JPG", u"JPEG"};

// Mode 0 tests for existence alone, so a folder passes too. ResolveImageFile therefore has to
// refuse names that would lead to a folder.
bool SrcFileExists(const CString& path) { return !path.IsEmpty() && _waccess(path.GetString(), 0) == 0; }

[[noreturn]] void SrcThrow(HRESULT hr, const char* text, int line) {
  throw CMyException(hr, text, __FILE__, line);
}

// A new engine raster; a missing interface is the program's own error, any other failure the
// engine's.
CComPtr<IRaster> SrcNewRaster() {
  CComPtr<IRaster> raster;
  const HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                      reinterpret_cast<void**>(&raster));
  if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !raster)) SrcThrow(E_NOINTERFACE, "E_NOINTERFACE", __LINE__);
  if (FAILED(hr)) _com_issue_errorex(hr, nullptr, uuidof<IRaster>());
  return raster;
}

bool SrcLoadFile(IRaster* raster, const CString& path) {
  if (FAILED(raster->Clear(0))) return false;
  BSTR name = SysAllocString(path.GetString());
  const HRESULT hr = raster->LoadFile(name);
  SysFreeString(name);
  return SUCCEEDED(hr);
}

// The separators are turned round because Qt works with forward slashes. A file that does not
// exist gives an invalid date.
QDateTime SrcModified(const CString& path) {
  QString native = QString::fromUtf16(path.GetString(), path.GetLength());
  native.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QFileInfo(native).lastModified();
}

}  // namespace

// An absolute path that exists is returned unchanged. Otherwise the name alone is looked up in the
// job folders, in their order, and the first hit wins: for a missing "D:\shots\a.png", each folder
// is asked for "a.png". A relative path is not tested as it stands.
CString CTheDocumentSQL::ResolveImageFile(const CString& path) {
  if (path.IsEmpty()) return CString();
  if (IsAbsolutePath(path) && SrcFileExists(path)) return path;
  // Only the name travels to the folders: a stored "..", or a path ending in a separator, names
  // no file and must not answer a folder.
  const CString name = PathGetFileName(path);
  if (name.IsEmpty() || name == u"." || name == u".." || name.Right(1) == u"/" || name.Right(1) == u"\\")
    return CString();
  for (const CString& folder : GetJobFolders(0)) {
    // A relative folder would be looked up from the process's current directory, so it is passed
    // over.
    if (!IsAbsolutePath(folder) || IsIncompleteUncPath(folder)) continue;
    const CString candidate = JoinPath(folder, name);
    if (SrcFileExists(candidate)) return candidate;
  }
  return CString();
}

// Tries the stored path first, then the same stem with the other extensions. For a missing
// "C:\p\a.jpg" the order is a.png, a.PNG, a.jpeg, a.JPEG; JPG is skipped because it matches the
// stored extension apart from case.
CString CTheDocumentSQL::FindImageFile(const CString& path) {
  CString found = ResolveImageFile(path);
  if (!found.IsEmpty() || path.IsEmpty()) return found;
  const CString own = PathGetExtension(path);
  const CString stem = AddTrailingBackslash(PathGetFolder(path)) + PathGetFileTitle(path) + u".";
  // File names here tell case apart: each extension is tried in the case of the stored one first.
  CString lower = own;
  lower.MakeLower();
  const bool lowerFirst = !own.IsEmpty() && own == lower;
  for (const char16_t* extension : kSrcSiblingExtensions) {
    if (own.CompareNoCase(extension) == 0) continue;
    CString other = extension;
    other.MakeLower();
    for (const CString& candidate :
         {lowerFirst ? other : CString(extension), lowerFirst ? CString(extension) : other}) {
      found = ResolveImageFile(stem + candidate);
      if (!found.IsEmpty()) return found;
    }
  }
  return CString();
}

// First is the picture, second the mask. A mask that is named but not found comes back empty, just
// like no mask, and the loaders then go on without one.
std::pair<CString, CString> CTheDocumentSQL::GetImageFiles(const CString& id) {
  const CImageRecord& record = LoadImageRecord(id);
  const CString imagePath = record.Path;
  const CString maskPath = record.MaskFile;
  return {FindImageFile(imagePath), maskPath.IsEmpty() ? CString() : FindImageFile(maskPath)};
}

CString CTheDocumentSQL::GetImageFilePath(const CString& id) { return GetImageFiles(id).first; }

CComPtr<IRaster> CTheDocumentSQL::LoadScaledBitmapFromFile(const CString& id, DWORD budget) {
  const CString file = GetImageFilePath(id);
  if (file.IsEmpty()) SrcThrow(E_CANNOT_FIND_IMAGE_FILE, "E_CANNOT_FIND_IMAGE_FILE", __LINE__);
  LONG width = 0, height = 0;
  // Sides below 1 are refused here because the factor below divides by their product.
  if (!yvoImage::GetImageFileSize(file.GetStdString(), width, height) || width < 1 || height < 1)
    SrcThrow(E_CANNOT_OPEN_IMAGE_FILE, "E_CANNOT_OPEN_IMAGE_FILE", __LINE__);
  // Every thumbnail comes to about the budget, so a small file is enlarged as well.
  const double factor = std::sqrt(double(budget) / (double(width) * double(height) * 3.0));
  // The floor of 1 matters for very thin pictures: 10000 x 1 at a factor of 0.5 would otherwise
  // get a height of 0.
  const LONG scaledWidth = std::max<LONG>(1, LONG(double(width) * factor));
  const LONG scaledHeight = std::max<LONG>(1, LONG(double(height) * factor));
  std::vector<BYTE> png;
  if (!yvoImage::ReadImageFileScaled(file.GetStdString(), scaledWidth, scaledHeight, png))
    SrcThrow(E_CANNOT_OPEN_IMAGE_FILE, "E_CANNOT_OPEN_IMAGE_FILE", __LINE__);

  CComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream)
    SrcThrow(E_OUTOFMEMORY, "E_OUTOFMEMORY", __LINE__);
  ULONG written = 0;
  if (FAILED(stream->Write(png.data(), ULONG(png.size()), &written)) || written != png.size())
    SrcThrow(E_OUTOFMEMORY, "E_OUTOFMEMORY", __LINE__);
  // Writing leaves the position at the end of the stream, so without this the loader would start
  // reading behind the data.
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);

  CComPtr<IRaster> raster = SrcNewRaster();
  CComPtr<yvoImage::IRasterEx> loader;
  if (FAILED(raster->QueryInterface(uuidof<yvoImage::IRasterEx>(), reinterpret_cast<void**>(&loader))) ||
      !loader || FAILED(raster->Clear(0)) || FAILED(loader->LoadStream(stream, 0)))
    SrcThrow(E_CANNOT_OPEN_IMAGE_FILE, "E_CANNOT_OPEN_IMAGE_FILE", __LINE__);
  if (const auto& apply = GetImageServices().applySettings) apply(raster, LoadImageRecord(id), true);
  return raster;
}

// A picture that is missing or unreadable throws, while a mask that is found but cannot be loaded
// gives null. Callers have to be ready for both.
CComPtr<IRaster> CTheDocumentSQL::LoadBitmapFromImageFile(const CString& id, bool applySettings) {
  const std::pair<CString, CString> files = GetImageFiles(id);
  if (files.first.IsEmpty()) SrcThrow(E_CANNOT_FIND_IMAGE_FILE, "E_CANNOT_FIND_IMAGE_FILE", __LINE__);
  CComPtr<IRaster> raster = SrcNewRaster();
  if (!SrcLoadFile(raster, files.first))
    SrcThrow(E_CANNOT_OPEN_IMAGE_FILE, "E_CANNOT_OPEN_IMAGE_FILE", __LINE__);
  if (!files.second.IsEmpty()) {
    CComPtr<IRaster> mask = SrcNewRaster();
    if (!SrcLoadFile(mask, files.second)) return nullptr;
    const HRESULT hr = raster->SetMask(mask);
    if (FAILED(hr)) _com_issue_errorex(hr, raster, uuidof<IRaster>());
  }
  if (applySettings)
    if (const auto& apply = GetImageServices().applySettings) apply(raster, LoadImageRecord(id), true);
  return raster;
}

// The result 1 is S_FALSE, which SUCCEEDED accepts, so compare with S_OK to tell an image without
// a picture from a good one.
HRESULT CTheDocumentSQL::CheckImageSource(const CString& id) {
  if (HasNoPicture(id)) return 1;
  if (!HasImageFileName(id)) return ReadImageBitmap(id, true) ? S_OK : E_CANNOT_FIND_IMAGE_FILE;
  const CString file = GetImageFilePath(id);
  if (!SrcFileExists(file)) return E_CANNOT_FIND_IMAGE_FILE;
  return yvoImage::CanReadImageFile(file.GetStdString()) ? S_OK : E_CANNOT_OPEN_IMAGE_FILE;
}

// Rebuilds what is stored for the image from its file. A false return comes before anything has
// been written to the auxiliary cache or announced; a mask the engine refuses throws instead.
bool CTheDocumentSQL::RefreshImageFromFile(const CString& id) {
  // Held as a copy because DropImageRecord runs before the chroma key is read further down; a
  // reference might not outlive that call.
  const CImageRecord record = LoadImageRecord(id);
  if (!(record.Flags & CImageRecord::IndexByFileName)) return false;
  const std::pair<CString, CString> files = GetImageFiles(id);
  if (files.first.IsEmpty()) return false;
  CComPtr<IRaster> image = SrcNewRaster();
  if (!SrcLoadFile(image, files.first)) return false;
  if (!files.second.IsEmpty()) {
    CComPtr<IRaster> mask = SrcNewRaster();
    if (!SrcLoadFile(mask, files.second)) return false;
    const HRESULT hr = image->SetMask(mask);
    if (FAILED(hr)) _com_issue_errorex(hr, image, uuidof<IRaster>());
  }
  const int32_t type = GetImageType(id);
  // Made after the mask has been set, so that the thumbnail comes from the masked picture. The
  // settings then go onto the thumbnail, and the full picture reaches the auxiliary cache without
  // them.
  CComPtr<IRaster> thumbnail = CreateBitmapV(image, DWORD(DefaultImageSize(type)), true);
  if (!thumbnail) return false;
  const ImageServices& services = GetImageServices();
  if (services.applySettings) services.applySettings(thumbnail, record, false);
  if (!StoreImageThumbnail(id, thumbnail)) return false;
  WriteImageToAuxCache(id, image);
  DropImageRecord(id);

  // A processed picture is renewed just where one exists. With a draft size other than 0 it is
  // dropped; with 0 it is rebuilt from the new thumbnail, using the record's own chroma key if
  // that is on and the default key if not.
  if (services.hasProcessed && services.hasProcessed(*this, id)) {
    if (GetDraftSizeKiB(type) != 0) {
      if (services.dropProcessed) services.dropProcessed(*this, id);
    } else if (services.rebuildProcessed) {
      services.rebuildProcessed(*this, id, thumbnail,
                                record.ChromaKey.IsOn() ? record.ChromaKey : GetDefaultChromaKey(id));
    }
  }
  // Comes last so that listeners who read the image again find the renewed data.
  Fire(ImageChangedEvent(id, GetImageIndex(id)));
  return true;
}

// Looks for a sibling file modified later than the current one and switches the image to it. The
// current file may turn up again among the candidates, but the strict comparison keeps it, or a
// file of equal age, from counting as newer.
bool CTheDocumentSQL::UseNewestImageFile(const CString& image) {
  const CString stored = GetImageName(image);
  const CString current = ResolveImageFile(stored);
  // With no current file the date stays invalid, and the first sibling found is taken whatever its
  // age.
  QDateTime best = current.IsEmpty() ? QDateTime() : SrcModified(current);
  const CString folder = PathGetFolder(stored);
  const CString stem =
      (folder.IsEmpty() ? CString() : AddTrailingBackslash(folder)) + PathGetFileTitle(stored) + u".";
  CString newest;
  for (const char16_t* extension : kSrcSiblingExtensions) {
    // File names here tell case apart: a sibling may carry its extension in either case.
    CString lower = extension;
    lower.MakeLower();
    for (const CString& candidate : {CString(extension), lower}) {
      const CString found = ResolveImageFile(stem + candidate);
      if (found.IsEmpty()) continue;
      const QDateTime modified = SrcModified(found);
      if (!best.isValid() || modified > best) {
        best = modified;
        newest = found;
      }
    }
  }
  if (newest.IsEmpty()) return false;
  // A path stored as a bare name stays a bare name, otherwise the full path found is stored. This
  // must precede the refresh, which reads the path from the record. If the refresh then returns
  // false, the new path has already been set.
  SetImagePath(image, folder.IsEmpty() ? PathGetFileName(newest) : newest, nullptr);
  return RefreshImageFromFile(image);
}
