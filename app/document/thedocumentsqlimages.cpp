// Images of a database job: the record cache filled from the image tables on first use, the
// per-type id lists in Number order, the type trims, and the packed texts of the chroma keys.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/archive.h"
#include "core/base64.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/composites/compositestoredtext.h"
#include "document/documentruntime.h"
#include "document/imagestoredsettings.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqldetails.h"
#include "document/thedocumentsqlimpl.h"

namespace {

// Zero until ImagesData() first runs; after that it holds what AddJobStateResetHandler returned.
// One registration serves every back end, because the handler is passed the object to reset.
int g_imgRecordsResetHandler = 0;

// A function-local static is built on the first call, so SetImageServices works even when called
// during static initialisation of another source file.
CTheDocumentSQL::ImageServices& ImgServices() {
  static CTheDocumentSQL::ImageServices services;
  return services;
}

// FIELDS_IMAGES is also the index under which LoadImageRecord fetches its field list; the two must
// name the same set, or the split would not fit the columns.
const docsql::DetailTopic kImgLoadDetailTopic = {
    "ImageDetails", "ImageExtras", "ImageID", nullptr, CDetailsRecord::FIELDS_IMAGES, false};

// Offsets of the loader's fixed columns after the detail columns.
enum ImgLoaderColumn {
  // The order must match the select list in kImgLoadLoaderRest name for name. LoadImageRecord adds
  // the number of detail columns: with 4 of them, kImgLoadType is column 4 and kImgLoadGid column
  // 5.
  kImgLoadType,
  kImgLoadGid,
  kImgLoadKey,
  kImgLoadPath,
  kImgLoadFilename,
  kImgLoadOrientation,
  kImgLoadFlipVertical,
  kImgLoadFlipHorizontal,
  kImgLoadRotate,
  kImgLoadTrimX,
  kImgLoadTrimY,
  kImgLoadScale,
  kImgLoadCropX,
  kImgLoadCropY,
  kImgLoadSharpenOn,
  kImgLoadSharpenKernel,
  kImgLoadSharpenStrength,
  kImgLoadCcRed,
  kImgLoadCcGreen,
  kImgLoadCcBlue,
  kImgLoadCcIntensity,
  kImgLoadCcContrast,
  kImgLoadCcSaturation,
  kImgLoadKeyOn,
  kImgLoadKeyProfile,
  kImgLoadKeyOpaque,
  kImgLoadKeyGarbage,
  kImgLoadIsOff,
  kImgLoadIsTagged,
  kImgLoadIsDuplicate,
  kImgLoadIsInLab,
  kImgLoadPreference,
  kImgLoadMaskOn,
  kImgLoadMaskId,
  kImgLoadBackgroundOn,
  kImgLoadBackgroundId,
  kImgLoadThumbnailNull,
  kImgLoadThumbnailHead,
  kImgLoadMaskFilename,
  kImgLoadColumnCount
};

// Appended directly to the detail column list, which therefore has to bring its own trailing
// comma. The LEFT JOINs keep the image's row when it has no details, key, bitmap or mask; those
// cells then arrive as NULL. MID fetches 26 bytes, exactly what ImgThumbnailHasAlpha needs,
// instead of the whole thumbnail.
const char kImgLoadLoaderRest[] =
    "Images.Type,Images.ImageGID,Images.ImageKey,Images.Path,Images.Filename,Images.Orientation,"
    "Images.FlipVertical,Images.FlipHorizontal,Images.Rotate,Images.TrimX,Images.TrimY,Images.Scale,"
    "Images.CropX,Images.CropY,Images.SharpenOn,Images.SharpenKernel,Images.SharpenStrength,Images.CcRed,"
    "Images.CcGreen,Images.CcBlue,Images.CcIntensity,Images.CcContrast,Images.CcSaturation,ck.IsOn,"
    "ck.Profile,ck.Opaque,ck.Garbage,Images.IsOff,Images.IsTagged,Images.IsDuplicate,Images.IsInLab,"
    "Images.Preference,Images.MaskOn,Images.MaskID,Images.BackgroundOn,Images.BackgroundID,"
    "ISNULL(ImageBitmaps.Thumbnail),MID(ImageBitmaps.Thumbnail,1,26),ImageMasks.Filename FROM Images "
    "LEFT JOIN ImageDetails AS details USING (ImageID) LEFT JOIN ImageChromaKeys AS ck USING (ImageID) "
    "LEFT JOIN ImageBitmaps USING (ImageID) LEFT JOIN ImageMasks USING (ImageID) WHERE Images.ImageID=? "
    "ORDER BY Number";

// The cell, or a null value for SQL NULL and a missing column.
sql::Value ImgCell(sql::Result& row, int column) {
  sql::Value cell;
  if (!row.GetValue(column, &cell)) cell.SetNull();
  return cell;
}

// NULL counts as false, and so does the missing row of a LEFT JOIN; any nonzero number, negative
// ones included, counts as true.
bool ImgFlag(sql::Result& row, int column) {
  const sql::Value cell = ImgCell(row, column);
  return !cell.IsNull() && cell.ToDouble() != 0;
}

// NULL reads as 0, so callers that need to tell "not set" from zero, as with the trims, must look
// at the cell itself.
double ImgDouble(sql::Result& row, int column) {
  const sql::Value cell = ImgCell(row, column);
  return cell.IsNull() ? 0.0 : cell.ToDouble();
}

// The raw bytes of a binary or text cell.
std::string ImgBytes(const sql::Value& cell) {
  // Copied by size, not as a C string, because the PNG header tested later contains zero bytes.
  if (cell.GetType() == sql::TypeBinary)
    return std::string(cell.m_bytes.constData(), size_t(cell.m_bytes.size()));
  if (cell.GetType() == sql::TypeText) return cell.m_text.text;
  return cell.IsNull() ? std::string() : cell.ToStdString();
}

CStringA ImgNarrow(const sql::Value& cell) {
  return cell.IsNull() ? CStringA() : CStringA(cell.ToStdString().c_str());
}

// Blobs become byte arrays; everything else converts as the access layer converts it.
_variant_t ImgVariant(const sql::Value& cell) {
  _variant_t result;
  if (cell.GetType() == sql::TypeBinary) {
    const QByteArray& bytes = cell.m_bytes;
    // An empty blob still yields an array, with no elements, so it stays distinct from an empty
    // variant.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    if (!array) _com_issue_error(E_OUTOFMEMORY);
    if (!bytes.isEmpty()) std::memcpy(array->pvData, bytes.constData(), size_t(bytes.size()));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    // Attach hands the array over to result without a copy; v must not be cleared afterwards, or
    // the array would be freed twice.
    result.Attach(v);
    return result;
  }
  VARIANT v;
  // A failed conversion arrives as a thrown long. Rethrowing it through _com_issue_error gives
  // callers the same exception type as the failed array allocation above.
  try {
    cell.ToVariant(v);
  } catch (long hr) {
    _com_issue_error(HRESULT(hr));
  }
  result.Attach(v);
  return result;
}

// The first non-NULL of the value columns from `first` on.
bool ImgFirstValue(sql::Result& row, int first, int count, _variant_t& value) {
  // Column order is the precedence. For ImageExtras the call is (2, 5), so TextValue wins over
  // IntegerValue, and BlobValue comes last. When all are NULL, value is left untouched.
  for (int column = first; column < first + count; ++column) {
    const sql::Value cell = ImgCell(row, column);
    if (cell.IsNull()) continue;
    value = ImgVariant(cell);
    return true;
  }
  return false;
}

bool ImgInRange(double v, double low, double high) { return v >= low && v <= high; }

// Views keep their values as stored when they are in range; otherwise each is clamped.
CCropScale ImgViewCropScale(double cropX, double cropY, double scale) {
  CCropScale cs;
  // Both limits are inclusive. A NULL scale arrives here as 0 and becomes 0.15; a CropX of 2
  // becomes 1.5, while a CropY of 0.5 beside it stays 0.5.
  if (ImgInRange(scale, 0.15, 5) && ImgInRange(cropX, -1.5, 1.5) && ImgInRange(cropY, -1.5, 1.5)) {
    cs.CropX = cropX;
    cs.CropY = cropY;
    cs.Scale = scale;
  } else {
    cs.CropX = std::clamp(cropX, -1.5, 1.5);
    cs.CropY = std::clamp(cropY, -1.5, 1.5);
    cs.Scale = std::clamp(scale, 0.15, 5.0);
  }
  return cs;
}

// Region lists: five integers at a time; a short group or a first value above 1 taken as
// unsigned (so also a negative one) ends the list.
// The areas of a key's stored text; whole is cleared when any part of it could not be read (a
// packed text that does not unpack, a token that is no number, a count that is no whole area).
std::vector<CChromaArea> ImgParseRegions(const CStringA& stored, bool& whole) {
  const CStringA text = UnpackText(stored);
  // Nothing stored is a valid empty list; a stored text that unpacks to nothing is a failure.
  whole = stored.IsEmpty() || !text.IsEmpty();
  std::vector<std::string> tokens;
  std::string token;
  const std::string& s = text.GetStdString();
  // Runs one step past the end and sees a blank there, so the last token is flushed without extra
  // code after the loop.
  for (size_t i = 0; i <= s.size(); ++i) {
    const char c = i < s.size() ? s[i] : ' ';
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  // With 12 tokens the loop below still returns two areas and leaves the last two tokens out;
  // whole tells the caller that something was lost.
  if (tokens.size() % 5 != 0) whole = false;
  std::vector<CChromaArea> regions;
  for (size_t i = 0; i + 5 <= tokens.size(); i += 5) {
    CChromaArea area;
    for (size_t k = 0; k < 5; ++k) {
      char* end = nullptr;
      // strtol stops at the first character it cannot use: "12x" gives 12 and leaves end at "x".
      // The area is kept with that 12, but whole is cleared.
      area[k] = int32_t(std::strtol(tokens[i + k].c_str(), &end, 10));
      if (!end || *end) whole = false;
    }
    // The cast turns -1 into 4294967295, so one comparison rejects negatives too. With first
    // values 0, 2, 1 only the first area is returned; the third is not looked at.
    if (uint32_t(area[0]) > 1) {
      whole = false;
      break;
    }
    regions.push_back(area);
  }
  return regions;
}

// In a PNG, the 8-byte signature, the IHDR length and type, width, height and bit depth take up
// bytes 0 to 24, so byte 25 is the colour type: 4 is greyscale with alpha, 6 truecolour with
// alpha. Palette images give false even if they have transparent entries, as do other formats and
// short heads.
bool ImgThumbnailHasAlpha(const std::string& head) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (head.size() < 26 || std::memcmp(head.data(), kSignature, sizeof kSignature) != 0) return false;
  return head[25] == 4 || head[25] == 6;
}

}  // namespace

