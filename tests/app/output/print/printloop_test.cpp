#include "output/printloop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "afx/afxexception.h"
#include "com/comdef.h"
#include "core/eventbus.h"
#include "document/documentevents.h"
#include "output/printcommand.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printto.h"
#include "outputtestenv.h"
#include "pages/page.h"

namespace {

// Keeps the low byte of each UTF-16 unit, which is exact for the plain ASCII names used here.
std::string Narrow(const CString& text) {
  std::string out;
  for (char16_t c : text.GetStdString()) out.push_back(char(c));
  return out;
}

// A page that is nothing but its name. The name comes back as the title, which is how the sink's
// records tell pages apart.
class LoopPage : public CPage {
 public:
  explicit LoopPage(std::string name) : CPage(nullptr), m_name(std::move(name)) {}
  CPageDesignInfo GetDesignInfo() override { return CPageDesignInfo{}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
  CString GetTitle() override { return CString(std::u16string(m_name.begin(), m_name.end()).c_str()); }
  int GetVersionIndex() override { return m_version; }
  void SelectVersion(int index) override { m_version = index; }
  // A name containing "bad" makes the filling fail, which lets a test place a failure at a chosen
  // item.
  void PrepareAll() override {
    if (m_name.find("bad") != std::string::npos) throw std::runtime_error("The holder has no picture.");
  }

 private:
  std::string m_name;
  int m_version = -1;
};

// The kind is an index into the name table in FakeLoopJob::MakePage: 0 pack, 1 comp, 2 group, 3
// header, 4 strip.
struct LoopItem {
  int kind;
  std::string key;
  int copies;
};

// A print run of folders and subjects with their items.
class FakeRun : public CPrintRunWalk {
 public:
  struct Subject {
    std::string key;
    std::string folder;
    std::vector<LoopItem> items;
  };
  bool StreamSubjects(SubjectStream& stream) override {
    // Starts as a name that no test folder has, so the first folder is announced even if its name
    // is empty.
    std::string folder = "\x01";
    for (const Subject& subject : subjects) {
      // Folders are announced only in sort mode 2, and only when the name differs from the
      // previous subject's. Subjects of one folder must therefore stand together, or the folder is
      // announced twice.
      if (sortMode == 2 && subject.folder != folder) {
        folder = subject.folder;
        if (!stream.OnFolder(Wide(folder))) return false;
      }
      // A false from the receiver ends the stream at once and is passed on to the caller.
      if (!stream.OnSubject(Wide(subject.key))) return false;
    }
    return true;
  }
  bool StreamPackages(const CString& key, ItemStream& stream) override {
    for (const LoopItem& item : Find(key).items)
      if (!stream.OnItem(item.kind, Wide(item.key), item.copies, 0)) return false;
    return true;
  }
  bool HasPackages(const CString& key) override { return !Find(key).items.empty(); }
  std::vector<CString> GetSelectedSubjects() override {
    std::vector<CString> out;
    for (const std::string& key : selected) out.push_back(Wide(key));
    return out;
  }
  int GetSortMode() override { return sortMode; }
  std::shared_ptr<CInfoSource> GetSubjectInfo(const CString&) override { return nullptr; }

  static CString Wide(const std::string& text) {
    return CString(std::u16string(text.begin(), text.end()).c_str());
  }
  // An unknown key yields a shared empty subject, so callers see no items instead of an error. It
  // is static because the function returns a reference.
  const Subject& Find(const CString& key) {
    for (const Subject& subject : subjects)
      if (Wide(subject.key) == key) return subject;
    static const Subject none;
    return none;
  }

