// Group pages of a database job: the rows the writers leave, the loader's reading of rows written
// by hand, the caches against the database, and the subject lookup's statement.
#include <string>

#include "core/myexception.h"
#include "groupjobs.h"

namespace {

using grouptest::GroupEventLog;
using grouptest::Images;
using grouptest::Names;
using grouptest::Typed;

std::string Utf8(const CString& text) { return CStringToUtf8(text); }

// The fixture gives each test an opened SQL job and logs the document's events from SetUp on. The
// log therefore also holds what a test's own preparation fires, which is why tests that look at
// events clear events.kinds first.
class GroupsSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    ASSERT_TRUE(job.Open(found, "Groups"));
    job.document->AddSink(&events);
  }
  // GoogleTest runs TearDown even when SetUp stopped at a failed assertion, so the document may
  // still be null here.
  void TearDown() override {
    if (job.document) job.document->RemoveSink(&events);
  }
  CTheDocumentSQL& Impl() { return *job.backEnd; }
  std::string Probe(const std::string& text) { return job.Probe(text); }
  // Folds one column of a page's rows into a single string, so that one comparison covers values,
  // count and order. GROUP_CONCAT skips NULLs and gives NULL for no rows; the inner IFNULL keeps a
  // NULL visible as '-', the outer one turns "no rows" into "". The arguments are pasted in as
  // SQL, so order may name two columns.
  std::string Rows(const char* table, const CObjectID& page, const char* column, const char* order) {
    return Probe(std::string("SELECT IFNULL(GROUP_CONCAT(IFNULL(") + column + ",'-') ORDER BY " + order +
                 " SEPARATOR ','),'') FROM " + table + " WHERE GroupPageID=" + Utf8(page));
  }
  void Run(const std::string& text) { job.server->Execute(text); }
  CObjectID Folder(const char16_t* name, const CString& parent = CString()) {
    return Impl().AddFolderWithDetails(parent, name, CDetailValues());
  }
  CObjectID Add(const CString& folder = CString(), const CGroupDescription& description = {u"P", u""},
                const CGroupVersions& versions = {}, const CGroupImages& images = {}) {
    return Impl().AddGroup(folder, description, versions, CGroupCopies(), images);
  }

  SqlSubjectsJob job;
  // Members are destroyed in reverse order, so this log goes before job does; TearDown has to
  // unregister it while both still exist.
  GroupEventLog events;
};

TEST_F(GroupsSqlTest, EmptyVersionsStoreNoRowAndReadBackAsAnEmptyBase) {
  const CObjectID id = Add();
  EXPECT_EQ(Rows("GroupPageVersions", id, "Sequence", "Sequence"), "");
  // After the reset the versions have to come from the stored rows and not from what AddGroup left
  // in memory.
  Impl().ResetJobState();
  const CGroupVersions versions = Impl().GetGroupVersions(id);
  EXPECT_TRUE(versions.IsEmpty());
}

// Whatever formats the caller gives, a new page's versions take the job's default name format
// (NULL without one); SetGroupVersions stores each version's own.
TEST_F(GroupsSqlTest, NewPageVersionsTakeTheDefaultNameFormat) {
  CGroupVersions versions;
  versions.Base.PageLayout = CObjectID(u"layout");
  versions.Base.NameFormat = u"%B";
  CGroupVersion own;
  own.Code = u"A";
  own.NameFormat = u"%F";
  versions.AddVersion(own);
  const struct {
    const char* setting;
    const char* rows;
    // The setting carries its own SQL quotes because it is pasted into the statement; nullptr
    // means that no Settings row is written. "%L, %F,%L, %F" is two rows, base and version A, each
    // holding "%L, %F", joined by the comma of Rows.
    const char16_t* read;
  } cases[] = {{"'%L, %F'", "%L, %F,%L, %F", u"%L, %F"}, {nullptr, "-,-", u""}};
  for (const auto& c : cases) {
    if (c.setting)
      Run(std::string("INSERT INTO Settings (KeyName,TextValue) VALUES ('DefaultGroupNameFormat',") +
          c.setting + ") ON DUPLICATE KEY UPDATE TextValue=VALUES(TextValue)");
    const CObjectID id = Add(CString(), {u"P", u""}, versions);
    // Removed before anything is read back, so the format found below must have been stored with
    // the page. It also lets the second case start without a default.
    Run("DELETE FROM Settings WHERE KeyName='DefaultGroupNameFormat'");
    EXPECT_EQ(Rows("GroupPageVersions", id, "NameFormat", "Sequence"), c.rows);
    const CGroupVersions cached = Impl().GetGroupVersions(id);
    Impl().ResetJobState();
    const CGroupVersions read = Impl().GetGroupVersions(id);
    // One copy was read before the reset and one after it; the writer's cached answer and the
    // loader's answer must agree.
    for (const CGroupVersions* v : {&cached, &read}) {
      EXPECT_EQ(v->Base.NameFormat, c.read);
      ASSERT_EQ(v->GetCount(), 1);
      EXPECT_EQ(v->GetVersion(v->Order[0]).NameFormat, c.read);
      EXPECT_EQ(v->GetVersion(v->Order[0]).Code, u"A");
    }
    Impl().SetGroupVersions(id, versions);
    EXPECT_EQ(Rows("GroupPageVersions", id, "NameFormat", "Sequence"), "%B,%F");
  }
}

