// Windows, message maps, command routing, the message filter, posted messages, timers and idle.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include "afx/qtbridge.h"
#include "afxtestenv.h"

namespace {

// Drives the message path from end to end: sent messages go straight to a window's message map,
// while posted ones and timers wait in the queue. Posted messages and key events pass the
// application's filter first, and idle passes follow once messages have been handled. RecordingWnd
// logs what reaches it, so tests compare that log with what the filter or the idle hook saw. Both
// hooks live in the shared application object, and the fixture clears them around each test. The
// last tests cover ending the loop, looking up windows by handle and restoring a stored placement.
constexpr UINT WM_TEST = WM_USER + 7;
constexpr UINT ID_HANDLED = 100;
constexpr UINT ID_UNHANDLED = 101;
constexpr UINT ID_DISABLED_BY_UPDATE = 102;

// Logs each handled message as text, in order of arrival. The test message answers w + l, so a
// sender can tell from the result that the handler ran, and it can be made to throw instead.
class RecordingWnd : public CWnd {
 public:
  std::vector<std::string> log;
  std::vector<LPARAM> charData;
  bool throwOnTest = false;

 protected:
  DECLARE_MESSAGE_MAP()
  LRESULT OnTestMessage(WPARAM w, LPARAM l) {
    // Thrown as a pointer, the way MFC code throws its exceptions; whoever catches it has to free
    // it.
    if (throwOnTest) throw new CNotSupportedException;
    log.push_back("test " + std::to_string(w));
    return (LRESULT)(w + l);
  }
  void OnChar(UINT ch, UINT, UINT) override {
    log.push_back(std::string("char ") + (char)ch);
    charData.push_back(afx::DefaultDeliveryEvent() ? 0 : 1);
    Default();
  }
  void OnTimer(UINT_PTR id) override { log.push_back("timer " + std::to_string(id)); }
  void OnHandled() { log.push_back("command"); }
  void OnUpdateHandled(CCmdUI* ui) { ui->Enable(TRUE); }
  void OnUpdateDisabled(CCmdUI* ui) { ui->Enable(FALSE); }
};

BEGIN_MESSAGE_MAP(RecordingWnd, CWnd)
ON_MESSAGE(WM_TEST, OnTestMessage)
ON_WM_CHAR()
ON_WM_TIMER()
ON_COMMAND(ID_HANDLED, OnHandled)
ON_UPDATE_COMMAND_UI(ID_HANDLED, OnUpdateHandled)
ON_UPDATE_COMMAND_UI(ID_DISABLED_BY_UPDATE, OnUpdateDisabled)
END_MESSAGE_MAP()

class AfxMessages : public ::testing::Test {
 protected:
  // Clears the hooks first, then creates the top-level window without showing it. Tests that need
  // it visible call ShowWindow themselves.
  void SetUp() override {
    App().filter = nullptr;
    App().idle = nullptr;
    ASSERT_TRUE(wnd.Create(nullptr, u"Recorder", WS_OVERLAPPEDWINDOW, CRect(10, 10, 300, 200), nullptr, 0));
  }
  void TearDown() override {
    App().filter = nullptr;
    App().idle = nullptr;
  }
  RecordingWnd wnd;
};

TEST_F(AfxMessages, MessageMapHandlesSentMessagesAndRoutesCommands) {
  // 3 + 4 comes back from the handler, so the result of a sent message reaches the sender.
  EXPECT_EQ(wnd.SendMessage(WM_TEST, 3, 4), 7);
  EXPECT_TRUE(wnd.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HANDLED, 0), 0));
  EXPECT_FALSE(wnd.OnCmdMsg(ID_UNHANDLED, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(wnd.log, (std::vector<std::string>{"test 3", "command"}));
}

TEST_F(AfxMessages, UpdateHandlersEnableControlsAndMissingHandlersDisableThem) {
  CButton handled, unhandled, disabled;
  ASSERT_TRUE(handled.Create(u"A", WS_VISIBLE, CRect(0, 0, 50, 20), &wnd, ID_HANDLED));
  ASSERT_TRUE(unhandled.Create(u"B", WS_VISIBLE, CRect(0, 30, 50, 50), &wnd, ID_UNHANDLED));
  ASSERT_TRUE(disabled.Create(u"C", WS_VISIBLE, CRect(0, 60, 50, 80), &wnd, ID_DISABLED_BY_UPDATE));
  // TRUE asks for controls without a command handler to be disabled. Of the three buttons, A is
  // enabled by its update handler, B has no handler at all and C is disabled by its update
  // handler.
  wnd.UpdateDialogControls(&wnd, TRUE);
  EXPECT_TRUE(handled.IsWindowEnabled());
  EXPECT_FALSE(unhandled.IsWindowEnabled());
  EXPECT_FALSE(disabled.IsWindowEnabled());
  // Clicking a control notifies its parent with the control's id.
  handled.GetWidget()->setEnabled(true);
  static_cast<QAbstractButton*>(handled.GetWidget())->click();
  EXPECT_EQ(wnd.log.back(), "command");
}

TEST_F(AfxMessages, PostedMessagesPassTheFilterBeforeDispatch) {
  std::vector<UINT> filtered;
  App().filter = [&](MSG* msg) {
    if (msg->hwnd != wnd.m_hWnd) return FALSE;
    filtered.push_back((UINT)msg->wParam);
    // TRUE takes the message out of the path, so the one with wParam 2 is seen here but never
    // dispatched.
    return msg->wParam == 2 ? TRUE : FALSE;
  };
  wnd.PostMessage(WM_TEST, 1, 0);
  wnd.PostMessage(WM_TEST, 2, 0);
  wnd.PostMessage(WM_TEST, 3, 0);
  // Still empty: posting only queues, and nothing has processed the queue yet.
  EXPECT_TRUE(wnd.log.empty());
  ASSERT_TRUE(ProcessUntil([&] { return filtered.size() == 3; }));
  EXPECT_EQ(wnd.log, (std::vector<std::string>{"test 1", "test 3"}));
}

TEST_F(AfxMessages, KeyEventsBecomeKeyDownAndCharacterMessagesForTheFilter) {
  wnd.ShowWindow(SW_SHOW);
  auto* edit = new QLineEdit(wnd.GetWidget());
  edit->show();
  SetFocus((HWND)edit);
  std::vector<std::pair<UINT, WPARAM>> seen;
  LPARAM charData = 0;
  App().filter = [&](MSG* msg) {
    if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR) return FALSE;
    seen.emplace_back(msg->message, msg->wParam);
    if (msg->message == WM_CHAR) charData = msg->lParam;
    // Takes only the character x. Its key-down message has already passed, so x is recorded twice
    // here and yet does not appear in the edit.
    return msg->message == WM_CHAR && msg->wParam == u'x' ? TRUE : FALSE;
  };
  for (char16_t ch : std::u16string(u"axb")) {
    // The key code is counted from A: for x the distance is 23, which gives Qt::Key_X. The 30 is
    // the scan code, the same for all three keys, and is checked in charData at the end.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (ch - u'a'), Qt::NoModifier, 30, 0, 0, QString(QChar(ch)));
    QApplication::sendEvent(edit, &press);
  }
  EXPECT_EQ(edit->text(), QStringLiteral("ab"));
  // Three keys with a key-down and a character message each; the filtered x counts too, as it was
  // recorded before being taken.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], std::make_pair((UINT)WM_KEYDOWN, (WPARAM)'A'));
  EXPECT_EQ(seen[1], std::make_pair((UINT)WM_CHAR, (WPARAM)u'a'));
  // Repeat count 1 and the scan code, as the system packs key data.
  EXPECT_EQ(charData, (LPARAM)(1 | (30 << 16)));
}

