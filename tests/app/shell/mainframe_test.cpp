// The main frame: its menus by job type and mode, command states, accelerators, busy state,
// the exit veto and the window placement and bar state kept from run to run.
#include "shell/mainframe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <cstring>
#include <filesystem>

#include "afx/afxwin.h"
#include "afx/statusbar.h"
#include "controls/childframe.h"
#include "controls/colormanagementdlg.h"
#include "controls/recentfilelist.h"
#include "core/barcodeevents.h"
#include "designs/design.h"
#include "dialogs/dialogs_resource.h"
#include "document/documentvoj.h"
#include "document/subjects/documentnotesvoj.h"
#include "document/thedocument.h"
#include "editor/designframe.h"
#include "editor/editor_resource.h"
#include "imaging/yvoimage.h"
#include "shell/bundrix.h"
#include "shell/bundrixsource.h"
#include "shell/options.h"
#include "shell/optionsdlg.h"
#include "shell/orlenthapp.h"
#include "shell/resource.h"
#include "shelltestenv.h"
#include "support/testsupport.h"

namespace {

// Every test gets its own application object, job document and list of frame windows. The frames
// point at the document and are reached through the application, so they have to be gone before
// either is destroyed; TearDown sees to that.
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app.SetRegistryKey(u"Velmora");
    m_app.SetProfileName(u"Bundrix");
    m_app.CreateQtApp();
    // The placement lives in static state of the class, not in a frame. Without this reset a
    // placement loaded or saved by one test would decide where the next test's frame appears.
    CMainFrame_Bundrix::ResetWindowPlacement();
    // JobTypes is static as well, so it is set afresh for each test. Tests that need another job
    // type pass it to BuildModeMenu instead of changing this.
    COptions::JobTypes = JOBTYPES_MAINLY_SQL;
    // What start-up installs before the frame is made.
    InstallOptionsDialog();
    InstallColorManagementDialog();
  }
  // Runs before the fixture's members are destroyed, so a frame still open can use m_document and
  // m_app while it closes. DestroyWindow is called directly, not WM_CLOSE, which could ask a
  // question or be vetoed.
  void TearDown() override {
    // A frame deletes itself when its window goes: only a window still there has a frame left.
    for (HWND hwnd : m_frames)
      if (CWnd* frame = IsWindow(hwnd) ? CWnd::FromHandlePermanent(hwnd) : nullptr) frame->DestroyWindow();
  }
  // The caller gets a plain pointer but must not delete it. The handle is recorded because it can
  // still be tested with IsWindow after the frame has deleted itself, when the pointer is no
  // longer usable. EXPECT is used since ASSERT cannot return from a function with a result.
  CMainFrame_Bundrix* NewFrame() {
    auto* frame = new CMainFrame_Bundrix(&m_document);
    EXPECT_TRUE(frame->CreateParts());
    m_frames.push_back(frame->m_hWnd);
    return frame;
  }
  // Hands the key straight to the frame's message translation, where accelerators are looked up,
  // so no window needs the keyboard focus. The result is dropped: tests judge a key by the mode
  // the frame is in afterwards.
  static void Press(CMainFrame_Bundrix* frame, UINT key) {
    MSG msg{frame->m_hWnd, WM_KEYDOWN, key, 0, 0, {0, 0}};
    frame->PreTranslateMessage(&msg);
  }

  // Declared first so that it is built before the document and destroyed after it.
  COrlenthApp m_app;
  CTheDocument m_document{DOCUMENT_TYPE_VOJ};
  std::vector<HWND> m_frames;
};

std::vector<CString> TopLevelTexts(const CMenu& menu) {
  std::vector<CString> texts;
  for (const MenuItem& item : menu.Items()) texts.push_back(item.text);
  return texts;
}

// GetMenuState answers (UINT)-1 for an id that is not in the menu. Comparing with zero would be
// wrong, as a plain enabled item has no flags set.
bool HasCommand(const CMenu& menu, UINT id) { return menu.GetMenuState(id, MF_BYCOMMAND) != (UINT)-1; }

// A pop-up is found by its text, with the ampersand of its mnemonic included, among the direct
// items of the menu only; nested pop-ups are not searched.
bool HasPopup(const CMenu& menu, const CString& text) {
  for (const MenuItem& item : menu.Items())
    if (item.popup && item.text == text) return true;
  return false;
}