TEST_F(GroupsSqlTest, NewPageKeyIsKnownAtOnce) {
  const CObjectID id = Add();
  // No reset comes before these reads: the key in memory, the GroupPageKey column and the lookup
  // by key must agree straight after the insert.
  const CString key = Impl().GetGroupKey(id);
  EXPECT_EQ(key.GetLength(), 8);
  EXPECT_EQ(Probe("SELECT GroupPageKey FROM GroupPages WHERE GroupPageID=" + Utf8(id)), Utf8(key));
  EXPECT_EQ(Impl().FindGroupByKey(key), id);
}

TEST_F(GroupsSqlTest, ShorterImageListsDeleteTheSurplus) {
  const CObjectID a = job.AddImage(u"a"), b = job.AddImage(u"b"), c = job.AddImage(u"c");
  const CObjectID id = Add(CString(), {u"P", u""}, {}, Images({a, b, c}));
  EXPECT_EQ(Rows("GroupPageImages", id, "Sequence", "Sequence"), "1,2,3");
  // Going from three images to one must leave a single row. Comparing ImageID and not Sequence
  // shows that the row now holds c, which was third before, and not a, which was first.
  Impl().SetGroupImages(id, Images({c}));
  EXPECT_EQ(Rows("GroupPageImages", id, "ImageID", "Sequence"), Utf8(c));
  Impl().SetGroupImages(id, {});
  EXPECT_EQ(Rows("GroupPageImages", id, "Sequence", "Sequence"), "");
}

TEST_F(GroupsSqlTest, EqualNameRowsSendAndFireNothing) {
  const CObjectID id = Add();
  CGroupNames names = Names({{Typed(u"Ann"), CGroupNames::Name{}}});
  Impl().SetGroupNames(id, names);
  // This name differs from the default-built one above only in a text that its type 0 does not
  // use, so the two lists must count as equal.
  CGroupNames same = Names({{Typed(u"Ann"), CGroupNames::Name{0, u"other text", {}, {}, {}}}});
  events.kinds.clear();
  // The count is taken after the first write, so an unchanged number means that the second call
  // sent no statement at all, not even a read to compare with.
  const int64_t before = job.Executions();
  Impl().SetGroupNames(id, same);
  EXPECT_EQ(job.Executions(), before);
  EXPECT_TRUE(events.kinds.empty());
}

TEST_F(GroupsSqlTest, ShrinkingRowsDeletesTheirNamesAndThePageReadsAgain) {
  const CObjectID id = Add();
  Impl().SetGroupNames(id,
                       Names({{Typed(u"A1"), Typed(u"A2")}, {Typed(u"B1")}, {Typed(u"C1"), Typed(u"C2")}}));
  // Rows 2 and 3 disappear as a whole, while row 1 stays and loses only its second name. Both
  // tables are checked because a name left behind without its row would make the next read fail.
  Impl().SetGroupNames(id, Names({{Typed(u"A1")}}));
  EXPECT_EQ(Rows("GroupPageRows", id, "RowNumber", "RowNumber"), "1");
  EXPECT_EQ(Rows("GroupPageRowNames", id, "Text", "RowNumber,RowPosition"), "A1");
  Impl().ResetJobState();
  EXPECT_TRUE(GroupNamesEqual(Impl().GetGroupNames(id), Names({{Typed(u"A1")}})));
}

