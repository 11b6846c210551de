// Subjects of a database job: detail columns and extras, labels, keys, the caches and the
// transactions around their writes.
#include <gtest/gtest.h>

#include <random>

#include "core/eventbus.h"
#include "document/subjectevents.h"
#include "subjectssqlfixture.h"

namespace {

// Counts every event whatever its type, so a zero proves that a write was entirely silent.
class SubjectEventCount : public EventSink {
 public:
  void OnEvent(EventSource*, const Event&) override { ++count; }
  int count = 0;
};

// A global field is a column of the details table; any other is an extra.
CDetailField SubjField(const char16_t* id, const char16_t* name, int32_t type, int32_t scope = 2) {
  CDetailField field;
  field.ID = id;
  field.Name = name;
  field.Type = type;
  field.Scope = scope;
  return field;
}

class SubjectsSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    ASSERT_TRUE(job.Open(found, "Subjects"));
    // The column-stored fields are the global ones.
    job.server->Execute(
        "ALTER TABLE SubjectDetails ADD COLUMN IF NOT EXISTS `Zq``Odd` VARCHAR(64) NULL, ADD COLUMN IF NOT "
        "EXISTS "
        "ZqBorn DATETIME NULL, ADD COLUMN IF NOT EXISTS ZqCount INT NULL");
    // FT, FI and FD have scope 2 and live as rows in SubjectExtras. CO, CB and CC have scope 0 and
    // live in the columns added above, found by field name and not by ID. The backtick in one name
    // checks that identifiers are quoted.
    fields.Add(SubjField(u"FT", u"Nickname", DETAIL_TYPE_TEXT));
    fields.Add(SubjField(u"FI", u"Siblings", DETAIL_TYPE_INTEGER));
    fields.Add(SubjField(u"FD", u"Enrolled", DETAIL_TYPE_DATE));
    fields.Add(SubjField(u"CO", u"Zq`Odd", DETAIL_TYPE_TEXT, 0));
    fields.Add(SubjField(u"CB", u"ZqBorn", DETAIL_TYPE_DATE, 0));
    fields.Add(SubjField(u"CC", u"ZqCount", DETAIL_TYPE_INTEGER, 0));
    Impl().HoldDetailFields(CDetailsSettings::FIELDS_SUBJECTS, fields);
    job.document->AddSink(&events);
  }
  void TearDown() override {
    // The counter is declared after the job and so is destroyed before it. Leaving it registered
    // would give the document a dangling sink. There is no document if connecting failed.
    if (job.document) job.document->RemoveSink(&events);
  }

  CTheDocumentSQL& Impl() { return *job.backEnd; }
  // Drops every cache, as opening the job again would, and keeps the field definitions.
  void Reread() {
    Impl().ResetJobState();
    // SetUp handed these definitions over in memory only, so they are given again after the reset;
    // values of undefined fields would not be kept.
    Impl().HoldDetailFields(CDetailsSettings::FIELDS_SUBJECTS, fields);
  }
  std::string Extra(const CObjectID& subject, const char* field, const char* column) {
    return job.Probe(std::string("SELECT ") + column + " FROM SubjectExtras WHERE SubjectID=" +
                     CStringToUtf8(subject) + " AND FieldID='" + field + "'");
  }
  std::string ExtraRows(const CObjectID& subject) {
    return job.Probe("SELECT COUNT(*) FROM SubjectExtras WHERE SubjectID=" + CStringToUtf8(subject));
  }
  // The column text goes into the query as it is, so callers quote odd names themselves and may
  // pass expressions such as COUNT(*).
  std::string Column(const CObjectID& subject, const char* column) {
    return job.Probe(std::string("SELECT ") + column +
                     " FROM SubjectDetails WHERE SubjectID=" + CStringToUtf8(subject));
  }

  SqlSubjectsJob job;
  CDetailFields fields;
  SubjectEventCount events;
};

