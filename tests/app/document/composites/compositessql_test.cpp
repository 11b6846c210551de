// Composites of a database job: the rows the writers leave, the loader's reading of rows written
// by hand, the record cache, a composite's subjects, a subject's composites, tweaks and the
// arrangement cache.
#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <vector>

#include "../subjectssql/subjectssqlfixture.h"
#include "compositelayouts.h"
#include "document/composites/compositestoredtext.h"
#include "document/documentdetailssql.h"

namespace {

using comptest::Frame;
using comptest::MakeLayout;

class CompositeSqlEventLog : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const CompositeEvent*>(&event)) kinds.emplace_back(typeid(event));
  }
  std::vector<std::type_index> kinds;
};

std::string Utf8(const CString& text) { return CStringToUtf8(text); }

CComposite Version(const char16_t* code) {
  CComposite version;
  version.Code = code;
  version.PageLayout = u"Layout";
  return version;
}

class CompositesSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    ASSERT_TRUE(job.Open(found, "Composites"));
    job.document->AddSink(&events);
  }
  void TearDown() override {
    if (job.document) job.document->RemoveSink(&events);
  }

  CTheDocumentSQL& Impl() { return *job.backEnd; }
  std::string Probe(const std::string& text) { return job.Probe(text); }
  std::string Rows(const char* table, const CObjectID& page, const char* column) {
    return Probe(std::string("SELECT IFNULL(GROUP_CONCAT(IFNULL(") + column + ",'-') ORDER BY " + column +
                 " SEPARATOR ','),'') FROM " + table + " WHERE CompositePageID=" + Utf8(page));
  }
  CObjectID Add(const CompositeItemLists& items = {}, const CCompositeVersions& versions = {},
                const CCompositeDescription& description = {u"Class", u""}) {
    return Impl().AddComposite(description, items, versions);
  }
  CObjectID Folder(const char16_t* name, const CString& parent = CString()) {
    return Impl().AddFolderWithDetails(parent, name, CDetailValues());
  }
  CObjectID Subject(const CString& folder, const char16_t* label) {
    return Impl().AddItemWithDetails(folder, label, CDetailValues());
  }
  void Run(const std::string& text) { job.server->Execute(text); }

  SqlSubjectsJob job;
  CompositeSqlEventLog events;
};

// ----- writing ---------------------------------------------------------------------------------

TEST_F(CompositesSqlTest, VersionRowsFollowContentAndKeys) {
  const CObjectID none = Add();
  EXPECT_EQ(Rows("CompositePageVersions", none, "Sequence"), "");

  CCompositeVersions oneKey;
  oneKey.AddVersion(u"K1", Version(u"Blue"));
  const CObjectID page = Add({}, oneKey);
  EXPECT_EQ(Rows("CompositePageVersions", page, "Sequence"), "0,1");
  EXPECT_EQ(
      Probe("SELECT IFNULL(Code,'NULL') FROM CompositePageVersions WHERE Sequence=0 AND CompositePageID=" +
            Utf8(page)),
      "NULL");

  // Two keyed versions with content, the main one without: rows 1 and 2, nothing else.
  CCompositeVersions two;
  two.AddVersion(u"K2", Version(u"Red"));
  two.AddVersion(u"it's", Version(u"Green"));
  Impl().SetCompositeVersions(page, two);
  EXPECT_EQ(Rows("CompositePageVersions", page, "Sequence"), "1,2");
  EXPECT_EQ(Probe("SELECT GROUP_CONCAT(VersionKey ORDER BY Sequence) FROM CompositePageVersions WHERE "
                  "CompositePageID=" +
                  Utf8(page)),
            "K2,it's");

  // Keys are data: quotes and backslashes keep exactly their own rows.
  CCompositeVersions odd;
  odd.AddVersion(u"it's", Version(u"Green"));
  odd.AddVersion(u"a\\", Version(u"Grey"));
  odd.AddVersion(u"') OR ('1'='1", Version(u"Pink"));
  Impl().SetCompositeVersions(page, odd);
  EXPECT_EQ(
      Probe("SELECT GROUP_CONCAT(VersionKey ORDER BY Sequence SEPARATOR '|') FROM CompositePageVersions "
            "WHERE CompositePageID=" +
            Utf8(page)),
      "it's|a\\|') OR ('1'='1");

  Impl().SetCompositeVersions(page, CCompositeVersions());
  EXPECT_EQ(Rows("CompositePageVersions", page, "Sequence"), "");
  EXPECT_EQ(Rows("CompositePageVersions", none, "Sequence"), "");
  Impl().ResetJobState();
  EXPECT_TRUE(Impl().GetCompositeVersions(page).versions.isEmpty());
}

