/*
 * Checks the job protocol that CPrintTo runs over its sinks, and the texts it builds for file
 * names, back prints and index lines. A recording sink overrides the protocol steps and logs them
 * as strings, so a test drives Start, PrintOnePage, NextBatch or Stop and compares the exact order
 * of calls, with a chosen step made to fail where needed. A fake job and a fake page supply fixed
 * names and fields, which makes the built texts predictable. The print settings, the abort flag
 * and the run text source are shared between tests, so the fixture sets them up and puts them
 * back.
 */
#include "output/printto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/win32api.h"
#include "output/cutter.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "outputtestenv.h"
#include "pages/page.h"
#include "support/testsupport.h"

namespace {

// Works per UTF-16 unit, so a character outside the basic plane turns into two question marks.
std::string Narrow(const CString& text) {
  std::string out;
  for (char16_t c : text.GetStdString()) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

using outputtest::FieldTable;

// The full path lets the tests see how much of it a text uses: BeginJob gets all of it, the index
// line "School 2026.voj" and the back print "School 2026". The table also holds a field named
// "page", which must not be confused with the built-in @page text.
class FakeJob : public CPrintJobDocument {
 public:
  CString GetJobName() override { return u"/jobs/School 2026.voj"; }
  CString GetPathName() override { return u"/jobs/School 2026.voj"; }
  CString GetObjectString(const CTypedObjectID& object) override { return CString(u"Pupil ") + object.id; }
  CInfoSource* GetInfoSource() override { return &fields; }
  FieldTable fields{{{u"jobfield", u"job value"}, {u"page", u"the job's page"}}};
};

// The texts are public members with distinct values, so a test can change one and can tell from a
// result which accessor it came from.
class FakePage : public CPage {
 public:
  FakePage() : CPage(nullptr) {}
  CPageDesignInfo GetDesignInfo() override { return CPageDesignInfo{}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return nullptr; }
  CString GetTitle() override { return title; }
  CTypedObjectID GetTypedKey() override { return owner; }
  CString GetImageNumberText() override { return number; }
  CString GetImageTagText() override { return tag; }
  CString GetCollageName() override { return collage; }
  CString GetCorrectionsText() override { return corrections; }
  CString GetKindTag() override { return u"[group]"; }
  // Knows one field, and only in mode 0. The two answers reveal whether a qualifier was passed on.
  // The variant is cleared before it is overwritten, so an earlier value in it is freed, and the
  // new BSTR belongs to the caller.
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int, VARIANT* value, int mode) override {
    if (mode != 0 || !FieldNameEquals(name, u"pagefield")) return false;
    VariantClear(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(qualifier ? u"qualified page value" : u"page value");
    return true;
  }

  CString title{u"Portrait 8x10"};
  CTypedObjectID owner;
  CString number{u"17"};
  CString tag{u"A17"};
  CString collage;
  CString corrections{u"I+1"};
};

class ProgressLog : public CPrintProgress {
 public:
  void SetProgress(int percent) override { percents.push_back(percent); }
  void SetPageText(const CString&) override {}
  void SetFileText(const CString&) override {}
  std::vector<int> percents;
};

// Records every protocol step; a step named in failAt answers false.
class RecordingSink : public CPrintTo {
 public:
  RecordingSink() : CPrintTo(nullptr, std::make_shared<FakeJob>()) {}
  // Logs and then runs the base version, unlike the steps below, which replace theirs. It does not
  // go through Step, so failAt cannot stop it.
  bool BeginJob(const CString& name, CInfoSource* info) override {
    Log("BeginJob(" + Narrow(name) + ")");
    return CPrintTo::BeginJob(name, info);
  }
  bool Begin(const CString&) override { return Step("Begin"); }
  bool ChooseOutput(CPrintProgress*) override { return Step("ChooseOutput"); }
  bool CanPrintPage(CPrintProgress*, CPage* page, int copies, int sequence) override {
    return Step("CanPrintPage(" + Narrow(page->GetTitle()) + "," + std::to_string(copies) + "," +
                std::to_string(sequence) + ")");
  }
  bool PrintPage(CPrintProgress*, CPage*, int x, int y, int copies, int sequence) override {
    return Step("PrintPage(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(copies) +
                "," + std::to_string(sequence) + ")");
  }
  bool EndPage(CPrintProgress*, bool ok) override {
    return Step(std::string("EndPage(") + (ok ? "1)" : "0)"));
  }
  bool EndDoc(CPrintProgress*, bool ok) override { return Step(std::string("EndDoc(") + (ok ? "1)" : "0)")); }
  bool Finish(bool ok) override { return Step(std::string("Finish(") + (ok ? "1)" : "0)")); }
  double GetScale() override { return scale; }

  // Logs the call before deciding, so a failing step still appears in the list. The error is
  // recorded before false is returned, as the sink's failure text.
  bool Step(const std::string& call) {
    Log(call);
    // A prefix match, so "PrintPage" stops "PrintPage(0,0,1,-1)" whatever its arguments. An empty
    // failAt is a prefix of any text and therefore needs the second test.
    if (call.rfind(failAt, 0) == 0 && !failAt.empty()) {
      RecordError(E_FAIL, CString(u"failed at step"));
      return false;
    }
    return true;
  }
  void Log(const std::string& call) { calls.push_back(call); }
  // Hands over the log and leaves it empty, so the next comparison sees only the calls made since.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  std::string failAt;
  double scale = 0.0;
};

using Calls = std::vector<std::string>;

class PrintToTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::ResetPrintProfile();
    CPrint::Settings().Save();  // drops a cutter left from before
    m_saved = {CPrint::Settings().m_printCutter, CPrint::Settings().m_filenameUse};
    SetPrintAborted(false);
  }
  // The settings object outlives the test, so what the tests change has to be undone here. A run
  // text source left in place would alter the names and index lines of later tests.
  void TearDown() override {
    CPrint& s = CPrint::Settings();
    s.m_printCutter = m_saved.first;
    s.m_filenameUse = m_saved.second;
    s.m_filenamePre = s.m_filenamePost = CString();
    s.m_filenameExt = u"jpg";
    s.m_backprintText = u"@page";
    s.m_outputType = 0;
    CPrintTo::SetRunTextSource(nullptr);
    SetPrintAborted(false);
  }
  // The cutter switch first, then the filename use, as captured in SetUp.
  std::pair<bool, int> m_saved;
};

