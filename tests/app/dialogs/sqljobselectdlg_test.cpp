// The job dialog against a real job database: open mode with the remembered scope and the
// single match, create mode with its name and auxiliary-file checks, and properties mode.
#include "dialogs/sqljobselectdlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "core/sql/sqlsettings.h"
#include "dialogs/dialogs_resource.h"
#include "dialogstestenv.h"
#include "document/thedocumentsql.h"
#include "support/testsupport.h"

namespace {

// Each test gets its own fixture object, so tables, recorded messages and scripted answers start
// afresh. The static remembered scope and the global server pointer live outside it, and tests
// that depend on those set them themselves.
class JobDialog : public ::testing::Test {
 protected:
  // Fills the lookup tables with active, inactive and default rows, so that the tests can tell
  // apart what a box lists, what it preselects and what it leaves out.
  void SetUp() override {
    EnsureApp();
    if (!db.server) {
      // Both macros return from SetUp, and GoogleTest then leaves out the test body, so nothing
      // below or in a test runs without a server.
      if (velmora::test::ServicesRequired()) FAIL() << "VELMORA_TEST_MYSQL is not set";
      GTEST_SKIP() << "no test MariaDB server (run through scripts/test)";
    }
    // Each string ends after the name of the key column, so one statement tail serves three
    // tables: "Seasons (SeasonID" is completed to "CREATE TABLE Seasons (SeasonID INT PRIMARY KEY,
    // ...".
    for (const char* table : {"Seasons (SeasonID", "Workspaces (WorkspaceID", "Accounts (AccountID"})
      db.Run(std::string("CREATE TABLE ") + table +
             " INT PRIMARY KEY, Description VARCHAR(64), IsDefault TINYINT, IsActive TINYINT)");
    db.Run(
        "CREATE TABLE SubSamples (SubSampleID INT PRIMARY KEY, Type SMALLINT, Description VARCHAR(64), "
        "IsDefault "
        "TINYINT)");
    db.Run(
        "CREATE TABLE Offers (OfferID INT PRIMARY KEY, Description VARCHAR(64), IsDefault TINYINT, IsActive "
        "TINYINT, SeasonID INT, WorkspaceID INT, AccountID INT, JobID INT)");
    db.Run(
        "CREATE TABLE Paths (Type SMALLINT, Path VARCHAR(255), Sequence INT, SeasonID INT, WorkspaceID INT, "
        "AccountID INT, JobID INT)");
    db.Run(
        "CREATE TABLE Jobs (JobID INT PRIMARY KEY, JobKey CHAR(8), Name VARCHAR(64), SeasonID INT, "
        "WorkspaceID "
        "INT, AccountID INT, IsActive TINYINT)");
    // 2026 carries the default flag and is what a dialog without a remembered season starts on.
    // The inactive season 3 exists so that properties mode can be given an id that no box lists.
    db.Run("INSERT INTO Seasons VALUES (1,'2025',0,1),(2,'2026',1,1),(3,'Retired',0,0)");
    db.Run("INSERT INTO Workspaces VALUES (1,'Main',0,1)");
    // Two rows are flagged as default but differ in type. The create test expects 'Half', so the
    // default of type -1 must not be taken.
    db.Run("INSERT INTO SubSamples VALUES (1,-2,'Full',0),(2,-2,'Half',1),(3,-1,'Group',1)");
    db.Run(
        "INSERT INTO Offers VALUES (1,'Basic',0,1,NULL,NULL,NULL,NULL),(2,'Premium',1,1,NULL,NULL,NULL,NULL),"
        "(3,'Gone',0,0,NULL,NULL,NULL,NULL)");
    // Season 1 holds four jobs, of which 'Spring Old' is inactive and must not show up in an
    // expected list. 'Spring Next' has the highest id but sorts first by name, which tells name
    // order from id order.
    db.Run(
        "INSERT INTO Jobs VALUES (1,'K0000001','Spring Portraits',1,NULL,NULL,1),"
        "(2,'K0000002','Spring Sports',1,NULL,NULL,1),(3,'K0000003','Spring Old',1,NULL,NULL,0),"
        "(4,'K0000004','Summer',1,NULL,NULL,1),(5,'K0000005','Spring Next',2,NULL,NULL,1)");
  }