TEST_F(SubjectsSqlTest, ExtrasKeepOneValueColumnAndEmptyDeletesTheRow) {
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"Ada", CDetailValues());
  EXPECT_EQ(ExtraRows(s), "0") << "no values, no rows";
  EXPECT_EQ(Column(s, "COUNT(*)"), "0") << "no details row either";

  Impl().SetItemExtra(s, u"FT", _variant_t(u"Ace"));
  EXPECT_EQ(Extra(s, "FT", "TextValue"), "Ace");
  Impl().SetItemExtra(s, u"FI", _variant_t(long(3)));
  // CONCAT_WS skips NULL values, so a bare "3" proves that the other three columns are empty. Any
  // second value would show up behind a "|".
  EXPECT_EQ(Extra(s, "FI", "CONCAT_WS('|',TextValue,IntegerValue,FloatValue,DateValue)"), "3")
      << "an integer after a text leaves only IntegerValue";

  // VT_NULL keeps a row without value; it reads back as no value.
  _variant_t null;
  null.vt = VT_NULL;
  Impl().SetItemExtra(s, u"FT", null);
  EXPECT_EQ(Extra(s, "FT", "COUNT(*)"), "1");
  EXPECT_EQ(Extra(s, "FT", "TextValue"), "NULL");
  // A default variant is VT_EMPTY, which deletes the row, unlike the VT_NULL above, which keeps
  // it.
  Impl().SetItemExtra(s, u"FI", _variant_t());
  EXPECT_EQ(Extra(s, "FI", "COUNT(*)"), "0");
  Impl().SetItemExtra(s, u"FD", _variant_t(u""));
  Reread();
  EXPECT_FALSE(Impl().GetItemDetails(s).Exists(u"FT"));
  EXPECT_FALSE(Impl().GetItemDetails(s).Exists(u"FI"));
  EXPECT_EQ(Impl().GetItemExtra(s, u"FD").vt, VT_EMPTY) << "an empty text is no date";

  // Unknown fields and unchanged values write nothing and raise nothing.
  Impl().SetItemExtra(s, u"FT", _variant_t(u"Same"));
  events.count = 0;
  const int64_t before = job.Executions();
  Impl().SetItemExtra(s, u"FT", _variant_t(u"Same"));
  Impl().SetItemExtra(s, u"NOPE", _variant_t(u"v"));
  EXPECT_EQ(job.Executions(), before);
  EXPECT_EQ(events.count, 0);
}

TEST_F(SubjectsSqlTest, ColumnFieldsQuoteTheirNamesAndConvertDates) {
  CDetailValues values;
  values.SetValue(u"CO", _variant_t(u"odd"));
  values.SetValue(u"CB", _variant_t(u"2019-03-04"));
  // Spaces and a tab count as blank, so this value is treated like a missing one when the subject
  // is inserted.
  values.SetValue(u"FT", _variant_t(u"  \t"));
  values.SetValue(u"FI", _variant_t(long(7)));
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"Bo", values);
  EXPECT_EQ(Column(s, "`Zq``Odd`"), "odd");
  EXPECT_EQ(Column(s, "DATE_FORMAT(ZqBorn,'%Y-%m-%d')"), "2019-03-04");
  EXPECT_EQ(Extra(s, "FT", "COUNT(*)"), "0") << "blank text extras are not inserted";
  EXPECT_EQ(Extra(s, "FI", "IntegerValue"), "7");

  // Text that can't be read as a date empties the column without an error. An integer column
  // behaves differently: bad text makes the whole write throw, as the two failure tests rely on.
  Impl().SetItemExtra(s, u"CB", _variant_t(u"not a date"));
  EXPECT_EQ(Column(s, "ZqBorn"), "NULL");

  // A full write without some fields empties their columns and deletes their extras.
  CDetailValues only;
  only.SetValue(u"CC", _variant_t(long(12)));
  // Only CC is given, so the write sets that column, empties the CO column and removes the FI row,
  // which leaves no extras at all.
  Impl().SetItemDetails(s, only);
  EXPECT_EQ(Column(s, "`Zq``Odd`"), "NULL");
  EXPECT_EQ(Column(s, "ZqCount"), "12");
  EXPECT_EQ(ExtraRows(s), "0");
  Reread();
  EXPECT_EQ(long(_variant_t(Impl().GetItemExtra(s, u"CC"))), 12);
  EXPECT_FALSE(Impl().GetItemDetails(s).Exists(u"CO"));
}

