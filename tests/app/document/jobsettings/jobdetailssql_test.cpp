// The detail values of a database job: global fields in the job's JobDetails row, the others as
// typed JobExtras rows; unchanged values write nothing, and the held values follow only a
// committed store.
#include <gtest/gtest.h>

#include "../subjectssql/subjectssqlfixture.h"
#include "core/sql/mysql.h"
#include "document/documentvoj.h"
#include "document/jobtransfer.h"
#include "document/thedocumentsql.h"
#include "support/testsupport.h"

namespace {

// Converts through _bstr_t, so a number also comes out as text: 12 gives "12".
CString JobValueText(const VARIANT& v) { return CString(static_cast<const WCHAR*>(_bstr_t(v))); }

// SqlSubjectsJob brings the server, the back end and the probe queries. The tests define fields,
// store values through the back end, and compare the table rows with what Reread brings back.
class JobDetailsSqlTest : public ::testing::Test, protected SqlSubjectsJob {
 protected:
  // Returns false when the job cannot be opened. The column stays in the table after a run, which
  // is why it is added with IF NOT EXISTS.
  bool Open(const velmora::test::MariaDbConnection& found) {
    if (!SqlSubjectsJob::Open(found, "Details")) return false;
    // The column of a global job field, as the administration tool adds it.
    server->Execute("ALTER TABLE JobDetails ADD COLUMN IF NOT EXISTS `Js Grade` VARCHAR(32) NULL");
    return true;
  }
  // Held rather than stored: a global definition would reach every job of the server.
  void Define(bool withGlobal, bool withOthers) {
    // Starts from an empty set, so each call replaces the earlier one: Define(false, true) leaves
    // g1 unknown to the back end.
    CDetailFields fields;
    // Scope 0 makes a field global, kept as a column of JobDetails named after the field; scopes 1
    // and 2 go to JobExtras under the field's key.
    auto add = [&](const char16_t* id, const char16_t* name, int32_t scope, int32_t type) {
      CDetailField field;
      field.ID = CObjectID(id);
      field.Name = name;
      field.Scope = scope;
      field.Type = type;
      fields.Add(field);
    };
    if (withGlobal) add(u"g1", u"Js Grade", 0, DETAIL_TYPE_TEXT);
    if (withOthers) {
      add(u"x1", u"Count", 2, DETAIL_TYPE_INTEGER);
      add(u"x2", u"Note", 1, DETAIL_TYPE_TEXT);
      add(u"x3", u"Born", 2, DETAIL_TYPE_DATE);
      add(u"x4", u"Big", 2, DETAIL_TYPE_INTEGER);
    }
    backEnd->HoldDetailFields(CDetailsSettings::FIELDS_JOB, fields);
  }
  // Drops the held values; the held definitions stay.
  CDetailValues Reread() {
    // Taken as a copy because ResetJobState drops what the back end holds. The definitions are put
    // back before the values are read, since without them the values would have no fields to
    // belong to.
    const CDetailFields fields = backEnd->GetDetailFields().fields[CDetailsSettings::FIELDS_JOB];
    backEnd->ResetJobState();
    backEnd->HoldDetailFields(CDetailsSettings::FIELDS_JOB, fields);
    return backEnd->GetJobDetails();
  }
  // Session counters belong to one connection, so this has to ask over server, the connection the
  // back end was given. Column 0 is the counter's name and column 1 its value; -1 means that no
  // such counter exists.
  int64_t Status(const char* name) {
    auto result = server->Execute(std::string("SHOW SESSION STATUS LIKE '") + name + "'");
    if (!result->Next()) return -1;
    sql::Value v;
    result->GetValue(1, &v);
    return v.ToInt64();
  }
  // Shows a row as text|integer|date with a dash for NULL, so "-|3|-" is the integer 3. CONCAT_WS
  // skips NULL arguments, and without IFNULL the position would no longer tell the column.
  std::string Extra(const char* field) {
    return Probe(
        "SELECT CONCAT_WS('|',IFNULL(TextValue,'-'),IFNULL(IntegerValue,'-'),IFNULL(DateValue,'-')) "
        "FROM JobExtras WHERE JobID=" +
        Job() + " AND FieldID='" + field + "'");
  }
};

// The keys are field keys such as "x1", not field names such as "Count".
CDetailValues JobValues(std::initializer_list<std::pair<const char16_t*, _variant_t>> entries) {
  CDetailValues values;
  for (const auto& [key, value] : entries) values.SetValue(key, value);
  return values;
}

TEST_F(JobDetailsSqlTest, ColumnsAndExtrasRoundTripAndUnchangedValuesWriteNothing) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  Define(true, true);
  backEnd->SetJobDetails(JobValues({{u"g1", _variant_t(u"B+")},
                                    {u"x1", _variant_t(3L)},
                                    {u"x2", _variant_t(u"n")},
                                    {u"x3", _variant_t(u"2020-05-17")}}));
  // The column goes by the field's name, Js Grade, while the value was handed over under the key
  // g1.
  EXPECT_EQ(Probe("SELECT `Js Grade` FROM JobDetails WHERE JobID=" + Job()), "B+");
  EXPECT_EQ(Extra("x1"), "-|3|-");
  // The date was given as text; the field's type sends it to DateValue, as midnight of that day.
  // It is read back as VT_DATE, not as the text that went in.
  EXPECT_EQ(Extra("x3"), "-|-|2020-05-17 00:00:00");
  CDetailValues read = Reread();
  EXPECT_EQ(JobValueText(read.GetValue(u"g1")), CString(u"B+"));
  EXPECT_EQ(long(_variant_t(read.GetValue(u"x1"))), 3);
  EXPECT_EQ(JobValueText(read.GetValue(u"x2")), CString(u"n"));
  EXPECT_EQ(read.GetValue(u"x3").vt, VT_DATE);

