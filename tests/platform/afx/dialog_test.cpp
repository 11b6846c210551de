// Dialogs from templates: layout in dialog units, data exchange, modal runs, Enter and Esc.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include "afx/qtbridge.h"
#include "afxtestenv.h"

namespace {

constexpr UINT IDD_TEST = 9001;
constexpr UINT IDC_NUMBER = 1001;
constexpr UINT IDC_NAME = 1002;
constexpr UINT IDC_CHOICE = 1003;
constexpr UINT IDC_FLAG = 1004;
constexpr DWORD kDialogChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// Positions and sizes are in dialog units, so the pixels depend on the font named here. The values
// of the members in TestDialog match these controls by id.
const DialogTemplate kTemplate{
    IDD_TEST,
    WS_POPUP | WS_CAPTION | DS_SETFONT,
    0,
    0,
    200,
    100,
    u"Test",
    u"MS Shell Dlg",
    8,
    {
        {u"EDIT", nullptr, IDC_NUMBER, kDialogChild | WS_BORDER, 10, 10, 40, 12},
        {u"EDIT", nullptr, IDC_NAME, kDialogChild | WS_BORDER, 60, 10, 80, 12},
        {u"COMBOBOX", nullptr, IDC_CHOICE, kDialogChild | CBS_DROPDOWNLIST, 10, 30, 80, 60},
        {u"BUTTON", u"&Flag", IDC_FLAG, kDialogChild | BS_AUTOCHECKBOX, 10, 50, 80, 10},
        {u"BUTTON", u"OK", IDOK, kDialogChild | BS_DEFPUSHBUTTON, 90, 80, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kDialogChild, 145, 80, 50, 14},
    }};
// Constructed during static initialisation, so the template can be found by its id before the
// first test creates a dialog.
const DialogTemplateRegistrar g_templates({&kTemplate});

// The members hold what the dialog shows at the start and what it hands back after OK. Their
// initial values are not zero or empty, so a test can see that they reached the controls.
class TestDialog : public CDialog {
 public:
  TestDialog() : CDialog(IDD_TEST) {}
  int number = 5;
  CString name = u"start";
  int choice = 1;
  int flag = 1;
  // Runs once after initialisation, from inside the modal loop, and plays the user.
  std::function<void(TestDialog&)> onShown;

  BOOL OnInitDialog() override {
    auto* combo = (CComboBox*)GetDlgItem(IDC_CHOICE);
    // The entries must be there before the base class runs, since its exchange selects index 1 and
    // an empty list has no such entry.
    for (const char16_t* text : {u"zero", u"one", u"two"}) combo->AddString(text);
    CDialog::OnInitDialog();
    // DoModal blocks its caller, so the script is queued here and runs when the loop first handles
    // timers.
    if (onShown) QTimer::singleShot(0, [this] { onShown(*this); });
    return TRUE;
  }
  // One function serves both directions; the exchange object decides whether members go to
  // controls or come back.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_NUMBER, number);
    DDX_Text(dx, IDC_NAME, name);
    DDX_CBIndex(dx, IDC_CHOICE, choice);
    DDX_Check(dx, IDC_FLAG, flag);
  }
  QLineEdit* Edit(UINT id) { return qobject_cast<QLineEdit*>(GetDlgItem((int)id)->GetWidget()); }
};

// Delivers the key press synchronously to the given widget, whether or not it has the focus.
void PressKey(QWidget* target, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
}

TEST(AfxDialog, ControlsAreLaidOutInDialogUnitsOfTheDialogFont) {
  App();
  TestDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_TEST, nullptr));
  const SIZE base = AfxDialogBaseUnits(afx::DialogFont(QStringLiteral("MS Shell Dlg"), 8));
  const QRect name = dialog.GetDlgItem(IDC_NAME)->GetWidget()->geometry();
  // Horizontal units are quarters of the base width and vertical ones eighths of the base height.
  // With a base width of 6, x = 60 becomes 60 * 6 / 4 = 90 pixels.
  EXPECT_EQ(name.x(), MulDiv(60, base.cx, 4));
  EXPECT_EQ(name.y(), MulDiv(10, base.cy, 8));
  EXPECT_EQ(name.width(), MulDiv(80, base.cx, 4));
  CRect client;
  dialog.GetClientRect(&client);
  EXPECT_EQ(client.Width(), MulDiv(200, base.cx, 4));
  EXPECT_EQ(client.Height(), MulDiv(100, base.cy, 8));
  // Initialisation showed the members.
  EXPECT_EQ(dialog.Edit(IDC_NUMBER)->text(), QStringLiteral("5"));
  EXPECT_EQ(qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_CHOICE)->GetWidget())->currentIndex(), 1);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_FLAG), (UINT)BST_CHECKED);
  dialog.DestroyWindow();
}