TEST_F(PrintToTest, StartRunsTheOpenSequence) {
  RecordingSink sink;
  ProgressLog progress;
  EXPECT_TRUE(sink.Start(&progress, 4));
  EXPECT_EQ(sink.Take(), (Calls{"BeginJob(/jobs/School 2026.voj)", "Begin", "ChooseOutput"}));
  EXPECT_TRUE(sink.IsOpen());

  RecordingSink refused;
  // ChooseOutput fails after Begin has succeeded, so the job is closed with Finish(0). Start
  // leaves nothing open, and a later Stop succeeds without calling a step.
  refused.failAt = "ChooseOutput";
  EXPECT_FALSE(refused.Start(&progress, 4));
  EXPECT_EQ(refused.Take(), (Calls{"BeginJob(/jobs/School 2026.voj)", "Begin", "ChooseOutput", "Finish(0)"}));
  EXPECT_FALSE(refused.IsOpen());
  EXPECT_TRUE(refused.Stop(true)) << "no job is open";
  EXPECT_TRUE(refused.Take().empty());

  RecordingSink unbegun;
  // When Begin itself fails there is nothing to close, so Finish is not called. BeginJob still
  // runs, although its name starts with the same text.
  unbegun.failAt = "Begin";
  EXPECT_FALSE(unbegun.Start(&progress, 4));
  EXPECT_EQ(unbegun.Take(), (Calls{"BeginJob(/jobs/School 2026.voj)", "Begin"}));
}