// BuildModeMenu is static, so the menus are checked without a frame, a document or the fixture.
TEST(MainFrameMenus, TheFileMenuOffersWhatTheJobTypeAllows) {
  struct Case {
    int jobType;
    std::vector<UINT> present, absent;
    bool lookup;
  };
  // Commands checked as missing from the File menu for all four job types in the table, on top of
  // each case's own absent list.
  const std::vector<UINT> always = {ID_MERGE,  ID_COPY_TO_VOJ, ID_COPY_TO_SQL,
                                    ID_EXPORT, ID_SEND_TO_LAB, ID_SEND_TO_WEB};
  // Type 0 offers the VOJ commands and the subject lookup, type 1 the SQL commands and the image
  // lookup. Type 2 has neither set but keeps the subject lookup. Type 3 has the plain New command
  // and no lookup at all, so its whole "&Lookup" pop-up must be gone, not merely empty.
  const Case cases[] = {
      {0,
       {ID_FILE_NEW_VOJ, ID_FILE_OPEN_VOJ, ID_FILE_IMPORT_VOJ, ID_LOOKUP_SUBJECT},
       {ID_FILE_NEW_SQL, ID_FILE_OPEN_SQL},
       true},
      {1,
       {ID_FILE_NEW_SQL, ID_FILE_OPEN_SQL, ID_LOOKUP_IMAGE},
       {ID_FILE_NEW_VOJ, ID_FILE_OPEN_VOJ, ID_FILE_IMPORT_VOJ},
       true},
      {2,
       {ID_LOOKUP_SUBJECT},
       {ID_FILE_NEW_SQL, ID_FILE_OPEN_SQL, ID_FILE_NEW_VOJ, ID_FILE_OPEN_VOJ, ID_FILE_IMPORT_VOJ},
       true},
      {3,
       {ID_FILE_NEW, ID_NOTES, ID_IMAGE_PREVIEWS},
       {ID_FILE_NEW_SQL, ID_FILE_OPEN_VOJ, ID_FILE_IMPORT_VOJ, ID_LOOKUP_SUBJECT, ID_LOOKUP_IMAGE},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobType);
    for (UINT menuId : {(UINT)IDR_PRINTRUN}) {
      const std::shared_ptr<CMenu> menu = CMainFrame_Bundrix::BuildModeMenu(menuId, c.jobType);
      const CMenu& file = *menu->GetSubMenu(0);
      for (UINT id : c.present) EXPECT_TRUE(HasCommand(file, id)) << id;
      for (UINT id : c.absent) EXPECT_FALSE(HasCommand(file, id)) << id;
      for (UINT id : always) EXPECT_FALSE(HasCommand(file, id)) << id;
      EXPECT_EQ(HasPopup(file, u"&Lookup"), c.lookup);
      // No pop-up is left empty and no two separators meet.
      EXPECT_FALSE(HasPopup(file, u"&Copy to"));
      // The bound is written as i + 1 < size() because the size is unsigned: size() - 1 would wrap
      // to a huge number for an empty menu.
      for (size_t i = 0; i + 1 < file.Items().size(); ++i)
        EXPECT_FALSE((file.Items()[i].flags & MF_SEPARATOR) && (file.Items()[i + 1].flags & MF_SEPARATOR))
            << i;
      const std::vector<CString> top = TopLevelTexts(*menu);
      // An assertion, not an expectation, because the next lines index from the end and a shorter
      // list would be read out of range.
      ASSERT_GE(top.size(), 3u);
      EXPECT_EQ(top[top.size() - 2], CString(u"&Mode"));
      EXPECT_EQ(top.back(), CString(u"&Help"));
    }
  }
}

// The job commands' menu texts; the new-job-from-a-job-file command has no menu item.
TEST_F(MainFrameTest, TheJobCommandsHaveTheirMenuTexts) {
  struct Case {
    int jobType;
    UINT id;
    const char16_t* text;
  };
  // The job type is part of each row because an item is only in the menu of the types that offer
  // it. In the texts, what follows the tab is the shortcut shown at the right, and a doubled
  // ampersand displays as a single one.
  const Case cases[] = {
      {1, ID_FILE_NEW, u"&New\tCtrl+N"},
      {1, ID_FILE_OPEN, u"&Open ...\tCtrl+O"},
      {1, ID_FILE_CLOSE, u"Close"},
      {1, ID_FILE_SAVE, u"&Save\tCtrl+S"},
      {1, ID_FILE_SAVE_AS, u"Save &as ..."},
      {1, ID_FILE_CLOSE_COMPACT, u"Close && Compact"},
      {1, ID_FILE_EXPORT_VOJ, u"Export to VO&J file ..."},
      {1, ID_FILE_NEW_SQL, u"&New SQL job"},
      {1, ID_FILE_OPEN_SQL, u"&Open SQL job ..."},
      {1, ID_FILE_DELETE_JOB, u"&Delete ..."},
      {0, ID_FILE_NEW_VOJ, u"&New VOJ file"},
      {0, ID_FILE_OPEN_VOJ, u"&Open VOJ file ..."},
      {0, ID_FILE_IMPORT_VOJ, u"Import &VOJ file ..."},
  };
  for (const Case& c : cases) {
    const std::shared_ptr<CMenu> menu = CMainFrame_Bundrix::BuildModeMenu(IDR_PRINTRUN, c.jobType);
    CString text;
    menu->GetSubMenu(0)->GetMenuString(c.id, text, MF_BYCOMMAND);
    EXPECT_EQ(text, CString(c.text)) << c.id;
  }
  for (int jobType : {0, 1})
    EXPECT_FALSE(HasCommand(*CMainFrame_Bundrix::BuildModeMenu(IDR_PRINTRUN, jobType)->GetSubMenu(0),
                            ID_FILE_NEW_FROM_VOJ));
}

