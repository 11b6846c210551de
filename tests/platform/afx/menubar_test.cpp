// Menu resources, accelerators and frames' command states, the menu bar's keys and prompts;
// bitmap resources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include "afx/afxwin.h"
#include "afx/statusbar.h"
#include "afxtestenv.h"
#include "win32/resources.h"

namespace {

// Loads menus, accelerators and bitmaps from resources registered in the program and checks how a
// frame turns keys into commands. Menu 9001 and the accelerator table of the same number share the
// command ids 100 and 101, which CommandFrame handles, while 102 stays unhandled. The first tests
// call the menu and frame classes directly or send them single events. The MenuKeys tests go
// through MenuFrame, which shows a real frame and types into whichever window has the keys, so
// they depend on window activation and on events being processed between keys.
const MenuTemplateRegistrar g_menu(9001, {{MF_POPUP,
                                           0,
                                           u"&File",
                                           {{0, 100, u"&Open", {}},
                                            {MF_POPUP, 0, u"&More", {{0, 101, u"&Deep", {}}}},
                                            {MF_SEPARATOR, 0, nullptr, {}},
                                            {0, 102, u"E&xit", {}}}}});
// F2 runs Open (100) and Ctrl+D runs Deep (101); the second also needs the frame's update handler
// to allow it.
const AcceleratorRegistrar g_keys(9001, {{FVIRTKEY, VK_F2, 100}, {FVIRTKEY | FCONTROL, 'D', 101}});

TEST(Menus, ResourcesLoadAndCommandsAreFoundInSubMenus) {
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(9001));
  EXPECT_FALSE(CMenu().LoadMenu(9002));
  ASSERT_EQ(menu.GetMenuItemCount(), 1u);
  CMenu* file = menu.GetSubMenu(0);
  ASSERT_NE(file, nullptr);
  // Command 101 sits two levels down, under File and then More, so the search by command has to go
  // into nested sub-menus. A state of 0 means found, enabled and unchecked; (UINT)-1 would mean
  // not found.
  EXPECT_EQ(menu.GetMenuState(101, MF_BYCOMMAND), 0u);
  // CheckMenuItem answers the state before the change, hence 0 here and MF_CHECKED on the next
  // read.
  EXPECT_EQ(menu.CheckMenuItem(101, MF_CHECKED), 0u);
  EXPECT_EQ(menu.GetMenuState(101, MF_BYCOMMAND), (UINT)MF_CHECKED);
  EXPECT_TRUE(menu.DeleteMenu(101, MF_BYCOMMAND));
  EXPECT_FALSE(menu.DeleteMenu(101, MF_BYCOMMAND));
  // Deleting the only item leaves the More sub-menu in place at position 1, but empty.
  EXPECT_EQ(file->GetSubMenu(1)->GetMenuItemCount(), 0u);
  EXPECT_EQ(file->GetMenuItemID(2), 0u);                    // separator
  EXPECT_EQ(file->GetMenuItemID(1), (UINT)-1);              // sub-menu
  EXPECT_EQ(menu.GetMenuState(7, MF_BYCOMMAND), (UINT)-1);  // none
}

