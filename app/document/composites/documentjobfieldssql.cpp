// Detail field definitions and tag settings of a database job: read with the definitions of the
// job's season, workspace and account, the job's own ones stored in Fields and AsTags.
#include <stdexcept>

#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/detailsfieldsview.h"
#include "document/documentdetailssql.h"
#include "document/thedocumentsql.h"

namespace {

// The values index the fields array directly. Set 0 has no tag settings, so those of any other set
// are found at its index minus one.
constexpr int kJobFieldsAllSets[] = {CDetailsSettings::FIELDS_JOB, CDetailsSettings::FIELDS_FOLDERS,
                                     CDetailsSettings::FIELDS_SUBJECTS, CDetailsSettings::FIELDS_FAMILIES,
                                     CDetailsSettings::FIELDS_IMAGES};

// The job's stored definitions take the held set's place only once they are committed.
void JobFieldsStoreSet(CTheDocumentSQL& backEnd, int index, const CDetailFields& fields) {
  // Without an open job there is nowhere to store the set, so it lives in memory only.
  if (!backEnd.IsOpen() || !backEnd.GetJobID()) {
    backEnd.HoldDetailFields(index, fields);
    return;
  }
  // This call may trigger the pending load of all sets, so the held settings are complete before
  // one of them is replaced.
  CDetailsSettings& held = backEnd.GetDetailFields();
  const int set = CDetailsSettings::FieldSetKind[index];
  // Saved, then read back: inserted rows get their FieldIDs from the database, and the reload
  // merges in the wider scopes' definitions, which the save skips.
  backEnd.SaveDetailFields(fields, set, backEnd.GetJobID());
  CDetailFields reloaded;
  // Starts as a copy of the held tags, since LoadDetailFields leaves entries alone where the table
  // has no row or a NULL.
  CDetailTags tags = index ? held.tags[index - 1] : CDetailTags();
  backEnd.LoadDetailFields(set, reloaded, index ? &tags : nullptr, backEnd.GetSeasonID(),
                           backEnd.GetWorkspaceID(), backEnd.GetAccountID(), backEnd.GetJobID());
  // Assigned only after both database steps, so an exception leaves the held set as it was.
  held.fields[index] = reloaded;
  if (index) held.tags[index - 1] = tags;
}

// Stores the tags when a job is open and holds them in either case. The save comes first, so if it
// throws the held tags still match the table.
void JobFieldsStoreTags(CTheDocumentSQL& backEnd, int index, const CDetailTags& tags) {
  CDetailsSettings& held = backEnd.GetDetailFields();
  if (backEnd.IsOpen() && backEnd.GetJobID())
    backEnd.SaveDetailTags(tags, CDetailsSettings::TagsKind[index], backEnd.GetJobID());
  held.tags[index] = tags;
}

// Turns NULL and an unreadable column alike into an empty text; JobFieldsIsNull is for callers
// that must tell NULL from empty.
CString JobFieldsText(sql::Result& row, int column) {
  sql::Value cell;
  if (!row.GetValue(column, &cell) || cell.IsNull()) return CString();
  return cell.ToString();
}

bool JobFieldsIsNull(sql::Result& row, int column) {
  sql::Value cell;
  return !row.GetValue(column, &cell) || cell.IsNull();
}

}  // namespace

// Loads all five sets on the first call after they were marked pending, provided a job is open;
// until then it returns what is held and leaves the mark standing. The reference points into the
// back end, so later stores show through it.
CDetailsSettings& CTheDocumentSQL::GetDetailFields() {
  if (m_detailsPending && m_isOpen && m_jobId) {
    CDetailsSettings loaded;
    for (int index : kJobFieldsAllSets)
      LoadDetailFields(CDetailsSettings::FieldSetKind[index], loaded.fields[index],
                       index ? &loaded.tags[index - 1] : nullptr, m_seasonId, m_workspaceId, m_accountId,
                       m_jobId);
    // The sets were read into a local and the mark is cleared last, so a failed load changes
    // nothing and is tried again on the next call.
    m_details = loaded;
    m_detailsPending = false;
  }
  return m_details;
}