TEST_F(CompositesSqlTest, ItemRowsAndCopiesOverrides) {
  const CObjectID folder = Folder(u"4B");
  const CObjectID subject = Subject(folder, u"Ann");
  CompositeItemLists items;
  items.IncludedFolders.push_back(CObjectID());
  items.ExcludedFolders.push_back(folder);
  items.IncludedSubjects.push_back(subject);
  items.FoldersWithoutCopies.Add(folder);
  items.SubjectsWithoutCopies.Add(subject);
  items.Labels.SetLabel(subject, u"Front row");
  items.CopiesFromOrder = true;
  items.ExtraCopies = -3;
  const CObjectID page = Add(items);
  EXPECT_EQ(
      Probe("SELECT GROUP_CONCAT(CONCAT_WS(':',AllFolders,IFNULL(FolderID,'-'),AllSubjects,"
            "IFNULL(SubjectID,'-'),Exclude) ORDER BY Exclude,AllFolders DESC,SubjectID SEPARATOR ' ') FROM "
            "CompositePageObjects WHERE CompositePageID=" +
            Utf8(page)),
      "1:-:0:-:0 0:-:0:" + Utf8(subject) + ":0 0:" + Utf8(folder) + ":0:-:1");
  EXPECT_EQ(Rows("CompositePageCopiesOverrides", page, "Copies"), "0,0");
  EXPECT_EQ(Probe("SELECT CONCAT(CopiesFromOrder,ExtraCopies) FROM CompositePages WHERE CompositePageID=" +
                  Utf8(page)),
            "1-3");

  Impl().ResetJobState();
  const CompositeItemLists read = Impl().GetCompositeItems(page);
  EXPECT_EQ(read.IncludedFolders, std::vector<CObjectID>{CObjectID()});
  EXPECT_EQ(read.ExcludedFolders, std::vector<CObjectID>{folder});
  EXPECT_EQ(read.IncludedSubjects, std::vector<CObjectID>{subject});
  EXPECT_EQ(read.FoldersWithoutCopies.Get().count(folder), 1u);
  EXPECT_EQ(read.SubjectsWithoutCopies.Get().count(subject), 1u);
  EXPECT_EQ(read.Labels.GetMap().at(subject), CString(u"Front row"));
  EXPECT_TRUE(read.CopiesFromOrder);
  EXPECT_EQ(read.ExtraCopies, -3);

  // Writing again replaces every row.
  events.kinds.clear();
  Impl().SetCompositeItems(page, CompositeItemLists());
  EXPECT_EQ(Rows("CompositePageObjects", page, "Exclude"), "");
  EXPECT_EQ(Rows("CompositePageCopiesOverrides", page, "Copies"), "");
  EXPECT_EQ(Rows("CompositePageLabels", page, "Label"), "");
  EXPECT_EQ(events.kinds, (std::vector<std::type_index>{typeid(CompositeChangedEvent),
                                                        typeid(CompositeItemsChangedEvent)}));
}

TEST_F(CompositesSqlTest, DescriptionsAreStoredAsTheColumnHoldsThem) {
  const CObjectID empty = Add({}, {}, {u"", u""});
  EXPECT_EQ(
      Probe("SELECT IFNULL(Description,'NULL') FROM CompositePages WHERE CompositePageID=" + Utf8(empty)),
      "NULL");
  const CObjectID set = Add();
  Impl().SetCompositeDescription(set, {u"", u""});
  EXPECT_EQ(Probe("SELECT IFNULL(Description,'NULL') FROM CompositePages WHERE CompositePageID=" + Utf8(set)),
            "");

  // A long description: the cache holds what the column holds, from either writer.
  CString longText;
  for (int i = 0; i < 300; ++i) longText += char16_t(u'a' + i % 26);
  const CObjectID added = Add({}, {}, {longText, u""});
  const CObjectID renamed = Add();
  Impl().SetCompositeDescription(renamed, {longText + u"\u00e9", u"Sub"});
  for (const CObjectID& page : {added, renamed})
    EXPECT_EQ(Impl().GetCompositeDescription(page).first, longText.Left(255));
  Impl().ResetJobState();
  for (const CObjectID& page : {added, renamed})
    EXPECT_EQ(Impl().GetCompositeDescription(page).first, longText.Left(255));
  EXPECT_TRUE(Impl().GetCompositeDescription(empty).first.IsEmpty());
  EXPECT_TRUE(Impl().GetCompositeDescription(set).first.IsEmpty());

  // Non-ASCII text round-trips as UTF-8.
  const CObjectID accented = Add({}, {}, {u"Kl\u00e4sse 5\u00e9 \u4e2d", u"Gro\u00df"});
  EXPECT_EQ(Probe("SELECT HEX(Description) FROM CompositePages WHERE CompositePageID=" + Utf8(accented)),
            "4B6CC3A47373652035C3A920E4B8AD");
  Impl().ResetJobState();
  EXPECT_EQ(Impl().GetCompositeDescription(accented),
            (CCompositeDescription{u"Kl\u00e4sse 5\u00e9 \u4e2d", u"Gro\u00df"}));
}