// Logs the keys and characters it is given.
class KeyRecordingWnd : public CWnd {
 public:
  std::vector<std::string> log;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnKeyDown(UINT key, UINT, UINT) override { log.push_back("key " + std::to_string(key)); }
  void OnChar(UINT ch, UINT, UINT) override { log.push_back(std::string("char ") + char(ch)); }
};

BEGIN_MESSAGE_MAP(KeyRecordingWnd, CWnd)
ON_WM_KEYDOWN()
ON_WM_CHAR()
END_MESSAGE_MAP()

TEST_F(AfxMessages, AKeyWhoseCharactersTheFilterTookStillReachesTheWindow) {
  wnd.ShowWindow(SW_SHOW);
  KeyRecordingWnd keys;
  ASSERT_TRUE(keys.Create(nullptr, u"keys", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &wnd, 7));
  // As a frame takes characters for its type-ahead: Tab's character and an 'x'.
  App().filter = [&](MSG* msg) {
    return msg->message == WM_CHAR && (msg->wParam == u'\t' || msg->wParam == u'x');
  };
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
  QApplication::sendEvent(keys.GetWidget(), &tab);
  // Virtual key 9 is Tab. The key-down arrives although its character was taken.
  EXPECT_EQ(keys.log, (std::vector<std::string>{"key 9"}));
  keys.log.clear();
  QKeyEvent twoCharacters(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("xy"));
  QApplication::sendEvent(keys.GetWidget(), &twoCharacters);
  // 88 is the virtual key of X. One key event may carry several characters, and each is filtered
  // on its own: x is taken, y gets through.
  EXPECT_EQ(keys.log, (std::vector<std::string>{"key 88", "char y"}));
  App().filter = nullptr;
}

