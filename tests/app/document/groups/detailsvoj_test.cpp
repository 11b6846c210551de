// Details of a job file through the back end's operations, and the link-table streams with the
// clean-up of links to subjects the job does not hold.
#include "core/archive.h"
#include "groupjobs.h"

namespace {

using grouptest::VojGroupJob;

// Details, tags and link tables of a job file are checked on the back end itself, reached through
// Impl(). Each test gets its own job in a temporary folder, opened in SetUp and closed in
// TearDown. The first tests change values through the setters and look at the stored form, the
// copies held and the modified flag. The later ones write link tables to the job's storage, or
// plant links directly in its tables, and check what reading them back leaves.
class DetailsVojTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(job.Open()); }
  void TearDown() override { job.Close(); }
  CTheDocumentVOJ& Impl() { return *job.job; }

  VojGroupJob job;
};

TEST_F(DetailsVojTest, JobTagsAreSortedJoinedByTabsAndReadBackAsWritten) {
  struct Case {
    CTagSet tags;
    const char16_t* stored;
  } cases[] = {
      {{u"b", u"a"}, u"a\tb"},
      {{u"", u"b", u"a"}, u"a\tb"},
      {{u"x\ty", u"a"}, u"a\t\"x\ty\""},
      {{u"\"q", u"z"}, u"\"\"\"q\"\tz"},
      {{u"say \"hi\"", u"\""}, u"\"\"\"\"\tsay \"hi\""},
      {{}, u""},
  };
  // Tags are sorted, empty ones dropped and the rest joined by tabs. A tag is quoted when it holds
  // a tab or starts with a quote, and quotes inside it are then doubled: "q is stored as """q". A
  // quote further in needs nothing, so say "hi" stays as it is.
  for (const Case& c : cases) {
    Impl().SetModified(false);
    Impl().SetJobTags(c.tags);
    EXPECT_EQ(Impl().jobTags, c.stored);
    CTagSet expected = c.tags;
    // The empty tag is not stored, so it cannot come back and has to leave the expected set too.
    expected.erase(CString());
    EXPECT_EQ(Impl().GetJobTags(), expected) << CStringToUtf8(c.stored);
    // The flag was cleared before the call, so even setting an empty list of tags marks the job.
    EXPECT_TRUE(Impl().IsModified());
  }
}

TEST_F(DetailsVojTest, JobExtraMarksTheJobOnlyWhenTheValueChanges) {
  Impl().SetJobExtra(u"Photographer", _variant_t(u"Kim"));
  EXPECT_TRUE(Impl().IsModified());
  Impl().SetModified(false);
  // The same value a second time must leave the flag clear, while a different one sets it again.
  Impl().SetJobExtra(u"Photographer", _variant_t(u"Kim"));
  EXPECT_FALSE(Impl().IsModified());
  Impl().SetJobExtra(u"Photographer", _variant_t(u"Lee"));
  EXPECT_TRUE(Impl().IsModified());
  EXPECT_EQ(_variant_t(Impl().GetJobDetails().GetValue(u"Photographer")), _variant_t(u"Lee"));
}

TEST_F(DetailsVojTest, FieldSettersHoldCopiesWithNewIdentifiers) {
  CDetailFields fields;
  CDetailField field;
  field.Name = u"Teacher";
  fields.Add(field);
  field.Name = u"Room";
  // The first field was added without an identifier, the second carries its own; the two show when
  // a new one is made.
  field.ID = CObjectID(u"kept");
  fields.Add(field);
  Impl().SetFolderFieldSet(fields);
  const CDetailFields& held = Impl().GetDetailFields().fields[CDetailsSettings::FIELDS_FOLDERS];
  ASSERT_EQ(held.GetCount(), 2);
  // A new identifier of 22 characters is given where the field had none, and an existing one is
  // kept.
  EXPECT_EQ(held.GetAt(0).ID.GetLength(), 22);
  EXPECT_EQ(held.GetAt(1).ID, u"kept");
  // The identifier was given to the job's copy, so the caller's list still has none. Setting the
  // fields does not mark the job as modified either.
  EXPECT_TRUE(fields.GetAt(0).ID.IsEmpty());
  EXPECT_FALSE(Impl().IsModified());
}

TEST_F(DetailsVojTest, NewJobHoldsTheDefaultsAndTheyAreBuiltOnce) {
  const CDetailsSettings& defaults = GetDefaultDetailsSettings();
  // Two calls return the same object, so the defaults are built once and shared.
  EXPECT_EQ(&GetDefaultDetailsSettings(), &defaults);
  const CDetailsSettings& held = Impl().GetDetailFields();
  for (int set = 0; set < 5; ++set) {
    ASSERT_EQ(held.fields[set].GetCount(), defaults.fields[set].GetCount());
    for (int i = 0; i < held.fields[set].GetCount(); ++i) {
      EXPECT_EQ(held.fields[set].GetAt(i).Name, defaults.fields[set].GetAt(i).Name);
      // Names must match the defaults, while identifiers are required only to be present: the
      // job's copies may carry new ones.
      EXPECT_FALSE(held.fields[set].GetAt(i).ID.IsEmpty());
    }
  }
}

