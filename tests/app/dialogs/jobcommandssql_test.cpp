// The job commands on the job-database back end against the test server: a new database job
// from a job file, the enable rules, a delete that cannot write its backup, reopening and
// switching back to a job file.
#include <gtest/gtest.h>

#include "controls/recentfilelist.h"
#include "dialogs/dialogs_resource.h"
#include "dialogs/jobcommands.h"
#include "dialogstestenv.h"
#include "document/documentruntime.h"
#include "document/thedocumentsql.h"
#include "jobcommandsprobe.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// One database job is created, refused deletion, closed, reopened and swapped with a job file.
// Each step starts from the state the step before it left, so the commands cannot be reordered
// freely.
TEST(DatabaseJobCommands, NewDeleteRefusedOpenAndSwitchBack) {
  EnsureApp();
  VELMORA_REQUIRE_MARIADB(conn);
  ScriptedDialogs dialogs;
  ASSERT_TRUE(InitMySqlLibrary());
  auto wide = [](const std::string& s) { return CString(s.c_str()); };
  auto server = std::make_shared<sql::MySql>();
  ASSERT_TRUE(
      server->Connect(wide(conn.host), conn.port, wide(conn.user), wide(conn.password), wide(conn.database)));
  // The shared slot and the local pointer own the connection together. The slot is emptied at the
  // end so that the connection does not outlive the test through it.
  GetServer() = server;
  CTheDocumentSQL::InstallFactory();
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  // A fresh list makes entry 0 below the work of this test's own commands.
  AfxGetApp()->m_pRecentFileList = std::make_unique<CMyRecentFileList>();
  velmora::test::TempDir dir;

  // The random part keeps leftovers of other runs in the same database out of the count by name.
  const CString name = CString(u"Commands ") + MakeRandomCode();
  // Asks the Jobs table directly, so the checks do not rely on what the document believes about
  // itself.
  auto jobsNamed = [&] {
    std::unique_ptr<sql::PreparedStmt> statement =
        server->Prepare("SELECT COUNT(*) FROM Jobs WHERE Name=?", 1);
    statement->Bind(0, sql::Value(name));
    sql::Value count;
    statement->Execute()->GetScalar(count);
    return count.ToInt();
  };

  CTheDocument document(DOCUMENT_TYPE_VOJ);
  RecordingCommands commands(document);
  Command(commands, ID_FILE_NEW_VOJ);
  // Saving under a known path leaves a real job file behind, which the switch back from the
  // database job opens later.
  dialogs.files.push_back((dir.path() / "first.voj").u16string());
  Command(commands, ID_FILE_SAVE_AS);
  ASSERT_EQ(document.GetPathName(), U(dir.path() / "first.voj"));

  CString chosenPath = CString(u"SQL:") + name;
  // chosenPath is captured by reference, so assigning it later changes what the next job dialog
  // answers without installing a new function.
  CJobCommands::SetChooseDatabaseJob([&](CWnd*, const CString&, bool, CString& path, CNewJobOptions*) {
    path = chosenPath;
    return true;
  });
  Command(commands, ID_FILE_NEW_SQL);
  ASSERT_EQ(document.GetDocumentType(), DOCUMENT_TYPE_SQL);
  ASSERT_TRUE(document.IsOpen());
  EXPECT_EQ(jobsNamed(), 1);
  const CString jobPath = document.GetPathName();
  // Find returning 0 means the path starts with the chosen text plus another colon, so the stored
  // path is longer than the one asked for.
  EXPECT_EQ(jobPath.Find(CString(u"SQL:") + name + u":"), 0);
  EXPECT_EQ(commands.titles.back(), CString(u" - ") + name);
  ASSERT_FALSE(AfxGetApp()->m_pRecentFileList->operator[](0).IsEmpty());
  EXPECT_EQ((*AfxGetApp()->m_pRecentFileList)[0], jobPath);

  EXPECT_FALSE(Enabled(commands, ID_FILE_SAVE));
  EXPECT_FALSE(Enabled(commands, ID_FILE_CLOSE_COMPACT));
  EXPECT_TRUE(Enabled(commands, ID_FILE_CLOSE));
  EXPECT_TRUE(Enabled(commands, ID_FILE_DELETE_JOB));
  EXPECT_TRUE(Enabled(commands, ID_FILE_EXPORT_VOJ));

  // A backup that cannot be written: nothing is deleted.
  dialogs.answers = {IDYES};
  // The folder "missing" is not created, so writing the backup fails after the confirmation was
  // answered with Yes.
  dialogs.files.push_back((dir.path() / "missing" / "backup.voj").u16string());
  dialogs.texts.clear();
  Command(commands, ID_FILE_DELETE_JOB);
  EXPECT_EQ(jobsNamed(), 1);
  EXPECT_TRUE(document.IsOpen());
  // Text 0 is the confirmation question and text 1 the failure report; clearing the list
  // beforehand makes these indexes hold.
  ASSERT_EQ(dialogs.texts.size(), 2u);
  EXPECT_EQ(dialogs.texts[1], u"The job could not be saved to the backup file, so it has not been deleted.");

  Command(commands, ID_FILE_CLOSE);
  EXPECT_FALSE(document.IsOpen());
  EXPECT_EQ(commands.titles.back(), CString());

  chosenPath = jobPath;
  Command(commands, ID_FILE_OPEN_SQL);
  ASSERT_TRUE(document.IsOpen());
  EXPECT_EQ(document.GetJobName(), name);
  const size_t titles = commands.titles.size();
  Command(commands, ID_FILE_OPEN_SQL);  // already open: nothing happens
  EXPECT_EQ(commands.titles.size(), titles);

  // A job file from the list replaces the database back end; the database job comes back the same way.
  EXPECT_EQ(commands.OpenDocumentFile(U(dir.path() / "first.voj")), &document);
  EXPECT_EQ(document.GetDocumentType(), DOCUMENT_TYPE_VOJ);
  EXPECT_EQ(commands.OpenDocumentFile(jobPath), &document);
  EXPECT_EQ(document.GetDocumentType(), DOCUMENT_TYPE_SQL);
  EXPECT_EQ(document.GetJobName(), name);

  document.CloseDocument();
  std::unique_ptr<sql::PreparedStmt> cleanup = server->Prepare("DELETE FROM Jobs WHERE Name=?", 1);
  cleanup->Bind(0, sql::Value(name));
  cleanup->Execute();
  // The chooser refers to locals of this test, and it and the factory are static, so both are
  // removed before the test returns.
  CJobCommands::SetChooseDatabaseJob(nullptr);
  CTheDocument::SetSqlFactory(nullptr);
  GetServer().reset();
}

}  // namespace
