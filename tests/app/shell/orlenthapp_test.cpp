// The application object: start-up order, command-line events, idle, the wheel, barcode
// scans through the message filter, the window-procedure guard and settings kept across starts.
#include "shell/orlenthapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <stdexcept>

#include "afx/afxwin.h"
#include "afx/statusbar.h"
#include "controls/barcodewedge.h"
#include "controls/colormanagementdlg.h"
#include "controls/propertiesdlg.h"
#include "core/colormanagement.h"
#include "designs/design.h"
#include "designs/designs.h"
#include "document/documentcommands.h"
#include "document/documentvoj.h"
#include "document/searchfolders.h"
#include "document/thedocument.h"
#include "imaging/yvoimage.h"
#include "output/printloop.h"
#include "output/printsettings.h"
#include "output/printsetupdlg.h"
#include "pages/infosource/foldersettings.h"
#include "pages/page.h"
#include "queues/documentqueuesource.h"
#include "queues/queuestatistics.h"
#include "shell/bundrixprintjob.h"
#include "shell/indexline.h"
#include "shell/mainframe.h"
#include "shell/options.h"
#include "shelltestenv.h"
#include "support/testsupport.h"

namespace {

// These tests start the whole application in-process: set a command line, call InitInstance, act
// on the running program, then close the main window and run the message loop to its end.
// StartupApp logs the virtual start-up steps before passing most of them on, but replaces the
// database connection and the splash with stubs, so no server or splash window is needed. Event
// sinks and a settings slot write into the same log, which lets one vector show the order of
// everything. Tests that start the program twice rely on the profile to carry state across.
class StartupApp : public COrlenthApp {
 public:
  // One log shared by the overrides below, SwitchSink and the callbacks of RecordSettingsIn, so
  // that the relative order of their entries can be compared.
  std::vector<std::string> steps;
  std::vector<LONG> idleCounts;
  // What ConnectJobDatabase reports. False makes each start run without a job database.
  bool connects = false;

  // Keeps each count before the real idle work. The count is 0 on the first pass of an idle loop
  // and rises while more idle time is asked for.
  BOOL OnIdle(LONG count) override {
    idleCounts.push_back(count);
    return COrlenthApp::OnIdle(count);
  }

 protected:
  // The number logged is the back end chosen at start-up, so "document 1" shows both the step and
  // the choice.
  BOOL CreateDocument(int backEnd) override {
    steps.push_back("document " + std::to_string(backEnd));
    return COrlenthApp::CreateDocument(backEnd);
  }
  void RegisterWindowClasses() override {
    steps.push_back("classes");
    COrlenthApp::RegisterWindowClasses();
  }
  BOOL CreateMainFrame() override {
    steps.push_back("frame");
    return COrlenthApp::CreateMainFrame();
  }
  // Does not call the base class, so the result depends on the flag alone.
  BOOL ConnectJobDatabase() override {
    steps.push_back("connect");
    return connects;
  }
  void ShowSplash() override { steps.push_back("splash"); }
  void FinishSplash() override { steps.push_back("splash done"); }
};

// Records the switches with what the program looked like when each came.
class SwitchSink : public EventSink {
 public:
  explicit SwitchSink(StartupApp& app) : m_app(app) {}
  void OnEvent(EventSource*, const Event& event) override {
    if (const auto* param = dynamic_cast<const CmdLineParamEvent*>(&event)) {
      CWnd* main = m_app.m_pMainWnd;
      // True only when the main window has been created but not yet shown, which is the state the
      // switches are expected to arrive in.
      const bool hidden = main && main->m_hWnd && !main->IsWindowVisible();
      m_app.steps.push_back("switch " +
                            QString::fromStdU16String(param->m_param.GetStdString()).toStdString() +
                            (hidden ? " (frame hidden)" : ""));
    }
  }

