// The File menu's job commands on job files and on a stand-in database job: enable rules,
// prompts, the recent-file list, already-open jobs, and delete only after a checked backup.
#include "dialogs/jobcommands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "controls/recentfilelist.h"
#include "dialogs/dialogs_resource.h"
#include "dialogstestenv.h"
#include "document/documentvoj.h"
#include "jobcommandsprobe.h"
#include "registry/profile.h"
#include "storage/storage.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// A job file that answers as a database job, so the database commands can be driven without
// the server.
class StandInDatabaseJob : public CTheDocumentVOJ {
 public:
  using CTheDocumentVOJ::CTheDocumentVOJ;
  bool IsDatabaseJob() override { return true; }
  bool DeleteJob() override {
    ++deleted;
    return true;
  }
  static inline int deleted = 0;
};

struct JobCommands : ::testing::Test {
  void SetUp() override {
    EnsureApp();
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"JobTypes", 1));
    AfxGetApp()->m_pRecentFileList = std::make_unique<CMyRecentFileList>();
  }
  void TearDown() override {
    CTheDocument::SetSqlFactory(nullptr);
    CJobCommands::SetChooseDatabaseJob(nullptr);
  }
  static std::vector<CString> Recent() {
    std::vector<CString> names;
    CRecentFileList& list = *AfxGetApp()->m_pRecentFileList;
    for (int i = 0; i < list.GetSize(); ++i)
      if (!list[i].IsEmpty()) names.push_back(list[i]);
    return names;
  }
  velmora::test::TempDir dir;
  ScriptedDialogs dialogs;
};

TEST_F(JobCommands, JobFileLifecycleFollowsTheEnableRulesAndKeepsFourRecentFiles) {
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  RecordingCommands commands(document);
  int closings = 0;
  document.fileClosing.Connect([&] { ++closings; });

  for (int id : {ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_CLOSE_COMPACT, ID_FILE_EXPORT_VOJ,
                 ID_FILE_DELETE_JOB, 33002})
    EXPECT_FALSE(Enabled(commands, id)) << id;
  for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_NEW_VOJ, ID_FILE_OPEN_VOJ, ID_FILE_NEW_SQL,
                 ID_FILE_OPEN_SQL, ID_FILE_IMPORT_VOJ, ID_FILE_NEW_FROM_VOJ})
    EXPECT_TRUE(Enabled(commands, id)) << id;

  // "JobTypes" 1 prefers job files: the plain new command makes one without the job dialog.
  int chosen = 0;
  CJobCommands::SetChooseDatabaseJob([&](CWnd*, const CString&, bool, CString&, CNewJobOptions*) {
    ++chosen;
    return false;
  });
  Command(commands, ID_FILE_NEW);
  ASSERT_TRUE(document.IsOpen());
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(commands.titles.size(), 1u);
  for (int id : {ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_CLOSE_COMPACT, 33002, 35292})
    EXPECT_TRUE(Enabled(commands, id)) << id;
  EXPECT_FALSE(Enabled(commands, ID_FILE_EXPORT_VOJ));
  EXPECT_FALSE(Enabled(commands, ID_FILE_DELETE_JOB));

  std::vector<CString> saved;
  for (const char* name : {"a.voj", "b.voj", "c.voj", "d.voj", "e.voj"}) {
    dialogs.files.push_back((dir.path() / name).u16string());
    Command(commands, ID_FILE_SAVE_AS);
    ASSERT_TRUE(fs::exists(dir.path() / name)) << name;
    saved.push_back(U(dir.path() / name));
  }
  EXPECT_EQ(Recent(), (std::vector<CString>{saved[4], saved[3], saved[2], saved[1]}));
  EXPECT_EQ(commands.titles.back(), CString(u" - ") + document.GetTitle());

  // Opening the job file that is open already does nothing at all.
  const size_t titles = commands.titles.size();
  dialogs.files.push_back((dir.path() / "e.voj").u16string());
  Command(commands, ID_FILE_OPEN_VOJ);
  EXPECT_EQ(closings, 0);
  EXPECT_EQ(commands.titles.size(), titles);
  EXPECT_EQ(commands.OpenDocumentFile(saved[4]), &document);
  EXPECT_EQ(commands.titles.size(), titles);

  // A modified job and Cancel to the save question: nothing is closed.
  dynamic_cast<CTheDocumentVOJ&>(*document.GetImpl()).SetModified();
  dialogs.answers = {IDCANCEL};
  Command(commands, ID_FILE_CLOSE);
  EXPECT_TRUE(document.IsOpen());
  EXPECT_EQ(dialogs.texts.size(), 1u);
  EXPECT_EQ(commands.titles.size(), titles);

  // With "FileOnNew" on, close does not ask.
  WriteProfileInt(u"Settings", u"FileOnNew", 1);
  Command(commands, ID_FILE_CLOSE);
  EXPECT_FALSE(document.IsOpen());
  EXPECT_EQ(dialogs.texts.size(), 1u);
  EXPECT_EQ(commands.titles.back(), CString());

  // The recent-file list's entry opens a job and moves it to the top.
  EXPECT_EQ(commands.OpenDocumentFile(saved[1]), &document);
  EXPECT_EQ(document.GetPathName(), saved[1]);
  dialogs.files.push_back(saved[2].GetString());
  Command(commands, ID_FILE_OPEN_VOJ);
  EXPECT_EQ(document.GetPathName(), saved[2]);
  EXPECT_EQ(Recent().front(), saved[2]);
  Command(commands, ID_FILE_CLOSE_COMPACT);
  EXPECT_FALSE(document.IsOpen());
}