  // The list is filled while events are processed, so this must follow each change of name or
  // scope before rows are read. A failed assertion returns from this helper only; the calling test
  // goes on.
  static void WaitForList(CSqlJobSelectDlg& dialog) {
    ASSERT_TRUE(ProcessUntil([&] { return !dialog.IsListing(); }));
  }
  static std::vector<std::u16string> Rows(CSqlJobSelectDlg& dialog) { return PickListRows(dialog.GetList()); }
  static void DoubleClick(CSqlJobSelectDlg& dialog, int row) { DoubleClickRow(dialog.GetList(), row); }
  // Reads the shown text from the Qt widget behind the control. The id must belong to a combo box,
  // since the cast result is used directly.
  static CString Selected(CDialog& dialog, UINT id) {
    auto* combo = qobject_cast<QComboBox*>(dialog.GetDlgItem((int)id)->GetWidget());
    return CString(combo->currentText().toStdU16String().c_str());
  }
  static bool Enabled(CDialog& dialog, UINT id) { return dialog.GetDlgItem((int)id)->IsWindowEnabled(); }

  PrivateDatabase db;
  // Keeps the text of each message box in texts, adding up over the whole test, and takes replies
  // from answers. The create test relies on a box without a scripted reply counting as No.
  ScriptedDialogs dialogs;
};

TEST_F(JobDialog, OpenModeStartsWithTheRememberedScopeAndPicksTheOnlyMatch) {
  // The remembered ids are static and outlive a test, so they are assigned before the dialog is
  // built; otherwise the result would hang on which test ran earlier.
  CSqlLastOpen::Season = 1;
  CSqlLastOpen::Workspace = 99;  // no longer exists
  CSqlLastOpen::Account = 0;
  CSqlJobSelectDlg dialog(nullptr, u"Open job", u"", db.server, CSqlJobSelectDlg::ModeOpen);
  // The lambda drives the dialog while it is modal. The checks after RunModal read the members
  // that the dialog filled when it was confirmed.
  const INT_PTR result = RunModal(dialog, [&] {
    WaitForList(dialog);
    EXPECT_EQ(dialog.GetWindowTextString(), CString(u"Open job"));
    EXPECT_EQ(Selected(dialog, IDC_JOB_SEASON), CString(u"2025"));
    // Workspace 99 matches no row, so the box falls back to its top entry instead of staying
    // empty.
    EXPECT_EQ(Selected(dialog, IDC_JOB_WORKSPACE), CString(u"*"));
    EXPECT_TRUE(Enabled(dialog, IDC_JOB_WORKSPACE));  // one real entry beside the top one
    EXPECT_FALSE(Enabled(dialog, IDC_JOB_ACCOUNT));   // only the top entry
    EXPECT_FALSE(dialog.GetDlgItem(IDC_JOB_SETUP)->IsWindowVisible());
    // Three of the four jobs of season 1 remain, as the inactive one is left out. With several
    // matches and none chosen, OK stays disabled.
    EXPECT_EQ(Rows(dialog), (std::vector<std::u16string>{u"Spring Portraits", u"Spring Sports", u"Summer"}));
    EXPECT_FALSE(Enabled(dialog, IDOK));
    // The text is matched as the start of a name. "Spring S" leaves one row, and that single match
    // enables OK without a click; the full name, not the typed part, is what the dialog returns.
    dialog.SetDlgItemText(IDC_JOB_NAME, u"Spring S");
    WaitForList(dialog);
    EXPECT_EQ(Rows(dialog), (std::vector<std::u16string>{u"Spring Sports"}));
    ASSERT_TRUE(Enabled(dialog, IDOK));
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  ASSERT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_jobId, 2u);
  EXPECT_EQ(dialog.m_jobName, CString(u"Spring Sports"));
  EXPECT_EQ(dialog.m_jobKey, CString(u"K0000002"));
  EXPECT_EQ(CSqlLastOpen::Season, 1);
  // Confirming stores the scope in use: the top entry is saved as 0 and replaces the stale 99.
  EXPECT_EQ(CSqlLastOpen::Workspace, 0);
}

TEST_F(JobDialog, OpenModeSelectionNarrowsNothingAndAnotherSeasonListsItsJobs) {
  CSqlLastOpen::Season = 0;
  CSqlLastOpen::Workspace = 0;
  // The name passed in already filters the first listing, so no typing is needed before the rows
  // are checked.
  CSqlJobSelectDlg dialog(nullptr, u"Open job", u"Spring", db.server, CSqlJobSelectDlg::ModeOpen);
  const INT_PTR result = RunModal(dialog, [&] {
    WaitForList(dialog);
    // The default season is preselected when nothing is remembered.
    EXPECT_EQ(Selected(dialog, IDC_JOB_SEASON), CString(u"2026"));
    EXPECT_EQ(Rows(dialog), (std::vector<std::u16string>{u"Spring Next"}));
    auto& season = *static_cast<CComboBox*>(dialog.GetDlgItem(IDC_JOB_SEASON));
    season.SetCurSel(0);  // "*": every season
    // The change is announced by hand, as on Windows, where setting a combo box selection from
    // code sends no notification. Without the message the list would keep the rows of the old
    // season.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_JOB_SEASON, CBN_SELCHANGE), (LPARAM)season.GetSafeHwnd());
    WaitForList(dialog);
    EXPECT_EQ(Rows(dialog),
              (std::vector<std::u16string>{u"Spring Next", u"Spring Portraits", u"Spring Sports"}));
    EXPECT_FALSE(Enabled(dialog, IDOK));
    // Choosing a row copies its name into the name field. If that counted as typing, the filter
    // "Spring Portraits" would cut the list down to one row.
    dialog.GetList().SetCurSel(1);
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_JOB_NAME), CString(u"Spring Portraits"));
    // The condition is never true, so this simply processes events for the full 50 ms and gives an
    // unwanted new listing time to show up.
    ProcessUntil([] { return false; }, 50);
    EXPECT_EQ(dialog.GetList().GetCount(), 3);
    ASSERT_TRUE(Enabled(dialog, IDOK));
    EXPECT_FALSE(dialog.GetList().IsGreyed(1));
    // A double click confirms only on the selected row. Row 1 is selected, so row 0 must leave the
    // dialog modal, and the click on row 1 ends it with job 1.
    DoubleClick(dialog, 0);  // not the selected row
    EXPECT_TRUE(dialog.IsModal());
    DoubleClick(dialog, 1);
  });
  ASSERT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_jobId, 1u);
}