TEST_F(PrintToTest, CutterHeaderPageIsPrintedFirst) {
  CPrint::Settings().m_printCutter = true;
  // The number must turn up unchanged in the header page's title. It lies above 32767, so a signed
  // 16-bit conversion on the way would be noticed.
  CSCRCutter::CurrentSettings().batchNext = 32790;
  CPrint::Settings().GetCutter()->OpenBatch(0, true);
  RecordingSink sink;
  // The header page is expected to be as wide as this scale, which the check on its design info
  // confirms.
  sink.scale = 2.0;
  ProgressLog progress;
  EXPECT_TRUE(sink.Start(&progress, 1));
  // The header page is printed inside Start, after the output is chosen. Its sequence of -1 keeps
  // it apart from the job's own pages, which count from 0.
  EXPECT_EQ(sink.Take(),
            (Calls{"BeginJob(/jobs/School 2026.voj)", "Begin", "ChooseOutput",
                   "CanPrintPage(Cutter batch 32790,1,-1)", "PrintPage(0,0,1,-1)", "EndPage(1)"}));
  CPage* header = CPrint::Settings().GetCutter()->GetHeaderPage(2.0f);
  EXPECT_DOUBLE_EQ(header->GetDesignInfo().width, 2.0);
  EXPECT_TRUE(progress.percents.empty()) << "the header page counts no progress";

  // A header page that cannot be printed makes Start fail, and PrintPage is the last call: neither
  // EndPage nor Finish follows it.
  RecordingSink failing;
  failing.failAt = "PrintPage";
  EXPECT_FALSE(failing.Start(&progress, 1));
  EXPECT_EQ(failing.Take().back(), "PrintPage(0,0,1,-1)");
}

TEST_F(PrintToTest, PagesReportProgressAndACancelEndsThePageSilently) {
  auto page = MakePage<FakePage>();
  RecordingSink sink;
  ProgressLog progress;
  ASSERT_TRUE(sink.Start(&progress, 3));
  sink.Take();
  EXPECT_TRUE(sink.PrintOnePage(page.get(), 2, 0));
  EXPECT_TRUE(sink.PrintOnePage(page.get(), 1, 1));
  EXPECT_EQ(sink.Take(), (Calls{"CanPrintPage(Portrait 8x10,2,0)", "PrintPage(0,0,2,0)", "EndPage(1)",
                                "CanPrintPage(Portrait 8x10,1,1)", "PrintPage(0,0,1,1)", "EndPage(1)"}));
  // With a total of 3, one page gives 33 and two give 66, cut off instead of rounded to 67. The
  // two copies of the first page count as one page.
  EXPECT_EQ(progress.percents, (std::vector<int>{33, 66}));

  // A cancel is not an error: the page is closed with EndPage(0), PrintOnePage still returns true,
  // no progress is reported and the sink does not count as failed.
  SetPrintAborted(true);
  EXPECT_TRUE(sink.PrintOnePage(page.get(), 1, 2));
  EXPECT_EQ(sink.Take().back(), "EndPage(0)");
  EXPECT_EQ(progress.percents.size(), 2u);
  EXPECT_FALSE(sink.HasFailed());
  SetPrintAborted(false);

  // A total of 0 leaves nothing to take a percentage of, so no progress is reported.
  RecordingSink unknownTotal;
  ProgressLog none;
  ASSERT_TRUE(unknownTotal.Start(&none, 0));
  EXPECT_TRUE(unknownTotal.PrintOnePage(page.get(), 1, 0));
  EXPECT_TRUE(none.percents.empty());

  // A real failure differs from a cancel: PrintOnePage returns false and EndPage is not called.
  RecordingSink failing;
  failing.failAt = "PrintPage";
  ASSERT_TRUE(failing.Start(&none, 2));
  failing.Take();
  EXPECT_FALSE(failing.PrintOnePage(page.get(), 1, 0));
  EXPECT_EQ(failing.Take(), (Calls{"CanPrintPage(Portrait 8x10,1,0)", "PrintPage(0,0,1,0)"}));
}

TEST_F(PrintToTest, BatchBreakAndStop) {
  RecordingSink sink;
  ProgressLog progress;
  ASSERT_TRUE(sink.Start(&progress, 10));
  sink.Take();
  // A batch break closes the job as a success and then runs the whole opening sequence again.
  EXPECT_TRUE(sink.NextBatch());
  EXPECT_EQ(sink.Take(),
            (Calls{"EndDoc(1)", "Finish(1)", "BeginJob(/jobs/School 2026.voj)", "Begin", "ChooseOutput"}));
  EXPECT_TRUE(sink.Stop(true));
  EXPECT_EQ(sink.Take(), (Calls{"EndDoc(1)", "Finish(1)"}));
  // The first Stop has closed the job, so the second one succeeds without a step.
  EXPECT_TRUE(sink.Stop(true));
  EXPECT_TRUE(sink.Take().empty());

  RecordingSink failing;
  ASSERT_TRUE(failing.Start(&progress, 10));
  // A failing EndDoc turns the following Finish into Finish(0). NextBatch then gives up and does
  // not open the next batch, and Stop below takes the same path.
  failing.failAt = "EndDoc";
  failing.Take();
  EXPECT_FALSE(failing.NextBatch());
  EXPECT_EQ(failing.Take(), (Calls{"EndDoc(1)", "Finish(0)"}));

  RecordingSink stopping;
  ASSERT_TRUE(stopping.Start(&progress, 10));
  stopping.failAt = "EndDoc";
  stopping.Take();
  EXPECT_FALSE(stopping.Stop(true));
  EXPECT_EQ(stopping.Take(), (Calls{"EndDoc(1)", "Finish(0)"}));
}

