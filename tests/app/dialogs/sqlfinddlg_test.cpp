// The find dialogs against a real job database: listed rows, their order and texts, the
// enabled OK button, and search texts that hold quotes and LIKE pattern characters.
#include "dialogs/sqlfinddlg.h"

#include <gtest/gtest.h>

#include "core/sql/statementcache.h"
#include "dialogs/dialogs_resource.h"
#include "dialogstestenv.h"
#include "support/testsupport.h"

namespace {

// Drives the image and subject find dialogs against small tables in a private database. Setting an
// edit's text starts a search whose rows arrive later, so the tests wait for it to end before they
// read the list or the OK button. The tests close the dialog from inside its modal run and read
// the chosen id afterwards. The tables are filled before the statement cache is made on the same
// connection.
class FindDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    if (!db.server) {
      if (velmora::test::ServicesRequired()) FAIL() << "VELMORA_TEST_MYSQL is not set";
      GTEST_SKIP() << "no test MariaDB server (run through scripts/test)";
    }
    db.Run("CREATE TABLE Jobs (JobID INT PRIMARY KEY, Name VARCHAR(64), IsActive TINYINT)");
    db.Run("CREATE TABLE Folders (FolderID INT PRIMARY KEY, Name VARCHAR(64))");
    db.Run("CREATE TABLE Images (ImageID INT PRIMARY KEY, JobID INT, Name VARCHAR(64), ID VARCHAR(64))");
    db.Run(
        "CREATE TABLE Subjects (SubjectID INT PRIMARY KEY, JobID INT, FolderID INT, SubjectKey VARCHAR(22))");
    // The doubled backtick makes a column whose name really contains one, so a statement that
    // places the field name without quoting it properly fails.
    db.Run(
        "CREATE TABLE SubjectDetails (SubjectID INT PRIMARY KEY, `Last``Name` VARCHAR(64), `First Name` "
        "VARCHAR(64), `Student ID` VARCHAR(64))");
    db.Run(
        "CREATE TABLE Fields (Name VARCHAR(64), SeasonID INT, WorkspaceID INT, AccountID INT, JobID INT, "
        "Type "
        "INT, SPECIAL INT)");
    // Job 2 is inactive; its images and subjects match several of the searches and must stay out
    // of the results.
    db.Run("INSERT INTO Jobs VALUES (1,'Spring',1),(2,'Old',0)");
    db.Run("INSERT INTO Folders VALUES (1,'Class 1A'),(2,'Class 2B')");
    // SmiXth.jpg stands beside the names with % and _ because it would match too if those
    // characters acted as wildcards. The four backslashes are two in the statement and one in the
    // stored name.
    db.Run(
        "INSERT INTO Images VALUES (1,1,'Smith_01.jpg','A1'),(2,1,'Smi%th.jpg','A2'),(3,1,'Smi_th.jpg','B1'),"
        "(4,1,'O''Brien.jpg','B2'),(5,2,'Smith_old.jpg','A3'),(6,1,'SmiXth.jpg','C1'),(7,1,'Back\\\\slash."
        "jpg','C2'),"
        "(8,1,'BackXslash.jpg','C3')");
    // Subject 4 has no key, so key searches pass it over and its row ends without one.
    db.Run("INSERT INTO Subjects VALUES (1,1,1,'K1'),(2,1,1,'K2'),(3,2,2,'K3'),(4,1,2,NULL)");
    db.Run(
        "INSERT INTO SubjectDetails VALUES (1,'Smith','Anna','S100'),(2,'Smithers','Bob','S200'),"
        "(3,'Smith','Old','S300'),(4,'O''Neil','Cara','S400')");
    cache = std::make_unique<CStatementCache>(db.server);
  }

  // Kept out of SetUp so that a test can also run with no detail fields. Elsewhere ends in the
  // same 3 as Last`Name but has a SeasonID, and the dialog must not take it for the last name.
  void AddFields() {
    db.Run(
        "INSERT INTO Fields VALUES ('Student "
        "ID',NULL,NULL,NULL,NULL,0,6),('Last`Name',NULL,NULL,NULL,NULL,0,3),"
        "('First Name',NULL,NULL,NULL,NULL,0,2),('Elsewhere',1,NULL,NULL,NULL,0,3)");
  }

  // Types into an edit and waits until every row has arrived.
  static void Type(CSqlFindDlg& dialog, UINT id, const char16_t* text) {
    dialog.SetDlgItemText((int)id, text);
    ASSERT_TRUE(ProcessUntil([&] { return !dialog.IsSearching(); }));
  }
  static std::vector<std::u16string> Rows(CSqlFindDlg& dialog) { return PickListRows(dialog.GetList()); }
  static void DoubleClick(CSqlFindDlg& dialog, int row) { DoubleClickRow(dialog.GetList(), row); }
  static bool OkEnabled(CDialog& dialog) { return dialog.GetDlgItem(IDOK)->IsWindowEnabled(); }

  PrivateDatabase db;
  std::unique_ptr<CStatementCache> cache;
};