// Counts the two commands it handles. The update handler for 101 follows allowDeep, which starts
// out false, so Deep stays disabled until a test sets it. The tests make the frame with new and
// end it with DestroyWindow alone, following the MFC rule that a frame window frees itself.
class CommandFrame : public CFrameWnd {
 public:
  int opened = 0, deep = 0;
  bool allowDeep = false;
  void OnOpen() { ++opened; }
  void OnDeep() { ++deep; }
  void OnUpdateDeep(CCmdUI* ui) { ui->Enable(allowDeep); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CommandFrame, CFrameWnd)
ON_COMMAND(100, OnOpen)
ON_COMMAND(101, OnDeep)
ON_UPDATE_COMMAND_UI(101, OnUpdateDeep)
END_MESSAGE_MAP()

TEST(Frames, AcceleratorsRunEnabledCommandsOnlyAndUnhandledOnesAreGreyed) {
  App();
  auto* frame = new CommandFrame;
  ASSERT_TRUE(frame->Create(nullptr, u"frame"));
  frame->m_hAccelTable = LoadAccelerators(AfxGetInstanceHandle(), 9001);
  ASSERT_NE(frame->m_hAccelTable, nullptr);
  MSG f2{frame->m_hWnd, WM_KEYDOWN, VK_F2, 0, 0, {0, 0}};
  EXPECT_TRUE(frame->PreTranslateMessage(&f2));
  EXPECT_EQ(frame->opened, 1);
  // F3 is not in the table, so the message is left for normal handling.
  MSG f3{frame->m_hWnd, WM_KEYDOWN, VK_F3, 0, 0, {0, 0}};
  EXPECT_FALSE(frame->PreTranslateMessage(&f3));

  // A menu command whose update handler disables it does not run.
  frame->SendMessage(WM_COMMAND, 101, 0);
  EXPECT_EQ(frame->deep, 0);
  frame->allowDeep = true;
  frame->SendMessage(WM_COMMAND, 101, 0);
  EXPECT_EQ(frame->deep, 1);

  auto menu = std::make_shared<CMenu>();
  ASSERT_TRUE(menu->LoadMenu(9001));
  frame->SetMenu(menu);
  // Brings the items of the File menu up to date as opening it would: 100 has a handler and stays
  // enabled, 102 has none and is greyed.
  frame->UpdateMenuCommands(menu->GetSubMenu(0));
  EXPECT_FALSE(menu->GetMenuState(100, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(menu->GetMenuState(102, MF_BYCOMMAND) & MF_GRAYED);  // nobody handles it
  CRect free, client;
  frame->MoveWindow(0, 0, 300, 200);
  frame->GetClientRect(&client);
  frame->GetFreeClientRect(&free);
  EXPECT_GT(free.top, client.top);  // below the menu bar
  frame->DestroyWindow();
}

TEST(Frames, AnAcceleratorGoesByTheKeysHeldWithItsOwnKeyNotByThoseHeldWhenItIsRead) {
  App();
  auto* frame = new CommandFrame;
  ASSERT_TRUE(frame->Create(nullptr, u"frame"));
  frame->m_hAccelTable = LoadAccelerators(AfxGetInstanceHandle(), 9001);
  frame->allowDeep = true;
  CWnd child;
  // The keys go to a child window, so the accelerator has to be found in the table of the frame
  // above it.
  ASSERT_TRUE(child.Create(nullptr, u"child", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), frame, 1));
  // Ctrl+D read after Ctrl went up again: the keyboard holds nothing by then.
  ASSERT_EQ(QGuiApplication::queryKeyboardModifiers(), Qt::NoModifier);
  // The event itself carries Ctrl, and its text is character 4, the control character of Ctrl+D.
  // Asking the keyboard for its present state would miss the modifier.
  QKeyEvent ctrlD(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier, QString(QChar(4)));
  QApplication::sendEvent(child.GetWidget(), &ctrlD);
  EXPECT_EQ(frame->deep, 1);
  QKeyEvent plainD(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
  QApplication::sendEvent(child.GetWidget(), &plainD);
  // The count stays at 1, since D without Ctrl matches no entry.
  EXPECT_EQ(frame->deep, 1);
  frame->DestroyWindow();
}

TEST(Bitmaps, ABottomUpResourceLoadsTheRightWayUp) {
  App();
  // 2 x 2, 24 bits: bottom row blue, top row red; rows padded to 4 bytes.
  static const BYTE dib[40 +
                        16] = {40, 0, 0,   0, 2, 0,   0,   0, 2, 0,   0, 0, 1, 0, 24, 0, 0,
                               0,  0, 0,   0, 0, 0,   0,   0, 0, 0,   0, 0, 0, 0, 0,  0, 0,
                               0,  0, 0,   0, 0, 0,   255, 0, 0, 255, 0, 0, 0, 0,  // bottom: blue (B, G, R)
                               0,  0, 255, 0, 0, 255, 0,   0};                     // top: red
  const ResourceTableRegistrar resources({}, {{RT_BITMAP, MAKEINTRESOURCE(9001), dib, sizeof dib}});
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadBitmap(9001));
  EXPECT_EQ(bitmap.GetSize(), CSize(2, 2));
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* old = dc.SelectObject(&bitmap);
  // The top row is stored last in the data, so red at 0, 0 shows that the rows were turned over on
  // loading. Blue first would mean an upside-down bitmap.
  EXPECT_EQ(dc.GetPixel(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(0, 0, 255));
  // Puts the old bitmap back, so the context no longer holds this one when both objects are
  // destroyed.
  dc.SelectObject(old);
  CBitmap missing;
  EXPECT_FALSE(missing.LoadBitmap(9002));
}

// A shown frame with the test menu as its bar and a status bar; keys go through the system's path.
class MenuFrame {
 public:
  MenuFrame() {
    App();
    frame = new CommandFrame;
    EXPECT_TRUE(frame->Create(nullptr, u"frame"));
    status.Create(frame);
    const UINT panes[] = {ID_SEPARATOR};
    status.SetIndicators(panes, 1);
    auto menu = std::make_shared<CMenu>();
    EXPECT_TRUE(menu->LoadMenu(9001));
    frame->SetMenu(menu);
    frame->MoveWindow(0, 0, 300, 200);
    frame->ShowWindow(SW_SHOW);
    // Keys reach the menu bar properly only in an active window, so construction waits for the
    // frame to become active.
    EXPECT_TRUE(ProcessUntil([this] { return QApplication::activeWindow() == frame->GetWidget(); }));
  }
  ~MenuFrame() {
    CloseMenus();
    frame->DestroyWindow();
  }
  // Sends the key to the open popup if there is one, otherwise to the frame's window, as the
  // system would. The short wait afterwards lets menus open or close before the caller looks.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* popup = QApplication::activePopupWidget();
    QTest::keyClick(popup ? popup->windowHandle() : frame->GetWidget()->windowHandle(), (Qt::Key)key,
                    modifiers);
    ProcessFor(20);
  }
  QMenu* Open() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
  void CloseMenus() {
    // Presses Escape until no popup is open and the focus is back on the frame itself, which also
    // ends menu mode. Four tries are the limit, so a menu that stays open cannot hang the test.
    for (int i = 0; i < 4 && (Open() || frame->GetWidget()->focusWidget() != frame->GetWidget()); ++i)
      Key(Qt::Key_Escape);
  }
  CString Pane() const { return status.GetPaneText(0); }

  CommandFrame* frame;
  CStatusBar status;
};

TEST(MenuKeys, AccessKeysNeedAltOrMenuModeAndPlainKeysStayWithTheFrame) {
  MenuFrame f;
  std::vector<WPARAM> chars;
  App().filter = [&](MSG* msg) {
    // Checks that the window still exists before casting the handle to a widget, then keeps only
    // characters meant for the frame or a widget inside it.
    if (msg->message == WM_CHAR && IsWindow(msg->hwnd) &&
        static_cast<QWidget*>(msg->hwnd)->window() == f.frame->GetWidget())
      chars.push_back(msg->wParam);
    return FALSE;
  };
  f.Key(Qt::Key_F);
  EXPECT_EQ(f.Open(), nullptr);
  f.Key(Qt::Key_O);
  EXPECT_EQ(f.frame->opened, 0);

  // Alt+F opens File; inside an open menu the plain key chooses the item.
  f.Key(Qt::Key_F, Qt::AltModifier);
  ASSERT_NE(f.Open(), nullptr);
  f.Key(Qt::Key_O);
  // The command may arrive after the key has been handled, so the count is waited for.
  EXPECT_TRUE(ProcessUntil([&] { return f.frame->opened == 1; }));
  EXPECT_EQ(f.Open(), nullptr);
  // Menu mode ended with the command: letters are the frame's again.
  f.Key(Qt::Key_F);
  f.Key(Qt::Key_O);
  EXPECT_EQ(f.Open(), nullptr);
  EXPECT_EQ(f.frame->opened, 1);
  // The two pairs typed outside menu mode are all there is: neither Alt+F nor the O that chose the
  // item in the open menu arrives as a character.
  EXPECT_EQ(chars, (std::vector<WPARAM>{'f', 'o', 'f', 'o'}));

  // Alt alone, or F10, puts the bar in menu mode.
  for (int enter : {(int)Qt::Key_Alt, (int)Qt::Key_F10}) {
    SCOPED_TRACE(enter);
    f.Key(enter);
    f.Key(Qt::Key_F);
    EXPECT_NE(f.Open(), nullptr);
    f.CloseMenus();
    // Once the menus are closed a plain F must do nothing again, which shows that menu mode ended
    // with them.
    f.Key(Qt::Key_F);
    EXPECT_EQ(f.Open(), nullptr);
  }
  // The filter refers to chars and f, so it has to go before they do.
  App().filter = nullptr;
}

TEST(MenuKeys, HoveredItemsShowTheirPromptAndTheIdleTextOtherwise) {
  // Only 100 and the idle message get a string. In the first, the part after the line break is no
  // prompt and must not show in the pane.
  const ResourceTableRegistrar strings(
      {{100, u"Opens an existing job\nOpen"}, {AFX_IDS_IDLEMESSAGE, u"Ready"}});
  MenuFrame f;
  f.Key(Qt::Key_F, Qt::AltModifier);
  QMenu* file = f.Open();
  ASSERT_NE(file, nullptr);
  struct Step {
    const char* item;
    const char16_t* pane;
  };
  // Open has a prompt (up to the line break); a sub-menu and Exit, whose string is missing, have none.
  for (const Step& step : {Step{"&Open", u"Opens an existing job"}, Step{"&More", u"Ready"},
                           Step{"E&xit", u"Ready"}, Step{"&Open", u"Opens an existing job"}}) {
    SCOPED_TRACE(step.item);
    for (QAction* action : file->actions())
      if (action->text() == QLatin1String(step.item)) {
        QTest::mouseMove(file->windowHandle(), file->actionGeometry(action).center());
        ProcessFor(20);
      }
    // The steps return to Open at the end, so the prompt must also come back after the idle text
    // has replaced it.
    EXPECT_EQ(f.Pane(), CString(step.pane));
  }
  f.CloseMenus();
  EXPECT_EQ(f.Pane(), CString(u"Ready"));
}

}  // namespace