void CTheDocumentSQL::HoldDetailFields(int index, const CDetailFields& fields) {
  m_details.fields[index] = fields;
  // Clears the mark as well, or the next GetDetailFields with an open job would overwrite the held
  // fields with stored ones.
  m_detailsPending = false;
}

void CTheDocumentSQL::LoadDetailFields(int set, CDetailFields& fields, CDetailTags* tags, int32_t season,
                                       int32_t workspace, int32_t account, int32_t job) {
  // Reads one set for all scopes that apply to the job. MySQL sorts NULLs first, so global rows
  // come before those of a workspace, season or account, and the job's own rows come last. That
  // order is what lets a later row replace an earlier one of the same name.
  fields.Clear();
  auto select = Prepare(
      "SELECT FieldID,JobID,Name,Type,Special,SeasonID,WorkspaceID,AccountID,Value FROM Fields WHERE (" +
          BuildScopeFilter(season, workspace, account, job) +
          ") AND FieldSet=? ORDER BY JobID,AccountID,SeasonID,WorkspaceID,Sequence",
      1);
  select->Bind(0, sql::Value(int16_t(set)));
  auto rows = select->Execute();
  while (rows->Next()) {
    CDetailField field;
    field.Name = JobFieldsText(*rows, 2);
    // A narrower scope's definition of the same name replaces the wider one and moves to the end.
    if (fields.HasField(field.Name)) fields.Remove(fields.GetField(field.Name).ID);
    field.ID = JobFieldsText(*rows, 0);
    // Scope 2 is the job's own definition, 1 belongs to a season, workspace or account, and 0 is
    // global. SaveDetailFields writes neither 0 nor 1.
    if (!JobFieldsIsNull(*rows, 1))
      field.Scope = 2;
    else if (!JobFieldsIsNull(*rows, 5) || !JobFieldsIsNull(*rows, 6) || !JobFieldsIsNull(*rows, 7))
      field.Scope = 1;
    else
      field.Scope = 0;
    const int32_t type = rows->GetInt(3);
    // A type outside 0 to 6 is read as text instead of being rejected.
    field.Type = type >= 0 && type <= 6 ? type : DETAIL_TYPE_TEXT;
    const int32_t special = rows->GetInt(4);
    // A special kind from 1 to 11 goes to one field per set, the first that claims it. If a global
    // field holds 3 and a job field of another name also asks for 3, the job field gets 0. A field
    // replaced by name was removed before this test and no longer counts.
    field.Special = special > 0 && special <= 11 && !fields.HasSpecial(special) ? special : 0;
    field.Value = JobFieldsText(*rows, 8);
    fields.Add(field);
  }
  if (!tags) return;
  auto select2 =
      Prepare("SELECT Code,CodeMatching,CodeSorting,CodeFriendly FROM AsTags WHERE JobID=? AND Type=?", 2);
  select2->Bind(0, sql::Value::FromUI4(uint32_t(job)));
  select2->Bind(1, sql::Value(int32_t(set)));
  auto row = select2->Execute();
  // No row means no settings of its own for this job, and the caller's tags stay as passed in.
  if (!row->Next()) return;
  // A NULL column keeps what the entries held before.
  static constexpr int kFirstEntry[] = {0, 2, 3, 4};
  // Code fills entries 0 and 1; the other three columns fill entries 2, 3 and 4, one each.
  static constexpr int kLastEntry[] = {1, 2, 3, 4};
  for (int column = 0; column < 4; ++column) {
    if (JobFieldsIsNull(*row, column)) continue;
    const CString text = JobFieldsText(*row, column);
    for (int entry = kFirstEntry[column]; entry <= kLastEntry[column]; ++entry)
      tags->entries[entry] = CDetailTag{0, text};
  }
}

