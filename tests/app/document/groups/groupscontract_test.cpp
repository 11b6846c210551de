// The group-page operations and their events, the same suite against both kinds of job. What
// differs: the job database raises only AddGroupEvent when a page is added and nothing when a
// key is set, and skips equal name rows altogether.
#include <algorithm>

#include "groupjobs.h"

namespace {

using grouptest::GroupEventLog;
using grouptest::Images;
using grouptest::Names;
using grouptest::Place;
using grouptest::SqlGroupJob;
using grouptest::Subject;
using grouptest::Typed;
using grouptest::VojGroupJob;

// The same tests run against a job file and a database job, reached through the common back-end
// interface that Impl() returns. A log attached to the document records the kinds of group events
// in order, and Take() hands them over and empties the log, so a check sees what was raised since
// the last one. Where the two jobs differ, a test chooses its expectation by kDatabase. After the
// typed tests come plain ones for comparing name rows and for a loop among parent folders.
template <class Job>
class GroupsContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Decided at compile time, because Open takes a connection for the one job and nothing for the
    // other.
    if constexpr (Job::kDatabase) {
      VELMORA_REQUIRE_MARIADB(found);
      ASSERT_TRUE(job.Open(found));
    } else {
      ASSERT_TRUE(job.Open());
    }
    job.document->AddSink(&events);
    // Set last: TearDown also runs when SetUp was left early, and then no sink has been attached.
    opened = true;
  }
  void TearDown() override {
    // The log is detached while the document still exists, since Close() of a job file destroys
    // it.
    if (opened) job.document->RemoveSink(&events);
    job.Close();
  }
  CTheDocumentImpl& Impl() { return job.Impl(); }
  CObjectID Folder(const char16_t* name, const CString& parent = CString()) {
    return Impl().AddFolderWithDetails(parent, name, CDetailValues());
  }
  // A page with default versions and copies and no images, for tests in which only its folder or
  // description matters.
  CObjectID Add(const CString& folder, const char16_t* description = u"") {
    return Impl().AddGroup(folder, {description, u""}, CGroupVersions(), CGroupCopies(), CGroupImages());
  }
  std::vector<std::type_index> Take() {
    std::vector<std::type_index> kinds = events.kinds;
    events.kinds.clear();
    return kinds;
  }

  Job job;
  GroupEventLog events;
  bool opened = false;
};

using Jobs = ::testing::Types<VojGroupJob, SqlGroupJob>;
class JobNames {
 public:
  template <class T>
  static std::string GetName(int) {
    // Puts a readable word in the test names where a bare index would stand.
    return T::kDatabase ? "Database" : "JobFile";
  }
};
TYPED_TEST_SUITE(GroupsContractTest, Jobs, JobNames);

TYPED_TEST(GroupsContractTest, AddKeepsTheValuesAndFiresItsEvents) {
  const CObjectID folder = this->Folder(u"4B");
  CGroupVersions versions;
  versions.Base.PageLayout = CObjectID(u"layout");
  versions.Base.NameFormat = u"%F %L";
  CGroupVersion second;
  second.Code = u"BW";
  second.NameFormat = u"%L";
  versions.AddVersion(second);
  CGroupCopies copies;
  copies.CopiesFrom = 3;
  copies.ExplicitCopies = 4;
  copies.ExtraCopies = 1;
  const CObjectID a = this->job.Image(u"a"), b = this->job.Image(u"b");
  // Discards what adding the folder and images may have logged, leaving the events of AddGroup
  // alone.
  this->Take();
  const CObjectID id =
      this->Impl().AddGroup(folder, {u"Class photo", u"Team"}, versions, copies, Images({a, b}));
  using E = std::vector<std::type_index>;
  // The database job reports the new page as a whole. The job file raises the added event and
  // then, one after another, those of its description, versions, copies and images, eight in all,
  // and the order is part of the check.
  if (TypeParam::kDatabase)
    EXPECT_EQ(this->Take(), E{typeid(AddGroupEvent)});
  else
    EXPECT_EQ(this->Take(),
              (E{typeid(AddGroupEvent), typeid(GroupChangedEvent), typeid(GroupNameChangedEvent),
                 typeid(GroupChangedEvent), typeid(GroupVersionsChangedEvent), typeid(GroupChangedEvent),
                 typeid(GroupChangedEvent), typeid(GroupImagesChangedEvent)}));
  EXPECT_EQ(this->Impl().GetGroupDescription(id), (CGroupDescription{u"Class photo", u"Team"}));
  EXPECT_EQ(this->Impl().GetGroupCopies(id), copies);
  EXPECT_EQ(this->Impl().GetGroupImages(id), Images({a, b}));
  const CGroupVersions stored = this->Impl().GetGroupVersions(id);
  // Base is held apart from the added versions, so the count is 1 although two name formats were
  // given.
  ASSERT_EQ(stored.GetCount(), 1);
  // A new database page takes the job's default name format for every version.
  if (TypeParam::kDatabase)
    EXPECT_EQ(stored.Base.NameFormat, stored.GetVersion(stored.Order[0]).NameFormat);
  else
    EXPECT_EQ(stored.Base.NameFormat, u"%F %L");
  EXPECT_EQ(stored.GetVersion(stored.Order[0]).Code, u"BW");
  EXPECT_EQ(this->Impl().GetGroupFolder(id), folder);
  EXPECT_EQ(this->Impl().GetAllGroups(), CIdList{id});
}