 private:
  // Held by reference, so the application must be declared before the sink.
  StartupApp& m_app;
};

// Keeps subject and image scans in one list, in the order they arrive, so that a test checks their
// sequence as well as their text.
class ScanSink : public EventSink {
 public:
  std::vector<std::pair<std::string, std::u16string>> scans;
  void OnEvent(EventSource*, const Event& event) override {
    if (const auto* s = dynamic_cast<const BCSubjectEvent*>(&event))
      scans.emplace_back("subject", s->m_text.GetStdString());
    if (const auto* s = dynamic_cast<const BCImageEvent*>(&event))
      scans.emplace_back("image", s->m_text.GetStdString());
  }
};

// The slots belong to the class, not to one object, and the callbacks hold a reference to app.
// Call this before InitInstance, or the "settings" step of that start is missed.
void RecordSettingsIn(StartupApp& app) {
  COrlenthApp::RegisterSettings(
      COrlenthApp::SettingsSlot::WindowPlacement, [&app] { app.steps.push_back("settings"); },
      [&app] { app.steps.push_back("saved"); });
}

// Closes the main window through its own command path and runs the loop to the end.
int CloseAndRun(StartupApp& app) {
  // Posted and not sent, so that the close is handled inside Run and the loop ends the normal way.
  // The value returned is the program's exit code.
  app.m_pMainWnd->PostMessage(WM_CLOSE);
  return app.Run();
}

void Type(const std::u16string& keys) {
  for (char16_t ch : keys) {
    // Return and capital letters get their Qt key codes, for example S becomes Qt::Key_A + 18; any
    // other character passes its own code. The event's text carries the character in each case.
    const int key = ch == u'\r' ? Qt::Key_Return : ch >= u'A' && ch <= u'Z' ? Qt::Key_A + (ch - u'A') : ch;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(ch)));
    // The focus is looked up anew for each key, because a key may move it. Some widget must have
    // the focus.
    QApplication::sendEvent(QApplication::focusWidget(), &press);
  }
}

TEST(OrlenthApp, StartsInOrderAndFiresOneEventPerSwitch) {
  AnswerHook hook;
  StartupApp app;
  RecordSettingsIn(app);
  SwitchSink sink(app);
  app.AddSink(&sink);
  // The first entry is the program name and produces no event. Both / and - introduce a switch,
  // and the event carries the name without that sign.
  app.SetCommandLine({u"bundrix4", u"/first", u"-second", u"/third"});
  ASSERT_TRUE(app.InitInstance());
  // The settings come before the document because the stored job type decides its back end. The
  // switches come last, with the frame built but hidden, so their handlers have a main window and
  // can act before anything is shown. The connection fails here and the start still goes on, as
  // the job type does not demand a database.
  EXPECT_EQ(app.steps,
            (std::vector<std::string>{"splash", "settings", "document 1", "classes", "frame", "splash done",
                                      "connect", "switch first (frame hidden)",
                                      "switch second (frame hidden)", "switch third (frame hidden)"}));
  ASSERT_NE(app.m_pMainWnd, nullptr);
  EXPECT_TRUE(app.m_pMainWnd->IsWindowVisible());
  EXPECT_EQ(app.m_pMainWnd->GetWindowTextString(), CString(u"Bundrix"));
  // Gives the loop time to run before the status text is read.
  ProcessFor(50);
  auto* bar =
      dynamic_cast<CStatusBar*>(static_cast<CFrameWnd*>(app.m_pMainWnd)->GetControlBar(AFX_IDW_STATUS_BAR));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetPaneText(0), CString(u"Ready"));
  // Window classes are looked up by name, so each of these must be registered by the time start-up
  // is over.
  for (const char16_t* name : {u"wyrGridCtl", u"wyrMenuListCtl", u"yvoButtonListCtl", u"wyrPickListCtl"}) {
    WNDCLASS info{};
    EXPECT_TRUE(GetClassInfo(AfxGetInstanceHandle(), name, &info)) << QString::fromUtf16(name).toStdString();
  }
  EXPECT_TRUE(hook.texts.empty());
  EXPECT_EQ(CloseAndRun(app), 0);
  // The settings are written at the very end of the run, after the other logged steps.
  EXPECT_EQ(app.steps.back(), "saved");
  // The sink is declared after app and is therefore destroyed first, so it must be taken off the
  // list before the scope ends.
  app.RemoveSink(&sink);
}

TEST(OrlenthApp, TheEmbeddingSwitchShowsNoSplash) {
  AnswerHook hook;
  StartupApp app;
  SwitchSink sink(app);
  app.AddSink(&sink);
  app.SetCommandLine({u"bundrix4", u"/Embedding"});
  ASSERT_TRUE(app.InitInstance());
  // The comparison is with the whole string, so an entry "splash done" would not be counted.
  EXPECT_EQ(std::count(app.steps.begin(), app.steps.end(), "splash"), 0);
  EXPECT_EQ(app.steps.back(), "switch Embedding (frame hidden)");
  app.RemoveSink(&sink);
  EXPECT_EQ(CloseAndRun(app), 0);
}