TEST_F(GroupsSqlTest, LoaderSkipsFarRowsAndPositionsAndFillsGaps) {
  const CObjectID id = Add();
  const std::string page = Utf8(id);
  // Stored row numbers and positions start at 1, while GetRow and GetName count from 0. Row 1 is
  // left out on purpose, row 100 lies too far out, and row 3 has an unknown type and no
  // description.
  Run("INSERT INTO GroupPageRows (GroupPageID,RowNumber,Type,Description) VALUES (" + page + ",2,1,'Back')," +
      "(" + page + ",100,0,'far'),(" + page + ",3,7,NULL)");
  Run("INSERT INTO GroupPageRowNames (GroupPageID,RowNumber,RowPosition,Type,Text) VALUES (" + page +
      ",2,3,1,'Cy'),(" + page + ",2,10000,1,'far'),(" + page + ",100,1,1,'far'),(" + page + ",3,1,9,'odd')");
  Run("UPDATE GroupPages SET CopiesFrom=7 WHERE GroupPageID=" + page);
  Impl().ResetJobState();
  const CGroupNames names = Impl().GetGroupNames(id);
  // Rows 2 and 3 were stored, so the missing row 1 is filled in as an empty one and the count is
  // 3. Row 100 is dropped together with its name.
  ASSERT_EQ(names.GetRowCount(), 3);
  EXPECT_EQ(names.GetRow(0).Description, u"");
  EXPECT_EQ(names.GetRow(0).Names.size(), 0u);
  EXPECT_EQ(names.GetRow(1).Description, u"Back");
  EXPECT_EQ(names.GetRow(1).Type, 1);
  // The only usable name of this row is at position 3, so positions 1 and 2 are filled with names
  // of type 0. Position 10000 is ignored and does not stretch the list.
  ASSERT_EQ(names.GetNameCount(1), 3);
  EXPECT_EQ(names.GetName(1, 0).Type, 0);
  EXPECT_EQ(names.GetName(1, 2).Text, u"Cy");
  EXPECT_EQ(names.GetRow(2).Type, 0);
  ASSERT_EQ(names.GetNameCount(2), 1);
  // The unknown type 9 reads as 0 and its text 'odd' is dropped with it; the unknown row type 7
  // and CopiesFrom 7 fall back to 0 as well.
  EXPECT_EQ(names.GetName(2, 0).Type, 0);
  EXPECT_EQ(names.GetName(2, 0).Text, u"");
  EXPECT_EQ(Impl().GetGroupCopies(id).CopiesFrom, 0);
}

TEST_F(GroupsSqlTest, NameWithoutItsRowFailsAndIsNotCached) {
  const CObjectID id = Add();
  const std::string page = Utf8(id);
  Run("INSERT INTO GroupPageRowNames (GroupPageID,RowNumber,RowPosition,Type,Text) VALUES (" + page +
      ",2,1,1,'lost')");
  Impl().ResetJobState();
  // The second attempt would succeed if the first had left a half-read page in the cache.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      Impl().GetGroupNames(id);
      ADD_FAILURE() << "read a page whose name has no row";
    } catch (const CMyException& e) {
      EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
    }
  }
  // Once the rows exist the page reads without a reset, so the failure itself was not remembered
  // either.
  Run("INSERT INTO GroupPageRows (GroupPageID,RowNumber,Type) VALUES (" + page + ",1,0),(" + page + ",2,0)");
  EXPECT_EQ(Impl().GetGroupNames(id).GetRowCount(), 2);
}