TYPED_TEST(GroupsContractTest, EverySetterFiresItsEventsInOrder) {
  const CObjectID id = this->Add(this->Folder(u"4B"));
  this->Take();
  using E = std::vector<std::type_index>;
  struct Case {
    const char* what;
    std::function<void(CTheDocumentImpl&)> call;
    E jobFile, database;
  };
  // Made through the job, because a database page needs an image that exists there, while a job
  // file accepts an invented identifier.
  const CObjectID image = this->job.Image(u"x");
  CGroupCopies copies;
  copies.ExplicitCopies = 2;
  CGroupVersions versions;
  versions.Base.NameFormat = u"%L";
  // The cases run in this order on one page, so removal has to come last. Name rows raise their
  // own event before the general one; description, images and versions do it the other way round.
  const std::vector<Case> cases{
      {"description",
       [&](CTheDocumentImpl& i) {
         i.SetGroupDescription(id, {u"New", u"Sub"});
       },
       {typeid(GroupChangedEvent), typeid(GroupNameChangedEvent)},
       {typeid(GroupChangedEvent), typeid(GroupNameChangedEvent)}},
      {"images",
       [&](CTheDocumentImpl& i) { i.SetGroupImages(id, Images({image})); },
       {typeid(GroupChangedEvent), typeid(GroupImagesChangedEvent)},
       {typeid(GroupChangedEvent), typeid(GroupImagesChangedEvent)}},
      {"names",
       [&](CTheDocumentImpl& i) { i.SetGroupNames(id, Names({{Typed(u"Ann")}})); },
       {typeid(GroupNamesChangedEvent), typeid(GroupChangedEvent)},
       {typeid(GroupNamesChangedEvent), typeid(GroupChangedEvent)}},
      {"copies",
       [&](CTheDocumentImpl& i) { i.SetGroupCopies(id, copies); },
       {typeid(GroupChangedEvent)},
       {typeid(GroupChangedEvent)}},
      {"versions",
       [&](CTheDocumentImpl& i) { i.SetGroupVersions(id, versions); },
       {typeid(GroupChangedEvent), typeid(GroupVersionsChangedEvent)},
       {typeid(GroupChangedEvent), typeid(GroupVersionsChangedEvent)}},
      {"key", [&](CTheDocumentImpl& i) { i.SetGroupKey(id); }, {typeid(GroupChangedEvent)}, {}},
      {"remove",
       [&](CTheDocumentImpl& i) { i.RemoveGroup(id); },
       {typeid(RemoveGroupEvent)},
       {typeid(RemoveGroupEvent)}},
  };
  for (const Case& c : cases) {
    c.call(this->Impl());
    // Take() empties the log after each call, so events cannot run over into the next case. For
    // the key the database list is empty: there the call must raise nothing.
    EXPECT_EQ(this->Take(), TypeParam::kDatabase ? c.database : c.jobFile) << c.what;
  }
  EXPECT_TRUE(this->Impl().GetAllGroups().empty());
}

