// The designer's frame hosted in a test window that plays the main window: its bars, menu and keys,
// the update rules, the file commands driven with keys and answered dialogs, the exit question, and
// Close & compact on real files, also when it fails.
#include "editor/designframe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "core/myexception.h"
#include "designs/design.h"
#include "editor/designimageview.h"
#include "editor/designnewdlg.h"
#include "editor/designpropertiesdlg.h"
#include "editor/editor_resource.h"
#include "editortestenv.h"
#include "imaging/designimage.h"
#include "win32/resources.h"

namespace fs = std::filesystem;

namespace {

// The main window's title string, which the shell registers in the program.
const ResourceTableRegistrar g_frameTestTitle({{IDS_DESIGN_BASE_TITLE, u"Bundrix"}});

// FrameAnswers message boxes and file dialogs from queues and keeps what was asked.
struct FrameAnswers : afx::DialogHook {
  // The hook is in force exactly as long as this object lives. The previous hook is remembered and
  // put back by the destructor, so a test needs only a local variable, declared before the first
  // command that may ask something.
  FrameAnswers() { old = afx::SetDialogHook(this); }
  ~FrameAnswers() override { afx::SetDialogHook(old); }
  // The text is recorded before the queue is looked at, so a box nobody planned for still shows up
  // in boxes. With an empty queue it is answered with IDOK and the test does not hang.
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    boxes.push_back(text);
    if (buttons.empty()) return IDOK;
    const int answer = buttons.front();
    buttons.pop_front();
    return answer;
  }
  // Reads as a cancelled folder dialog.
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  // Open and save dialogs draw on the same queue of paths, in the order they come up. An empty
  // queue counts as cancelling.
  std::optional<std::u16string> FileDialog(HWND, bool save, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    // True for a save dialog, false for an open one. It is noted before the queue is checked, so
    // cancelled dialogs are counted too.
    fileDialogs.push_back(save);
    if (paths.empty()) return std::nullopt;
    const std::u16string path = paths.front();
    paths.pop_front();
    return path;
  }
  std::deque<int> buttons;
  std::deque<std::u16string> paths;
  std::vector<std::u16string> boxes;
  std::vector<bool> fileDialogs;
  afx::DialogHook* old = nullptr;
};

// Plays the main window: the mode's keys and the commands routed to the shown frame.
class FrameMainWindow : public CFrameWnd {
 public:
  // Not owned. It is null until Open sets it, which is why the routing below tests it.
  CDesignFrame* design = nullptr;
  // The main window's own handlers get the command first and the frame only what they leave.
  // Commands sent to main, accelerators and IsCommandEnabled queries reach the design frame by
  // this path.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override {
    if (CWnd::OnCmdMsg(id, code, extra, info)) return TRUE;
    return design && design->OnCmdMsg(id, code, extra, info);
  }
};