// What the screen shows of the list, row by row: whether each row carries text.
std::vector<bool> DrawnRows(CPickList& list) {
  QWidget* widget = list.GetWidget();
  const QPoint corner = widget->mapToGlobal(QPoint(0, 0));
  // Takes the pixels from the screen. QWidget::grab would render the widget anew and could show
  // text that had never reached the display.
  const QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, corner.x(), corner.y(), widget->width(), widget->height())
                          .toImage();
  std::vector<bool> drawn;
  const int height = list.GetItemHeight();
  // Only rows that lie wholly inside the picture are looked at. With a row height of 20 and a
  // picture 50 high, rows 0 and 1 are reported and row 2, ending at 60, is not, so the result can
  // be shorter than the list. The list must not be scrolled, as row 0 is taken to start at the
  // top.
  for (int row = 0; row < list.GetCount() && (row + 1) * height <= shot.height(); ++row) {
    bool text = false;
    // One pixel with a gray value below 96, on a scale from 0 to 255, is enough to count the row
    // as carrying text, and the scan then stops. This presumes dark text on a light background.
    for (int y = row * height; y < (row + 1) * height && !text; ++y)
      for (int x = 0; x < shot.width() && !text; ++x) text = qGray(shot.pixel(x, y)) < 96;
    drawn.push_back(text);
  }
  return drawn;
}