TEST_F(SubjectsSqlTest, AFailingFullWriteKeepsDatabaseCacheAndListenersAsTheyWere) {
  CDetailValues values;
  values.SetValue(u"FT", _variant_t(u"kept"));
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"Cy", values);
  CDetailValues bad;
  bad.SetValue(u"FT", _variant_t(u"lost"));
  // This value makes the write fail, while FT beside it is valid. If the two were not written in
  // one transaction, "lost" could remain stored.
  bad.SetValue(u"CC", _variant_t(u"not a number"));
  events.count = 0;
  EXPECT_ANY_THROW(Impl().SetItemDetails(s, bad));
  EXPECT_EQ(events.count, 0);
  EXPECT_EQ(Extra(s, "FT", "TextValue"), "kept");
  // Read without a reset on purpose: the cached value must not have been changed ahead of the
  // failed write.
  EXPECT_EQ(CString(static_cast<const WCHAR*>(_bstr_t(Impl().GetItemExtra(s, u"FT")))), CString(u"kept"));
}

TEST_F(SubjectsSqlTest, AFailingInsertLeavesNoRowsAndNoEvent) {
  const CIdList before = Impl().GetAllItems();
  CDetailValues bad;
  bad.SetValue(u"FT", _variant_t(u"x"));
  bad.SetValue(u"CC", _variant_t(u"not a number"));
  events.count = 0;
  EXPECT_ANY_THROW(Impl().AddItemWithDetails(CString(), u"Never", bad));
  EXPECT_EQ(events.count, 0);
  EXPECT_EQ(Impl().GetAllItems(), before);
  // Limited to this job because the database can hold the rows of other jobs as well.
  EXPECT_EQ(job.Probe("SELECT COUNT(*) FROM Subjects WHERE JobID=" + std::to_string(Impl().GetJobID())),
            std::to_string(before.size()));
  // This count covers all jobs, so the label "Never" must not be stored by any other test that
  // uses the same database.
  EXPECT_EQ(job.Probe("SELECT COUNT(*) FROM SubjectLabels WHERE Label='Never'"), "0");
}

TEST_F(SubjectsSqlTest, RepeatReadsComeFromTheCaches) {
  const CObjectID a = Impl().AddItemWithDetails(CString(), u"Ann", CDetailValues());
  Reread();
  // The first round of reads, up to the baseline, fills the caches. The second round must then
  // cost no statement at all.
  EXPECT_EQ(Impl().FindItemsByLabel(u"Ann"), (CIdList{a}));
  EXPECT_EQ(Impl().GetItemName(a), CString(u"Ann"));
  Impl().GetAllItems();
  Impl().GetItemFolder(a);
  const int64_t before = job.Executions();
  // The label lookup ignores case, and the different spelling must still hit the entry loaded for
  // "Ann".
  EXPECT_EQ(Impl().FindItemsByLabel(u"aNN"), (CIdList{a}));
  EXPECT_EQ(Impl().GetItemName(a), CString(u"Ann"));
  // The key wasn't asked for in the first round, so it has to have been loaded together with other
  // data of the subject.
  EXPECT_EQ(Impl().GetItemKey(a).GetLength(), 8);
  Impl().GetAllItems();
  Impl().GetItemFolder(a);
  EXPECT_EQ(job.Executions(), before);
  EXPECT_TRUE(Impl().FindItemsByLabel(CString()).empty());

  // A subject just added is known to belong to no family.
  const CObjectID added = Impl().AddItemWithDetails(CString(), u"Cal", CDetailValues());
  const int64_t afterAdd = job.Executions();
  EXPECT_TRUE(Impl().GetItemFamilies(added).empty());
  EXPECT_TRUE(Impl().GetItemFamily(added).IsEmpty());
  EXPECT_EQ(job.Executions(), afterAdd);

  // A new subject joins a loaded label; a label write moves it.
  const CObjectID b = Impl().AddItemWithDetails(CString(), u"ann", CDetailValues());
  EXPECT_EQ(Impl().FindItemsByLabel(u"Ann"), (CIdList{a, b}));
  // Setting a label replaces the old one, so the subject leaves the cached list for "Ann" and
  // keeps a single label row, as the count below checks.
  Impl().SetItemLabels(a, u"Bea");
  EXPECT_EQ(Impl().FindItemsByLabel(u"Ann"), (CIdList{b}));
  EXPECT_EQ(job.Probe("SELECT COUNT(*) FROM SubjectLabels WHERE SubjectID=" + CStringToUtf8(a)), "1");
}