TEST_F(GroupsSqlTest, SubTypesAreBoundAndSelectExactlyTheirPages) {
  const CObjectID folder = Folder(u"4B");
  const CObjectID subject = Impl().AddItemWithDetails(folder, u"Ann", CDetailValues());
  const CObjectID quote = Add(folder, {u"", u"O'Brien"});
  // Pasted into a statement, the backslash, quote and comment marks would alter its meaning; as a
  // bound value the text matches just the page that carries it.
  const CObjectID slash = Add(folder, {u"", u"a\\' OR 1=1 -- "});
  const CObjectID plain = Add(folder, {u"", u""});
  // This page has no folder and does not name the subject, so it must not turn up in any case, not
  // even for the empty sub type that it shares with two others.
  const CObjectID other = Add(CString(), {u"", u""});
  // One page now holds '' while nulled keeps what the writer stores for an empty sub type; a
  // lookup for "" must return both.
  Run("UPDATE GroupPages SET SubType='' WHERE GroupPageID=" + Utf8(plain));
  const CObjectID nulled = Add(folder, {u"", u""});
  struct Case {
    CString subType;
    CIdList expected;
  } cases[] = {
      {u"O'Brien", {quote}},
      {u"a\\' OR 1=1 -- ", {slash}},
      {u"", {plain, nulled}},
      {u"none", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Impl().GetItemGroups(subject, c.subType), c.expected) << Utf8(c.subType);
  (void)other;
}

TEST_F(GroupsSqlTest, ItemGroupsAreDistinctAndOrderedBySubTypeSortAndId) {
  const CObjectID outer = Folder(u"School");
  const CObjectID inner = Folder(u"4B", outer);
  const CObjectID subject = Impl().AddItemWithDetails(inner, u"Ann", CDetailValues());
  const CObjectID outerPage = Add(outer, {u"", u""});
  const CObjectID innerPage = Add(inner, {u"", u""});
  const CObjectID named = Add(CString(), {u"", u"B"});
  const CObjectID alsoNamed = Add(inner, {u"", u"A"});
  // This page has no folder, so the subject reaches it only through its name rows.
  Impl().SetGroupNames(named, Names({{grouptest::Subject(subject)}}));
  // Named in the rows and also in the subject's folder: listed once, at its first place.
  Impl().SetGroupNames(innerPage, Names({{grouptest::Subject(subject)}}));
  // The empty sub type sorts before "A" and "A" before "B". Within the empty one innerPage leads
  // although it was added after outerPage, so the sort value is applied before the id. outerPage
  // is found through the parent folder.
  const CIdList expected{innerPage, outerPage, alsoNamed, named};
  EXPECT_EQ(Impl().GetItemGroupsAllTypes(subject), expected);
  EXPECT_TRUE(Impl().GetItemGroupsAllTypes(CString()).empty());
}

TEST_F(GroupsSqlTest, FolderLookupAnswersTheLowestIdAfterAnotherPagesFolderIsRead) {
  const CObjectID folder = Folder(u"4B");
  const CObjectID first = Add(folder);
  const CObjectID second = Add(folder);
  Impl().ResetJobState();
  // Reading the second page first makes its folder link the one known in memory; the lookup must
  // still answer the first page and not the one it happens to know.
  EXPECT_EQ(Impl().GetGroupFolder(second), folder);
  EXPECT_EQ(Impl().FindGroupForFolder(folder), first);
}

TEST_F(GroupsSqlTest, FailureInsideTheTransactionLeavesRowsCachesAndEvents) {
  const CObjectID a = job.AddImage(u"a"), b = job.AddImage(u"b");
  const CObjectID id = Add(CString(), {u"P", u""}, {}, Images({a}));
  events.kinds.clear();
  CGroupImages images = Images({b, a});
  // The overlong description sits on the second image, so whatever was already done for b in first
  // place has to be undone too. The checks below cover the rows, the page's cached images, the
  // reverse lookup from b and the events.
  images[1].Description = CString(std::u16string(300, u'x').c_str());
  EXPECT_ANY_THROW(Impl().SetGroupImages(id, images));
  EXPECT_EQ(Rows("GroupPageImages", id, "ImageID", "Sequence"), Utf8(a));
  EXPECT_EQ(Impl().GetGroupImages(id), Images({a}));
  EXPECT_EQ(Impl().GetImageGroups(b), CIdList{});
  EXPECT_TRUE(events.kinds.empty());
}

TEST_F(GroupsSqlTest, RemovedFolderLeavesThePageWithoutOne) {
  const CObjectID folder = Folder(u"4B");
  const CObjectID id = Add(folder);
  // Asking before the removal lets the folder link be cached, so the last two checks also show
  // that RemoveFolder leaves no remembered link behind.
  EXPECT_EQ(Impl().FindGroupForFolder(folder), id);
  Impl().RemoveFolder(folder);
  EXPECT_TRUE(Impl().GetGroupFolder(id).IsEmpty());
  EXPECT_TRUE(Impl().FindGroupForFolder(folder).IsEmpty());
}

}  // namespace
