// Images of a database job: thumbnails and originals read from the auxiliary cache, the job
// database or the image file; the two writers of ImageBitmaps rows; the reduced copies in the
// auxiliary cache; and replacing an image's picture in place.
#include <algorithm>
#include <cmath>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "com/streams.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/imageevents.h"
#include "document/subjectevents.h"
#include "document/thedocumentsql.h"
#include "imaging/yvoimage.h"

namespace {

// With this flag the image file supplies the original: GetImageOriginal loads from it, and
// ReplaceImageBitmap stores a thumbnail without an original.
constexpr int32_t kImgBitmapFileName = CImageRecord::IndexByFileName;

CComPtr<yvoImage::IRaster> ImgBitmapNewRaster() {
  CComPtr<yvoImage::IRaster> raster;
  if (FAILED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                              reinterpret_cast<void**>(&raster))))
    raster.Release();
  return raster;
}

// A copy of the picture, resampled at 24 bits to about `budget` bytes (3 a pixel) when larger.
CComPtr<yvoImage::IRaster> ImgBitmapReducedCopy(yvoImage::IRaster* source, DWORD budget) {
  if (!source) return nullptr;
  LONG width = 0, height = 0;
  if (FAILED(source->get_Width(&width)) || FAILED(source->get_Height(&height))) return nullptr;
  CComPtr<yvoImage::IRaster> copy = ImgBitmapNewRaster();
  // Resampling works on the copy, because callers go on using the source at full size.
  if (!copy || FAILED(copy->CopyFrom(source))) return nullptr;
  const double bytes = double(width) * double(height) * 3.0;
  if (budget != 0 && bytes > double(budget)) {
    // Scaling both sides by the square root of the ratio brings the area to the budget: 4000 x
    // 3000 is 36,000,000 bytes, so a budget of 9,000,000 gives a factor of 0.5 and 2000 x 1500. A
    // budget of 0 keeps the full size.
    const double factor = std::sqrt(double(budget) / bytes);
    const LONG w = std::max<LONG>(1, LONG(width * factor)), h = std::max<LONG>(1, LONG(height * factor));
    if (FAILED(copy->Resample(w, h, 24))) return nullptr;
  }
  return copy;
}

// The picture in the document's blob encoding; empty when it cannot be encoded.
QByteArray ImgBitmapEncode(yvoImage::IRaster* raster) {
  if (!raster) return {};
  CComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return {};
  if (!CTheDocumentSQL::SaveImageToStream(CComPtr<yvoImage::IRaster>(raster), stream, 1)) return {};
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  // The position after saving is the encoded length, so a move by zero reads it; the second seek
  // rewinds for the read below.
  if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &end)) ||
      FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)))
    return {};
  QByteArray bytes(int(end.QuadPart), Qt::Uninitialized);
  ULONG read = 0;
  if (FAILED(stream->Read(bytes.data(), ULONG(bytes.size()), &read)) || read != ULONG(bytes.size()))
    return {};
  return bytes;
}

CComPtr<yvoImage::IRaster> ImgBitmapDecode(const QByteArray& bytes) {
  CComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) _com_issue_error(E_OUTOFMEMORY);
  ULONG written = 0;
  if (!bytes.isEmpty() && FAILED(stream->Write(bytes.constData(), ULONG(bytes.size()), &written)))
    _com_issue_error(E_FAIL);
  LARGE_INTEGER zero{};
  // The write left the position at the end; decoding has to start at the beginning.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return CTheDocumentSQL::LoadBitmapFromStream(stream);
}