TEST_F(CompositesSqlTest, KeysAreKnownAtOnceAndFoundByTheDatabase) {
  const CObjectID page = Add();
  const CString made = Impl().GetCompositeKey(page);
  EXPECT_EQ(made.GetLength(), 8);
  EXPECT_EQ(Utf8(made),
            Probe("SELECT CompositePageKey FROM CompositePages WHERE CompositePageID=" + Utf8(page)));
  EXPECT_EQ(Impl().EnsureCompositeKey(page), made);

  events.kinds.clear();
  const CString key = Impl().SetCompositeKey(page);
  EXPECT_TRUE(events.kinds.empty());
  ASSERT_EQ(key.GetLength(), 8);
  for (char16_t c : key.GetStdString())
    EXPECT_NE(std::u16string(u"23456789ABCDEFGHJKLMNPQRSTUVWXYZ").find(c), std::u16string::npos);
  EXPECT_EQ(Impl().FindCompositeByKey(key), page);
  EXPECT_EQ(Impl().GetCompositeKey(page), key);
  EXPECT_TRUE(Impl().FindCompositeByKey(u"ZZZZZZZZ").IsEmpty());
}

TEST_F(CompositesSqlTest, AFailedWriteLeavesNoRowNoCacheChangeAndNoEvent) {
  const CObjectID folder = Folder(u"1A");
  CompositeItemLists items;
  items.IncludedFolders.push_back(folder);
  const CObjectID page = Add(items);
  const std::vector<CObjectID> before = Impl().GetAllComposites();
  const std::string pages =
      Probe("SELECT COUNT(*) FROM CompositePages WHERE JobID=" + std::to_string(Impl().GetJobID()));
  events.kinds.clear();

  // A subject that does not exist fails its row after the page row was written.
  CompositeItemLists broken;
  broken.IncludedSubjects.push_back(CObjectID(u"2147483000"));
  EXPECT_ANY_THROW(Add(broken));
  EXPECT_ANY_THROW(Impl().SetCompositeItems(page, broken));
  EXPECT_TRUE(events.kinds.empty());
  EXPECT_EQ(Probe("SELECT COUNT(*) FROM CompositePages WHERE JobID=" + std::to_string(Impl().GetJobID())),
            pages);
  EXPECT_EQ(Impl().GetAllComposites(), before);
  EXPECT_EQ(Impl().GetCompositeItems(page).IncludedFolders, std::vector<CObjectID>{folder});
  EXPECT_EQ(Rows("CompositePageObjects", page, "FolderID"), Utf8(folder));
}

TEST_F(CompositesSqlTest, IdListAndRemoval) {
  const CObjectID a = Add();
  EXPECT_EQ(Impl().GetAllComposites(), std::vector<CObjectID>{a});
  const CObjectID b = Add();
  EXPECT_EQ(Impl().GetAllComposites(), (std::vector<CObjectID>{a, b}));
  CCompositeVersions versions;
  versions.base = Version(u"");
  Impl().SetCompositeVersions(a, versions);
  events.kinds.clear();
  Impl().RemoveComposite(a);
  Impl().RemoveComposite(u"2147483001");
  EXPECT_EQ(events.kinds,
            (std::vector<std::type_index>{typeid(RemoveCompositeEvent), typeid(RemoveCompositeEvent)}));
  EXPECT_EQ(Impl().GetAllComposites(), std::vector<CObjectID>{b});
  // The page's own rows go with it.
  EXPECT_EQ(Rows("CompositePageVersions", a, "Sequence"), "");
}

// ----- loading -----------------------------------------------------------------------------------

