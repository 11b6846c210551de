// The dialog manager's keyboard: initial focus, Tab order, arrows in a group, access keys,
// Enter and Esc, all sent as key events that pass the message filter as key messages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "afx/qtbridge.h"
#include "afxtestenv.h"

namespace {

constexpr UINT IDD_KEYS = 9101;
constexpr UINT IDC_HOST_LABEL = 1101;
constexpr UINT IDC_HOST = 1102;
constexpr UINT IDC_USER_LABEL = 1103;
constexpr UINT IDC_USER = 1104;
constexpr UINT IDC_LOCKED = 1105;
constexpr UINT IDC_RAW_LABEL = 1106;
constexpr UINT IDC_RED = 1107;
constexpr UINT IDC_GREEN = 1108;
constexpr UINT IDC_BLUE = 1109;
constexpr UINT IDC_SHARPEN = 1110;
constexpr UINT IDC_PRINT = 1111;
constexpr DWORD kKeysChild = WS_CHILD | WS_VISIBLE;

// The order of the items is the Tab order, and WS_GROUP starts a new arrow-key group. Green and
// Blue have no tab stop, the third edit is disabled, and the "R&aw" label has SS_NOPREFIX, so its
// ampersand is plain text. Each of these is an exception that a test below counts on; adding or
// moving an item changes the expected sequences.
const DialogTemplate kKeys{
    IDD_KEYS,
    WS_POPUP | WS_CAPTION | DS_SETFONT,
    0,
    0,
    220,
    140,
    u"Keys",
    u"MS Shell Dlg",
    8,
    {
        {u"STATIC", u"&Host:", IDC_HOST_LABEL, kKeysChild, 5, 5, 40, 8},
        {u"EDIT", nullptr, IDC_HOST, kKeysChild | WS_TABSTOP | WS_BORDER, 50, 5, 80, 12},
        {u"STATIC", u"&User:", IDC_USER_LABEL, kKeysChild, 5, 20, 40, 8},
        {u"EDIT", nullptr, IDC_USER, kKeysChild | WS_TABSTOP | WS_BORDER, 50, 20, 80, 12},
        {u"EDIT", nullptr, IDC_LOCKED, kKeysChild | WS_TABSTOP | WS_DISABLED, 50, 35, 80, 12},
        {u"STATIC", u"R&aw", IDC_RAW_LABEL, kKeysChild | SS_NOPREFIX, 5, 50, 40, 8},
        {u"BUTTON", u"&Red", IDC_RED, kKeysChild | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 5, 65, 50, 10},
        {u"BUTTON", u"&Green", IDC_GREEN, kKeysChild | BS_AUTORADIOBUTTON, 60, 65, 50, 10},
        {u"BUTTON", u"&Blue", IDC_BLUE, kKeysChild | BS_AUTORADIOBUTTON, 115, 65, 50, 10},
        {u"BUTTON", u"&Sharpen", IDC_SHARPEN, kKeysChild | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, 5, 80, 60,
         10},
        {u"BUTTON", u"&Print", IDC_PRINT, kKeysChild | WS_TABSTOP | BS_AUTOCHECKBOX, 70, 80, 60, 10},
        {u"BUTTON", u"OK", IDOK, kKeysChild | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 110, 120, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kKeysChild | WS_TABSTOP, 165, 120, 50, 14},
    }};
const DialogTemplateRegistrar g_dialogKeys({&kKeys});

// Runs a script of key presses against the template while DoModal blocks the test. The members are
// the initial contents, and after OK they hold the exchanged ones.
class KeyDialog : public CDialog {
 public:
  KeyDialog() : CDialog(IDD_KEYS) {}
  CString host = u"studio";
  CString user = u"anna";
  int colour = 0;
  int sharpen = 0;
  int print = 1;
  // Chooses which of the two answers OnInitDialog gives, and with it who sets the initial focus.
  bool initReturnsTrue = true;
  std::function<void(KeyDialog&)> script;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Queued so that it runs inside the modal loop. It then waits for the focus to be in this
    // dialog, because Key sends to whichever widget has the focus and would otherwise find none or
    // a foreign one.
    QTimer::singleShot(0, [this] {
      // The script runs once the shown dialog has the keyboard.
      ProcessUntil([this] {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->window() == GetWidget();
      });
      if (script) script(*this);
    });
    if (initReturnsTrue) return TRUE;
    // Answering FALSE means that the dialog has placed the focus itself, so it must be set before
    // returning.
    GetDlgItem(IDC_USER)->SetFocus();
    return FALSE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_HOST, host);
    DDX_Text(dx, IDC_USER, user);
    // The value is the index of the chosen button within the group that starts at Red: 0 for Red,
    // 1 for Green, 2 for Blue.
    DDX_Radio(dx, IDC_RED, colour);
    DDX_Check(dx, IDC_SHARPEN, sharpen);
    DDX_Check(dx, IDC_PRINT, print);
  }
  QWidget* Item(UINT id) { return GetDlgItem((int)id)->GetWidget(); }
  QLineEdit* Edit(UINT id) { return qobject_cast<QLineEdit*>(Item(id)); }
  bool Checked(UINT id) { return qobject_cast<QAbstractButton*>(Item(id))->isChecked(); }
  // Reads the control id from a property of the focused widget. The answer is 0 when nothing has
  // the focus or the widget carries no such property.
  UINT FocusId() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? (UINT)focus->property("afxId").toInt() : 0;
  }
};