// Everything cached for the images of one back end, held by m_images and discarded as a whole when
// the job state is reset.
struct CTheDocumentSQL::ImagesState {
  // LoadImageRecord hands out references into this map. std::map keeps them valid while other
  // records are added; erasing the record or resetting the state ends them.
  std::map<CObjectID, CImageRecord> records;
  std::map<int32_t, OrderedIdList> lists;
  // Holds the loader's joined select, which reads the detail columns.
  docsql::DetailStatements details;
  // types and typeIds mirror each other: an id with type t here is also in typeIds[t]. Change both
  // together, as GetImageType and DropImageRecord do.
  std::map<CObjectID, int32_t> types;
  std::map<int32_t, std::set<CObjectID>> typeIds;
};

// Replaces the whole set for the process, not for one document.
void CTheDocumentSQL::SetImageServices(ImageServices services) { ImgServices() = std::move(services); }
const CTheDocumentSQL::ImageServices& CTheDocumentSQL::GetImageServices() { return ImgServices(); }

CTheDocumentSQL::ImagesState& CTheDocumentSQL::ImagesData() {
  // The handler only drops the state; the next call builds an empty one. References obtained
  // before a reset are dead after it.
  if (!g_imgRecordsResetHandler)
    g_imgRecordsResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_images.reset(); });
  if (!m_images) m_images = std::make_shared<ImagesState>();
  return *m_images;
}