TEST_F(CompositesSqlTest, TheLoaderBringsValuesIntoRangeInAtMostFourStatements) {
  const CObjectID folder = Folder(u"2C");
  const CObjectID s1 = Subject(folder, u"S1");
  const CObjectID s2 = Subject(folder, u"S2");
  Run("INSERT INTO CompositePages (JobID,CompositePageKey,Description,SubType,ExtraCopies) VALUES (" +
      std::to_string(Impl().GetJobID()) + ",'KEY12345','Loaded','Pan',7)");
  const std::string page =
      Probe("SELECT CompositePageID FROM CompositePages WHERE JobID=" + std::to_string(Impl().GetJobID()) +
            " AND CompositePageKey='KEY12345'");
  const std::string f = Utf8(folder), a = Utf8(s1), b = Utf8(s2);
  Run("INSERT INTO CompositePageObjects (CompositePageID,AllFolders,FolderID,AllSubjects,SubjectID,Exclude) "
      "VALUES "
      "(" +
      page + ",1,NULL,0,NULL,1),(" + page + ",0,NULL,1,NULL,0),(" + page + ",0," + f + ",0,NULL,0),(" + page +
      ",0,NULL,0," + a + ",1),(" + page + ",0,NULL,0,NULL,0)");
  Run("INSERT INTO CompositePageCopiesOverrides (CompositePageID,FolderID,SubjectID,Copies) VALUES (" + page +
      "," + f + "," + a + ",0),(" + page + ",NULL," + b + ",2)");
  Run("INSERT INTO CompositePageLabels (CompositePageID,SubjectID,Label) VALUES (" + page + "," + a +
      ",'first'),(" + page + "," + a + ",'second'),(" + page + ",NULL,'none')");
  Run("INSERT INTO CompositePageVersions "
      "(CompositePageID,VersionKey,Sequence,Code,RowType,GroupType,BoardPlace,"
      "Sort1Type,Sort2Type,Sort1By,UnmatchedWhat,SameSizeText,Randomize) VALUES (" +
      page + ",'',0,NULL,9,2,7,300,-5,3,4,1,1),(" + page + ",'K2',2,'Two',0,1,3,255,0,1,2,0,0),(" + page +
      ",'K1',1,'One',2,0,NULL,0,0,0,1,0,0)");

  const int64_t before = job.Executions();
  const CCompositeHolder& record = Impl().GetCompositeRecord(CString(page.c_str()));
  EXPECT_LE(job.Executions() - before, 4);
  EXPECT_EQ(record.Key, CString(u"KEY12345"));
  EXPECT_EQ(record.SubType, CString(u"Pan"));
  EXPECT_EQ(record.Items.ExtraCopies, 7);
  EXPECT_EQ(record.Items.ExcludedFolders, std::vector<CObjectID>{CObjectID()});
  EXPECT_EQ(record.Items.IncludedSubjects, std::vector<CObjectID>{CObjectID()});
  EXPECT_EQ(record.Items.IncludedFolders, std::vector<CObjectID>{folder});
  EXPECT_EQ(record.Items.ExcludedSubjects, std::vector<CObjectID>{s1});
  EXPECT_EQ(record.Items.FoldersWithoutCopies.Get(), CSharedIDSet::Set{folder});
  EXPECT_EQ(record.Items.SubjectsWithoutCopies.Get(), CSharedIDSet::Set{s1});  // Copies 2 adds nothing
  EXPECT_EQ(record.Items.Labels.GetMap().size(), 1u);
  EXPECT_EQ(record.Items.Labels.GetMap().at(s1), CString(u"second"));

  const CComposite& main = record.Versions.base;
  EXPECT_EQ(main.RowOptions,
            CComposite::ROW_FROM_DATABASE | CComposite::ROW_SAME_SIZE_TEXT | 5);  // 9 keeps 5
  EXPECT_EQ(main.BoardPlace, 0);
  EXPECT_EQ(main.Settings.sort.keys[0].Type, 0);
  EXPECT_EQ(main.Settings.sort.keys[1].Type, -5);
  EXPECT_EQ(main.Settings.sort.keys[0].By, 0);
  EXPECT_EQ(main.Settings.UnmatchedWhat, 0);
  EXPECT_EQ(main.Options, uint32_t(CComposite::RANDOMIZE));
  ASSERT_EQ(record.Versions.versions.size(), 2);
  EXPECT_EQ(record.Versions.versions[0].first, CString(u"K1"));
  EXPECT_EQ(record.Versions.versions[1].first, CString(u"K2"));
  const CComposite two = record.Versions.GetVersion(u"K2");
  EXPECT_EQ(two.Code, CString(u"Two"));
  EXPECT_EQ(two.RowOptions, CComposite::ROW_FROM_DATABASE | CComposite::ROW_GROUP_TYPE | 1);
  EXPECT_EQ(two.BoardPlace, 3);
  EXPECT_EQ(two.Settings.sort.keys[0].Type, 255);
  EXPECT_EQ(two.Settings.sort.keys[0].By, 1);
  EXPECT_EQ(two.Settings.UnmatchedWhat, 2);
  EXPECT_EQ(record.Versions.GetVersion(u"K1").RowOptions, CComposite::ROW_FROM_DATABASE | 3);

  // Served from memory afterwards.
  const int64_t cached = job.Executions();
  Impl().GetCompositeVersions(CString(page.c_str()));
  Impl().GetCompositeItems(CString(page.c_str()));
  Impl().GetCompositeDescription(CString(page.c_str()));
  EXPECT_EQ(job.Executions(), cached);

  // A lone keyed row: a default main version and one keyed version.
  Run("DELETE FROM CompositePageVersions WHERE CompositePageID=" + page + " AND VersionKey<>'K2'");
  Impl().ResetJobState();
  const CCompositeVersions lone = Impl().GetCompositeVersions(CString(page.c_str()));
  EXPECT_FALSE(lone.base.HasSettings());
  ASSERT_EQ(lone.versions.size(), 1);
  EXPECT_EQ(lone.versions[0].first, CString(u"K2"));
}

