/*
 * Combines and archives field definitions with their values, makes 22-character ids from new
 * GUIDs, and supplies default detail definitions. The defaults are read from the profile section
 * by section, with built-in subject fields as the fallback, and GetDefaultDetailsSettings keeps
 * one filled copy for the whole process. Archives hold the definitions first and the values
 * second, behind one schema word.
 */
#include "document/details.h"

#include <mutex>

#include "com/combase.h"
#include "core/archive.h"
#include "core/base64.h"
#include "document/detailsprofile.h"

void CDetails::Merge(const CDetails& other) {
  Fields.Merge(other.Fields);
  Values.Merge(other.Values);
}

void CDetails::Clear() {
  Fields.Clear();
  Values.Clear();
}

Archive& ReadDetails(Archive& ar, CDetails& details) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ReadDetailFields(ar, details.Fields);
  return ReadDetailValues(ar, details.Values);
}

Archive& WriteDetails(Archive& ar, const CDetails& details) {
  ar.WriteSchema(0x0100);
  WriteDetailFields(ar, details.Fields);
  return WriteDetailValues(ar, details.Values);
}

CStringA FormatGID(const BYTE bytes[16]) {
  CStringA text = Base64Encode(bytes, 16, false);
  // Sixteen bytes encode to 24 characters ending in two "=", which leaves 22. Sixteen 0xFF bytes,
  // for instance, give 21 "-" and a final "w". A "+" stays as it is.
  text.Remove('=');
  text.Replace('/', '-');
  return text;
}

CStringA NewFormattedGID() {
  GUID guid;
  CoCreateGuid(&guid);
  return FormatGID(reinterpret_cast<const BYTE*>(&guid));
}

CString NewObjectKeyString2() {
  GUID guid;
  CoCreateGuid(&guid);
  return CString(Base64UrlEncode16(reinterpret_cast<const BYTE*>(&guid)));
}

namespace {

void AddDefaultSubjectFields(CDetailFields& fields) {
  struct Default {
    const char16_t* name;
    int32_t type;
    int32_t special;
  };
  static const Default defaults[] = {
      {u"Lastname", DETAIL_TYPE_TEXT, DETAIL_SPECIAL_LASTNAME},
      {u"Firstname", DETAIL_TYPE_TEXT, DETAIL_SPECIAL_FIRSTNAME},
      {u"ID", DETAIL_TYPE_TEXT, DETAIL_SPECIAL_UNIQUE},
      {u"Birthdate", DETAIL_TYPE_DATE, DETAIL_SPECIAL_BIRTHDATE},
      {u"Email", DETAIL_TYPE_TEXT, DETAIL_SPECIAL_EMAIL},
      {u"Height", DETAIL_TYPE_TEXT, DETAIL_SPECIAL_HEIGHT},
      {u"Sort", DETAIL_TYPE_TEXT, DETAIL_SPECIAL_SORT},
  };
  for (const Default& d : defaults) {
    CDetailField field;
    field.Scope = 2;
    // Each call makes new ids, so two fallback fills have the same names but different
    // identifiers; match such fields by name or special code.
    field.ID = CObjectID(CString(NewFormattedGID()));
    field.Name = d.name;
    field.Type = d.type;
    field.Special = d.special;
    fields.Add(field);
  }
}

}  // namespace

void LoadDefaultDetailDefinitions(CDetailsSettings& record) {
  const char16_t* section = u"General\\Details";
  if (!LoadDetailFieldsFromProfile(section, u"Items", record.fields[CDetailsSettings::FIELDS_SUBJECTS])) {
    // Emptied first because Add throws on a name or special code already present.
    record.fields[CDetailsSettings::FIELDS_SUBJECTS].Clear();
    AddDefaultSubjectFields(record.fields[CDetailsSettings::FIELDS_SUBJECTS]);
  }
  // The results from here on are ignored, since only the subject fields have a fallback. Family
  // fields and tags are not loaded here.
  LoadDetailFieldsFromProfile(section, u"File", record.fields[CDetailsSettings::FIELDS_JOB]);
  LoadDetailFieldsFromProfile(section, u"Folders", record.fields[CDetailsSettings::FIELDS_FOLDERS]);
  LoadDetailTagsFromProfile(section, u"FolderTags", record.tags[CDetailsSettings::TAGS_FOLDERS]);
  LoadDetailTagsFromProfile(section, u"ItemTags", record.tags[CDetailsSettings::TAGS_SUBJECTS]);
  LoadDetailFieldsFromProfile(section, u"Images", record.fields[CDetailsSettings::FIELDS_IMAGES]);
  LoadDetailTagsFromProfile(section, u"ImageTags", record.tags[CDetailsSettings::TAGS_IMAGES]);
}

const CDetailsSettings& GetDefaultDetailsSettings() {
  static std::mutex lock;
  static CDetailsSettings defaults;
  static bool loaded = false;
  // Held through the load, so simultaneous first callers wait for one fill instead of each making
  // its own ids.
  std::lock_guard<std::mutex> guard(lock);
  if (!loaded) {
    try {
      // Filled aside so that an exception midway leaves defaults without a partial set; loaded is
      // set last, after which defaults is not written again.
      CDetailsSettings filled;
      LoadDefaultDetailDefinitions(filled);
      defaults = filled;
      loaded = true;
    } catch (...) {
      // Tried again on the next use.
    }
  }
  return defaults;
}
