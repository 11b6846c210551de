// Images of a database job: importing a picture, duplicating an image, replacing an image's file
// and pictures, and adding an image of another job. The database is written first, in one
// transaction; caches and events follow the commit.
#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

#include "com/comdef.h"
#include "com/streams.h"
#include "core/archive.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/documentdetailssql.h"
#include "document/documentruntime.h"
#include "document/imageevents.h"
#include "document/images/imagestoredsettingssql.h"
#include "document/masks.h"
#include "document/subjectevents.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"
#include "imaging/yvoimage.h"

namespace {

// A position no list can reach, used to ask for the end of the list.
constexpr uint32_t kImgAddAppend = 0xFFFFFFFF;
// The Original column is then written as NULL; the thumbnail is still stored.
constexpr DWORD kImgAddNoOriginal = 0x1;
constexpr DWORD kImgAddNoReduce = 0x2;
// Concerns the thumbnail's pixels only: the settings are still written to the image's row.
constexpr DWORD kImgAddNoSettings = 0x4;

// The picture in the document's blob encoding; a picture that cannot be encoded throws, so that
// an import never stores a row that silently lost its bitmap.
QByteArray ImgAddEncode(yvoImage::IRaster* raster) {
  // No picture is not an error: it gives empty bytes, which ImgAddBlob stores as NULL. Only a
  // picture that is there but fails to encode throws.
  if (!raster) return {};
  CComPtr<IStream> stream;
  QByteArray bytes;
  // TRUE ties the memory block to the stream, so releasing the stream frees it on every path.
  if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
      CTheDocumentSQL::SaveImageToStream(CComPtr<yvoImage::IRaster>(raster), stream, 1)) {
    // A seek of zero from the current position reports where the encoder stopped, which is taken
    // as the length. The second seek goes back to the start for reading.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    if (SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &end)) &&
        SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
      bytes.resize(int(end.QuadPart));
      ULONG read = 0;
      // A short read counts as a failure: the bytes are cleared and the check below throws, so a
      // truncated picture is not stored.
      if (FAILED(stream->Read(bytes.data(), ULONG(bytes.size()), &read)) || read != ULONG(bytes.size()))
        bytes.clear();
    }
  }
  // The one exit for every failure above, whether in creating the stream, encoding, seeking or
  // reading.
  if (bytes.isEmpty())
    throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
  return bytes;
}

// Turns "no bytes" into SQL NULL, so that a missing picture is not confused with an empty blob.
sql::Value ImgAddBlob(const QByteArray& bytes) {
  return bytes.isEmpty() ? sql::Value() : sql::Value::FromBytes(bytes);
}

// A record carrying the settings in the stored form the settings service applies.
CImageRecord ImgAddSettingsRecord(const CTheDocumentSQL::ImportSettings& settings, bool withSharpening) {
  // With withSharpening false the record says that sharpening is off, whatever the settings hold;
  // orientation and flips are carried over in either case.
  CImageRecord record;
  WriteImageStoredSettings(record, settings.orientation, settings.flipVertical != 0,
                           settings.flipHorizontal != 0, withSharpening && settings.sharpenOn,
                           settings.sharpenKernel, settings.sharpenStrength);
  return record;
}