TEST_F(CompositesSqlTest, WrittenVersionsReadBackWithTheirSettings) {
  CComposite main;
  main.Image = {u"Pose", u"View"};
  main.MainImage = {u"PoseMain", u"ViewMain"};
  main.TopRowImage = {u"tp", u"tv", u"tg"};
  main.BottomRowImage = {u"bp", u"bv", u"bg"};
  main.ExcludeOnline = true;
  main.PageLayout = u"Page";
  main.PageResize = u"Resize";
  main.BlockLayout = u"Block";
  main.MainBlockLayout = u"MainBlock";
  main.BoardLayout = u"Board";
  main.BoardPlace = 4;
  main.Options =
      CComposite::FORCE_NON_ROTATED | CComposite::NO_IMAGE_BACKGROUND | CComposite::RELATIVE_HEIGHTS;
  main.RowOptions = 3 | CComposite::ROW_GROUP_TYPE;
  main.OverlapX = 0.25;
  main.OverlapY = -1.5;
  main.PlaceHead = 2.5;
  main.PlaceFeet = 3.5;
  main.RandomizeSeed = 123456;
  main.RandomizeMaxX = 0.125;
  main.RandomizeMaxY = 8;
  main.Settings.sort.keys[2] = {2, 1, u"Feld \u00fc", false};
  main.Settings.UnmatchedWhat = 2;
  main.Settings.UnmatchedGetCopy = true;
  CCompositeVersions versions;
  versions.base = main;
  CComposite keyed = Version(u"Code \u00e9");
  keyed.Description = u"Blau";
  versions.AddVersion(u"k\u00e9y", keyed);
  const CObjectID page = Add({}, versions);
  Impl().ResetJobState();
  const CCompositeVersions read = Impl().GetCompositeVersions(page);
  const CComposite& m = read.base;
  EXPECT_EQ(m.Image, main.Image);
  EXPECT_EQ(m.MainImage, main.MainImage);
  EXPECT_EQ(m.TopRowImage.group, CString(u"tg"));
  EXPECT_EQ(m.BottomRowImage.view, CString(u"bv"));
  EXPECT_TRUE(m.ExcludeOnline);
  EXPECT_TRUE(m.DesignsEqual(main));
  EXPECT_EQ(m.RowOptions, main.RowOptions | CComposite::ROW_FROM_DATABASE);
  EXPECT_EQ(m.OverlapY, -1.5);
  EXPECT_EQ(m.RandomizeSeed, 123456);
  EXPECT_TRUE(m.Settings == main.Settings);
  ASSERT_EQ(read.versions.size(), 1);
  EXPECT_EQ(read.versions[0].first, CString(u"k\u00e9y"));
  EXPECT_EQ(read.GetVersion(u"k\u00e9y").Code, CString(u"Code \u00e9"));
  EXPECT_EQ(read.GetVersion(u"k\u00e9y").Description, CString(u"Blau"));
}

// ----- subjects ----------------------------------------------------------------------------------

