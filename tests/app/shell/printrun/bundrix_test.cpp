/*
 * Checks the print run model against a fake job and fake pages. A run listens to the job's events:
 * opening builds, for each subject, one list each of packs, composites and groups, with job-level
 * extras under the empty key, and closing clears them. Tests then change selections, filters or
 * the static settings and read the result from the output lists, from the events fired, or from
 * the subject and package walks, which recorders turn into strings. A run must exist before the
 * open event is fired, and the settings are shared by all runs, so the fixture resets them around
 * each test.
 */
#include "shell/bundrix.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "bundrixfake.h"
#include "document/documentevents.h"
#include "shelltestenv.h"

namespace {

using Items = std::vector<CBundrix::ITEM>;

// Records the names of the events a run fires.
class EventLog : public EventSink {
 public:
  // On a polymorphic reference typeid gives the type of the actual event, not the base. Name()
  // goes through the same call, so recorded and expected strings agree however the compiler spells
  // them.
  void OnEvent(EventSource*, const Event& event) override { names.push_back(typeid(event).name()); }
  static std::string Name(const Event& event) { return typeid(event).name(); }
  std::vector<std::string> names;
};

// The package walk as "kind:key:count:version" lines.
class PackageRecorder : public CBundrix::PACKAGE_STREAM {
 public:
  // Answers true so that the walk goes on to the next item. Group g1 with 2 copies and no version
  // is recorded as "2:g1:2:-1".
  bool OnItem(int kind, const CString& key, int count, int version) override {
    calls.push_back(std::to_string(kind) + ":" + CStringToUtf8(key) + ":" + std::to_string(count) + ":" +
                    std::to_string(version));
    return true;
  }
  std::vector<std::string> calls;
};

// The subject walk as "F:folder" and "S:subject" entries; answers false at the given call.
class SubjectRecorder : public CBundrix::SUBJECT_STREAM {
 public:
  bool OnSubject(const CString& subject) override { return Record("S:" + CStringToUtf8(subject)); }
  bool OnFolder(const CString& folder) override { return Record("F:" + CStringToUtf8(folder)); }
  std::vector<std::string> calls;
  // The largest size_t, an index no call reaches, so by default the walk is not interrupted.
  size_t failAt = size_t(-1);

 private:
  // The call is stored before the answer is worked out, so the refused call is in the record too:
  // failAt 7 leaves eight entries.
  bool Record(const std::string& call) {
    calls.push_back(call);
    return calls.size() - 1 != failAt;
  }
};

class BundrixModel : public ::testing::Test {
 protected:
  void SetUp() override {
    CBundrix::ResetSettings();
    // Two subjects share fA, s3 is alone in fB, and s4 has the empty folder, which the walks must
    // keep apart from the extras' empty key.
    doc.subjectFolder = {{u"s1", u"fA"}, {u"s2", u"fA"}, {u"s3", u"fB"}, {u"s4", u""}};
  }
  void TearDown() override { CBundrix::ResetSettings(); }
  // The event goes out through the job's event source, not to the run passed in, so every run
  // built on doc hears it. A run constructed afterwards would miss it.
  void Open(CBundrix&) { doc.events.Fire(FileOpenEvent()); }
  std::vector<std::string> Walk(CBundrix& run, const CString& subject) {
    PackageRecorder recorder;
    run.StreamPackages(subject, recorder);
    return recorder.calls;
  }
  const Items& List(CBundrix& run, const CString& subject, int kind) {
    // Static because the function returns a reference. The lookup uses find, so asking for a
    // subject without output gives this empty list and adds nothing to the run. Kinds index the
    // lists: 0 packs, 1 composites, 2 groups.
    static const Items none;
    const auto found = run.GetOutputs().find(CObjectID(subject));
    return found == run.GetOutputs().end() ? none : found->second.lists[size_t(kind)];
  }