TEST_F(MainFrameTest, ModesSwitchFramesMenusAndAcceleratorsAndCommandsWithoutHandlersAreGreyed) {
  CMainFrame_Bundrix* frame = NewFrame();
  ASSERT_EQ(frame->GetMode(), 1);
  EXPECT_EQ(frame->GetActiveFrame(), frame->GetModeFrame(1));
  EXPECT_TRUE(frame->GetModeFrame(1)->IsFrameShown());
  EXPECT_FALSE(frame->GetModeFrame(2)->IsFrameShown());
  // IsCommandEnabled reports the check mark through this optional second argument, so the same
  // call tells whether a mode's item is enabled and whether it is the current one.
  bool checked = false;
  EXPECT_TRUE(frame->IsCommandEnabled(ID_MODE_BUNDRIX, &checked));
  EXPECT_TRUE(checked);
  // Only modes 1 and 2 are used here. A refused mode must also leave the current one alone, which
  // the F4 check below confirms by still finding mode 1.
  EXPECT_FALSE(frame->SetMode(3));

  // Handled here or by the job commands: enabled; handled by nobody yet: greyed.
  EXPECT_TRUE(frame->IsCommandEnabled(ID_APP_ABOUT));
  EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_NEW));
  EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_SAVE));  // no job open
  EXPECT_FALSE(frame->IsCommandEnabled(ID_TEMPLATE_REPORT));
  EXPECT_FALSE(frame->IsCommandEnabled(ID_LOOKUP_IMAGE));
  EXPECT_TRUE(frame->IsCommandEnabled(ID_OPTIONS));
  EXPECT_TRUE(frame->IsCommandEnabled(ID_COLOR_MANAGEMENT));
  // IsCommandEnabled works out the state at the moment of the call, while the grey flags in the
  // menu are refreshed by this update. It therefore has to come before the two flag checks.
  frame->UpdateMenuCommands(frame->GetMenu()->GetSubMenu(0));
  EXPECT_TRUE(frame->GetMenu()->GetMenuState(ID_NOTES, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(frame->GetMenu()->GetMenuState(ID_FILE_NEW, MF_BYCOMMAND) & MF_GRAYED);

  // F4 selects mode 1, which is already active, so this press must change nothing. F10 then goes
  // to mode 2 and the last F4 comes back.
  Press(frame, VK_F4);
  EXPECT_EQ(frame->GetMode(), 1);
  // Kept to show that each mode brings its own menu object: the pointers are compared, not the
  // texts.
  const CMenu* firstMenu = frame->GetMenu();
  Press(frame, VK_F10);
  EXPECT_EQ(frame->GetMode(), 2);
  EXPECT_NE(frame->GetMenu(), firstMenu);
  EXPECT_TRUE(frame->GetModeFrame(2)->IsFrameShown());
  EXPECT_FALSE(frame->GetModeFrame(1)->IsFrameShown());
  EXPECT_TRUE(frame->IsCommandEnabled(ID_MODE_DESIGNER, &checked));
  EXPECT_TRUE(checked);
  EXPECT_EQ(TopLevelTexts(*frame->GetMenu()).back(), CString(u"&Help"));
  // The bar shows the menu.
  auto* bar = frame->GetWidget()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_FALSE(bar->actions().isEmpty());
  EXPECT_EQ(bar->actions().back()->text(), QString("&Help"));
  Press(frame, VK_F4);
  EXPECT_EQ(frame->GetMode(), 1);
}

TEST_F(MainFrameTest, F10ShowsTheDesignerAndItsModifiedTemplateCanVetoTheExit) {
  CMainFrame_Bundrix* frame = NewFrame();
  // Taken now because the frame deletes itself once the close goes through; the last check may use
  // only the handle.
  const HWND hwnd = frame->m_hWnd;
  Press(frame, VK_F10);
  ASSERT_EQ(frame->GetMode(), 2);
  auto* designer = dynamic_cast<CDesignFrame*>(frame->GetModeFrame(2));
  ASSERT_NE(designer, nullptr);
  EXPECT_EQ(TopLevelTexts(*frame->GetMenu()), (std::vector<CString>{u"&File", u"&Edit", u"&Layout", u"&Image",
                                                                    u"&Orientation", u"&Mode", u"&Help"}));
  EXPECT_TRUE(frame->IsCommandEnabled(ID_DESIGN_NEW));
  EXPECT_FALSE(frame->IsCommandEnabled(ID_DESIGN_SAVE));
  EXPECT_TRUE(frame->IsCommandEnabled(ID_COLOR_MANAGEMENT));
  EXPECT_EQ(frame->GetWindowTextString(), CString(u"Bundrix"));

  ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
  designer->SetDesign(CreateNewDesign(SubjectStrip));
  // The unsaved change is what makes the close below ask its question.
  designer->GetTemplate()->SetModified();
  EXPECT_TRUE(frame->IsCommandEnabled(ID_DESIGN_SAVE));
  {
    // The hook answers every message box with Cancel and records the texts. The block ends its
    // life before the second hook, which answers No, takes over.
    AnswerHook cancel(IDCANCEL);
    frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(cancel.texts, std::vector<std::u16string>{u"Template design has not been saved. Save?"});
  }
  // Lets pending events run first. If the close had only been postponed, the window would still
  // exist right after SendMessage and the check would pass for the wrong reason.
  ProcessFor(50);
  ASSERT_TRUE(IsWindow(hwnd));
  AnswerHook no(IDNO);
  frame->SendMessage(WM_CLOSE);
  ProcessFor(50);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(MainFrameTest, WhileBusyTheMenuBarIsGreyedTheModeFramesTakeNoInputAndKeysDoNothing) {
  CMainFrame_Bundrix* frame = NewFrame();
  frame->SetBusy(true);
  // The busy state has to show in two places, the flags of the menu items and the actions of the
  // Qt menu bar, so both are checked.
  for (const MenuItem& item : frame->GetMenu()->Items()) EXPECT_TRUE(item.flags & MF_GRAYED);
  for (QAction* action : frame->GetWidget()->findChild<QMenuBar*>()->actions())
    EXPECT_FALSE(action->isEnabled());
  EXPECT_FALSE(frame->GetModeFrame(1)->IsWindowEnabled());
  EXPECT_FALSE(frame->GetModeFrame(2)->IsWindowEnabled());
  Press(frame, VK_F10);
  EXPECT_EQ(frame->GetMode(), 1);
  frame->SetBusy(false);
  for (const MenuItem& item : frame->GetMenu()->Items()) EXPECT_FALSE(item.flags & MF_GRAYED);
  EXPECT_TRUE(frame->GetModeFrame(1)->IsWindowEnabled());
  // The same key that was ignored a moment ago now switches the mode, which shows that the busy
  // state was what held it back.
  Press(frame, VK_F10);
  EXPECT_EQ(frame->GetMode(), 2);
}

TEST_F(MainFrameTest, WithoutTheQuickStartFileItsItemAndTheSeparatorAfterItGo) {
  CMainFrame_Bundrix* frame = NewFrame();
  // Sent by hand in place of the user opening the menu, as this message precedes the display of a
  // menu bar's contents. Help is the last menu, hence the count less one in the next line.
  frame->SendMessage(WM_INITMENU, (WPARAM)frame->GetMenu(), 0);
  const CMenu* help = frame->GetMenu()->GetSubMenu((int)frame->GetMenu()->GetMenuItemCount() - 1);
  ASSERT_NE(help, nullptr);
  // Exactly two items: a separator left behind would make it three and would sit at the top of the
  // menu.
  ASSERT_EQ(help->GetMenuItemCount(), 2u);
  EXPECT_EQ(help->GetMenuItemID(0), (UINT)ID_TEMPLATE_REPORT);
  EXPECT_EQ(help->GetMenuItemID(1), (UINT)ID_APP_ABOUT);
}

// Stands for any other part of the program that objects to the exit. The event arrives as const,
// yet its veto flag can be set, which is how the answer gets back to the sender. The counter tells
// whether a close got as far as asking.
class Vetoer : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    if (auto* exiting = dynamic_cast<const ExitingEvent*>(&event)) {
      exiting->m_veto = true;
      ++asked;
    }
  }
  int asked = 0;
};

