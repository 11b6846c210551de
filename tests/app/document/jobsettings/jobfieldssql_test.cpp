// Detail field definitions and tag settings of a database job: inheritance by scope, the job's own
// rows numbered and pruned, wider scopes' rows left alone, and tag rows one per job and kind.
#include <gtest/gtest.h>

#include <stdexcept>

#include "../subjectssql/subjectssqlfixture.h"
#include "core/sql/mysql.h"
#include "document/detailsfieldsview.h"
#include "document/thedocumentsql.h"
#include "support/testsupport.h"

namespace {

CString FieldsViewText(const VARIANT& v) { return CString(static_cast<const WCHAR*>(_bstr_t(v))); }

// Tests insert rows over server or store through the back end, then compare the held definitions
// with the table as Rows prints it. Names carry a random tag, because global rows of the same
// server can appear in the held sets too.
class JobFieldsSqlTest : public ::testing::Test, protected SqlSubjectsJob {
 protected:
  // A job in a season of its own, so its inherited rows are the test's alone.
  bool OpenInSeason(const velmora::test::MariaDbConnection& found) {
    // Attaches without making a job, since the season has to exist before a job can be created in
    // it.
    if (!Attach(found)) return false;
    tag = CStringToUtf8(MakeRandomCode());
    server->Execute("INSERT INTO Seasons (Code) VALUES ('F" + tag + "')");
    // Read straight after the insert; a later insert over the same connection would replace the
    // number.
    season = std::to_string(server->LastInsertId());
    CNewJobOptions options;
    options[u"Season"] = _variant_t(long(std::stol(season)));
    return NewJob(CStringFromUtf8("Fields " + tag), options);
  }
  void Exec(const std::string& text) { server->Execute(text); }
  CString Name(const std::string& base) const { return CStringFromUtf8(base + tag); }
  // Gives a reference to what the back end holds at the moment. A test that compares with an
  // earlier state has to copy the set before it stores again.
  const CDetailFields& Held(int index) { return backEnd->GetDetailFields().fields[index]; }
  // Puts commas between columns and a semicolon after each row, so two rows look like "1,A;2,C;".
  // NULL is written out, and a query without rows gives an empty string.
  std::string Rows(const std::string& text) {
    std::string out;
    auto result = probe->Execute(text);
    while (result->Next()) {
      for (int c = 0; c < result->ColumnCount(); ++c) {
        sql::Value v;
        out +=
            (c ? "," : "") + (!result->GetValue(c, &v) || v.IsNull() ? std::string("NULL") : v.ToStdString());
      }
      out += ";";
    }
    return out;
  }
  // Takes the FieldSet number of the table, such as 3 for subjects, not the FIELDS_ index that
  // Held takes. Rows of the season have no place in the result, as it selects by job.
  std::string JobRows(int set) {
    return Rows("SELECT Sequence,Name FROM Fields WHERE JobID=" + Job() +
                " AND FieldSet=" + std::to_string(set) + " ORDER BY Sequence");
  }

