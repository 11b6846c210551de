// The connection dialog through the connect sequence's hook: OK only with all four fields,
// Cancel keeps the settings, and the remember flag decides whether the password is stored.
#include "dialogs/sqlconnectdlg.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "core/sql/mysql.h"
#include "dialogs/dialogs_resource.h"
#include "dialogstestenv.h"
#include "registry/profile.h"

namespace {

// Runs the connection dialog the way the connect sequence does, through the installed handler, and
// checks what it shows, when OK is enabled and what reaches the shared settings.
// RunSqlConnectDialog blocks until the dialog closes, so the steps that fill in and close it are
// queued first and run inside the dialog's event loop. The fixture saves the shared settings and
// the handler before each test and puts them back after it. A profile with names of its own gives
// the password test a store to save to and load from.
class TestProfile : public CWinAppProfile {
 public:
  TestProfile() {
    SetRegistryKey(u"Velmora");
    SetProfileName(u"Bundrix");
  }
};

struct ConnectDialog : ::testing::Test {
  void SetUp() override {
    EnsureApp();
    saved = GetSqlSettings();
    // Setting the handler returns the one it replaces, so clearing it here is how the earlier
    // handler is kept for TearDown. This has to come before the dialog installs its own.
    previous = SetSqlConnectDialogHandler(nullptr);
    InstallSqlConnectDialog();
  }
  void TearDown() override {
    SetSqlConnectDialogHandler(previous);
    GetSqlSettings() = saved;
  }
  // Runs the connect sequence's dialog with a driver that gets the dialog window.
  static int Show(const std::function<void(CWnd&)>& driver) {
    // A zero timer fires only once an event loop runs, here the dialog's modal loop, so the active
    // window is then the dialog. The driver has to end with OK or Cancel, or the call below does
    // not return.
    QTimer::singleShot(0, [driver] {
      CWnd* dialog = CWnd::GetActiveWindow();
      ASSERT_NE(dialog, nullptr);
      driver(*dialog);
    });
    return RunSqlConnectDialog(nullptr);
  }
  static bool OkEnabled(CWnd& dialog) { return dialog.GetDlgItem(IDOK)->IsWindowEnabled(); }

  CSqlSettings saved;
  SqlConnectDialogHandler previous;
};

TEST_F(ConnectDialog, OkNeedsAllFourFields) {
  GetSqlSettings() = CSqlSettings();
  const int result = Show([](CWnd& dialog) {
    // A first run shows the default database name and empty other fields.
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_SQL_DATABASE), CString(u"velmora"));
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_SQL_HOST), CString());
    EXPECT_FALSE(OkEnabled(dialog));
    dialog.SetDlgItemText(IDC_SQL_HOST, u"db.lab:3307");
    dialog.SetDlgItemText(IDC_SQL_USERNAME, u"operator");
    EXPECT_FALSE(OkEnabled(dialog));
    dialog.SetDlgItemText(IDC_SQL_PASSWORD, u"p");
    EXPECT_TRUE(OkEnabled(dialog));
    // Empties one field at a time while the other three stay filled, so a field left out of the
    // check would show up. The old text goes back before the next round: without the host OK goes
    // off, and with db.lab:3307 restored it comes on again.
    for (int id : {IDC_SQL_HOST, IDC_SQL_USERNAME, IDC_SQL_PASSWORD, IDC_SQL_DATABASE}) {
      const CString kept = dialog.GetDlgItemTextString(id);
      dialog.SetDlgItemText(id, u"");
      EXPECT_FALSE(OkEnabled(dialog)) << id;
      dialog.SetDlgItemText(id, kept);
      EXPECT_TRUE(OkEnabled(dialog)) << id;
    }
    dialog.CheckDlgButton(IDC_SQL_REMEMBER, BST_CHECKED);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  // OK has copied the fields into the shared settings. The database name is the default again
  // because the loop put it back.
  const CSqlSettings& now = GetSqlSettings();
  EXPECT_EQ(now.m_server, CString(u"db.lab:3307"));
  EXPECT_EQ(now.m_userName, CString(u"operator"));
  EXPECT_EQ(now.m_password, CString(u"p"));
  EXPECT_EQ(now.m_databaseName, CString(u"velmora"));
  EXPECT_TRUE(now.m_rememberPassword);
}

