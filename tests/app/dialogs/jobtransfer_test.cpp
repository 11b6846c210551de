// Database jobs written into job files and made again from them, through the File menu's export,
// delete, import and new-from-job-file commands against the test server. Every test makes its
// own jobs under random names.
#include "document/jobtransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "controls/recentfilelist.h"
#include "core/sql/mysql.h"
#include "dialogs/dialogs_resource.h"
#include "dialogs/jobfiledialog.h"
#include "dialogstestenv.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/thedocumentsql.h"
#include "jobcommandsprobe.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kBackupFailed[] =
    u"The job could not be saved to the backup file, so it has not been deleted.";

std::string Utf8(const CString& s) { return CStringToUtf8(s); }

struct JobTransfer : ::testing::Test {
  void SetUp() override {
    EnsureApp();
    if (!velmora::test::TestMariaDb()) {
      if (velmora::test::ServicesRequired()) FAIL() << "VELMORA_TEST_MYSQL is not set";
      GTEST_SKIP() << "no test MariaDB server (run through scripts/test)";
    }
    server = ConnectToTestDatabase();
    ASSERT_TRUE(server);
    GetServer() = server;
    CTheDocumentSQL::InstallFactory();
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    WriteProfileInt(u"Settings", u"FileOnNew", 0);
    WriteProfileInt(u"Settings", u"JobTypes", 0);
    AfxGetApp()->m_pRecentFileList = std::make_unique<CMyRecentFileList>();
    CJobCommands::SetChooseDatabaseJob([this](CWnd*, const CString&, bool, CString& path, CNewJobOptions*) {
      path = CString(u"SQL:") + jobName;
      return true;
    });
    CFileExportToOpenDlg::s_includeImages = 1;
    CFileOpenForSQLDlg::s_independentJob = 0;
  }
  void TearDown() override {
    if (document) document->CloseDocument();
    if (server) {
      for (const std::string& key : keys) Run("DELETE FROM Jobs WHERE JobKey='" + key + "'");
    }
    CJobCommands::SetChooseDatabaseJob(nullptr);
    CTheDocument::SetSqlFactory(nullptr);
    GetServer().reset();
  }

  void Run(const std::string& statement) { server->Execute(statement); }
  std::string Scalar(const std::string& query) {
    sql::Value value;
    server->Execute(query)->GetScalar(value);
    return value.IsNull() ? std::string("NULL") : Utf8(value.ToString());
  }
  CTheDocumentSQL& Database() { return dynamic_cast<CTheDocumentSQL&>(*document->GetImpl()); }
  std::string JobId() { return std::to_string(Database().GetJobID()); }
  std::string JobKey() { return Utf8(Database().GetJobKey()); }
  void Track() { keys.insert(JobKey()); }

  // A database job with two folders, three subjects (one without a folder), a family and
  // individual and group images.
  void MakeJob() {
    jobName = CString(u"Transfer ") + MakeRandomCode();
    Command(commands, ID_FILE_NEW_SQL);
    ASSERT_TRUE(document->IsOpen());
    ASSERT_EQ(document->GetDocumentType(), DOCUMENT_TYPE_SQL);
    Track();
    const std::string id = JobId(), tag = Utf8(MakeRandomCode());
    Run("INSERT INTO Folders (JobID,Name) VALUES (" + id + ",'Class 1A')," + "(" + id + ",'Class 2B')");
    const std::string first = Scalar("SELECT MIN(FolderID) FROM Folders WHERE JobID=" + id);
    const std::string second = Scalar("SELECT MAX(FolderID) FROM Folders WHERE JobID=" + id);
    Run("INSERT INTO Subjects (JobID,SubjectKey,FolderID) VALUES (" + id + ",'S1" + tag + "'," + first +
        "),(" + id + ",'S2" + tag + "'," + second + "),(" + id + ",'S3" + tag + "',NULL)");
    Run("INSERT INTO Families (JobID) VALUES (" + id + ")");
    // As an import stores images: the folder, the file name and its title as the name.
    Run("INSERT INTO Images (JobID,ImageKey,Type,Path,Filename,Name) VALUES (" + id + ",'I1" + tag +
        "',-2,'/photos/a','0001.jpg','0001'),(" + id + ",'I2" + tag +
        "',-2,'/photos/a','0002.jpg','0002'),(" + id + ",'G1" + tag +
        "',-1,'/photos/group','class.jpg','class')");
  }