  std::string tag, season;
};

// Leaves the key empty; the key is there once the set has been stored and read back.
CDetailField NewField(const CString& name, int32_t type = DETAIL_TYPE_TEXT) {
  CDetailField field;
  field.ID = CObjectID();
  field.Name = name;
  field.Type = type;
  return field;
}

// Follows one name through two scopes: the job's "class" replaces the season's "Class", so names
// match without regard to case.
TEST_F(JobFieldsSqlTest, NarrowerScopesReplaceByNameAndOddCodesReadAsZero) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(OpenInSeason(conn));
  // Type 9 is out of range, code 10 is used by both Class and Height, and code 12 on Odd is the
  // one that reads as zero.
  Exec("INSERT INTO Fields (SeasonID,FieldSet,Sequence,Name,Type,Special,Value) VALUES (" + season +
       ",3,1,'Class" + tag + "',9,10,'7A'),(" + season + ",3,2,'Height" + tag + "',0,10,NULL),(" + season +
       ",3,3,'Odd" + tag + "',2,12,NULL)");
  Exec("INSERT INTO Fields (JobID,FieldSet,Sequence,Name,Type) VALUES (" + Job() + ",3,1,'class" + tag +
       "',1)");
  // Drops the definitions held so far, so that the next Held reads the rows inserted behind the
  // back end's back.
  backEnd->ResetJobState();
  const CDetailFields& fields = Held(CDetailsSettings::FIELDS_SUBJECTS);
  std::vector<CDetailField> mine;
  for (int i = 0; i < fields.GetCount(); ++i)
    if (CStringToUtf8(fields.GetAt(i).Name).find(tag) != std::string::npos) mine.push_back(fields.GetAt(i));
  // Three, not four: Class and class count once. The replacement stands last, after the season's
  // Height and Odd, and does not take over the place of the field it replaced.
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0].Name, Name("Height"));
  // Its code was taken when it was read, though the definition that held it went later.
  EXPECT_EQ(mine[0].Special, 0);
  // Scope 1 marks a field that came from the season, scope 2 one of the job's own.
  EXPECT_EQ(mine[0].Scope, 1);
  EXPECT_EQ(mine[1].Name, Name("Odd"));
  EXPECT_EQ(mine[1].Special, 0);
  EXPECT_EQ(mine[1].Type, DETAIL_TYPE_NUMBER);
  EXPECT_EQ(mine[2].Name, Name("class"));
  EXPECT_EQ(mine[2].Scope, 2);
  EXPECT_EQ(mine[2].Type, DETAIL_TYPE_INTEGER);
  EXPECT_FALSE(mine[2].ID.IsEmpty());

  // A type out of range reads as text.
  Exec("DELETE FROM Fields WHERE JobID=" + Job());
  backEnd->ResetJobState();
  EXPECT_EQ(Held(CDetailsSettings::FIELDS_SUBJECTS).GetField(Name("Class")).Type, DETAIL_TYPE_TEXT);
  // With the job's row gone the season's Class shows through again. It comes first by sequence and
  // so keeps code 10, which Height then cannot have.
  EXPECT_EQ(Held(CDetailsSettings::FIELDS_SUBJECTS).GetField(Name("Class")).Special, 10);
  EXPECT_EQ(Held(CDetailsSettings::FIELDS_SUBJECTS).GetField(Name("Class")).Value, CString(u"7A"));
}