  std::vector<Subject> subjects;
  std::vector<std::string> selected;
  int sortMode = 2;
};

class FakeLoopJob : public CPrintLoopJob {
 public:
  // Builds names such as "header:F1/Head", where the part after the slash is the design and is
  // left out when empty. Each call is noted in made, so a page taken from the cache adds no entry.
  // The kind must be 0 to 4, as the table is read without a check.
  std::shared_ptr<CPage> MakePage(int kind, const CString& key, const CString& design) override {
    static const char* const kinds[] = {"pack", "comp", "group", "header", "strip"};
    std::string name = std::string(kinds[kind]) + ":" + Narrow(key);
    if (!design.IsEmpty()) name += "/" + Narrow(design);
    made.push_back(name);
    return MakePage<LoopPage>(name);
  }
  template <class T>
  static std::shared_ptr<CPage> MakePage(const std::string& name) {
    // Inside the class the name finds only the members, so the leading colons are needed to reach
    // the free template.
    return ::MakePage<T>(name);
  }
  std::shared_ptr<void> HoldImageMode(int mode) override {
    modes.push_back(mode);
    return std::make_shared<int>(mode);
  }
  void SetQueuePageStatus(const CString& page, bool printed) override {
    // Only marks that set a page to printed are noted.
    if (printed) printedPacks.push_back(Narrow(page));
  }
  // Answers from the list the test fills, not from the marks made during a run, so repeated runs
  // in one test start from the same state.
  bool IsQueuePagePrinted(const CString& page) override {
    return std::find(printedBefore.begin(), printedBefore.end(), Narrow(page)) != printedBefore.end();
  }
  std::vector<std::string> printedBefore;
  std::vector<std::string> made;
  std::vector<int> modes;
  std::vector<std::string> printedPacks;
};

class FakeLoopDocument : public CPrintJobDocument {
 public:
  CString GetJobName() override { return u"/jobs/Loop.voj"; }
  CString GetPathName() override { return u"/jobs/Loop.voj"; }
  CString GetObjectString(const CTypedObjectID&) override { return CString(); }
  CInfoSource* GetInfoSource() override { return nullptr; }
};

// Records jobs and pages: each job a list of "title*copies".
class RecordingSink : public CPrintTo {
 public:
  RecordingSink() : CPrintTo(nullptr, std::make_shared<FakeLoopDocument>()) {}
  // Each call opens a new list, and pages go to the newest one. A job must therefore have begun
  // before PrintPage is called.
  bool Begin(const CString&) override {
    jobs.emplace_back();
    return true;
  }
  bool PrintPage(CPrintProgress*, CPage* page, int, int, int copies, int) override {
    // The page is recorded before an abort or failure is applied, so with abortAt 3 the list holds
    // three pages.
    jobs.back().push_back(Narrow(page->GetTitle()) + "*" + std::to_string(copies));
    ++pages;
    // The page count runs on across the jobs of one sink. With two pages to a job, number 4 is the
    // second page of the second job.
    if (abortAt && pages == abortAt) SetPrintAborted(true);
    if (failAt && pages == failAt) {
      RecordError(E_FAIL);
      return false;
    }
    return !IsPrintAborted();
  }
  bool EndDoc(CPrintProgress*, bool ok) override {
    // Keeps how each job was ended: true for a good end, false after an abort or a failure.
    ends.push_back(ok);
    return true;
  }
  std::vector<std::vector<std::string>> jobs;
  std::vector<bool> ends;
  int pages = 0;
  int abortAt = 0;
  int failAt = 0;
};

class EventRecorder : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const PrePrintEvent*>(&event)) fired.push_back("pre");
    if (dynamic_cast<const PostPrintEvent*>(&event)) fired.push_back("post");
  }
  std::vector<std::string> fired;
};

class PrintLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::Gui();
    outputtest::ResetPrintProfile();
    CPrint::Settings().m_what = 0;
    CPrint::Settings().m_batchPrint = 0;
    source.AddSink(&events);
    command.events = &source;
    command.run = &run;
    command.job = &job;
    // The answers are read when the question is asked, so a test can change them after the setup.
    // The map leads from an item's position to its copies.
    command.askWhatToPrint = [this](std::map<int, int>& pages) {
      pages = chosenPages;
      return answerOk;
    };
    // Serves the tests that start the command without Run, which installs a sink maker of its own.
    command.makeSink = [this]() {
      auto made = std::make_unique<RecordingSink>();
      made->abortAt = abortAt;
      made->failAt = failAt;
      sink = made.get();
      return std::unique_ptr<CPrintTo>(std::move(made));
    };
    // No progress object is made, so the sequence has to work without one.
    command.showProgress = [](CWnd*) { return std::unique_ptr<CPrintCommand::Progress>(); };
  }
  // The abort flag is global and would stop the next test's pages.
  void TearDown() override { SetPrintAborted(false); }

  // Runs the command once and returns the jobs as lists of pages. The way each job ended is left
  // in ends.
  std::vector<std::vector<std::string>> Run() {
    jobs.clear();
    command.makeSink = [this]() {
      auto made = std::make_unique<RecordingSink>();
      made->abortAt = abortAt;
      made->failAt = failAt;
      sink = made.get();
      // The plain pointer is taken before ownership moves to the command. It is followed only from
      // the post-print event, as the sink belongs to the command.
      keep = [made = made.get(), this]() {
        jobs = made->jobs;
        ends = made->ends;
      };
      return std::unique_ptr<CPrintTo>(std::move(made));
    };
    // This local is the event source and hides the fixture's recorder of the same name.
    EventSource* events = command.events;
    struct Collect : EventSink {
      std::function<void()> collect;
      void OnEvent(EventSource*, const Event& event) override {
        if (dynamic_cast<const PostPrintEvent*>(&event) && collect) collect();
      }
    } collect;
    collect.collect = [this]() {
      if (keep) keep();
    };
    events->AddSink(&collect);
    RunPrintSequence(command);
    return jobs;
  }

  // Makes single-copy pack items numbered from 0: prefix "p" and count 3 give p0, p1 and p2.
  static std::vector<LoopItem> Packs(const std::string& prefix, int count) {
    std::vector<LoopItem> items;
    for (int i = 0; i < count; ++i) items.push_back({0, prefix + std::to_string(i), 1});
    return items;
  }

  EventSource source;
  EventRecorder events;
  FakeRun run;
  FakeLoopJob job;
  CPrintCommand command;
  RecordingSink* sink = nullptr;
  std::function<void()> keep;
  std::vector<std::vector<std::string>> jobs;
  std::vector<bool> ends;
  std::map<int, int> chosenPages;
  bool answerOk = true;
  int abortAt = 0;
  int failAt = 0;
};

