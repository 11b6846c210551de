// The properties of a job: what the database job's dialog changed is written and announced, ids
// whole; the auxiliary cache moves, is renamed or goes to the companion database, and an existing
// file is replaced only when the operator agrees. The job file stores its sizes on every OK.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "../subjectssql/subjectssqlfixture.h"
#include "afx/dialoghook.h"
#include "core/sql/mysql.h"
#include "document/documentevents.h"
#include "document/documentui.h"
#include "document/documentvoj.h"
#include "document/thedocumentsql.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// Installs itself as the document's UI when constructed and puts the previous one back when
// destroyed, so a test's scripted dialog answers last as long as the object's scope.
struct PropertiesUi : CDocumentUi {
  PropertiesUi() { old = SetDocumentUi(this); }
  ~PropertiesUi() override { SetDocumentUi(old); }
  // The copy in shown is taken before anything is altered, so it holds what the job offered to the
  // dialog. The change callback runs last and may override the -1 set here; it runs even when
  // confirm is false.
  bool EditDatabaseJobProperties(HWND, CDatabaseJobProperties& properties) override {
    shown = properties;
    properties.subSampleId = -1;
    if (change) change(properties);
    return confirm;
  }
  bool EditJobFileSizes(HWND, int& importKiB, int& previewKiB) override {
    shownSizes = {importKiB, previewKiB};
    importKiB = answerSizes.first;
    previewKiB = answerSizes.second;
    return confirm;
  }
  void ShowJobTitle(const CString& title) override { titles.push_back(title); }
  CDocumentUi* old = nullptr;
  bool confirm = true;
  // Empty by default, which stands for pressing OK without touching anything; calling an empty
  // std::function would throw, hence the test before the call.
  std::function<void(CDatabaseJobProperties&)> change;
  CDatabaseJobProperties shown;
  std::pair<int, int> shownSizes, answerSizes;
  std::vector<CString> titles;
};

// Answers message boxes from a script and keeps their texts. The default is IDNO, so a question a
// test did not plan for is declined and still shows up in asked.
struct PropertiesAnswers : afx::DialogHook {
  PropertiesAnswers() { old = afx::SetDialogHook(this); }
  ~PropertiesAnswers() override { afx::SetDialogHook(old); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    asked.push_back(text);
    return answer;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  afx::DialogHook* old = nullptr;
  std::vector<std::u16string> asked;
  int answer = IDNO;
};

// Counts PropertiesChangeEvent alone; the dynamic_cast lets other events of the document pass
// uncounted.
struct PropertiesEvents : EventSink {
  void OnEvent(EventSource*, const Event& e) override {
    if (dynamic_cast<const PropertiesChangeEvent*>(&e)) ++changes;
  }
  int changes = 0;
};

class JobPropertiesSqlTest : public ::testing::Test, protected SqlSubjectsJob {
 protected:
  // The fixture's members are destroyed before its base SqlSubjectsJob, so the sink is taken off
  // here, while events still exists. The document can be null when Open stopped early.
  void TearDown() override {
    if (document) document->RemoveSink(&events);
    Close();
  }
  // With a cache file named "cache" in the folder "a" of the test's folder, or in the companion
  // database.
  bool Open(const velmora::test::MariaDbConnection& found, bool withFile) {
    if (!Attach(found)) return false;
    CNewJobOptions options;
    if (withFile) {
      options[CString(u"AuxiliaryName")] = _variant_t(u"cache");
      options[CString(u"AuxiliaryPath")] = _variant_t(Folder("a").GetString());
    }
    if (!NewJob(CStringFromUtf8("Properties " + CStringToUtf8(MakeRandomCode())), options, &events))
      return false;
    return true;
  }
  // Reads the session's own counter, so transactions of other connections do not disturb it.
  // Column 0 of the row is the variable's name and column 1 its value.
  int64_t Begins() {
    auto result = server->Execute("SHOW SESSION STATUS LIKE 'Com_begin'");
    sql::Value v;
    if (result->Next()) result->GetValue(1, &v);
    return v.ToInt64();
  }
  CString Folder(const std::string& name) const { return CStringFromUtf8((dir / name).string()); }
  // A database NULL comes back as the text "NULL", which the tests compare with. The column name
  // is pasted into the statement, so it has to be a literal identifier.
  std::string Column(const char* column) {
    return Probe(std::string("SELECT ") + column + " FROM Jobs WHERE JobID=" + Job());
  }