// ----- packed texts --------------------------------------------------------------------------

// The same packed form as the composites' stored texts.
CStringA PackText(const CStringA& text) { return CStringA(EncodeStoredText(text.GetStdString()).c_str()); }

// The length is passed along so that a zero byte in the unpacked text does not cut it short.
CStringA UnpackText(const CStringA& text) {
  const std::string plain = DecodeStoredText(text.GetStdString());
  return CStringA(plain.c_str(), int(plain.size()));
}

// ----- records -------------------------------------------------------------------------------

CImageRecord& CTheDocumentSQL::LoadImageRecord(const CString& id) {
  ImagesState& state = ImagesData();
  const CObjectID key(id);
  // A cached record is returned without asking the database, so changes made there by other means
  // stay unseen until DropImageRecord or a state reset.
  if (auto cached = state.records.find(key); cached != state.records.end()) return cached->second;

  CImageRecord record;
  record.ID = key;
  // Chroma-key values that could not be read: told once the record is kept, since the box may
  // ask for other records.
  std::vector<const char16_t*> unread;

  const CDetailFields& fields = GetDetailFields().fields[CDetailsRecord::FIELDS_IMAGES];
  const docsql::FieldSplit split =
      docsql::SplitFields(*this, kImgLoadDetailTopic, state.details, fields, CDetailValues(), true);
  // The split drops the loader when the column fields changed since it was built.
  if (!state.details.reader)
    state.details.reader = m_server->Prepare(
        "SELECT " + docsql::DetailColumnList(*this, "details", split) + kImgLoadLoaderRest, 1);

  sql::PreparedStmt& loader = *state.details.reader;
  // The prepared loader is kept in the state and reused for every image; only the id is bound
  // anew.
  loader.Bind(0, sql::Value(id));
  auto row = loader.Execute();
  // Without a row the record keeps its defaults and its ID, and is cached all the same, so an
  // unknown id does not repeat the queries.
  if (row->Next()) {
    for (size_t i = 0; i < split.columns.size(); ++i) {
      const sql::Value cell = ImgCell(*row, int(i));
      if (!cell.IsNull()) record.Values.SetValue(split.columns[i]->ID, ImgVariant(cell));
    }
    // The detail columns come first in the select, so the fixed columns start at n.
    const int n = int(split.columns.size());
    auto at = [&](int column) { return ImgCell(*row, n + column); };

    record.GID = ImgNarrow(at(kImgLoadGid));
    // A GID of 22 characters is taken as it stands. One of another length is replaced by its
    // digest key; an empty one stays empty.
    if (!record.GID.IsEmpty() && record.GID.GetLength() != 22) {
      CStringA digest;
      record.GID = CObjectID::GetDigestKey(CObjectID(CString(at(kImgLoadGid).ToString())), digest);
    }
    record.Type = at(kImgLoadType).IsNull() ? 0 : at(kImgLoadType).ToInt();
    if (const sql::Value k = at(kImgLoadKey); !k.IsNull()) record.Key = k.ToString();

    const sql::Value orientation = at(kImgLoadOrientation);
    const int32_t turn = orientation.IsNull() ? 0 : orientation.ToInt();
    const sql::Value kernel = at(kImgLoadSharpenKernel), strength = at(kImgLoadSharpenStrength);

    const sql::Value trimX = at(kImgLoadTrimX), trimY = at(kImgLoadTrimY);
    CCropScale crop(ImgDouble(*row, n + kImgLoadCropX), ImgDouble(*row, n + kImgLoadCropY),
                    ImgDouble(*row, n + kImgLoadScale));
    // The trim counts only when both values are present; with one of them NULL, Flag is not set
    // here and neither value is taken over.
    if (!trimX.IsNull() && !trimY.IsNull()) {
      crop.Flag = true;
      crop.Value1 = int32_t(trimX.ToInt64());
      crop.Value2 = int32_t(trimY.ToInt64());
    }

    const CColorCorrect colors(
        int32_t(ImgDouble(*row, n + kImgLoadCcRed)), int32_t(ImgDouble(*row, n + kImgLoadCcGreen)),
        int32_t(ImgDouble(*row, n + kImgLoadCcBlue)), int32_t(ImgDouble(*row, n + kImgLoadCcIntensity)),
        int32_t(ImgDouble(*row, n + kImgLoadCcContrast)), int32_t(ImgDouble(*row, n + kImgLoadCcSaturation)));

    CChromaKey chroma;
    chroma.Mode = 1;
    chroma.On = ImgFlag(*row, n + kImgLoadKeyOn);
    chroma.Profile = UnpackText(ImgNarrow(at(kImgLoadKeyProfile)));
    // One variable serves both lists because ImgParseRegions assigns it at the start of each call;
    // a bad Opaque text does not mark Garbage as unread.
    bool whole = true;
    chroma.Opaque = ImgParseRegions(ImgNarrow(at(kImgLoadKeyOpaque)), whole);
    if (!whole) unread.push_back(u"Opaque");
    chroma.Garbage = ImgParseRegions(ImgNarrow(at(kImgLoadKeyGarbage)), whole);
    if (!whole) unread.push_back(u"Garbage");

    const sql::Value fileName = at(kImgLoadFilename);
    const CString folder = at(kImgLoadPath).IsNull() ? CString() : at(kImgLoadPath).ToString();
    // Without a folder the bare file name becomes the path. The mask file is looked up in the same
    // folder as the image.
    const CString base = folder.IsEmpty() ? CString() : AddTrailingBackslash(folder);
    if (!fileName.IsNull()) record.Path = base + fileName.ToString();
    if (const sql::Value mask = at(kImgLoadMaskFilename); !mask.IsNull())
      record.MaskFile = base + mask.ToString();

    // Orientations outside 0 to 3 fall back to 0, so 4 or -1 means no turn. A NULL kernel becomes
    // 3 and a NULL strength 100, unlike the other numbers, where NULL becomes 0.
    WriteImageStoredSettings(record, turn >= 0 && turn <= 3 ? turn : 0,
                             ImgFlag(*row, n + kImgLoadFlipVertical),
                             ImgFlag(*row, n + kImgLoadFlipHorizontal), ImgFlag(*row, n + kImgLoadSharpenOn),
                             kernel.IsNull() ? int16_t(3) : int16_t(kernel.ToInt()),
                             strength.IsNull() ? int16_t(100) : int16_t(strength.ToInt()));
    record.CropScale = crop;
    record.ColorCorrect = colors;
    record.ChromaKey = chroma;
    record.Rotate = at(kImgLoadRotate).IsNull() ? 0 : at(kImgLoadRotate).ToInt();

    // Starts from the bits already in the record and only adds to them, so whatever was set before
    // this point survives.
    int32_t flags = record.Flags;
    const bool noThumbnail = ImgFlag(*row, n + kImgLoadThumbnailNull) || at(kImgLoadThumbnailNull).IsNull();
    // An image without a thumbnail but with a file name gets neither bit: it reaches the alpha
    // test with an empty head, which fails.
    if (noThumbnail && (fileName.IsNull() || fileName.ToString().IsEmpty()))
      flags |= 0x0001;
    else if (ImgThumbnailHasAlpha(ImgBytes(at(kImgLoadThumbnailHead))))
      flags |= 0x0800;
    if (!fileName.IsNull()) flags |= CImageRecord::IndexByFileName;
    if (ImgFlag(*row, n + kImgLoadIsOff)) flags |= CImageRecord::IsOff;
    if (ImgFlag(*row, n + kImgLoadIsTagged)) flags |= CImageRecord::IsTagged;
    if (ImgFlag(*row, n + kImgLoadIsDuplicate)) flags |= CImageRecord::IsDuplicate;
    if (ImgFlag(*row, n + kImgLoadIsInLab)) flags |= CImageRecord::IsInLab;
    if (ImgFlag(*row, n + kImgLoadMaskOn)) flags |= CImageRecord::MaskOn;
    if (ImgFlag(*row, n + kImgLoadBackgroundOn)) flags |= CImageRecord::BackgroundOn;
    // The preference shares the flags word, shifted up by four bits: 3 is stored as 0x30.
    if (const sql::Value preference = at(kImgLoadPreference); !preference.IsNull())
      flags |= preference.ToInt() << 4;
    record.Flags = flags;
  }
  // Reads the result to its end, since MySQL does not accept another query on a connection while
  // rows of an unbuffered result are waiting.
  while (row->Next()) {
  }

  {
    auto extras = Prepare(
        "SELECT FieldID,FieldName,TextValue,IntegerValue,FloatValue,DateValue,BlobValue FROM ImageExtras "
        "WHERE "
        "ImageID=?",
        1);
    extras->Bind(0, sql::Value(id));
    auto rows = extras->Execute();
    while (rows->Next()) {
      const sql::Value fieldId = ImgCell(*rows, 0);
      _variant_t value;
      // A row with a FieldID belongs to a field of the job's list; one without it carries its own
      // field name and ends up in OwnDetails.
      if (!fieldId.IsNull()) {
        const CString fieldKey = fieldId.ToString();
        if (!fields.Exists(fieldKey)) continue;
        const CDetailField& field = fields.Lookup(fieldKey);
        // Rows for fields that do not count as extra are ignored, so a leftover row cannot replace
        // a value set from the detail columns above.
        if (!docsql::IsExtraField(field)) continue;
        if (ImgFirstValue(*rows, 2, 5, value)) record.Values.SetValue(field.ID, value);
        continue;
      }
      const sql::Value fieldName = ImgCell(*rows, 1);
      if (fieldName.IsNull() || fieldName.ToString().IsEmpty()) continue;
      const CString name = fieldName.ToString();
      // The field is defined once per name, even when its values are all NULL; a further row with
      // the same name only sets the value again.
      if (!record.OwnDetails.Fields.HasField(name)) {
        CDetailField own;
        own.ID = CObjectID(name);
        own.Name = name;
        own.Type = DETAIL_TYPE_TEXT;
        record.OwnDetails.Fields.Add(own);
      }
      if (ImgFirstValue(*rows, 2, 5, value)) record.OwnDetails.Values.SetValue(name, value);
    }
  }
  {
    auto views = Prepare("SELECT ImageViewID,Scale,CropX,CropY FROM ImageViews WHERE ImageID=?", 1);
    views->Bind(0, sql::Value(id));
    auto rows = views->Execute();
    // Columns 1, 2, 3 are Scale, CropX, CropY, while the helper takes the crops first, hence the
    // order 2, 3, 1.
    while (rows->Next())
      record.ViewCropScale.Set(
          rows->GetText(0), ImgViewCropScale(ImgDouble(*rows, 2), ImgDouble(*rows, 3), ImgDouble(*rows, 1)));
  }
  {
    auto marks = Prepare("SELECT Head,Feet,Navel FROM ImageMarks WHERE ImageID=?", 1);
    marks->Bind(0, sql::Value(id));
    auto rows = marks->Execute();
    if (rows->Next()) {
      // The order must match the select list, as the loop index is also the column.
      CImageMark* targets[3] = {&record.Head, &record.Feet, &record.Navel};
      for (int i = 0; i < 3; ++i) {
        const sql::Value cell = ImgCell(*rows, i);
        *targets[i] = cell.IsNull() ? CImageMark() : CImageMark{cell.ToDouble(), true};
      }
    }
    while (rows->Next()) {
    }
  }
  // Stored only after all queries succeeded: an exception on the way leaves nothing half-filled in
  // the cache, and the next call reads again.
  CImageRecord& kept = state.records[key] = std::move(record);
  for (const char16_t* value : unread) {
    // The entry, such as "Opaque|" plus the id, makes the message appear once per list and image,
    // even when the record is dropped and loaded again.
    if (!unreadValues.insert(std::u16string(value) + u"|" + id.GetStdString()).second) continue;
    const CString text = CString(u"The chroma key's \"") + value + u"\" areas of image \"" +
                         (kept.Path.IsEmpty() ? id : PathGetFileName(kept.Path)) +
                         u"\" could not be read; the areas that could be read are used.";
    AfxMessageBox(std::u16string(text.GetString()), MB_OK | MB_ICONEXCLAMATION);
  }
  return kept;
}