TYPED_TEST(GroupsContractTest, NameFallsBackToTheFolder) {
  const CObjectID folder = this->Folder(u"Class 4B");
  // Three pages cover the order of choice: a page's own description first, then the name of its
  // folder, and an empty text when it has neither.
  const CObjectID named = this->Add(CString(), u"Choir");
  const CObjectID unnamed = this->Add(folder);
  const CObjectID neither = this->Add(CString());
  EXPECT_EQ(this->Impl().GetGroupName(named), u"Choir");
  EXPECT_EQ(this->Impl().GetGroupName(unnamed), u"Class 4B");
  EXPECT_EQ(this->Impl().GetGroupName(neither), u"");
}

TYPED_TEST(GroupsContractTest, FolderPathListsTheOutermostFolderFirst) {
  // Three folders, one inside the other, so that a path built from the page upwards and left in
  // that order would show. A page directly in the school lists that single name, and a page
  // without a folder gives an empty text.
  const CObjectID school = this->Folder(u"School");
  const CObjectID grade = this->Folder(u"Grade 4", school);
  const CObjectID inner = this->Add(this->Folder(u"4B", grade));
  const CObjectID top = this->Add(school);
  const CObjectID none = this->Add(CString());
  for (auto path : {&CTheDocumentImpl::GetGroupFolderPath}) {
    EXPECT_EQ((this->Impl().*path)(inner), u"School, Grade 4, 4B");
    EXPECT_EQ((this->Impl().*path)(top), u"School");
    EXPECT_EQ((this->Impl().*path)(none), u"");
  }
  // The document must give the same path as the back end.
  EXPECT_EQ(this->job.document->GetGroupFolderPath(inner), u"School, Grade 4, 4B");
}

TYPED_TEST(GroupsContractTest, RemovingAnImageTakesEveryEntryAndKeepsTheOrder) {
  const CObjectID x = this->job.Image(u"x"), y = this->job.Image(u"y"), z = this->job.Image(u"z");
  // x is entered twice, with y between, so that removing just the first entry or closing the gap
  // in the wrong order would show: {x, y, x, z} has to become {y, z}.
  const CObjectID id =
      this->Impl().AddGroup(CString(), {u"P", u""}, CGroupVersions(), CGroupCopies(), Images({x, y, x, z}));
  const CObjectID other =
      this->Impl().AddGroup(CString(), {u"Q", u""}, CGroupVersions(), CGroupCopies(), Images({z}));
  // A page holding the image twice is listed once.
  EXPECT_EQ(this->Impl().GetImageGroups(x), CIdList{id});
  this->Impl().RemoveImageFromGroups(x);
  EXPECT_EQ(this->Impl().GetGroupImages(id), Images({y, z}));
  // The second page does not hold x and must keep its image.
  EXPECT_EQ(this->Impl().GetGroupImages(other), Images({z}));
  EXPECT_TRUE(this->Impl().GetImageGroups(x).empty());
}

TYPED_TEST(GroupsContractTest, FolderHasGroupOnceAPageIsAdded) {
  const CObjectID folder = this->Folder(u"4B");
  // Asked before the page is added too, so the later answer is known to come from the page and not
  // from the folder alone.
  EXPECT_FALSE(this->Impl().FolderHasGroup(folder));
  const CObjectID id = this->Add(folder);
  EXPECT_TRUE(this->Impl().FolderHasGroup(folder));
  EXPECT_EQ(this->Impl().FindGroupForFolder(folder), id);
}