TEST_F(PrintLoopTest, WhatChoosesAllSelectedOrFirstSelectedSubject) {
  run.subjects = {{"A", "F", {{0, "a", 1}}}, {"B", "F", {{0, "b", 1}}}, {"C", "F", {{0, "c", 2}}}};
  // Selected in another order than the run's, so the expected pages show that the selection's
  // order counts.
  run.selected = {"C", "B"};
  const struct {
    int what;
    std::vector<std::string> pages;
  } cases[] = {{0, {"pack:a*1", "pack:b*1", "pack:c*2"}}, {2, {"pack:c*2", "pack:b*1"}}, {3, {}}};
  for (const auto& c : cases) {
    CPrint::Settings().m_what = c.what;
    // Position 0 with three copies. It matters only for choice 3, where it replaces the item's own
    // two copies and gives "pack:c*3". The other choices keep the items' counts.
    chosenPages = {{0, 3}};
    const auto result = Run();
    ASSERT_EQ(result.size(), 1u) << c.what;
    if (c.what == 3)
      EXPECT_EQ(result[0], (std::vector<std::string>{"pack:c*3"}));
    else
      EXPECT_EQ(result[0], c.pages) << c.what;
    EXPECT_EQ(ends, (std::vector<bool>{true}));
  }
}

TEST_F(PrintLoopTest, SpecificPagesPrintOnlyTickedItemsWithTheirCopies) {
  run.subjects = {{"A", "F", Packs("p", 4)}};
  run.selected = {"A"};
  CPrint::Settings().m_what = 3;
  // Item 1 is missing and item 3 has 0 copies, and neither is printed. Item 0 prints twice
  // although it asks for one copy.
  chosenPages = {{0, 2}, {2, 1}, {3, 0}};
  const auto result = Run();
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], (std::vector<std::string>{"pack:p0*2", "pack:p2*1"}));
}

TEST_F(PrintLoopTest, PagesPrintedBeforeAreLeftOutUnlessTickedOneByOne) {
  run.subjects = {{"A", "F", {{0, "p0", 1}, {0, "p1", 1}, {1, "c", 1}}}};
  run.selected = {"A"};
  job.printedBefore = {"p0"};
  const struct {
    int what;
    bool unprintedOnly;
    std::vector<std::string> pages;
  } cases[] = {
      {0, true, {"pack:p1*1", "comp:c*1"}},
      {0, false, {"pack:p0*1", "pack:p1*1", "comp:c*1"}},
      {3, true, {"pack:p0*1", "pack:p1*1"}},
  };
  for (const auto& c : cases) {
    CPrint::Settings().m_what = c.what;
    CPrint::Settings().m_unprintedOnly = c.unprintedOnly;
    // Only choice 3 uses these ticks. They name p0 and p1, so p0 prints although it was printed
    // before, and the item at position 2 is left out.
    chosenPages = {{0, 1}, {1, 1}};
    const auto result = Run();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], c.pages) << c.what << c.unprintedOnly;
  }
  // The settings object is shared, so the value is put back after the last case changed it.
  CPrint::Settings().m_unprintedOnly = true;
}

TEST_F(PrintLoopTest, BatchCountSplitsBetweenSubjects) {
  run.subjects = {{"A", "F", Packs("a", 15)}, {"B", "F", Packs("b", 15)}, {"C", "F", Packs("c", 15)}};
  CPrint::Settings().m_batchPrint = 1;
  // The count is weighed between subjects, and none is split. After A the job holds 15 pages,
  // under 20, so B joins and makes 30. C then starts a second job with 15.
  CPrint::Settings().m_batchCount = 20;
  const auto result = Run();
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].size(), 30u);
  EXPECT_EQ(result[1].size(), 15u);
}