TEST_F(SubjectsSqlTest, IdsOrderByValueBeforeText) {
  const std::string jobId = std::to_string(Impl().GetJobID());
  // Eight digits before nine, though "1..." sorts first as text; a fresh range per run.
  const unsigned run = std::random_device()() % 1000000u;
  // The run number is at most 999999, so the short ids end at 99999999 and keep eight digits. With
  // run 7 the ids are 90000070, 90000079 and 100000007. They are inserted in descending order, so
  // insertion order can't pass for sorting.
  const std::string small = std::to_string(90000000u + run * 10u), longer = std::to_string(100000000u + run);
  const std::string smaller = std::to_string(90000000u + run * 10u + 9u);
  for (const std::string& id : {longer, smaller, small})
    job.server->Execute("INSERT INTO Subjects (SubjectID,JobID,SubjectKey) VALUES (" + id + "," + jobId +
                        ",'K" + id + "')");
  // The rows were inserted past the back end, whose caches know nothing of them until they are
  // dropped.
  Reread();
  EXPECT_EQ(Impl().GetAllItems(),
            (CIdList{CStringFromUtf8(small), CStringFromUtf8(smaller), CStringFromUtf8(longer)}));
}

TEST_F(SubjectsSqlTest, GidsAndKeysAreStoredAndFound) {
  const CObjectID s = Impl().AddNewItem(CString(), 1);
  const CStringA gid = Impl().GetItemGID(s);
  EXPECT_EQ(gid.GetLength(), 22);
  EXPECT_EQ(job.Probe("SELECT SubjectGID FROM Subjects WHERE SubjectID=" + CStringToUtf8(s)),
            std::string(gid));
  Reread();
  // After the reset the id must be read back from its row; one generated anew would differ.
  EXPECT_EQ(Impl().GetItemGID(s), gid);
  EXPECT_EQ(Impl().FindItemByGID(gid), s);
  EXPECT_FALSE(Impl().GetItemFlag(s)) << "the flag is not stored";
  const CString key = Impl().GetItemKey(s);
  events.count = 0;
  // Without a key argument the call makes a new key itself and returns it. Listeners are not told,
  // and the new key can be looked up at once, inside this job and across jobs.
  const CString renewed = Impl().SetItemKey(s);
  EXPECT_NE(renewed, key);
  EXPECT_EQ(events.count, 0);
  EXPECT_EQ(Impl().FindItemByKey(renewed), s);
  EXPECT_EQ(Impl().FindItemByKeyInAnyJob(renewed), s);
  EXPECT_EQ(Impl().GetItemJobID(s), Impl().GetJobID());
}