  velmora::test::TempDir dir;
  PropertiesUi ui;
  PropertiesAnswers answers;
  PropertiesEvents events;
};

TEST_F(JobPropertiesSqlTest, AnUnchangedDialogWritesAndAnnouncesNothing) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, true));
  // Executions is read before both Begins queries and compared after them, so the comparison
  // relies on Executions not counting those SHOW statements.
  const int64_t executions = Executions(), begins = Begins();
  backEnd->SetJobProperties(nullptr);
  EXPECT_EQ(Begins(), begins);
  EXPECT_EQ(ui.shown.auxiliaryName, CString(u"cache"));
  EXPECT_EQ(fs::path(CStringToUtf8(ui.shown.auxiliaryPath)), dir / "a");
  EXPECT_EQ(Executions(), executions);
  EXPECT_EQ(events.changes, 0);
  EXPECT_TRUE(ui.titles.empty());

  // The callback still edits the properties, so this shows that a cancelled dialog's edits are
  // discarded, not merely that none were made.
  ui.confirm = false;
  ui.change = [](CDatabaseJobProperties& p) { p.jobName = u"Cancelled"; };
  backEnd->SetJobProperties(nullptr);
  EXPECT_EQ(Executions(), executions);
  EXPECT_NE(backEnd->GetJobName(), CString(u"Cancelled"));
}

TEST_F(JobPropertiesSqlTest, NameAndScopeIdsAreStoredWholeAndAnnouncedOnce) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  std::mt19937 random(std::random_device{}());
  // Between 40000 and 1039999, so above the signed 16-bit limit of 32767: an id narrowed on its
  // way would differ, as 70000 would become 4464. The random part keeps repeated runs from easily
  // meeting the same SeasonID.
  const int32_t wide = 40000 + int32_t(random() % 1000000);
  const std::string tag = CStringToUtf8(MakeRandomCode());
  server->Execute("INSERT INTO Seasons (SeasonID,Code) VALUES (" + std::to_string(wide) + ",'P" + tag + "')");
  server->Execute("INSERT INTO Workspaces (Code) VALUES ('P" + tag + "')");
  // Has to be read straight after the Workspaces insert, before another insert on this connection
  // replaces it.
  const int32_t workspace = int32_t(server->LastInsertId());

  ui.change = [&](CDatabaseJobProperties& p) {
    p.jobName = CStringFromUtf8("Renamed " + tag);
    p.seasonId = wide;
    p.workspaceId = workspace;
  };
  backEnd->SetJobProperties(nullptr);
  EXPECT_EQ(Column("Name"), "Renamed " + tag);
  EXPECT_EQ(Column("SeasonID"), std::to_string(wide));
  EXPECT_EQ(backEnd->GetSeasonID(), wide);
  // Three properties changed in one dialog make a single event.
  EXPECT_EQ(events.changes, 1);
  EXPECT_EQ(ui.titles, std::vector<CString>{CStringFromUtf8("Renamed " + tag)});

  // 0 clears, -1 leaves as it is.
  ui.change = [&](CDatabaseJobProperties& p) {
    p.seasonId = 0;
    p.workspaceId = -1;
  };
  backEnd->SetJobProperties(nullptr);
  EXPECT_EQ(Column("SeasonID"), "NULL");
  EXPECT_EQ(Column("WorkspaceID"), std::to_string(workspace));
  EXPECT_EQ(events.changes, 2);

  // An empty name leaves the caption to the program's title alone.
  ui.change = [](CDatabaseJobProperties& p) { p.jobName = CString(); };
  backEnd->SetJobProperties(nullptr);
  EXPECT_EQ(ui.titles.back(), CString());
}

