// Detail values, extras, labels and tags in the job database, shared by subjects, families and
// folders.
#include "document/documentdetailssql.h"

#include <algorithm>

#include "com/combase.h"
#include "core/base64.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/documentruntime.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

namespace docsql {

// Builds and runs the SQL that stores field values, labels and tags for subjects, families and
// folders. A DetailTopic value supplies the table and column names, so one set of functions serves
// the three topics. SplitFields sorts a field list into columns of the details table and rows of
// the extras table; the functions that read or write a whole object work from that split.
// Statements that name column fields are held in DetailStatements until the column fields change.
// Replacements that take several statements run in their own transaction, while InsertDetails
// relies on the transaction of its caller.
const DetailTopic kSubjectDetails{
    "SubjectDetails", "SubjectExtras", "SubjectID", "SubjectLabels", CDetailsSettings::FIELDS_SUBJECTS, true};
const DetailTopic kFamilyDetails{
    "FamilyDetails", "FamilyExtras", "FamilyID", "FamilyLabels", CDetailsSettings::FIELDS_FAMILIES, false};
// The slots follow the column order TextValue, IntegerValue, FloatValue, DateValue, BlobValue, and
// callers add the index of their first value placeholder. WriteDetailField has two parameters
// before the values, so a date goes to parameter 2 + 3 = 5. Types not listed are stored as text,
// and slot 4 is not handed out.
int ExtraValueSlot(int32_t type) {
  switch (type) {
    case DETAIL_TYPE_INTEGER:
    case DETAIL_TYPE_YESNO:
      return 1;
    case DETAIL_TYPE_NUMBER:
      return 2;
    case DETAIL_TYPE_DATE:
      return 3;
    default:
      return 0;
  }
}

// The null labels table makes InsertDetails pass over the label. WriteLabel puts that name
// straight into its SQL, so it needs a topic that has one.
const DetailTopic kFolderDetails{
    "FolderDetails", "FolderExtras", "FolderID", nullptr, CDetailsSettings::FIELDS_FOLDERS, false};

namespace {

// The guard of every kept statement of a topic: built for other column fields, they go.
void KeepStatementsCurrent(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements& statements) {
  // The comparison uses the job's current field set, not a list handed in by the caller, so a kept
  // statement is measured against the same definitions whoever asks.
  const CDetailFields& fields = backEnd.GetDetailFields().fields[topic.fieldSet];
  std::vector<std::pair<CObjectID, CString>> columns;
  for (int i = 0; i < fields.GetCount(); ++i) {
    const CDetailField& field = fields.GetAt(i);
    // Extras are bound as data and do not appear in the kept SQL, so adding or renaming one leaves
    // the kept statements valid.
    if (!IsExtraField(field)) columns.emplace_back(field.ID, field.Name);
  }
  // Order counts as well as content, because the full write and the reader match columns by
  // position: two columns that swap places also force a rebuild.
  if (columns == statements.builtColumns) return;
  statements.fullWrite.reset();
  statements.singleWrites.clear();
  statements.reader.reset();
  statements.builtColumns = std::move(columns);
}

sql::Value IdValue(const CString& id) { return sql::Value(id); }

}  // namespace

bool IsBlankText(const VARIANT& value) {
  const VARIANT* v = &value;
  // A text passed by reference has two levels that can be null, the pointer and the BSTR it points
  // to. Both count as blank.
  if (v->vt == (VT_BSTR | VT_BYREF)) {
    const BSTR text = v->pbstrVal ? *v->pbstrVal : nullptr;
    if (!text) return true;
    for (const OLECHAR* c = text; *c; ++c)
      if (*c != u' ' && *c != u'\t' && *c != u'\r' && *c != u'\n') return false;
    return true;
  }
  // VT_EMPTY and VT_NULL are not text and answer false here, which is why InsertDetails tests for
  // them separately.
  if (v->vt != VT_BSTR) return false;
  if (!v->bstrVal) return true;
  for (const OLECHAR* c = v->bstrVal; *c; ++c)
    if (*c != u' ' && *c != u'\t' && *c != u'\r' && *c != u'\n') return false;
  return true;
}

bool IsExtraField(const CDetailField& field) { return field.Scope != 0; }

FieldSplit SplitFields(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements& statements,
                       const CDetailFields& fields, const CDetailValues& values, bool includeAll) {
  // This comes before the split so that a caller may use whatever is still in `statements`
  // afterwards without a check of its own.
  KeepStatementsCurrent(backEnd, topic, statements);
  // The split holds pointers into `fields`, so it must not outlive that list or a change to it.
  FieldSplit split;
  for (int i = 0; i < fields.GetCount(); ++i) {
    const CDetailField& field = fields.GetAt(i);
    // With includeAll the values are not consulted, which lets ReadDetailedRow pass an empty set.
    if (!includeAll && !values.Exists(field.ID)) continue;
    if (IsExtraField(field))
      split.extras.push_back(&field);
    else
      split.columns.push_back(&field);
  }
  return split;
}

std::string DetailColumnList(CTheDocumentSQL& backEnd, const char* table, const FieldSplit& split) {
  // Because of the trailing comma, ReadDetailedRow can append its own columns directly. A topic
  // without column fields gives an empty text, and the SELECT still comes out well formed.
  std::string list;
  for (const CDetailField* field : split.columns)
    list += std::string(table) + "." + backEnd.GetServer().QuoteIdentifier(field->Name) + ",";
  return list;
}

sql::Value DetailValue(const CDetailField& field, const VARIANT& value) {
  if (field.Type != DETAIL_TYPE_DATE) {
    sql::Value bound(value);
    // An empty text is a value of its own, unlike the NULL an empty CString binds.
    if (value.vt == VT_BSTR && bound.IsNull()) bound = sql::Value(u"");
    return bound;
  }
  // Missing values are bound before the conversion, since VariantChangeType turns VT_EMPTY into
  // date zero, 30 December 1899, and an unset date would then be stored as a real one.
  if (value.vt == VT_EMPTY || value.vt == VT_NULL || value.vt == VT_DATE) return sql::Value(value);
  _variant_t date;
  if (FAILED(VariantChangeType(&date, &value, 0, VT_DATE))) return sql::Value();
  return sql::Value(static_cast<const VARIANT&>(date));
}

void ReadDetailColumns(sql::Result& row, int first, const FieldSplit& split, CDetailValues& values) {
  // Cell first + i belongs to split.columns[i], so the row must come from a SELECT built with a
  // split of the same fields in the same order.
  for (size_t i = 0; i < split.columns.size(); ++i) {
    sql::Value cell;
    // A NULL cell makes no entry, so the field stays absent from the values instead of being
    // present and null.
    if (!row.GetValue(first + int(i), &cell) || cell.IsNull()) continue;
    _variant_t v;
    cell.ToVariant(v);
    values.SetValue(split.columns[i]->ID, v);
  }
}

// Reads the object's rows one field at a time and takes the first value column that is not NULL. A
// row whose value columns are all NULL adds nothing to the values.
void ReadDetailExtras(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements&,
                      const CString& id, const CDetailFields& fields, CDetailValues& values) {
  auto statement = backEnd.Prepare(
      std::string("SELECT FieldID,TextValue,IntegerValue,FloatValue,DateValue,BlobValue FROM ") +
          topic.extrasTable + " WHERE " + topic.idColumn + "=?",
      1);
  statement->Bind(0, IdValue(id));
  auto result = statement->Execute();
  while (result->Next()) {
    const CString name = result->GetText(0);
    // Rows can outlast their field's definition, or the field may have become a column since. Such
    // rows are passed over and left in the table.
    if (!fields.Exists(name)) continue;
    const CDetailField& field = fields.Lookup(name);
    if (!IsExtraField(field)) continue;
    // Column 0 is the field id, so a value sits one place after its slot: an integer, slot 1, is
    // found in column 2.
    for (int column = 1; column <= 5; ++column) {
      sql::Value cell;
      if (!result->GetValue(column, &cell) || cell.IsNull()) continue;
      _variant_t v;
      if (cell.GetType() == sql::TypeBinary) {
        // Blobs come back as bytes in a safe array; the value types read here never use them.
        continue;
      }
      cell.ToVariant(v);
      values.SetValue(field.ID, v);
      break;
    }
  }
}

void ReadDetailedRow(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements& statements,
                     const char* rest, const CString& id, const CDetailFields& fields, CDetailValues& values,
                     const std::function<void(sql::Result&, int)>& readRest) {
  // Pass the job's own field set for the topic as `fields`. The reader is built from this split
  // but checked against the job's set, so another list could meet a reader made for different
  // columns.
  const FieldSplit split = SplitFields(backEnd, topic, statements, fields, CDetailValues(), true);
  std::shared_ptr<sql::PreparedStmt>& reader = statements.reader;
  if (!reader)
    reader = backEnd.GetServer().Prepare(
        "SELECT " + DetailColumnList(backEnd, topic.detailsTable, split) + rest, 1);
  reader->Bind(0, sql::Value(id));
  auto result = reader->Execute();
  // Without a row, readRest is not called and the caller's variables keep their values; the extras
  // are still read below.
  if (result->Next()) {
    ReadDetailColumns(*result, 0, split, values);
    // With three column fields, indexes 0 to 2 are details and the topic's own columns start at 3.
    readRest(*result, int(split.columns.size()));
  }
  // The result is read to its end before the extras query is sent, because MySQL refuses a new
  // command on a connection while an unbuffered result still has rows.
  while (result->Next()) {
  }
  ReadDetailExtras(backEnd, topic, statements, id, fields, values);
}

// Both kinds of field are written as an upsert, so the caller need not know whether a row exists.
// Emptying differs: an extra's row is deleted, while a column is overwritten in place.
void WriteDetailField(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements& statements,
                      const CString& id, const CDetailField& field, const VARIANT& value) {
  KeepStatementsCurrent(backEnd, topic, statements);
  if (IsExtraField(field)) {
    // VT_EMPTY stands for no value and removes the row. VT_NULL goes on to the upsert.
    if (value.vt == VT_EMPTY) {
      auto statement = backEnd.Prepare(
          std::string("DELETE FROM ") + topic.extrasTable + " WHERE " + topic.idColumn + "=? AND FieldID=?",
          2);
      statement->Bind(0, IdValue(id));
      statement->Bind(1, sql::Value(CString(field.ID)));
      statement->Execute();
      return;
    }
    // The seven parameters are the object's id, the field id and the five value columns. The
    // update branch depends on a unique key over the two ids; without one, repeated writes would
    // pile up rows.
    auto statement = backEnd.Prepare(
        std::string("INSERT INTO ") + topic.extrasTable + " (" + topic.idColumn +
            ",FieldID,TextValue,IntegerValue,FloatValue,DateValue,BlobValue) VALUES (?:7) ON DUPLICATE KEY "
            "UPDATE "
            "TextValue=VALUES(TextValue),IntegerValue=VALUES(IntegerValue),FloatValue=VALUES(FloatValue),"
            "DateValue=VALUES(DateValue),BlobValue=VALUES(BlobValue)",
        7);
    statement->ClearBindings();
    statement->Bind(0, IdValue(id));
    statement->Bind(1, sql::Value(CString(field.ID)));
    // The upsert copies the five value columns together, so the unused ones must be NULL.
    // Otherwise a field changed from text to integer would keep its old text, which
    // ReadDetailExtras would find first.
    for (int slot = 0; slot < 5; ++slot) statement->Bind(2 + slot, sql::Value());
    statement->Bind(2 + ExtraValueSlot(field.Type), DetailValue(field, value));
    statement->Execute();
    return;
  }
  auto& kept = statements.singleWrites[field.ID];
  if (!kept) {
    // A column name cannot be bound as a parameter, so it is quoted into the text. Hence there is
    // one kept statement per field.
    const std::string column = backEnd.GetServer().QuoteIdentifier(field.Name);
    kept = backEnd.GetServer().Prepare(std::string("INSERT INTO ") + topic.detailsTable + " SET " +
                                           topic.idColumn + "=?," + column + "=? ON DUPLICATE KEY UPDATE " +
                                           column + "=VALUES(" + column + ")",
                                       2);
  }
  kept->Bind(0, IdValue(id));
  kept->Bind(1, DetailValue(field, value));
  kept->Execute();
}

// Writes the columns together in one statement, whether changed or not, and the extras one by one
// where they differ from `before`. `before` must match what is stored, because an outdated copy
// would make a needed write look superfluous.
std::vector<CString> WriteAllDetails(CTheDocumentSQL& backEnd, const DetailTopic& topic,
                                     DetailStatements& statements, const CString& id,
                                     const CDetailValues& before, const CDetailValues& values) {
  const CDetailFields& fields = backEnd.GetDetailFields().fields[topic.fieldSet];
  const FieldSplit split = SplitFields(backEnd, topic, statements, fields, values, true);
  std::vector<CString> changed;
  auto work = [&] {
    // Starts from nothing, so that running the work again cannot list a field twice.
    changed.clear();
    if (!split.columns.empty()) {
      if (!statements.fullWrite) {
        std::string text = std::string("INSERT INTO ") + topic.detailsTable + " SET " + topic.idColumn + "=?";
        std::string update;
        for (const CDetailField* field : split.columns) {
          const std::string column = backEnd.GetServer().QuoteIdentifier(field->Name);
          text += "," + column + "=?";
          if (!update.empty()) update += ",";
          // VALUES(column) reuses the value bound for the insert, so a field is bound once
          // although the statement names it on both sides.
          update += column + "=VALUES(" + column + ")";
        }
        statements.fullWrite = backEnd.GetServer().Prepare(text + " ON DUPLICATE KEY UPDATE " + update,
                                                           int(split.columns.size()) + 2);
      }
      statements.fullWrite->Bind(0, IdValue(id));
      // Parameter 0 is the id, so column i is bound at i + 1.
      for (size_t i = 0; i < split.columns.size(); ++i)
        statements.fullWrite->Bind(int(i) + 1,
                                   DetailValue(*split.columns[i], values.GetValue(split.columns[i]->ID)));
      statements.fullWrite->Execute();
    }
    for (const CDetailField* field : split.extras) {
      const VARIANT& value = values.GetValue(field->ID);
      // The comparison takes the variant type into account: an integer 5 against a text "5" counts
      // as a change and is written.
      if (_variant_t(before.GetValue(field->ID)) == value) continue;
      WriteDetailField(backEnd, topic, statements, id, *field, value);
      changed.push_back(field->ID);
    }
  };
  // Without extras there is at most one statement, which succeeds or fails as a whole without a
  // transaction.
  if (split.extras.empty())
    work();
  else
    sql::RunTransaction(backEnd.GetServer(), work);
  return changed;
}

// LAST_INSERT_ID() belongs to the connection, so this must run on the same one, before another
// insert generates a key. It covers fields that have an entry in the values; a column left out
// gets the table's default.
void InsertDetails(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements& statements,
                   const CDetailValues& values, const CString& label) {
  const CDetailFields& fields = backEnd.GetDetailFields().fields[topic.fieldSet];
  const FieldSplit split = SplitFields(backEnd, topic, statements, fields, values, false);
  if (!split.columns.empty()) {
    std::string text = std::string("INSERT INTO ") + topic.detailsTable + " (" + topic.idColumn;
    std::string marks;
    for (const CDetailField* field : split.columns) {
      text += "," + backEnd.GetServer().QuoteIdentifier(field->Name);
      marks += ",?";
    }
    // Not kept in `statements`, because the column list depends on which values this object has.
    auto statement = backEnd.GetServer().Prepare(text + ") VALUES (LAST_INSERT_ID()" + marks + ")",
                                                 int(split.columns.size()) + 2);
    // The id comes from LAST_INSERT_ID() and is not bound, so the columns start at parameter 0
    // here, unlike in WriteAllDetails.
    for (size_t i = 0; i < split.columns.size(); ++i)
      statement->Bind(int(i), DetailValue(*split.columns[i], values.GetValue(split.columns[i]->ID)));
    statement->Execute();
  }
  if (!split.extras.empty()) {
    auto statement = backEnd.Prepare(std::string("INSERT INTO ") + topic.extrasTable + " (" + topic.idColumn +
                                         ",FieldID,TextValue,IntegerValue,FloatValue,DateValue,BlobValue) "
                                         "VALUES (LAST_INSERT_ID(),?:6)",
                                     6);
    for (const CDetailField* field : split.extras) {
      const VARIANT& value = values.GetValue(field->ID);
      if (value.vt == VT_EMPTY) continue;
      // For subjects a null or blank extra gets no row. Families and folders do store it.
      if (topic.skipBlankText && (value.vt == VT_NULL || IsBlankText(value))) continue;
      statement->ClearBindings();
      statement->Bind(0, sql::Value(CString(field->ID)));
      for (int slot = 0; slot < 5; ++slot) statement->Bind(1 + slot, sql::Value());
      // One parameter precedes the values here, so a number is bound at 1 + 2 = 3.
      statement->Bind(1 + ExtraValueSlot(field->Type), DetailValue(*field, value));
      statement->Execute();
    }
  }
  if (topic.labelsTable && !label.IsEmpty()) {
    auto statement = backEnd.Prepare(std::string("INSERT INTO ") + topic.labelsTable + " (" + topic.idColumn +
                                         ",Label) VALUES (LAST_INSERT_ID(),?)",
                                     1);
    statement->Bind(0, sql::Value(label));
    statement->Execute();
  }
}

// Deletes the old row first, so an empty label simply leaves the object without one.
void WriteLabel(CTheDocumentSQL& backEnd, const DetailTopic& topic, const CString& id, const CString& label) {
  sql::RunTransaction(backEnd.GetServer(), [&] {
    auto remove = backEnd.Prepare(
        std::string("DELETE FROM ") + topic.labelsTable + " WHERE " + topic.idColumn + "=?", 1);
    remove->Bind(0, IdValue(id));
    remove->Execute();
    if (!label.IsEmpty()) {
      auto insert = backEnd.Prepare(
          std::string("INSERT INTO ") + topic.labelsTable + " (" + topic.idColumn + ",Label) VALUES (?,?)",
          2);
      insert->Bind(0, IdValue(id));
      insert->Bind(1, sql::Value(label));
      insert->Execute();
    }
  });
}

void WriteTags(CTheDocumentSQL& backEnd, const char* table, const char* idColumn, const CString& id,
               const CTagSet& tags) {
  if (id.IsEmpty()) return;
  sql::RunTransaction(backEnd.GetServer(), [&] {
    // NOT IN with an empty list is not valid SQL, so removing the last tag takes a statement of
    // its own.
    if (tags.empty()) {
      auto remove = backEnd.Prepare(std::string("DELETE FROM ") + table + " WHERE " + idColumn + "=?", 1);
      remove->Bind(0, IdValue(id));
      remove->Execute();
      return;
    }
    auto insert = backEnd.Prepare(std::string("INSERT INTO ") + table + " (" + idColumn +
                                      ",Tag) VALUES (?,?) ON DUPLICATE KEY UPDATE Tag=VALUES(Tag)",
                                  2);
    // The wanted tags are upserted before the others are deleted, so a tag that stays keeps its
    // row.
    for (const CString& tag : tags) {
      insert->Bind(0, IdValue(id));
      insert->Bind(1, sql::Value(tag.GetString()));
      insert->Execute();
    }
    // The kept tags are bound too: one statement per count of tags, never per tag text.
    auto remove = backEnd.Prepare(std::string("DELETE FROM ") + table + " WHERE " + idColumn +
                                      "=? AND Tag NOT IN (?:" + std::to_string(tags.size()) + ")",
                                  int(tags.size()) + 1);
    // Parameter 0 is the id and the tags follow from 1: three tags make four parameters.
    remove->Bind(0, IdValue(id));
    int index = 1;
    for (const CString& tag : tags) remove->Bind(index++, sql::Value(tag.GetString()));
    remove->Execute();
  });
}

CTagSet ReadTags(CTheDocumentSQL& backEnd, const char* table, const char* idColumn, const CString& id) {
  CTagSet tags;
  auto statement = backEnd.Prepare(std::string("SELECT Tag FROM ") + table + " WHERE " + idColumn + "=?", 1);
  statement->Bind(0, IdValue(id));
  auto result = statement->Execute();
  while (result->Next()) tags.insert(result->GetText(0));
  return tags;
}

CStringA NewObjectGid() {
  GUID guid{};
  CoCreateGuid(&guid);
  BYTE bytes[16];
  memcpy(bytes, &guid, 16);
  return Base64UrlEncode16(bytes);
}

// Rows with an empty id are dropped. Order and duplicates stay as the query gave them.
CIdList ReadIdList(sql::PreparedStmt& statement) {
  CIdList ids;
  auto result = statement.Execute();
  while (result->Next()) {
    const CString id = result->GetText(0);
    if (!id.IsEmpty()) ids.push_back(CObjectID(id));
  }
  return ids;
}

// Call this inside a transaction: outside one, the row lock ends with the statement and serialises
// nothing.
void LockJobRow(CTheDocumentSQL& backEnd, int32_t job) {
  auto lock = backEnd.Prepare("SELECT JobID FROM Jobs WHERE JobID=? FOR UPDATE", 1);
  lock->Bind(0, sql::Value(job));
  auto rows = lock->Execute();
  while (rows->Next()) {
  }
}

// The keys pass through ToInt64, so the text holds digits, signs and commas and can go into SQL
// unquoted. Rows 3, NULL, 7 give "3,7". Check for an empty answer before use, as IN () is a syntax
// error.
std::string ReadKeyList(sql::PreparedStmt& statement) {
  std::string keys;
  for (auto rows = statement.Execute(); rows->Next();) {
    sql::Value key;
    rows->GetValue(0, &key);
    if (!key.IsNull()) keys += (keys.empty() ? "" : ",") + std::to_string(key.ToInt64());
  }
  return keys;
}

void ExecuteWith(CTheDocumentSQL& backEnd, const char* query, std::initializer_list<sql::Value> values) {
  auto statement = backEnd.Prepare(query, int(values.size()));
  int index = 0;
  for (const sql::Value& value : values) statement->Bind(index++, value);
  statement->Execute();
}

// Answers a reference to the caller's own list. A topic that adds an id sets `unsorted`, and the
// next call sorts again without going to the database.
const CIdList& SortedJobIds(CTheDocumentSQL& backEnd, const char* query, CIdList& all, bool& loaded,
                            bool& unsorted) {
  if (!loaded) {
    auto statement = backEnd.Prepare(query, 1);
    statement->Bind(0, sql::Value(backEnd.GetJobID()));
    all = ReadIdList(*statement);
    unsorted = true;
    // Set after the read has succeeded, so a query that throws is tried again on the next call.
    loaded = true;
  }
  if (unsorted) {
    std::sort(all.begin(), all.end());
    // std::unique removes neighbours only, so it depends on the sort just before.
    all.erase(std::unique(all.begin(), all.end()), all.end());
    unsorted = false;
  }
  return all;
}

CObjectID FindInJob(CTheDocumentSQL& backEnd, const char* query, const sql::Value& value) {
  auto statement = backEnd.Prepare(query, 2);
  statement->Bind(0, sql::Value(backEnd.GetJobID()));
  statement->Bind(1, value);
  return CObjectID(ScalarText(*statement));
}

CString StoreNewKey(CTheDocumentSQL& backEnd, const char* query, const CString& id) {
  const CString key = MakeRandomCode();
  ExecuteWith(backEnd, query, {sql::Value(key), sql::Value(id)});
  return key;
}

// The statements run in the order given, so rows that refer to others through foreign keys have to
// be listed first.
void DeleteWithId(CTheDocumentSQL& backEnd, std::initializer_list<const char*> queries, const CString& id) {
  sql::RunTransaction(backEnd.GetServer(), [&] {
    for (const char* text : queries) ExecuteWith(backEnd, text, {sql::Value(id)});
  });
}

}  // namespace docsql