  FakeBundrixSource doc;
  FakePageFactory pages;
};

TEST_F(BundrixModel, PackageOrderSettingsRoundTripAndBadDigitsKeepTheirPlace) {
  TestProfile profile;
  struct Case {
    const char16_t* stored;  // nullptr: missing
    // A place without a usable digit keeps its default: "2x1" reads 2, keeps 1 in the middle and
    // reads 1, giving {2, 1, 1}, while "1" sets only the first place and gives {1, 1, 2}. Repeated
    // kinds are accepted as they are.
    std::array<int, 3> order;
  } cases[] = {
      {u"210", {2, 1, 0}}, {u"", {0, 1, 2}}, {nullptr, {0, 1, 2}}, {u"2x1", {2, 1, 1}}, {u"1", {1, 1, 2}}};
  for (const Case& c : cases) {
    // Each row starts from the defaults, so a place that keeps its value cannot have it from the
    // row before.
    CBundrix::ResetSettings();
    profile.WriteProfileString(u"Bundrix", u"PackageOrder", c.stored);
    CBundrix::LoadSettings(profile);
    EXPECT_EQ(CBundrix::GetSettings().packageOrder, c.order)
        << (c.stored ? CStringToUtf8(CString(c.stored)) : "missing");
  }

  // "210" walks groups, composites, packs.
  doc.AddPack(u"", u"p1", u"s1", 1);
  doc.composites = {u"c1"};
  pages.Page(1, u"c1")->featured = {u"s1"};
  doc.groups = {u"g1"};
  doc.groupSubjectCopies[u"g1"][u"s1"][u""] = 2;
  CBundrix run(&doc, pages.Function());
  Open(run);
  // The order is stored and loaded after the run was built, and the walk follows it without the
  // job being opened again.
  profile.WriteProfileString(u"Bundrix", u"PackageOrder", u"210");
  CBundrix::LoadSettings(profile);
  EXPECT_EQ(Walk(run, u"s1"), (std::vector<std::string>{"2:g1:2:-1", "1:c1:1:-1", "0:p1:1:-1"}));

  CBundrix::IncludePackages(false, true, false);
  CBundrix::IncludeSubjectStrips(true, true);
  CBundrix::SetSubjectStripOrder(true);
  CBundrix::SetSubjectStrip(u"strip");
  CBundrix::IncludeFolderHeaders(true, true);
  CBundrix::SetFolderHeaderOrder(true);
  CBundrix::SetFolderHeader(u"header");
  // A copy, not a reference, since the reset further down would change the values it is compared
  // with.
  const CBundrix::Settings saved = CBundrix::GetSettings();
  CBundrix::SaveSettings(profile);
  EXPECT_EQ(profile.GetProfileString(u"Bundrix", u"PackageOrder"), CString(u"210"));
  // 7 is the fallback for a missing entry, so reading 0 proves that the false was really written.
  EXPECT_EQ(profile.GetProfileInt(u"Bundrix", u"IncludePacks", 7), 0u);
  // Wipes the settings between saving and loading, so what is compared below has to come from the
  // profile.
  CBundrix::ResetSettings();
  CBundrix::LoadSettings(profile);
  const CBundrix::Settings& loaded = CBundrix::GetSettings();
  EXPECT_EQ(loaded.packageOrder, saved.packageOrder);
  EXPECT_EQ(loaded.include, saved.include);
  EXPECT_TRUE(loaded.subjectStripInclude && loaded.subjectStripAll && loaded.subjectStripOrder);
  EXPECT_EQ(loaded.subjectStrip, CString(u"strip"));
  EXPECT_TRUE(loaded.folderHeaderInclude && loaded.folderHeaderAll && loaded.folderHeaderOrder);
  EXPECT_EQ(loaded.folderHeader, CString(u"header"));
}

TEST_F(BundrixModel, CompositesCountOrderedCopiesVersionsAndExtras) {
  doc.composites = {u"c1", u"c2"};
  doc.compositeCopies[u"c1"] = {true, 3};
  pages.Page(1, u"c1")->featured = {u"s1", u"s2"};
  pages.Page(1, u"c1")->hasFeatured = true;
  // The ordered components of s2 come to 2 + 1 = 3, the count expected for c1 below.
  doc.ordered[u"s2"][u"8x10"][u"v1"] = 2;
  doc.ordered[u"s2"][u"5x7"][u"v2"] = 1;
  doc.ordered[u"s1"] = COrderedComponents();  // nothing ordered
  doc.compositeCopies[u"c2"] = {false, 0};
  pages.Page(1, u"c2")->featured = {u"s1", u"s3"};
  CBundrix run(&doc, pages.Function());
  Open(run);

  // s1 is featured on both composites, but its order is empty, so c1 is left out. c2 has the flag
  // off and gives each featured subject one copy, whatever was ordered.
  EXPECT_EQ(List(run, u"s1", 1), (Items{{u"c2", 1, -1}}));
  EXPECT_EQ(List(run, u"s2", 1), (Items{{u"c1", 3, 1}}));
  EXPECT_EQ(List(run, u"s3", 1), (Items{{u"c2", 1, -1}}));
  // Only c1 has extras, so c2 with 0 makes no entry under the empty key.
  EXPECT_EQ(List(run, u"", 1), (Items{{u"c1", 3, -1}}));
}

TEST_F(BundrixModel, GroupsTakeTheUnnamedOptionAndExtrasOnlyUnderTheEmptyKey) {
  doc.groups = {u"g1"};
  doc.groupSubjectCopies[u"g1"][u"s1"][u""] = 2;
  // s2 has copies under a named option only. They do not count, which is why its list is empty
  // below although 4 were entered.
  doc.groupSubjectCopies[u"g1"][u"s2"][u"Matte"] = 4;
  doc.groupCopies[u"g1"].ExtraCopies = 5;
  CBundrix run(&doc, pages.Function());
  Open(run);
  EXPECT_EQ(List(run, u"s1", 2), (Items{{u"g1", 2, -1}}));
  EXPECT_TRUE(List(run, u"s2", 2).empty());
  EXPECT_EQ(List(run, u"", 2), (Items{{u"g1", 5, -1}}));
}

TEST_F(BundrixModel, PacksLeaveOutHeldForeignAndVanishedPagesAndFollowTheQueueOrder) {
  doc.selectedQueue = u"q";
  // The last argument is the place in the queue. The entries are added out of order, so the
  // expected first, early, late (0, 1, 9) can only come from sorting.
  doc.AddPack(u"q", u"late", u"s1", 1, 9);
  doc.AddPack(u"q", u"held", u"s1", 1, 0);
  doc.held.insert(u"held");
  doc.AddPack(u"q", u"family", u"s1", 1, 0);
  // AddPack ties the entry to s1, and only the owner is changed here. That alone keeps the page
  // out of the subject's list, and the same holds for the folder's page below.
  doc.entries[u"family"].Owner = CTypedObjectID(OBJECT_KIND_FAMILY, u"fam");
  doc.AddPack(u"q", u"folder", u"s1", 1, 0);
  doc.entries[u"folder"].Owner = CTypedObjectID(OBJECT_KIND_FOLDER, u"fA");
  // No subject s9 exists in the job, so this entry has nobody to be listed under.
  doc.AddPack(u"q", u"gone", u"s9", 1, 0);
  doc.AddPack(u"q", u"list", u"s1", 1, 0);
  doc.entries[u"list"].PageKind = QUEUE_PAGE_LIST;
  doc.AddPack(u"q", u"early", u"s1", 2, 1);
  doc.AddPack(u"q", u"first", u"s1", 3, 0);
  doc.AddPack(u"other", u"elsewhere", u"s1", 1, 0);
  CBundrix run(&doc, pages.Function());
  Open(run);
  EXPECT_EQ(run.GetQueue(), CString(u"q"));
  EXPECT_EQ(List(run, u"s1", 0), (Items{{u"first", 3, -1}, {u"early", 2, -1}, {u"late", 1, -1}}));
}

TEST_F(BundrixModel, PrinterFiltersTakeAllQueuesAndEmptyTheOthers) {
  doc.AddPack(u"q1", u"a", u"s1", 1, 1);
  doc.AddPack(u"q2", u"b", u"s1", 1, 0);
  doc.entries[u"a"].PrinterID = u"P";
  doc.entries[u"b"].PrinterID = u"P";
  doc.entries[u"b"].PrinterFamilyID = u"F";
  CBundrix run(&doc, pages.Function());
  Open(run);
  EventLog log;
  // Added after opening, so the start event is not in the log.
  run.AddSink(&log);

  run.SetPrinterFilter(u"P");
  // The filter reaches into both queues: b at place 0 of q2 comes ahead of a at place 1 of q1.
  EXPECT_EQ(List(run, u"s1", 0), (Items{{u"b", 1, -1}, {u"a", 1, -1}}));
  const std::vector<std::string> fired{EventLog::Name(BundrixPackFilterSelectedEvent()),
                                       EventLog::Name(BundrixChangeEvent())};
  EXPECT_EQ(log.names, fired);

  log.names.clear();
  // Sorting the packs calls the job's comparison, so an unchanged count shows that the lists were
  // not built again.
  const int compares = doc.compareCalls;
  run.SetPrinterFilter(u"P");  // the same: no rebuild, no event
  EXPECT_TRUE(log.names.empty());
  EXPECT_EQ(doc.compareCalls, compares);

  // The queue, the printer filter and the printer family filter exclude each other: setting one
  // empties the one before. Only b carries family F, and going back to q1 leaves only a.
  run.SetPrinterFamilyFilter(u"F");
  EXPECT_TRUE(run.GetPrinterFilter().IsEmpty());
  EXPECT_EQ(List(run, u"s1", 0), (Items{{u"b", 1, -1}}));
  run.SetQueue(u"q1");
  EXPECT_TRUE(run.GetPrinterFamilyFilter().IsEmpty());
  EXPECT_EQ(List(run, u"s1", 0), (Items{{u"a", 1, -1}}));
  run.RemoveSink(&log);
}

TEST_F(BundrixModel, EverySetterFiresItsEventThenTheChangeOnEveryRun) {
  CBundrix first(&doc, pages.Function());
  CBundrix second(&doc, pages.Function());
  EventLog one, two;
  first.AddSink(&one);
  second.AddSink(&two);
  const std::string change = EventLog::Name(BundrixChangeEvent());

  // Selections and the sort belong to one run, so the second log stays empty. No job is open here,
  // and the events are fired all the same.
  first.SelectAllFolders();
  first.SelectFolders({u"fA"});
  first.SelectSubjects({u"s1"});
  first.SetSubjectsSort(CItemsSort());
  EXPECT_EQ(one.names, (std::vector<std::string>{EventLog::Name(BundrixFoldersSelectedEvent()), change,
                                                 EventLog::Name(BundrixFoldersSelectedEvent()), change,
                                                 EventLog::Name(BundrixSubjectsSelectedEvent()), change,
                                                 EventLog::Name(BundrixSubjectsSortEvent()), change}));
  EXPECT_TRUE(two.names.empty());

  one.names.clear();
  CBundrix::SetPackageOrder({0, 1, 2});         // unchanged, still announced
  CBundrix::IncludePackages(true, true, true);  // unchanged: nothing
  CBundrix::SetSubjectStrip(u"d");
  // The settings are static, so their setters announce to every living run and both logs must hold
  // the same four names.
  for (EventLog* log : {&one, &two})
    EXPECT_EQ(log->names, (std::vector<std::string>{EventLog::Name(BundrixPackageOrderEvent()), change,
                                                    EventLog::Name(BundrixSubjectStripEvent()), change}));
  // The logs were declared after the runs and are destroyed first, so they are taken off before a
  // run is left pointing at a dead sink.
  first.RemoveSink(&one);
  second.RemoveSink(&two);
}

TEST_F(BundrixModel, ClosingClearsTheSelectionsAndTheNextJobBringsItsQueue) {
  doc.selectedQueue = u"q1";
  doc.AddPack(u"q1", u"a", u"s1", 1);
  CBundrix run(&doc, pages.Function());
  EventLog log;
  run.AddSink(&log);
  Open(run);
  // Opening fires the start event alone, without the change event that follows each setter.
  EXPECT_EQ(log.names, std::vector<std::string>{EventLog::Name(BundrixStartEvent())});
  run.SelectFolders({u"fA"});
  run.SelectSubjects({u"s1"});
  run.SetPrinterFilter(u"P");

  log.names.clear();
  doc.events.Fire(FileClosingEvent());
  // Closing clears both selections and the outputs, yet fires only the stop event. A view that
  // waits for the selection events would miss it.
  EXPECT_EQ(log.names, std::vector<std::string>{EventLog::Name(BundrixStopEvent())});
  EXPECT_TRUE(run.GetSelectedFolders().empty());
  EXPECT_TRUE(run.GetSelectedSubjects().empty());
  EXPECT_TRUE(run.GetOutputs().empty());

  // The job's selected queue changes while nothing is open, and the run takes it up at the next
  // opening. The printer filter P set for the first job must not hide the new queue's pack.
  doc.selectedQueue = u"q2";
  doc.AddPack(u"q2", u"b", u"s2", 1);
  Open(run);
  EXPECT_EQ(run.GetQueue(), CString(u"q2"));
  EXPECT_TRUE(run.GetPrinterFilter().IsEmpty());
  EXPECT_EQ(List(run, u"s2", 0), (Items{{u"b", 1, -1}}));
  EXPECT_FALSE(run.AreAllFoldersSelected());
  run.RemoveSink(&log);
}

// ----- walks ------------------------------------------------------------------------------

class BundrixWalk : public BundrixModel {};

TEST_F(BundrixWalk, BySubjectReportsNoFolderButTheFinalEmptyPair) {
  CBundrix run(&doc, pages.Function());
  Open(run);
  CItemsSort sort;
  sort.keys[0] = {CItemsSort::TYPE_SUBJECT, 0, CString(), true};
  // Empties the second key, so that the subject is the only thing sorted by and no folder grouping
  // is left.
  sort.keys[1] = {};
  run.SetSubjectsSort(sort);
  run.SelectAllFolders();
  SubjectRecorder walk;
  EXPECT_TRUE(run.StreamSubjects(walk));
  EXPECT_EQ(walk.calls, (std::vector<std::string>{"S:s1", "S:s2", "S:s3", "S:s4", "F:", "S:"}));
  // A walk by subject must not ask the job for the contents of any folder.
  EXPECT_EQ(doc.folderItemsCalls, 0);
}

TEST_F(BundrixWalk, ByFolderStartsWithTheFirstSubjectsFolderEvenWhenEmpty) {
  CBundrix run(&doc, pages.Function());
  Open(run);
  run.SelectAllFolders();
  SubjectRecorder walk;
  EXPECT_TRUE(run.StreamSubjects(walk));
  // The two "F:" entries differ in meaning: the first is the empty folder of s4, which sorts ahead
  // of fA, and the last opens the pair for the job-level extras.
  EXPECT_EQ(walk.calls,
            (std::vector<std::string>{"F:", "S:s4", "F:fA", "S:s1", "S:s2", "F:fB", "S:s3", "F:", "S:"}));
}

TEST_F(BundrixWalk, SelectedFoldersWalkEachSubjectOnceWithoutTheExtras) {
  // s2 is found through both folders.
  struct TwoHomes : FakeBundrixSource {
    CBundrixIdList GetFolderItems(const CString& folder) override {
      CBundrixIdList items = FakeBundrixSource::GetFolderItems(folder);
      if (folder == u"fB") items.push_back(u"s2");
      return items;
    }
  } twoHomes;
  // This test uses its own job, so the subjects are copied over and the open event is fired on
  // twoHomes; Open() would reach only doc.
  twoHomes.subjectFolder = doc.subjectFolder;
  CBundrix run(&twoHomes, pages.Function());
  twoHomes.events.Fire(FileOpenEvent());
  run.SelectFolders({u"fA", u"fB"});
  SubjectRecorder walk;
  EXPECT_TRUE(run.StreamSubjects(walk));
  // s2 stays under fA, where it was met first, and is not repeated under fB. The closing empty
  // pair comes only when all folders are selected.
  EXPECT_EQ(walk.calls, (std::vector<std::string>{"F:fA", "S:s1", "S:s2", "F:fB", "S:s3"}));
}

TEST_F(BundrixWalk, FalseFromTheFinalFolderSkipsTheFinalSubject) {
  CBundrix run(&doc, pages.Function());
  Open(run);
  run.SelectAllFolders();
  SubjectRecorder walk;
  // Counting from 0, the calls are F:, s4, fA, s1, s2, fB, s3 and then the closing F: at 7. The
  // refusal there leaves 8 calls instead of 9 and makes the whole walk answer false.
  walk.failAt = 7;  // the closing "F:"
  EXPECT_FALSE(run.StreamSubjects(walk));
  EXPECT_EQ(walk.calls.back(), "F:");
  EXPECT_EQ(walk.calls.size(), 8u);
}

TEST_F(BundrixWalk, PackageOrderAndInclusionsShapeThePackageWalkAndHasPackages) {
  doc.AddPack(u"", u"p1", u"s1", 1);
  doc.composites = {u"c1"};
  pages.Page(1, u"c1")->featured = {u"s1", u"s2"};
  doc.groups = {u"g1"};
  doc.groupSubjectCopies[u"g1"][u"s1"][u""] = 2;
  CBundrix run(&doc, pages.Function());
  Open(run);
  CBundrix::SetPackageOrder({2, 0, 1});
  // The arguments stand for packs, composites and groups. With composites excluded, the order {2,
  // 0, 1} leaves groups and then packs.
  CBundrix::IncludePackages(true, false, true);
  EXPECT_EQ(Walk(run, u"s1"), (std::vector<std::string>{"2:g1:2:-1", "0:p1:1:-1"}));
  EXPECT_TRUE(Walk(run, u"nobody").empty());
  PackageRecorder none;
  // A subject without output is a finished walk, not a failed one, so callers can keep false for a
  // stream that asked to stop.
  EXPECT_TRUE(run.StreamPackages(u"nobody", none));

  EXPECT_TRUE(run.HasPackages(u"s1"));
  EXPECT_FALSE(run.HasPackages(u"s2"));  // only an excluded composite
  EXPECT_FALSE(run.HasPackages(u"s3"));  // no output at all
  CBundrix::IncludePackages(false, true, false);
  // The composite of s2 was in the lists all along. The inclusions are applied when the question
  // is asked, so the answer changes without opening the job again.
  EXPECT_TRUE(run.HasPackages(u"s2"));
}

}  // namespace
