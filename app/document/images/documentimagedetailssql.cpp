// Detail values of database images: the job-defined fields (columns of ImageDetails or rows of
// ImageExtras by field id) and the image's own fields (rows of ImageExtras by name).
#include "core/sql/retry.h"
#include "document/imageevents.h"
#include "document/images/documentimageseditsql.h"

namespace {

const docsql::DetailTopic kImgDetailsTopic = {
    "ImageDetails", "ImageExtras", "ImageID", nullptr, CDetailsSettings::FIELDS_IMAGES, false};

// The shared statements of the image topic; splitting the fields drops them when the column
// fields changed since they were built.
docsql::DetailStatements& ImgDetailsStatements(CTheDocumentSQL& backEnd) {
  CTheDocumentSQL::ImageEditState& state = backEnd.ImageEdits();
  const CDetailFields& fields = backEnd.GetDetailFields().fields[CDetailsSettings::FIELDS_IMAGES];
  docsql::SplitFields(backEnd, kImgDetailsTopic, state.details, fields, CDetailValues(), true);
  return state.details;
}

}  // namespace

void CTheDocumentSQL::SetImageExtra(const CString& id, const CString& field, const VARIANT& value) {
  if (_variant_t(LoadImageRecord(id).Values.GetValue(field)) == value) return;
  const CDetailFields& fields = GetDetailFields().fields[CDetailsSettings::FIELDS_IMAGES];
  if (!fields.Exists(field)) return;
  docsql::WriteDetailField(*this, kImgDetailsTopic, ImgDetailsStatements(*this), id, fields.Lookup(field),
                           value);
  LoadImageRecord(id).Values.SetValue(field, value);
  Fire(ImageChangedEvent(id, GetImageIndex(id)));
}

void CTheDocumentSQL::SetImageDetails(const CString& id, const CDetailValues& values) {
  const CDetailValues before = LoadImageRecord(id).Values;
  const std::vector<CString> changed =
      docsql::WriteAllDetails(*this, kImgDetailsTopic, ImgDetailsStatements(*this), id, before, values);
  // Only after the commit: a rolled-back write leaves the record and the listeners as they were.
  LoadImageRecord(id).Values = values;
  const int index = GetImageIndex(id);
  for (size_t i = 0; i < changed.size(); ++i) Fire(ImageChangedEvent(id, index));
  Fire(ImageChangedEvent(id, index));
}

void CTheDocumentSQL::SetImageExtras(const CString& id, const CDetails& extras) {
  const CDetailFields& fields = extras.Fields;
  sql::RunTransaction(GetServer(), [&] {
    auto upsert = Prepare(
        "INSERT INTO ImageExtras (ImageID,FieldName,TextValue,IntegerValue,FloatValue,DateValue,BlobValue) "
        "VALUES (?:7) ON DUPLICATE KEY UPDATE TextValue=VALUES(TextValue),IntegerValue=VALUES(IntegerValue),"
        "FloatValue=VALUES(FloatValue),DateValue=VALUES(DateValue),BlobValue=VALUES(BlobValue)",
        7);
    for (int i = 0; i < fields.GetCount(); ++i) {
      const CDetailField& field = fields.GetAt(i);
      const VARIANT& value = extras.Values.GetValue(field.ID);
      upsert->Bind(0, sql::Value(id));
      upsert->Bind(1, sql::Value(field.Name));
      for (int slot = 0; slot < 5; ++slot) upsert->Bind(2 + slot, sql::Value());
      if (value.vt != VT_EMPTY && value.vt != VT_NULL)
        upsert->Bind(2 + docsql::ExtraValueSlot(field.Type), sql::Value(value));
      upsert->Execute();
    }
    // One statement text per field count; every name is bound.
    std::string text = "DELETE FROM ImageExtras WHERE ImageID=? AND FieldName IS NOT NULL";
    for (int i = 0; i < fields.GetCount(); ++i) text += " AND FieldName!=?";
    auto erase = Prepare(text, fields.GetCount() + 1);
    erase->Bind(0, sql::Value(id));
    for (int i = 0; i < fields.GetCount(); ++i) erase->Bind(i + 1, sql::Value(fields.GetAt(i).Name));
    erase->Execute();
  });
  LoadImageRecord(id).OwnDetails = extras;
  Fire(ImageChangedEvent(id, GetImageIndex(id)));
}