TEST_F(DetailsVojTest, ResetEmptiesTheDetailsAndTheRecordLists) {
  const CObjectID folder = Impl().AddFolderWithDetails(CString(), u"4B", CDetailValues());
  Impl().AddItemWithDetails(folder, u"Ann", CDetailValues());
  Impl().SetJobTags({u"a"});
  Impl().SetJobExtra(u"X", _variant_t(1L));
  Impl().ResetDetails();
  EXPECT_TRUE(Impl().GetAllFolders().empty());
  EXPECT_TRUE(Impl().GetAllItems().empty());
  EXPECT_TRUE(Impl().GetJobTags().empty());
  EXPECT_EQ(_variant_t(Impl().GetJobDetails().GetValue(u"X")).vt, VT_EMPTY);
  // After a reset the field sets are empty; the defaults a new job starts with do not come back.
  for (const CDetailFields& set : Impl().GetDetailFields().fields) EXPECT_EQ(set.GetCount(), 0);
  EXPECT_TRUE(Impl().GetAllMatches().empty());
}

// ----- link-table streams ------------------------------------------------------------------------

TEST_F(DetailsVojTest, EmptyLinkTableWritesNoStreamButRewritesAnExistingOne) {
  IStorage* root = Impl().GetStorage();
  CObjectLinksOneMany table;
  // An empty table does not create a stream that is not there.
  Impl().WriteLinksOneMany(root, u"@Links#Test", table);
  EXPECT_FALSE(Impl().ProbeStream(root, u"@Links#Test"));
  table.SetLink(CObjectID(u"a"), CObjectID(u"b"));
  Impl().WriteLinksOneMany(root, u"@Links#Test", table);
  ASSERT_TRUE(Impl().ProbeStream(root, u"@Links#Test"));
  // Once the stream exists an empty table has to be written over it; skipping the write would
  // leave the link from a to b in the file.
  Impl().WriteLinksOneMany(root, u"@Links#Test", CObjectLinksOneMany());
  CObjectLinksOneMany read;
  read.SetLink(CObjectID(u"stale"), CObjectID(u"x"));
  read.RemoveAll();
  Impl().ReadLinksOneMany(root, u"@Links#Test", read);
  EXPECT_TRUE(read.forward.empty());
  STATSTG stat{};
  CComPtr<IStream> stream = Impl().OpenStream(root, u"@Links#Test", false);
  ASSERT_TRUE(SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)));
  ArchiveMemory empty(64);
  WriteObjectLinksOneMany(empty, CObjectLinksOneMany());
  // The exact size shows that nothing of the longer table is left: two bytes of schema and then
  // the empty table, measured by writing one to memory.
  EXPECT_EQ(stat.cbSize.QuadPart, 2u + empty.GetSize());
}

TEST_F(DetailsVojTest, LinkStreamOfAnotherMajorVersionIsRefused) {
  IStorage* root = Impl().GetStorage();
  {
    CComPtr<IStream> stream = Impl().OpenStream(root, u"@Links#Test", true);
    ArchiveStream ar(stream);
    // The table after it is well formed, so the schema number alone has to cause the refusal.
    ar.WriteSchema(0x0200);
    WriteObjectLinksManyMany(ar, CObjectLinksManyMany());
  }
  CObjectLinksManyMany table;
  EXPECT_THROW(Impl().ReadLinksManyMany(root, u"@Links#Test", table), Archive::BadSchema);
}

TEST_F(DetailsVojTest, LinksOfSubjectsTheJobLacksGoWhenRead) {
  const CObjectID folder = Impl().AddFolderWithDetails(CString(), u"4B", CDetailValues());
  const CObjectID other = Impl().AddFolderWithDetails(CString(), u"4C", CDetailValues());
  const CObjectID held = Impl().AddItemWithDetails(folder, u"Ann", CDetailValues());
  Impl().AddItemFolder(held, other);
  Impl().AddItemRelationship(held, other);
  const CObjectID ghost(u"ghost");
  // The links of ghost are put straight into the three tables, since no such subject was ever
  // added. They point to folders that do exist, so the subject is the one missing end.
  Impl().subjectFolders.Add(ghost, other);
  Impl().subjectHome.SetLink(ghost, folder);
  Impl().subjectRelationships.Set(ghost, other);
  ASSERT_TRUE(Impl().SaveDocument());
  Impl().CloseDocument();
  // Opening is where the clean-up happens, so the job has to be saved, closed and read again
  // first.
  ASSERT_TRUE(Impl().OpenDocument(CString(job.file.u16string().c_str()), 0));
  EXPECT_TRUE(Impl().subjectFolders.GetValues(ghost).empty());
  EXPECT_TRUE(Impl().subjectHome.GetLink(ghost).IsEmpty());
  EXPECT_FALSE(Impl().subjectRelationships.Exists(ghost, other));
  // Ann's links in the same three tables must survive, which shows that the clean-up picks out
  // single subjects and does not empty a table.
  EXPECT_TRUE(Impl().subjectFolders.HasLink(held, other));
  EXPECT_EQ(Impl().subjectHome.GetLink(held), folder);
  EXPECT_TRUE(Impl().subjectRelationships.Exists(held, other));
}

}  // namespace