// Gives one line per stream, sorted by name, with the MD5 of its contents. Two compound files thus
// compare equal when their streams match, even if the sectors lie in a different order. It needs
// python3 with the olefile module. Standard error is merged into the output, so a failing script
// returns its traceback as text and callers have to rule that out.
std::string FileStreams(const fs::path& file) {
  const std::string command =
      "/usr/bin/python3 -c \"import olefile,sys,hashlib\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "for e in sorted(o.listdir(streams=True,storages=False)):\n"
      " print('/'.join(e),hashlib.md5(o.openstream(e).read()).hexdigest())\" '" +
      file.string() + "' 2>&1";
  std::string out;
  // If the pipe cannot be opened the result is an empty string.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// Binary mode keeps every byte as it is on disk. A file that cannot be opened gives an empty
// string.
std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

CString FilePath(const fs::path& file) { return CString(file.u16string().c_str()); }

class DesignFrameTest : public ::testing::Test {
 protected:
  // The engine classes are registered before any design is made. The default strip size of 8 by 2
  // inches is relied on later, where a strip with only its width edited must still be 2 inches
  // high.
  void SetUp() override {
    EditorApp();
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    SetDefaultDesignSize(SubjectStrip, TYvoSize{yvoImage::Inch, 8, 2, 0});
    // The process id keeps test processes that run at the same time out of each other's folder. A
    // leftover folder of the same name is removed first, so the tests start with an empty one.
    folder = fs::temp_directory_path() / ("designframe_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    Open();
  }
  // The frame and its design go first, and only then the folder that holds the design's file.
  void TearDown() override {
    Close();
    fs::remove_all(folder);
  }

  // Builds the main window and then the frame inside it. Together with Close it also plays a
  // program restart, so it must not depend on anything that only SetUp does once.
  void Open() {
    main = new FrameMainWindow;
    ASSERT_TRUE(main->Create(nullptr, u"main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1100, 700)));
    // The main window translates the keys: an accelerator becomes a command there, and OnCmdMsg
    // passes it to the frame.
    main->m_hAccelTable = LoadAccelerators(AfxGetResourceHandle(), IDR_DESIGN_FRAME);
    main->ShowWindow(SW_SHOW);
    main->GetWidget()->activateWindow();
    frame = new CDesignFrame(nullptr, &application);
    // Set before Create, so that a command or an update query arriving during creation already
    // finds the frame.
    main->design = frame;
    CRect client;
    main->GetClientRect(&client);
    ASSERT_TRUE(frame->Create(main, client, 2));
    frame->ShowFrame();
    // Lets the pending window events run, so layout and focus have settled before a test looks at
    // them.
    PumpFor(20);
  }
  // The main window is a CFrameWnd, which deletes itself once destroyed, so the pointers are
  // cleared and not deleted. The null check lets TearDown call this after a test has closed the
  // window itself.
  void Close() {
    if (!main) return;
    main->DestroyWindow();
    main = nullptr;
    frame = nullptr;
  }

  // A key as the operator types it, where the focus is.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    // With no focused widget the key goes to the frame's own widget, so a test does not fail on a
    // null pointer.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : frame->GetWidget(), key, modifiers);
  }
  // The new-design dialog's button, once the dialog shows.
  void ChooseInNewDialog(int button) {
    // A modal dialog blocks its caller, so the click has to be queued before the command that
    // opens the dialog. The timer then fires inside the dialog's own event loop. Call this first
    // and send the key afterwards.
    QTimer::singleShot(0, [button] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      CWnd* dialog = CWnd::FromHandle((HWND)modal);
      QTest::mouseClick(dialog->GetDlgItem(button)->GetWidget(), Qt::LeftButton);
    });
  }
  // Asked afresh each time, because New, Open and SetDesign replace the template and a kept
  // pointer would be stale.
  CDesignTemplate* Template() const { return frame->GetTemplate(); }
  // A subject strip saved through Save as at the path, and open in the frame.
  void SaveNewStrip(const fs::path& file, FrameAnswers& answers) {
    // A new template has no file yet, so the plain Save command below asks for a path. The path is
    // queued beforehand because the dialog is answered while SendMessage is still running.
    frame->SetDesign(CreateNewDesign(SubjectStrip));
    answers.paths.push_back(file.u16string());
    frame->SendMessage(WM_COMMAND, ID_DESIGN_SAVE);
    ASSERT_TRUE(fs::exists(file));
  }
  CString Title() const { return main->GetWindowTextString(); }

  // The frame receives the address of this source, so it has to outlive the frame. It does:
  // TearDown destroys the window before the fixture's members go.
  EventSource application;
  FrameMainWindow* main = nullptr;
  CDesignFrame* frame = nullptr;
  fs::path folder;
};

TEST_F(DesignFrameTest, FiveBandsTheMenuAndTheKeysAsTheDesignerHasThem) {
  CReBar& rebar = frame->GetReBar();
  ASSERT_EQ(rebar.GetBandCount(), 5);
  // Two bars carry the title Tools, so the title alone cannot tell the bands apart and the window
  // pointers are compared as well.
  const std::pair<CWnd*, const char16_t*> bands[] = {{&frame->GetMainBar(), u"Main"},
                                                     {&frame->GetComponentsBar(), u"Components"},
                                                     {&frame->GetToolsToolBar(), u"Tools"},
                                                     {&frame->GetLayoutBar(), u"Layout"},
                                                     {&frame->GetToolsBar(), u"Tools"}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rebar.GetBandChild(i), bands[i].first) << i;
    EXPECT_TRUE(rebar.HasGripper(i));
    EXPECT_EQ(bands[i].first->GetWindowTextString(), CString(bands[i].second)) << i;
  }
  // Side by side, each band as wide as its bar.
  for (int i = 1; i < 4; ++i) EXPECT_GT(rebar.GetBandRect(i).left, rebar.GetBandRect(i - 1).left) << i;
  // Index 9 is the last of the ten buttons, so the expected width is the gripper, the right edge
  // of that button and 4 pixels more.
  EXPECT_EQ(rebar.GetBandRect(1).Width(),
            CReBar::kGripperWidth + frame->GetComponentsBar().GetItemRect(9).right + 4);
  // The numeric tools bar does not fit beside them and starts a second row.
  EXPECT_EQ(rebar.GetBandRect(4).left, 0);
  EXPECT_EQ(rebar.GetBandRect(4).top, rebar.GetBandRect(0).bottom);
  EXPECT_EQ(frame->GetComponentsBar().GetCount(), 10);
  EXPECT_EQ(frame->GetToolsToolBar().GetItemID(21), UINT(ID_DESIGN_SAME_ANGLE));
  EXPECT_EQ(frame->GetLayoutBar().GetItemID(4), UINT(ID_DESIGN_IMAGE_STRETCH));

  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(frame->GetMenuId()));
  std::vector<CString> top;
  for (const MenuItem& item : menu.Items()) top.push_back(item.text);
  EXPECT_EQ(top, (std::vector<CString>{u"&File", u"&Edit", u"&Layout", u"&Image", u"&Orientation"}));
  CString text;
  // In menu text a double ampersand shows as one and a single ampersand marks the access key, so
  // the operator reads "Close & compact" with the c underlined.
  menu.GetSubMenu(0)->GetMenuString(ID_DESIGN_CLOSE_COMPACT, text, MF_BYCOMMAND);
  EXPECT_EQ(text, CString(u"Close && &compact"));
  // The view's editing commands have no handler yet: greyed.
  EXPECT_FALSE(main->IsCommandEnabled(ID_DESIGN_EDIT_CLEAR));
  EXPECT_FALSE(main->IsCommandEnabled(ID_DESIGN_ALIGN_LEFT));

  const std::vector<ACCEL>* keys =
      AcceleratorEntries(LoadAccelerators(AfxGetResourceHandle(), IDR_DESIGN_FRAME));
  ASSERT_NE(keys, nullptr);
  // With FVIRTKEY the key field holds a virtual-key code, which for a letter equals its capital
  // character. That is why 'A' can stand in the table below.
  const BYTE c = FVIRTKEY | FCONTROL, cs = FVIRTKEY | FCONTROL | FSHIFT;
  // Plain numbers pin the command values themselves, so a renumbered constant is noticed. Some
  // commands have two keys: 57634 is on Ctrl+C and Ctrl+Insert, and 57644 on Ctrl+Y and
  // Ctrl+Shift+Z. The entries are compared index by index, so their order counts too.
  const std::vector<std::tuple<BYTE, WORD, WORD>> expected = {{c, 'A', 57642},
                                                              {cs, 'A', 33673},
                                                              {cs, 'B', 33667},
                                                              {c, 'C', 57634},
                                                              {cs, 'H', 33671},
                                                              {cs, 'L', 33664},
                                                              {c, 'N', 33605},
                                                              {c, 'O', 33606},
                                                              {cs, 'R', 33665},
                                                              {c, 'S', 33607},
                                                              {cs, 'S', 33672},
                                                              {cs, 'T', 33666},
                                                              {c, 'V', 57637},
                                                              {FVIRTKEY | FALT, VK_BACK, 57643},
                                                              {FVIRTKEY | FSHIFT, VK_DELETE, 57635},
                                                              {cs, VK_END, 33614},
                                                              {FVIRTKEY, VK_F10, 33201},
                                                              {FVIRTKEY, VK_F4, 33200},
                                                              {cs, VK_HOME, 33615},
                                                              {c, VK_INSERT, 57634},
                                                              {FVIRTKEY | FSHIFT, VK_INSERT, 57637},
                                                              {cs, VK_NEXT, 33616},
                                                              {cs, VK_PRIOR, 33617},
                                                              {cs, 'W', 33670},
                                                              {c, 'X', 57635},
                                                              {cs, 'X', 33669},
                                                              {c, 'Y', 57644},
                                                              {cs, 'Y', 33668},
                                                              {c, 'Z', 57643},
                                                              {cs, 'Z', 57644}};
  // This has to stop the test on a mismatch, because the loop indexes the loaded table by the size
  // of the expected one.
  ASSERT_EQ(keys->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*keys)[i].fVirt, std::get<0>(expected[i])) << i;
    EXPECT_EQ((*keys)[i].key, std::get<1>(expected[i])) << i;
    EXPECT_EQ((*keys)[i].cmd, std::get<2>(expected[i])) << i;
  }

  // Shown: the main window's bare title, and the focus in the canvas, which fills the free client.
  EXPECT_EQ(Title(), CString(u"Bundrix"));
  EXPECT_EQ(CWnd::GetFocus(), &frame->GetView()->GetCanvas());
  CRect free, view;
  frame->GetFreeClientRect(&free);
  frame->GetView()->GetWindowRect(&view);
  // GetWindowRect gives screen coordinates and the free rectangle is in client coordinates, so the
  // view's rectangle is converted before they are compared.
  frame->ScreenToClient(&view);
  EXPECT_EQ(view, free);
  // Band 4 stands alone on the second row, so the free area starts below that row and not below
  // the first.
  EXPECT_EQ(free.top, rebar.GetBandRect(4).bottom);
}