TEST_F(FindDialogs, ImageSearchTakesTypedTextLiterally) {
  struct Case {
    const char16_t* typed;
    std::vector<std::u16string> rows;
  };
  // The first case also fixes the order: by name without regard to case. In plain byte order
  // Smith_01.jpg would come last, since a small i sorts after both X and the underscore. The text
  // with OR must find nothing; placed raw in the statement, its quote would end the string and the
  // condition would hold for every row.
  const Case cases[] = {
      {u"Smi",
       {u"Smi%th.jpg, Spring", u"Smith_01.jpg, Spring", u"SmiXth.jpg, Spring", u"Smi_th.jpg, Spring"}},
      {u"Smi%", {u"Smi%th.jpg, Spring"}},
      {u"Smi_", {u"Smi_th.jpg, Spring"}},
      {u"O'B", {u"O'Brien.jpg, Spring"}},
      {u"Back\\", {u"Back\\slash.jpg, Spring"}},
      {u"x' OR '1'='1", {}},
      {u"Smith_o", {}},  // only in an inactive job
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.typed).toStdString());
    CSqlFindImageDlg dialog(nullptr, *cache);
    const INT_PTR result = RunModal(dialog, [&] {
      Type(dialog, IDC_FIND_IMAGE_NAME, c.typed);
      EXPECT_EQ(Rows(dialog), c.rows);
      // A single match is selected by itself and can be confirmed at once. With several matches
      // the user has to pick one, and with none there is nothing to confirm.
      EXPECT_EQ(OkEnabled(dialog), c.rows.size() == 1);
      dialog.SendMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
  }
}

TEST_F(FindDialogs, SingleImageMatchIsSelectedAndConfirmedWithItsId) {
  CSqlFindImageDlg dialog(nullptr, *cache);
  const INT_PTR result = RunModal(dialog, [&] {
    Type(dialog, IDC_FIND_IMAGE_ID, u"A");
    EXPECT_EQ(dialog.GetList().GetCount(), 2);  // A3 belongs to an inactive job
    EXPECT_FALSE(OkEnabled(dialog));
    // A new text in the name clears the id and replaces the list.
    Type(dialog, IDC_FIND_IMAGE_NAME, u"O'");
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_FIND_IMAGE_ID), CString());
    EXPECT_EQ(dialog.GetList().GetCurSel(), 0);
    EXPECT_TRUE(OkEnabled(dialog));
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  // The id keeps the type of its INT column; 4 is the ImageID of O'Brien.jpg.
  EXPECT_EQ(dialog.GetChosenId().GetType(), sql::TypeInt32);
  EXPECT_EQ(dialog.GetChosenId().ToInt(), 4);
}