  // Each row of the query as its columns joined with '|'.
  void Collect(const std::string& query, std::multiset<std::string>& rows) {
    auto result = server->Execute(query);
    while (result->Next()) {
      std::string row;
      for (int c = 0; c < result->ColumnCount(); ++c) row += Utf8(result->GetText(c)) + "|";
      rows.insert(row);
    }
  }
  // The job's records, with links by name and every database identifier left out.
  std::multiset<std::string> Records(const std::string& jobId) {
    std::multiset<std::string> rows;
    auto add = [&](const std::string& query) { Collect(query, rows); };
    add("SELECT 'folder',Name FROM Folders WHERE JobID=" + jobId);
    add("SELECT 'subject',s.SubjectKey,f.Name FROM Subjects s LEFT JOIN Folders f ON f.FolderID=s.FolderID "
        "WHERE s.JobID=" +
        jobId);
    add("SELECT 'family' FROM Families WHERE JobID=" + jobId);
    add("SELECT 'image',ImageKey,Type,Path,Filename,Name FROM Images WHERE JobID=" + jobId);
    return rows;
  }
  // The same without the record keys, for a copy that has keys of its own.
  std::multiset<std::string> Shapes(const std::string& jobId) {
    std::multiset<std::string> rows;
    auto add = [&](const std::string& query) { Collect(query, rows); };
    add("SELECT 'subject',f.Name FROM Subjects s LEFT JOIN Folders f ON f.FolderID=s.FolderID WHERE "
        "s.JobID=" +
        jobId);
    add("SELECT 'image',Type,Path,Filename,Name FROM Images WHERE JobID=" + jobId);
    return rows;
  }

  std::shared_ptr<sql::MySql> server;
  std::unique_ptr<CTheDocument> document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_VOJ);
  RecordingCommands commands{*document};
  ScriptedDialogs dialogs;
  velmora::test::TempDir dir;
  CString jobName;
  std::set<std::string> keys;
};

