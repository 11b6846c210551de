// Image files of a job file's images: finding a moved file again, loading and checking it,
// duplicating an image, copying one in from another job, and rebuilding or turning the bitmaps.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "core/imagepaths.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "document/details.h"
#include "document/documentruntime.h"
#include "document/images/documentimagesvoj.h"
#include "document/searchfolders.h"
#include "document/thedocument.h"
#include "imaging/imagefilereader.h"

using yvoImage::IRaster;

namespace {

// Finds the files behind a job's images and builds, checks, copies and turns the bitmaps made from
// them. The search works in layers: ImgFileFind tests one path, ResolveImagePath tries it across
// the search folders, FindImageFile also varies the extension, and GetImageFilePaths does this for
// a record's picture and mask. Loading and reprocessing start from those paths. Methods that alter
// a stored bitmap write it first, refresh the cached copy next and fire their event last, so
// listeners find the new state.
const char16_t* const kImgFileKinds[] = {u"PNG", u"JPG", u"JPEG"};

// The operating system's form of a stored path. A drive letter means nothing here, so such a
// path names no file.
bool ImgFileNative(const CString& path, QString& native) {
  if (path.GetLength() >= 2 && path[1] == u':') return false;
  native = QString::fromUtf16(path.GetString(), path.GetLength());
  // One character replaces one character, so the length stays the same. ImgFileFind relies on this
  // when it cuts the native name's length off the stored path.
  native.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return !native.isEmpty();
}

// The path as it stands when it names a file, else with its last part in the case found on
// disk (file names compare without regard to case where job files come from); empty when none.
CString ImgFileFind(const CString& path) {
  QString native;
  if (!ImgFileNative(path, native)) return CString();
  const QFileInfo info(native);
  // An exact match wins and is returned in its stored form, backslashes included.
  if (info.exists()) return path;
  const QString name = info.fileName();
  // A path that ends in a separator has no last part to compare.
  if (name.isEmpty()) return CString();
  const QDir folder = info.dir();
  // Hidden and system entries are listed too, as they would otherwise be missed. If several names
  // differ only in case, the first one listed is taken.
  for (const QString& entry :
       folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
    if (entry.compare(name, Qt::CaseInsensitive) == 0)
      return path.Left(path.GetLength() - int(name.size())) +
             CString(reinterpret_cast<const char16_t*>(entry.utf16()));
  return CString();
}

// Gives an invalid time when the path has no native form or the file is missing;
// ReloadNewestImageFile tests for that.
QDateTime ImgFileModified(const CString& path) {
  QString native;
  if (!ImgFileNative(path, native)) return QDateTime();
  return QFileInfo(native).lastModified();
}

// The caller owns the string and has to release it with SysFreeString.
BSTR ImgFileBstr(const CString& path) { return SysAllocStringLen(path.GetString(), UINT(path.GetLength())); }

// A new raster, or the failures the file loads report: a missing raster interface as such,
// any other failure of the engine as its COM error.
CComPtr<IRaster> ImgFileNewRaster() {
  CComPtr<IUnknown> made;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&made));
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<IRaster> raster;
  hr = made->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&raster));
  if (hr == E_NOINTERFACE) throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", __FILE__, __LINE__);
  if (FAILED(hr)) _com_issue_error(hr);
  return raster;
}

// Returns the engine's result instead of throwing, because the callers judge it differently:
// LoadImageFromFile accepts S_OK alone, ReprocessImage any success code.
HRESULT ImgFileLoad(IRaster* raster, const CString& path) {
  raster->Clear(0);
  BSTR name = ImgFileBstr(path);
  const HRESULT hr = raster->LoadFile(name);
  SysFreeString(name);
  return hr;
}

// Passes the object along so that its own error information can travel with the exception. Success
// codes other than S_OK go through.
void ImgFileCheckEngine(HRESULT hr, IUnknown* object) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<IRaster>());
}

}  // namespace

// ----- finding files -------------------------------------------------------------------------------

