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
#include "document/documentdetailssql.h"
#include "document/documentruntime.h"
#include "document/images/imagestoredsettingssql.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

namespace {

int g_imgRecordsResetHandler = 0;

CTheDocumentSQL::ImageServices& ImgServices() {
  static CTheDocumentSQL::ImageServices services;
  return services;
}

const docsql::DetailTopic kImgLoadDetailTopic = {
    "ImageDetails", "ImageExtras", "ImageID", nullptr, CDetailsSettings::FIELDS_IMAGES, false};

// Offsets of the loader's fixed columns after the detail columns.
enum ImgLoaderColumn {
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

const char kImgLoadColumns[] =
    "Images.Type,Images.ImageGID,Images.ImageKey,Images.Path,Images.Filename,Images.Orientation,"
    "Images.FlipVertical,Images.FlipHorizontal,Images.Rotate,Images.TrimX,Images.TrimY,Images.Scale,"
    "Images.CropX,Images.CropY,Images.SharpenOn,Images.SharpenKernel,Images.SharpenStrength,Images.CcRed,"
    "Images.CcGreen,Images.CcBlue,Images.CcIntensity,Images.CcContrast,Images.CcSaturation,ck.IsOn,"
    "ck.Profile,ck.Opaque,ck.Garbage,Images.IsOff,Images.IsTagged,Images.IsDuplicate,Images.IsInLab,"
    "Images.Preference,Images.MaskOn,Images.MaskID,Images.BackgroundOn,Images.BackgroundID,"
    "ISNULL(ImageBitmaps.Thumbnail),MID(ImageBitmaps.Thumbnail,1,26),ImageMasks.Filename";
const char kImgLoadFrom[] =
    " FROM Images LEFT JOIN ImageDetails AS details USING (ImageID) LEFT JOIN ImageChromaKeys AS ck USING "
    "(ImageID) LEFT JOIN ImageBitmaps USING (ImageID) LEFT JOIN ImageMasks USING (ImageID)";

// The cell, or a null value for SQL NULL and a missing column.
sql::Value ImgCell(sql::Result& row, int column) {
  sql::Value cell;
  if (!row.GetValue(column, &cell)) cell.SetNull();
  return cell;
}

bool ImgFlag(sql::Result& row, int column) {
  const sql::Value cell = ImgCell(row, column);
  return !cell.IsNull() && cell.ToDouble() != 0;
}

double ImgDouble(sql::Result& row, int column) {
  const sql::Value cell = ImgCell(row, column);
  return cell.IsNull() ? 0.0 : cell.ToDouble();
}

// The raw bytes of a binary or text cell.
std::string ImgBytes(const sql::Value& cell) {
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
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    if (!array) _com_issue_error(E_OUTOFMEMORY);
    if (!bytes.isEmpty()) std::memcpy(array->pvData, bytes.constData(), size_t(bytes.size()));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    result.Attach(v);
    return result;
  }
  VARIANT v;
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
std::vector<CChromaKeyRegion> ImgParseRegions(const CStringA& stored, bool& whole) {
  const CStringA text = UnpackText(stored);
  whole = stored.IsEmpty() || !text.IsEmpty();
  std::vector<std::string> tokens;
  std::string token;
  const std::string& s = text.GetStdString();
  for (size_t i = 0; i <= s.size(); ++i) {
    const char c = i < s.size() ? s[i] : ' ';
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  if (tokens.size() % 5 != 0) whole = false;
  std::vector<CChromaKeyRegion> regions;
  for (size_t i = 0; i + 5 <= tokens.size(); i += 5) {
    CChromaKeyRegion area;
    for (size_t k = 0; k < 5; ++k) {
      char* end = nullptr;
      area[k] = int32_t(std::strtol(tokens[i + k].c_str(), &end, 10));
      if (!end || *end) whole = false;
    }
    if (uint32_t(area[0]) > 1) {
      whole = false;
      break;
    }
    regions.push_back(area);
  }
  return regions;
}

bool ImgThumbnailHasAlpha(const std::string& head) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (head.size() < 26 || std::memcmp(head.data(), kSignature, sizeof kSignature) != 0) return false;
  return head[25] == 4 || head[25] == 6;
}

}  // namespace

struct CTheDocumentSQL::ImagesState {
  std::map<CObjectID, CImageRecord> records;
  std::map<int32_t, OrderedIdList> lists;
  // Holds the loader's joined select of one image, which reads the detail columns.
  docsql::DetailStatements details;
  // The joined select of a batch, and the column fields it was built for.
  std::shared_ptr<sql::PreparedStmt> batchReader;
  std::vector<std::pair<CObjectID, CString>> batchColumns;
  // Records read ahead whose chroma-key values could not be read, until they are asked for.
  std::map<CObjectID, std::vector<const char16_t*>> untold;
  std::map<CObjectID, int32_t> types;
  std::map<int32_t, std::set<CObjectID>> typeIds;
};

void CTheDocumentSQL::SetImageServices(ImageServices services) { ImgServices() = std::move(services); }
const CTheDocumentSQL::ImageServices& CTheDocumentSQL::GetImageServices() { return ImgServices(); }

CTheDocumentSQL::ImagesState& CTheDocumentSQL::ImagesData() {
  if (!g_imgRecordsResetHandler)
    g_imgRecordsResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_images.reset(); });
  if (!m_images) m_images = std::make_shared<ImagesState>();
  return *m_images;
}