// The File menu shows the recent-file list at its place holder; an entry opens its job, and an
// entry that no longer opens is reported and leaves the list.
TEST_F(MainFrameTest, TheFileMenuShowsTheRecentFilesAndOpensThem) {
  velmora::test::TempDir dir;
  // The folders are deep on purpose, so that the full path is too long for a menu entry and has to
  // be shortened.
  const auto folder = dir.path() / "studio" / "spring-season-2026" / "class-photos";
  std::filesystem::create_directories(folder);
  const CString longJob = CString((folder / "grade-3b.voj").u16string());
  const CString shortJob = CString((dir.path() / "a.voj").u16string());
  // These two jobs are written to disk because the test opens one of them from the menu. The entry
  // "gone.voj" is deliberately never created.
  for (const CString& path : {longJob, shortJob}) {
    CTheDocumentVOJ job(nullptr);
    ASSERT_TRUE(job.NewDocument(path.GetString(), 0, {}, true));
    ASSERT_TRUE(job.SaveDocument());
    job.CloseDocument();
  }
  const CString missing = CString((dir.path() / "gone.voj").u16string());
  m_app.m_pRecentFileList = std::make_unique<CMyRecentFileList>();
  CRecentFileList& list = *m_app.m_pRecentFileList;
  // Index 0 of the list belongs to ID_FILE_MRU_FILE1 and the label "&1 ", index 3 to
  // ID_FILE_MRU_FILE4 and "&4 ".
  list[0] = longJob;
  list[1] = missing;
  list[2] = u"SQL:Studio/Smith & Co";
  list[3] = shortJob;
  CMainFrame_Bundrix* frame = NewFrame();
  m_app.m_pMainWnd = frame;
  CMenu* file = frame->GetMenu()->GetSubMenu(0);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(HasCommand(*file, ID_FILE_MRU_FILE1));
  // Filling in the list and setting the grey flags are two steps: this message puts the entries
  // into the menu, then UpdateMenuCommands decides which are enabled.
  frame->SendMessage(WM_INITMENUPOPUP, (WPARAM)file, 0);
  frame->UpdateMenuCommands(file);
  std::vector<CString> shown;
  for (UINT id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_FILE4; ++id) {
    CString text;
    file->GetMenuString(id, text, MF_BYCOMMAND);
    shown.push_back(text);
    EXPECT_FALSE(file->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED);
  }
  EXPECT_EQ(shown[0].Left(3), CString(u"&1 "));
  // Three characters for "&1 " and at most 30 for the path. The shortening puts dots in the middle
  // and keeps the whole file name: "/grade-3b.voj" is the 13 characters compared next.
  EXPECT_LE(shown[0].GetLength(), 3 + 30);
  EXPECT_EQ(shown[0].Right(13), CString(u"/grade-3b.voj"));
  EXPECT_NE(shown[0].Find(u"..."), -1);
  // The ampersand in the job's name is doubled, otherwise the menu would take it as a mnemonic and
  // swallow it.
  EXPECT_EQ(shown[2], CString(u"&3 SQL:Studio/Smith && Co"));
  EXPECT_EQ(shown[3].Left(3), CString(u"&4 "));
  // The items after the list are still there, in their order.
  EXPECT_EQ(file->GetMenuItemID((int)file->GetMenuItemCount() - 1), (UINT)ID_APP_EXIT);

  {
    AnswerHook hook;
    frame->SendMessage(WM_COMMAND, ID_FILE_MRU_FILE1);
    EXPECT_TRUE(hook.texts.empty());
  }
  EXPECT_TRUE(m_document.IsOpen());
  EXPECT_EQ(m_document.GetImpl()->GetPathName(), longJob);
  {
    AnswerHook hook;
    frame->SendMessage(WM_COMMAND, ID_FILE_MRU_FILE2);
    // One message for the file that is not there. The job opened before stays open, the dead entry
    // goes and the later ones move up: four entries become three and index 3 is empty.
    EXPECT_EQ(hook.texts.size(), 1u);
  }
  EXPECT_EQ(m_document.GetImpl()->GetPathName(), longJob);
  EXPECT_EQ(list[0], longJob);
  EXPECT_EQ(list[1], CString(u"SQL:Studio/Smith & Co"));
  EXPECT_EQ(list[2], shortJob);
  EXPECT_TRUE(list[3].IsEmpty());
  // Shown again, the list has three entries and the place holder's place is kept.
  frame->SendMessage(WM_INITMENUPOPUP, (WPARAM)file, 0);
  EXPECT_TRUE(HasCommand(*file, ID_FILE_MRU_FILE3));
  EXPECT_FALSE(HasCommand(*file, ID_FILE_MRU_FILE4));
  m_document.CloseDocument();

  // An empty list shows the greyed place holder.
  for (int i = 0; i < list.GetSize(); ++i) list[i].Empty();
  frame->SendMessage(WM_INITMENUPOPUP, (WPARAM)file, 0);
  frame->UpdateMenuCommands(file);
  CString text;
  file->GetMenuString(ID_FILE_MRU_FILE1, text, MF_BYCOMMAND);
  EXPECT_EQ(text, CString(u"Recent File"));
  EXPECT_TRUE(file->GetMenuState(ID_FILE_MRU_FILE1, MF_BYCOMMAND) & MF_GRAYED);
  // The frame is destroyed later in TearDown, so the application must not be left pointing at it.
  m_app.m_pMainWnd = nullptr;
}