TEST_F(ConnectDialog, CancelKeepsThePreviousSettings) {
  CSqlSettings before;
  before.m_server = u"host";
  before.m_userName = u"user";
  before.m_password = u"pw";
  before.m_rememberPassword = true;
  GetSqlSettings() = before;
  const int result = Show([](CWnd& dialog) {
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_SQL_REMEMBER), (UINT)BST_CHECKED);
    // The host is changed before Cancel so that a dialog which writes its fields on every close
    // would fail the check below.
    dialog.SetDlgItemText(IDC_SQL_HOST, u"elsewhere");
    dialog.SendMessage(WM_COMMAND, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(GetSqlSettings().m_server, CString(u"host"));
}

TEST_F(ConnectDialog, RememberOffRemovesTheStoredPassword) {
  TestProfile profile;
  CSqlSettings first;
  first.m_server = u"host";
  first.m_userName = u"user";
  first.m_password = u"s3cret";
  first.m_rememberPassword = true;
  first.Save(profile);
  // Kept protected, never in the clear.
  const CString stored = profile.GetProfileString(u"Settings", u"SQL\\Password");
  ASSERT_FALSE(stored.IsEmpty());
  // Find gives -1 when the text does not occur.
  EXPECT_EQ(stored.Find(u"s3cret"), -1);

  // Loading has to turn the protected text back into the password, which the dialog then shows in
  // its field.
  GetSqlSettings().Load(profile);
  ASSERT_TRUE(GetSqlSettings().m_rememberPassword);
  const int result = Show([](CWnd& dialog) {
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_SQL_PASSWORD), CString(u"s3cret"));
    dialog.CheckDlgButton(IDC_SQL_REMEMBER, BST_UNCHECKED);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  ASSERT_EQ(result, IDOK);
  // The test saves the settings itself; this save must also remove the entry written by the first
  // one, not just skip the password.
  GetSqlSettings().Save(profile);
  // The default comes back only when the entry does not exist, so an entry left behind with an
  // empty text would fail here.
  EXPECT_EQ(profile.GetProfileString(u"Settings", u"SQL\\Password", u"gone"), CString(u"gone"));

  // A fresh object shows what the profile holds, with nothing left over from memory. Only the
  // password is dropped; the user name stays.
  CSqlSettings next;
  next.Load(profile);
  EXPECT_FALSE(next.m_rememberPassword);
  EXPECT_TRUE(next.m_password.IsEmpty());
  EXPECT_EQ(next.m_userName, CString(u"user"));
}

// Before the main window shows, the dialog is a window of its own (its own taskbar button);
// over a visible owner it stays an owned dialog.
TEST_F(ConnectDialog, OnlyAnUnseenOwnerGivesTheDialogItsOwnTaskbarButton) {
  // A frame deletes itself when destroyed.
  CFrameWnd& owner = *new CFrameWnd;
  ASSERT_TRUE(owner.Create(nullptr, u"Owner"));
  for (const bool visible : {false, true}) {
    owner.ShowWindow(visible ? SW_SHOW : SW_HIDE);
    // Capturing by reference works because the dialog call below does not return until this
    // callback has closed the dialog, within the same round of the loop.
    QTimer::singleShot(0, [&] {
      CWnd* dialog = CWnd::GetActiveWindow();
      ASSERT_NE(dialog, nullptr);
      const bool own = (dialog->GetExStyle() & WS_EX_APPWINDOW) != 0;
      EXPECT_EQ(own, !visible);
      EXPECT_EQ(dialog->GetParent() == nullptr, !visible);
      dialog->SendMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(RunSqlConnectDialog(owner.GetSafeHwnd()), IDCANCEL);
  }
  // This also frees the frame, so the reference is dead afterwards.
  owner.DestroyWindow();
}

}  // namespace