// Forgets the record and the type of one image, and ends references to that record. The ordered
// lists are not touched; they are only read again when marked stale.
void CTheDocumentSQL::DropImageRecord(const CString& id) {
  if (!m_images) return;
  const CObjectID key(id);
  m_images->records.erase(key);
  if (auto it = m_images->types.find(key); it != m_images->types.end()) {
    m_images->typeIds[it->second].erase(key);
    m_images->types.erase(it);
  }
}

// Visits the records loaded so far and loads none. The visitor must not drop records, because
// erasing the visited entry would break the loop.
void CTheDocumentSQL::ForEachCachedImageRecord(const std::function<void(CImageRecord&)>& visit) {
  if (!m_images) return;
  for (auto& entry : m_images->records) visit(entry.second);
}

OrderedIdList& CTheDocumentSQL::GetImageList(int32_t type) {
  OrderedIdList& list = ImagesData().lists[type];
  if (!list.stale) return list;
  list.Clear();
  // ImageID settles ties, so images sharing a Number come out in the same order each time.
  auto statement = Prepare("SELECT ImageID FROM Images WHERE JobID=? AND Type=? ORDER BY Number,ImageID", 2);
  statement->Bind(0, sql::Value(m_jobId));
  statement->Bind(1, sql::Value(int16_t(type)));
  auto rows = statement->Execute();
  while (rows->Next()) list.Append(CObjectID(rows->GetText(0)));
  // Cleared only after the last row, so a failed read leaves the list stale and the next call
  // starts over from an empty one.
  list.stale = false;
  return list;
}