CString CDocumentImagesVOJ::ResolveImagePath(const CString& path) {
  if (path.IsEmpty()) return CString();
  if (IsAbsolutePath(path)) {
    // A miss here does not end the search; the file may have been moved, so its name is still
    // looked for in the folders below.
    const CString found = ImgFileFind(path);
    if (!found.IsEmpty()) return found;
  }
  // The folder part is dropped from here on: a relative sub\a.png is sought as a.png.
  const CString name = PathGetFileName(path);
  const CString jobPath = m_doc.GetPathName();
  // An untitled job has no folder of its own to look in.
  CString jobFolder;
  if (!jobPath.IsEmpty()) {
    jobFolder = PathGetFolder(jobPath);
    GetFullPath(jobFolder);
  }
  const CString jobTitle = jobPath.IsEmpty() ? CString() : PathGetFileTitle(jobPath);

  // Entries are taken by value because they are edited in place. With a job titled Party, the
  // entry @+\pics becomes Party\pics and is then joined to the job's folder.
  for (CString entry : SearchFolders::Get(SearchFolders::Images, SearchFolders::ProgramSlot)) {
    if (IsIncompleteUncPath(entry)) continue;
    entry.Replace(u"@+", jobTitle);
    if (!IsAbsolutePath(entry)) {
      // A relative entry needs the job's folder as its base, so an untitled job skips it.
      if (IsDriveRelativePath(entry) || jobFolder.IsEmpty()) continue;
      StripDotPrefix(entry);
      entry = JoinPath(jobFolder, entry);
    }
    const CString found = ImgFileFind(JoinPath(entry, name));
    if (!found.IsEmpty()) return found;
  }
  if (jobFolder.IsEmpty()) return CString();
  // The job's own folder comes after all configured folders, and the subfolder named after the
  // job, such as Party#images, comes last.
  const CString beside = ImgFileFind(JoinPath(jobFolder, name));
  if (!beside.IsEmpty()) return beside;
  return ImgFileFind(JoinPath(JoinPath(jobFolder, jobTitle + u"#images"), name));
}

CString CDocumentImagesVOJ::FindImageFile(const CString& path) {
  CString found = ResolveImagePath(path);
  if (!found.IsEmpty()) return found;
  const CString extension = PathGetExtension(path);
  const CString folder = PathGetFolder(path);
  const CString stem = (folder.IsEmpty() ? CString() : AddTrailingBackslash(folder)) + PathGetFileTitle(path);
  for (const char16_t* kind : kImgFileKinds) {
    if (extension.CompareNoCase(kind) == 0) continue;
    found = ResolveImagePath(stem + u"." + kind);
    if (!found.IsEmpty()) return found;
  }
  return CString();
}

std::pair<CString, CString> CDocumentImagesVOJ::GetImageFilePaths(const CString& id) {
  const int32_t type = m_doc.FindImageType(id);
  if (type == 0) return {};
  const CImageRecord& r = m_doc.GetImagesList(type).Get(id);
  const CString maskFile = r.MaskFile;
  CString image = FindImageFile(r.Path);
  // An empty mask path means either that the record names no mask or that its file was not found.
  // ReprocessImage looks at the record again to tell the two apart.
  CString mask = maskFile.IsEmpty() ? CString() : FindImageFile(maskFile);
  return {image, mask};
}

// ----- loading and checking ------------------------------------------------------------------------

CComPtr<IRaster> CDocumentImagesVOJ::LoadImageFromFile(const CString& id, bool applyAdjustments) {
  const auto [imageFile, maskFile] = GetImageFilePaths(id);
  if (imageFile.IsEmpty())
    throw CMyException(E_CANNOT_FIND_IMAGE_FILE, "E_CANNOT_FIND_IMAGE_FILE", __FILE__, __LINE__);
  CComPtr<IRaster> raster = ImgFileNewRaster();
  if (ImgFileLoad(raster, imageFile) != S_OK)
    throw CMyException(E_CANNOT_OPEN_IMAGE_FILE, "E_CANNOT_OPEN_IMAGE_FILE", __FILE__, __LINE__);
  if (!maskFile.IsEmpty()) {
    // A picture whose mask cannot be read would print without its cut-out: the caller hears of it.
    CComPtr<IRaster> mask = ImgFileNewRaster();
    if (ImgFileLoad(mask, maskFile) != S_OK)
      throw CMyException(E_CANNOT_OPEN_IMAGE_FILE, "E_CANNOT_OPEN_IMAGE_FILE", __FILE__, __LINE__);
    ImgFileCheckEngine(raster->SetMask(mask), raster);
  }
  if (applyAdjustments && !ApplyImageOrientation(raster, IcmSettings::Get(GetRecord(id))))
    _com_issue_error(E_FAIL);
  return raster;
}