TEST_F(SubjectsSqlTest, HeightSettingsDeleteTheirEmptyKeys) {
  Impl().SetHeightSettings(HeightSettings{u'A', u"4'", u'K', u"6'"});
  const std::string rows =
      "SELECT COUNT(*) FROM JobSettings WHERE JobID=" + std::to_string(Impl().GetJobID());
  EXPECT_EQ(job.Probe(rows), "4");
  // Each setting is a row of its own, so two codes and two heights gave four. The zero code and
  // the empty height delete theirs, leaving two.
  Impl().SetHeightSettings(HeightSettings{u'A', u"4'", 0, CString()});
  EXPECT_EQ(job.Probe(rows), "2");
  const HeightSettings read = Impl().GetHeightSettings();
  EXPECT_EQ(read.heightCode1, u'A');
  EXPECT_EQ(read.heightCode2, 0);
  EXPECT_TRUE(read.height2.IsEmpty());
}

TEST_F(SubjectsSqlTest, TwoConnectionsSeeEachOthersCommits) {
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"Shared", CDetailValues());
  CTheDocument otherDocument(DOCUMENT_TYPE_NONE);
  // The second back end works on the probe connection, so the two share neither a session nor a
  // cache, like two workstations on one job.
  auto other = std::make_shared<CTheDocumentSQL>(job.probe, &otherDocument);
  otherDocument.SetImpl(other);
  ASSERT_TRUE(other->OpenJobById(Impl().GetJobID(), 0));
  EXPECT_EQ(other->GetAllItems(), (CIdList{s}));
  other->SetItemLabels(s, u"Renamed");
  // Needed because the first back end gets no notice of the other's write and could still answer
  // "Shared" from its cache.
  Reread();
  EXPECT_EQ(Impl().GetItemName(s), CString(u"Renamed"));
}

TEST_F(SubjectsSqlTest, MainAndExtraFoldersOfSubjects) {
  auto folderRow = [&] {
    job.server->Execute("INSERT INTO Folders (JobID,Name) VALUES (" + std::to_string(Impl().GetJobID()) +
                        ",'F')");
    // The last insert id belongs to a connection. This works because the insert above ran on the
    // same connection that the back end uses.
    return CObjectID(Impl().GetLastInsertIdText());
  };
  const CObjectID a = folderRow(), b = folderRow();
  const CObjectID loose = Impl().AddItemWithDetails(CString(), u"Loose", CDetailValues());
  const CObjectID s = Impl().AddItemWithDetails(a, u"Filed", CDetailValues());
  EXPECT_EQ(Impl().GetItemsInFolder(CString()), (CIdList{loose}));
  EXPECT_EQ(Impl().GetItemsWithoutFolder(), (CIdList{loose}));
  // Folder a is the main folder of this subject and has no row in SubjectFolders. Adding b twice
  // must leave one row there, which is why the count below is 1.
  Impl().AddItemFolder(s, b);
  Impl().AddItemFolder(s, b);
  Impl().AddItemFolder(loose, a);
  EXPECT_EQ(job.Probe("SELECT COUNT(*) FROM SubjectFolders WHERE SubjectID=" + CStringToUtf8(s)), "1");
  // GetItemFolderList gives the main folder followed by the extra ones, while GetItemFolders gives
  // the extra ones alone. HasItemFolders also accepts the main folder.
  EXPECT_EQ(Impl().GetItemFolderList(s), (CIdList{a, b}));
  EXPECT_EQ(Impl().GetItemFolders(s), (CIdList{b}));
  EXPECT_TRUE(Impl().HasItemFolders(s, a));
  EXPECT_EQ(Impl().GetFolderItems(a), (CIdList{loose, s}));
  // The new main folder is already an extra folder of this subject. The list must still name b
  // once, and a keeps only the subject that has it as an extra folder.
  Impl().SetItemFolder(s, b);
  EXPECT_EQ(Impl().GetFolderItems(a), (CIdList{loose}));
  EXPECT_EQ(Impl().GetItemFolderList(s), (CIdList{b}));
  Impl().SetItemRelationship(s, a, u"Coach");
  // The relationship exists with an empty text afterwards, so HasItemRelationship and not the text
  // tells whether there is one.
  Impl().AddItemRelationship(s, a);
  EXPECT_TRUE(Impl().HasItemRelationship(s, a));
  EXPECT_TRUE(Impl().GetItemRelationship(s, a).IsEmpty()) << "adding again clears the text";
  EXPECT_FALSE(Impl().HasItemRelationship(s, b));
}

}  // namespace

