// Detail values, extras, labels and tags of subjects, families and folders in the job database:
// the statements the three topics share. Not for use outside the back end's source files.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "com/comdef.h"
#include "core/sql/server.h"
#include "document/details.h"
#include "document/subjectrecords.h"
#include "document/thedocumentimpl.h"

class CTheDocumentSQL;

namespace docsql {

// The tables and columns of one topic.
struct DetailTopic {
  const char* detailsTable;  // "SubjectDetails"
  const char* extrasTable;   // "SubjectExtras"
  const char* idColumn;      // "SubjectID"
  const char* labelsTable;   // "SubjectLabels"; null when the topic has no labels
  int fieldSet;              // CDetailsSettings::FIELDS_...
  bool skipBlankText;        // a new object's blank text extras are not inserted
};

extern const DetailTopic kSubjectDetails;
extern const DetailTopic kFamilyDetails;
extern const DetailTopic kFolderDetails;

// What one topic keeps per open job; the cache reset drops it. Every kept statement names the
// column fields of the job's field set as it was when the statement was built: the statements
// are dropped together as soon as that set has other column fields (see SplitFields).
struct DetailStatements {
  std::shared_ptr<sql::PreparedStmt> fullWrite;
  std::map<CString, std::shared_ptr<sql::PreparedStmt>, NoCaseLessU16> singleWrites;
  // The topic's reader of one object's row, kept by the topic's loader.
  std::shared_ptr<sql::PreparedStmt> reader;
  // The column fields (id and column name) the kept statements were built for.
  std::vector<std::pair<CObjectID, CString>> builtColumns;
};

// A field's value is a row of the topic's extras table unless its definition makes it a column
// of the details table: the global fields are columns, as for the job's own details.
bool IsExtraField(const CDetailField& field);

struct FieldSplit {
  std::vector<const CDetailField*> columns;
  std::vector<const CDetailField*> extras;
};

// The fields that take part, in field-list order: those with an entry in the values, or all.
// First drops the kept statements when the job's field set has changed its column fields.
FieldSplit SplitFields(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements& statements,
                       const CDetailFields& fields, const CDetailValues& values, bool includeAll);

// "Table.`col`," per column field (a trailing comma after the last, nothing without columns).
std::string DetailColumnList(CTheDocumentSQL& backEnd, const char* table, const FieldSplit& split);

// Placeholder of an extra's value column, counted from TextValue.
int ExtraValueSlot(int32_t type);

// The value as it is bound for its field: dates converted, an unparsable date text NULL.
sql::Value DetailValue(const CDetailField& field, const VARIANT& value);

// The non-NULL column cells from `first` on into the values under the fields' keys.
void ReadDetailColumns(sql::Result& row, int first, const FieldSplit& split, CDetailValues& values);
// The object's rows of the extras table for fields defined as extras.
void ReadDetailExtras(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements& statements,
                      const CString& id, const CDetailFields& fields, CDetailValues& values);

// Reads the object's row and its extras. The reader is prepared once, from the detail columns
// followed by `rest` (a constant: the topic's own columns and the FROM clause, the id its one
// parameter); `readRest` takes the row and the index of the first column of `rest`.
void ReadDetailedRow(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements& statements,
                     const char* rest, const CString& id, const CDetailFields& fields, CDetailValues& values,
                     const std::function<void(sql::Result&, int)>& readRest);

// Writes one field (column or extra); the caller patches its cache and raises its events.
void WriteDetailField(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements& statements,
                      const CString& id, const CDetailField& field, const VARIANT& value);
// Writes every defined field; the fields without an entry are written empty. One transaction
// when there are extras. Answers the extras whose stored value changed.
std::vector<CString> WriteAllDetails(CTheDocumentSQL& backEnd, const DetailTopic& topic,
                                     DetailStatements& statements, const CString& id,
                                     const CDetailValues& before, const CDetailValues& values);
// Inside the object's insert transaction, while LAST_INSERT_ID() is the new object's id.
void InsertDetails(CTheDocumentSQL& backEnd, const DetailTopic& topic, DetailStatements& statements,
                   const CDetailValues& values, const CString& label);

// Replaces the object's label in one transaction.
void WriteLabel(CTheDocumentSQL& backEnd, const DetailTopic& topic, const CString& id, const CString& label);

// Replaces the object's tags in one transaction; every tag is bound.
void WriteTags(CTheDocumentSQL& backEnd, const char* table, const char* idColumn, const CString& id,
               const CTagSet& tags);
CTagSet ReadTags(CTheDocumentSQL& backEnd, const char* table, const char* idColumn, const CString& id);

// Takes the record lock of the job's own row, which serialises the writers that number or replace
// a set of the job's rows. They then find those rows with plain reads and change them by key: a
// locking read or a ranged UPDATE/DELETE over a (JobID,...) index also locks the gap after the
// job's last row, which the next job shares, and jobs written at once then deadlock on each
// other's inserts there. The first plain read of a transaction that takes this lock first sees
// everything the previous holder committed.
void LockJobRow(CTheDocumentSQL& backEnd, int32_t job);

// The integer keys of column 0 of every row, comma-separated for an IN list; empty for none.
std::string ReadKeyList(sql::PreparedStmt& statement);

// True for a null text or one of spaces, tabs, carriage returns and line feeds only.
bool IsBlankText(const VARIANT& value);

// A new global id: 16 random bytes, URL-safe base64 without padding (22 characters).
CStringA NewObjectGid();

// The ids of column 0 of every row.
CIdList ReadIdList(sql::PreparedStmt& statement);

// Prepares `query` and runs it once with the values bound in order.
void ExecuteWith(CTheDocumentSQL& backEnd, const char* query, std::initializer_list<sql::Value> values);

// The ids of column 0 of `query` (its parameter the open job's id), read into `all` once and
// then kept sorted and unique; `loaded` and `unsorted` are the topic's flags for `all`.
const CIdList& SortedJobIds(CTheDocumentSQL& backEnd, const char* query, CIdList& all, bool& loaded,
                            bool& unsorted);

// The id in column 0 of `query`'s first row, its parameters the open job's id and `value`.
CObjectID FindInJob(CTheDocumentSQL& backEnd, const char* query, const sql::Value& value);

// Stores a new random key with `query` (parameters: the key, the object's id) and answers it.
CString StoreNewKey(CTheDocumentSQL& backEnd, const char* query, const CString& id);

// Runs every `queries` statement with the id as its one parameter, all in one transaction.
void DeleteWithId(CTheDocumentSQL& backEnd, std::initializer_list<const char*> queries, const CString& id);

}  // namespace docsql
