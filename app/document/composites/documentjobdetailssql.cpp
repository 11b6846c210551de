// The detail values and tags of a database job: values of global fields are columns of the job's
// JobDetails row, those of other fields typed rows of JobExtras; tags are rows of JobTags,
// compared byte for byte, so tags that differ only by letter case are two.
#include <map>
#include <vector>

#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/detailsfieldsview.h"
#include "document/documentdetailssql.h"
#include "document/thedocumentsql.h"

// Cached details of one job together with the statements that write them. The reset handler
// registered in JobDetailsData drops it whole. GetJobDetailsCache alone sets loaded, and until it
// does the next read goes to the database.
struct CTheDocumentSQL::JobDetailsState {
  CDetailValues values;
  CTagSet tags;
  bool loaded = false;
  // Prepared on the connection itself: their texts follow the job's fields.
  std::string combinedColumns;
  // Writes all JobDetails columns at once; reusable only while the column list in combinedColumns
  // stays the same.
  std::shared_ptr<sql::PreparedStmt> combined;
  // Single-column upserts by field ID, each prepared when its field is first written alone.
  std::map<CString, std::shared_ptr<sql::PreparedStmt>> singles;
};

namespace {

int g_jobDetailsResetHandler = 0;

// Goes through GetDetailFields, so this may first read the definitions from the database.
const CDetailFields& JobDetailsFieldSet(CTheDocumentSQL& backEnd) {
  return backEnd.GetDetailFields().fields[CDetailsSettings::FIELDS_JOB];
}

// Writes one value without touching the cache, so a caller's transaction can still fail whole.
void JobDetailsWriteOne(CTheDocumentSQL& backEnd, CTheDocumentSQL::JobDetailsState& state,
                        const CDetailField& field, const VARIANT& value) {
  sql::MySql& server = backEnd.GetServer();
  const sql::Value job(backEnd.GetJobID());
  if (docsql::IsExtraField(field)) {
    // For an extra field, having no value means having no row, so an empty variant deletes the row
    // instead of storing NULLs.
    if (value.vt != VT_EMPTY) {
      auto store = backEnd.Prepare(
          "INSERT INTO JobExtras (JobID,FieldID,TextValue,IntegerValue,FloatValue,DateValue,BlobValue) "
          "VALUES "
          "(?:7) ON DUPLICATE KEY UPDATE TextValue=VALUES(TextValue),IntegerValue=VALUES(IntegerValue),"
          "FloatValue=VALUES(FloatValue),DateValue=VALUES(DateValue),BlobValue=VALUES(BlobValue)",
          7);
      store->Bind(0, job);
      store->Bind(1, sql::Value(CString(field.ID)));
      // All five value columns are bound NULL before the one for the field's type is filled. The
      // upsert thus clears a value left in another column, which matters because the loader takes
      // the first column that is not NULL. Slot 2, for instance, is parameter 4, FloatValue.
      for (int slot = 0; slot < 5; ++slot) store->Bind(2 + slot, sql::Value());
      store->Bind(2 + docsql::ExtraValueSlot(field.Type), docsql::DetailValue(field, value));
      store->Execute();
    } else {
      auto remove = backEnd.Prepare("DELETE FROM JobExtras WHERE JobID=? AND FieldID=?", 2);
      remove->Bind(0, job);
      remove->Bind(1, sql::Value(CString(field.ID)));
      remove->Execute();
    }
    return;
  }
  // A column name cannot be a bound parameter, so it is quoted into the text and each field needs
  // its own statement. Holding the map entry by reference keeps the new statement for later
  // writes. The upsert creates the job's row when there is none and otherwise changes this one
  // column only.
  auto& kept = state.singles[field.ID];
  if (!kept) {
    const std::string column = server.QuoteIdentifier(field.Name);
    kept = server.Prepare("INSERT INTO JobDetails SET JobID=?," + column + "=? ON DUPLICATE KEY UPDATE " +
                              column + "=VALUES(" + column + ")",
                          2);
  }
  kept->Bind(0, job);
  kept->Bind(1, docsql::DetailValue(field, value));
  kept->Execute();
}

}  // namespace