namespace {

TEST_F(SubjectsSqlTest, TheFieldDefinitionNotTheTableDecidesColumnOrExtra) {
  // A job field named like a column of the details table is still an extra, as for job details.
  CDetailFields jobFields;
  // Scope 2 makes this an extra although its name matches a real column. The value must land in
  // SubjectExtras under JX, and no details row may appear.
  jobFields.Add(SubjField(u"JX", u"ZqCount", DETAIL_TYPE_INTEGER));
  Impl().HoldDetailFields(CDetailsSettings::FIELDS_SUBJECTS, jobFields);
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"Ada", CDetailValues());
  Impl().SetItemExtra(s, u"JX", _variant_t(long(5)));
  EXPECT_EQ(Extra(s, "JX", "IntegerValue"), "5");
  EXPECT_EQ(Column(s, "COUNT(*)"), "0");
  // Drops what is cached for this subject, so that the value is read back from the extras row.
  Impl().InvalidateItem(s);
  EXPECT_EQ(_variant_t(Impl().GetItemDetails(s).GetValue(u"JX")), _variant_t(long(5)));
}

TEST_F(SubjectsSqlTest, KeptStatementsFollowAChangeOfTheFieldSet) {
  const CObjectID s = Impl().AddItemWithDetails(CString(), u"Ada", CDetailValues());
  CDetailValues first;
  first.SetValue(u"CO", _variant_t(u"odd"));
  first.SetValue(u"CC", _variant_t(long(4)));
  // Writes once with the first field set, so that statements built for its columns exist before
  // the set changes.
  Impl().SetItemDetails(s, first);
  EXPECT_EQ(Column(s, "`Zq``Odd`"), "odd");
  EXPECT_EQ(Column(s, "ZqCount"), "4");

  // The same columns in another order, and one field gone: writes and reads follow the new set.
  CDetailFields changed;
  // CC now comes before CO, and CB is gone. Values bound by position to a statement kept from the
  // old set would end up in the wrong columns.
  changed.Add(SubjField(u"CC", u"ZqCount", DETAIL_TYPE_INTEGER, 0));
  changed.Add(SubjField(u"CO", u"Zq`Odd", DETAIL_TYPE_TEXT, 0));
  changed.Add(SubjField(u"FT", u"Nickname", DETAIL_TYPE_TEXT));
  Impl().HoldDetailFields(CDetailsSettings::FIELDS_SUBJECTS, changed);
  CDetailValues second;
  second.SetValue(u"CO", _variant_t(u"new"));
  second.SetValue(u"CC", _variant_t(long(7)));
  second.SetValue(u"FT", _variant_t(u"Ace"));
  Impl().SetItemDetails(s, second);
  EXPECT_EQ(Column(s, "`Zq``Odd`"), "new");
  EXPECT_EQ(Column(s, "ZqCount"), "7");
  // Writing a single field has to follow the new set as well, not just the full write above.
  Impl().SetItemExtra(s, u"CC", _variant_t(long(8)));
  EXPECT_EQ(Column(s, "ZqCount"), "8");
  Impl().InvalidateItem(s);
  const CDetailValues read = Impl().GetItemDetails(s);
  EXPECT_EQ(_variant_t(read.GetValue(u"CO")), _variant_t(u"new"));
  EXPECT_EQ(_variant_t(read.GetValue(u"CC")), _variant_t(long(8)));
  EXPECT_EQ(_variant_t(read.GetValue(u"FT")), _variant_t(u"Ace"));
}

}  // namespace