TEST_F(JobDialog, EveryRowIsOnTheScreenAsItArrives) {
  CSqlLastOpen::Season = 1;
  CSqlLastOpen::Workspace = CSqlLastOpen::Account = 0;
  CSqlJobSelectDlg dialog(nullptr, u"Open job", u"", db.server, CSqlJobSelectDlg::ModeOpen);
  RunModal(dialog, [&] {
    WaitForList(dialog);
    // The rows are in the list by now but painting follows in later events, so the loop runs for
    // another 100 ms before the screen is read.
    ProcessUntil([] { return false; }, 100);
    ASSERT_EQ(dialog.GetList().GetCount(), 3);
    // The comparison covers the length too: a list too low for three whole rows fails here just as
    // an unpainted row does.
    EXPECT_EQ(DrawnRows(dialog.GetList()), (std::vector<bool>{true, true, true}));
    dialog.SendMessage(WM_COMMAND, IDCANCEL);
  });
}

TEST_F(JobDialog, ArrowKeysInTheJobFieldPickRowsWithoutNarrowingTheList) {
  CSqlLastOpen::Season = 1;
  CSqlLastOpen::Workspace = CSqlLastOpen::Account = 0;
  CSqlJobSelectDlg dialog(nullptr, u"Open job", u"", db.server, CSqlJobSelectDlg::ModeOpen);
  const INT_PTR result = RunModal(dialog, [&] {
    WaitForList(dialog);
    ASSERT_EQ(dialog.GetList().GetCount(), 3);
    // The key message goes straight to PreTranslateMessage, where the dialog sees it before the
    // edit field would. A true result means that the key was used up there.
    MSG key{};
    key.hwnd = dialog.GetDlgItem(IDC_JOB_NAME)->GetSafeHwnd();
    key.message = WM_KEYDOWN;
    // Nothing is selected at first, so the first Down picks row 0 and the second row 1.
    for (WPARAM vk : {VK_DOWN, VK_DOWN}) {
      key.wParam = vk;
      EXPECT_TRUE(dialog.PreTranslateMessage(&key));
    }
    // The arrow keys have put a full job name into the field. Had that started a new search, it
    // would be finished after this wait and only 'Spring Sports' would be left.
    WaitForList(dialog);
    EXPECT_EQ(dialog.GetList().GetCount(), 3);
    EXPECT_EQ(dialog.GetList().GetCurSel(), 1);
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_JOB_NAME), CString(u"Spring Sports"));
    // A page key scrolls (here nothing: every row fits) and keeps the selection.
    key.wParam = VK_NEXT;
    EXPECT_TRUE(dialog.PreTranslateMessage(&key));
    EXPECT_EQ(dialog.GetList().GetCurSel(), 1);
    key.wParam = VK_DOWN;
    EXPECT_TRUE(dialog.PreTranslateMessage(&key));
    EXPECT_EQ(dialog.GetList().GetCurSel(), 2);
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_JOB_NAME), CString(u"Summer"));
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  ASSERT_EQ(result, IDOK);
  // Row 2 is job 4: the inactive job 3 has no row, so row numbers and job ids drift apart.
  EXPECT_EQ(dialog.m_jobId, 4u);
}

TEST_F(JobDialog, TypedBackslashesMatchThemselvesWhileWildcardsStayWildcards) {
  // Four backslashes in the C++ literal are two in the SQL text and one in the stored name. The
  // second job has an X in the same place, so only a wildcard can match both.
  db.Run(
      "INSERT INTO Jobs VALUES (6,'K0000006','Back\\\\Slash',2,NULL,NULL,1),"
      "(7,'K0000007','BackXSlash',2,NULL,NULL,1)");
  CSqlLastOpen::Season = 2;
  CSqlLastOpen::Workspace = CSqlLastOpen::Account = 0;
  CSqlJobSelectDlg dialog(nullptr, u"Open job", u"", db.server, CSqlJobSelectDlg::ModeOpen);
  RunModal(dialog, [&] {
    // In a LIKE pattern a bare backslash escapes the character after it, so an unescaped "Back\S"
    // would look for "BackS" and find neither job. The underscore is left as a wildcard for one
    // character and finds both.
    const std::pair<const char16_t*, std::vector<std::u16string>> cases[] = {
        {u"Back\\", {u"Back\\Slash"}},
        {u"Back\\S", {u"Back\\Slash"}},
        {u"Back_S", {u"BackXSlash", u"Back\\Slash"}},
    };
    for (const auto& [typed, rows] : cases) {
      dialog.SetDlgItemText(IDC_JOB_NAME, typed);
      WaitForList(dialog);
      EXPECT_EQ(Rows(dialog), rows) << QString::fromStdU16String(typed).toStdString();
    }
    dialog.SendMessage(WM_COMMAND, IDCANCEL);
  });
}