CTheDocumentSQL::JobDetailsState& CTheDocumentSQL::JobDetailsData() {
  // One registration serves every document, because the handler receives the back end it is to
  // clear as its argument.
  if (!g_jobDetailsResetHandler)
    g_jobDetailsResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_jobDetailsState.reset(); });
  if (!m_jobDetailsState) m_jobDetailsState = std::make_shared<JobDetailsState>();
  return *m_jobDetailsState;
}

// Loads values and tags on first use and returns the cached state afterwards. With no job ID the
// state is returned unloaded, so a later call, made once there is a job, still reads the database.
// The result is a reference into the cache: writers compare with it and update it.
CTheDocumentSQL::JobDetailsState& CTheDocumentSQL::GetJobDetailsCache() {
  JobDetailsState& state = JobDetailsData();
  if (state.loaded || !m_jobId) return state;
  CDetailValues values;
  CTagSet tags;
  const CDetailFields& fields = JobDetailsFieldSet(*this);
  const CDetailFieldsView view(fields, values, true);
  // Without column fields the query is skipped, since a SELECT with an empty column list is not
  // valid SQL.
  if (view.GetCount()) {
    std::string text = "SELECT ";
    for (int i = 0; i < view.GetCount(); ++i)
      text += (i ? "," : "") + m_server->QuoteIdentifier(view.GetAt(i).Name);
    auto select = Prepare(text + " FROM JobDetails WHERE JobID=?", 1);
    select->Bind(0, sql::Value(m_jobId));
    auto row = select->Execute();
    if (row->Next()) {
      for (int i = 0; i < view.GetCount(); ++i) {
        sql::Value cell;
        // A NULL column adds no entry to values; a job with no JobDetails row likewise just leaves
        // them unset.
        if (!row->GetValue(i, &cell) || cell.IsNull()) continue;
        _variant_t v;
        cell.ToVariant(v);
        values.SetValue(view.GetAt(i).ID, v);
      }
    }
  }
  auto extras = Prepare(
      "SELECT FieldID,TextValue,IntegerValue,FloatValue,DateValue,BlobValue FROM JobExtras WHERE JobID=?", 1);
  extras->Bind(0, sql::Value(m_jobId));
  auto rows = extras->Execute();
  while (rows->Next()) {
    sql::Value key;
    rows->GetValue(0, &key);
    const CString id = key.ToString();
    // Rows whose field is no longer defined, or is now kept as a column, are passed over but not
    // deleted.
    if (!fields.Exists(id) || !docsql::IsExtraField(fields.Lookup(id))) continue;
    // The first column that is not NULL supplies the value. JobDetailsWriteOne fills a single one,
    // so the order does not matter for rows written there.
    for (int column = 1; column <= 5; ++column) {
      sql::Value cell;
      if (!rows->GetValue(column, &cell) || cell.IsNull()) continue;
      _variant_t v;
      cell.ToVariant(v);
      values.SetValue(id, v);
      break;
    }
  }
  auto select = Prepare("SELECT Tag FROM JobTags WHERE JobID=?", 1);
  select->Bind(0, sql::Value(m_jobId));
  auto tagRows = select->Execute();
  while (tagRows->Next()) {
    sql::Value tag;
    tagRows->GetValue(0, &tag);
    if (!tag.IsNull()) tags.insert(tag.ToString());
  }
  // Everything was read into locals, so a query that throws leaves the cache unloaded and the next
  // call starts over.
  state.values = values;
  state.tags = std::move(tags);
  state.loaded = true;
  return state;
}

CDetailValues CTheDocumentSQL::GetJobDetails() { return GetJobDetailsCache().values; }