// ----- packed texts --------------------------------------------------------------------------

// The same packed form as the composites' stored texts.
CStringA PackText(const CStringA& text) { return CStringA(EncodeStoredText(text.GetStdString()).c_str()); }

CStringA UnpackText(const CStringA& text) {
  const std::string plain = DecodeStoredText(text.GetStdString());
  return CStringA(plain.c_str(), int(plain.size()));
}

// ----- records -------------------------------------------------------------------------------

namespace {

// A miss reads this many records of the image's list at once: a view walking a list of thousands
// then pays a few statements per batch instead of four per image.
constexpr size_t kImgReadAhead = 256;

// "=?" for one id, else an IN list of `count` placeholders.
std::string ImgIdTest(size_t count) {
  if (count == 1) return "=?";
  std::string test = " IN (?";
  for (size_t i = 1; i < count; ++i) test += ",?";
  return test + ")";
}

// Ids as the server writes its keys; another spelling of a key could not be matched to its rows.
bool ImgPlainKey(const CObjectID& id) {
  const CString& text = id;
  const int length = text.GetLength();
  if (length < 1 || length > 10 || (length > 1 && text[0] == u'0')) return false;
  for (int i = 0; i < length; ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

// The loader's row into the record; the chroma-key values that could not be read go to unread.
void ImgReadLoaderRow(sql::Result& row, const docsql::FieldSplit& split, CImageRecord& record,
                      std::vector<const char16_t*>& unread) {
  for (size_t i = 0; i < split.columns.size(); ++i) {
    const sql::Value cell = ImgCell(row, int(i));
    if (!cell.IsNull()) record.Values.SetValue(split.columns[i]->ID, ImgVariant(cell));
  }
  const int n = int(split.columns.size());
  auto at = [&](int column) { return ImgCell(row, n + column); };

  record.GID = ImgNarrow(at(kImgLoadGid));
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
  CCropScale crop(ImgDouble(row, n + kImgLoadCropX), ImgDouble(row, n + kImgLoadCropY),
                  ImgDouble(row, n + kImgLoadScale));
  if (!trimX.IsNull() && !trimY.IsNull()) {
    crop.Flag = true;
    crop.Value1 = int32_t(trimX.ToInt64());
    crop.Value2 = int32_t(trimY.ToInt64());
  }

  const CColorCorrect colors(
      int32_t(ImgDouble(row, n + kImgLoadCcRed)), int32_t(ImgDouble(row, n + kImgLoadCcGreen)),
      int32_t(ImgDouble(row, n + kImgLoadCcBlue)), int32_t(ImgDouble(row, n + kImgLoadCcIntensity)),
      int32_t(ImgDouble(row, n + kImgLoadCcContrast)), int32_t(ImgDouble(row, n + kImgLoadCcSaturation)));

  CChromaKey chroma;
  chroma.Mode = 1;
  chroma.On = ImgFlag(row, n + kImgLoadKeyOn);
  const CStringA packedProfile = ImgNarrow(at(kImgLoadKeyProfile));
  chroma.Profile = UnpackText(packedProfile);
  if (!packedProfile.IsEmpty() && chroma.Profile.IsEmpty()) unread.push_back(u"Profile");
  bool whole = true;
  chroma.Opaque = ImgParseRegions(ImgNarrow(at(kImgLoadKeyOpaque)), whole);
  if (!whole) unread.push_back(u"Opaque");
  chroma.Garbage = ImgParseRegions(ImgNarrow(at(kImgLoadKeyGarbage)), whole);
  if (!whole) unread.push_back(u"Garbage");

  const sql::Value fileName = at(kImgLoadFilename);
  const CString folder = at(kImgLoadPath).IsNull() ? CString() : at(kImgLoadPath).ToString();
  const CString base = folder.IsEmpty() ? CString() : AddTrailingBackslash(folder);
  if (!fileName.IsNull()) record.Path = base + fileName.ToString();
  if (const sql::Value mask = at(kImgLoadMaskFilename); !mask.IsNull())
    record.MaskFile = base + mask.ToString();

  WriteImageStoredSettings(record, turn >= 0 && turn <= 3 ? turn : 0, ImgFlag(row, n + kImgLoadFlipVertical),
                           ImgFlag(row, n + kImgLoadFlipHorizontal), ImgFlag(row, n + kImgLoadSharpenOn),
                           kernel.IsNull() ? int16_t(3) : int16_t(kernel.ToInt()),
                           strength.IsNull() ? int16_t(100) : int16_t(strength.ToInt()));
  record.CropScale = crop;
  record.ColorCorrect = colors;
  record.ChromaKey = chroma;
  record.Rotate = at(kImgLoadRotate).IsNull() ? 0 : at(kImgLoadRotate).ToInt();

  int32_t flags = record.Flags;
  const bool noThumbnail = ImgFlag(row, n + kImgLoadThumbnailNull) || at(kImgLoadThumbnailNull).IsNull();
  if (noThumbnail && (fileName.IsNull() || fileName.ToString().IsEmpty()))
    flags |= 0x0001;
  else if (ImgThumbnailHasAlpha(ImgBytes(at(kImgLoadThumbnailHead))))
    flags |= 0x0800;
  if (!fileName.IsNull()) flags |= CImageRecord::IndexByFileName;
  if (ImgFlag(row, n + kImgLoadIsOff)) flags |= CImageRecord::IsOff;
  if (ImgFlag(row, n + kImgLoadIsTagged)) flags |= CImageRecord::IsTagged;
  if (ImgFlag(row, n + kImgLoadIsDuplicate)) flags |= CImageRecord::IsDuplicate;
  if (ImgFlag(row, n + kImgLoadIsInLab)) flags |= CImageRecord::IsInLab;
  if (ImgFlag(row, n + kImgLoadMaskOn)) flags |= CImageRecord::MaskOn;
  if (ImgFlag(row, n + kImgLoadBackgroundOn)) flags |= CImageRecord::BackgroundOn;
  if (const sql::Value preference = at(kImgLoadPreference); !preference.IsNull())
    flags |= preference.ToInt() << 4;
  record.Flags = flags;
}

// One ImageExtras row (FieldID, FieldName and the five value columns).
void ImgReadExtraRow(sql::Result& row, const CDetailFields& fields, CImageRecord& record) {
  const sql::Value fieldId = ImgCell(row, 0);
  _variant_t value;
  if (!fieldId.IsNull()) {
    const CString fieldKey = fieldId.ToString();
    if (!fields.Exists(fieldKey)) return;
    const CDetailField& field = fields.Lookup(fieldKey);
    if (!docsql::IsExtraField(field)) return;
    if (ImgFirstValue(row, 2, 5, value)) record.Values.SetValue(field.ID, value);
    return;
  }
  const sql::Value fieldName = ImgCell(row, 1);
  if (fieldName.IsNull() || fieldName.ToString().IsEmpty()) return;
  const CString name = fieldName.ToString();
  if (!record.OwnDetails.Fields.HasField(name)) {
    CDetailField own;
    own.ID = CObjectID(name);
    own.Name = name;
    own.Type = DETAIL_TYPE_TEXT;
    record.OwnDetails.Fields.Add(own);
  }
  if (ImgFirstValue(row, 2, 5, value)) record.OwnDetails.Values.SetValue(name, value);
}

// One ImageViews row (ImageViewID, Scale, CropX, CropY).
void ImgReadViewRow(sql::Result& row, CImageRecord& record) {
  record.ViewCropScale.Set(row.GetText(0),
                           ImgViewCropScale(ImgDouble(row, 2), ImgDouble(row, 3), ImgDouble(row, 1)));
}

// The ImageMarks row (Head, Feet, Navel).
void ImgReadMarksRow(sql::Result& row, CImageRecord& record) {
  CImageMark* targets[3] = {&record.Head, &record.Feet, &record.Navel};
  for (int i = 0; i < 3; ++i) {
    const sql::Value cell = ImgCell(row, i);
    *targets[i] = cell.IsNull() ? CImageMark() : CImageMark{cell.ToDouble(), true};
  }
}

// The image and the records of its list that follow it and are not cached yet, when the image is
// in a list read from the server; else the image alone.
std::vector<CObjectID> ImgReadAheadIds(const CTheDocumentSQL::ImagesState& state, const CObjectID& key) {
  std::vector<CObjectID> ids{key};
  if (!ImgPlainKey(key)) return ids;
  for (const auto& [type, list] : state.lists) {
    if (list.stale) continue;
    const int at = list.Find(key);
    if (at < 0 || size_t(at) >= list.ids.size() || !(list.ids[size_t(at)] == key)) continue;
    for (size_t i = size_t(at) + 1; i < list.ids.size() && ids.size() < kImgReadAhead; ++i) {
      const CObjectID& next = list.ids[i];
      if (!state.records.count(next) && ImgPlainKey(next)) ids.push_back(next);
    }
    break;
  }
  return ids;
}

void ImgTellUnread(CTheDocumentSQL& backEnd, const CString& id, const CImageRecord& kept,
                   const std::vector<const char16_t*>& unread) {
  for (const char16_t* value : unread) {
    if (!backEnd.unreadValues.insert(std::u16string(value) + u"|" + id.GetStdString()).second) continue;
    const CString name = kept.Path.IsEmpty() ? id : PathGetFileName(kept.Path);
    // The profile is one value: unread, the key has none. The areas are read as far as they go.
    const CString text = std::u16string_view(value) == u"Profile"
                             ? CString(u"The chroma key's \"Profile\" of image \"") + name +
                                   u"\" could not be read and is shown as none."
                             : CString(u"The chroma key's \"") + value + u"\" areas of image \"" + name +
                                   u"\" could not be read; the areas that could be read are used.";
    AfxMessageBox(std::u16string(text.GetString()), MB_OK | MB_ICONEXCLAMATION);
  }
}

struct ImgReadBatch {
  std::vector<CObjectID> ids;
  std::vector<CImageRecord> records;
  std::vector<std::vector<const char16_t*>> unread;
};

// Reads the records of the batch's ids with one statement per image table. A lone id is asked
// for with "=?", a batch with an IN list of kImgReadAhead placeholders, the unused ones bound to
// the first id again, so that each table has one kept statement for every batch size.
void ImgReadRecords(CTheDocumentSQL& backEnd, CTheDocumentSQL::ImagesState& state, ImgReadBatch& batch) {
  const size_t count = batch.ids.size();
  const bool single = count == 1;
  const size_t slotCount = single ? 1 : kImgReadAhead;
  batch.records.assign(count, CImageRecord());
  batch.unread.assign(count, {});
  std::map<CObjectID, size_t> index;
  for (size_t i = 0; i < count; ++i) {
    batch.records[i].ID = batch.ids[i];
    index.emplace(batch.ids[i], i);
  }
  // The record of a batch row: its id is the statement's last column.
  auto recordOf = [&](sql::Result& row, int idColumn) -> CImageRecord* {
    if (single) return &batch.records[0];
    const auto found = index.find(CObjectID(row.GetText(idColumn)));
    return found == index.end() ? nullptr : &batch.records[found->second];
  };
  auto bindIds = [&](sql::PreparedStmt& statement) {
    for (size_t i = 0; i < slotCount; ++i)
      statement.Bind(int(i), sql::Value(CString(batch.ids[i < count ? i : 0])));
  };

  const CDetailFields& fields = backEnd.GetDetailFields().fields[CDetailsSettings::FIELDS_IMAGES];
  const docsql::FieldSplit split =
      docsql::SplitFields(backEnd, kImgLoadDetailTopic, state.details, fields, CDetailValues(), true);
  // The split drops the kept statements when the column fields changed since they were built.
  if (state.batchColumns != state.details.builtColumns) {
    state.batchReader.reset();
    state.batchColumns = state.details.builtColumns;
  }
  std::shared_ptr<sql::PreparedStmt>& kept = single ? state.details.reader : state.batchReader;
  if (!kept)
    kept =
        backEnd.GetServer().Prepare("SELECT " + docsql::DetailColumnList(backEnd, "details", split) +
                                        kImgLoadColumns + (single ? "" : ",Images.ImageID") + kImgLoadFrom +
                                        " WHERE Images.ImageID" + ImgIdTest(slotCount) + " ORDER BY Number",
                                    int(slotCount));
  {
    bindIds(*kept);
    auto rows = kept->Execute();
    std::vector<bool> seen(count);
    const int idColumn = int(split.columns.size()) + kImgLoadColumnCount;
    while (rows->Next()) {
      CImageRecord* record = recordOf(*rows, idColumn);
      if (!record) continue;
      const size_t at = size_t(record - batch.records.data());
      if (seen[at]) continue;
      seen[at] = true;
      ImgReadLoaderRow(*rows, split, *record, batch.unread[at]);
    }
  }
  {
    auto extras =
        backEnd.Prepare("SELECT FieldID,FieldName,TextValue,IntegerValue,FloatValue,DateValue,BlobValue" +
                            std::string(single ? "" : ",ImageID") + " FROM ImageExtras WHERE ImageID" +
                            ImgIdTest(slotCount) + (single ? "" : " ORDER BY ImageID,FieldID,ImageExtraID"),
                        int(slotCount));
    bindIds(*extras);
    auto rows = extras->Execute();
    while (rows->Next())
      if (CImageRecord* record = recordOf(*rows, 7)) ImgReadExtraRow(*rows, fields, *record);
  }
  {
    auto views =
        backEnd.Prepare("SELECT ImageViewID,Scale,CropX,CropY" + std::string(single ? "" : ",ImageID") +
                            " FROM ImageViews WHERE ImageID" + ImgIdTest(slotCount),
                        int(slotCount));
    bindIds(*views);
    auto rows = views->Execute();
    while (rows->Next())
      if (CImageRecord* record = recordOf(*rows, 4)) ImgReadViewRow(*rows, *record);
  }
  {
    auto marks = backEnd.Prepare("SELECT Head,Feet,Navel" + std::string(single ? "" : ",ImageID") +
                                     " FROM ImageMarks WHERE ImageID" + ImgIdTest(slotCount),
                                 int(slotCount));
    bindIds(*marks);
    auto rows = marks->Execute();
    std::vector<bool> seen(count);
    while (rows->Next()) {
      CImageRecord* record = recordOf(*rows, 3);
      if (!record) continue;
      const size_t at = size_t(record - batch.records.data());
      if (seen[at]) continue;
      seen[at] = true;
      ImgReadMarksRow(*rows, *record);
    }
  }
}

}  // namespace

CImageRecord& CTheDocumentSQL::LoadImageRecord(const CString& id) {
  ImagesState& state = ImagesData();
  const CObjectID key(id);
  if (auto cached = state.records.find(key); cached != state.records.end()) {
    // A record read ahead tells of its unreadable values when it is first asked for.
    if (!state.untold.empty())
      if (auto untold = state.untold.find(key); untold != state.untold.end()) {
        const std::vector<const char16_t*> unread = std::move(untold->second);
        state.untold.erase(untold);
        ImgTellUnread(*this, id, cached->second, unread);
      }
    return cached->second;
  }

  ImgReadBatch batch;
  batch.ids = ImgReadAheadIds(state, key);
  if (batch.ids.size() > 1) {
    try {
      ImgReadRecords(*this, state, batch);
    } catch (const _com_error&) {
      // A value that does not convert leaves its record uncached: the image alone is read again
      // and fails as it would without the batch.
      batch.ids.resize(1);
    }
  }
  if (batch.ids.size() == 1) ImgReadRecords(*this, state, batch);

  for (size_t i = 1; i < batch.ids.size(); ++i) {
    state.records.emplace(batch.ids[i], std::move(batch.records[i]));
    if (!batch.unread[i].empty()) state.untold[batch.ids[i]] = std::move(batch.unread[i]);
  }
  CImageRecord& kept = state.records[key] = std::move(batch.records[0]);
  // Told once the record is kept, since the box may ask for other records.
  ImgTellUnread(*this, id, kept, batch.unread[0]);
  return kept;
}

void CTheDocumentSQL::DropImageRecord(const CString& id) {
  if (!m_images) return;
  const CObjectID key(id);
  m_images->records.erase(key);
  m_images->untold.erase(key);
  if (auto it = m_images->types.find(key); it != m_images->types.end()) {
    m_images->typeIds[it->second].erase(key);
    m_images->types.erase(it);
  }
}

void CTheDocumentSQL::ForEachCachedImageRecord(const std::function<void(CImageRecord&)>& visit) {
  if (!m_images) return;
  for (auto& entry : m_images->records) visit(entry.second);
}

OrderedIdList& CTheDocumentSQL::GetImageList(int32_t type) {
  OrderedIdList& list = ImagesData().lists[type];
  if (!list.stale) return list;
  list.Clear();
  auto statement = Prepare("SELECT ImageID FROM Images WHERE JobID=? AND Type=? ORDER BY Number,ImageID", 2);
  statement->Bind(0, sql::Value(m_jobId));
  statement->Bind(1, sql::Value(int16_t(type)));
  auto rows = statement->Execute();
  while (rows->Next()) list.Append(CObjectID(rows->GetText(0)));
  list.stale = false;
  return list;
}

// ----- type cache and key renewal -----------------------------------------------------------

int32_t CTheDocumentSQL::GetImageType(const CString& id) {
  ImagesState& state = ImagesData();
  const CObjectID key(id);
  if (auto it = state.types.find(key); it != state.types.end()) return it->second;
  auto statement = Prepare("SELECT Type FROM Images WHERE ImageID=?", 1);
  statement->Bind(0, sql::Value(id));
  const int32_t type = docsql::ScalarInt(*statement);
  state.types[key] = type;
  state.typeIds[type].insert(key);
  return type;
}

CString CTheDocumentSQL::SetImageKey(const CString& id) {
  const CString key = MakeRandomCode();
  auto statement = Prepare("UPDATE Images SET ImageKey=? WHERE ImageID=?", 2);
  statement->Bind(0, sql::Value(key));
  statement->Bind(1, sql::Value(id));
  statement->Execute();
  if (m_images) {
    auto it = m_images->records.find(CObjectID(id));
    if (it != m_images->records.end()) it->second.Key = key;
  }
  return key;
}