TEST_F(AfxMessages, SentCharactersReachTheWindowOnceWithTheirKeyData) {
  wnd.ShowWindow(SW_SHOW);
  auto* edit = new QLineEdit(wnd.GetWidget());
  edit->show();
  // A plain widget takes a sent character as typed; a window of ours sees it in its map first.
  SendMessage((HWND)edit, WM_CHAR, u'/', MAKELPARAM(1, 53));
  EXPECT_EQ(edit->text(), QStringLiteral("/"));
  wnd.SendMessage(WM_CHAR, u'q', 1);
  // Exactly one entry: OnChar passes the character on through Default, and that must not bring it
  // back to the map a second time.
  EXPECT_EQ(wnd.log, (std::vector<std::string>{"char q"}));
}

TEST_F(AfxMessages, TimersFireThroughTheQueueUntilKilled) {
  // Static because the timer callback is a plain function pointer and its lambda can capture
  // nothing. The reset on the next line matters when the test runs more than once in a process.
  static int threadTicks = 0;
  threadTicks = 0;
  // A timer without a window gets its id from the system, so the answer has to be kept for
  // KillTimer.
  const UINT_PTR thread = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++threadTicks; });
  ASSERT_NE(thread, 0u);
  ASSERT_TRUE(wnd.SetTimer(5, 10));
  ASSERT_TRUE(ProcessUntil([&] { return threadTicks >= 2 && wnd.log.size() >= 2; }));
  EXPECT_EQ(wnd.log.front(), "timer 5");
  EXPECT_TRUE(KillTimer(nullptr, thread));
  EXPECT_TRUE(wnd.KillTimer(5));
  const int ticks = threadTicks;
  const size_t logged = wnd.log.size();
  // Six times the interval of 10 ms, long enough for a timer that survived the kill to show
  // itself.
  ProcessFor(60);
  EXPECT_EQ(threadTicks, ticks);
  EXPECT_EQ(wnd.log.size(), logged);
  // The id is gone after the first kill, so killing it again fails.
  EXPECT_FALSE(KillTimer(nullptr, thread));
}

TEST_F(AfxMessages, IdlePassesRunAfterMessagesAndContinueOnRequest) {
  std::vector<LONG> counts;
  App().idle = [&](LONG count) {
    counts.push_back(count);
    // TRUE asks for another pass. Counts 0 to 3 ask and 4 does not, which makes five passes.
    return count < 4 ? TRUE : FALSE;
  };
  wnd.PostMessage(WM_TEST, 1, 0);
  ASSERT_TRUE(ProcessUntil([&] { return counts.size() >= 5; }));
  EXPECT_EQ(counts, (std::vector<LONG>{0, 1, 2, 3, 4}));
  // Nothing more happens until a message that counts for idle comes.
  ProcessFor(50);
  EXPECT_EQ(counts.size(), 5u);
  wnd.PostMessage(WM_TEST, 2, 0);
  ASSERT_TRUE(ProcessUntil([&] { return counts.size() >= 6; }));
  // The new message starts a fresh round, so the count begins at 0 again and does not go on to 5.
  EXPECT_EQ(counts[5], 0);
}

TEST_F(AfxMessages, ClassLibraryExceptionsInHandlersAreReportedNotThrown) {
  AnswerHook hook;
  wnd.throwOnTest = true;
  // The exception is reported in a message box, which the hook records, and the sender gets 0 in
  // place of the handler's 2.
  EXPECT_EQ(wnd.SendMessage(WM_TEST, 1, 1), 0);
  ASSERT_EQ(hook.texts.size(), 1u);
  wnd.throwOnTest = false;
  EXPECT_EQ(wnd.SendMessage(WM_TEST, 1, 1), 2);
}