TEST_F(CompositesSqlTest, SubjectSetsAndTheRemovalOfSubjectsAndFolders) {
  const CObjectID f1 = Folder(u"F1");
  const CObjectID f2 = Folder(u"F2");
  const CObjectID s1 = Subject(f1, u"S1");
  const CObjectID s2 = Subject(f1, u"S2");
  const CObjectID s3 = Subject(f2, u"S3");
  const CObjectID loose = Subject(CString(), u"Loose");
  const CObjectID image = job.AddImage(u"s1.jpg");
  Impl().MatchImageToItem(image, s1);

  CompositeItemLists items;
  items.IncludedFolders.push_back(CObjectID());
  items.ExcludedFolders.push_back(f2);
  items.FoldersWithoutCopies.Add(f1);
  items.SubjectsWithoutCopies.Add(s1);
  items.SubjectsWithoutCopies.Add(s3);  // not a member
  items.Labels.SetLabel(s2, u"Two");
  const CObjectID page = Add(items);
  const CCompositeSubjectSets sets = Impl().GetCompositeSubjectSets(page);
  EXPECT_EQ(sets.members.Get(), (CSharedIDSet::Set{s1, s2, loose}));
  EXPECT_EQ(sets.withoutCopies.Get(), (CSharedIDSet::Set{s1, s2}));
  EXPECT_EQ(sets.unavailable.Get(), (CSharedIDSet::Set{s2, loose}));

  // Removing a subject or a folder takes it from the cached record as from the rows.
  Impl().RemoveItem(s2);
  Impl().RemoveFolder(f2);
  const CompositeItemLists cached = Impl().GetCompositeItems(page);
  EXPECT_TRUE(cached.ExcludedFolders.empty());
  EXPECT_TRUE(cached.Labels.GetMap().empty());
  EXPECT_EQ(cached.SubjectsWithoutCopies.Get(), (CSharedIDSet::Set{s1, s3}));
  Impl().ResetJobState();
  const CompositeItemLists reread = Impl().GetCompositeItems(page);
  EXPECT_EQ(reread.ExcludedFolders, cached.ExcludedFolders);
  EXPECT_EQ(reread.Labels.GetMap().size(), 0u);
  EXPECT_EQ(reread.SubjectsWithoutCopies.Get(), cached.SubjectsWithoutCopies.Get());
}

// ----- a subject's composites ----------------------------------------------------------------------

TEST_F(CompositesSqlTest, ASubjectsCompositesFollowItsRowsAndFolders) {
  const CObjectID top = Folder(u"School");
  const CObjectID home = Folder(u"3A", top);
  const CObjectID other = Folder(u"3B", top);
  const CObjectID alone = Subject(home, u"Alone");  // one including row in the whole table
  const CObjectID twice = Subject(home, u"Twice");  // including rows in two composites
  const CObjectID excluded = Subject(home, u"Excluded");
  auto items = [](std::vector<CObjectID> inFolders, std::vector<CObjectID> outFolders,
                  std::vector<CObjectID> inSubjects, std::vector<CObjectID> outSubjects) {
    CompositeItemLists lists;
    lists.IncludedFolders = std::move(inFolders);
    lists.ExcludedFolders = std::move(outFolders);
    lists.IncludedSubjects = std::move(inSubjects);
    lists.ExcludedSubjects = std::move(outSubjects);
    return lists;
  };
  const CObjectID byRow = Add(items({}, {home}, {alone}, {}));
  const CObjectID twiceA = Add(items({home}, {}, {twice}, {}));
  const CObjectID twiceB = Add(items({}, {}, {twice}, {}));
  const CObjectID inOut = Add(items({home}, {home}, {}, {}));
  const CObjectID parent = Add(items({top}, {other}, {}, {}));
  const CObjectID allRows = Add(items({CObjectID()}, {}, {CObjectID()}, {}));
  const CObjectID outByRow = Add(items({home}, {}, {}, {excluded}));

  struct Case {
    const char* what;
    CObjectID subject;
    std::vector<CObjectID> expected;
  } cases[] = {
      {"a lone including row selects despite the folder", alone, {byRow, twiceA, parent, outByRow}},
      {"two including rows leave it to the folders", twice, {twiceA, parent, outByRow}},
      {"an excluding row alone does not stop the folder", excluded, {twiceA, parent, outByRow}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Impl().GetItemCompositesAllTypes(c.subject), c.expected);
  }
  (void)inOut, (void)allRows;

  const int64_t before = job.Executions();
  EXPECT_TRUE(Impl().GetItemCompositesAllTypes(CString()).empty());
  EXPECT_TRUE(Impl().GetItemComposites(CString(), u"X").empty());
  EXPECT_EQ(job.Executions(), before);
}