TEST(OrlenthApp, AJobNamedOnTheCommandLineOpensOrIsReported) {
  AnswerHook hook;
  velmora::test::TempDir dir;
  const CString path((dir.str() + "/Smith.voj").c_str());
  {
    // The job is saved and closed in a scope of its own, so that the application later opens it
    // from disk with no other document holding it.
    CTheDocument document(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(document.NewDocument(path.GetString(), 0, {}, true));
    ASSERT_TRUE(document.SaveDocument());
    ASSERT_TRUE(document.CloseDocument());
  }
  {
    StartupApp app;
    app.SetCommandLine({u"bundrix4", path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.GetDocument()->IsOpen());
    const CString title = app.GetDocument()->GetTitle();
    // An empty title would let the caption check pass on the bare prefix.
    ASSERT_FALSE(title.IsEmpty());
    EXPECT_EQ(app.m_pMainWnd->GetWindowTextString(), CString(u"Bundrix - ") + title);
    EXPECT_TRUE(hook.texts.empty());
    EXPECT_EQ(CloseAndRun(app), 0);
  }
  // A job that cannot be read is reported once; the program starts without it.
  StartupApp app;
  app.SetCommandLine({u"bundrix4", CString((dir.str() + "/missing.voj").c_str())});
  ASSERT_TRUE(app.InitInstance());
  EXPECT_FALSE(app.GetDocument()->IsOpen());
  EXPECT_EQ(hook.texts.size(), 1u);
  EXPECT_EQ(app.m_pMainWnd->GetWindowTextString(), CString(u"Bundrix"));
  EXPECT_EQ(CloseAndRun(app), 0);
}

TEST(OrlenthApp, JobDatabaseOnlyEndsWithoutAConnectionAndKeepsTheProfile) {
  AnswerHook hook;
  TestProfile profile;
  // With this job type there is nothing to work on without a connection, so InitInstance has to
  // fail.
  profile.WriteProfileInt(u"Settings", u"JobTypes", JOBTYPES_SQL_ONLY);
  {
    StartupApp app;
    RecordSettingsIn(app);
    app.SetCommandLine({u"bundrix4"});
    EXPECT_FALSE(app.InitInstance());
    // The start stops at the connection: no switch is handled and nothing is saved afterwards.
    EXPECT_EQ(app.steps.back(), "connect");
    // Run is not reached after a failed start, so ExitInstance is called directly, as the
    // framework's own main does.
    app.ExitInstance();
  }
  // A job type of 4 loads as 0 and the program starts on the job database without a connection.
  profile.WriteProfileInt(u"Settings", u"JobTypes", 4);
  StartupApp app;
  RecordSettingsIn(app);
  app.SetCommandLine({u"bundrix4"});
  ASSERT_TRUE(app.InitInstance());
  // Job type 0 selects back end 1; the mainly-file type selects 2, as the next test shows.
  EXPECT_EQ(app.DocumentBackEnd(), 1);
  EXPECT_EQ(CloseAndRun(app), 0);
}

TEST(OrlenthApp, SettingsSavedAtExitAreReadBackOnTheNextStart) {
  AnswerHook hook;
  {
    StartupApp app;
    app.SetCommandLine({u"bundrix4"});
    ASSERT_TRUE(app.InitInstance());
    GetOptions().UseMetricUnits = true;
    GetOptions().ImagesCorrect[7] = 11;
    COptions::JobTypes = JOBTYPES_MAINLY_FILE;
    IndexLineSettings::Text = u"@q";
    ColorManagementSettings::Current() = ColorManagementSettings{1, 1, ColorManagementSettings::INTENT_NONE};
    // The prefix marks a job-database name and not a file path.
    app.AddToRecentFileList(u"SQL:alpha");
    EXPECT_EQ(CloseAndRun(app), 0);
  }
  // Both starts share one process. Everything set above is wiped here, the static members one by
  // one since assigning a fresh COptions does not touch them, so the second start can only get the
  // values from the profile.
  GetOptions() = COptions();
  COptions::JobTypes = 0;
  IndexLineSettings::Text.Empty();
  ColorManagementSettings::Current() = ColorManagementSettings{};
  StartupApp app;
  app.SetCommandLine({u"bundrix4"});
  ASSERT_TRUE(app.InitInstance());
  EXPECT_TRUE(GetOptions().UseMetricUnits);
  EXPECT_EQ(GetOptions().ImagesCorrect[7], 11);
  EXPECT_EQ(COptions::JobTypes, JOBTYPES_MAINLY_FILE);
  EXPECT_EQ(app.DocumentBackEnd(), 2);
  EXPECT_EQ(IndexLineSettings::Text, CString(u"@q"));
  EXPECT_EQ(ColorManagementSettings::Current().enabled, 1);
  // "None" was written as -1 and comes back as the recommended intent.
  EXPECT_EQ(ColorManagementSettings::Current().intent, ColorManagementSettings::INTENT_PERCEPTUAL);
  ASSERT_NE(app.m_pRecentFileList, nullptr);
  EXPECT_EQ((*app.m_pRecentFileList)[0], CString(u"SQL:alpha"));
  EXPECT_EQ(CloseAndRun(app), 0);
}

TEST(OrlenthApp, IdleRunsOnRequestAndOnTheTimer) {
  AnswerHook hook;
  StartupApp app;
  app.SetCommandLine({u"bundrix4"});
  ASSERT_TRUE(app.InitInstance());
  // Asks for another idle pass four times by writing its answer back into the event it receives,
  // then falls silent so that the loop can come to rest.
  class MoreIdle : public EventSink {
   public:
    // Four requests starting at count 0 take an unbroken idle loop through counts 0, 1, 2 and 3,
    // which is why the highest count is expected to reach at least 3.
    int wanted = 4;
    void OnEvent(EventSource*, const Event& event) override {
      if (const auto* idle = dynamic_cast<const IdleTimeEvent*>(&event); idle && wanted > 0) {
        --wanted;
        idle->m_moreIdle = true;
      }
    }
  } more;
  app.AddSink(&more);
  // A message that does nothing; it wakes the loop, and idle processing starts once the queue is
  // empty.
  app.m_pMainWnd->PostMessage(WM_NULL);
  ASSERT_TRUE(ProcessUntil([&] { return more.wanted == 0; }));
  // Passes went on while asked for: counts beyond the class library's own second pass.
  EXPECT_GE(*std::max_element(app.idleCounts.begin(), app.idleCounts.end()), 3);
  // Left alone, the 250 ms timer keeps new idle loops coming.
  const auto loops = [&] { return std::count(app.idleCounts.begin(), app.idleCounts.end(), 0); };
  const auto before = loops();
  // Each new idle loop starts again at 0, so counting zeros counts loops. No message is posted
  // here, so the three further ones must come from the timer.
  ASSERT_TRUE(ProcessUntil([&] { return loops() >= before + 3; }));
  app.RemoveSink(&more);
  EXPECT_EQ(CloseAndRun(app), 0);
}

// Adds up the wheel distance it receives and returns TRUE to mark the message as handled, so that
// it is not passed on.
class WheelRecorder : public CWnd {
 public:
  int turns = 0;

 protected:
  DECLARE_MESSAGE_MAP()
  BOOL OnMouseWheel(UINT, short delta, CPoint) override {
    turns += delta;
    return TRUE;
  }
};
// The map entry is what routes WM_MOUSEWHEEL to the override.
BEGIN_MESSAGE_MAP(WheelRecorder, CWnd)
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

TEST(OrlenthApp, TheWheelGoesToTheWindowUnderTheCursor) {
  AnswerHook hook;
  StartupApp app;
  app.SetCommandLine({u"bundrix4"});
  ASSERT_TRUE(app.InitInstance());
  WheelRecorder focused, under;
  ASSERT_TRUE(
      focused.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 110), app.m_pMainWnd, 1));
  ASSERT_TRUE(
      under.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(200, 10, 300, 110), app.m_pMainWnd, 2));
  // Without a focus policy that allows it, the widget might not take the focus the next line gives
  // it.
  focused.GetWidget()->setFocusPolicy(Qt::StrongFocus);
  focused.SetFocus();
  ASSERT_EQ(GetFocus(), focused.m_hWnd);
  // Sends the event to one widget while the cursor position lies over another. The point is the
  // centre of a 100 by 100 window. Over the second window it is (250, 60) in the frame and (240,
  // 50) as seen from the first, well outside it. An angle of 120 is one notch.
  const auto turn = [&](QWidget* receiver, CWnd& over) {
    const QPoint global = over.GetWidget()->mapToGlobal(QPoint(50, 50));
    QWheelEvent wheel(receiver->mapFromGlobal(global), global, QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(receiver, &wheel);
  };
  // The focused window gets the Qt event, as it would from the system, yet the turn must arrive at
  // the other one.
  turn(focused.GetWidget(), under);
  EXPECT_EQ(under.turns, 120);
  EXPECT_EQ(focused.turns, 0);
  // While a window has the mouse captured the wheel goes its usual way.
  focused.SetCapture();
  turn(focused.GetWidget(), under);
  // Released straight after the turn, so that the capture does not disturb the rest of the test.
  ReleaseCapture();
  EXPECT_EQ(focused.turns, 120);
  EXPECT_EQ(under.turns, 120);
  // The two windows are local objects, so they are destroyed before the frame closes and takes its
  // children with it.
  focused.DestroyWindow();
  under.DestroyWindow();
  EXPECT_EQ(CloseAndRun(app), 0);
}