// The settings a record of another back end carries; the defaults without a stored block.
CTheDocumentSQL::ImportSettings ImgAddSettingsOf(const CImageRecord& record) {
  CTheDocumentSQL::ImportSettings settings;
  if (!(record.Flags & CImageRecord::HasStoredBlock)) return settings;
  // Only the two lowest bits are kept, so the orientation is always 0 to 3: a stored 5 becomes 1.
  settings.orientation = int16_t(record.StoredBlock.Value & 3);
  settings.flipVertical = record.StoredBlock.Byte1 ? 1 : 0;
  settings.flipHorizontal = record.StoredBlock.Byte2 ? 1 : 0;
  // The sharpening block is used only when it has at least eight bytes and starts with the marker;
  // otherwise sharpening keeps its defaults while orientation and flips still apply.
  const std::vector<BYTE>& s = record.StoredBlock.Sharpening;
  // '*', schema word, on, kernel word, strength word.
  if (s.size() >= 8 && s[0] == '*') {
    settings.sharpenOn = s[3] ? 1 : 0;
    // The words are stored low byte first: the bytes 0x2C and 0x01 give 0x2C + 0x01 * 256 = 300.
    settings.sharpenKernel = int16_t(s[4] | (s[5] << 8));
    settings.sharpenStrength = int16_t(s[6] | (s[7] << 8));
  }
  return settings;
}

// Callers test the value for null to learn that the row they asked about does not exist.
sql::Value ImgAddScalar(sql::PreparedStmt& statement) {
  sql::Value v;
  statement.Execute()->GetScalar(v);
  return v;
}

// The type's highest number, read under the job's row lock (docsql::LockJobRow).
int32_t ImgAddHighest(CTheDocumentSQL& backEnd, int32_t type) {
  // IFNULL makes a type without images answer 0, so the first image gets number 1.
  auto highest = backEnd.Prepare("SELECT IFNULL(MAX(Number),0) FROM Images WHERE JobID=? AND Type=?", 2);
  highest->Bind(0, sql::Value(backEnd.GetJobID()));
  highest->Bind(1, sql::Value(int16_t(type)));
  const sql::Value cell = ImgAddScalar(*highest);
  return cell.IsNull() ? 0 : cell.ToInt();
}

// Makes room in the type's numbering, under the job's row lock: every image from the number on
// moves one up.
void ImgAddShiftFrom(CTheDocumentSQL& backEnd, int32_t type, int32_t number) {
  // With images numbered 1 to 4, making room at 3 leaves 1, 2, 4 and 5, and 3 is free. The ids are
  // read first and the update then names exactly those rows.
  auto later = backEnd.Prepare("SELECT ImageID FROM Images WHERE JobID=? AND Type=? AND Number>=?", 3);
  later->Bind(0, sql::Value(backEnd.GetJobID()));
  later->Bind(1, sql::Value(int16_t(type)));
  later->Bind(2, sql::Value(number));
  const std::string ids = docsql::ReadKeyList(*later);
  // With nothing to move the update must be skipped, since MySQL rejects an empty IN list.
  if (!ids.empty())
    backEnd.GetServer().Execute("UPDATE Images SET Number=Number+1 WHERE ImageID IN (" + ids + ")");
}

// Needs the id of the row just inserted into Images, so it runs after that insert and inside the
// same transaction; either both rows exist or neither does.
void ImgAddWriteBitmaps(CTheDocumentSQL& backEnd, const CString& id, const QByteArray& thumbnail,
                        const QByteArray& original) {
  docsql::ExecuteWith(backEnd, "INSERT INTO ImageBitmaps (ImageID,Thumbnail,Original) VALUES (?,?,?)",
                      {sql::Value(id), ImgAddBlob(thumbnail), ImgAddBlob(original)});
}

// Call it only after the commit and once the list and the match entry know the image, because
// listeners may ask for it right away. The index counts from 1.
void ImgAddAnnounce(CTheDocumentSQL& backEnd, const CString& id, const CString& before, int index) {
  backEnd.FireEvent(MatchAddedEvent(id, before));
  MatchImageAddedEvent added;
  added.index = index;
  backEnd.FireEvent(added);
  backEnd.FireEvent(ImageAddedEvent(id, index));
}

}  // namespace