TEST_F(PrintLoopTest, FolderBatchesKeepHeadersWithTheirFolder) {
  run.subjects = {{"A", "F1", {{0, "a", 1}}}, {"B", "F2", {{0, "b", 1}}}};
  CPrint::Settings().m_batchPrint = 2;
  // In each case a header shares the job of its folder's pages. With the header placed after them,
  // it must be printed before that folder's job is closed.
  const struct {
    bool include;
    bool after;
    std::vector<std::vector<std::string>> jobs;
  } cases[] = {
      {false, false, {{"pack:a*1"}, {"pack:b*1"}}},
      {true, true, {{"pack:a*1", "header:F1/Head*1"}, {"pack:b*1", "header:F2/Head*1"}}},
      {true, false, {{"header:F1/Head*1", "pack:a*1"}, {"header:F2/Head*1", "pack:b*1"}}},
  };
  for (const auto& c : cases) {
    command.options.folderHeaderInclude = c.include;
    command.options.folderHeaderAfter = c.after;
    command.options.folderHeader = u"Head";
    EXPECT_EQ(Run(), c.jobs) << c.include << c.after;
  }
}

TEST_F(PrintLoopTest, PageCacheKeepsThreeAndEvictsLeastRecentlyUsed) {
  PrintLoopSettings settings;
  RecordingSink recording;
  // The loop is used without the command here, so the test starts the sink itself before a page
  // arrives.
  recording.Start(nullptr, -1);
  CBundrixPrint loop(run, job, recording, nullptr, {}, settings, PrintRunOptions());
  // After c1, c2 and c3 the cache is full. The second c1 is served from it and becomes the newest,
  // so g4 pushes out c2. Made therefore lists four pages for five items. The first letter picks
  // the kind: g is a group, the rest are comps.
  for (const char* key : {"c1", "c2", "c3", "c1", "g4"})
    ASSERT_TRUE(loop.OnItem(std::string(key)[0] == 'g' ? 2 : 1, FakeRun::Wide(key), 1, 0));
  EXPECT_EQ(loop.GetCachedPages(), 3u);
  EXPECT_FALSE(loop.IsCached(1, u"c2"));
  EXPECT_TRUE(loop.IsCached(1, u"c1"));
  EXPECT_EQ(job.made, (std::vector<std::string>{"comp:c1", "comp:c2", "comp:c3", "group:g4"}));
}

// A job database numbers group pages and class photos apart: one number can name both.
TEST_F(PrintLoopTest, AGroupPageAndAClassPhotoOfOneNumberAreTwoPages) {
  PrintLoopSettings settings;
  RecordingSink recording;
  recording.Start(nullptr, -1);
  CBundrixPrint loop(run, job, recording, nullptr, {}, settings, PrintRunOptions());
  ASSERT_TRUE(loop.OnItem(1, FakeRun::Wide("7"), 1, 0));
  ASSERT_TRUE(loop.OnItem(2, FakeRun::Wide("7"), 1, 0));
  // Two pages are made for the one key, so the cache must tell entries apart by kind as well as by
  // key.
  EXPECT_EQ(job.made, (std::vector<std::string>{"comp:7", "group:7"}));
  EXPECT_TRUE(loop.IsCached(1, u"7"));
  EXPECT_TRUE(loop.IsCached(2, u"7"));
}

TEST_F(PrintLoopTest, AbortStopsSendingEndsWithoutCommitAndShowsNoBox) {
  outputtest::BoxRecorder boxes;
  run.subjects = {{"A", "F", Packs("p", 10)}};
  abortAt = 3;
  const auto result = Run();
  ASSERT_EQ(result.size(), 1u);
  // The page during which the abort came is counted, and the other seven are not sent.
  EXPECT_EQ(result[0].size(), 3u);
  EXPECT_EQ(ends, (std::vector<bool>{false}));
  // A cancelled run is no error, so no message is shown, yet the post-print event still fires.
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(events.fired, (std::vector<std::string>{"pre", "post"}));
  // A cancelled job leaves its pages to print again.
  EXPECT_TRUE(job.printedPacks.empty());
}

TEST_F(PrintLoopTest, FailedPageIsReportedOnceAndNotMarkedPrinted) {
  outputtest::BoxRecorder boxes;
  run.subjects = {{"A", "F", Packs("p", 3)}};
  failAt = 2;
  Run();
  // Page p0 went through before the failure, but it belongs to the failed job and stays unmarked
  // too.
  EXPECT_TRUE(job.printedPacks.empty());
  EXPECT_EQ(ends, (std::vector<bool>{false}));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].substr(0, 11), u"Print Error");
}