TEST_F(CompositesSqlTest, SubTypesSelectExactlyTheirCompositesInSubTypeOrder) {
  const CObjectID folder = Folder(u"5C");
  const CObjectID subject = Subject(folder, u"Sam");
  CompositeItemLists items;
  items.IncludedFolders.push_back(folder);
  const CObjectID plainB = Add(items, {}, {u"b", u""});
  const CObjectID quoteA = Add(items, {}, {u"a", u"A'B"});
  const CObjectID slash = Add(items, {}, {u"c", u"A\\"});
  const CObjectID plainA = Add(items, {}, {u"d", u""});
  const CObjectID quoteB = Add(items, {}, {u"e", u"A'B"});
  const CObjectID inject = Add(items, {}, {u"f", u"x' OR '1'='1"});
  const CObjectID earlier = Add(items, {}, {u"g", u"A"});
  struct Case {
    const char16_t* subType;
    std::vector<CObjectID> expected;
  } cases[] = {
      {u"", {plainB, plainA}}, {u"A'B", {quoteA, quoteB}}, {u"A\\", {slash}}, {u"x' OR '1'='1", {inject}},
      {u"none", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Impl().GetItemComposites(subject, c.subType), c.expected) << Utf8(c.subType);
  // By sub-type text first ("" < "A" < "A'B" < "A\\" < "x..."), then by id.
  EXPECT_EQ(Impl().GetItemCompositesAllTypes(subject),
            (std::vector<CObjectID>{plainB, plainA, earlier, quoteA, quoteB, slash, inject}));
}

TEST_F(CompositesSqlTest, AParentCycleEndsTheFolderChain) {
  const CObjectID a = Folder(u"A");
  const CObjectID b = Folder(u"B", a);
  const CObjectID subject = Subject(b, u"Cy");
  Run("UPDATE Folders SET ParentID=" + Utf8(b) + " WHERE FolderID=" + Utf8(a));
  Impl().ResetJobState();
  CompositeItemLists items;
  items.IncludedFolders.push_back(a);
  const CObjectID page = Add(items);
  EXPECT_EQ(Impl().GetItemCompositesAllTypes(subject), std::vector<CObjectID>{page});
}

// ----- tweaks and arrangements ---------------------------------------------------------------------

TEST_F(CompositesSqlTest, TweaksAreStoredCompressedAndReadBackCached) {
  CCompositeVersions versions;
  versions.base = Version(u"");
  versions.AddVersion(u"B", Version(u"B"));
  const CObjectID page = Add({}, versions);
  const CCompositeVersionRef main{page, u""};
  const CCompositeVersionRef keyed{page, u"B"};

  // No row: false, cached, and clearing sends nothing.
  EXPECT_FALSE(Impl().HasCompositeTweaks(main));
  events.kinds.clear();
  int64_t before = job.Executions();
  EXPECT_FALSE(Impl().HasCompositeTweaks(main));
  Impl().ClearCompositeTweaks(main);
  EXPECT_EQ(job.Executions(), before);
  EXPECT_TRUE(events.kinds.empty());

  // Two null tweaked layouts: no statement, one event.
  Impl().SetCompositeTweaks(main, MakeLayout({}), nullptr, nullptr, nullptr);
  EXPECT_EQ(job.Executions(), before);
  EXPECT_EQ(events.kinds, std::vector<std::type_index>{typeid(CompositeChangedEvent)});

  Impl().SetCompositeTweaks(keyed, nullptr, MakeLayout({{u"Zo\u00eb", {4, 1, 2, 3, 4, 0}}}), nullptr,
                            MakeLayout({{u"A", {2, 0, 0, 1, 1, 0}}, {u"B", {3, 1.5, 2, 0.25, 0.25, 0.125}}}));
  EXPECT_EQ(Probe("SELECT Rotated FROM CompositePageVersionTweaks JOIN CompositePageVersions USING "
                  "(CompositePageVersionID) WHERE CompositePageID=" +
                  Utf8(page) + " AND VersionKey='B'"),
            EncodeStoredText("A: 2 0 0 1 1 0 B: 3 1.5 2 0.25 0.25 0.125 "));
  EXPECT_FALSE(Impl().HasCompositeTweaks(main));
  Impl().ResetJobState();
  ASSERT_TRUE(Impl().HasCompositeTweaks(keyed));
  const CTweakMaps& maps = Impl().GetTweakEntry(keyed);
  EXPECT_TRUE(comptest::SameFrame(maps[0].at(u"Zo\u00eb"), Frame{4, 1, 2, 3, 4, 0}));
  EXPECT_EQ(maps[1].size(), 2u);

  auto target = MakeLayout({{u"Zo\u00eb", {4, 0, 0, 0, 0, 0}}, {u"other", {4, 0, 0, 0, 0, 0}}});
  Impl().ApplyCompositeTweaks(keyed, target, nullptr);
  EXPECT_TRUE(comptest::SameFrame(comptest::RecordOf(target, u"Zo\u00eb").frame, Frame{4, 1, 2, 3, 4, 0}));
  EXPECT_TRUE(comptest::SameFrame(comptest::RecordOf(target, u"other").frame, Frame{4, 0, 0, 0, 0, 0}));

  events.kinds.clear();
  Impl().ClearCompositeTweaks(keyed);
  EXPECT_EQ(events.kinds, std::vector<std::type_index>{typeid(CompositeChangedEvent)});
  EXPECT_FALSE(Impl().HasCompositeTweaks(keyed));
  Impl().ResetJobState();
  EXPECT_FALSE(Impl().HasCompositeTweaks(keyed));
}

TEST_F(CompositesSqlTest, StoredTweakTextsThatDoNotReadWhole) {
  CCompositeVersions versions;
  versions.base = Version(u"");
  const CObjectID page = Add({}, versions);
  const std::string version =
      Probe("SELECT CompositePageVersionID FROM CompositePageVersions WHERE CompositePageID=" + Utf8(page));
  struct Case {
    const char* what;
    std::string staticValue;
    std::string rotatedValue;
    size_t staticItems;
    size_t rotatedItems;
  } cases[] = {
      {"plain text", "'A: 2 0 0 1 1 0 '", "NULL", 1, 0},
      {"base64 that is no zlib data", "'aGVsbG8='", "'R: 2 0 0 1 1 0 '", 0, 1},
      {"units 5 stop the reading", "'A: 2 0 0 1 1 0 B: 5 0 0 1 1 0 C: 2 0 0 1 1 0 '", "'R: 2 0 0 1 1 0 '", 1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run("REPLACE INTO CompositePageVersionTweaks (CompositePageVersionID,`Grouping`,Static,Rotated) VALUES "
        "(" +
        version + ",''," + c.staticValue + "," + c.rotatedValue + ")");
    Impl().ResetJobState();
    const CTweakMaps& maps = Impl().GetTweakEntry({page, u""});
    EXPECT_EQ(maps[0].size(), c.staticItems);
    EXPECT_EQ(maps[1].size(), c.rotatedItems);
  }
}

TEST_F(CompositesSqlTest, ArrangementsAreCachedWithLeastRecentlyUsedEviction) {
  EXPECT_TRUE(Impl().GetCompositeArrangement(u"missing").IsEmpty());
  int64_t before = job.Executions();
  EXPECT_TRUE(Impl().GetCompositeArrangement(u"missing").IsEmpty());  // asked once per cache lifetime
  EXPECT_EQ(job.Executions(), before);

  const CString text = u"r1: 1 2 3 \u00e9\u4e2d";
  Impl().SetCompositeArrangement(u"k", text);
  before = job.Executions();
  Impl().SetCompositeArrangement(u"k", text);
  EXPECT_EQ(job.Executions(), before);
  Impl().ResetJobState();
  EXPECT_EQ(Impl().GetCompositeArrangement(u"k"), text);

  for (int i = 0; i < 512; ++i) {
    CString key;
    key.Format(u"key%d", i);
    Impl().TouchArrangement(key);
  }
  Impl().TouchArrangement(u"key0");  // a read refreshes the oldest
  Impl().TouchArrangement(u"key512");
  before = job.Executions();
  Impl().GetCompositeArrangement(u"key0");
  EXPECT_EQ(job.Executions(), before);
  Impl().GetCompositeArrangement(u"key1");  // evicted: asked again
  EXPECT_EQ(job.Executions(), before + 1);

  // Another job with the same key keeps its own arrangement; a key already stored keeps its text.
  VELMORA_REQUIRE_MARIADB(found);
  SqlSubjectsJob other;
  ASSERT_TRUE(other.Open(found, "Composites other"));
  other.backEnd->SetCompositeArrangement(u"k", u"other text");
  Impl().SetCompositeArrangement(u"k", u"changed");
  Impl().ResetJobState();
  other.backEnd->ResetJobState();
  EXPECT_EQ(Impl().GetCompositeArrangement(u"k"), text);
  EXPECT_EQ(other.backEnd->GetCompositeArrangement(u"k"), CString(u"other text"));
}

}  // namespace