TEST_F(DesignFrameTest, TheBarLayoutComesBackOnTheNextRun) {
  // The names are set before the first Close, so that closing and the next Open use the same
  // profile, kept apart under this test's name.
  EditorApp().SetRegistryKey(u"Velmora");
  EditorApp().SetProfileName(u"DesignFrameTest");
  frame->ShowControlBar(&frame->GetComponentsBar(), FALSE);
  Close();
  Open();
  EXPECT_FALSE(frame->GetComponentsBar().IsWindowVisible());
  // A bar that was not touched stays visible, so the hidden state belongs to the one bar and not
  // to the whole set.
  EXPECT_TRUE(frame->GetLayoutBar().IsWindowVisible());
  // The shown state has to survive a restart just as the hidden one does. Ending on it also leaves
  // the stored layout with the bar visible for the next run.
  frame->ShowControlBar(&frame->GetComponentsBar(), TRUE);
  Close();
  Open();
  EXPECT_TRUE(frame->GetComponentsBar().IsWindowVisible());
}

TEST_F(DesignFrameTest, UpdateRulesFollowTheEditedTemplate) {
  FrameAnswers answers;
  // Character i of a state string belongs to ids[i], so a string has 20 characters. The literals
  // below are split into groups only for reading; adding a command here means adding a character
  // at the same place in each of them.
  const UINT ids[] = {33605, 33606, 33645, 33607, 33608, 33661, 33623, 33619, 33620, 33621,
                      33622, 33658, 34903, 34907, 34901, 34902, 34904, 34905, 34906, 34908};
  // Per command: E enabled, C enabled and checked, - disabled.
  auto states = [&] {
    // The question goes to the main window, so the routing to the frame is tested along with the
    // rules.
    std::string out;
    for (UINT id : ids) {
      bool checked = false;
      const bool enabled = main->IsCommandEnabled(id, &checked);
      // A command both checked and disabled would show as a plain dash and its check mark would be
      // lost, so that combination is reported on its own.
      EXPECT_FALSE(checked && !enabled) << id;
      out += enabled ? (checked ? 'C' : 'E') : '-';
    }
    return out;
  };
  //                     new  sav clo pro ori sam h v  ver  mak drp tog
  EXPECT_EQ(states(),
            "EEE"
            "--"
            "-"
            "-"
            "-"
            "-"
            "--"
            "---"
            "--"
            "-"
            "--"
            "-");
  // With a design present, saving and the properties become available. Character 6 stays a dash
  // because this strip has never been in a file.
  frame->SetDesign(CreateNewDesign(SubjectStrip));
  EXPECT_EQ(states(),
            "EEE"
            "EE"
            "-"
            "E"
            "-"
            "-"
            "--"
            "C--"
            "--"
            "-"
            "--"
            "-");
  SaveNewStrip(folder / "strip.sst", answers);
  // The same kind of design, now opened from a file, turns character 6 from a dash to E. Nothing
  // else in the string changes.
  frame->SetDesign(OpenDesignTemplate(DesignReference::FromFile(FilePath(folder / "strip.sst")), true, true));
  EXPECT_EQ(states(),
            "EEE"
            "EE"
            "E"
            "E"
            "-"
            "-"
            "--"
            "C--"
            "--"
            "-"
            "--"
            "-");
  // A kind with orientation versions.
  frame->SetDesign(CreateNewDesign(Group));
  EXPECT_EQ(states(),
            "EEE"
            "EE"
            "-"
            "E"
            "E"
            "-"
            "--"
            "C--"
            "--"
            "-"
            "--"
            "-");
  // The design now has two orientations. The command that splits them is disabled, the one that
  // joins them becomes available, and the pair after it reads CE: horizontal is on screen and
  // vertical can be chosen.
  frame->SendMessage(WM_COMMAND, ID_DESIGN_ORIENTATION_VERSIONS);
  EXPECT_EQ(states(),
            "EEE"
            "EE"
            "-"
            "E"
            "-"
            "E"
            "CE"
            "C--"
            "--"
            "-"
            "--"
            "-");
  // Only the check mark moves, from CE to EC.
  frame->SendMessage(WM_COMMAND, ID_DESIGN_VERTICAL);
  EXPECT_EQ(states(),
            "EEE"
            "EE"
            "-"
            "E"
            "-"
            "E"
            "EC"
            "C--"
            "--"
            "-"
            "--"
            "-");
  // Vertical was on screen, yet the orientation index returns to 0, because after joining there is
  // only one orientation left to count.
  frame->SendMessage(WM_COMMAND, ID_DESIGN_SAME_VERSION);
  EXPECT_EQ(frame->GetOrientation(), 0);
  // A pack layout may have preview and customer versions.
  frame->SetDesign(CreateNewDesign(PackLayout));
  EXPECT_EQ(states(),
            "EEE"
            "EE"
            "-"
            "E"
            "-"
            "-"
            "--"
            "C--"
            "E-"
            "E"
            "E-"
            "E");
  // No preview version exists yet, so toggling creates it and shows it in one step. The group of
  // three goes from C-- to EC-, and the version index becomes 1.
  frame->SendMessage(WM_COMMAND, ID_DESIGN_TOGGLE_PREVIEW);
  EXPECT_EQ(frame->GetVersion(), 1);
  EXPECT_EQ(states(),
            "EEE"
            "EE"
            "-"
            "E"
            "E"
            "-"
            "--"
            "EC-"
            "-E"
            "C"
            "E-"
            "E");
  // The customer version is likewise shown as soon as it is made: the group goes from EC- to EEC,
  // with the other two versions still selectable.
  frame->SendMessage(WM_COMMAND, ID_DESIGN_MAKE_CUSTOMER);
  EXPECT_EQ(states(),
            "EEE"
            "EE"
            "-"
            "E"
            "E"
            "-"
            "--"
            "EEC"
            "-E"
            "C"
            "-E"
            "C");
  // The customer version was on screen, yet dropping the preview returns the frame to version 0.
  // The group reads C-E, so the customer version itself is still there.
  frame->SendMessage(WM_COMMAND, ID_DESIGN_DROP_PREVIEW);
  EXPECT_EQ(frame->GetVersion(), 0);
  EXPECT_EQ(states(),
            "EEE"
            "EE"
            "-"
            "E"
            "-"
            "-"
            "--"
            "C-E"
            "E-"
            "E"
            "-E"
            "C");
}