// A key as the keyboard gives it: to the focus, press then release.
void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
  // The key goes to the current focus, so a script has to move the focus first to reach another
  // control.
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  // The focus is looked up again, since the press may have moved it or closed the dialog. The
  // release then goes where a real keyboard would send it, or nowhere if no focus is left.
  if (QWidget* now = QApplication::focusWidget()) {
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(now, &release);
  }
}
void Tab() { Key(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")); }
// Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still set.
void BackTab() { Key(Qt::Key_Backtab, Qt::ShiftModifier); }
// Works for lower case a to z, as the Qt key codes of the letters are consecutive: 'u' is 20 past
// 'a' and gives Key_U. The event carries the letter as text too, so a test can notice if it gets
// typed into an edit.
void Alt(char letter) { Key(Qt::Key_A + (letter - 'a'), Qt::AltModifier, QString(QChar(letter))); }
void Letter(char letter) { Key(Qt::Key_A + (letter - 'a'), Qt::NoModifier, QString(QChar(letter))); }
void Escape() { Key(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b")); }
void Return() { Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); }

TEST(AfxDialogKeys, InitialFocusFollowsWhatOnInitDialogAnswers) {
  App();
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "TRUE" : "FALSE");
    KeyDialog dialog;
    dialog.initReturnsTrue = answer;
    UINT focused = 0;
    QString selected;
    dialog.script = [&](KeyDialog& d) {
      focused = d.FocusId();
      // Falls back to the host field for any focus other than the user field, so that the cast
      // yields an edit even if the focus is wrong and the checks below can report it.
      selected = d.Edit(focused == IDC_USER ? IDC_USER : IDC_HOST)->selectedText();
      // Typed text reaches the focused field.
      Letter('x');
      // Every script must end the dialog, or DoModal would not return.
      Escape();
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    if (answer) {
      // The first tab stop, with its text selected so that typing replaces it.
      EXPECT_EQ(focused, IDC_HOST);
      EXPECT_EQ(selected, QStringLiteral("studio"));
    } else {
      EXPECT_EQ(focused, IDC_USER);
    }
  }
}

TEST(AfxDialogKeys, TypedTextGoesToTheInitialFocusAndReturnPressesTheDefaultButton) {
  App();
  KeyDialog dialog;
  dialog.script = [](KeyDialog&) {
    // The initial focus has "studio" selected, so the three letters replace it and the result is
    // "lab", not "studiolab".
    for (char c : {'l', 'a', 'b'}) Letter(c);
    Return();
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.host, CString(u"lab"));
}

TEST(AfxDialogKeys, TabAndShiftTabFollowTheTemplateOrderPastLabelsAndDisabledControls) {
  App();
  KeyDialog dialog;
  std::vector<UINT> forward, backward;
  dialog.script = [&](KeyDialog& d) {
    // Seven steps make a full circle from the host field back to it. The radio buttons count as
    // one stop, and the labels and the disabled edit are passed over.
    for (int i = 0; i < 7; ++i) {
      Tab();
      forward.push_back(d.FocusId());
    }
    for (int i = 0; i < 2; ++i) {
      // From the host field backwards the order wraps to Cancel and then to OK. The three Tabs
      // that follow lead from OK over Cancel and Host to User.
      BackTab();
      backward.push_back(d.FocusId());
    }
    // Tab into an edit selects its text.
    for (int i = 0; i < 3; ++i) Tab();
    EXPECT_EQ(d.FocusId(), IDC_USER);
    EXPECT_EQ(d.Edit(IDC_USER)->selectedText(), QStringLiteral("anna"));
    Escape();
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(forward,
            (std::vector<UINT>{IDC_USER, IDC_RED, IDC_SHARPEN, IDC_PRINT, IDOK, IDCANCEL, IDC_HOST}));
  EXPECT_EQ(backward, (std::vector<UINT>{IDCANCEL, IDOK}));
}

TEST(AfxDialogKeys, ArrowsMoveWithinTheGroupAndChooseAutomaticRadioButtons) {
  App();
  KeyDialog dialog;
  dialog.script = [](KeyDialog& d) {
    // From Host to User to Red, the only radio button with a tab stop.
    Tab();
    Tab();
    ASSERT_EQ(d.FocusId(), IDC_RED);
    struct Step {
      int key;
      UINT focus;
    };
    // The steps wrap at both ends of the group: Down from Blue gives Red, and Up from Red gives
    // Blue. After each one only the focused button may be checked.
    for (const Step& step : {Step{Qt::Key_Down, IDC_GREEN}, Step{Qt::Key_Right, IDC_BLUE},
                             Step{Qt::Key_Down, IDC_RED}, Step{Qt::Key_Up, IDC_BLUE}}) {
      Key(step.key);
      EXPECT_EQ(d.FocusId(), step.focus);
      for (UINT id : {IDC_RED, IDC_GREEN, IDC_BLUE}) EXPECT_EQ(d.Checked(id), id == step.focus) << id;
    }
    // Check boxes are their own group: the focus moves, nothing is ticked.
    Tab();
    ASSERT_EQ(d.FocusId(), IDC_SHARPEN);
    // Sharpen starts clear and Print ticked, so a toggle of either would show. The second Down
    // returns to Sharpen because OK begins the next group.
    Key(Qt::Key_Down);
    EXPECT_EQ(d.FocusId(), IDC_PRINT);
    EXPECT_FALSE(d.Checked(IDC_SHARPEN));
    EXPECT_TRUE(d.Checked(IDC_PRINT));
    Key(Qt::Key_Down);
    EXPECT_EQ(d.FocusId(), IDC_SHARPEN);
    Escape();
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(AfxDialogKeys, AccessKeysMoveTheFocusOrPressTheirControl) {
  App();
  KeyDialog dialog;
  dialog.script = [](KeyDialog& d) {
    // A label shows its access key underlined, keeps its text and hands on to the next tab stop.
    auto* hostLabel = qobject_cast<QLabel*>(d.Item(IDC_HOST_LABEL));
    // The label's buddy is the tab stop that follows it in the template.
    EXPECT_EQ(hostLabel->buddy(), d.Item(IDC_HOST));
    EXPECT_EQ(d.GetDlgItemTextString(IDC_HOST_LABEL), CString(u"&Host:"));
    // With SS_NOPREFIX the ampersand marks no access key, so there is nothing to hand on.
    EXPECT_EQ(qobject_cast<QLabel*>(d.Item(IDC_RAW_LABEL))->buddy(), nullptr);

    // Reaching an edit by its access key selects its text, just as Tab does.
    Alt('u');
    EXPECT_EQ(d.FocusId(), IDC_USER);
    EXPECT_EQ(d.Edit(IDC_USER)->text(), QStringLiteral("anna"));  // no "u" typed
    EXPECT_EQ(d.Edit(IDC_USER)->selectedText(), QStringLiteral("anna"));
    Alt('h');
    EXPECT_EQ(d.FocusId(), IDC_HOST);
    // A label without prefix has no access key; an Alt+key that nobody has goes nowhere.
    Alt('a');
    Alt('z');
    EXPECT_EQ(d.FocusId(), IDC_HOST);
    EXPECT_EQ(d.Edit(IDC_HOST)->text(), QStringLiteral("studio"));
    // In an edit a plain letter is text.
    Letter('s');
    // The Alt+H above selected the host's text, so the letter replaced "studio" and left "s".
    // Sharpen has S as its access key, yet it stays clear because the edit takes characters.
    EXPECT_EQ(d.FocusId(), IDC_HOST);
    EXPECT_EQ(d.Edit(IDC_HOST)->text(), QStringLiteral("s"));
    EXPECT_FALSE(d.Checked(IDC_SHARPEN));

    Alt('s');
    // One access key does both: it moves the focus to the check box and toggles it from 0 to 1.
    EXPECT_EQ(d.FocusId(), IDC_SHARPEN);
    EXPECT_TRUE(d.Checked(IDC_SHARPEN));
    // On a check box, which takes no characters, the plain key is the access key.
    Letter('p');
    EXPECT_EQ(d.FocusId(), IDC_PRINT);
    // Print started ticked, so pressing it clears it.
    EXPECT_FALSE(d.Checked(IDC_PRINT));
    // For a radio button the access key also chooses it, which clears Red.
    Letter('b');
    EXPECT_EQ(d.FocusId(), IDC_BLUE);
    EXPECT_TRUE(d.Checked(IDC_BLUE));
    EXPECT_FALSE(d.Checked(IDC_RED));
    // The focus is on a radio button, which is no push button, so Return presses the default OK.
    Return();
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.host, CString(u"s"));
  EXPECT_EQ(dialog.sharpen, 1);
  EXPECT_EQ(dialog.print, 0);
  // Blue is the third button of its group, hence index 2.
  EXPECT_EQ(dialog.colour, 2);
}

TEST(AfxDialogKeys, ReturnPressesTheFocusedOrDefaultButtonAndEscCancels) {
  App();
  struct Case {
    const char* name;
    int tabs;
    bool escape;
    INT_PTR result;
  };
  // The Tab counts start at the host field: 0 stays in it, 3 reaches Sharpen, 6 reaches Cancel,
  // and 1 reaches User for the Esc case. On Cancel, Return presses that button instead of the
  // default one.
  for (const Case& c : {Case{"edit", 0, false, IDOK}, Case{"check box", 3, false, IDOK},
                        Case{"Cancel button", 6, false, IDCANCEL}, Case{"Esc", 1, true, IDCANCEL}}) {
    SCOPED_TRACE(c.name);
    KeyDialog dialog;
    dialog.script = [&](KeyDialog&) {
      // Replaces the selected "studio" in every case, so a cancelled run that still shows "studio"
      // proves that nothing was exchanged.
      Letter('q');
      for (int i = 0; i < c.tabs; ++i) Tab();
      if (c.escape)
        Escape();
      else
        Return();
    };
    EXPECT_EQ(dialog.DoModal(), c.result);
    // Only OK exchanges the fields.
    EXPECT_EQ(dialog.host, CString(c.result == IDOK ? u"q" : u"studio"));
  }
}

// A control that asks for every key takes Enter itself instead of the default button.
class EnterTaker : public CWnd {
 public:
  int enters = 0;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_GETDLGCODE) {
      const auto* msg = (const MSG*)lParam;
      // The dialog asks with the pending message in lParam, which can also be null. Only for a
      // pressed Return does the control claim all keys; for others it asks for characters, so Esc
      // still cancels the dialog.
      return msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN ? DLGC_WANTALLKEYS
                                                                           : DLGC_WANTCHARS;
    }
    // Counts the key and still passes it on to the base class.
    if (message == WM_KEYDOWN && wParam == VK_RETURN) ++enters;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

TEST(AfxDialogKeys, ReturnGoesToAControlThatWantsAllKeys) {
  App();
  KeyDialog dialog;
  EnterTaker taker;
  bool stillOpen = false;
  dialog.script = [&](KeyDialog& d) {
    ASSERT_TRUE(
        taker.Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(5, 5, 60, 30), &d, 1200));
    taker.GetWidget()->setFocusPolicy(Qt::StrongFocus);
    taker.SetFocus();
    // Setting the focus may take effect only after events have been handled, and Return goes to
    // the focused widget. Without the wait it could press the default button instead.
    ProcessUntil([&] { return QApplication::focusWidget() == taker.GetWidget(); }, 2000);
    Return();
    // Noted before Esc closes the dialog, since after the run the window is gone in either case.
    stillOpen = d.m_hWnd && d.IsWindowVisible();
    Escape();
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(taker.enters, 1);
}

// A control that asks for Tab gets it instead of the dialog moving the focus on.
class TabTaker : public CWnd {
 public:
  int tabs = 0;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Tab, arrows and characters are claimed whatever key is pending, but not all keys, so Esc
    // still reaches the dialog.
    if (message == WM_GETDLGCODE) return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
    if (message == WM_KEYDOWN && wParam == VK_TAB) {
      ++tabs;
      // The key is used up here and does not reach the base class.
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

TEST(AfxDialogKeys, TabGoesToAControlThatAsksForIt) {
  App();
  KeyDialog dialog;
  TabTaker taker;
  bool kept = false;
  dialog.script = [&](KeyDialog& d) {
    ASSERT_TRUE(
        taker.Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(5, 5, 60, 30), &d, 1201));
    taker.GetWidget()->setFocusPolicy(Qt::StrongFocus);
    taker.SetFocus();
    ProcessUntil([&] { return QApplication::focusWidget() == taker.GetWidget(); }, 2000);
    Tab();
    // Checked while the dialog is still open; a Tab handled by the dialog would have moved the
    // focus to another control.
    kept = QApplication::focusWidget() == taker.GetWidget();
    Escape();
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // One Tab counts once, because its release arrives as a different message.
  EXPECT_EQ(taker.tabs, 1);
  EXPECT_TRUE(kept);
}

}  // namespace