TEST_F(JobDialog, CreateModeAsksAboutExistingNamesAndAuxiliaryFiles) {
  velmora::test::TempDir aux;
  const std::string folder = aux.path().string();
  db.Run("INSERT INTO Paths VALUES (0,'" + folder + "',0,NULL,NULL,NULL,NULL)");
  // The dialog is later given just "Taken", so this file is found only if the extension is added
  // to the name before the folder is checked.
  velmora::test::WriteFileBytes(aux.path() / "Taken.auxiliary", "x");
  CSqlJobSelectDlg dialog(nullptr, u"New job", u"", db.server, CSqlJobSelectDlg::ModeCreate);
  dialog.m_setupLabel = u"Paths and scopes";
  int setups = 0;
  // The action runs while the dialog stays open, and the counter shows that one press calls it
  // once. The open-mode test sets neither label nor action and expects the button hidden.
  dialog.m_setupAction = [&](CSqlJobSelectDlg&) { ++setups; };
  const INT_PTR result = RunModal(dialog, [&] {
    WaitForList(dialog);
    EXPECT_TRUE(dialog.GetDlgItem(IDC_JOB_SETUP)->IsWindowVisible());
    dialog.SendMessage(WM_COMMAND, IDC_JOB_SETUP);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(Selected(dialog, IDC_JOB_SEASON), CString(u"2026"));
    EXPECT_EQ(Selected(dialog, IDC_JOB_SUBSAMPLE), CString(u"Half"));
    EXPECT_EQ(Selected(dialog, IDC_JOB_OFFER), CString(u"Premium"));
    EXPECT_EQ(Selected(dialog, IDC_JOB_AUX_PATH), CString(folder.c_str()));
    EXPECT_FALSE(Enabled(dialog, IDOK));  // no name yet
    EXPECT_FALSE(Enabled(dialog, IDC_JOB_AUX_FILENAME));

    dialog.CheckDlgButton(IDC_JOB_AUXILIARY, BST_CHECKED);
    // Checking the button from code changes its state but reports no click, so the click is sent
    // as well to let the dialog react to it.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_JOB_AUXILIARY, BN_CLICKED));
    dialog.SetDlgItemText(IDC_JOB_NAME, u"Spring Next");
    WaitForList(dialog);
    // Existing jobs are listed greyed while a new one is named.
    EXPECT_EQ(Rows(dialog), (std::vector<std::u16string>{u"Spring Next"}));
    EXPECT_TRUE(dialog.GetList().IsGreyed(0));
    EXPECT_EQ(dialog.GetList().GetItemValue(0)->vt, VT_UINT);
    // With the auxiliary box checked, the job name is carried over as the file name. Emptying the
    // file name then disables OK although a job name is present.
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_JOB_AUX_FILENAME), CString(u"Spring Next"));
    EXPECT_TRUE(Enabled(dialog, IDOK));
    dialog.SetDlgItemText(IDC_JOB_AUX_FILENAME, u"");
    EXPECT_FALSE(Enabled(dialog, IDOK));
    dialog.SetDlgItemText(IDC_JOB_AUX_FILENAME, u"Taken");

    // An existing name: No keeps the dialog open.
    dialog.SendMessage(WM_COMMAND, IDOK);
    ASSERT_EQ(dialogs.texts.size(), 1u);
    // A result of 0 from rfind with start position 0 means that the text begins with this
    // sentence; whatever follows it is left open.
    EXPECT_EQ(dialogs.texts[0].rfind(u"A job with this name already exists.", 0), 0u);
    EXPECT_NE(dialog.m_hWnd, nullptr);
    // A new name whose auxiliary file exists: No keeps it open, Yes goes on.
    dialog.SetDlgItemText(IDC_JOB_NAME, u"Autumn");
    WaitForList(dialog);
    // Entered again after the job name, because a change of the job name can be copied into this
    // field, as seen above.
    dialog.SetDlgItemText(IDC_JOB_AUX_FILENAME, u"Taken");
    dialog.SendMessage(WM_COMMAND, IDOK);
    // The count goes from one to two: 'Autumn' is not taken, so this attempt asks about the file
    // alone.
    ASSERT_EQ(dialogs.texts.size(), 2u);
    EXPECT_EQ(dialogs.texts[1].rfind(u"An auxiliary file with this path/name already exists.", 0), 0u);
    EXPECT_NE(dialog.m_hWnd, nullptr);
    // Scripts Yes for the one question that the next attempt raises, which lets the dialog close
    // with the existing file name.
    dialogs.answers = {IDYES};
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  ASSERT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_jobName, CString(u"Autumn"));
  EXPECT_EQ(dialog.m_seasonId, 2);
  // No workspace is flagged as default, so the box stayed on its top entry, which is returned as
  // 0.
  EXPECT_EQ(dialog.m_workspaceId, 0);
  EXPECT_EQ(dialog.m_subSampleId, 2);
  EXPECT_EQ(dialog.m_offerId, 2);
  EXPECT_EQ(dialog.m_auxiliary, 1);
  EXPECT_EQ(dialog.m_auxiliaryName, CString(u"Taken"));
  EXPECT_EQ(dialog.m_auxiliaryPath, CString(folder.c_str()));
}