HRESULT CDocumentImagesVOJ::CheckImageFile(const CString& id) {
  // The value 1 counts as success for the FAILED macro, so callers have to compare the result
  // itself.
  if (IsImageUnusable(id)) return 1;
  // An image that is not linked has no outside file to look for; its stored bitmap is loaded
  // instead as the test.
  if (!IsImageLinked(id)) return LoadImageBitmap(id, true) ? S_OK : E_CANNOT_FIND_IMAGE_FILE;
  const CString path = GetImageFilePath(id);
  QString native;
  // A path with a drive letter has no native form and is reported as not found.
  if (path.IsEmpty() || !ImgFileNative(path, native) || !QFileInfo::exists(native))
    return E_CANNOT_FIND_IMAGE_FILE;
  return yvoImage::CanReadImageFile(native.toStdU16String()) ? S_OK : E_CANNOT_OPEN_IMAGE_FILE;
}

// ----- new images from existing ones ---------------------------------------------------------------

CString CDocumentImagesVOJ::DuplicateImage(const CString& id, bool withDetailsAndMatch) {
  if (IsImageUnusable(id)) return CString();
  Fire(ImageImportStartEvent());
  // Declared outside the try so that the failing path can send it too; listeners that saw the
  // start also hear of the stop.
  ImageImportStopEvent stop;
  stop.duplication = true;
  try {
    const int32_t type = m_doc.FindImageType(id);
    // A copy, because inserting the new record changes the lists while the source's values are
    // still needed further down.
    const CImageRecord source = GetRecord(id);
    const IcmSettings adjustments = IcmSettings::Get(source);
    const CObjectID newId{CString(NewFormattedGID())};
    const CString newKey = MakeRandomCode();
    CopyImageStorage(newId, id);

    // The earlier value is put back on both ways out, so a call made while the flag is already set
    // does not clear it.
    const bool duplicating = m_doc.duplicatingImage;
    m_doc.duplicatingImage = true;
    CString made;
    try {
      if (!KeepsImageNumbers(type)) {
        made = InsertImageRecord(type, source.Number, newId, newKey, source.Path, source.MaskFile, true,
                                 adjustments);
      } else {
        // Each match with an image overwrites the number, so the last one decides: if its image
        // has index 7, the duplicate goes to 8. Without such a match it goes to 1.
        int32_t number = 1;
        for (const CObjectID& m : m_doc.GetAllMatches())
          if (m_doc.HasMatchImage(m)) number = m_doc.GetMatchImageIndex(m) + 1;
        made = SetImageRecordAtNumber(type, number, newId, newKey, source.Path, source.MaskFile, true,
                                      adjustments);
      }
    } catch (...) {
      m_doc.duplicatingImage = duplicating;
      throw;
    }
    m_doc.duplicatingImage = duplicating;
    // The match goes along only where the duplicate sits beside its source.
    if (withDetailsAndMatch && !KeepsImageNumbers(type)) {
      const CObjectID from = m_doc.GetImageMatch(id), to = m_doc.GetImageMatch(made);
      if (!from.IsEmpty() && !to.IsEmpty() && m_doc.IsMatched(from)) {
        if (m_doc.IsMatchFolder(from))
          m_doc.MatchImageToFolder(to, m_doc.GetMatchFolder(from));
        else if (m_doc.IsMatchSubject(from))
          m_doc.MatchImageToItem(to, m_doc.GetMatchSubject(from));
        else if (m_doc.IsMatchFamily(from))
          m_doc.MatchImageToFamily(to, m_doc.GetMatchFamily(from));
      }
    }
    SetFlags(made, CImageRecord::IsDuplicate, CImageRecord::IsDuplicate, false);

    if (withDetailsAndMatch) {
      SetImageDetails(made, source.Values);
      SetImageExtras(made, source.OwnDetails);
    }
    SetImageCropScale(made, source.CropScale, CString());
    SetImageColorCorrect(made, source.ColorCorrect);
    SetImageChromaKey(made, source.ChromaKey);
    // The remaining difference is passed, not the target: source 90 and duplicate 0 give 90, while
    // a duplicate already at 90 gives 0.
    SetImageRotation(made, source.Rotate - GetRecord(made).Rotate);
    if (source.Flags & CImageRecord::MaskOn) {
      // The link is copied only where one exists, but the mask is switched on either way, as in
      // the source. The background below follows the same rule.
      if (imageMasks.HasKey(id)) SetImageMask(made, imageMasks.GetLink(id));
      SetImageMaskOn(made, true);
    }
    if (source.Flags & CImageRecord::BackgroundOn) {
      if (imageBackgrounds.HasKey(id)) SetImageBackground(made, imageBackgrounds.GetLink(id));
      SetImageBackgroundOn(made, true);
    }
    Fire(stop);
    return made;
  } catch (...) {
    Fire(stop);
    throw;
  }
}