// ----- type cache and key renewal -----------------------------------------------------------

int32_t CTheDocumentSQL::GetImageType(const CString& id) {
  ImagesState& state = ImagesData();
  const CObjectID key(id);
  // Asks for the type alone, without loading the full record; later calls are answered from the
  // map until DropImageRecord removes the entry.
  if (auto it = state.types.find(key); it != state.types.end()) return it->second;
  auto statement = Prepare("SELECT Type FROM Images WHERE ImageID=?", 1);
  statement->Bind(0, sql::Value(id));
  const int32_t type = docsql::ScalarInt(*statement);
  state.types[key] = type;
  state.typeIds[type].insert(key);
  return type;
}

// Gives the image a new random key. The database is written first, so if the update throws, the
// cached record keeps the old key.
CString CTheDocumentSQL::SetImageKey(const CString& id) {
  const CString key = MakeRandomCode();
  auto statement = Prepare("UPDATE Images SET ImageKey=? WHERE ImageID=?", 2);
  statement->Bind(0, sql::Value(key));
  statement->Bind(1, sql::Value(id));
  statement->Execute();
  // Tests m_images directly, as ImagesData() would create a state just to find it empty. A record
  // not loaded yet will read the new key from the table.
  if (m_images) {
    auto it = m_images->records.find(CObjectID(id));
    if (it != m_images->records.end()) it->second.Key = key;
  }
  return key;
}