// Makes the job's stored rows of one set match the list, in its order, by clearing all sequence
// numbers, renumbering what is listed and deleting what is still unnumbered. With rows 5, 6 and 7
// stored and a list of 7, 5 and a new field, 7 becomes 1, 5 becomes 2, the new row gets 3, and 6
// is deleted.
void CTheDocumentSQL::SaveDetailFields(const CDetailFields& fields, int set, int32_t job) {
  if (!job) throw std::invalid_argument("CTheDocumentSQL::SaveDetailFields() - job not specified");
  const std::string scope = BuildExactScope(false, false, false, true);
  const sql::Value jobValue = sql::Value::FromUI4(uint32_t(job));
  const sql::Value setValue{int16_t(set)};
  // Zero stands for none and is stored as NULL.
  auto optional16 = [](int32_t v) { return v ? sql::Value(int16_t(v)) : sql::Value(); };
  // Run again whole on a conflict with another station: nothing outside the database is touched.
  sql::RunTransaction(*m_server, [&] {
    docsql::LockJobRow(*this, job);
    auto numbered = Prepare("SELECT FieldID FROM Fields WHERE (" + scope + ") AND FieldSet=?", 2);
    numbered->Bind(0, jobValue);
    numbered->Bind(1, setValue);
    const std::string ids = docsql::ReadKeyList(*numbered);
    // The keys are joined into the text, so an empty list has to be skipped: IN () is not valid
    // SQL.
    if (!ids.empty()) m_server->Execute("UPDATE Fields SET Sequence=NULL WHERE FieldID IN (" + ids + ")");
    auto insert = Prepare(
        "INSERT INTO Fields (SeasonID,WorkspaceID,AccountID,JobID,FieldSet,Sequence,Name,Type,Special) "
        "VALUES "
        "(?:9)",
        9);
    // Only the job's own rows: a key of another job's definition changes nothing there.
    auto update =
        Prepare("UPDATE Fields SET Sequence=?,Name=?,Type=?,Special=? WHERE FieldID=? AND JobID=?", 6);
    // Counts only the fields that are written, so wider definitions in between leave no gaps in
    // the job's numbering.
    int16_t counter = 0;
    for (int i = 0; i < fields.GetCount(); ++i) {
      const CDetailField& field = fields.GetAt(i);
      // Wider scopes' definitions belong to every job of that scope: they are shown, never written.
      if (field.Scope == 0 || field.Scope == 1) continue;
      ++counter;
      bool stored = false;
      if (!field.ID.IsEmpty()) {
        update->Bind(0, sql::Value(counter));
        update->Bind(1, sql::Value(field.Name.GetString()));
        update->Bind(2, sql::Value(int16_t(field.Type)));
        update->Bind(3, optional16(field.Special));
        update->Bind(4, sql::Value(field.ID.GetString()));
        update->Bind(5, jobValue);
        // Every row of the job lost its number above, so a row found is a row changed. A key the
        // job has no row of (a definition from elsewhere) is stored as a new one, not dropped.
        stored = update->Execute()->AffectedRows() > 0;
      }
      if (!stored) {
        // Season, workspace and account stay NULL, so the row belongs to this job alone.
        insert->Bind(0, sql::Value());
        insert->Bind(1, sql::Value());
        insert->Bind(2, sql::Value());
        insert->Bind(3, jobValue);
        insert->Bind(4, setValue);
        insert->Bind(5, sql::Value(counter));
        insert->Bind(6, sql::Value(field.Name.GetString()));
        insert->Bind(7, sql::Value(int16_t(field.Type)));
        insert->Bind(8, optional16(field.Special));
        insert->Execute();
      }
    }
    // Must follow the loop: only now does a NULL sequence mean that the field was not in the list.
    auto dropped =
        Prepare("SELECT FieldID FROM Fields WHERE " + scope + " AND FieldSet=? AND Sequence IS NULL", 2);
    dropped->Bind(0, jobValue);
    dropped->Bind(1, setValue);
    const std::string gone = docsql::ReadKeyList(*dropped);
    if (!gone.empty()) m_server->Execute("DELETE FROM Fields WHERE FieldID IN (" + gone + ")");
  });
}