TEST_F(PrintToTest, FirstErrorWinsAndIsShownOnce) {
  outputtest::BoxRecorder boxes;
  RecordingSink sink;
  // Nothing has been recorded yet, so no box may appear.
  sink.ReportError();
  EXPECT_TRUE(boxes.texts.empty());
  sink.RecordError(E_FAIL, u"Disk full");
  // The second error is dropped in favour of the first, which is usually the cause, and repeated
  // reports still show a single box.
  sink.RecordError(E_ACCESSDENIED, u"later");
  sink.ReportError();
  sink.ReportError();
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], u"Disk full");
  EXPECT_TRUE(boxes.types[0] & MB_ICONERROR);
}

TEST_F(PrintToTest, ErrorTextsWithoutOwnText) {
  // The expected text is asked from the system instead of being written out here.
  // STG_E_PATHNOTFOUND carries the Win32 code 3, ERROR_PATH_NOT_FOUND, in its low word. The other
  // codes get the bare heading without a colon.
  CString pathNotFound;
  ASSERT_TRUE(GetSystemMessage(pathNotFound, ERROR_PATH_NOT_FOUND));
  const struct {
    HRESULT code;
    CString message;
  } cases[] = {
      {STG_E_PATHNOTFOUND, CString(u"Print Error: ") + pathNotFound},
      {HRESULT(0x80040203), CString(u"Print Error")},
      {HRESULT(0x00040200), CString(u"Print Error")},
      {HRESULT(0xA004FFFF), CString(u"Print Error")},
      {0, CString(u"Print Error")},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    sink.RecordError(c.code);
    EXPECT_EQ(sink.GetErrorMessage(), c.message) << std::hex << c.code;
  }
}

// Types 1 to 4 fix the kind, whatever toFile and separate say. For type 0, toFile 1 gives one job
// to a file even with separate pages on, toFile 2 gives one per page even with them off, and only
// toFile 0 leaves the choice to the separate flag.
TEST_F(PrintToTest, FactoryChoosesBySettings) {
  const struct {
    int type, toFile;
    bool separate;
    CPrintTo::SinkChoice choice;
  } cases[] = {
      {1, 2, true, {CPrintTo::SinkKind::Script, false}},
      {2, 0, false, {CPrintTo::SinkKind::Bitmap, false}},
      {3, 1, false, {CPrintTo::SinkKind::Pixdrop, false}},
      {4, 0, true, {CPrintTo::SinkKind::Pdf, false}},
      {0, 0, false, {CPrintTo::SinkKind::PrinterOne, false}},
      {0, 0, true, {CPrintTo::SinkKind::PrinterIndividual, false}},
      {0, 1, true, {CPrintTo::SinkKind::PrinterOne, true}},
      {0, 2, false, {CPrintTo::SinkKind::PrinterIndividual, true}},
  };
  CPrint settings;
  // No printer has this name, which keeps the rule for marked printers out of the type 0 rows.
  settings.m_printer.m_name = u"no such printer";
  for (const auto& c : cases) {
    settings.m_outputType = c.type;
    settings.m_toFile = c.toFile;
    settings.m_sendSeparatePages = c.separate;
    EXPECT_TRUE(CPrintTo::ChooseSink(settings) == c.choice) << c.type << " " << c.toFile << " " << c.separate;
  }

  // A kind without its sink fails its job at once instead of answering no sink.
  outputtest::BoxRecorder boxes;
  // Create reads the shared settings, not the local object above, so the type has to be set here.
  CPrint::Settings().m_outputType = 4;
  CPrintTo::RegisterSink(CPrintTo::SinkKind::Pdf, [](CTheDocument*, bool) { return nullptr; });
  std::unique_ptr<CPrintTo> sink = CPrintTo::Create(nullptr);
  ASSERT_TRUE(sink);
  EXPECT_FALSE(sink->Start(nullptr, 1));
  EXPECT_TRUE(sink->HasFailed());
  bool made = false;
  // Setting made from the inverted flag proves two things at once: that the maker ran and that it
  // was told not to print to a file.
  CPrintTo::RegisterSink(CPrintTo::SinkKind::Pdf, [&](CTheDocument*, bool toFile) {
    made = !toFile;
    return std::unique_ptr<CPrintTo>(new RecordingSink);
  });
  EXPECT_TRUE(dynamic_cast<RecordingSink*>(CPrintTo::Create(nullptr).get()));
  EXPECT_TRUE(made);
  // The maker holds a reference to the local variable made, so it must be unregistered before the
  // test returns.
  CPrintTo::RegisterSink(CPrintTo::SinkKind::Pdf, nullptr);
}