TEST_F(DesignFrameTest, NewAsksFirstAndTheFolderButtonMakesAFolderHeader) {
  FrameAnswers answers;
  frame->SetDesign(CreateNewDesign(SubjectStrip));
  CDesignTemplate* before = Template();
  // Marked as modified so that New has unsaved changes to ask about.
  before->SetModified();
  // Cancel keeps the modified template; no new-design dialog comes.
  answers.buttons = {IDCANCEL};
  Key(Qt::Key_N);
  EXPECT_EQ(answers.boxes, std::vector<std::u16string>{u"Template design has not been saved. Save?"});
  // The pointer is unchanged, so the cancelled command neither replaced nor reloaded the template.
  EXPECT_EQ(Template(), before);
  // No drops the changes; the dialog's Folder button makes a folder header.
  answers.buttons = {IDNO};
  // An old file name is put in the title so that the bare title checked below can only come from
  // New.
  main->SetWindowText(u"Bundrix - old.sst");
  // The save question is answered by the hook at once and runs no event loop, so the queued click
  // waits for the new-design dialog.
  ChooseInNewDialog(IDC_DESIGN_NEW_FOLDER);
  Key(Qt::Key_N);
  ASSERT_NE(Template(), nullptr);
  EXPECT_NE(Template(), before);
  EXPECT_EQ(Template()->GetType(), FolderHeader);
  EXPECT_TRUE(Template()->IsNew());
  EXPECT_EQ(Title(), CString(u"Bundrix"));
  // The tools bar and the view edit the same design.
  EXPECT_EQ(frame->GetToolsBar().GetProxy(), frame->GetProxy());
  EXPECT_EQ(frame->GetView()->GetProxy(), frame->GetProxy());
  EXPECT_NE(frame->GetView()->GetCanvas().GetImage(), nullptr);
}