  // Two equal readings mean that neither of the calls between them executed a statement.
  const int64_t executions = Executions();
  backEnd->SetJobExtra(u"x1", _variant_t(3L));                // equal to the held value
  backEnd->SetJobExtra(u"unknown", _variant_t(u"whatever"));  // no such field
  EXPECT_EQ(Executions(), executions);
  EXPECT_FALSE(backEnd->GetJobDetails().Exists(u"unknown"));

  // The field became a number: the text column is emptied by the same row write.
  backEnd->SetJobExtra(u"x2", _variant_t(u"text"));
  // Works on a copy and fetches the field before removing it, since Remove takes it out of the
  // set. Key x2 stays the same, so the existing row with "text" in it is the one to be rewritten.
  CDetailFields fields = backEnd->GetDetailFields().fields[CDetailsSettings::FIELDS_JOB];
  CDetailField note = fields.Lookup(u"x2");
  fields.Remove(u"x2");
  note.Type = DETAIL_TYPE_INTEGER;
  fields.Add(note);
  backEnd->HoldDetailFields(CDetailsSettings::FIELDS_JOB, fields);
  backEnd->SetJobExtra(u"x2", _variant_t(12L));
  // The dash in first place shows that "text" did not stay behind next to the 12.
  EXPECT_EQ(Extra("x2"), "-|12|-");
  EXPECT_EQ(long(_variant_t(Reread().GetValue(u"x2"))), 12);

  // Empty deletes the row.
  backEnd->SetJobExtra(u"x1", _variant_t());
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM JobExtras WHERE JobID=" + Job() + " AND FieldID='x1'"), "0");
  EXPECT_FALSE(Reread().Exists(u"x1"));
  // A global value is one column among others in the job's row, so emptying it writes NULL and the
  // row remains.
  backEnd->SetJobExtra(u"g1", _variant_t());
  EXPECT_EQ(Probe("SELECT `Js Grade` FROM JobDetails WHERE JobID=" + Job()), "NULL");
}