TEST(OrlenthApp, ScannedCodesBecomeEventsAndTypingReachesTheFocus) {
  AnswerHook hook;
  StartupApp app;
  app.SetCommandLine({u"bundrix4"});
  ASSERT_TRUE(app.InitInstance());
  ScanSink scans;
  app.AddSink(&scans);
  // Parented to the main window's widget, which deletes it; it needs no delete here.
  auto* edit = new QLineEdit(app.m_pMainWnd->GetWidget());
  edit->show();
  SetFocus((HWND)edit);
  // Two codes in one burst: the first becomes subject 12, the second image 34, and Return ends the
  // burst.
  Type(u"/%S12/%I34\r");
  EXPECT_EQ(scans.scans,
            (std::vector<std::pair<std::string, std::u16string>>{{"subject", u"12"}, {"image", u"34"}}));
  // The keys of a scan are swallowed whole; not even the first slash gets through to the field.
  EXPECT_EQ(edit->text(), QString());
  Type(u"ab");
  Type(u"/");
  // A slash could be the start of a scan, so it may reach the field later than ordinary letters.
  // That is why the text is waited for and not compared at once.
  ASSERT_TRUE(ProcessUntil([&] { return edit->text() == QStringLiteral("ab/"); }));
  app.RemoveSink(&scans);
  EXPECT_EQ(CloseAndRun(app), 0);
}