// A file that is no job file (text, a picture, nothing at all) is reported by name of what
// happened, and the job that was open stays open, through the menu and the recent-file entry.
TEST_F(JobCommands, AFailedOpenIsReportedAndKeepsTheOpenJob) {
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  RecordingCommands commands(document);
  Command(commands, ID_FILE_NEW_VOJ);
  ASSERT_TRUE(document.IsOpen());
  const CString job = document.GetImpl()->GetPathName();
  const std::u16string notAJob = u"Cannot open file. Error: The file is not a job file.";
  const std::pair<const char*, std::string> files[] = {
      {"broken.voj", "not a job file"},
      {"picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"empty.voj", ""},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const auto file = dir.path() / name;
    velmora::test::WriteFileBytes(file, bytes);
    dialogs.files.push_back(file.u16string());
    dialogs.texts.clear();
    const size_t titles = commands.titles.size();
    Command(commands, ID_FILE_OPEN_VOJ);
    EXPECT_TRUE(document.IsOpen());
    EXPECT_EQ(document.GetImpl()->GetPathName(), job);
    ASSERT_EQ(dialogs.texts.size(), 1u);  // the failure's report
    EXPECT_NE(dialogs.texts[0].find(notAJob), std::u16string::npos);
    EXPECT_EQ(commands.titles.size(), titles + 1);
    dialogs.texts.clear();
    EXPECT_EQ(commands.OpenDocumentFile(U(file)), nullptr);
    EXPECT_TRUE(document.IsOpen());
    ASSERT_EQ(dialogs.texts.size(), 1u);
    EXPECT_EQ(dialogs.texts[0].find(u"%1"), std::u16string::npos);
  }
  dialogs.texts.clear();
  EXPECT_EQ(commands.OpenDocumentFile(U(dir.path() / "missing.voj")), nullptr);
  EXPECT_TRUE(document.IsOpen());
  ASSERT_EQ(dialogs.texts.size(), 1u);
  EXPECT_EQ(dialogs.texts[0].find(u"%1"), std::u16string::npos);
}

// A job file that the operator may not write.
class ReadOnlyJobFile : public CTheDocumentVOJ {
 public:
  using CTheDocumentVOJ::CTheDocumentVOJ;
  bool IsReadOnly() override { return true; }
};

TEST_F(JobCommands, AReadOnlyJobFileOpensAndSaysSo) {
  {
    CTheDocument maker(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(maker.NewDocument(U(dir.path() / "locked.voj"), 0, CNewJobOptions(), true));
    ASSERT_TRUE(maker.SaveDocument());
    maker.CloseDocument();
  }
  const std::u16string notice =
      u"This file is read only. You can perform any function except import or edit images.\nAny changes that "
      u"you "
      u"make, however, cannot be saved.";
  CTheDocument document(DOCUMENT_TYPE_NONE);
  document.SetImpl(std::make_shared<ReadOnlyJobFile>(&document));
  RecordingCommands commands(document);
  dialogs.files.push_back((dir.path() / "locked.voj").u16string());
  Command(commands, ID_FILE_OPEN_VOJ);
  ASSERT_TRUE(document.IsOpen());
  ASSERT_EQ(dialogs.texts.size(), 1u);
  EXPECT_EQ(dialogs.texts[0], notice);
  document.CloseDocument();
  EXPECT_EQ(commands.OpenDocumentFile(U(dir.path() / "locked.voj")), &document);
  ASSERT_EQ(dialogs.texts.size(), 2u);
  EXPECT_EQ(dialogs.texts[1], notice);
}

TEST_F(JobCommands, DeleteNeedsConfirmationAndACheckedBackup) {
  // A saved job that the stand-in database job opens.
  {
    CTheDocument maker(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(maker.NewDocument(U(dir.path() / "job.voj"), 0, CNewJobOptions(), true));
    ASSERT_TRUE(maker.SaveDocument());
    maker.CloseDocument();
  }
  CTheDocument::SetSqlFactory([](CTheDocument* document, bool) -> std::shared_ptr<CTheDocumentImpl> {
    return std::make_shared<StandInDatabaseJob>(document);
  });
  CTheDocument document(DOCUMENT_TYPE_SQL);
  ASSERT_TRUE(document.GetImpl()->OpenDocument(U(dir.path() / "job.voj"), 0));
  RecordingCommands commands(document);
  EXPECT_TRUE(Enabled(commands, ID_FILE_DELETE_JOB));
  EXPECT_TRUE(Enabled(commands, ID_FILE_EXPORT_VOJ));
  EXPECT_FALSE(Enabled(commands, ID_FILE_SAVE));
  StandInDatabaseJob::deleted = 0;

  struct Case {
    const char* what;
    int confirm;
    std::optional<fs::path> backup;
    int fileDialogs;
    bool deleted;
  };
  const Case cases[] = {
      {"answered No", IDNO, std::nullopt, 0, false},
      {"backup cancelled", IDYES, std::nullopt, 1, false},
      {"backup cannot be written", IDYES, dir.path() / "no such folder" / "backup.voj", 1, false},
      {"backup written", IDYES, dir.path() / "backup.voj", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.fileTitles.clear();
    dialogs.answers = {c.confirm};
    if (c.fileDialogs)
      dialogs.files.push_back(c.backup ? std::optional(c.backup->u16string()) : std::nullopt);
    const int before = StandInDatabaseJob::deleted;
    dialogs.types.clear();
    Command(commands, ID_FILE_DELETE_JOB);
    // The question defaults to No: Enter alone deletes nothing.
    ASSERT_FALSE(dialogs.types.empty());
    EXPECT_TRUE(dialogs.types.front() & MB_DEFBUTTON2);
    EXPECT_EQ((int)dialogs.fileTitles.size(), c.fileDialogs);
    EXPECT_EQ(StandInDatabaseJob::deleted - before, c.deleted ? 1 : 0);
  }
  // The backup is a job file with its header.
  CComPtr<IStorage> root;
  ASSERT_EQ(StgOpenStorage(U(dir.path() / "backup.voj"), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr,
                           0, &root),
            S_OK);
  CComPtr<IStream> header;
  EXPECT_EQ(root->OpenStream(u"@Header", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &header), S_OK);
  EXPECT_EQ(dialogs.fileTitles.back(), u"VOJ backup file");
}

TEST_F(JobCommands, DatabaseCommandsStopWhenTheJobDialogIsCancelled) {
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  RecordingCommands commands(document);
  Command(commands, ID_FILE_NEW_VOJ);
  ASSERT_TRUE(document.IsOpen());
  std::vector<std::pair<CString, bool>> asked;
  CJobCommands::SetChooseDatabaseJob(
      [&](CWnd*, const CString& title, bool isNew, CString&, CNewJobOptions* props) {
        asked.emplace_back(title, isNew && props != nullptr);
        return false;
      });
  const size_t titles = commands.titles.size();
  Command(commands, ID_FILE_NEW_SQL);
  Command(commands, ID_FILE_OPEN_SQL);
  EXPECT_EQ(asked, (std::vector<std::pair<CString, bool>>{{u"New job", true}, {u"Open job", false}}));
  EXPECT_TRUE(document.IsOpen());
  EXPECT_EQ(document.GetDocumentType(), DOCUMENT_TYPE_VOJ);
  EXPECT_EQ(commands.titles.size(), titles);
}

}  // namespace

namespace {

// A new job made from a job file that cannot become a database job leaves the job that was open
// open, instead of leaving the operator without one.
TEST_F(JobCommands, AFailedNewJobFromAFileKeepsTheOpenJob) {
  {
    CTheDocument maker(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(maker.NewDocument(U(dir.path() / "open.voj"), 0, CNewJobOptions(), true));
    ASSERT_TRUE(maker.SaveDocument());
    maker.CloseDocument();
  }
  // Not a job-database back end: the import cannot run on it.
  CTheDocument::SetSqlFactory([](CTheDocument* document, bool) -> std::shared_ptr<CTheDocumentImpl> {
    return std::make_shared<StandInDatabaseJob>(document);
  });
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  ASSERT_TRUE(document.OpenDocument(U(dir.path() / "open.voj"), 9));
  RecordingCommands commands(document);
  dialogs.files.push_back(std::optional((dir.path() / "source.voj").u16string()));
  Command(commands, ID_FILE_NEW_FROM_VOJ);
  ASSERT_TRUE(document.IsOpen());
  EXPECT_EQ(document.GetDocumentType(), DOCUMENT_TYPE_VOJ);
  EXPECT_EQ(CString(document.GetImpl()->GetPathName()), CString(U(dir.path() / "open.voj")));
  document.CloseDocument();
}

}  // namespace