TEST_F(JobDetailsSqlTest, StatementsAndTransactionsOnlyWhereFieldsNeedThem) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  Define(true, false);
  // Taken before the first store, so both later readings are compared with the same start:
  // unchanged after the global value, one more after the extras.
  const int64_t begins = Status("Com_begin");
  backEnd->SetJobDetails(JobValues({{u"g1", _variant_t(u"A")}}));
  // With nothing but a global field there is one row to write, and a single statement needs no
  // transaction around it.
  EXPECT_EQ(Status("Com_begin"), begins);
  EXPECT_EQ(Probe("SELECT `Js Grade` FROM JobDetails WHERE JobID=" + Job()), "A");

  Define(false, true);
  backEnd->SetJobDetails(JobValues({{u"x1", _variant_t(5L)}}));
  EXPECT_EQ(Status("Com_begin"), begins + 1);
  // g1 is no longer defined at this point, so the store has no reason to touch its column and the
  // A from before must survive.
  EXPECT_EQ(Probe("SELECT `Js Grade` FROM JobDetails WHERE JobID=" + Job()), "A");
  EXPECT_EQ(Extra("x1"), "-|5|-");
}

TEST_F(JobDetailsSqlTest, ANewJobStoresTheDefaultValuesOfItsFields) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  // Open has already made a job; it is closed so that the field set below is given while no job is
  // open and the next NewDocument starts from it.
  backEnd->CloseDocument();
  CDetailFields fields;
  CDetailField count;
  count.ID = CObjectID(u"d1");
  count.Name = u"Count";
  count.Type = DETAIL_TYPE_INTEGER;
  // A default is held as text and converted by the field's type when it is stored: "9" arrives in
  // IntegerValue as 9.
  count.Value = u"9";
  fields.Add(count);
  backEnd->SetJobFieldSet(fields);
  ASSERT_TRUE(backEnd->NewDocument(CStringFromUtf8("Defaults " + CStringToUtf8(MakeRandomCode())).GetString(),
                                   0, CNewJobOptions(), false));
  EXPECT_EQ(Extra("d1"), "-|9|-");
}

TEST_F(JobDetailsSqlTest, AFailedStoreLeavesTheHeldValuesAndTheRows) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  Define(true, true);
  const CDetailValues before = JobValues({{u"g1", _variant_t(u"A")}, {u"x1", _variant_t(1L)}});
  // This store succeeds and is the state to return to: g1 is A and x1 is 1.
  backEnd->SetJobDetails(before);
  // The column and the first extra are written before the last extra is refused: all of it rolls
  // back.
  const CDetailValues failing =
      JobValues({{u"g1", _variant_t(u"B")}, {u"x1", _variant_t(2L)}, {u"x4", _variant_t(1e12)}});
  // 1e12 lies far above 2,147,483,647, the top of a signed 32-bit integer, which makes x4 the
  // value that fails.
  EXPECT_ANY_THROW(backEnd->SetJobDetails(failing));
  // x1 was on its way from 1 to 2. Finding 1 both here and in the row below shows that neither
  // side kept half of the failed store.
  EXPECT_EQ(long(_variant_t(backEnd->GetJobDetails().GetValue(u"x1"))), 1);
  EXPECT_EQ(JobValueText(backEnd->GetJobDetails().GetValue(u"g1")), CString(u"A"));
  EXPECT_EQ(Extra("x1"), "-|1|-");
}

}  // namespace