TYPED_TEST(GroupsContractTest, KeysFindTheirPage) {
  const CObjectID id = this->Add(CString());
  const CString key = this->Impl().EnsureGroupKey(id);
  ASSERT_FALSE(key.IsEmpty());
  // A key is made at the first request and then kept: the second call returns the same one.
  EXPECT_EQ(this->Impl().EnsureGroupKey(id), key);
  EXPECT_EQ(this->Impl().FindGroupByKey(key), id);
  // Setting a key replaces the one in place. The page is then found by the new key, and the old
  // one finds nothing.
  const CString second = this->Impl().SetGroupKey(id);
  EXPECT_NE(second, key);
  EXPECT_EQ(this->Impl().GetGroupKey(id), second);
  EXPECT_EQ(this->Impl().FindGroupByKey(second), id);
  EXPECT_TRUE(this->Impl().FindGroupByKey(key).IsEmpty());
}

TYPED_TEST(GroupsContractTest, NameRowsKeepEveryKindOfEntry) {
  const CObjectID folder = this->Folder(u"4B");
  const CObjectID subject = this->Impl().AddItemWithDetails(folder, u"Ann", CDetailValues());
  const CObjectID id = this->Add(folder);
  // The first row mixes the three kinds of entry: a subject, a typed name and an empty place.
  CGroupNames names = Names({{Subject(subject), Typed(u"Mr. Smith"), Place()}, {Typed(u"Bo")}});
  // Gives the second row a text and number of its own, so the comparison covers the rows' own
  // values as well as their entries.
  names.SetRow(1, u"Front", 1);
  this->Impl().SetGroupNames(id, names);
  EXPECT_TRUE(GroupNamesEqual(this->Impl().GetGroupNames(id), names));
}

// ----- values without a back end -----------------------------------------------------------------

TEST(GroupNamesEqualityTest, TypeZeroEntriesIgnoreTheirTexts) {
  CGroupNames::Name placeA = Place(), placeB = Place();
  // An empty place with leftover texts must equal one without, as the first case of the table
  // checks. The prefix of a typed name, by contrast, does count.
  placeB.Text = u"ignored";
  placeB.Prefix = u"x";
  CGroupNames::Name prefixed = Typed(u"Ann");
  prefixed.Prefix = u"Dr. ";
  struct Case {
    CGroupNames a, b;
    bool equal;
  } cases[] = {
      {Names({{placeA}}), Names({{placeB}}), true},
      {Names({{Typed(u"Ann")}}), Names({{Typed(u"Ann")}}), true},
      {Names({{Typed(u"Ann")}}), Names({{Typed(u"Bo")}}), false},
      {Names({{Typed(u"Ann")}}), Names({{prefixed}}), false},
      {Names({{Subject(u"1")}}), Names({{Subject(u"2")}}), false},
      {Names({{Typed(u"Ann")}}), Names({{Place()}}), false},
      {Names({{Typed(u"Ann")}}), Names({{Typed(u"Ann")}, {}}), false},
      {CGroupNames(), Names({}), true},
  };
  // The last two cases are about the number of rows: an added empty row makes a difference, while
  // names built from no rows equal a fresh object.
  for (const Case& c : cases) EXPECT_EQ(GroupNamesEqual(c.a, c.b), c.equal);
  CGroupNames rowA = Names({{}}), rowB = Names({{}});
  // Two rows without entries differ by the row's text alone.
  rowB.SetRow(0, u"Back", 0);
  EXPECT_FALSE(GroupNamesEqual(rowA, rowB));
}

TEST(GroupFolderPathTest, AParentCycleStops) {
  VojGroupJob job;
  ASSERT_TRUE(job.Open());
  CTheDocumentVOJ& impl = *job.job;
  const CObjectID a = impl.AddFolderWithDetails(CString(), u"A", CDetailValues());
  const CObjectID b = impl.AddFolderWithDetails(a, u"B", CDetailValues());
  // A is already the parent of B. Writing the opposite link straight into the table closes the
  // loop.
  impl.folderParent.SetLink(a, b);
  const CObjectID id = impl.AddGroup(b, {}, CGroupVersions(), CGroupCopies(), CGroupImages());
  // From B the path goes up to A, whose parent is B again, and stops there, so each folder is
  // named once, the outermost first.
  EXPECT_EQ(impl.GetGroupFolderPath(id), u"A, B");
  // The document's answer has to end at the same point in the loop.
  EXPECT_EQ(job.document->GetGroupFolderPath(id), u"A, B");
  job.Close();
}

}  // namespace