TEST_F(MainFrameTest, AVetoOnExitKeepsTheWindowAndTheJob) {
  velmora::test::TempDir dir;
  const CString path((dir.str() + "/job.voj").c_str());
  ASSERT_TRUE(m_document.NewDocument(path.GetString(), 0, {}, true));
  CMainFrame_Bundrix* frame = NewFrame();
  const HWND hwnd = frame->m_hWnd;
  int closings = 0;
  // Counts the announcements that the job is about to close. It must stay at zero through both
  // vetoes, because nobody may be told of a closing that does not happen.
  m_document.fileClosing.Connect([&closings] { ++closings; });

  // Another frame vetoes.
  Vetoer vetoer;
  m_app.AddSink(&vetoer);
  frame->SendMessage(WM_CLOSE);
  EXPECT_EQ(vetoer.asked, 1);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(m_document.IsOpen());
  // Removed here so that the next close gets past the sinks to the question about the changed job,
  // and because the sink is a local object the application would outlive.
  m_app.RemoveSink(&vetoer);

  // The frame itself vetoes when saving the changed job is cancelled.
  ASSERT_TRUE(SetJobNotes(m_document, u"changed"));
  {
    AnswerHook cancel(IDCANCEL);
    frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(cancel.texts.size(), 1u);
  }
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(m_document.IsOpen());
  EXPECT_EQ(closings, 0);

  AnswerHook discard(IDNO);
  frame->SendMessage(WM_CLOSE);
  EXPECT_EQ(closings, 1);
  EXPECT_FALSE(m_document.IsOpen());
  // The job is closed by the time SendMessage returns, but the window may go a little later, so
  // its end is waited for, up to two seconds.
  EXPECT_TRUE(ProcessUntil([hwnd] { return !IsWindow(hwnd); }, 2000));
}