TEST_F(DesignFrameTest, SaveOfANewTemplateGoesThroughSaveAsAndOpenKeepsTheDesignOnANonDesign) {
  FrameAnswers answers;
  const fs::path file = folder / "strip.sst";
  frame->SetDesign(CreateNewDesign(SubjectStrip));
  answers.paths = {file.u16string()};
  Key(Qt::Key_S);
  // Exactly one dialog came up and it was a save dialog, so Ctrl+S on a template without a file
  // took the way of Save as.
  EXPECT_EQ(answers.fileDialogs, std::vector<bool>{true});
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(Title(), CString(u"Bundrix - ") + FilePath(file));
  EXPECT_EQ(ReadDesignFileHeader(FilePath(file)).kind, SubjectStrip);

  CDesignTemplate* kept = Template();
  const fs::path bogus = folder / "bogus.sst";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // frame tries to open the file.
  std::ofstream(bogus) << "not a design";
  answers.paths = {bogus.u16string()};
  Key(Qt::Key_O);
  EXPECT_EQ(answers.boxes, std::vector<std::u16string>{u"Cannot open template file!"});
  // The failed open must leave the earlier design in place, not an empty frame.
  EXPECT_EQ(Template(), kept);

  // Open of the saved strip: its path goes into the title.
  frame->SetDesign(nullptr);
  // The title still held the path from the save. Reset here, it can show the path again only if
  // Open puts it there.
  main->SetWindowText(u"Bundrix");
  answers.paths = {file.u16string()};
  Key(Qt::Key_O);
  ASSERT_NE(Template(), nullptr);
  EXPECT_FALSE(Template()->IsNew());
  EXPECT_EQ(Title(), CString(u"Bundrix - ") + FilePath(file));
}

// A strip made with the keys, given its width in the tools bar and saved through Save as holds, stream
// for stream, what the designs library writes for the same model.
TEST_F(DesignFrameTest, ANewStripGivenAWidthIsSavedWithTheDesignsLibrarysOwnBytes) {
  FrameAnswers answers;
  // Queued before the key, since the new-design dialog blocks the call that opens it.
  ChooseInNewDialog(IDC_DESIGN_NEW_SUBJECT);
  Key(Qt::Key_N);
  CDesignTemplate* design = Template();
  ASSERT_NE(design, nullptr);
  ASSERT_EQ(design->GetType(), SubjectStrip);
  // Tab in the canvas selects the page, whose width the tools bar then edits.
  QTest::keyClick(frame->GetView()->GetCanvas().GetWidget(), Qt::Key_Tab, Qt::NoModifier);
  auto* width =
      qobject_cast<QLineEdit*>(frame->GetToolsBar().GetDlgItem(IDC_DESIGN_TOOLS_WIDTH)->GetWidget());
  ASSERT_NE(width, nullptr);
  // The width field must be enabled for typing to have any effect, so this also confirms that Tab
  // selected the page.
  ASSERT_TRUE(width->isEnabled());
  width->setFocus();
  // With the old text selected, the typed characters replace it instead of being added to it.
  width->selectAll();
  QTest::keyClicks(width, "7.5");
  // Return commits the typed width to the design, which the modified flag then shows.
  QTest::keyClick(width, Qt::Key_Return);
  EXPECT_TRUE(design->IsModified());
  // Noted before saving, to show that Save as keeps the design's id and to give the same id to the
  // comparison model below.
  const std::array<uint8_t, 16> id = design->m_id;
  const fs::path file = folder / "strip.sst";
  answers.paths = {file.u16string()};
  frame->SendMessage(WM_COMMAND, ID_DESIGN_SAVE_AS);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(design->IsModified());

  const DesignHeader header = ReadDesignFileHeader(FilePath(file));
  EXPECT_EQ(header.kind, SubjectStrip);
  EXPECT_EQ(header.id, id);
  // The first save gives revision 1. The comparison model is therefore set to 0 before its own
  // save, so that both files carry the same number.
  EXPECT_EQ(header.revision, 1u);
  EXPECT_TRUE(header.Description.IsEmpty());
  EXPECT_EQ(header.flags, 0u);
  auto reopened = OpenDesignTemplate(DesignReference::FromFile(FilePath(file)), true, true);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->GetType(), SubjectStrip);
  TYvoSize size{};
  ASSERT_EQ(S_OK, reopened->GetImage(false)->GetSize(&size));
  EXPECT_EQ(size.units, yvoImage::Inch);
  // Only the width was edited: 7.5 replaces the default 8, while the height keeps the default 2.
  EXPECT_EQ(size.width, 7.5);
  EXPECT_EQ(size.height, 2.0);

  // The same model made by the designs library alone: same kind, size, id and revision.
  auto model = CreateNewDesign(SubjectStrip);
  ASSERT_TRUE(model);
  const TYvoSize modelSize{yvoImage::Inch, 7.5, 2, 0};
  ASSERT_EQ(S_OK, model->GetImage(false)->SetSize(&modelSize));
  // The id is part of the saved file, so with an id of its own the model's streams could not match
  // the frame's.
  model->m_id = id;
  model->m_revision = 0;
  const fs::path direct = folder / "direct.sst";
  answers.paths = {direct.u16string()};
  // This save bypasses the frame, but its file dialog is answered from the same queue, with the
  // path set just above.
  ASSERT_TRUE(model->SaveAs(nullptr));
  const std::string streams = FileStreams(file);
  // If the script failed for both files, the two outputs could be equal error texts. Finding a
  // real stream name first rules that out.
  ASSERT_NE(streams.find("@Images/Default"), std::string::npos) << streams;
  EXPECT_EQ(streams, FileStreams(direct));
}