CString CDocumentImagesVOJ::CopyImageFromJob(int position, CTheDocumentImpl& sourceJob, const CString& id,
                                             bool newKey) {
  // Only another job file can be the source; for other kinds of job the result is an empty id.
  auto* source = dynamic_cast<CTheDocumentVOJ*>(&sourceJob);
  if (!source) return CString();
  const int32_t type = source->FindImageType(id);
  // A second record under an id the job holds already would leave two images on one storage.
  if (m_doc.FindImageType(id) != 0) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
  std::lock_guard<std::recursive_mutex> guard(m_doc.lock);
  CImageRecord record = source->GetImagesList(type).Get(id);
  CopyImageStorageFromJob(*source, id);
  CImagesList& list = m_doc.GetImagesList(type);
  const int count = list.GetCount(type);
  // A position outside the list, such as -1, appends the image.
  if (position < 0 || position > count) position = count;
  // Runs from the end so that each raised number is already free. With three images and position
  // 1, number 3 becomes 4, then 2 becomes 3, and the new record takes 2.
  for (int i = count - 1; i >= position; --i) {
    CImageRecord r = list.GetAt(i, type);
    const int32_t old = r.Number++;
    list.Replace(i, r, type);
    if (type == kIndividualImages) m_doc.OnImageRenumbered(r.Number, old);
  }
  record.Number = position + 1;
  record.GID.Empty();
  // The image keeps its id in both jobs, and its key as well unless a new one is asked for.
  if (newKey) record.Key = MakeRandomCode();
  list.Insert(record, type);
  Fire(ImageAddedEvent(record.ID, record.Number));
  if (type == kIndividualImages) m_doc.OnImageAdded(record.Number);
  m_doc.SetModified();
  return record.ID;
}

// ----- rebuilding and turning ----------------------------------------------------------------------

void CDocumentImagesVOJ::RefreshCache(const CString& id, IRaster* raster) {
  const CObjectID key(id);
  // An image that is not cached has nothing outdated to replace.
  if (!m_cache.Contains(key)) return;
  const CImageRecord& r = GetRecord(id);
  m_cache.GetProcessed(key, raster, r.ColorCorrect, ChromaKeyInEffect(id), r.Rotate);
}

void CDocumentImagesVOJ::SetImageBitmap(const CString& id, IRaster* raster) {
  const CImageRecord& r = GetRecord(id);
  const int32_t number = r.Number;
  CComPtr<IRaster> stored =
      RewriteImageBitmaps(id, (r.Flags & kImageLinked) != 0, IcmSettings::Get(r), raster);
  // The cache gets the raster returned by the rewrite, not the one the caller handed in.
  RefreshCache(id, stored);
  Fire(ImageReplacedEvent(id, number));
  m_doc.SetModified();
}