// Builds the reduced picture for the list and applies orientation and flips to it. A null bitmap
// gives a null thumbnail, which is later stored as NULL.
CComPtr<yvoImage::IRaster> CTheDocumentSQL::MakeThumbnail(int32_t type, yvoImage::IRaster* bitmap,
                                                          DWORD flags, const ImportSettings& settings) {
  if (!bitmap) return nullptr;
  // A budget of 0 asks for no reduction.
  const DWORD budget = (flags & kImgAddNoReduce) ? 0 : DWORD(DefaultImageSize(type));
  CComPtr<yvoImage::IRaster> thumbnail = CreateBitmapV(bitmap, budget, true);
  if (thumbnail && !(flags & kImgAddNoSettings)) {
    // The service that applies settings is optional; without it the thumbnail keeps the picture as
    // it came.
    const auto& apply = GetImageServices().applySettings;
    // Sharpening is left out for thumbnails; only orientation and flips take effect.
    if (apply) apply(thumbnail, ImgAddSettingsRecord(settings, false), false);
  }
  return thumbnail;
}

CString CTheDocumentSQL::ImportImage(int32_t type, uint32_t position, const ImportSource& source, DWORD flags,
                                     const ImportSettings& settings) {
  // Reducing and encoding the pictures comes before the transaction, so a picture that cannot be
  // encoded throws before any row is written, and the job's lock is not held during the slow work.
  CComPtr<yvoImage::IRaster> thumbnail = MakeThumbnail(type, source.bitmap, flags, settings);
  const CString folder = PathGetFolder(source.path);
  const CString fileName = PathGetFileName(source.path);
  const CString title = PathGetFileTitle(source.path);
  OrderedIdList& list = GetImageList(type);
  // In an empty list any position means the end, so the range check below cannot reject it.
  const bool append = position == kImgAddAppend || list.GetCount() == 0;
  // Positions count from 0: with three images 0 to 2 insert before an existing image, while 3
  // throws and does not append.
  if (!append && position >= uint32_t(list.GetCount())) throw std::out_of_range("image position");
  const int at = append ? list.GetCount() : int(position);
  // The neighbour is remembered by id and not by number, as another workstation may renumber the
  // images before this transaction gets the lock.
  const CString before = append ? CString() : CString(list.ids[size_t(at)]);

  const QByteArray thumbnailBytes = ImgAddEncode(thumbnail);
  const QByteArray originalBytes = (flags & kImgAddNoOriginal) ? QByteArray() : ImgAddEncode(source.bitmap);
  const CStringA gid = docsql::NewObjectGid();
  // A key supplied with the source is kept; otherwise a random one is made.
  const CString key = source.key.IsEmpty() ? MakeRandomCode() : source.key;
  const CString maskName = PathGetFileName(source.maskPath);

  CString id;
  // Two workstations importing into the job at once never take the same number: the second
  // waits for the first's commit on the job's lock.
  sql::RunTransaction(*m_server, [&] {
    docsql::LockJobRow(*this, m_jobId);
    // The number for the end of the type: after a highest number of 7 the new image gets 8.
    int32_t number = ImgAddHighest(*this, type) + 1;
    if (!append) {
      // The image may have gone meanwhile: the new one then goes last.
      auto current = Prepare("SELECT Number FROM Images WHERE ImageID=? AND JobID=?", 2);
      current->Bind(0, sql::Value(before));
      current->Bind(1, sql::Value(m_jobId));
      const sql::Value cell = ImgAddScalar(*current);
      // The new image takes over its neighbour's number, and that image and all later ones move
      // up. Inserted before number 2 of 1, 2, 3, it becomes 2 and the old 2 and 3 become 3 and 4.
      if (!cell.IsNull()) number = cell.ToInt();
      ImgAddShiftFrom(*this, type, number);
    }
    // The binds below follow the column list by position. A new column needs its bind in the same
    // place and both counts of 14 raised.
    auto insert = Prepare(
        "INSERT INTO Images (JobID,ImageGID,ImageKey,Type,Number,Path,Filename,Name,Orientation,FlipVertical,"
        "FlipHorizontal,SharpenOn,SharpenKernel,SharpenStrength) VALUES (?:14)",
        14);
    insert->Bind(0, sql::Value(m_jobId));
    insert->Bind(1, sql::Value::FromStringA(gid));
    insert->Bind(2, sql::Value(key));
    insert->Bind(3, sql::Value(int16_t(type)));
    insert->Bind(4, sql::Value(number));
    insert->Bind(5, sql::Value(folder));
    insert->Bind(6, sql::Value(fileName));
    insert->Bind(7, sql::Value(title));
    insert->Bind(8, sql::Value(settings.orientation));
    insert->Bind(9, sql::Value(int16_t(settings.flipVertical)));
    insert->Bind(10, sql::Value(int16_t(settings.flipHorizontal)));
    insert->Bind(11, sql::Value(int16_t(settings.sharpenOn)));
    insert->Bind(12, sql::Value(settings.sharpenKernel));
    insert->Bind(13, sql::Value(settings.sharpenStrength));
    insert->Execute();
    id = GetLastInsertIdText();
    // Without an id the bitmap and mask rows could not be linked to the image; throwing here
    // abandons the whole transaction.
    if (id.IsEmpty()) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
    ImgAddWriteBitmaps(*this, id, thumbnailBytes, originalBytes);
    // Only the mask's file name is stored, not its folder. Without a mask path no row is written.
    if (!source.maskPath.IsEmpty()) {
      auto mask = Prepare("INSERT INTO ImageMasks (ImageID,Filename) VALUES (?,?)", 2);
      mask->Bind(0, sql::Value(id));
      mask->Bind(1, sql::Value(maskName));
      mask->Execute();
    }
  });

  // Everything from here on follows the commit, so a failed import leaves the caches and the list
  // untouched and sends no events.
  WriteImageToAuxCache(id, source.bitmap);
  // The cached record is read back from the row, so it holds what was written and nothing more.
  DropImageRecord(id);
  LoadImageRecord(id);
  list.InsertAt(at, CObjectID(id));
  AddMatchEntry(id, type);
  // The list position counts from 0 and the announced index from 1.
  ImgAddAnnounce(*this, id, CString(), at + 1);
  return id;
}