TEST_F(DesignFrameTest, PropertiesEditedInTheDialogReachTheSavedFile) {
  FrameAnswers answers;
  const fs::path file = folder / "strip.sst";
  SaveNewStrip(file, answers);
  ASSERT_FALSE(Template()->IsModified());
  // Queued before the command, because the properties dialog keeps SendMessage from returning
  // until OK is clicked.
  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    CWnd* dialog = CWnd::FromHandle((HWND)modal);
    for (const auto& [id, text] :
         {std::pair{IDC_DESIGN_DESCRIPTION, "Strip"}, std::pair{IDC_DESIGN_ITEM_TAGS, "a;b"}}) {
      QWidget* edit = dialog->GetDlgItem(id)->GetWidget();
      edit->setFocus();
      QTest::keyClicks(edit, text);
    }
    QTest::mouseClick(dialog->GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
  });
  frame->SendMessage(WM_COMMAND, ID_DESIGN_PROPERTIES);
  EXPECT_TRUE(Template()->IsModified());
  // The template has a file by now and no path is queued, so this Save has to write to that same
  // file.
  Key(Qt::Key_S);
  const DesignHeader header = ReadDesignFileHeader(FilePath(file));
  EXPECT_EQ(header.Description, CString(u"Strip"));
  // The text typed into the item tags field is found in the header's LimitCode.
  EXPECT_EQ(header.LimitCode, CString(u"a;b"));
  EXPECT_EQ(OpenDesignTemplate(DesignReference::FromFile(FilePath(file)), true, true)->m_description,
            CString(u"Strip"));
}