TEST(OrlenthApp, AnExceptionInAHandlerIsReportedAndTheProgramGoesOn) {
  AnswerHook hook;
  StartupApp app;
  app.SetCommandLine({u"bundrix4"});
  ASSERT_TRUE(app.InitInstance());
  class Thrower : public CWnd {
   public:
    // Throws for one private message only, so creating and destroying the window works as usual.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_USER + 1) throw std::runtime_error("handler failed");
      return CWnd::WindowProc(message, wParam, lParam);
    }
  } thrower;
  ASSERT_TRUE(thrower.Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 10, 10), app.m_pMainWnd, 3));
  // The exception must not leave SendMessage; the caller just sees a result of 0.
  EXPECT_EQ(thrower.SendMessage(WM_USER + 1), 0);
  ASSERT_EQ(hook.texts.size(), 1u);
  // The message contains the exception's own text, so the user can tell what failed.
  EXPECT_NE(QString::fromStdU16String(hook.texts[0]).indexOf(QStringLiteral("handler failed")), -1);
  thrower.DestroyWindow();
  EXPECT_EQ(CloseAndRun(app), 0);
}

class DesignsChangeCounter : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const DesignsChange*>(&event)) ++changes;
  }
  int changes = 0;
};

TEST(OrlenthApp, StartUpFindsTheTemplatesOfTheJobAndOfTheOptionsDesignFolders) {
  DesignSaveHook hook;
  velmora::test::TempDir dir;
  // Done before the first template is saved, since the layouts are written through these classes.
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  const std::filesystem::path library = dir.path() / "library";
  ASSERT_TRUE(hook.Save(PackLayout, library / "Portrait.dsn"));
  // A job's own templates lie beside it, in a folder named after the job: Smith.voj goes with
  // Smith#templates.
  ASSERT_TRUE(hook.Save(PackLayout, dir.path() / "jobs" / "Smith#templates" / "Own.dsn"));
  {
    // The folder list must be in the profile before the application starts, because start-up reads
    // it from there.
    TestProfile profile;
    WriteFolderList({CString(library.u16string().c_str())}, FolderSectionName(u"Paths", u"Designs"), profile);
  }

  const CString path((dir.path() / "jobs" / "Smith.voj").u16string().c_str());
  {
    CTheDocument document(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(document.NewDocument(path.GetString(), 0, {}, true));
    auto* job = dynamic_cast<CTheDocumentVOJ*>(document.GetImpl().get());
    ASSERT_NE(job, nullptr);
    const CObjectID folder = job->AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
    const CObjectID subject = job->AddItemWithDetails(folder, u"Ann", CDetailValues());
    const CString queue = document.AddQueue(u"Main", CString());
    // One page for each situation: a template from the options folder, one from the job's own
    // folder, and a name with no file yet.
    for (const char* layout : {"Portrait", "Own", "Missing"}) {
      CQueueEntry entry;
      entry.PageKind = QUEUE_PAGE_OBJECT;
      entry.Object = {OBJECT_KIND_SUBJECT, subject};
      entry.Owner = {OBJECT_KIND_SUBJECT, subject};
      entry.QueueKey = queue;
      entry.Layout = CString(QString::fromLatin1(layout).toStdU16String().c_str());
      document.AddQueuePage(entry);
    }
    ASSERT_TRUE(document.SaveDocument());
    ASSERT_TRUE(document.CloseDocument());
  }

  StartupApp app;
  DesignsChangeCounter changes;
  app.AddSink(&changes);
  app.SetCommandLine({u"bundrix4", path});
  ASSERT_TRUE(app.InitInstance());
  CTheDocument& document = *app.GetDocument();
  ASSERT_TRUE(document.IsOpen());
  // Maps layout names to page keys, so the checks do not depend on the order in which the queue
  // returns its pages.
  std::map<std::string, CString> pages;
  for (const CObjectID& page : document.GetAllQueuePages())
    pages[QString::fromStdU16String(document.GetQueueEntry(page).Layout.GetStdString()).toStdString()] = page;
  ASSERT_EQ(pages.size(), 3u);
  const auto problem = [&](const char* layout) {
    // Makes a new page at each call, so a template found later shows up. A null page gets a text
    // of its own, because an empty text means that the page has no problem.
    std::shared_ptr<CPage> page = MakeDocumentPrintPage(document, kPrintPackPage, pages[layout], CString());
    return page ? page->GetProblemText() : CString(u"no page");
  };
  EXPECT_EQ(problem("Portrait"), CString());
  EXPECT_EQ(problem("Own"), CString());
  EXPECT_EQ(problem("Missing"), CString(u"unknown layout page: Missing"));

  // A template dropped into a watched folder joins the job one quiet second later.
  const int before = changes.changes;
  ASSERT_TRUE(hook.Save(PackLayout, library / "Missing.dsn"));
  // The queue entry stays as it was; the same page loses its problem once the new file has been
  // picked up.
  ASSERT_TRUE(ProcessUntil([&] { return problem("Missing").IsEmpty(); }));
  EXPECT_GT(changes.changes, before);
  EXPECT_TRUE(hook.texts.empty());
  app.RemoveSink(&changes);
  EXPECT_EQ(CloseAndRun(app), 0);
}

TEST(RecentFileList, JobDatabaseNamesMoveToTheTop) {
  CMyRecentFileList list;
  // The newest name goes on top, so adding d, c, b, a leaves a first and d last.
  for (const char16_t* name : {u"SQL:d", u"SQL:c", u"SQL:b", u"SQL:a"}) list.Add(name);
  EXPECT_EQ(list[0], CString(u"SQL:a"));
  EXPECT_EQ(list[3], CString(u"SQL:d"));
  list.Add(u"SQL:c");  // the third entry moves up, the others keep their order
  EXPECT_EQ(list[0], CString(u"SQL:c"));
  EXPECT_EQ(list[1], CString(u"SQL:a"));
  EXPECT_EQ(list[2], CString(u"SQL:b"));
  EXPECT_EQ(list[3], CString(u"SQL:d"));
  list.Add(u"SQL:new");  // a name not in a full list drops the fourth
  EXPECT_EQ(list[0], CString(u"SQL:new"));
  // The list was c, a, b, d and is now new, c, a, b.
  EXPECT_EQ(list[3], CString(u"SQL:b"));
}

}  // namespace