// Subjects and families alike: the job's rows are numbered in list order and those the list lost
// are deleted; the season's row in the list and a global definition are not written.
TEST_F(JobFieldsSqlTest, StoringNumbersTheJobsRowsAndLeavesWiderScopesAlone) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(OpenInSeason(conn));
  // Sequence 5 lies outside the 1 to 3 the job's rows will get, so an accidental renumbering of
  // the season's row would show.
  Exec("INSERT INTO Fields (SeasonID,FieldSet,Sequence,Name) VALUES (" + season + ",3,5,'Season" + tag +
       "'),(" + season + ",5,5,'Season" + tag + "')");
  backEnd->ResetJobState();
  // Ties together the held index, the table's FieldSet number and the store method; the pointer to
  // member lets both kinds run through the same steps.
  struct Case {
    int index;
    int set;
    void (CTheDocumentSQL::*store)(const CDetailFields&);
  };
  for (const Case& c : {Case{CDetailsSettings::FIELDS_SUBJECTS, 3, &CTheDocumentSQL::SetSubjectFieldSet},
                        Case{CDetailsSettings::FIELDS_FAMILIES, 5, &CTheDocumentSQL::SetFamilyFieldSet}}) {
    SCOPED_TRACE(c.set);
    // A copy that already contains the inherited season field, so the store is handed a list of
    // mixed scopes.
    CDetailFields list = Held(c.index);
    ASSERT_TRUE(list.HasField(Name("Season")));
    for (const char* name : {"A", "B", "C"}) list.Add(NewField(Name(name)));
    CDetailField global = NewField(Name("Global"));
    global.Scope = 0;
    list.Add(global);
    (backEnd.get()->*c.store)(list);
    // The season's field stands first in the list yet uses up no number: A, B and C get 1, 2 and
    // 3.
    EXPECT_EQ(JobRows(c.set), "1,A" + tag + ";2,B" + tag + ";3,C" + tag + ";");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Fields WHERE Name='Global" + tag + "'"), "0;");
    // Copied now, because B is missing from the next list and its key could not be looked up
    // afterwards.
    const CString keyB = Held(c.index).GetField(Name("B")).ID;
    ASSERT_FALSE(keyB.IsEmpty());

    CDetailFields shorter;
    for (int i = 0; i < Held(c.index).GetCount(); ++i)
      if (Held(c.index).GetAt(i).Name != Name("B")) shorter.Add(Held(c.index).GetAt(i));
    // The name stays C; what changes is the type. Taking the field out and adding it again puts it
    // at the end, still behind A.
    CDetailField renamed = shorter.GetField(Name("C"));
    shorter.Remove(renamed.ID);
    renamed.Type = DETAIL_TYPE_INTEGER;
    shorter.Add(renamed);
    (backEnd.get()->*c.store)(shorter);
    // C moves from 3 to 2, so the removal of B leaves no gap in the numbers.
    EXPECT_EQ(JobRows(c.set), "1,A" + tag + ";2,C" + tag + ";");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Fields WHERE FieldID=" + CStringToUtf8(keyB)), "0;");
    EXPECT_EQ(Held(c.index).GetField(Name("C")).Type, DETAIL_TYPE_INTEGER);
    // The season's row keeps its place for every other job of the season.
    EXPECT_EQ(Rows("SELECT Sequence FROM Fields WHERE SeasonID=" + season +
                   " AND FieldSet=" + std::to_string(c.set)),
              "5;");
  }
}

TEST_F(JobFieldsSqlTest, AFailedStoreKeepsTheHeldSetAndNoJobIsRefused) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(OpenInSeason(conn));
  CDetailFields list;
  list.Add(NewField(Name("Kept")));
  backEnd->SetImageFieldSet(list);
  // A copy, as the comparison after the failed store needs the state from before it.
  const CDetailFields before = Held(CDetailsSettings::FIELDS_IMAGES);

  // The valid field Kept comes first and the one that is too long second, so an incomplete
  // rollback could leave a trace in the rows.
  CDetailFields failing = before;
  failing.Add(NewField(CString(std::u16string(100, u'n').c_str())));  // longer than the column
  EXPECT_ANY_THROW(backEnd->SetImageFieldSet(failing));
  EXPECT_TRUE(Held(CDetailsSettings::FIELDS_IMAGES) == before);
  EXPECT_EQ(JobRows(4), "1,Kept" + tag + ";");

  try {
    // Job number 0 stands for no job. ADD_FAILURE is needed because a call that simply returned
    // would otherwise let the test pass.
    backEnd->SaveDetailFields(list, 4, 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "CTheDocumentSQL::SaveDetailFields() - job not specified");
  }
}