TEST_F(JobPropertiesSqlTest, TheCacheFileMovesIsRenamedAndGoesToTheCompanionDatabase) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, true));
  ASSERT_TRUE(fs::exists(dir / "a" / "cache.auxiliary"));

  // Another folder: the file moves under its name, and the job's row is not written.
  int64_t executions = Executions();
  ui.change = [&](CDatabaseJobProperties& p) { p.auxiliaryPath = Folder("b"); };
  backEnd->SetJobProperties(nullptr);
  EXPECT_TRUE(fs::exists(dir / "b" / "cache.auxiliary"));
  EXPECT_FALSE(fs::exists(dir / "a" / "cache.auxiliary"));
  EXPECT_EQ(Executions(), executions);
  CString held = backEnd->GetAuxiliaryPath();
  // Where a backslash is no path separator, fs::path would take the whole text as one file name,
  // so the separators are unified before comparing.
  held.Replace(u"\\", u"/");
  EXPECT_EQ(fs::path(CStringToUtf8(held)), dir / "b" / "cache.auxiliary");

  // Another name in the same folder: renamed, and the new name stored.
  ui.change = [&](CDatabaseJobProperties& p) {
    p.auxiliaryName = u"renamed";
    p.auxiliaryPath = CString();
  };
  backEnd->SetJobProperties(nullptr);
  EXPECT_TRUE(fs::exists(dir / "b" / "renamed.auxiliary"));
  EXPECT_EQ(Column("Auxiliary"), "renamed");
  // The counter runs through the whole test: the move and the rename together have raised one
  // event.
  EXPECT_EQ(events.changes, 1);

  // Unticked: the companion database holds the cache from now on.
  ui.change = [](CDatabaseJobProperties& p) {
    p.auxiliaryName = CString();
    p.auxiliaryPath = CString();
  };
  backEnd->SetJobProperties(nullptr);
  EXPECT_EQ(Column("Auxiliary"), "NULL");
  EXPECT_TRUE(backEnd->GetAuxiliaryName().IsEmpty());
  EXPECT_TRUE(backEnd->GetAuxiliaryFlag());
  EXPECT_EQ(events.changes, 2);
  EXPECT_TRUE(answers.asked.empty());
}

TEST_F(JobPropertiesSqlTest, AnExistingFileIsReplacedOnlyWhenTheOperatorAgrees) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, false));
  fs::create_directories(dir / "c");
  const fs::path other = dir / "c" / "other.auxiliary";
  // The temporary stream is closed at the end of this statement, so the file has its full content
  // before the dialog code looks at it.
  std::ofstream(other) << "another job's cache";
  ui.change = [&](CDatabaseJobProperties& p) {
    p.auxiliaryName = u"other";
    p.auxiliaryPath = Folder("c");
  };
  answers.answer = IDNO;
  backEnd->SetJobProperties(nullptr);
  ASSERT_EQ(answers.asked.size(), 1u);
  // The refused file keeps its 19 bytes. The size serves as the mark of its content, and below a
  // different size shows that it was replaced.
  EXPECT_EQ(fs::file_size(other), std::string("another job's cache").size());
  EXPECT_EQ(Column("Auxiliary"), "NULL");
  EXPECT_EQ(events.changes, 0);

  answers.answer = IDYES;
  // The same callback runs again. The refusal stored nothing, so the conflict is still there and
  // the question is asked a second time.
  backEnd->SetJobProperties(nullptr);
  EXPECT_EQ(answers.asked.size(), 2u);
  EXPECT_EQ(Column("Auxiliary"), "other");
  EXPECT_NE(fs::file_size(other), std::string("another job's cache").size());
  EXPECT_EQ(events.changes, 1);
}

TEST(JobPropertiesVojTest, SizesShowInKiBAndEveryOkStoresAndAnnounces) {
  PropertiesUi ui;
  PropertiesEvents events;
  CTheDocument document(DOCUMENT_TYPE_NONE);
  auto file = std::make_shared<CTheDocumentVOJ>(&document);
  document.SetImpl(file);
  document.AddSink(&events);
  // The dialog works in whole KiB while the fields hold bytes: 1536000 / 1024 = 1500 exactly, and
  // 1000 bytes round down to 0. Going back, 1500 * 1024 gives 1536000 again.
  file->StoredImageSize = 1536000;
  file->DraftSize = 1000;
  ui.answerSizes = {1500, 0};
  file->SetJobProperties(nullptr);
  EXPECT_EQ(ui.shownSizes, std::make_pair(1500, 0));
  EXPECT_EQ(file->StoredImageSize, 1536000u);
  EXPECT_EQ(file->DraftSize, 0u);
  EXPECT_EQ(events.changes, 1);
  EXPECT_TRUE(file->IsModified());

  // A size below one KiB is shown as 0 and does not survive an OK: the answer 0 is stored as 0
  // bytes, not as the former 1000.
  file->StoredImageSize = 1000;
  ui.answerSizes = {0, 1};
  file->SetJobProperties(nullptr);
  EXPECT_EQ(ui.shownSizes.first, 0);
  EXPECT_EQ(file->StoredImageSize, 0u);
  EXPECT_EQ(file->DraftSize, 1024u);
  EXPECT_EQ(events.changes, 2);

  ui.confirm = false;
  ui.answerSizes = {7, 7};
  file->SetJobProperties(nullptr);
  EXPECT_EQ(file->DraftSize, 1024u);
  EXPECT_EQ(events.changes, 2);
  document.RemoveSink(&events);
}

}  // namespace