// Replaces all values of the job. The column fields go out in one upsert, the extra fields one by
// one and only where they differ from the cache.
void CTheDocumentSQL::SetJobDetails(const CDetailValues& values) {
  JobDetailsState& state = GetJobDetailsCache();
  const CDetailFieldsView view(JobDetailsFieldSet(*this), values, true);
  // One statement alone is a transaction of its own; with the fields stored apart they are written
  // together, and a transaction another station's writes made the server give up runs again.
  auto write = [&] {
    if (view.GetCount()) {
      std::string columns;
      for (int i = 0; i < view.GetCount(); ++i)
        columns += m_server->QuoteIdentifier(view.GetAt(i).Name) + ",";
      // The text is rebuilt only when the columns change. For A and B, quoting aside, it sets
      // JobID=?,A=?,B=? and updates A=VALUES(A),B=VALUES(B), which makes three parameters: the job
      // at 0 and the fields from 1.
      if (!state.combined || state.combinedColumns != columns) {
        std::string text = "INSERT INTO JobDetails SET JobID=?";
        std::string update;
        for (int i = 0; i < view.GetCount(); ++i) {
          const std::string column = m_server->QuoteIdentifier(view.GetAt(i).Name);
          text += "," + column + "=?";
          update += (i ? "," : "") + column + "=VALUES(" + column + ")";
        }
        state.combined = m_server->Prepare(text + " ON DUPLICATE KEY UPDATE " + update, view.GetCount() + 1);
        state.combinedColumns = columns;
      }
      state.combined->Bind(0, sql::Value(m_jobId));
      for (int i = 0; i < view.GetCount(); ++i)
        state.combined->Bind(i + 1, docsql::DetailValue(view.GetAt(i), view.GetValueAt(i)));
      state.combined->Execute();
    }
    for (int i = 0; i < view.GetCount2(); ++i) {
      const CDetailField& field = view.GetAt2(i);
      const VARIANT& value = view.GetValueAt2(i);
      // Compared with the values cached before this call. They must not change inside the lambda,
      // or a second run of the transaction would skip rows that the first run's rollback had
      // undone.
      if (_variant_t(state.values.GetValue(field.ID)) == _variant_t(value)) continue;
      JobDetailsWriteOne(*this, state, field, value);
    }
  };
  if (view.GetCount2() > 0)
    sql::RunTransaction(*m_server, write);
  else
    write();
  // Reached only when the writes succeeded; an exception leaves the old values in the cache.
  state.values = values;
}

// Writes one value, into a column or a JobExtras row as its field demands. An unchanged value
// costs no statement, and a key without a definition is ignored silently. The cache follows only
// after the write.
void CTheDocumentSQL::SetJobExtra(const CString& key, const VARIANT& value) {
  JobDetailsState& state = GetJobDetailsCache();
  if (_variant_t(state.values.GetValue(key)) == _variant_t(value)) return;
  const CDetailFields& fields = JobDetailsFieldSet(*this);
  if (!fields.Exists(key)) return;
  JobDetailsWriteOne(*this, state, fields.Lookup(key), value);
  state.values.SetValue(key, value);
}

CTagSet CTheDocumentSQL::GetJobTags() { return GetJobDetailsCache().tags; }

void CTheDocumentSQL::SetJobTags(const CTagSet& tags) {
  // An empty text is no tag: the column cannot hold one.
  std::vector<CString> kept;
  for (const CString& tag : tags)
    if (!tag.IsEmpty()) kept.push_back(tag);
  // Other jobs' tag writes lock neighbouring index gaps; a transaction the server gives up for
  // that runs again from the start.
  sql::RunTransaction(*m_server, [&] {
    // No tags left means deleting all rows; this needs its own statement because NOT IN with an
    // empty list is not valid SQL.
    if (kept.empty()) {
      auto remove = Prepare("DELETE FROM JobTags WHERE JobID=?", 1);
      remove->Bind(0, sql::Value(m_jobId));
      remove->Execute();
      return;
    }
    // New tags are added first and the rest removed afterwards. With A and B stored and B and C
    // given, B is kept, C is inserted, and the final DELETE removes A.
    auto insert =
        Prepare("INSERT INTO JobTags (JobID,Tag) VALUES (?,?) ON DUPLICATE KEY UPDATE Tag=VALUES(Tag)", 2);
    for (const CString& tag : kept) {
      insert->Bind(0, sql::Value(m_jobId));
      insert->Bind(1, sql::Value(tag));
      insert->Execute();
    }
    // The tags are bound, not written into the text: quoting rules depend on the server's mode.
    std::string list;
    // One placeholder per tag: three tags give ?,?,? and, with the job, four parameters.
    for (size_t i = 0; i < kept.size(); ++i) list += i ? ",?" : "?";
    auto remove =
        Prepare("DELETE FROM JobTags WHERE JobID=? AND Tag NOT IN (" + list + ")", int(kept.size()) + 1);
    int at = 0;
    remove->Bind(at++, sql::Value(m_jobId));
    for (const CString& tag : kept) remove->Bind(at++, sql::Value(tag));
    remove->Execute();
  });
  // JobDetailsData does not load, so if nothing was read yet, loaded stays false and the next read
  // takes the tags from the table.
  JobDetailsState& state = JobDetailsData();
  // The caller may pass the cached set itself, which then needs no copy.
  if (&state.tags != &tags) state.tags = tags;
}

