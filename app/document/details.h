// A snapshot of detail definitions with a record's values, and a job's definitions of all kinds.
#pragma once

#include "document/detailsfields.h"
#include "document/detailstags.h"
#include "document/detailsvalues.h"

class CDetails {
 public:
  CDetails() = default;
  CDetails(const CDetailFields& fields, const CDetailValues& values) : Fields(fields), Values(values) {}

  void Merge(const CDetails& other);
  void Clear();
  // Only defined fields; false when the name finds none.
  bool GetRawValue(const CString& name, bool quoted, VARIANT& value) const;
  // Also the standard names and initials; false for a name that yields nothing at all.
  bool GetTextValue(const CString& name, bool quoted, VARIANT& value) const;

  CDetailFields Fields;
  CDetailValues Values;
};

Archive& ReadDetails(Archive& ar, CDetails& details);
Archive& WriteDetails(Archive& ar, const CDetails& details);

// The detail definitions of one job. Field sets: 0 the job, 1 folders, 2 subjects, 3 families,
// 4 images; tag records: 0 folders, 1 subjects, 2 families, 3 images.
struct CDetailsSettings {
  enum { FIELDS_JOB, FIELDS_FOLDERS, FIELDS_SUBJECTS, FIELDS_FAMILIES, FIELDS_IMAGES };
  enum { TAGS_FOLDERS, TAGS_SUBJECTS, TAGS_FAMILIES, TAGS_IMAGES };
  // The job database's numbers of the kinds, by field set and by tag record.
  static constexpr int FieldSetKind[5] = {1, 2, 3, 5, 4};
  static constexpr int TagsKind[4] = {2, 3, 5, 4};

  CDetailFields fields[5];
  CDetailTags tags[4];
};

// The 22-character key text of 16 bytes: standard base64 without "=", "/" turned into "-".
CStringA FormatGID(const BYTE bytes[16]);
CStringA NewFormattedGID();
// A new record id of subjects, families, family sets and folders: 22 characters of unpadded
// URL-safe base64, which outside systems take as they stand.
CString NewObjectKeyString2();

// Fills the record from the profile ("General\Details"); the subject fields fall back to the
// seven defaults when none are stored or they do not read.
void LoadDefaultDetailDefinitions(CDetailsSettings& record);
// The program-wide defaults, filled on first success.
const CDetailsSettings& GetDefaultDetailsSettings();