TEST_F(DesignFrameTest, ExitWithAModifiedTemplateAsks) {
  FrameAnswers answers;
  const fs::path file = folder / "strip.sst";
  SaveNewStrip(file, answers);
  // Cancel stops the exit and saves nothing, No lets it go on with the changes unsaved, and Yes
  // saves and lets it go on. Yes has to stay last, because the check after the loop needs an
  // unmodified template.
  const struct {
    int button;
    bool veto;
    bool saved;
  } cases[] = {{IDCANCEL, true, false}, {IDNO, false, false}, {IDYES, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // Set again in each round, so that no case depends on what the one before left.
    Template()->SetModified();
    answers.buttons = {c.button};
    answers.boxes.clear();
    ExitingEvent exiting;
    // The handlers run inside Fire, so the veto can be read as soon as it returns.
    application.Fire(exiting);
    EXPECT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(exiting.m_veto, c.veto);
    // Only a successful save clears the flag, so it tells whether the design was written.
    EXPECT_EQ(Template()->IsModified(), !c.saved);
  }
  // Nothing to save: no question.
  answers.boxes.clear();
  ExitingEvent exiting;
  application.Fire(exiting);
  EXPECT_TRUE(answers.boxes.empty());
  EXPECT_FALSE(exiting.m_veto);
}

TEST_F(DesignFrameTest, CloseAndCompactKeepsEveryStreamAndLeavesNoDesign) {
  FrameAnswers answers;
  const fs::path file = folder / "strip.sst";
  SaveNewStrip(file, answers);
  // Close & compact is enabled only for a design opened from a file, so the saved strip is opened
  // again first.
  frame->SetDesign(OpenDesignTemplate(DesignReference::FromFile(FilePath(file)), true, true));
  main->SetWindowText(u"Bundrix - strip.sst");
  const std::string before = FileStreams(file);
  ASSERT_FALSE(before.empty());
  // A traceback would match itself before and after the command, so the comparison below means
  // something only if the script really ran.
  ASSERT_EQ(before.find("Traceback"), std::string::npos) << before;
  frame->SendMessage(WM_COMMAND, ID_DESIGN_CLOSE_COMPACT);
  EXPECT_EQ(frame->GetDesign(), nullptr);
  EXPECT_EQ(frame->GetView()->GetCanvas().GetImage(), nullptr);
  EXPECT_EQ(Title(), CString(u"Bundrix"));
  EXPECT_TRUE(answers.boxes.empty());
  // The streams are compared rather than the raw bytes, because compacting may lay out the sectors
  // differently without changing any contents.
  EXPECT_EQ(FileStreams(file), before);
  // The compacted copy is built beside the original with .cmp added to the name, and it must not
  // remain after success.
  EXPECT_FALSE(fs::exists(folder / "strip.sst.cmp"));
  EXPECT_EQ(OpenDesignTemplate(DesignReference::FromFile(FilePath(file)), true, true)->GetType(),
            SubjectStrip);
}

TEST_F(DesignFrameTest, ACompactionThatFailsLeavesTheOriginalAndNoCopyAndIsReported) {
  FrameAnswers answers;
  const fs::path file = folder / "strip.sst";
  SaveNewStrip(file, answers);
  // Here the raw bytes are kept, because a failed compaction must not touch the original at all.
  const std::string original = FileBytes(file);

  // The copy cannot be made: a folder holds its name.
  fs::create_directory(folder / "strip.sst.cmp");
  frame->SetDesign(OpenDesignTemplate(DesignReference::FromFile(FilePath(file)), true, true));
  frame->SendMessage(WM_COMMAND, ID_DESIGN_CLOSE_COMPACT);
  EXPECT_EQ(answers.boxes.size(), 1u);
  // The design is closed even though the compaction failed; the operator learns of the failure
  // from the single message box.
  EXPECT_EQ(frame->GetDesign(), nullptr);
  EXPECT_EQ(FileBytes(file), original);
  // The folder was not made by the compaction, so its clean-up must leave the folder alone.
  EXPECT_TRUE(fs::is_directory(folder / "strip.sst.cmp"));
  fs::remove(folder / "strip.sst.cmp");

  // An unreadable file.
  const fs::path bogus = folder / "bogus.sst";
  std::ofstream(bogus, std::ios::binary) << "not a compound file";
  // Called directly, the function reports failure by throwing; the message box in the case above
  // comes from the frame's command.
  EXPECT_THROW(CompactDesignFile(FilePath(bogus)), CMyException);
  EXPECT_EQ(FileBytes(bogus), "not a compound file");
  EXPECT_FALSE(fs::exists(folder / "bogus.sst.cmp"));

  // A copy that fails half-way: the streams' sectors are cut off the end of the file.
  const fs::path cut = folder / "cut.sst";
  // The front of the file stays intact, so unlike the bogus file this one still begins as a
  // compound file, and the failure comes only while its contents are read.
  const std::string truncated = original.substr(0, original.size() - 512);
  std::ofstream(cut, std::ios::binary) << truncated;
  try {
    CompactDesignFile(FilePath(cut));
    ADD_FAILURE() << "a cut file compacted";
  } catch (const CMyException& e) {
    // The test folder's name begins with "designframe", so finding it shows that the error text
    // names the path and not just the failure.
    EXPECT_NE(std::string(e.what()).find("designframe"), std::string::npos) << e.what();
  }
  // The damaged source keeps its bytes too, and the half-made copy is removed.
  EXPECT_EQ(FileBytes(cut), truncated);
  EXPECT_FALSE(fs::exists(folder / "cut.sst.cmp"));
}

// Hovering a command in the designer's menus shows its prompt on the status line; the text after
// the line break is the tool tip of its button.
TEST_F(DesignFrameTest, TheViewsCommandsHaveTheirPromptsAndTips) {
  // Each pair is checked twice: the full string as loaded by its command id, and the part the main
  // window offers for its status line.
  const std::vector<std::pair<UINT, const char16_t*>> prompts = {
      {ID_DESIGN_INSERT_GRAPHIC, u"Add a graphic object\nAdd Graphic"},
      {ID_DESIGN_INSERT_TEXT, u"Add a text object\nAdd Text"},
      {ID_DESIGN_INSERT_CURVED_TEXT, u"Add a curved text object\nAdd Curved Text"},
      {ID_DESIGN_INSERT_BARCODE, u"Add a barcode object\nAdd Barcode"},
      {ID_DESIGN_INSERT_2D_BARCODE, u"Add a 2D barcode object\nAdd 2D Barcode"},
      {ID_DESIGN_INSERT_HOLE, u"Add a hole object\nAdd Hole"},
      {ID_DESIGN_INSERT_LABELED, u"Add a labeled image object\nAdd Labeled Image"},
      {ID_DESIGN_INSERT_FILL, u"Add a fill object\nAdd Fill"},
      {ID_DESIGN_INSERT_PAGE_AREA, u"Add an area for another page\nAdd Page"},
      {ID_DESIGN_OBJECT_ATTRIBUTES, u"Edit object attributes\nObject Attributes"},
      {ID_DESIGN_MOVE_UP, u"Move selected object(s) up one\nMove Up"},
      {ID_DESIGN_MOVE_DOWN, u"Move selected object(s) down one\nMove Down"},
      {ID_DESIGN_MOVE_TOP, u"Move selected object(s) to top\nMove to Top"},
      {ID_DESIGN_MOVE_BOTTOM, u"Move selected object(s) to bottom\nMove to Bottom"},
      {ID_DESIGN_ALIGN_LEFT, u"Left align selected objects\nAlign Left"},
      {ID_DESIGN_ALIGN_RIGHT, u"Right align selected objects\nAlign Right"},
      {ID_DESIGN_ALIGN_TOP, u"Top align selected objects\nAlign Top"},
      {ID_DESIGN_ALIGN_BOTTOM, u"Bottom align selected objects\nAlign Bottom"},
      {ID_DESIGN_CENTER_VERTICAL, u"Center align selected objects vertically\nAlign Vertically"},
      {ID_DESIGN_CENTER_HORIZONTAL, u"Center align selected objects horizontally\nAlign Horizontally"},
      {ID_DESIGN_SAME_WIDTH, u"Set the same width for all selected objects\nSame Width"},
      {ID_DESIGN_SAME_HEIGHT, u"Set the same height for all selected objects\nSame Height"},
      {ID_DESIGN_SAME_SIZE, u"Set the same size for all selected objects\nSame Size"},
      {ID_DESIGN_SAME_ANGLE, u"Set the same angle for all selected objects\nSame Angle"},
      {ID_DESIGN_SHOW_RULERS, u"Show the layout rulers\nShow Rulers"},
      {ID_DESIGN_SHOW_CUT_MARKS, u"Show the layout's cut marks\nShow Cut Marks"},
      {ID_DESIGN_SHOW_GRID, u"Show the layout grid\nShow Grid"},
      {ID_DESIGN_SNAP_GRID, u"Snap to grid\nSnap to Grid"},
      {ID_DESIGN_IMAGE_FILL, u"Set image fill to fill the area\nSet Image Fill"},
      {ID_DESIGN_IMAGE_FIT, u"Set image fill to fit in area\nSet Image Fit"},
      {ID_DESIGN_IMAGE_STRETCH, u"Set image fill to stretch in area\nSet Image Stretch"},
      {ID_DESIGN_SET_MASK, u"Set mask for selected object\nSet Mask"},
      {ID_DESIGN_CUT_MARKS, u"Edit layout cut marks\nEdit Cut Marks"},
      {ID_DESIGN_SET_EFFECTS, u"Set effect(s) for the selected object(s)\nSet Effects"},
      {ID_DESIGN_COPY_EFFECTS, u"Copy effects from the selected object\nCopy Effects"},
      {ID_DESIGN_PASTE_EFFECTS, u"Paste effects into the selected object(s)\nPaste Effects"},
      {ID_DESIGN_EDIT_UNDO, u"Undo the last action\nUndo"},
      {ID_DESIGN_EDIT_REDO, u"Redo the previously undone action\nRedo"},
      {ID_DESIGN_EDIT_CUT, u"Cut the selection and put it on the Clipboard\nCut"},
      {ID_DESIGN_EDIT_COPY, u"Copy the selection and put it on the Clipboard\nCopy"},
      {ID_DESIGN_EDIT_PASTE, u"Insert Clipboard contents\nPaste"},
      {ID_DESIGN_EDIT_CLEAR, u"Erase the selection\nErase"}};
  for (const auto& [id, text] : prompts) {
    CString loaded;
    EXPECT_TRUE(loaded.LoadString(id)) << id;
    EXPECT_EQ(loaded, CString(text)) << id;
    const CString full(text);
    CString status;
    main->GetMessageString(id, status);
    // The status line gets what stands before the line break: "Undo the last action\nUndo" gives
    // "Undo the last action".
    EXPECT_EQ(status, full.Left(full.Find(u'\n'))) << id;
  }
  // The bars show the tips; a command without a tip in its prompt shows none.
  const auto tipOf = [](const CToolBar& bar, int index) {
    CRect rect;
    // Asks at the centre of the item, as a resting mouse would. When there is a tip, the rectangle
    // handed back must be that item's own, since it is the area the tip belongs to.
    const CString tip = bar.ToolTipAt(bar.GetItemRect(index).CenterPoint(), rect);
    if (!tip.IsEmpty()) {
      EXPECT_EQ(rect, bar.GetItemRect(index));
    }
    return tip;
  };
  EXPECT_EQ(tipOf(frame->GetComponentsBar(), 0), CString(u"Add Hole"));
  EXPECT_EQ(tipOf(frame->GetToolsToolBar(), 21), CString(u"Same Angle"));
  EXPECT_EQ(tipOf(frame->GetLayoutBar(), 0), CString(u"Set Mask"));
  EXPECT_EQ(tipOf(frame->GetComponentsBar(), 1), CString());
  EXPECT_EQ(tipOf(frame->GetMainBar(), 0), CString());
}

// "Same version" keeps the orientation that is on screen as the only one.
TEST_F(DesignFrameTest, SameVersionKeepsTheOrientationOnScreen) {
  // A size clearly wider than it is high lets the test read the orientation from the measurements
  // alone.
  SetDefaultDesignSize(Group, TYvoSize{yvoImage::Inch, 8, 2, 0});
  for (UINT shown : {ID_DESIGN_HORIZONTAL, ID_DESIGN_VERTICAL}) {
    SCOPED_TRACE(shown);
    // A new design for each round, since joining the versions leaves the earlier one with a single
    // orientation.
    frame->SetDesign(CreateNewDesign(Group));
    frame->SendMessage(WM_COMMAND, ID_DESIGN_ORIENTATION_VERSIONS);
    frame->SendMessage(WM_COMMAND, shown);
    frame->SendMessage(WM_COMMAND, ID_DESIGN_SAME_VERSION);
    EXPECT_EQ(frame->GetOrientation(), 0);
    EXPECT_FALSE(frame->HasOrientationVersions());
    yvoImage::ImageSize size{};
    ASSERT_EQ(S_OK, frame->GetImage()->GetSize(&size));
    // Orientation 0 is reported in both rounds, so only the size tells which image was kept: wider
    // than high after horizontal, and not wider after vertical.
    EXPECT_EQ(size.width > size.height, shown == ID_DESIGN_HORIZONTAL);
  }
  // The default sizes live outside the fixture, so the size given to Group must not reach later
  // tests. The strip's usual default is then set again.
  ClearDefaultDesignSizes();
  SetDefaultDesignSize(SubjectStrip, TYvoSize{yvoImage::Inch, 8, 2, 0});
}

}  // namespace