TEST_F(JobTransfer, DeleteWritesACheckedBackupThatImportMakesTheSameJobFrom) {
  MakeJob();
  const std::string original = JobId(), key = JobKey();
  const CStringA gid = Database().GetJobGID();
  const auto records = Records(original);
  ASSERT_EQ(records.size(), 9u);
  CDetailFields grades;
  CDetailField grade;
  grade.ID = u"{5B0D8E0A-1C2B-4C3D-9E4F-50617283A4B5}";
  grade.Name = u"Grade";
  grades.Add(grade);
  Database().SetSubjectFieldSet(grades);

  // No backup, no delete: the folder of the backup does not exist.
  dialogs.answers = {IDYES};
  dialogs.files.push_back((dir.path() / "missing" / "backup.voj").u16string());
  Command(commands, ID_FILE_DELETE_JOB);
  ASSERT_EQ(dialogs.texts.size(), 2u);
  EXPECT_EQ(dialogs.texts[1], kBackupFailed);
  EXPECT_TRUE(document->IsOpen());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jobs WHERE JobID=" + original), "1");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));

  // What a job file cannot hold would go with the job, so it is not deleted either. (Orders,
  // pre-orders and the subjects' details travel in the backup.)
  const std::pair<std::string, std::string> unheld[] = {
      // A name the path no longer gives.
      {"UPDATE Images SET Name='Class photo' WHERE Type=-1 AND JobID=" + original,
       "UPDATE Images SET Name='class' WHERE Type=-1 AND JobID=" + original},
  };
  for (const auto& [add, remove] : unheld) {
    SCOPED_TRACE(add);
    Run(add);
    dialogs.answers = {IDYES};
    dialogs.files.push_back((dir.path() / "unheld.voj").u16string());
    Command(commands, ID_FILE_DELETE_JOB);
    EXPECT_EQ(dialogs.texts.back(), kBackupFailed);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jobs WHERE JobID=" + original), "1");
    EXPECT_FALSE(fs::exists(dir.path() / "unheld.voj"));
    Run(remove);
  }

  dialogs.texts.clear();
  dialogs.answers = {IDYES};
  const fs::path backup = dir.path() / "backup.voj";
  dialogs.files.push_back(backup.u16string());
  Command(commands, ID_FILE_DELETE_JOB);
  EXPECT_EQ(dialogs.texts.size(), 1u);  // the confirmation only
  EXPECT_FALSE(document->IsOpen());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jobs WHERE JobID=" + original), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Subjects WHERE JobID=" + original), "0");

  // The backup opens as a job file and holds the job.
  const CJobRecordCounts held = CJobTransfer::CountJobFileRecords(U(backup));
  EXPECT_EQ(held, (CJobRecordCounts{2, 3, 1, 3, 0}));
  {
    CTheDocumentVOJ file(nullptr);
    ASSERT_TRUE(file.OpenDocument(U(backup), 2 | 4));
    EXPECT_EQ(Utf8(file.GetJobKey()), key);
    EXPECT_EQ(file.GetJobGID(), gid);
    EXPECT_TRUE(file.details.fields[CDetailsSettings::FIELDS_SUBJECTS].HasField(u"Grade"));
    // Subjects keep their folders in the file's own links.
    int linked = 0;
    for (const CItemRecord& subject : file.subjects.GetRecords())
      if (!file.subjectHome.GetLink(subject.ID).IsEmpty()) ++linked;
    EXPECT_EQ(linked, 2);
  }
  // No temporary file is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);

  // The job is gone, so the import gives it back its key, identifier and record keys.
  dialogs.files.push_back(backup.u16string());
  Command(commands, ID_FILE_IMPORT_VOJ);
  ASSERT_TRUE(document->IsOpen());
  ASSERT_EQ(document->GetDocumentType(), DOCUMENT_TYPE_SQL);
  Track();
  EXPECT_EQ(JobKey(), key);
  EXPECT_EQ(Database().GetJobGID(), gid);
  EXPECT_EQ(document->GetJobName(), CString(u"backup"));
  EXPECT_EQ(commands.titles.back(), CString(u" - backup"));
  EXPECT_EQ(Records(JobId()), records);

  // As an independent job the same file gives a job with keys of its own.
  const std::string imported = JobId();
  CFileOpenForSQLDlg::s_independentJob = 1;
  dialogs.files.push_back(backup.u16string());
  Command(commands, ID_FILE_NEW_FROM_VOJ);
  ASSERT_TRUE(document->IsOpen());
  Track();
  EXPECT_NE(JobId(), imported);
  EXPECT_NE(JobKey(), key);
  EXPECT_NE(Database().GetJobGID(), gid);
  EXPECT_EQ(Shapes(JobId()), Shapes(imported));
  EXPECT_EQ(
      Scalar("SELECT COUNT(*) FROM Subjects s JOIN Subjects t ON s.SubjectKey=t.SubjectKey WHERE s.JobID=" +
             JobId() + " AND t.JobID=" + imported),
      "0");
}

TEST_F(JobTransfer, ExportFollowsTheImageChoiceAndNeverLeavesAHalfFile) {
  MakeJob();
  const std::string id = JobId(), key = JobKey();

  // Without images the file holds everything else.
  CFileExportToOpenDlg::s_includeImages = 0;
  const fs::path plain = dir.path() / "plain.voj";
  dialogs.files.push_back(plain.u16string());
  Command(commands, ID_FILE_EXPORT_VOJ);
  EXPECT_TRUE(dialogs.texts.empty());
  EXPECT_EQ(CJobTransfer::CountJobFileRecords(U(plain)), (CJobRecordCounts{2, 3, 1, 0, 0}));
  EXPECT_TRUE(CJobTransfer::CheckJobFile(Database(), U(plain), false));
  EXPECT_FALSE(CJobTransfer::CheckJobFile(Database(), U(plain), true));
  // The database job stays open and untouched.
  EXPECT_TRUE(document->IsOpen());
  EXPECT_EQ(JobKey(), key);

  // An export over an existing file replaces it whole.
  CFileExportToOpenDlg::s_includeImages = 1;
  dialogs.files.push_back(plain.u16string());
  Command(commands, ID_FILE_EXPORT_VOJ);
  EXPECT_EQ(CJobTransfer::CountJobFileRecords(U(plain)).images, 3);

  // A failed export keeps the file that was there and leaves nothing beside it.
  const fs::path kept = dir.path() / "kept.voj";
  velmora::test::WriteFileBytes(kept, "an earlier file");
  // 22 characters that are no base64 text of 16 bytes.
  Run("UPDATE Jobs SET JobGID='!!!!!!!!!!!!!!" + key + "' WHERE JobID=" + id);
  dialogs.files.push_back(kept.u16string());
  Command(commands, ID_FILE_EXPORT_VOJ);
  EXPECT_EQ(dialogs.texts.size(), 1u);  // the failure's report
  EXPECT_EQ(velmora::test::ReadFileBytes(kept), "an earlier file");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"kept.voj", "plain.voj"}));
  // Nor is the job deleted on such a backup.
  dialogs.texts.clear();
  dialogs.answers = {IDYES};
  dialogs.files.push_back((dir.path() / "backup.voj").u16string());
  Command(commands, ID_FILE_DELETE_JOB);
  ASSERT_EQ(dialogs.texts.size(), 2u);
  EXPECT_EQ(dialogs.texts[1], kBackupFailed);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jobs WHERE JobID=" + id), "1");
  EXPECT_FALSE(fs::exists(dir.path() / "backup.voj"));
}