// Needs the private print server that scripts/test starts (CUPS_SERVER) with its queues
// "velmora-plain" and "velmora-z", whose driver name carries "(Z)".
TEST_F(PrintToTest, MarkedPrinterGetsOneFilePerPage) {
  const char* server = std::getenv("CUPS_SERVER");
  if (!server || !*server) {
    // Where the services are required, a missing server is a failure, so the test cannot drop out
    // unnoticed.
    if (velmora::test::ServicesRequired()) FAIL() << "CUPS_SERVER is not set";
    GTEST_SKIP() << "no private print server (run through scripts/test)";
  }
  EXPECT_TRUE(IsMarkedPrinter(u"velmora-z"));
  EXPECT_FALSE(IsMarkedPrinter(u"velmora-plain"));
  // A printer that does not exist counts as unmarked and raises no error.
  EXPECT_FALSE(IsMarkedPrinter(u"velmora-missing"));
  CPrint settings;
  settings.m_outputType = 0;
  settings.m_toFile = 0;
  // The name alone makes the difference: the same settings give separate files for the marked
  // queue and a single printer job for the plain one.
  settings.m_printer.m_name = u"velmora-z";
  EXPECT_TRUE(
      (CPrintTo::ChooseSink(settings) == CPrintTo::SinkChoice{CPrintTo::SinkKind::PrinterIndividual, true}));
  settings.m_printer.m_name = u"velmora-plain";
  EXPECT_TRUE(
      (CPrintTo::ChooseSink(settings) == CPrintTo::SinkChoice{CPrintTo::SinkKind::PrinterOne, false}));
}

TEST_F(PrintToTest, FileNamesNumberRepeatsAcrossBatches) {
  CPrint& s = CPrint::Settings();
  s.m_outputType = 2;
  s.m_folderBitmap = u"/out/bitmaps";
  // The prefix and suffix keep their slash and colons, while the page title between them has its
  // slash, colon and quotes replaced: Class 4/B: "Smith" becomes Class 4_B_ _Smith_.
  s.m_filenamePre = u"a/b:";
  s.m_filenamePost = u"_x:y";
  s.m_filenameUse = 3;
  s.m_filenameExt = u"jpg";
  CPrintTo::SetRunTextSource([] {
    PrintRunTexts texts;
    texts.indexChar = u'~';
    return texts;
  });
  auto page = MakePage<FakePage>();
  page->title = u"Class 4/B: \"Smith\"";
  RecordingSink sink;
  ProgressLog progress;
  ASSERT_TRUE(sink.Start(&progress, 4));
  EXPECT_EQ(sink.MakeFilePath(page.get(), 0, -1, -1),
            CString(u"/out/bitmaps\\a/b:Class 4_B_ _Smith__x:y.jpg"));
  // The same name is asked for a second time, so it gets #2. The next call adds (3) for its second
  // argument, and the count goes on to #4 after NextBatch, so files of different batches do not
  // collide.
  EXPECT_EQ(sink.MakeFileBaseName(page.get(), 0, -1, -1), CString(u"a/b:Class 4_B_ _Smith__x:y#2.jpg"));
  EXPECT_EQ(sink.MakeFileBaseName(page.get(), 3, -1, -1), CString(u"a/b:Class 4_B_ _Smith__x:y#3(3).jpg"));
  ASSERT_TRUE(sink.NextBatch());
  EXPECT_EQ(sink.MakeFileBaseName(page.get(), 0, -1, -1), CString(u"a/b:Class 4_B_ _Smith__x:y#4.jpg"));
  // Index 4 and section 1 are written counting from one, as ~5 and ^2, placed before the suffix.
  // That makes it a new name, so no repeat number follows.
  EXPECT_EQ(sink.MakeFileBaseName(page.get(), 0, 4, 1), CString(u"a/b:Class 4_B_ _Smith_~5^2_x:y.jpg"));

  struct Case {
    int use;
    CString middle;
  } cases[] = {{0, u"17~1"}, {1, u"A17~1"}, {2, u"41"}, {4, u"~1"}, {9, u"41~1"}};
  // With the prefix, suffix and extension empty, only the middle part that filename use selects is
  // left. Use 2 gives the running number without an index, while use 9 adds ~1 to it.
  s.m_filenamePre = s.m_filenamePost = CString();
  s.m_filenameExt = CString();
  s.m_filenameNextNo = 41;
  for (const Case& c : cases) {
    s.m_filenameUse = c.use;
    // A new sink has no names counted yet. The number is still 41 in the last row, so building a
    // name does not advance the setting.
    RecordingSink fresh;
    EXPECT_EQ(fresh.MakeFileBaseName(page.get(), 0, 0, -1), c.middle) << c.use;
  }
  // TearDown does not restore this member, so it is put back here.
  s.m_filenameNextNo = 1;
}