void CDocumentImagesVOJ::SetImageOrientation(const CString& id, int32_t quarterTurns) {
  const int32_t type = m_doc.FindImageType(id);
  CComPtr<IRaster> draft;
  try {
    // Loaded before the record is touched, so an image without a bitmap keeps its orientation.
    draft = LoadImageBitmap(id, false);
  } catch (const CMyException&) {
    return;  // nothing stands to be turned
  } catch (const Archive::Exception&) {
    return;
  }
  if (!draft) return;
  CImagesList& list = m_doc.GetImagesList(type);
  CImageRecord r = list.Get(id);
  IcmSettings adjustments = IcmSettings::Get(r);
  // Kept within 0 to 3: the record stores the quarter turns unsigned, and a negative count would
  // come back as another orientation after the job is reopened.
  const int64_t sum = int64_t(int32_t(adjustments.orientation)) + quarterTurns;
  // The remainder can be negative in C++, hence the added 4: orientation 0 turned by -1 gives -1,
  // then 3. The sum is taken in 64 bits so that it cannot overflow.
  adjustments.orientation = uint32_t(((sum % 4) + 4) % 4);
  IcmSettings::Apply(r, adjustments);
  Put(list, type, r);
  // The draft gets only the new turn, as a fraction of a full circle: one quarter turn is 0.25,
  // and -1 gives -0.25.
  ImgFileCheckEngine(draft->Rotate(float(quarterTurns) * 0.25f), draft);
  WriteDraftBitmap(id, draft, type);
  RefreshCache(id, draft);
  list.m_modified = 1;
  m_doc.SetModified();
  Fire(ImageChangedEvent(id, r.Number));
}

bool CDocumentImagesVOJ::ReprocessImage(const CString& id) {
  const int32_t type = m_doc.FindImageType(id);
  if (!IsImageLinked(id)) return false;
  const auto [imageFile, maskFile] = GetImageFilePaths(id);
  if (imageFile.IsEmpty()) return false;
  CComPtr<IRaster> raster = ImgFileNewRaster();
  if (FAILED(ImgFileLoad(raster, imageFile))) return false;
  if (!maskFile.IsEmpty() || !GetRecord(id).MaskFile.IsEmpty()) {
    // A mask named by the record but not found leaves the draft as it was.
    if (maskFile.IsEmpty()) return false;
    CComPtr<IRaster> mask = ImgFileNewRaster();
    if (FAILED(ImgFileLoad(mask, maskFile))) return false;
    ImgFileCheckEngine(raster->SetMask(mask), raster);
  }
  CComPtr<IRaster> sized = CreateBitmapV(raster, GetDraftSize(type), false);
  if (!sized) _com_issue_error(E_POINTER);
  IcmSettings adjustments = IcmSettings::Get(GetRecord(id));
  // Switched off in this local copy only; the record keeps its sharpening setting.
  adjustments.sharpen.On = false;
  if (!ApplyImageOrientation(sized, adjustments)) _com_issue_error(E_FAIL);
  WriteDraftBitmap(id, sized, type);
  RefreshCache(id, sized);
  m_doc.SetModified();
  Fire(ImageChangedEvent(id, GetRecord(id).Number));
  return true;
}

bool CDocumentImagesVOJ::ReloadNewestImageFile(const CString& id) {
  const int32_t type = m_doc.FindImageType(id);
  const CString name = type ? GetRecord(id).Path : CString();
  const CString current = ResolveImagePath(name);
  // Stays invalid when the current file is not found, and then the first candidate found is
  // accepted.
  QDateTime best = current.IsEmpty() ? QDateTime() : ImgFileModified(current);
  const CString folder = PathGetFolder(name);
  const CString stem = (folder.IsEmpty() ? CString() : AddTrailingBackslash(folder)) + PathGetFileTitle(name);
  CString winner;
  for (const char16_t* kind : kImgFileKinds) {
    const CString found = ResolveImagePath(stem + u"." + kind);
    if (found.IsEmpty()) continue;
    const QDateTime modified = ImgFileModified(found);
    // Strictly newer, so the current file does not beat itself and equal times keep the earlier
    // choice. A JPG from 10:00 loses to a PNG from 11:00.
    if (!best.isValid() || modified > best) {
      best = modified;
      winner = found;
    }
  }
  if (winner.IsEmpty()) return false;
  // A record that held a bare file name keeps a bare one. The path has to be set first, because
  // ReprocessImage finds the file through the record.
  SetImagePath(id, folder.IsEmpty() ? PathGetFileName(winner) : winner, nullptr);
  return ReprocessImage(id);
}