// Every hook and settings slot of the shell is filled by the start-up alone, as main runs it.
TEST(OrlenthAppHooks, StartUpLeavesNoHookOfTheShellEmpty) {
  AnswerHook hook;
  StartupApp app;
  app.SetCommandLine({u"bundrix4"});
  ASSERT_TRUE(app.InitInstance());
  // Plain pointers are compared with null and function objects are converted to bool. The design
  // profile must be this very application, since one left from an earlier start would point to a
  // destroyed object.
  const std::vector<std::pair<const char*, bool>> hooks = {
      {"options dialog", COptions::s_dialogRunner != nullptr},
      {"design sets reload", COptions::s_reloadDesignSets != nullptr},
      {"default draft size", CPropertiesDlg::s_setDefaultDraftSize != nullptr},
      {"colour-management dialog", ColorManagementSettings::s_dialogRunner != nullptr},
      {"colour-management output", bool(CColorManagementDlg::s_readOutput)},
      {"colour-management profile", bool(CColorManagementDlg::s_setProfile)},
      {"design rescan", g_rescanDesignSets != nullptr},
      {"design profile", GetDesignProfile() == &app},
      {"notes dialog", bool(GetNotesDialogHook())},
      {"printer properties", bool(CPrintSetupDlg::s_printerProperties)},
      {"index line setup", bool(CPrintSetupDlg::s_indexLineSetup)},
  };
  for (const auto& [name, installed] : hooks) EXPECT_TRUE(installed) << name;
  // Runs up to Count, so a slot added to the enumeration is checked without a change here.
  for (int i = 0; i < (int)COrlenthApp::SettingsSlot::Count; ++i) {
    EXPECT_TRUE(COrlenthApp::IsSettingsSlotFilled((COrlenthApp::SettingsSlot)i)) << "settings slot " << i;
  }
  EXPECT_EQ(CloseAndRun(app), 0);
}