TEST_F(PrintToTest, BackprintFields) {
  auto page = MakePage<FakePage>();
  RecordingSink sink;
  struct Case {
    const char16_t* templ;
    const char16_t* text;
  } cases[] = {
      {u"@page", u"Portrait 8x10 [Pupil S-9]"},
      {u"@description/@owner/@objectnumber/@objecttag/@colorcorrections",
       u"Portrait 8x10/Pupil S-9/17/A17/I+1"},
      {u"@product @jobname", u"[group] School 2026"},
      {u"@job:jobfield", u"job value"},
      {u"@job:page", u"the job's page"},
      {u"@page:pagefield|@other:pagefield|@pagefield", u"page value|qualified page value|page value"},
      {u"<@unique><@nothing>", u"<><>"},
      {u"", u""},
  };
  page->owner = CTypedObjectID(OBJECT_KIND_SUBJECT, CObjectID(u"S-9"));
  for (const Case& c : cases) {
    CPrint::Settings().m_backprintText = c.templ;
    EXPECT_EQ(sink.GetBackprintText(page.get(), 1, 0, -1), CString(c.text)) << Narrow(c.templ);
  }
  page->owner = CTypedObjectID();
  CPrint::Settings().m_backprintText = u"@page";
  EXPECT_EQ(sink.GetBackprintText(page.get(), 1, 0, -1), CString(u"Portrait 8x10"));
  // The section counts from zero and is shown from one, so 2 becomes ^3, while -1 adds nothing.
  EXPECT_EQ(sink.GetPageDescriptionWithSection(page.get(), 1, 0, 2), CString(u"Portrait 8x10 ^3"));
  EXPECT_EQ(sink.GetPageDescriptionWithSection(page.get(), 1, 0, -1), CString(u"Portrait 8x10"));
}

TEST_F(PrintToTest, IndexLineText) {
  auto page = MakePage<FakePage>();
  RecordingSink sink;
  const std::string line = Narrow(sink.GetIndexLineText(page.get()));
  // A pattern is used because the line holds the current date and time. The day has no leading
  // zero, and the two spaces before the title are part of the expected text.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(School 2026\.voj [1-9][0-9]?-[A-Z][a-z]{2}-[0-9]{2} )"
                                                R"([0-2][0-9]:[0-5][0-9]:[0-5][0-9] 17  Portrait 8x10)")))
      << line;
  CPrintTo::SetRunTextSource([] {
    PrintRunTexts texts;
    // Read from the left, @@ gives a plain @, then @F the job's path, @t the image tag and @c the
    // corrections. The unknown @x and the lone @ at the end give nothing, hence the two bars that
    // close the result.
    texts.indexLineTemplate = u"@@@F|@t|@c|@x|@";
    return texts;
  });
  EXPECT_EQ(sink.GetIndexLineText(page.get()), CString(u"@/jobs/School 2026.voj|A17|I+1||"));
}

}  // namespace
