/*
 * Checks the driver sink from the driver's side: a scripted driver records the calls it receives,
 * and the tests compare that record, the message boxes and the sink's own state with what the
 * print should give. A test sets the script before it starts a sink, because Start already talks
 * to the driver; then it prints pages and stops the job. Script, calls and page texts sit in one
 * state shared with the driver library and add up until it is reset.
 */
#include <functional>

#include "com/comdef.h"
#include "core/win32api.h"
#include "pixdroptest.h"

namespace {

using pixdroptest::PixdropTest;
using pixdroptest::SinkPage;
using pixdroptest::TestSink;
using Strings = std::vector<std::string>;

// One scripted print. The started field is the result expected from Start; commit is what Stop is
// told if the page printed, and plays no part when Start is expected to fail.
struct SequenceCase {
  const char* name;
  std::function<void(FakePixdropScript&)> script;
  bool commit;
  bool started;
  Strings calls;
};

TEST_F(PixdropTest, CallSequences) {
  const std::string start = "StartJob(" + AppTitle() + ",Spring)";
  // The calls up to the first order when nothing is switched off or fails. "m1" is the marker
  // written to the profile before each case.
  const Strings head = {"Load(m1)", "FileFormat", "Orientation", "Set", start, "get_LUT", "get_Sharpen"};
  // Takes the first list by value, so the shared head stays unchanged for the next case.
  auto with = [&](Strings first, const Strings& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  const SequenceCase cases[] = {
      {"every interface", [](FakePixdropScript&) {}, true, true,
       with(head, {"StartOrder2(Anna,1,Anna,2)", "PageOrientationDims(6,4)", "NewPage(Anna,1(2),Anna,6,4,2)",
                   "FinishedPage(page1.jpg,1)", "EndOrder(1)", "EndJob(1)"})},
      {"without IPixdrop2", [](FakePixdropScript& s) { s.pixdrop2 = false; }, true, true,
       with(head, {"StartOrder(Anna,1)", "PageOrientationDims(6,4)", "NewPage(Anna,1(2),Anna,6,4,2)",
                   "FinishedPage(page1.jpg,1)", "EndOrder(1)", "EndJob(1)"})},
      {"per-page orientation without dims",
       [](FakePixdropScript& s) {
         // With the dims variant gone but the plain one present, PageOrientation(6,4) is expected
         // where PageOrientationDims(6,4) stood.
         s.paperPageDims = false;
         s.paperPage = true;
       },
       true, true,
       with(head, {"StartOrder2(Anna,1,Anna,2)", "PageOrientation(6,4)", "NewPage(Anna,1(2),Anna,6,4,2)",
                   "FinishedPage(page1.jpg,1)", "EndOrder(1)", "EndJob(1)"})},
      {"without paper interfaces",
       [](FakePixdropScript& s) {
         // Taking away all three removes both the job's Orientation call and the orientation call
         // before the page.
         s.paperPage = s.paperPageDims = false;
         s.paperInterface = false;
       },
       true,
       true,
       {"Load(m1)", "FileFormat", "Set", start, "get_LUT", "get_Sharpen", "StartOrder2(Anna,1,Anna,2)",
        "NewPage(Anna,1(2),Anna,6,4,2)", "FinishedPage(page1.jpg,1)", "EndOrder(1)", "EndJob(1)"}},
      {"without an info source",
       [](FakePixdropScript& s) { s.setInfoSource = false; },
       true,
       true,
       {"Load(m1)", "FileFormat", "Orientation", start, "get_LUT", "get_Sharpen",
        "StartOrder2(Anna,1,Anna,2)", "PageOrientationDims(6,4)", "NewPage(Anna,1(2),Anna,6,4,2)",
        "FinishedPage(page1.jpg,1)", "EndOrder(1)", "EndJob(1)"}},
      {"a failed job", [](FakePixdropScript&) {}, false, true,
       with(head, {"StartOrder2(Anna,1,Anna,2)", "PageOrientationDims(6,4)", "NewPage(Anna,1(2),Anna,6,4,2)",
                   "FinishedPage(page1.jpg,1)", "EndOrder(1)", "EndJob(0)", "EndJob(0)"})},
      {"a failing LUT after the job started",
       [](FakePixdropScript& s) { s.failures["get_LUT"] = E_FAIL; },
       true,
       false,
       {"Load(m1)", "FileFormat", "Orientation", "Set", start, "get_LUT", "EndJob(0)", "EndJob(0)"}},
      {"a failing file format",
       [](FakePixdropScript& s) { s.failures["FileFormat"] = E_FAIL; },
       true,
       false,
       {"Load(m1)", "FileFormat"}},
      {"a failing new page", [](FakePixdropScript& s) { s.failures["NewPage"] = E_FAIL; }, false, true,
       with(head, {"StartOrder2(Anna,1,Anna,2)", "PageOrientationDims(6,4)", "NewPage(Anna,1(2),Anna,6,4,2)",
                   "EndOrder(0)", "EndJob(0)", "EndJob(0)"})},
  };
  // The cases share one driver state, so each resets the state and the page cache before it sets
  // its script. Otherwise calls or cached pages of an earlier case could change the sequence.
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    state().Reset();
    CPageCache::Destroy();
    // Stored under the driver's class id before the start. Seeing Load(m1) in the calls shows that
    // the sink handed this driver its own saved settings.
    WriteProfileStringW(CString(u"Print\\Pixdrop\\") + FormatClassID(CLSID_FakePixdrop), u"Marker", u"m1");
    c.script(state().script);
    outputtest::BoxRecorder boxes;
    SinkPage page({yvoImage::Inch, 6, 4, 0}, &picture);
    {
      // The inner block ends the sink's life before the count of live driver objects is checked;
      // objects it still held would be counted otherwise.
      TestSink sink;
      ASSERT_EQ(c.started, sink.Start(nullptr, 1));
      if (c.started) {
        // The 2 is the number of copies: it appears in StartOrder2(Anna,1,Anna,2) and in NewPage's
        // 1(2). StartOrder of the older interface has no place for it.
        const bool printed = sink.PrintOnePage(&page, 2, -1);
        // A page that failed ends the job as failed even where the case asks for a commit.
        sink.Stop(c.commit && printed);
      }
      // A driver failure has already been shown by now, so this call must not add a second box.
      sink.ReportError();
    }
    EXPECT_EQ(c.calls, Calls());
    EXPECT_EQ(0, state().liveObjects);
    // Driver failures are shown once, at once.
    const bool failed = !state().script.failures.empty();
    EXPECT_EQ(failed ? 1u : 0u, boxes.texts.size());
  }
}

TEST_F(PixdropTest, DriverFailuresShowTheirDescriptionOnce) {
  state().script.failures["FileFormat"] = E_FAIL;
  state().script.errorDescription = "The hot folder is offline";
  outputtest::BoxRecorder boxes;
  TestSink sink;
  EXPECT_FALSE(sink.Start(nullptr, 1));
  sink.ReportError();
  EXPECT_EQ((std::vector<std::u16string>{u"The hot folder is offline"}), boxes.texts);
  EXPECT_TRUE(sink.HasFailed());
}

TEST_F(PixdropTest, AnUnregisteredDriverShowsWhyNothingPrints) {
  // A class id that the suite does not register, so creating the driver fails before any job
  // exists.
  CPrint::Settings().m_driver.Clsid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  outputtest::BoxRecorder boxes;
  TestSink sink;
  EXPECT_FALSE(sink.Start(nullptr, 1));
  sink.ReportError();
  ASSERT_EQ(1u, boxes.texts.size());
  // Only the presence of a text is checked, not its wording.
  EXPECT_FALSE(boxes.texts[0].empty());
  EXPECT_TRUE(sink.HasFailed());
}

TEST_F(PixdropTest, ADriverWithoutSettingsCannotStartAJob) {
  state().script.settings = false;
  TestSink sink;
  // This failure leaves Start as an exception, not as false, so a normal return is reported as an
  // error.
  try {
    sink.Start(nullptr, 1);
    ADD_FAILURE() << "no error raised";
  } catch (const _com_error& e) {
    EXPECT_EQ(E_POINTER, e.Error());
  }
  const Strings calls = Calls();
  // Guards the next line, which steps back two places from the end of the list.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ((Strings{"EndJob(0)", "EndJob(0)"}), Strings(calls.end() - 2, calls.end()));
}

TEST_F(PixdropTest, SharpeningOnlyWhenTheDriverSwitchesItOn) {
  {
    // The first number is the switch. While it is 0 the driver's 7 and 40 are passed over and the
    // sink shows 3 and 100; with 1, below, both are taken over.
    state().script.sharpen = {0, 7, 40};
    TestSink sink;
    ASSERT_TRUE(sink.Start(nullptr, 1));
    EXPECT_FALSE(sink.GetSharpen().On);
    EXPECT_EQ(3, sink.GetSharpen().Kernel);
    EXPECT_EQ(100, sink.GetSharpen().Strength);
    sink.Stop(true);
  }
  state().script.sharpen = {1, 7, 40};
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  EXPECT_TRUE(sink.GetSharpen().On);
  EXPECT_EQ(7, sink.GetSharpen().Kernel);
  EXPECT_EQ(40, sink.GetSharpen().Strength);
  sink.Stop(true);
}

// The order of preference is the driver's own description, then the system's message for the code,
// then the bare code in hexadecimal, as in "Error 0x80041234".
TEST_F(PixdropTest, DriverErrorTexts) {
  TestSink sink;
  struct Case {
    HRESULT hr;
    const char* description;
    std::u16string expected;
  };
  CString denied;
  // Asked from the system, so the expectation does not depend on its wording.
  GetSystemMessage(denied, DWORD(E_ACCESSDENIED));
  CString notRegistered;
  GetSystemMessage(notRegistered, DWORD(REGDB_E_CLASSNOTREG));
  const Case cases[] = {
      {E_FAIL, "Paper jam", u"Paper jam"},
      {E_ACCESSDENIED, nullptr, denied.GetStdString()},
      {REGDB_E_CLASSNOTREG, nullptr, notRegistered.GetStdString()},
      {HRESULT(0x80041234), nullptr, u"Error 0x80041234"},
  };
  for (const Case& c : cases) {
    // The error object belongs to the thread. Clearing it keeps an earlier description such as
    // "Paper jam" from answering for a case that has none.
    SetErrorInfo(0, nullptr);
    if (c.description) {
      CComPtr<ICreateErrorInfo> create;
      ASSERT_EQ(S_OK, CreateErrorInfo(&create));
      BSTR text = SysAllocString(CString(c.description).GetString());
      create->SetDescription(text);
      SysFreeString(text);
      CComPtr<IErrorInfo> info;
      // The object is created through its writing interface, but SetErrorInfo takes the reading
      // one.
      create->QueryInterface(uuidof<IErrorInfo>(), reinterpret_cast<void**>(&info));
      SetErrorInfo(0, info);
    }
    EXPECT_EQ(c.expected, sink.DriverErrorText(c.hr).GetStdString()) << std::hex << c.hr;
    // Two empty texts would pass the comparison above, so an empty system message is caught here.
    EXPECT_FALSE(c.expected.empty());
  }
}

TEST_F(PixdropTest, InfoSourceAnswersJobSubjectAndPageTexts) {
  // The format the driver will ask to have expanded for each page.
  state().script.require = {"@key/@code"};
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 3));
  outputtest::FieldTable subject({{u"key", u"S1"}, {u"lastname", u"Berg"}});
  ASSERT_TRUE(sink.BeginSubject(&subject));
  SinkPage first({yvoImage::Inch, 2, 2, 0}, &picture);
  // Only the first page gets product fields, so anything of them on the second would be left over
  // from the first.
  first.product = {{u"name", u"Print 5x7"}, {u"code", u"P57"}};
  ASSERT_TRUE(sink.PrintOnePage(&first, 1, -1));
  SinkPage second({yvoImage::Inch, 2, 2, 0}, &picture, u"Ben");
  ASSERT_TRUE(sink.PrintOnePage(&second, 1, -1));
  ASSERT_TRUE(sink.Stop(true));

  ASSERT_EQ(2u, state().pageTexts.size());
  const auto& one = state().pageTexts[0];
  EXPECT_EQ("JOB-KEY", one.at(infoJobKey));
  EXPECT_EQ("Spring", one.at(infoJobDescription));
  EXPECT_EQ("S1", one.at(infoSubjectKey));
  EXPECT_EQ("Berg", one.at(infoSubjectLastname));
  EXPECT_EQ("P57", one.at(infoProductCode));
  EXPECT_EQ("Print 5x7", one.at(infoProductName));
  // An unknown text is absent from the map, unlike the second page's product key further down,
  // which is present but empty.
  EXPECT_EQ(0u, one.count(infoSubjectID));
  // The second page names no product: neither its name nor its code is the first page's.
  const auto& two = state().pageTexts[1];
  EXPECT_EQ("kind", two.at(infoProductCode));
  EXPECT_EQ(0u, two.count(infoProductName));
  EXPECT_EQ("", two.at(infoProductKey));
  // Formats are expanded with the page's own fields.
  EXPECT_EQ("/", state().pageFormats[0].at("@key/@code"));
  // After the job every index is unknown again.
  ASSERT_NE(nullptr, sink.GetInfoSource());
  for (int index = 0; index <= 30; ++index) EXPECT_FALSE(sink.GetInfoSource()->HasText(index)) << index;
}

TEST_F(PixdropTest, WithoutAnInfoSourceThePageTextsAreSkipped) {
  state().script.setInfoSource = false;
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  outputtest::FieldTable subject(std::map<std::u16string, std::u16string>{{u"key", u"S1"}});
  EXPECT_TRUE(sink.BeginSubject(&subject));
  SinkPage page({yvoImage::Inch, 2, 2, 0}, &picture);
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
  ASSERT_TRUE(sink.Stop(true));
  EXPECT_EQ(nullptr, sink.GetInfoSource());
  // The page is still recorded, with no texts in its entry.
  ASSERT_EQ(1u, state().pageTexts.size());
  EXPECT_TRUE(state().pageTexts[0].empty());
}

}  // namespace