// The options' image and graphic folders are where a job file's pictures are looked for.
TEST(OrlenthAppHooks, APictureNotBesideTheJobIsFoundThroughTheOptionsFolders) {
  AnswerHook hook;
  velmora::test::TempDir dir;
  const std::filesystem::path pics = dir.path() / "pics";
  std::filesystem::create_directories(pics);
  std::filesystem::create_directories(dir.path() / "jobs");
  {
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((pics / "a.png").string()), "PNG"));
    TestProfile profile;
    WriteFolderList({CString(pics.u16string().c_str())}, FolderSectionName(u"Paths", u"Images"), profile);
    // The art folder is never created. It has to appear in the search list all the same, so the
    // list is taken from the profile without asking whether a folder exists.
    WriteFolderList({CString((dir.path() / "art").u16string().c_str())},
                    FolderSectionName(u"Paths", u"Graphics"), profile);
  }
  const CString path((dir.path() / "jobs" / "Smith.voj").u16string().c_str());
  {
    CTheDocument document(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(document.NewDocument(path.GetString(), 0, {}, true));
    ASSERT_TRUE(document.SaveDocument());
    ASSERT_TRUE(document.CloseDocument());
  }
  StartupApp app;
  app.SetCommandLine({u"bundrix4", path});
  ASSERT_TRUE(app.InitInstance());
  EXPECT_EQ(SearchFolders::Get(SearchFolders::Graphics, SearchFolders::ProgramSlot),
            std::vector<CString>{CString((dir.path() / "art").u16string().c_str())});
  // The picture hook works on the file-based job itself, so the document's implementation is
  // needed and not its wrapper.
  auto* job = dynamic_cast<CTheDocumentVOJ*>(app.GetDocument()->GetImpl().get());
  ASSERT_NE(job, nullptr);
  ASSERT_TRUE(CTheDocumentVOJ::PictureHooks().findFile);
  // The stored path points to a folder that does not exist here. Only the file name a.png can
  // match, and it is found in the pics folder.
  CString found = CTheDocumentVOJ::PictureHooks().findFile(*job, u"D:\\shots\\a.png");
  ASSERT_FALSE(found.IsEmpty());
  // The path may come back with backslashes, which std::filesystem takes as separators on Windows
  // only.
  found.Replace(u"\\", u"/");
  // Compares the files themselves and not the spelling of their paths.
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(found.GetStdString()), pics / "a.png"));

  // A folder list changed in the options dialog takes effect at once.
  GetFolderSettings().images.clear();
  // The runner edits nothing, as the image list has been cleared already. Returning true makes
  // RunDialog treat it as accepted and hand the folders on to the search.
  COptions::s_dialogRunner = [](CWnd*, int, COptions&) { return true; };
  ASSERT_TRUE(GetOptions().RunDialog(nullptr, 0));
  EXPECT_TRUE(SearchFolders::Get(SearchFolders::Images, SearchFolders::ProgramSlot).empty());
  EXPECT_TRUE(CTheDocumentVOJ::PictureHooks().findFile(*job, u"D:\\shots\\a.png").IsEmpty());
  EXPECT_EQ(CloseAndRun(app), 0);
}