// A name of only blanks, or longer than the job table takes, is refused with a word of why and
// the dialog stays open on the name.
TEST_F(JobDialog, CreateModeRefusesBlankAndTooLongNames) {
  CSqlJobSelectDlg dialog(nullptr, u"New job", u"", db.server, CSqlJobSelectDlg::ModeCreate);
  const INT_PTR result = RunModal(dialog, [&] {
    WaitForList(dialog);
    // The second name is one character over the limit of 255; the same length minus one is
    // accepted further down.
    const struct {
      std::u16string name;
      std::u16string message;
    } refused[] = {
        {u"   ", u"Please enter a name for the job."},
        {std::u16string(256, u'x'), u"The job name is too long: at most 255 characters are allowed."}};
    for (const auto& c : refused) {
      dialog.SetDlgItemText(IDC_JOB_NAME, c.name.c_str());
      WaitForList(dialog);
      dialog.SendMessage(WM_COMMAND, IDOK);
      // Stops before back() is called on an empty vector, which would be undefined behaviour.
      ASSERT_FALSE(dialogs.texts.empty());
      EXPECT_EQ(dialogs.texts.back(), c.message);
      EXPECT_NE(dialog.m_hWnd, nullptr);
    }
    dialog.SetDlgItemText(IDC_JOB_NAME, std::u16string(255, u'y').c_str());
    WaitForList(dialog);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  ASSERT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_jobName.GetLength(), 255);
  // Still the two refusals, so the name of 255 characters went through without a message. The Name
  // column of this test database is only 64 wide, so the limit does not come from it.
  EXPECT_EQ(dialogs.texts.size(), 2u);
}

TEST_F(JobDialog, PropertiesModeKeepsUnmatchedBoxesUnselected) {
  // The ids include the retired season 3, workspace 1 and account 0. Only the workspace has an
  // entry to select; the other two must not silently fall back to another one.
  CSqlJobSelectDlg dialog(nullptr, u"File Properties", u"Summer", db.server, CSqlJobSelectDlg::ModeProperties,
                          CSqlJobSelectDlg::FlagFixedOffer, 4, 3, 1, 0, 7);
  const INT_PTR result = RunModal(dialog, [&] {
    WaitForList(dialog);
    EXPECT_EQ(Selected(dialog, IDC_JOB_WORKSPACE), CString(u"Main"));
    EXPECT_FALSE(Enabled(dialog, IDC_JOB_OFFER));
    // No paths here: the path box says so and is disabled.
    EXPECT_FALSE(Enabled(dialog, IDC_JOB_AUX_PATH));
    EXPECT_TRUE(Enabled(dialog, IDOK));
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  ASSERT_EQ(result, IDOK);
  // An unmatched box answers -1, which keeps "nothing selected" apart from the 0 of the top entry.
  EXPECT_EQ(dialog.m_seasonId, -1);  // the retired season is not listed
  EXPECT_EQ(dialog.m_workspaceId, 1);
  EXPECT_EQ(dialog.m_accountId, -1);
  EXPECT_EQ(dialog.m_jobName, CString(u"Summer"));
  // 'Summer' is the name of an existing job, yet confirming it here asks nothing, unlike in create
  // mode.
  EXPECT_TRUE(dialogs.texts.empty());
}

TEST_F(JobDialog, ChooseDatabaseJobAnswersThePathAndTheNewJobsProperties) {
  // ChooseDatabaseJob takes no server argument, so the test server is put into the global pointer
  // first. Both this and the installed dialog are taken back at the end, or they would reach into
  // later tests.
  GetServer() = db.server;
  InstallJobSelectionDialog();
  CSqlLastOpen::Season = CSqlLastOpen::Workspace = CSqlLastOpen::Account = 0;
  // Drives the dialog that the next call shows: types a name and confirms.
  auto answer = [](const char16_t* typed, std::function<void(CSqlJobSelectDlg&)> check = {}) {
    // ChooseDatabaseJob does not return until the dialog closes, so the input is queued beforehand
    // and runs once the dialog's event loop turns. The arguments are captured by value because
    // answer has returned by then.
    QTimer::singleShot(0, [typed, check] {
      auto* dialog = dynamic_cast<CSqlJobSelectDlg*>(CWnd::GetActiveWindow());
      ASSERT_NE(dialog, nullptr);
      if (check) check(*dialog);
      dialog->SetDlgItemText(IDC_JOB_NAME, typed);
      WaitForList(*dialog);
      dialog->SendMessage(WM_COMMAND, IDOK);
    });
  };

  CString path;
  answer(u"Spring Next");
  ASSERT_TRUE(CTheDocumentSQL::ChooseDatabaseJob(nullptr, u"Open job", false, path, nullptr));
  // An existing job is answered as "SQL:", its name and its key. The new job further down has no
  // key yet, so its path ends with the name.
  EXPECT_EQ(path, CString(u"SQL:Spring Next:K0000005"));

  CNewJobOptions properties;
  // Goes in with the call and disables the offer box. 'Premium' is then not reported although it
  // is the default offer.
  properties[u"NoOffer"] = _variant_t(true);
  // Emptied so that the path of the first call cannot pass for the answer of the second.
  path.Empty();
  answer(u"Winter", [](CSqlJobSelectDlg& dialog) {
    EXPECT_EQ(dialog.GetMode(), CSqlJobSelectDlg::ModeCreate);
    EXPECT_FALSE(dialog.GetDlgItem(IDC_JOB_OFFER)->IsWindowEnabled());
  });
  ASSERT_TRUE(CTheDocumentSQL::ChooseDatabaseJob(nullptr, u"New job", true, path, &properties));
  EXPECT_EQ(path, CString(u"SQL:Winter"));
  EXPECT_EQ(long(properties[u"Season"]), 2);
  EXPECT_EQ(long(properties[u"SubSample"]), 2);
  // The top entry of a scope box leaves its property out instead of storing 0. count is used for
  // the question because asking with [] could add the entry.
  EXPECT_EQ(properties.count(u"Workspace"), 0u);
  EXPECT_EQ(properties.count(u"Offer"), 0u);
  EXPECT_EQ(properties[u"AuxiliaryName"].vt, VT_BSTR);
  CTheDocumentSQL::SetJobSelectionDialog(nullptr);
  GetServer().reset();
}

}  // namespace