// Copies the image's rows inside the database and puts the copy right behind its source. A failure
// in the transaction is not thrown on but answered with an empty id, so callers must test for
// that.
CString CTheDocumentSQL::DuplicateImage(const CString& sourceId, bool copyDetails) {
  const int32_t type = GetImageType(sourceId);
  // Read before the copy exists: a list read after the commit would already hold it.
  OrderedIdList& list = GetImageList(type);
  Fire(ImageImportStartEvent());
  // Ends the import announced by the start event, marked as a duplication. It is used after a
  // failed transaction as well as at the normal end, so listeners also hear the end of a failed
  // copy.
  auto stop = [this] {
    ImageImportStopEvent event;
    event.duplication = true;
    Fire(event);
  };
  const CStringA gid = docsql::NewObjectGid();
  CString id;
  try {
    sql::RunTransaction(*m_server, [&] {
      docsql::LockJobRow(*this, m_jobId);
      auto current = Prepare("SELECT Number FROM Images WHERE ImageID=?", 1);
      current->Bind(0, sql::Value(sourceId));
      const sql::Value cell = ImgAddScalar(*current);
      // The source may have been deleted since the caller saw it. The exception ends in the catch
      // below and becomes an empty result.
      if (cell.IsNull()) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
      const int32_t number = cell.ToInt();
      // The copy takes the number after its source's.
      ImgAddShiftFrom(*this, type, number + 1);
      // The row is copied with INSERT ... SELECT, except that the copy gets its own GID, a new
      // random key, its own number and IsDuplicate set to 1. The mask and background links are
      // copied only where they are switched on. The column list and the select list must stay in
      // step.
      auto insert = Prepare(
          "INSERT INTO Images "
          "(JobID,ImageGID,ImageKey,Number,Type,Path,Filename,Name,Orientation,FlipVertical,"
          "FlipHorizontal,Rotate,TrimX,TrimY,Scale,CropX,CropY,SharpenOn,SharpenKernel,SharpenStrength,CcRed,"
          "CcGreen,CcBlue,CcIntensity,CcContrast,CcSaturation,IsOff,IsTagged,IsDuplicate,IsInLab,Preference,"
          "MaskOn,MaskID,BackgroundOn,BackgroundID) SELECT JobID,?,RandomUserKey(),?,Type,Path,Filename,Name,"
          "Orientation,FlipVertical,FlipHorizontal,Rotate,TrimX,TrimY,Scale,CropX,CropY,SharpenOn,"
          "SharpenKernel,SharpenStrength,CcRed,CcGreen,CcBlue,CcIntensity,CcContrast,CcSaturation,IsOff,"
          "IsTagged,1,IsInLab,Preference,MaskOn,IF(MaskOn,MaskID,NULL),BackgroundOn,"
          "IF(BackgroundOn,BackgroundID,NULL) FROM Images WHERE ImageID=?",
          3);
      insert->Bind(0, sql::Value::FromStringA(gid));
      insert->Bind(1, sql::Value(number + 1));
      insert->Bind(2, sql::Value(sourceId));
      insert->Execute();
      id = GetLastInsertIdText();
      if (id.IsEmpty()) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
      // The mask file name is what the loader reads: a copy without it loses the mask file.
      static const char* const kCopies[] = {
          "INSERT INTO ImageBitmaps (ImageID,Thumbnail,Original) SELECT ?,Thumbnail,Original FROM "
          "ImageBitmaps "
          "WHERE ImageID=?",
          "INSERT INTO ImageMasks (ImageID,Filename,Auto,Black,White,CropX,CropY,Scale,Rotate,Blur) SELECT "
          "?,Filename,Auto,Black,White,CropX,CropY,Scale,Rotate,Blur FROM ImageMasks WHERE ImageID=?",
          "INSERT INTO ImageChromaKeys (ImageID,IsOn,Profile,Opaque,Garbage) SELECT ?,IsOn,Profile,Opaque,"
          "Garbage FROM ImageChromaKeys WHERE ImageID=?",
          "INSERT INTO ImageExtras (ImageID,FieldID,FieldName,TextValue,IntegerValue,FloatValue,DateValue,"
          "BlobValue) SELECT ?,FieldID,FieldName,TextValue,IntegerValue,FloatValue,DateValue,BlobValue FROM "
          "ImageExtras WHERE ImageID=?"};
      // A source without a row in one of these tables selects nothing, so the copy has none there
      // either.
      for (size_t i = 0; i < std::size(kCopies); ++i) {
        // Index 3 is the extras statement, which belongs to the details. This relies on the order
        // of the array: it must stay last, and a new table that is always copied goes before it.
        if (i == 3 && !copyDetails) break;
        auto copy = Prepare(kCopies[i], 2);
        copy->Bind(0, sql::Value(id));
        copy->Bind(1, sql::Value(sourceId));
        copy->Execute();
      }
      if (copyDetails) {
        // The detail columns are the fields defined so far: copy whichever the table has.
        std::string columns;
        auto rows = m_server->Execute("SHOW COLUMNS FROM ImageDetails");
        while (rows->Next()) {
          const CString column = rows->GetText(0);
          // The key column is left out because the copy's own id takes its place as the first
          // selected value.
          if (column.CompareNoCase(u"ImageID") == 0) continue;
          // Each name brings its own leading comma, so the same text fits after "ImageID" in the
          // column list and after "?" in the select list. With no detail columns it is empty and
          // both lists remain valid.
          columns += "," + m_server->QuoteIdentifier(column);
        }
        auto copy = m_server->Prepare("INSERT INTO ImageDetails (ImageID" + columns + ") SELECT ?" + columns +
                                          " FROM ImageDetails WHERE ImageID=?",
                                      2);
        copy->Bind(0, sql::Value(id));
        copy->Bind(1, sql::Value(sourceId));
        copy->Execute();
      }
    });
  } catch (...) {
    // Reached by any exception from the transaction; the list, the match entries and the picture
    // cache have not been touched yet.
    stop();
    return CString();
  }

  const int index = list.Find(CObjectID(sourceId));
  // Read before the insertion, while the entry after the source is still the old successor. It is
  // empty when the source is the last image.
  const CString successor = index + 1 < list.GetCount() ? CString(list.ids[size_t(index + 1)]) : CString();
  list.InsertAt(index + 1, CObjectID(id));

  if (GetAuxiliaryFlag()) {
    std::unique_ptr<Auxiliary> cache = GetAuxiliary(true, false);
    if (!cache) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
    // The cached picture is copied as stored, without decoding and encoding it again. If the
    // source has no cached row, none is made for the copy.
    auto copy = cache->Prepare(
        "INSERT INTO Images (ExtImageID,Filename,Size,Quality,Image) SELECT ?,Filename,Size,Quality,Image "
        "FROM "
        "Images WHERE ExtImageID=?");
    copy->Bind(0, sql::Value(id));
    copy->Bind(1, sql::Value(sourceId));
    copy->Execute();
  }
  AddMatchEntry(id, type);
  Fire(MatchAddedEvent(id, successor));
  MatchImageAddedEvent added;
  // The index is asked for after the insertion, so it is the copy's own place in the list.
  added.index = GetImageIndex(id);
  Fire(added);
  CopyMatchQuiet(id, sourceId);
  Fire(ImageAddedEvent(id, GetImageIndex(id)));
  stop();
  return id;
}