// OK in the colour-management sheet keeps the output profile the operator chose, and the sheet
// shows it again.
TEST(OrlenthAppHooks, ColourManagementKeepsTheChosenOutputProfile) {
  AnswerHook hook;
  StartupApp app;
  app.SetCommandLine({u"bundrix4"});
  ASSERT_TRUE(app.InitInstance());
  // The print settings are shared by the whole program, so the output type is remembered and put
  // back at the end.
  CPrint& print = CPrint::Settings();
  const int outputType = print.m_outputType;
  print.m_outputType = CPrint::kToPdf;
  {
    // The sheet is never shown: its page fields are filled in directly and Commit stands in for
    // OK. It is gone before the checks, so they read what was stored and not the sheet.
    CColorManagementDlg sheet;
    sheet.m_basics.m_enabled = 1;
    sheet.m_printer.m_profile = u"sRGB Profile.icc";
    EXPECT_TRUE(sheet.Commit(1));
  }
  EXPECT_EQ(print.GetColorProfile(), CString(u"sRGB Profile.icc"));
  // The hook from which the sheet gets its output on opening, so it shows what the operator would
  // see next time.
  const ColorManagementOutput shown = CColorManagementDlg::s_readOutput();
  EXPECT_EQ(shown.type, CPrint::kToPdf);
  EXPECT_EQ(shown.profile, CString(u"sRGB Profile.icc"));
  print.SetColorProfile(CString());
  print.m_outputType = outputType;
  ColorManagementSettings::Current() = ColorManagementSettings{};
  EXPECT_TRUE(hook.texts.empty());
  EXPECT_EQ(CloseAndRun(app), 0);
}

// Queue statistics count the job's own pack pages: a page whose layout is known counts under its
// pack, one whose layout is missing does not.
TEST(OrlenthAppHooks, QueueStatisticsCountTheJobsRealPages) {
  DesignSaveHook hook;
  velmora::test::TempDir dir;
  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  const std::filesystem::path library = dir.path() / "library";
  ASSERT_TRUE(hook.Save(PackLayout, library / "Portrait.dsn"));
  {
    TestProfile profile;
    WriteFolderList({CString(library.u16string().c_str())}, FolderSectionName(u"Paths", u"Designs"), profile);
  }
  // The job folder has to exist before the document is saved in it.
  std::filesystem::create_directories(dir.path() / "jobs");
  const CString path((dir.path() / "jobs" / "Smith.voj").u16string().c_str());
  {
    CTheDocument document(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(document.NewDocument(path.GetString(), 0, {}, true));
    auto* job = dynamic_cast<CTheDocumentVOJ*>(document.GetImpl().get());
    ASSERT_NE(job, nullptr);
    const CObjectID folder = job->AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
    const CString queue = document.AddQueue(u"Main", CString());
    // Two subjects with two layouts each give four queue pages, of which two have a template
    // behind them.
    for (const char16_t* name : {u"Ann", u"Ben"}) {
      const CObjectID subject = job->AddItemWithDetails(folder, name, CDetailValues());
      for (const char16_t* layout : {u"Portrait", u"Missing"}) {
        CQueueEntry entry;
        entry.PageKind = QUEUE_PAGE_OBJECT;
        entry.Object = {OBJECT_KIND_SUBJECT, subject};
        entry.Owner = {OBJECT_KIND_SUBJECT, subject};
        entry.QueueKey = queue;
        entry.Layout = layout;
        entry.Copies = 1;
        document.AddQueuePage(entry);
      }
    }
    ASSERT_TRUE(document.SaveDocument());
    ASSERT_TRUE(document.CloseDocument());
  }
  StartupApp app;
  app.SetCommandLine({u"bundrix4", path});
  ASSERT_TRUE(app.InitInstance());
  CTheDocument& document = *app.GetDocument();
  ASSERT_TRUE(document.IsOpen());
  CDocumentQueueSource queues(document);
  // The statistics ask the callback for a page by its key, so each queue entry goes through the
  // job's real templates. The two entries with the layout Missing add nothing to the table.
  const CQueueStatisticsTable table = ComputeQueueStatistics(
      queues, [&](const CString& key) { return MakeQueueStatisticsPage(document, key); },
      CQueueStatisticsRequest{document.GetSelectedQueue(), true, QUEUE_GROUP_DESCRIPTION, false});
  int total = 0;
  // Summed over all groups, so a page counted under an unexpected group would still show in the
  // total.
  for (const auto& [group, row] : table) total += row.Total;
  EXPECT_EQ(total, 2);
  // Both subjects use the same pack, so their pages share one row.
  ASSERT_EQ(table.size(), 1u);
  // Nothing has been printed, so the unprinted count equals the total of 2.
  EXPECT_EQ(table.begin()->second.Unprinted, 2);
  EXPECT_EQ(CloseAndRun(app), 0);
}