TEST_F(MainFrameTest, ASaveThatFailsOnExitIsReportedAndKeepsTheJob) {
  velmora::test::TempDir dir;
  const std::filesystem::path folder = dir.path() / "jobs";
  std::filesystem::create_directories(folder);
  const CString path((folder.string() + "/job.voj").c_str());
  ASSERT_TRUE(m_document.NewDocument(path.GetString(), 0, {}, true));
  ASSERT_TRUE(SetJobNotes(m_document, u"changed"));
  CMainFrame_Bundrix* frame = NewFrame();
  const HWND hwnd = frame->m_hWnd;
  // The job's folder is gone: saving cannot work.
  std::filesystem::remove_all(folder);
  {
    // Yes is the answer to both boxes: to the question it starts the save, to the failure message
    // it merely dismisses it.
    AnswerHook save(IDYES);
    frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(save.texts.size(), 2u);  // the question, then the failure
  }
  ProcessFor(100);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(m_document.IsOpen());
  // After the failed save the change exists only in memory, so the open document must still hold
  // it.
  EXPECT_EQ(GetJobNotes(m_document), CString(u"changed"));
}

TEST_F(MainFrameTest, WhileBusyTheCloseBoxAndExitDoNothing) {
  CMainFrame_Bundrix* frame = NewFrame();
  Vetoer vetoer;
  m_app.AddSink(&vetoer);
  frame->SetBusy(true);
  EXPECT_FALSE(frame->IsCommandEnabled(ID_APP_EXIT));
  const HWND hwnd = frame->m_hWnd;
  frame->SendMessage(WM_CLOSE);
  ProcessFor(100);
  // Zero means the close was dropped before the exit event was sent, not that it was sent and
  // refused.
  EXPECT_EQ(vetoer.asked, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  frame->SetBusy(false);
  {
    // A long operation of the job's back end holds the program open as well.
    ASSERT_TRUE(m_document.GetImpl());
    // The freeze lasts as long as this object, so the end of the block is what makes Exit
    // available again.
    CFreezeScope freeze(m_document.GetImpl().get(), 0, true);
    EXPECT_FALSE(frame->IsCommandEnabled(ID_APP_EXIT));
    frame->SendMessage(WM_CLOSE);
    ProcessFor(100);
    EXPECT_EQ(vetoer.asked, 0);
  }
  EXPECT_TRUE(frame->IsCommandEnabled(ID_APP_EXIT));
  frame->SendMessage(WM_CLOSE);
  // With nothing busy the close does reach the sink, which proves that it was listening during the
  // earlier zero counts. Its veto keeps the window, and TearDown destroys it.
  EXPECT_EQ(vetoer.asked, 1);
  m_app.RemoveSink(&vetoer);
}

TEST_F(MainFrameTest, AJobThatCannotBeClosedKeepsTheProgramOpen) {
  // An untitled job with changes; closing must save it, and its Save As is cancelled.
  ASSERT_TRUE(m_document.NewDocument(nullptr, 0, {}, true));
  ASSERT_TRUE(SetJobNotes(m_document, u"not saved yet"));
  AfxProfile().SetRegistryKey(u"Velmora");
  AfxProfile().SetProfileName(u"Bundrix");
  // With this setting an untitled job has to be given a file when it closes. It is put back at the
  // end of the test so that later tests do not find it in the profile.
  AfxProfile().WriteProfileInt(u"Settings", u"FileOnNew", 1);
  CMainFrame_Bundrix* frame = NewFrame();
  const HWND hwnd = frame->m_hWnd;
  {
    AnswerHook hook;
    frame->SendMessage(WM_CLOSE);
  }
  ProcessFor(100);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(m_document.IsOpen());
  EXPECT_EQ(GetJobNotes(m_document), CString(u"not saved yet"));
  AfxProfile().WriteProfileInt(u"Settings", u"FileOnNew", 0);
}

TEST_F(MainFrameTest, ThePlacementAndTheBarStateComeBackOnTheNextRun) {
  CMainFrame_Bundrix* frame = NewFrame();
  frame->MoveWindow(100, 120, 800, 600);
  frame->SetMode(2);
  frame->ShowControlBar(&frame->GetStatusBar(), FALSE);
  frame->SaveBarState(u"Main Frame\\Bars\\");
  // The frame goes before the placement is saved, as in a real exit. The static state must
  // therefore already have the position when the window disappears.
  frame->DestroyWindow();
  CMainFrame_Bundrix::SaveWindowPlacement();

  // The next run.
  CMainFrame_Bundrix::ResetWindowPlacement();
  // Loading after a reset shows that the values come from the profile and are not left over in
  // memory.
  CMainFrame_Bundrix::LoadWindowPlacement();
  EXPECT_EQ(m_app.GetProfileInt(u"Window State", u"LastMode", 0), 2u);
  EXPECT_EQ(CMainFrame_Bundrix::SavedShowCommand(), (UINT)SW_SHOWNORMAL);
  CMainFrame_Bundrix* again = NewFrame();
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(again->GetWindowPlacement(&placement));
  EXPECT_EQ(placement.rcNormalPosition.left, 100);
  EXPECT_EQ(placement.rcNormalPosition.top, 120);
  // The stored rectangle holds edges, not sizes: 100 + 800 gives 900 on the right and 120 + 600
  // gives 720 at the bottom.
  EXPECT_EQ(placement.rcNormalPosition.right, 900);
  EXPECT_EQ(placement.rcNormalPosition.bottom, 720);
  EXPECT_FALSE(again->IsWindowVisible());  // start-up shows it
  EXPECT_TRUE(again->GetStatusBar().IsWindowVisible() || !again->IsWindowVisible());
  again->LoadBarState(u"Main Frame\\Bars\\");
  // A child window counts as visible only when its parent is. The frame has to be shown first, or
  // the check on the status bar would pass even if its hidden state had been lost.
  again->ShowWindow(SW_SHOW);
  EXPECT_FALSE(again->GetStatusBar().IsWindowVisible());
}

TEST_F(MainFrameTest, AMaximisedPlacementStartsMaximisedAndA40BytePlacementIsIgnored) {
  WINDOWPLACEMENT stored{};
  stored.length = sizeof stored;
  stored.showCmd = SW_SHOWMAXIMIZED;
  stored.rcNormalPosition = RECT{10, 20, 610, 420};
  m_app.WriteProfileBinary(u"Window State", u"MainPlacement", (LPBYTE)&stored, sizeof stored);
  CMainFrame_Bundrix::LoadWindowPlacement();
  EXPECT_EQ(CMainFrame_Bundrix::SavedShowCommand(), (UINT)SW_SHOWMAXIMIZED);

  // The same data cut to 40 bytes, less than the structure needs. It must be refused as a whole,
  // and the maximised state loaded just before must be cleared too, so the show command is 0.
  m_app.WriteProfileBinary(u"Window State", u"MainPlacement", (LPBYTE)&stored, 40);
  CMainFrame_Bundrix::LoadWindowPlacement();
  EXPECT_EQ(CMainFrame_Bundrix::SavedShowCommand(), 0u);
  CMainFrame_Bundrix* frame = NewFrame();
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(frame->GetWindowPlacement(&placement));
  EXPECT_NE(placement.rcNormalPosition.left, 10);
  // The stored rectangle is 610 - 10 = 600 wide, so a wider window with another left edge cannot
  // have come from it.
  EXPECT_GT(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 600);
}

// Windows of the frame's tree all hear the image-change broadcasts.
class Listener : public CWnd {
 public:
  // Registering the same text gives the same message number, so sender and listener need no shared
  // constant. The values 7 and 9 are compared to make sure both parameters arrive unchanged. The
  // message is then passed on as usual.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == RegisterWindowMessage(u"HalcynBitmap") && wParam == 7 && lParam == 9) ++heard;
    return CWnd::WindowProc(message, wParam, lParam);
  }
  int heard = 0;
};