// Puts a new file and new pictures behind an existing image. The image keeps its id, number, GID
// and key, so its place in the list and whatever refers to it stay valid.
CString CTheDocumentSQL::ReplaceImage(int32_t type, uint32_t position, const ImportSource& source,
                                      DWORD flags, const ImportSettings& settings) {
  CComPtr<yvoImage::IRaster> thumbnail = MakeThumbnail(type, source.bitmap, flags, settings);
  const CString folder = PathGetFolder(source.path);
  const CString fileName = PathGetFileName(source.path);
  const CString title = PathGetFileTitle(source.path);
  OrderedIdList& list = GetImageList(type);
  // Here the append value is out of range like any other position past the end, and an empty list
  // always throws.
  if (position >= uint32_t(list.GetCount())) throw std::out_of_range("image position");
  const CString id = list.ids[position];
  const QByteArray thumbnailBytes = ImgAddEncode(thumbnail);
  const QByteArray originalBytes = (flags & kImgAddNoOriginal) ? QByteArray() : ImgAddEncode(source.bitmap);

  // One transaction, and the pictures upserted: an image that had no bitmap row gets one rather
  // than silently keeping none.
  sql::RunTransaction(*m_server, [&] {
    // Only the file names and the stored settings change. Rotation, crop and colour values are not
    // in the statement and so carry over to the new picture.
    auto update = Prepare(
        "UPDATE Images SET "
        "Path=?,Filename=?,Name=?,Orientation=?,FlipVertical=?,FlipHorizontal=?,SharpenOn=?,"
        "SharpenKernel=?,SharpenStrength=? WHERE ImageID=?",
        10);
    update->Bind(0, sql::Value(folder));
    update->Bind(1, sql::Value(fileName));
    update->Bind(2, sql::Value(title));
    update->Bind(3, sql::Value(settings.orientation));
    update->Bind(4, sql::Value(int16_t(settings.flipVertical)));
    update->Bind(5, sql::Value(int16_t(settings.flipHorizontal)));
    update->Bind(6, sql::Value(int16_t(settings.sharpenOn)));
    update->Bind(7, sql::Value(settings.sharpenKernel));
    update->Bind(8, sql::Value(settings.sharpenStrength));
    update->Bind(9, sql::Value(id));
    update->Execute();
    // The upsert depends on ImageID being a unique key of the table. When the original is left
    // out, its column becomes NULL, so the old picture's original does not stay beside the new
    // thumbnail.
    auto bitmaps = Prepare(
        "INSERT INTO ImageBitmaps (ImageID,Thumbnail,Original) VALUES (?,?,?) ON DUPLICATE KEY UPDATE "
        "Thumbnail=VALUES(Thumbnail),Original=VALUES(Original)",
        3);
    bitmaps->Bind(0, sql::Value(id));
    bitmaps->Bind(1, ImgAddBlob(thumbnailBytes));
    bitmaps->Bind(2, ImgAddBlob(originalBytes));
    bitmaps->Execute();
    // With a mask an existing row only gets the new file name and keeps its other columns. Without
    // one the row is deleted, so the old picture's mask is not laid over the new one.
    if (!source.maskPath.IsEmpty()) {
      auto mask = Prepare(
          "INSERT INTO ImageMasks (ImageID,Filename) VALUES (?,?) ON DUPLICATE KEY UPDATE "
          "Filename=VALUES(Filename)",
          2);
      mask->Bind(0, sql::Value(id));
      mask->Bind(1, sql::Value(PathGetFileName(source.maskPath)));
      mask->Execute();
    } else {
      auto mask = Prepare("DELETE FROM ImageMasks WHERE ImageID=?", 1);
      mask->Bind(0, sql::Value(id));
      mask->Execute();
    }
  });

  const ImageServices& services = GetImageServices();
  // Both services must be installed before either is used. A processed picture made from the old
  // file would otherwise still be shown.
  if (services.hasProcessed && services.dropProcessed && services.hasProcessed(*this, id))
    services.dropProcessed(*this, id);
  // The cached record still holds the old file and settings. It goes before the events, so that
  // listeners asking for the image do not get the old values.
  DropImageRecord(id);
  WriteImageToAuxCache(id, source.bitmap);
  Fire(ImageReplacedEvent(id, GetImageIndex(id)));
  Fire(MatchChangedEvent(id));
  return id;
}