TEST_F(JobFieldsSqlTest, TagSettingsAreOneRowPerKindAndAReloadKeepsEarlierTexts) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(OpenInSeason(conn));
  const std::string row = "SELECT Code,CodeMatching,CodeSorting,CodeFriendly FROM AsTags WHERE JobID=";
  CDetailTags tags;
  // Entries 1 to 4 fill Code, CodeMatching, CodeSorting and CodeFriendly in this order; IsNull on
  // entry 4 writes NULL.
  tags.entries[1].Text = u"code";
  tags.entries[2].Text = u"match";
  tags.entries[3].Text = u"sort";
  tags.entries[4].IsNull = 1;
  backEnd->SetFolderCodeTags(tags);
  tags.entries[2].Text = u"match2";
  backEnd->SetFolderCodeTags(tags);
  // A single row with match2 shows that the second store replaced the first row and did not add
  // another.
  EXPECT_EQ(Rows(row + Job() + " AND Type=2"), "code,match2,sort,NULL;");

  // A NULL column leaves what the entry held, also when the set is read again.
  backEnd->ResetJobState();
  // Entry 0 was not set above; after the reading it carries the text of the Code column.
  EXPECT_EQ(backEnd->GetDetailFields().tags[CDetailsSettings::TAGS_FOLDERS].entries[0].Text, CString(u"code"));
  Exec("UPDATE AsTags SET CodeSorting=NULL WHERE JobID=" + Job() + " AND Type=2");
  // Storing the unchanged folder fields serves to have the set read again, this time with
  // CodeSorting set to NULL directly in the table.
  backEnd->SetFolderFieldSet(Held(CDetailsSettings::FIELDS_FOLDERS));
  EXPECT_EQ(backEnd->GetDetailFields().tags[CDetailsSettings::TAGS_FOLDERS].entries[3].Text, CString(u"sort"));

  // Refused by the server (longer than the column): the held settings stay as stored.
  CDetailTags tooLong = tags;
  tooLong.entries[1].Text = CString(std::u16string(100, u'c').c_str());
  EXPECT_ANY_THROW(backEnd->SetFolderCodeTags(tooLong));
  EXPECT_EQ(backEnd->GetDetailFields().tags[CDetailsSettings::TAGS_FOLDERS].entries[1].Text, CString(u"code"));

  // Entries marked as null are still settings and make a row of four NULLs, whereas the default
  // CDetailTags stored further down removes the row.
  CDetailTags unset;
  for (CDetailTag& entry : unset.entries) entry.IsNull = 1;
  backEnd->SetImageCodeTags(unset);
  EXPECT_EQ(Rows(row + Job() + " AND Type=4"), "NULL,NULL,NULL,NULL;");
  backEnd->SetFolderCodeTags(CDetailTags());
  EXPECT_EQ(Rows(row + Job() + " AND Type=2"), "");
  EXPECT_TRUE(backEnd->GetDetailFields().tags[CDetailsSettings::TAGS_FOLDERS] == CDetailTags());
}

TEST(DetailFieldsViewTest, GlobalFieldsAreColumnsAndTheOthersRows) {
  CDetailFields fields;
  for (int i = 0; i < 4; ++i) {
    CDetailField field;
    field.ID = CObjectID(CString(std::u16string(1, char16_t(u'a' + i)).c_str()));
    field.Name = field.ID;
    // Even positions are global and odd ones belong to the job: a and c become columns, b and d
    // rows.
    field.Scope = i % 2 ? 2 : 0;
    fields.Add(field);
  }
  CDetailValues values;
  values.SetValue(u"c", _variant_t(u"C"));
  values.SetValue(u"d", _variant_t(4L));
  // With false the view keeps just the fields that have a value: c on the column side and d on the
  // row side.
  const CDetailFieldsView some(fields, values, false);
  ASSERT_EQ(some.GetCount(), 1);
  ASSERT_EQ(some.GetCount2(), 1);
  EXPECT_EQ(CString(some.GetAt(0).ID), CString(u"c"));
  EXPECT_EQ(FieldsViewText(some.GetValueAt(0)), CString(u"C"));
  EXPECT_EQ(long(_variant_t(some.GetValueAt2(0))), 4);
  // With true the fields without a value are listed as well, so a and b appear, and b answers
  // VT_EMPTY.
  const CDetailFieldsView all(fields, values, true);
  ASSERT_EQ(all.GetCount(), 2);
  ASSERT_EQ(all.GetCount2(), 2);
  EXPECT_EQ(CString(all.GetAt(0).ID), CString(u"a"));
  EXPECT_EQ(CString(all.GetAt2(0).ID), CString(u"b"));
  EXPECT_EQ(all.GetValueAt2(0).vt, VT_EMPTY);
}

}  // namespace