void CTheDocumentSQL::StoreTransferredDetails(const CDetailsSettings& details, const CDetailValues& values,
                                              const CTagSet& tags) {
  // The file's keys are its own: every definition is new to the job, and a value follows its
  // field by name.
  for (int index :
       {CDetailsSettings::FIELDS_JOB, CDetailsSettings::FIELDS_FOLDERS, CDetailsSettings::FIELDS_SUBJECTS,
        CDetailsSettings::FIELDS_FAMILIES, CDetailsSettings::FIELDS_IMAGES}) {
    const CDetailFields& given = details.fields[index];
    // A set the file leaves empty does not clear the job's own definitions.
    if (!given.GetCount()) continue;
    CDetailFields fresh;
    for (int i = 0; i < given.GetCount(); ++i) {
      CDetailField field = given.GetAt(i);
      // With the ID emptied and the scope set to the job's own, SaveDetailFields inserts the
      // definition as a new row; scopes 0 and 1 would be skipped there.
      field.ID = CObjectID();
      field.Scope = 2;
      fresh.Add(field);
    }
    switch (index) {
      case CDetailsSettings::FIELDS_JOB:
        SetJobFieldSet(fresh);
        break;
      case CDetailsSettings::FIELDS_FOLDERS:
        SetFolderFieldSet(fresh);
        break;
      case CDetailsSettings::FIELDS_SUBJECTS:
        SetSubjectFieldSet(fresh);
        break;
      case CDetailsSettings::FIELDS_FAMILIES:
        SetFamilyFieldSet(fresh);
        break;
      default:
        SetImageFieldSet(fresh);
        break;
    }
  }
  SetFolderCodeTags(details.tags[CDetailsSettings::TAGS_FOLDERS]);
  SetSubjectCodeTags(details.tags[CDetailsSettings::TAGS_SUBJECTS]);
  SetFamilyCodeTags(details.tags[CDetailsSettings::TAGS_FAMILIES]);
  SetImageCodeTags(details.tags[CDetailsSettings::TAGS_IMAGES]);

  const CDetailFields& fileFields = details.fields[CDetailsSettings::FIELDS_JOB];
  // Taken after the sets are stored, because the new field IDs are known only once the definitions
  // have been reloaded.
  const CDetailFields& jobFields = JobDetailsFieldSet(*this);
  // Starting from the current values keeps those of fields the file does not mention, as
  // SetJobDetails replaces the whole set.
  CDetailValues mapped = GetJobDetails();
  // If the file's key 7 is named Color and the job's Color has ID 41, the value is stored under
  // 41. Keys without a definition in the file, and names the job lacks, are dropped.
  for (const auto& [key, value] : values.GetMap()) {
    if (!fileFields.Exists(key)) continue;
    const CString& name = fileFields.Lookup(key).Name;
    if (jobFields.HasField(name)) mapped.SetValue(jobFields.GetField(name).ID, value);
  }
  SetJobDetails(mapped);
  SetJobTags(tags);
}