TEST_F(PrintLoopTest, APageWhoseFillingFailsEndsTheJobAndIsReportedWithThePage) {
  outputtest::BoxRecorder boxes;
  // The second page fails while being filled, before it reaches the sink. Only p0 is recorded, and
  // p2 is not sent after it.
  run.subjects = {{"A", "F", {{0, "p0", 1}, {1, "bad", 1}, {0, "p2", 1}}}};
  const auto result = Run();
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], (std::vector<std::string>{"pack:p0*1"}));
  EXPECT_EQ(ends, (std::vector<bool>{false}));
  EXPECT_EQ(events.fired, (std::vector<std::string>{"pre", "post"}));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], u"The holder has no picture.\n\nPage 2 of the print run: comp:bad");
  EXPECT_TRUE(command.outcome.failed);
  // The outcome holds the same text as the box, so a caller can read the failure without the
  // message.
  EXPECT_EQ(command.outcome.message.GetStdString(), boxes.texts[0]);
  EXPECT_TRUE(job.printedPacks.empty());
}

// Pack pages are marked printed only by a job that ended well: a failed second batch leaves the
// first batch's pages marked and its own to print again.
TEST_F(PrintLoopTest, PackPagesAreMarkedPrintedOnlyWhenTheirJobEndsWell) {
  run.subjects = {{"A", "F", Packs("a", 2)}, {"B", "F", Packs("b", 2)}};
  Run();
  // Without batches, all four pages form one job and are marked together.
  EXPECT_EQ(job.printedPacks, (std::vector<std::string>{"a0", "a1", "b0", "b1"}));

  job.printedPacks.clear();
  CPrint::Settings().m_batchPrint = 1;
  CPrint::Settings().m_batchCount = 2;
  // Two pages make a batch, so the fourth page is b1 in the second job. Its failure leaves b0
  // unmarked as well, while a0 and a1 keep the marks of their finished job.
  failAt = 4;
  const auto result = Run();
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(ends, (std::vector<bool>{true, false}));
  EXPECT_EQ(job.printedPacks, (std::vector<std::string>{"a0", "a1"}));
}

TEST_F(PrintLoopTest, StripsAndLastHeaderArePrinted) {
  // Subject A has no items but still gets its strip, because strips are asked for all subjects.
  // The header of F1 comes when the folder changes. No folder follows F2, so its header has to be
  // printed at the end of the run.
  run.subjects = {{"A", "F1", {}}, {"B", "F2", {{1, "c", 1}}}};
  command.options.subjectStripInclude = true;
  command.options.subjectStripAll = true;
  command.options.subjectStrip = u"Strip";
  command.options.folderHeaderInclude = true;
  command.options.folderHeaderAfter = true;
  command.options.folderHeader = u"Head";
  const auto result = Run();
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], (std::vector<std::string>{"strip:A/Strip*1", "header:F1/Head*1", "strip:B/Strip*1",
                                                 "comp:c*1", "header:F2/Head*1"}));
}

TEST_F(PrintLoopTest, CancelFiresOnlyPrePrint) {
  answerOk = false;
  bool made = false;
  command.makeSink = [&]() {
    made = true;
    return std::unique_ptr<CPrintTo>();
  };
  // Called directly, because Run would replace the sink maker that this test watches.
  RunPrintSequence(command);
  EXPECT_FALSE(made);
  EXPECT_EQ(events.fired, (std::vector<std::string>{"pre"}));
}

TEST_F(PrintLoopTest, EveryExceptionKindIsReported) {
  // One thrower for each style: a standard exception, a COM error, an MFC exception thrown as a
  // pointer, and a plain int that carries no text.
  const std::function<void()> throwers[] = {
      [] { throw std::runtime_error("standard failure"); },
      [] { _com_issue_error(E_OUTOFMEMORY); },
      [] { throw new CNotSupportedException; },
      [] { throw 42; },
  };
  for (const auto& thrower : throwers) {
    // A new recorder for each round, so the count of one belongs to this exception alone.
    outputtest::BoxRecorder boxes;
    // The exception starts inside the question to the user, before a sink is made. The return type
    // is written out because the callback must yield a bool.
    command.askWhatToPrint = [&](std::map<int, int>&) -> bool {
      thrower();
      return false;
    };
    OnPrintCommand(command);
    EXPECT_EQ(boxes.texts.size(), 1u);
  }
}

}  // namespace