// Adds an image described by a record, keeping its number, settings, crop and colours. The
// pictures are made and encoded before the transaction, as in ImportImage.
CString CTheDocumentSQL::AddImage(const CImageRecord& record, yvoImage::IRaster* original) {
  const int32_t type = record.Type;
  const ImportSettings settings = ImgAddSettingsOf(record);
  // Flags of 0 mean that the thumbnail is reduced and takes on the record's orientation and flips.
  CComPtr<yvoImage::IRaster> thumbnail = MakeThumbnail(type, original, 0, settings);
  const QByteArray thumbnailBytes = ImgAddEncode(thumbnail);
  const QByteArray originalBytes = ImgAddEncode(original);

  CStringA gid = record.GID;
  // The GID is chosen in three steps: the record's own, else one derived from its id, else a new
  // one. Deriving it from the id gives the same image the same GID when it is added again.
  if (gid.IsEmpty() && !record.ID.IsEmpty()) CObjectID::GetDigestKey(record.ID, gid);
  if (gid.IsEmpty()) gid = docsql::NewObjectGid();
  const CString key = record.Key.IsEmpty() ? MakeRandomCode() : record.Key;
  const int32_t number = record.Number;
  OrderedIdList& list = GetImageList(type);
  const CCropScale& crop = record.CropScale;
  const CColorCorrect& cc = record.ColorCorrect;

  CString id;
  sql::RunTransaction(*m_server, [&] {
    docsql::LockJobRow(*this, m_jobId);
    // The record's number is taken as it is and later images make room: adding a number 3 to
    // images 1 to 4 turns the old 3 and 4 into 4 and 5.
    ImgAddShiftFrom(*this, type, number);
    auto insert = Prepare(
        "INSERT INTO Images (JobID,ImageGID,ImageKey,Type,Number,Path,Filename,Name,Orientation,FlipVertical,"
        "FlipHorizontal,Rotate,TrimX,TrimY,Scale,CropX,CropY,SharpenOn,SharpenKernel,SharpenStrength,CcRed,"
        "CcGreen,CcBlue,CcIntensity,CcContrast,CcSaturation) VALUES (?:26)",
        26);
    // The running index ties each bind to the column at the same place in the list above, so the
    // two orders must match through all 26.
    int at = 0;
    insert->Bind(at++, sql::Value(m_jobId));
    insert->Bind(at++, sql::Value::FromStringA(gid));
    insert->Bind(at++, sql::Value(key));
    insert->Bind(at++, sql::Value(int16_t(type)));
    insert->Bind(at++, sql::Value(number));
    insert->Bind(at++, sql::Value(PathGetFolder(record.Path)));
    insert->Bind(at++, sql::Value(PathGetFileName(record.Path)));
    insert->Bind(at++, sql::Value(PathGetFileTitle(record.Path)));
    insert->Bind(at++, sql::Value(settings.orientation));
    insert->Bind(at++, sql::Value(int16_t(settings.flipVertical)));
    insert->Bind(at++, sql::Value(int16_t(settings.flipHorizontal)));
    insert->Bind(at++, sql::Value(record.Rotate));
    // The two trim values are stored only when the crop's flag is set; otherwise the columns stay
    // NULL, which differs from a trim of 0.
    insert->Bind(at++, crop.Flag ? sql::Value::FromUI4(uint32_t(crop.Value1)) : sql::Value());
    insert->Bind(at++, crop.Flag ? sql::Value::FromUI4(uint32_t(crop.Value2)) : sql::Value());
    insert->Bind(at++, sql::Value(crop.Scale));
    insert->Bind(at++, sql::Value(crop.CropX));
    insert->Bind(at++, sql::Value(crop.CropY));
    insert->Bind(at++, sql::Value(int16_t(settings.sharpenOn)));
    insert->Bind(at++, sql::Value(settings.sharpenKernel));
    insert->Bind(at++, sql::Value(settings.sharpenStrength));
    // The order of the values is that of the six Cc columns at the end of the statement.
    for (int32_t value : {cc.red, cc.green, cc.blue, cc.intensity, cc.contrast, cc.saturation})
      insert->Bind(at++, sql::Value(value));
    insert->Execute();
    id = GetLastInsertIdText();
    if (id.IsEmpty()) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
    ImgAddWriteBitmaps(*this, id, thumbnailBytes, originalBytes);
  });

  WriteImageToAuxCache(id, original);
  // The list stays in Number order: the new image goes where its number puts it.
  auto numberAt = Prepare("SELECT COUNT(*) FROM Images WHERE JobID=? AND Type=? AND Number<?", 3);
  // The number of images with a lower number is the position counting from 0: beside 1, 2 and 5 a
  // new number 4 finds two lower ones and goes to position 2.
  numberAt->Bind(0, sql::Value(m_jobId));
  numberAt->Bind(1, sql::Value(int16_t(type)));
  numberAt->Bind(2, sql::Value(number));
  // The database may hold images from other workstations that this list does not have yet, so the
  // count is limited to the list's length.
  const int position = std::min(docsql::ScalarInt(*numberAt), list.GetCount());
  list.InsertAt(position, CObjectID(id));
  AddMatchEntry(id, type);
  ImgAddAnnounce(*this, id, CString(), GetImageIndex(id));
  // The chroma key is not part of the insert above. It is set through the ordinary setter once the
  // image is in the list, and only when it is on.
  if (record.ChromaKey.IsOn()) SetImageChromaKey(id, record.ChromaKey);
  return id;
}