// Shown as no picture: the operator learns once which image's stored picture could not be read.
void ImgReportUnreadPicture(CTheDocumentSQL& doc, const CString& id, const char16_t* column) {
  // The insert both tests and records the pair of column and image, so a second failure of the
  // same picture stays silent.
  if (!doc.unreadValues.insert(std::u16string(column) + u"|" + id.GetStdString()).second) return;
  const CString path = doc.LoadImageRecord(id).Path;
  const CString name = path.IsEmpty() ? id : PathGetFileName(path);
  const CString text = CString(u"The picture \"") + column + u"\" of image \"" + name +
                       u"\" could not be read and is shown as no picture.";
  AfxMessageBox(std::u16string(text.GetString()), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// ----- reading -------------------------------------------------------------------------------

int32_t CTheDocumentSQL::GetDraftSizeKiB(int32_t type) {
  // 0 stands for no draft size, which is also the answer when no such service is installed.
  const auto& draftSize = GetImageServices().draftSize;
  return draftSize ? draftSize(type) : 0;
}

// In bytes, and 0 when the type has no draft size; GetImageBitmapBudget falls back to the type's
// default size instead.
DWORD CTheDocumentSQL::GetDraftSize(int32_t type) {
  if (type == 0) throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
  return DWORD(GetDraftSizeKiB(type)) * 1024;
}

// The sizes, in KiB, at which WriteImageToAuxCache keeps copies for the type; empty when the type
// has no entry.
std::vector<int32_t> CTheDocumentSQL::GetDraftSizes(int32_t type) {
  std::vector<int32_t> sizes;
  auto it = m_imageSizes.find(type);
  if (it != m_imageSizes.end())
    for (const auto& entry : it->second) sizes.push_back(entry.first);
  return sizes;
}

DWORD CTheDocumentSQL::GetImageBitmapBudget(int32_t type) {
  if (type == 0) throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
  const int32_t draft = GetDraftSizeKiB(type);
  return draft != 0 ? DWORD(draft) * 1024 : DWORD(DefaultImageSize(type));
}

// A thumbnail is looked for in the auxiliary cache, then in ImageBitmaps, then in the image file
// if the record's flag allows it; an original skips the cache. Null means that no source gave a
// picture.
CComPtr<yvoImage::IRaster> CTheDocumentSQL::ReadImageBitmap(const CString& id, bool original) {
  if (!original && GetAuxiliaryFlag()) {
    const int32_t draft = GetDraftSizeKiB(GetImageType(id));
    if (draft != 0) {
      if (std::unique_ptr<Auxiliary> cache = GetAuxiliary(false, false)) {
        // Takes the largest cached copy within the draft size: with copies of 100, 400 and 900 KiB
        // and a draft of 500, the one of 400.
        auto statement = cache->Prepare(
            "SELECT Image FROM Images WHERE ExtImageID=? AND Size<=? ORDER BY Size DESC LIMIT 1");
        statement->Bind(0, sql::Value(id));
        statement->Bind(1, sql::Value::FromUI4(uint32_t(draft)));
        auto rows = statement->Execute();
        sql::Value cell;
        if (rows->Next() && rows->GetValue(0, &cell) && cell.GetType() == sql::TypeBinary) {
          if (CComPtr<yvoImage::IRaster> bitmap = ImgBitmapDecode(cell.m_bytes)) {
            // ReplaceImageBitmap caches the picture without the image's settings, so they are
            // applied on reading. The thumbnail in ImageBitmaps has had them applied before it was
            // stored and is returned below as it is.
            const auto& apply = GetImageServices().applySettings;
            if (apply) apply(bitmap, LoadImageRecord(id), true);
            return bitmap;
          }
        }
      }
    }
  }

  auto statement = Prepare(original ? "SELECT Original FROM ImageBitmaps WHERE ImageID=?"
                                    : "SELECT Thumbnail FROM ImageBitmaps WHERE ImageID=?",
                           1);
  statement->Bind(0, sql::Value(id));
  {
    auto rows = statement->Execute();
    sql::Value cell;
    const bool found = rows->Next() && rows->GetValue(0, &cell) && cell.GetType() == sql::TypeBinary;
    // Reads the result to its end: MySQL requires an unbuffered result to be fetched completely
    // before the connection takes another command, and the calls below may query again.
    while (rows->Next()) {
    }
    // A binary value ends the search even when it cannot be decoded; the file is not tried then. A
    // NULL column is not binary and falls through to the file, as does a missing row.
    if (found) {
      CComPtr<yvoImage::IRaster> bitmap = ImgBitmapDecode(cell.m_bytes);
      if (!bitmap && !cell.m_bytes.isEmpty())
        ImgReportUnreadPicture(*this, id, original ? u"Original" : u"Thumbnail");
      return bitmap;
    }
  }

  if (LoadImageRecord(id).Flags & kImgBitmapFileName) {
    // A file that is missing or cannot be read counts as no picture here, whatever was thrown.
    try {
      if (original) return LoadBitmapFromImageFile(id, true);
      const int32_t type = GetImageType(id);
      const int32_t draft = GetDraftSizeKiB(type);
      return LoadScaledBitmapFromFile(id, draft != 0 ? DWORD(draft) * 1024 : DWORD(DefaultImageSize(type)));
    } catch (...) {
      return nullptr;
    }
  }
  return nullptr;
}

// Unlike ReadImageBitmap, this lets an exception from loading the file reach the caller.
CComPtr<yvoImage::IRaster> CTheDocumentSQL::GetImageOriginal(const CString& id) {
  if (LoadImageRecord(id).Flags & kImgBitmapFileName) return LoadBitmapFromImageFile(id, false);
  return ReadImageBitmap(id, true);
}

// ----- storing -------------------------------------------------------------------------------

bool CTheDocumentSQL::StoreImageBitmaps(const CString& id, yvoImage::IRaster* original,
                                        yvoImage::IRaster* thumbnail) {
  try {
    auto statement = Prepare(
        "INSERT INTO ImageBitmaps SET Thumbnail=?,Original=?,ImageID=? ON DUPLICATE KEY UPDATE "
        "Thumbnail=VALUES(Thumbnail),Original=VALUES(Original)",
        3);
    // Both pictures are encoded before the statement runs, so a failure in either leaves the row
    // as it was.
    const QByteArray thumbnailBytes = ImgBitmapEncode(thumbnail);
    if (thumbnailBytes.isEmpty()) return false;
    const QByteArray originalBytes = ImgBitmapEncode(original);
    if (originalBytes.isEmpty()) return false;
    statement->Bind(0, sql::Value::FromBytes(thumbnailBytes));
    statement->Bind(1, sql::Value::FromBytes(originalBytes));
    statement->Bind(2, sql::Value(id));
    statement->Execute();
    WriteImageToAuxCache(id, original);
    return true;
  } catch (...) {
    return false;
  }
}

// The statement does not name Original, so an existing row keeps the original it has.
bool CTheDocumentSQL::StoreImageThumbnail(const CString& id, yvoImage::IRaster* thumbnail) {
  try {
    auto statement = Prepare(
        "INSERT INTO ImageBitmaps SET Thumbnail=?,ImageID=? ON DUPLICATE KEY UPDATE "
        "Thumbnail=VALUES(Thumbnail)",
        2);
    const QByteArray bytes = ImgBitmapEncode(thumbnail);
    if (bytes.isEmpty()) return false;
    statement->Bind(0, sql::Value::FromBytes(bytes));
    statement->Bind(1, sql::Value(id));
    statement->Execute();
    return true;
  } catch (...) {
    return false;
  }
}

// ----- auxiliary cache -----------------------------------------------------------------------

void CTheDocumentSQL::WriteImageToAuxCache(const CString& id, yvoImage::IRaster* bitmap) {
  if (!GetAuxiliaryFlag()) return;
  std::unique_ptr<Auxiliary> cache = GetAuxiliary(true, false);
  // With the cache switched on, failing to open it for writing is an error, whereas
  // ReadImageBitmap just moves on to its next source.
  if (!cache) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
  const int32_t type = GetImageType(id);
  // A null bitmap means removal: the image's cached copies go, at every size.
  if (!bitmap) {
    auto erase = cache->Prepare("DELETE FROM Images WHERE ExtImageID=?");
    erase->Bind(0, sql::Value(id));
    erase->Execute();
    return;
  }
  auto insert =
      cache->Prepare("REPLACE INTO Images(ExtImageID,Filename,Size,Quality,Image) VALUES(?,?,?,?,?)");
  const CString fileName = PathGetFileName(GetImageFileNames(id, true).first);
  auto sizes = m_imageSizes.find(type);
  if (sizes == m_imageSizes.end()) return;
  for (const auto& [size, quality] : sizes->second) {
    // Each copy is reduced from the full bitmap, not from the copy before it, so the order of the
    // sizes does not affect quality. The size is in KiB, the budget in bytes.
    const QByteArray bytes = ImgBitmapEncode(ImgBitmapReducedCopy(bitmap, DWORD(size) * 1024));
    // A size that cannot be encoded is skipped; the others are still written.
    if (bytes.isEmpty()) continue;
    insert->Bind(0, sql::Value(id));
    insert->Bind(1, fileName.IsEmpty() ? sql::Value(u"") : sql::Value(fileName));
    insert->Bind(2, sql::Value::FromUI4(uint32_t(size)));
    insert->Bind(3, sql::Value::FromUI4(uint32_t(quality)));
    insert->Bind(4, sql::Value::FromBytes(bytes));
    insert->Execute();
  }
}

void CTheDocumentSQL::ReplaceImageBitmap(const CString& id, yvoImage::IRaster* bitmap) {
  if (!bitmap) return;
  const CImageRecord record = LoadImageRecord(id);
  const int32_t type = GetImageType(id);
  // Uses the type's default size and not the draft size; the draft copies belong to the auxiliary
  // cache.
  CComPtr<yvoImage::IRaster> thumbnail = ImgBitmapReducedCopy(bitmap, DWORD(DefaultImageSize(type)));
  if (thumbnail) {
    const auto& apply = GetImageServices().applySettings;
    // Applied to the reduced copy alone, so the bitmap that goes to the original and the cache
    // stays without the settings.
    if (apply) apply(thumbnail, record, false);
  }
  // A writer that stored nothing must not be announced as a replaced picture.
  const bool stored = (record.Flags & kImgBitmapFileName) ? StoreImageThumbnail(id, thumbnail)
                                                          : StoreImageBitmaps(id, bitmap, thumbnail);
  // A thumbnail that could not be made also ends here, because a null raster encodes to nothing
  // and both writers then return false.
  if (!stored) throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
  // StoreImageThumbnail does not touch the auxiliary cache, so an image read from its file gets
  // its new copies here.
  WriteImageToAuxCache(id, bitmap);

  const ImageServices& services = GetImageServices();
  if (services.hasProcessed && services.hasProcessed(*this, id)) {
    // With a draft size the processed picture is dropped; without one it is rebuilt at once from
    // the new bitmap.
    if (GetDraftSizeKiB(type) != 0) {
      if (services.dropProcessed) services.dropProcessed(*this, id);
    } else if (services.rebuildProcessed) {
      // The image's own chroma key is used when it is on, otherwise the default one for the image.
      services.rebuildProcessed(*this, id, bitmap,
                                record.ChromaKey.IsOn() ? record.ChromaKey : GetDefaultChromaKey(id));
    }
  }
  // Fired last, once the database, the cache and the processed picture are up to date, so a
  // handler that reads the image again finds the new state.
  Fire(ImageReplacedEvent(id, GetImageIndex(id)));
  Fire(MatchChangedEvent(id));
}