namespace {

// A job file's definitions, tag settings, job values and job tags become the new database job's
// own; the values follow their fields to the keys the database gave them.
TEST(JobDetailsImportTest, AnImportedJobFileKeepsItsDefinitionsDetailsAndTags) {
  VELMORA_REQUIRE_MARIADB(conn);
  velmora::test::TempDir dir;
  const CString path = CStringFromUtf8((dir / "import.voj").string());
  // The random text keeps the field name apart from those of other jobs and runs on the same
  // server.
  const std::string tag = CStringToUtf8(MakeRandomCode());
  {
    // The file is written in a block of its own and closed there, before the import opens it by
    // path.
    CTheDocumentVOJ file(nullptr);
    ASSERT_TRUE(file.NewDocument(path.GetString(), 0, CNewJobOptions(), false));
    CDetailsSettings record;
    CDetailField budget;
    budget.ID = CObjectID();
    budget.Name = CStringFromUtf8("Budget" + tag);
    budget.Type = DETAIL_TYPE_INTEGER;
    record.fields[CDetailsSettings::FIELDS_JOB].Add(budget);
    CDetailField grade;
    grade.ID = CObjectID();
    grade.Name = u"Grade";
    record.fields[CDetailsSettings::FIELDS_SUBJECTS].Add(grade);
    record.tags[CDetailsSettings::TAGS_SUBJECTS].entries[1].Text = u"SC";
    file.SetDetailsSettings(record);
    // The key is looked up by name in the settings the file holds after SetDetailsSettings; the
    // local budget was set up with an empty one.
    file.SetJobDetails(
        JobValues({{file.details.fields[CDetailsSettings::FIELDS_JOB].GetField(budget.Name).ID.GetString(),
                    _variant_t(12L)}}));
    file.SetJobTags(CTagSet{u"x", u"Y"});
    ASSERT_TRUE(file.SaveDocument());
    ASSERT_TRUE(file.CloseDocument());
  }
  SqlSubjectsJob job;
  // Attach, not Open: the import itself makes the job, so none may exist beforehand. The document
  // and the back end are therefore put together by hand, the back end first receiving the
  // document's pointer and then being set as its implementation.
  ASSERT_TRUE(job.Attach(conn));
  job.document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
  job.backEnd = std::make_shared<CTheDocumentSQL>(job.server, job.document.get());
  job.document->SetImpl(job.backEnd);
  ASSERT_TRUE(CJobTransfer::ImportJobFile(*job.backEnd, path, true));
  const std::string id = job.Job();
  // Numbering starts at 1 within each field set: the job's field (set 1) and the subjects' field
  // (set 3) both have 1.
  EXPECT_EQ(
      job.Probe("SELECT GROUP_CONCAT(CONCAT(FieldSet,':',Name,':',Sequence) ORDER BY FieldSet) FROM Fields "
                "WHERE JobID=" +
                id),
      "1:Budget" + tag + ":1,3:Grade:1");
  EXPECT_EQ(job.Probe("SELECT Code FROM AsTags WHERE JobID=" + id + " AND Type=3"), "SC");
  // Y sorts before x because the order goes by character code, 0x59 before 0x78; an order that
  // ignored case would give "x,Y".
  EXPECT_EQ(job.Probe("SELECT GROUP_CONCAT(Tag ORDER BY Tag) FROM JobTags WHERE JobID=" + id), "Y,x");
  const CDetailFields& fields = job.backEnd->GetDetailFields().fields[CDetailsSettings::FIELDS_JOB];
  ASSERT_TRUE(fields.HasField(CStringFromUtf8("Budget" + tag)));
  // The database's key, found by name. The value must now stand under this one, in the table as
  // well as in the held values.
  const CString key = fields.GetField(CStringFromUtf8("Budget" + tag)).ID;
  EXPECT_EQ(job.Probe("SELECT IntegerValue FROM JobExtras WHERE JobID=" + id + " AND FieldID='" +
                      CStringToUtf8(key) + "'"),
            "12");
  EXPECT_EQ(long(_variant_t(job.backEnd->GetJobDetails().GetValue(key))), 12);
  EXPECT_EQ(job.backEnd->GetJobTags(), (CTagSet{u"x", u"Y"}));
  job.Close();
}

}  // namespace