TEST_F(MainFrameTest, TheBitmapBroadcastReachesWindowsAtEveryLevel) {
  CMainFrame_Bundrix* frame = NewFrame();
  Listener deep;
  // The parent is a mode frame, itself inside the main frame, so a broadcast to direct children
  // alone would miss this window.
  ASSERT_TRUE(deep.Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 10, 10), frame->GetModeFrame(1), 77));
  EXPECT_EQ(frame->SendMessage(RegisterWindowMessage(u"HalcynBitmap"), 7, 9), 0);
  EXPECT_EQ(deep.heard, 1);
  deep.DestroyWindow();
}

}  // namespace

namespace {

// A new job file in the test's document with one folder and one subject; answers the subject.
CString NewJobWithSubject(CTheDocument& document) {
  // An expectation, since the function returns a value. If the document is not of the VOJ kind,
  // the answer is an empty string, which callers can test for.
  EXPECT_TRUE(document.NewDocument(nullptr, 0, {}, true));
  auto* job = dynamic_cast<CTheDocumentVOJ*>(document.GetImpl().get());
  if (!job) return CString();
  const CObjectID folder = job->AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
  return job->AddItemWithDetails(folder, u"Ann", CDetailValues());
}

// The job's own commands sit in the print run's menus with their prompts, greyed without a job.
TEST_F(MainFrameTest, TheJobCommandsHaveMenuEntriesAndPromptsAndNeedAnOpenJob) {
  CMainFrame_Bundrix* frame = NewFrame();
  const std::shared_ptr<CMenu> menu = CMainFrame_Bundrix::BuildModeMenu(IDR_PRINTRUN, 0);
  const CMenu& file = *menu->GetSubMenu(0);
  // Position 2 in the print run's menu bar. A menu inserted before it would shift this index.
  const CMenu& tools = *menu->GetSubMenu(2);
  const std::vector<std::pair<const CMenu*, UINT>> commands = {{&file, ID_JOB_PROPERTIES},
                                                               {&file, ID_IMAGE_GUIDES},
                                                               {&tools, ID_VIEW_QUEUE_STATISTICS},
                                                               {&tools, ID_INDEX_LINE_SETUP}};
  for (const auto& [popup, id] : commands) {
    EXPECT_TRUE(HasCommand(*popup, id)) << id;
    CString prompt;
    EXPECT_TRUE(prompt.LoadString(id)) << id;
    // The string holds two texts with a line break between them, the status bar prompt first and
    // the short tool tip after it.
    EXPECT_NE(prompt.Find(u'\n'), -1) << id;
  }
  for (UINT id : {ID_JOB_PROPERTIES, ID_IMAGE_GUIDES, ID_VIEW_QUEUE_STATISTICS})
    EXPECT_FALSE(frame->IsCommandEnabled(id)) << id;
  // The exception among the four: this command is available even without a job.
  EXPECT_TRUE(frame->IsCommandEnabled(ID_INDEX_LINE_SETUP));
  NewJobWithSubject(m_document);
  for (UINT id : {ID_JOB_PROPERTIES, ID_IMAGE_GUIDES, ID_VIEW_QUEUE_STATISTICS})
    EXPECT_TRUE(frame->IsCommandEnabled(id)) << id;
  m_document.CloseDocument();
}

// Hovering a job command shows its prompt in the status bar.
TEST_F(MainFrameTest, TheJobFileCommandsShowTheirPrompts) {
  CMainFrame_Bundrix* frame = NewFrame();
  const std::pair<UINT, const char16_t*> prompts[] = {
      {ID_FILE_NEW, u"Create a new job"},
      {ID_FILE_OPEN, u"Open an existing job"},
      {ID_FILE_CLOSE, u"Close the current job/file"},
      {ID_FILE_SAVE, u"Save the file"},
      {ID_FILE_SAVE_AS, u"Save the file with a new name"},
      {ID_FILE_CLOSE_COMPACT, u"Close the current file and compact it"},
      {ID_FILE_NEW_FROM_VOJ, u"Create a new job from a VOJ file"},
      {ID_FILE_EXPORT_VOJ, u"Export job to a VOJ file"},
      {ID_FILE_NEW_VOJ, u"Create a new VOJ job"},
      {ID_FILE_OPEN_VOJ, u"Open a VOJ file"},
      {ID_FILE_NEW_SQL, u"Create a new SQL job"},
      {ID_FILE_OPEN_SQL, u"Open a SQL job"},
      {ID_FILE_IMPORT_VOJ, u"Import a VOJ file into jobs"},
      {ID_FILE_DELETE_JOB, u"Delete this file"},
  };
  for (const auto& [id, text] : prompts) {
    // The message a frame receives when a menu item is highlighted, with the command id as its
    // first parameter. The text then appears in pane 0 of the status bar.
    frame->SendMessage(WM_SETMESSAGESTRING, id, 0);
    EXPECT_EQ(frame->GetStatusBar().GetPaneText(0), CString(text)) << id;
  }
}

// A new job starts the print run at once; a scanned subject code selects that subject, with
// its folder; an unknown code changes nothing.
TEST_F(MainFrameTest, ANewJobStartsTheRunAndAScannedSubjectIsSelected) {
  CMainFrame_Bundrix* frame = NewFrame();
  CBundrix* run = frame->GetBundrix();
  ASSERT_NE(run, nullptr);
  // typeid matches the exact event type, so an event derived from it would not be counted.
  struct Starts : EventSink {
    int count = 0;
    void OnEvent(EventSource*, const Event& event) override {
      count += typeid(event) == typeid(BundrixStartEvent);
    }
  } starts;
  run->AddSink(&starts);
  const CString subject = NewJobWithSubject(m_document);
  ASSERT_FALSE(subject.IsEmpty());
  // Exactly one start for the new job: adding the folder and the subject afterwards must not start
  // the run again.
  EXPECT_EQ(starts.count, 1);
  run->RemoveSink(&starts);
  // Clears the selection first, so that what is selected later can only come from the scanned
  // code.
  run->SelectFolders({});
  m_app.Fire(BCSubjectEvent(u"no such subject"));
  EXPECT_TRUE(run->GetSelectedSubjects().empty());
  m_app.Fire(BCSubjectEvent(subject));
  EXPECT_EQ(run->GetSelectedSubjects(), std::vector<CString>{subject});
  // The folder was deselected above, so finding one here shows that the scan selected the
  // subject's folder along with it.
  EXPECT_EQ(run->GetSelectedFolders().size(), 1u);
  m_document.CloseDocument();
}

}  // namespace