void CTheDocumentSQL::SaveDetailTags(const CDetailTags& tags, int set, int32_t job) {
  // Default settings are kept as no row at all rather than as a row of defaults.
  if (tags == CDetailTags()) {
    auto remove = Prepare("DELETE FROM AsTags  WHERE JobID=? AND Type=?", 2);
    remove->Bind(0, sql::Value::FromUI4(uint32_t(job)));
    remove->Bind(1, sql::Value(int32_t(set)));
    remove->Execute();
    return;
  }
  auto store = Prepare(
      "INSERT INTO AsTags (JobID,Type,Code,CodeMatching,CodeSorting,CodeFriendly) VALUES(?:6) ON DUPLICATE "
      "KEY "
      "UPDATE Code=VALUES(Code),CodeMatching=VALUES(CodeMatching),CodeSorting=VALUES(CodeSorting),"
      "CodeFriendly=VALUES(CodeFriendly)",
      6);
  store->Bind(0, sql::Value::FromUI4(uint32_t(job)));
  store->Bind(1, sql::Value(int32_t(set)));
  // Entries 1 to 4 go to parameters 2 to 5. Entry 0 is not written, because loading fills it from
  // the same column as entry 1. A null tag is stored as NULL, which a later load skips, while an
  // empty text is stored as such.
  for (int entry = 1; entry <= 4; ++entry) {
    const CDetailTag& tag = tags.entries[entry];
    store->Bind(entry + 1, tag.IsNull ? sql::Value() : sql::Value(tag.Text.GetString()));
  }
  store->Execute();
}

void CTheDocumentSQL::SetJobFieldSet(const CDetailFields& f) {
  JobFieldsStoreSet(*this, CDetailsSettings::FIELDS_JOB, f);
}
void CTheDocumentSQL::SetFolderFieldSet(const CDetailFields& f) {
  JobFieldsStoreSet(*this, CDetailsSettings::FIELDS_FOLDERS, f);
}
void CTheDocumentSQL::SetSubjectFieldSet(const CDetailFields& f) {
  JobFieldsStoreSet(*this, CDetailsSettings::FIELDS_SUBJECTS, f);
}
void CTheDocumentSQL::SetFamilyFieldSet(const CDetailFields& f) {
  JobFieldsStoreSet(*this, CDetailsSettings::FIELDS_FAMILIES, f);
}
void CTheDocumentSQL::SetImageFieldSet(const CDetailFields& f) {
  JobFieldsStoreSet(*this, CDetailsSettings::FIELDS_IMAGES, f);
}
void CTheDocumentSQL::SetFolderCodeTags(const CDetailTags& t) {
  JobFieldsStoreTags(*this, CDetailsSettings::TAGS_FOLDERS, t);
}
void CTheDocumentSQL::SetSubjectCodeTags(const CDetailTags& t) {
  JobFieldsStoreTags(*this, CDetailsSettings::TAGS_SUBJECTS, t);
  // Dropped after the new tags are held, so nothing rebuilt from here on can meet the old ones.
  // The other tag setters leave this cache alone.
  InvalidateItemCache();
}
void CTheDocumentSQL::SetFamilyCodeTags(const CDetailTags& t) {
  JobFieldsStoreTags(*this, CDetailsSettings::TAGS_FAMILIES, t);
}
void CTheDocumentSQL::SetImageCodeTags(const CDetailTags& t) {
  JobFieldsStoreTags(*this, CDetailsSettings::TAGS_IMAGES, t);
}

// Replaces whatever the view held. As it asks GetDetailFields, the first view of a job may cause
// the definitions to be loaded; the three getters below work the same way.
void CTheDocumentSQL::GetFolderFieldsView(CDetailFieldsView& view, const CDetailValues& values,
                                          bool includeAll) {
  view = CDetailFieldsView(GetDetailFields().fields[CDetailsSettings::FIELDS_FOLDERS], values, includeAll);
}
void CTheDocumentSQL::GetSubjectFieldsView(CDetailFieldsView& view, const CDetailValues& values,
                                           bool includeAll) {
  view = CDetailFieldsView(GetDetailFields().fields[CDetailsSettings::FIELDS_SUBJECTS], values, includeAll);
}
void CTheDocumentSQL::GetFamilyFieldsView(CDetailFieldsView& view, const CDetailValues& values,
                                          bool includeAll) {
  view = CDetailFieldsView(GetDetailFields().fields[CDetailsSettings::FIELDS_FAMILIES], values, includeAll);
}
void CTheDocumentSQL::GetImageFieldsView(CDetailFieldsView& view, const CDetailValues& values,
                                         bool includeAll) {
  view = CDetailFieldsView(GetDetailFields().fields[CDetailsSettings::FIELDS_IMAGES], values, includeAll);
}