TEST_F(AfxMessages, DestroyingTheMainWindowEndsTheLoop) {
  auto* main = new RecordingWnd;
  ASSERT_TRUE(main->Create(nullptr, u"Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100), nullptr, 0));
  // Being the main window is what ties this window's end to the end of the loop.
  App().m_pMainWnd = main;
  // Posted before the loop starts, so the loop finds it at once, closes the window and returns.
  main->PostMessage(WM_CLOSE);
  const int code = afx::RunMessageLoop();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(App().m_pMainWnd, nullptr);
  EXPECT_EQ(main->m_hWnd, nullptr);
  // The window is gone but the C++ object is not; it was made with new, so the test frees it.
  delete main;
}

TEST_F(AfxMessages, TheBridgeRunsTheLoopThenTheApplicationsExitHandling) {
  // The loop's own code wins; a loop that ends with 0 answers the exit handling's code.
  const struct { int quit, exit, result; } cases[] = {{0, 7, 7}, {3, 7, 3}};
  for (const auto& c : cases) {
    int exits = 0;
    // Counts the call, then answers the case's exit code through the comma operator.
    App().exit = [&] { return ++exits, c.exit; };
    // The quit waits in the queue before Run begins, so the loop ends as soon as it reads it. With
    // 0 the answer is the exit code 7; with 3 it stays 3.
    PostQuitMessage(c.quit);
    EXPECT_EQ(afx::QMfcApp::Run(&App()), c.result);
    EXPECT_EQ(exits, 1);
  }
  App().exit = nullptr;
  // The Qt application that was there before the loop stays.
  EXPECT_NE(QCoreApplication::instance(), nullptr);
}

TEST(AfxWindows, WindowFromHandleAndDialogItems) {
  App();
  CWnd parent;
  ASSERT_TRUE(parent.Create(nullptr, u"Parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 200), nullptr, 0));
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER, CRect(5, 5, 100, 25), &parent, 42));
  // The lookup returns the very CEdit object that created the control, not a temporary wrapper.
  EXPECT_EQ(parent.GetDlgItem(42), &edit);
  EXPECT_EQ(CWnd::FromHandle(edit.m_hWnd), &edit);
  parent.SetDlgItemInt(42, 123);
  BOOL ok = FALSE;
  EXPECT_EQ(parent.GetDlgItemInt(42, &ok), 123u);
  EXPECT_TRUE(ok);
  parent.DestroyWindow();
  // Destroying the parent takes the child with it, and the child's CWnd must let go of its handle.
  EXPECT_EQ(edit.m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(nullptr));
}

}  // namespace

namespace {

TEST(AfxWindows, APlacementOnNoScreenIsBroughtOntoThePrimaryOne) {
  App();
  CWnd frame;
  ASSERT_TRUE(frame.Create(nullptr, u"Frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 200), nullptr, 0));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    RECT stored;
    bool kept;
  };
  // Each rectangle is 300 wide and 200 high, so the size check below holds for all of them, moved
  // or not.
  const Case cases[] = {
      {RECT{area.left() + 10, area.top() + 20, area.left() + 310, area.top() + 220}, true},
      // Partly on the screen: left where it was.
      {RECT{area.right() - 50, area.top() + 20, area.right() + 250, area.top() + 220}, true},
      // On a monitor that is no longer there.
      {RECT{area.right() + 1000, area.top() + 20, area.right() + 1300, area.top() + 220}, false},
      {RECT{-5000, -5000, -4700, -4800}, false},
  };
  for (const Case& c : cases) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // Keeps the frame hidden, so only the stored rectangle is tested.
    placement.showCmd = SW_HIDE;
    placement.rcNormalPosition = c.stored;
    ASSERT_TRUE(frame.SetWindowPlacement(&placement));
    WINDOWPLACEMENT read{};
    ASSERT_TRUE(frame.GetWindowPlacement(&read));
    const RECT& r = read.rcNormalPosition;
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);
    if (c.kept) {
      EXPECT_EQ(r.left, c.stored.left);
      EXPECT_EQ(r.top, c.stored.top);
    } else {
      // For a placement that had to be moved the exact spot is left open; it only has to overlap
      // the primary screen's available area.
      EXPECT_TRUE(area.intersects(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)))
          << r.left << "," << r.top;
    }
  }
  frame.DestroyWindow();
}

}  // namespace
