// The print commands reach the print sequence from the main frame: Ctrl+P and the menu's two
// commands, the print run's selection as the print dialog lists it, and the start-up hooks of
// the page kinds.
#include "shell/printcommands.h"

#include <gtest/gtest.h>

#include "afx/accel.h"
#include "afx/afxwin.h"
#include "document/documentevents.h"
#include "document/documentvoj.h"
#include "document/queues/queueentry.h"
#include "document/thedocument.h"
#include "pages/grouppagedocumentadapter.h"
#include "printrun/bundrixfake.h"
#include "shell/bundrix.h"
#include "shell/bundrixprintjob.h"
#include "shell/mainframe.h"
#include "shell/options.h"
#include "shell/orlenthapp.h"
#include "shell/pagehooks.h"
#include "shell/resource.h"
#include "shelltestenv.h"

namespace {

// Turns the print events of the document into short strings in firing order, so a test can compare
// the whole sequence at once. Events of other types leave no trace.
class PrintCommandsEvents : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (dynamic_cast<const PrePrintEvent*>(&event)) fired.push_back("pre");
    if (dynamic_cast<const PostPrintEvent*>(&event)) fired.push_back("post");
  }
  std::vector<std::string> fired;
};

// Members are destroyed in reverse order, so m_events goes before m_document. That is why TearDown
// must take the sink off the document while both still exist.
class PrintCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app.SetRegistryKey(u"Velmora");
    m_app.SetProfileName(u"Bundrix");
    m_app.CreateQtApp();
    CMainFrame_Bundrix::ResetWindowPlacement();
    COptions::JobTypes = JOBTYPES_MAINLY_SQL;
    m_document.AddSink(&m_events);
  }
  void TearDown() override {
    // The prepare hook is static and the tests' lambdas capture locals by reference. Clearing it
    // here keeps a later print command from calling into a stack frame that is gone.
    CPrintCommands::SetPrepare({});
    m_document.RemoveSink(&m_events);
    // The frame is found through its window handle, not through a kept pointer, so a window that
    // is already destroyed is skipped. A test that made no frame leaves m_hwnd null and passes
    // through as well.
    if (CWnd* frame = IsWindow(m_hwnd) ? CWnd::FromHandlePermanent(m_hwnd) : nullptr) frame->DestroyWindow();
  }
  CMainFrame_Bundrix* NewFrame() {
    auto* frame = new CMainFrame_Bundrix(&m_document);
    EXPECT_TRUE(frame->CreateParts());
    m_hwnd = frame->m_hWnd;
    return frame;
  }

  // A new job whose one subject has a page in the queue: a run with something to print.
  void OpenJobWithAQueuedSubject(CMainFrame_Bundrix* frame) {
    // A failed ASSERT returns from this helper only, and the calling test goes on, so the caller
    // has to check that the run really has output.
    ASSERT_TRUE(m_document.NewDocument(nullptr, 0, {}, true));
    auto* job = dynamic_cast<CTheDocumentVOJ*>(m_document.GetImpl().get());
    ASSERT_NE(job, nullptr);
    const CObjectID folder = job->AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
    const CObjectID subject = job->AddItemWithDetails(folder, u"Ann", CDetailValues());
    CQueueEntry entry;
    entry.PageKind = QUEUE_PAGE_OBJECT;
    entry.Object = {OBJECT_KIND_SUBJECT, subject};
    entry.Owner = {OBJECT_KIND_SUBJECT, subject};
    entry.QueueKey = m_document.GetSelectedQueue();
    entry.Layout = u"Portrait";
    m_document.AddQueuePage(entry);
    // The page joined the queue after the document was opened, so the run is rebuilt before a test
    // reads its outputs.
    frame->GetBundrix()->Rebuild();
  }

  COrlenthApp m_app;
  CTheDocument m_document{DOCUMENT_TYPE_VOJ};
  PrintCommandsEvents m_events;
  HWND m_hwnd = nullptr;
};

