// The find dialogs' statements against the job database that dbadmin makes, so that the dialogs
// and the schema cannot drift apart. The records live under random names in a job of their own.
#include <gtest/gtest.h>

#include "core/sql/mysql.h"
#include "core/sql/statementcache.h"
#include "dialogs/dialogs_resource.h"
#include "dialogs/sqlfinddlg.h"
#include "dialogstestenv.h"
#include "document/documentruntime.h"
#include "support/testsupport.h"

namespace {

// Inserts one job with a folder, a subject and an image straight into the real schema, then finds
// the subject by key and the image by name through the dialogs. The ids noted at insertion are
// compared with the ids the dialogs return. A random tag in the names and keys keeps the searches
// to these records, though other jobs may share the database.
std::string Utf8(const CString& s) { return CStringToUtf8(s); }

class FindDialogsOnTheSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    if (!velmora::test::TestMariaDb()) {
      if (velmora::test::ServicesRequired()) FAIL() << "VELMORA_TEST_MYSQL is not set";
      GTEST_SKIP() << "no test MariaDB server (run through scripts/test)";
    }
    server = ConnectToTestDatabase();
    ASSERT_TRUE(server);
    tag = Utf8(MakeRandomCode());
    server->Execute("INSERT INTO Jobs (JobKey,Name) VALUES ('" + tag + "','Find " + tag + "')");
    // LastInsertId belongs to the latest insert on this connection, so each id is read before the
    // next INSERT runs.
    job = std::to_string(server->LastInsertId());
    server->Execute("INSERT INTO Folders (JobID,Name) VALUES (" + job + ",'Class " + tag + "')");
    const std::string folder = std::to_string(server->LastInsertId());
    server->Execute("INSERT INTO Subjects (JobID,SubjectKey,FolderID) VALUES (" + job + ",'K" + tag + "'," +
                    folder + ")");
    subject = server->LastInsertId();
    server->Execute("INSERT INTO Images (JobID,ImageKey,Name) VALUES (" + job + ",'I" + tag + "','Pic" + tag +
                    ".jpg')");
    image = server->LastInsertId();
    cache = std::make_unique<CStatementCache>(server);
  }
  void TearDown() override {
    // The job's records go with it.
    if (server && !job.empty()) server->Execute("DELETE FROM Jobs WHERE JobID=" + job);
  }
  static void Type(CSqlFindDlg& dialog, UINT id, const CString& text) {
    dialog.SetDlgItemText((int)id, text.GetString());
    ASSERT_TRUE(ProcessUntil([&] { return !dialog.IsSearching(); }));
  }

  std::shared_ptr<sql::MySql> server;
  std::unique_ptr<CStatementCache> cache;
  std::string tag, job;
  int64_t subject = 0, image = 0;
};

TEST_F(FindDialogsOnTheSchema, SubjectsByKeyAndImagesByName) {
  {
    CSqlFindItemDlg dialog(nullptr, *cache);
    RunModal(dialog, [&] {
      Type(dialog, IDC_FIND_ITEM_KEY, CString(("K" + tag).c_str()));
      const std::vector<std::u16string> rows = PickListRows(dialog.GetList());
      ASSERT_EQ(rows.size(), 1u);
      // The folder's name in the row shows that the subject was joined to its folder. It is
      // searched for as a part, so the rest of the row's layout does not matter here.
      EXPECT_NE(rows[0].find(u"Class " + CString(tag.c_str()).GetStdString()), std::u16string::npos);
      dialog.SendMessage(WM_COMMAND, IDOK);
    });
    EXPECT_EQ(dialog.GetChosenId().ToInt(), subject);
  }
  CSqlFindImageDlg dialog(nullptr, *cache);
  RunModal(dialog, [&] {
    Type(dialog, IDC_FIND_IMAGE_NAME, CString(("Pic" + tag).c_str()));
    // The only match is selected by itself, so OK can follow at once.
    ASSERT_EQ(dialog.GetList().GetCount(), 1);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(dialog.GetChosenId().ToInt(), image);
}

}  // namespace