// A job file is the job's own only when both its key and its global identifier are the job's: a
// file of another job that shares one of them is not taken for a backup of this one.
TEST_F(JobTransfer, AFileIsTheJobsOnlyWithBothItsKeyAndItsIdentifier) {
  MakeJob();
  const std::string id = JobId(), key = JobKey(), gid = Database().GetJobGID().GetString();
  CFileExportToOpenDlg::s_includeImages = 0;
  const fs::path file = dir.path() / "job.voj";
  dialogs.files.push_back(file.u16string());
  Command(commands, ID_FILE_EXPORT_VOJ);
  auto identity = [&](const std::string& jobKey, const std::string& jobGid) {
    keys.insert(jobKey);
    Run("UPDATE Jobs SET JobKey='" + jobKey + "',JobGID='" + jobGid + "' WHERE JobID=" + id);
    ASSERT_TRUE(Database().OpenJobById(std::stoi(id), 0));
  };
  ASSERT_TRUE(CJobTransfer::CheckJobFile(Database(), U(file), false));
  const std::string otherGid = (gid[0] == 'A' ? "B" : "A") + gid.substr(1);
  for (const auto& [jobKey, jobGid] : {std::pair{Utf8(MakeRandomCode()), gid}, std::pair{key, otherGid}}) {
    SCOPED_TRACE(jobKey + " " + jobGid);
    identity(jobKey, jobGid);
    EXPECT_FALSE(CJobTransfer::CheckJobFile(Database(), U(file), false));
  }
  identity(key, gid);
  EXPECT_TRUE(CJobTransfer::CheckJobFile(Database(), U(file), false));
}

TEST_F(JobTransfer, AnImportThatFailsLeavesNoJobBehind) {
  // A job file whose subject key the database cannot hold: the records fail after the job row
  // was made.
  const CString key = MakeRandomCode();
  const fs::path file = dir.path() / ("Transfer " + Utf8(key) + ".voj");
  keys.insert(Utf8(key));
  {
    CTheDocumentVOJ maker(nullptr);
    CNewJobOptions properties;
    properties[u"FileKey"] = _variant_t(key.GetString());
    ASSERT_TRUE(maker.NewDocument(U(file).GetString(), 0, properties, false));
    CFolderRecord folder;
    folder.ID = u"1";
    folder.Name = u"Class 1A";
    maker.folders.Insert(folder);
    CItemRecord subject;
    subject.ID = u"1";
    subject.Key = u"a subject key far longer than the database keeps";
    maker.subjects.Insert(subject);
    maker.SetModified();
    ASSERT_TRUE(maker.SaveDocument());
    maker.CloseDocument();
  }
  const fs::path broken = dir.path() / ("Broken " + Utf8(key) + ".voj");
  velmora::test::WriteFileBytes(broken, "not a job file");

  for (const fs::path& path : {file, broken}) {
    SCOPED_TRACE(path.filename().string());
    dialogs.texts.clear();
    dialogs.files.push_back(path.u16string());
    Command(commands, ID_FILE_IMPORT_VOJ);
    EXPECT_EQ(dialogs.texts.size(), 1u);  // the failure's report
    EXPECT_FALSE(document->IsOpen());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jobs WHERE Name='" + path.stem().string() + "'"), "0");
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jobs WHERE JobKey='" + Utf8(key) + "'"), "0");
}

}  // namespace