TEST_F(PrintCommandsTest, CommandReachesTheSequenceWithTheRunTheJobAndTheDialogSource) {
  CMainFrame_Bundrix* frame = NewFrame();
  OpenJobWithAQueuedSubject(frame);
  // Must come before the next check, which dereferences the first output and would be undefined on
  // an empty map.
  ASSERT_FALSE(frame->GetBundrix()->GetOutputs().empty());
  ASSERT_TRUE(frame->GetBundrix()->HasPackages(frame->GetBundrix()->GetOutputs().begin()->first));
  int prepared = 0;
  CPrintCommands::SetPrepare([&](CPrintCommand& command) {
    ++prepared;
    EXPECT_EQ(command.document, &m_document);
    EXPECT_EQ(command.mainWindow, frame);
    EXPECT_NE(command.run, nullptr);
    EXPECT_NE(command.job, nullptr);
    EXPECT_NE(command.dialogSource, nullptr);
    // Nothing selected in the run: the dialog offers neither the selection nor single pages.
    EXPECT_EQ(command.dialogSource->GetKind(), CPrintSource::kNothing);
    // Stands in for the print dialog, so no modal window waits for an answer. False is the
    // operator's cancel; the sequence then ends before any sink is needed.
    command.askWhatToPrint = [](std::map<int, int>&) { return false; };
  });
  EXPECT_TRUE(frame->OnCmdMsg(ID_PRINT, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(prepared, 1);
  // Cancel in the print dialog: only the event before printing.
  EXPECT_EQ(m_events.fired, std::vector<std::string>{"pre"});
  // The cancelled path has to hand back a usable main window, just as a finished job would.
  EXPECT_TRUE(frame->IsWindowEnabled());

  // The setup command has its handler in the frame's route too, in either mode.
  frame->SetMode(2);
  EXPECT_TRUE(frame->IsCommandEnabled(ID_PRINT_SETUP));
}

// A run with nothing in it is not sent to the sinks, which would write empty files: the operator
// is told instead.
TEST_F(PrintCommandsTest, AnEmptyRunSaysThereIsNothingToPrint) {
  CMainFrame_Bundrix* frame = NewFrame();
  ASSERT_TRUE(m_document.NewDocument(nullptr, 0, {}, true));
  int prepared = 0;
  CPrintCommands::SetPrepare([&](CPrintCommand&) { ++prepared; });
  // Has to exist before the command is sent, because the message is raised while OnCmdMsg runs.
  AnswerHook hook;
  EXPECT_TRUE(frame->OnCmdMsg(ID_PRINT, CN_COMMAND, nullptr, nullptr));
  // The run is turned away before the prepare hook is reached, and no event before printing is
  // fired either. OnCmdMsg still answers true, since the command was handled.
  EXPECT_EQ(prepared, 0);
  EXPECT_EQ(hook.texts, std::vector<std::u16string>{u"There is nothing to print."});
  EXPECT_TRUE(m_events.fired.empty());
}

TEST_F(PrintCommandsTest, CtrlPAndTheFileMenuCarryThePrintCommands) {
  for (UINT menuId : {(UINT)IDR_PRINTRUN}) {
    SCOPED_TRACE(menuId);
    const std::vector<ACCEL>* keys = AcceleratorEntries(LoadAccelerators(AfxGetResourceHandle(), menuId));
    ASSERT_NE(keys, nullptr);
    const bool ctrlP = std::any_of(keys->begin(), keys->end(), [](const ACCEL& key) {
      // The flags are compared for equality, so an entry that also carries Shift or Alt does not
      // count as Ctrl+P.
      return key.fVirt == (FVIRTKEY | FCONTROL) && key.key == 'P' && key.cmd == ID_PRINT;
    });
    EXPECT_TRUE(ctrlP);
    const std::shared_ptr<CMenu> menu = CMainFrame_Bundrix::BuildModeMenu(menuId, JOBTYPES_MAINLY_FILE);
    CString text;
    // MF_BYCOMMAND looks the item up by its command ID, so items may be moved within the first
    // submenu without breaking this. The text after the tab is only a label; the accelerator table
    // checked above is what makes the key work.
    menu->GetSubMenu(0)->GetMenuString(ID_PRINT, text, MF_BYCOMMAND);
    EXPECT_EQ(text, CString(u"&Print\tCtrl+P"));
    menu->GetSubMenu(0)->GetMenuString(ID_PRINT_SETUP, text, MF_BYCOMMAND);
    EXPECT_EQ(text, CString(u"Print set&up ..."));
  }
}

TEST(PrintCommandsSource, OneSelectedSubjectListsItsItemsInRunOrder) {
  FakeBundrixSource source;
  source.subjectFolder = {{CObjectID(u"S1"), CObjectID()}, {CObjectID(u"S2"), CObjectID()}};
  source.selectedQueue = u"Q";
  // S1 owns P1 with 2 copies and P2 with 1, and P2's last argument places it after P1. S2's pack
  // P3 is there to show that another subject's pages stay out.
  source.AddPack(u"Q", u"P1", u"S1", 2);
  source.AddPack(u"Q", u"P2", u"S1", 1, 1);
  source.AddPack(u"Q", u"P3", u"S2", 1);
  // The settings are static and shared by every run, so inclusions or an order set by another test
  // would otherwise shape this one.
  CBundrix::ResetSettings();
  CBundrix run(&source, {});
  // Opening the job builds the run's outputs from the job's queue.
  source.events.Fire(FileOpenEvent());
  CTheDocument document{DOCUMENT_TYPE_VOJ};
  CBundrixPrintSource printSource(run, document);

  struct Case {
    std::vector<CString> selected;
    int kind;
    std::vector<CString> pages;
  };
  // No subject gives no source, exactly one gives its packs, and two give another kind that lists
  // no pages here.
  const Case cases[] = {
      {{}, CPrintSource::kNothing, {}},
      {{u"S1"}, CPrintSource::kQueue, {u"P1", u"P2"}},
      {{u"S1", u"S2"}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.size());
    run.SelectSubjects(c.selected);
    EXPECT_EQ(printSource.GetKind(), c.kind);
    std::vector<CString> pages;
    std::vector<int> copies;
    printSource.ForEachPage([&](int kind, const CString& key, int count) {
      EXPECT_EQ(kind, CPrintSource::kPackPage);
      pages.push_back(key);
      copies.push_back(count);
    });
    // Where no page is expected the callback's own check never runs, so this comparison is what
    // proves the listing empty.
    EXPECT_EQ(pages, c.pages);
    if (c.kind == CPrintSource::kQueue) {
      EXPECT_EQ(copies, (std::vector<int>{2, 1}));
    }
  }
}

TEST(PrintCommandsJob, PagesComeFromTheFactoryAndOnlyOutputKindsMakeAny) {
  CTheDocument document{DOCUMENT_TYPE_VOJ};
  std::vector<std::string> asked;
  CBundrixPrintJob job(document, [&](int kind, const CString& key, const CString& design) {
    asked.push_back(std::to_string(kind) + " " + CStringToUtf8(key) + " " + CStringToUtf8(design));
    // A null page is enough, because only the arguments passed on to the factory are examined.
    return std::shared_ptr<CPage>();
  });
  job.MakePage(kPrintSubjectStrip, u"S1", u"Strip");
  job.MakePage(kPrintComposite, u"C1", u"");
  // Each entry is kind, key and design joined by spaces, so the composite's empty design leaves a
  // trailing space in "1 C1 ".
  EXPECT_EQ(asked, (std::vector<std::string>{"4 S1 Strip", "1 C1 "}));
  // The job's own factory knows only the output kinds.
  EXPECT_EQ(MakeDocumentPrintPage(document, 7, u"X", u""), nullptr);
  // The image mode is held until the holder goes.
  std::shared_ptr<void> scope = job.HoldImageMode(1);
  EXPECT_NE(scope, nullptr);
}

TEST(PrintCommandsPageHooks, TheHolePlacementOptionFollowsLoadAndChange) {
  EventSource programEvents;
  CTheDocument document{DOCUMENT_TYPE_VOJ};
  CGroupPageDocumentAdapter& groups = CGroupPageDocumentAdapter::Of(document);
  const bool saved = COptions::CorrectTemplateHolePlacement;
  COptions::CorrectTemplateHolePlacement = true;
  // The option is already true here and no event has been fired, so the next check shows that
  // installing the hooks applies the current value by itself.
  InstallPageHooks(&programEvents);
  EXPECT_TRUE(groups.CorrectTemplateHolePlacement());
  COptions::CorrectTemplateHolePlacement = false;
  programEvents.Fire(OptionsChange());
  EXPECT_FALSE(groups.CorrectTemplateHolePlacement());
  COptions::CorrectTemplateHolePlacement = saved;
  // Restoring the static option is not enough: the event passes the old value on to whatever the
  // hooks keep up to date.
  programEvents.Fire(OptionsChange());
}

}  // namespace