TEST(AfxDialog, OkExchangesTheControlsIntoTheMembers) {
  App();
  TestDialog dialog;
  dialog.onShown = [](TestDialog& d) {
    // The blanks around the number are accepted, and the member becomes 42.
    d.Edit(IDC_NUMBER)->setText(QStringLiteral(" 42 "));
    d.Edit(IDC_NAME)->setText(QStringLiteral("changed"));
    ((CComboBox*)d.GetDlgItem(IDC_CHOICE))->SetCurSel(2);
    d.CheckDlgButton(IDC_FLAG, BST_UNCHECKED);
    // Enter presses the default button.
    PressKey(d.Edit(IDC_NAME), Qt::Key_Return, QStringLiteral("\r"));
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.number, 42);
  EXPECT_EQ(dialog.name, CString(u"changed"));
  EXPECT_EQ(dialog.choice, 2);
  EXPECT_EQ(dialog.flag, 0);
  // The window is gone once DoModal returns, so results can be read from the members but no longer
  // from the controls.
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(AfxDialog, AnEntryThatIsNoNumberKeepsTheDialogOpen) {
  App();
  // Must exist before the run, as it collects the message that the refused entry brings up.
  AnswerHook hook;
  TestDialog dialog;
  int attempts = 0;
  dialog.onShown = [&](TestDialog& d) {
    d.Edit(IDC_NUMBER)->setText(QStringLiteral("12x"));
    // SendMessage returns after the command has been handled, so the next lines already see the
    // outcome of the refused OK.
    d.SendMessage(WM_COMMAND, IDOK, 0);
    ++attempts;
    // Still open: the user is told and the focus is on the field.
    EXPECT_NE(d.m_hWnd, nullptr);
    d.Edit(IDC_NUMBER)->setText(QStringLiteral("7"));
    d.SendMessage(WM_COMMAND, IDOK, 0);
  };
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(attempts, 1);
  // Exactly one message: "12x" caused it, and the corrected "7" passed silently.
  ASSERT_EQ(hook.texts.size(), 1u);
  EXPECT_EQ(hook.texts[0], u"Please enter an integer.");
  EXPECT_EQ(dialog.number, 7);
}

TEST(AfxDialog, EscapeCancelsWithoutExchange) {
  App();
  TestDialog dialog;
  dialog.onShown = [](TestDialog& d) {
    d.Edit(IDC_NUMBER)->setText(QStringLiteral("99"));
    PressKey(d.Edit(IDC_NUMBER), Qt::Key_Escape, QStringLiteral("\x1b"));
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // The 99 stayed in the control; the member keeps its initial 5.
  EXPECT_EQ(dialog.number, 5);
}

TEST(AfxDialog, MissingTemplateFailsTheRun) {
  App();
  CDialog dialog(4242);
  // No template is registered under 4242, and -1 sets this failure apart from any button's id.
  EXPECT_EQ(dialog.DoModal(), -1);
}

TEST(AfxDialog, AWindowCentredOnASmallOwnerAtTheScreensEdgeStaysOnTheScreen) {
  App();
  CWnd owner, window;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 60}, nullptr, 0));
  ASSERT_TRUE(window.CreateEx(0, nullptr, u"window", WS_POPUP, RECT{300, 300, 700, 500}, nullptr, 0));
  // The owner's centre is (50, 30) and the window measures 400 by 200, so plain centring would put
  // its corner at (-150, -70). It is moved to the corner of the available area and keeps its size.
  window.CenterWindow(&owner);
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect placed = window.GetWidget()->geometry();
  EXPECT_EQ(placed.left(), free.left());
  EXPECT_EQ(placed.top(), free.top());
  EXPECT_EQ(placed.size(), QSize(400, 200));
  // Room enough: centred on the owner as before.
  owner.MoveWindow(300, 300, 100, 60);
  // The owner's centre is now near (350, 330), which puts the window's corner near (150, 230), so
  // no correction is needed.
  window.CenterWindow(&owner);
  EXPECT_EQ(window.GetWidget()->geometry().center(), owner.GetWidget()->frameGeometry().center());
  window.DestroyWindow();
  owner.DestroyWindow();
}

}  // namespace