TEST_F(FindDialogs, SubjectSearchesListDetailsFolderJobAndKey) {
  // The field names must be in the table before the dialog looks them up.
  AddFields();
  CSqlFindItemDlg dialog(nullptr, *cache);
  const INT_PTR result = RunModal(dialog, [&] {
    EXPECT_EQ(dialog.m_lastNameField, CString(u"Last`Name"));
    EXPECT_EQ(dialog.m_idField, CString(u"Student ID"));
    EXPECT_FALSE(OkEnabled(dialog));
    // Matches subjects 1 and 2. Subject 3 is a Smith as well, but in the inactive job.
    Type(dialog, IDC_FIND_ITEM_NAME, u"Sm");
    EXPECT_EQ(Rows(dialog), (std::vector<std::u16string>{u"Smith, Anna, S100 (Class 1A) Spring  K1",
                                                         u"Smithers, Bob, S200 (Class 1A) Spring  K2"}));
    EXPECT_FALSE(OkEnabled(dialog));
    // The row starts with the field that was searched, so the id leads and the last name moves to
    // the end.
    Type(dialog, IDC_FIND_ITEM_ID, u"S4");
    EXPECT_EQ(dialog.GetDlgItemTextString(IDC_FIND_ITEM_NAME), CString());
    EXPECT_EQ(Rows(dialog), (std::vector<std::u16string>{u"S400, Cara, O'Neil (Class 2B) Spring"}));
    Type(dialog, IDC_FIND_ITEM_KEY, u"K");
    EXPECT_EQ(Rows(dialog), (std::vector<std::u16string>{u"K1: Smith, Anna, S100 (Class 1A) Spring",
                                                         u"K2: Smithers, Bob, S200 (Class 1A) Spring"}));
    // An empty text must clear the list. Its pattern would be a lone %, which matches every key.
    Type(dialog, IDC_FIND_ITEM_KEY, u"");
    EXPECT_EQ(dialog.GetList().GetCount(), 0);
    EXPECT_FALSE(OkEnabled(dialog));
    // A double click on the empty list confirms nothing.
    DoubleClick(dialog, 0);
    // Still modal means that the double click did not close the dialog.
    EXPECT_TRUE(dialog.IsModal());
    Type(dialog, IDC_FIND_ITEM_NAME, u"O'N");
    ASSERT_TRUE(OkEnabled(dialog));
    EXPECT_EQ(dialog.GetList().GetItemValue(0)->vt, VT_I4);
    // A double click on the row confirms it.
    DoubleClick(dialog, 0);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.GetChosenId().ToInt(), 4);
}

TEST_F(FindDialogs, WithoutDetailFieldsOnlyTheKeySearchIsUsable) {
  CSqlFindItemDlg dialog(nullptr, *cache);
  RunModal(dialog, [&] {
    EXPECT_FALSE(dialog.GetDlgItem(IDC_FIND_ITEM_NAME)->IsWindowEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(IDC_FIND_ITEM_ID)->IsWindowEnabled());
    Type(dialog, IDC_FIND_ITEM_KEY, u"K2");
    // The separators stay although there are no details to put between them.
    EXPECT_EQ(Rows(dialog), (std::vector<std::u16string>{u"K2: , ,  (Class 1A) Spring"}));
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(dialog.GetChosenId().ToInt(), 2);
}

TEST_F(FindDialogs, ArrowAndPageKeysInTheEditMoveTheListSelection) {
  // Makes Zed10 to Zed49 with the ids 100 to 139. Two digits in each name make the order by name
  // the order of the numbers, so row 39 has id 139.
  for (int i = 0; i < 40; ++i)
    db.Run("INSERT INTO Images VALUES (" + std::to_string(100 + i) + ",1,'Zed" + std::to_string(10 + i) +
           ".jpg','Z')");
  CSqlFindImageDlg dialog(nullptr, *cache);
  RunModal(dialog, [&] {
    Type(dialog, IDC_FIND_IMAGE_NAME, u"S");
    ASSERT_EQ(dialog.GetList().GetCount(), 4);
    // The key is handed straight to PreTranslateMessage, addressed to the edit as if the user were
    // typing there. A true result means the dialog used it up and the edit does not see it.
    MSG key{};
    key.hwnd = dialog.GetDlgItem(IDC_FIND_IMAGE_NAME)->GetSafeHwnd();
    key.message = WM_KEYDOWN;
    // Arrows move the selection; pages scroll the list and keep it.
    const std::pair<WPARAM, int> steps[] = {{VK_DOWN, 0}, {VK_DOWN, 1},  {VK_UP, 0},
                                            {VK_NEXT, 0}, {VK_PRIOR, 0}, {VK_UP, 0}};
    // The first Down starts from no selection and takes row 0; the last Up is already at the top
    // and stays there.
    for (const auto& [vk, expected] : steps) {
      key.wParam = vk;
      EXPECT_TRUE(dialog.PreTranslateMessage(&key));
      EXPECT_EQ(dialog.GetList().GetCurSel(), expected) << vk;
      EXPECT_TRUE(OkEnabled(dialog));
    }

    Type(dialog, IDC_FIND_IMAGE_NAME, u"Zed");
    ASSERT_EQ(dialog.GetList().GetCount(), 40);
    // The page size is taken from the list, so the expected positions follow whatever height it
    // has.
    const int page = dialog.GetList().GetVisibleRows();
    ASSERT_GT(page, 2);
    ASSERT_LT(page, 40);
    EXPECT_TRUE(dialog.GetList().IsScrollBarShown());
    EXPECT_FALSE(OkEnabled(dialog));
    // Each entry is key, selected row and top row. With a page of 10, Next scrolls by 9 to top row
    // 9 and selects nothing. Up without a selection takes the last row, 39, and scrolls to 30 to
    // show it. Prior goes back by 9 to 21 and keeps the selection. Down cannot go past row 39 but
    // brings it into view again, at 30.
    const std::tuple<WPARAM, int, int> moves[] = {{VK_NEXT, -1, page - 1},
                                                  {VK_UP, 39, 40 - page},
                                                  {VK_PRIOR, 39, 41 - 2 * page},
                                                  {VK_DOWN, 39, 40 - page}};
    for (const auto& [vk, selected, top] : moves) {
      key.wParam = vk;
      EXPECT_TRUE(dialog.PreTranslateMessage(&key));
      EXPECT_EQ(dialog.GetList().GetCurSel(), selected) << vk;
      EXPECT_EQ(dialog.GetList().GetTopIndex(), top) << vk;
      EXPECT_EQ(OkEnabled(dialog), selected >= 0) << vk;
    }
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(dialog.GetChosenId().ToInt(), 139);
}

TEST(FindDialogPattern, EscapesPatternCharacters) {
  // The percent sign, the underscore and the backslash each get a backslash in front. The quote
  // has no meaning in a pattern and passes unchanged, and the added % at the end makes it a prefix
  // search.
  EXPECT_EQ(MakeLikePrefixPattern(u"a%b_c\\d'e"), CString(u"a\\%b\\_c\\\\d'e%"));
  EXPECT_EQ(MakeLikePrefixPattern(u""), CString(u"%"));
}

}  // namespace
