// The job-database back end against the test server. Each test makes its own season, jobs and
// records under random names, so tests may run side by side on one database.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "afx/dialoghook.h"
#include "core/barcodeevents.h"
#include "core/base64.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/documentevents.h"
#include "document/documentruntime.h"
#include "document/documentsqlevents.h"
#include "document/imageevents.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

CString Wide(const std::string& s) { return CStringFromUtf8(s); }
std::string Utf8(const CString& s) { return CStringToUtf8(s); }

// Answers message boxes without a user and keeps their texts. The previous hook is restored on
// destruction. Being a fixture member, it is in place before SetUp runs, so a message shown by a
// failed connection can be quoted in the assertion there.
struct ScriptedDialogs : afx::DialogHook {
  ScriptedDialogs() { old = afx::SetDialogHook(this); }
  ~ScriptedDialogs() override { afx::SetDialogHook(old); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    messages.push_back(text);
    return answer;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  afx::DialogHook* old = nullptr;
  std::vector<std::u16string> messages;
  int answer = IDNO;
};

// Writes each event it hears as a short line.
struct Recorder : EventSink {
  // The first matching type wins, so an event gives at most one line, and an event of a type not
  // listed gives none.
  void OnEvent(EventSource*, const Event& e) override {
    if (auto* s = dynamic_cast<const ItemSelectEvent*>(&e))
      lines.push_back("item " + Utf8(s->Id) + " " + std::to_string(s->Number));
    else if (auto* s = dynamic_cast<const OrderSelectEvent*>(&e))
      lines.push_back("order " + Utf8(s->Id) + " " + std::to_string(s->Number));
    else if (auto* s = dynamic_cast<const ImageSelectEvent*>(&e))
      lines.push_back("image " + Utf8(s->imageId) + " " + std::to_string(s->number));
    else if (dynamic_cast<const FileNewEvent*>(&e))
      lines.push_back("new");
    else if (dynamic_cast<const FileOpenEvent*>(&e))
      lines.push_back("open");
    else if (dynamic_cast<const FileClosingEvent*>(&e))
      lines.push_back("closing");
    else if (dynamic_cast<const FileCloseEvent*>(&e))
      lines.push_back("close");
    else if (dynamic_cast<const FileFreezeEvent*>(&e))
      lines.push_back("freeze");
    else if (dynamic_cast<const FileUnfreezeEvent*>(&e))
      lines.push_back("unfreeze");
    else if (dynamic_cast<const QueuesSelectedEvent*>(&e))
      lines.push_back("queues");
    else if (auto* ok = dynamic_cast<const FileOkToRefreshEvent*>(&e)) {
      lines.push_back("ok-to-refresh");
      // The answer goes back to the sender inside the event: with refuseRefresh set, the refresh
      // must stop after this question.
      ok->Refused = refuseRefresh;
    } else if (dynamic_cast<const FileRefreshBeginEvent*>(&e))
      lines.push_back("refresh-begin");
    else if (dynamic_cast<const FileRefreshEvent*>(&e))
      lines.push_back("refresh");
    else if (dynamic_cast<const FileRefreshEndEvent*>(&e))
      lines.push_back("refresh-end");
  }
  // Hands over the lines and empties the list, so an expectation covers just the events since the
  // previous call. Tests also call it without using the result, to drop the events of their
  // preparation.
  std::vector<std::string> Take() { return std::exchange(lines, {}); }
  std::vector<std::string> lines;
  bool refuseRefresh = false;
};

using Lines = std::vector<std::string>;

// Gives a test its own connection, document, back end, season and workspace. The back end fires
// its events through the document, where the recorder listens. Rows carry the random tag in their
// codes or names, which keeps tests on one database apart.
class DocumentSqlTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, ahead of the connections and the extra thread
  // that the tests create.
  static void SetUpTestSuite() { InitMySqlLibrary(); }

  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    conn = found;
    server = Connect();
    ASSERT_TRUE(server) << (dialogs.messages.empty() ? std::string()
                                                     : Utf8(CString(dialogs.messages.back().c_str())));
    // The back end receives a raw pointer to the document, so the document must exist first;
    // SetImpl then gives the document its share of the back end.
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
    document->SetImpl(backEnd);
    document->AddSink(&recorder);
    tag = Utf8(MakeRandomCode());
    season = Insert("INSERT INTO Seasons (Code,Description) VALUES ('S" + tag + "','Season " + tag + "')");
    workspace =
        Insert("INSERT INTO Workspaces (Code,Description) VALUES ('W" + tag + "','Workspace " + tag + "')");
  }
  // The recorder is declared after the document and is therefore destroyed before it, so it has to
  // be unhooked here. The document is still null when SetUp stopped early.
  void TearDown() override {
    if (document) document->RemoveSink(&recorder);
  }

  // Opens a separate connection with the same credentials. Tests use one as a second workstation,
  // which sees only what the first has really committed. Returns null when connecting fails.
  std::shared_ptr<sql::MySql> Connect() {
    auto s = std::make_shared<sql::MySql>();
    if (!s->Connect(Wide(conn.host), conn.port, Wide(conn.user), Wide(conn.password), Wide(conn.database)))
      return nullptr;
    return s;
  }
  // The id is read on the same connection straight after the statement, because the server keeps
  // the last insert id per connection.
  int32_t Insert(const std::string& statement) {
    server->Execute(statement);
    return int32_t(server->LastInsertId());
  }
  // Runs on the fixture's connection unless another is given. A NULL comes back as the text
  // "NULL", so it compares as an ordinary string.
  std::string Scalar(const std::string& statement, sql::Server* on = nullptr) {
    sql::Value v;
    (on ? on : server.get())->Execute(statement)->GetScalar(v);
    return v.IsNull() ? "NULL" : v.ToStdString();
  }
  // Flattens a result into one string with commas between columns and a semicolon after each row:
  // two rows of two columns read "-2,3;-1,6;". An empty result gives an empty string.
  std::string Rows(const std::string& statement) {
    auto result = server->Execute(statement);
    std::string out;
    while (result->Next()) {
      for (int c = 0; c < result->ColumnCount(); ++c) {
        sql::Value v;
        const bool present = result->GetValue(c, &v);
        out += (c ? "," : "") + (present ? v.ToStdString() : std::string("NULL"));
      }
      out += ";";
    }
    return out;
  }
  // Ties a new job to this test's season and workspace, so that defaults and paths stored for that
  // scope apply to it.
  CNewJobOptions ScopedOptions() {
    CNewJobOptions options;
    options[u"Season"] = _variant_t(long(season));
    options[u"Workspace"] = _variant_t(long(workspace));
    return options;
  }
  CString JobName(const char* what) { return Wide(what + std::string(" ") + tag); }
  std::string Id(int32_t id) { return std::to_string(id); }

  velmora::test::MariaDbConnection conn;
  std::shared_ptr<sql::MySql> server;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
  Recorder recorder;
  ScriptedDialogs dialogs;
  std::string tag;
  int32_t season = 0, workspace = 0;
};

TEST_F(DocumentSqlTest, NewJobCopiesTheMostSpecificDefaultsOfItsScope) {
  const std::string s = Id(season), w = Id(workspace);
  const int32_t otherSeason = Insert("INSERT INTO Seasons (Code) VALUES ('O" + tag + "')");
  // For type -2 the row with both season and workspace (X=3) beats the one with the season alone
  // (X=2). For type -1 the season row (X=6) beats the workspace row (X=7). The row with X=8 names
  // the right workspace but another season, so it does not count.
  server->Execute("INSERT INTO ImageTrims (SeasonID,WorkspaceID,ImageType,IsOn,X,Y) VALUES (" + s +
                  ",NULL,-2,1,2,0),(" + s + "," + w + ",-2,1,3,0),(" + s + ",NULL,-1,1,6,0),(NULL," + w +
                  ",-1,1,7,0),(" + Id(otherSeason) + "," + w + ",-1,1,8,0)");
  server->Execute(
      "INSERT INTO HeadGuides (SeasonID,WorkspaceID,ImageType,IsOn,X,Y,Top,Bottom,Center) VALUES (" + s +
      ",NULL,-2,1,1,2,3,4,5)");
  // Code A exists for the season and for season plus workspace, and the narrower row wins. B, tied
  // to the workspace alone, and C, of the other season, are not expected in the job.
  server->Execute("INSERT INTO AsTags (SeasonID,WorkspaceID,Type,Code,CodeFriendly) VALUES (" + s +
                  ",NULL,1,'A','season'),(" + s + "," + w + ",1,'A','both'),(NULL," + w +
                  ",1,'B','workspace'),(" + Id(otherSeason) + ",NULL,1,'C','other')");
  const int32_t subSample = Insert("INSERT INTO SubSamples (Type,Name) VALUES (-2,'" + tag + "')");
  server->Execute("INSERT INTO SubSampleSizes (SubSampleID,Size,Quality) VALUES (" + Id(subSample) +
                  ",640,80),(" + Id(subSample) + ",1280,90)");

  CNewJobOptions options = ScopedOptions();
  options[u"SubSample"] = _variant_t(long(subSample));
  // An identifier of this length is kept as given, as the GetJobGID check below shows; one of
  // another length is digested, which a later test covers.
  const std::string gid = "G" + tag + "abcdefghijklm";  // 22 characters
  options[u"GlobalID"] = _variant_t(Wide(gid).GetString());
  ASSERT_TRUE(backEnd->NewDocument(JobName("New").GetString(), 0, options, false));
  EXPECT_EQ(recorder.Take(), (Lines{"new", "queues"}));
  const std::string job = Id(backEnd->GetJobID());
  EXPECT_EQ(Rows("SELECT ImageType,X FROM ImageTrims WHERE JobID=" + job + " ORDER BY ImageType"),
            "-2,3;-1,6;");
  EXPECT_EQ(Rows("SELECT ImageType,Top,Center FROM HeadGuides WHERE JobID=" + job), "-2,3,5;");
  EXPECT_EQ(Rows("SELECT Code,CodeFriendly FROM AsTags WHERE JobID=" + job + " ORDER BY Code"), "A,both;");
  EXPECT_EQ(
      Rows("SELECT SeasonID,WorkspaceID,AccountID,Auxiliary,IsPrePaid,IsActive FROM Jobs WHERE JobID=" + job),
      s + "," + w + ",NULL,NULL,1,1;");

  // Without a cache name the companion database holds the sizes, marked with the job.
  EXPECT_TRUE(backEnd->GetAuxiliaryFlag());
  EXPECT_EQ(Rows("SELECT Type,Size,Quality FROM `" + conn.database + "_aux`.ImageSizes WHERE JobID=" + job +
                 " ORDER BY Size"),
            "-2,640,80;-2,1280,90;");
  // The sub-sample's two sizes reach the job through its cache and are listed under the image type
  // -2 in ascending order.
  EXPECT_EQ(backEnd->GetImageSizes().at(-2), (CTheDocumentSQL::SizeList{{640, 80}, {1280, 90}}));
  EXPECT_EQ(backEnd->GetJobGID(), CStringA(gid.c_str()));
  EXPECT_EQ(backEnd->GetSeasonCode(false), Wide("S" + tag));
  EXPECT_EQ(backEnd->GetWorkspaceCode(true), Wide("Workspace " + tag));
}

// A new job takes the user's "primary image first" setting; the job keeps it when the setting changes.
TEST_F(DocumentSqlTest, ANewJobKeepsThePrimaryImageFirstSettingItWasMadeWith) {
  // Sends the profile writes of this test to a registry key of its own.
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first);
    WriteProfileInt(u"Settings", u"PrimaryIsFirst", first ? 1 : 0);
    ASSERT_TRUE(
        backEnd->NewDocument(JobName(first ? "First" : "Last").GetString(), 0, ScopedOptions(), false));
    const int32_t job = backEnd->GetJobID();
    EXPECT_EQ(backEnd->GetPrimaryIsFirst(), first);
    EXPECT_EQ(Scalar("SELECT IsPrimaryImageFirst FROM Jobs WHERE JobID=" + Id(job)), first ? "1" : "0");
    // Turns the user setting to the opposite value before the job is reopened, so the value read
    // afterwards can only come from the job's row.
    WriteProfileInt(u"Settings", u"PrimaryIsFirst", first ? 0 : 1);
    backEnd->CloseDocument();
    ASSERT_TRUE(backEnd->OpenJobById(job, 0));
    EXPECT_EQ(backEnd->GetPrimaryIsFirst(), first);
  }
  // Leaves the setting off, whichever value the loop wrote last.
  WriteProfileInt(u"Settings", u"PrimaryIsFirst", 0);
}

TEST_F(DocumentSqlTest, JobOpenedReopenedRefreshedClosedAndDeletedWhileASecondWorkstationWatches) {
  ASSERT_TRUE(backEnd->NewDocument(JobName("Life").GetString(), 0, ScopedOptions(), false));
  const int32_t jobId = backEnd->GetJobID();
  const CString key = backEnd->GetJobKey();
  ASSERT_EQ(key.GetLength(), 8);
  const CString path = backEnd->GetPathName();
  EXPECT_EQ(path, CString(u"SQL:") + JobName("Life") + u":" + key);
  recorder.Take();

  // A second workstation opens the job by its path and sees the first one's changes.
  auto otherServer = Connect();
  // This back end has no document, so what it does adds nothing to the recorder's lines.
  CTheDocumentSQL other(otherServer, nullptr);
  ASSERT_TRUE(other.OpenDocument(path, 9));
  EXPECT_EQ(other.GetJobID(), jobId);
  EXPECT_EQ(other.GetJobName(), JobName("Life"));
  backEnd->SetJobActive(false);
  EXPECT_EQ(Scalar("SELECT IsActive FROM Jobs WHERE JobID=" + Id(jobId), otherServer.get()), "0");
  // The other workstation renews the key, and the first one must show the new key in its path
  // without reopening the job.
  const CString renewed = other.NewJobKey();
  EXPECT_NE(renewed, key);
  EXPECT_EQ(backEnd->GetPathName(), CString(u"SQL:") + JobName("Life") + u":" + renewed);

  EXPECT_TRUE(backEnd->Reopen(9));
  // Reopening closes the job between a freeze and an unfreeze, then announces the opening. The
  // close further down gives the same first four lines and stops there.
  EXPECT_EQ(recorder.Take(), (Lines{"freeze", "closing", "close", "unfreeze", "open", "queues"}));
  EXPECT_TRUE(backEnd->IsOpen());

  backEnd->Refresh();
  EXPECT_EQ(recorder.Take(), (Lines{"ok-to-refresh", "refresh-begin", "refresh", "refresh-end"}));
  EXPECT_TRUE(backEnd->GetAuxiliaryFlag()) << "a refreshed job keeps its cache";
  recorder.refuseRefresh = true;
  backEnd->Refresh();
  // After a refusal nothing follows the question, not even the begin event.
  EXPECT_EQ(recorder.Take(), (Lines{"ok-to-refresh"}));

  EXPECT_TRUE(backEnd->CloseDocument());
  EXPECT_EQ(recorder.Take(), (Lines{"freeze", "closing", "close", "unfreeze"}));
  // Closing when nothing is open still succeeds, but it fires no events.
  EXPECT_TRUE(backEnd->CloseDocument());
  EXPECT_TRUE(recorder.Take().empty());
  EXPECT_EQ(backEnd->GetPathName(), CString());

  EXPECT_TRUE(backEnd->OpenJobById(jobId, 0));
  // Deleting also closes the job; the second connection confirms that the row is gone.
  EXPECT_TRUE(backEnd->DeleteJob());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jobs WHERE JobID=" + Id(jobId), otherServer.get()), "0");
  EXPECT_FALSE(backEnd->IsOpen());

  // A key that names no job closes what was open and opens nothing.
  ASSERT_TRUE(backEnd->NewDocument(JobName("Next").GetString(), 0, ScopedOptions(), false));
  EXPECT_FALSE(backEnd->OpenDocument(u"SQL:Nobody:ZZZZZZZZ", 9));
  EXPECT_FALSE(backEnd->IsOpen());
  // A null name is accepted too, together with empty options.
  EXPECT_TRUE(backEnd->NewDocument(nullptr, 0, {}, false));
}

TEST_F(DocumentSqlTest, AJobWithoutGlobalIdentifierGetsItsOwnStoredOne) {
  ASSERT_TRUE(backEnd->NewDocument(JobName("G1").GetString(), 0, ScopedOptions(), false));
  const int32_t first = backEnd->GetJobID();
  // Removes the identifier behind the back end's back. The next GetJobGID has to make one and
  // store it, so that the call after it returns the same value.
  server->Execute("UPDATE Jobs SET JobGID=NULL WHERE JobID=" + Id(first));
  const CStringA gid1 = backEnd->GetJobGID();
  EXPECT_EQ(gid1.GetLength(), 22);
  EXPECT_EQ(Scalar("SELECT JobGID FROM Jobs WHERE JobID=" + Id(first)), std::string(gid1.GetString()));
  EXPECT_EQ(backEnd->GetJobGID(), gid1);

  ASSERT_TRUE(backEnd->NewDocument(JobName("G2").GetString(), 0, ScopedOptions(), false));
  server->Execute("UPDATE Jobs SET JobGID=NULL WHERE JobID=" + Id(backEnd->GetJobID()));
  // Two jobs without an identifier must not end up sharing one.
  EXPECT_NE(backEnd->GetJobGID(), gid1);
}

TEST_F(DocumentSqlTest, CacheFileIsMadeFilledFoundAndDeletedWithItsLastJob) {
  velmora::test::TempDir dir;
  const CString folder = Wide(dir.str());
  // Paths rows of Type 0 name the folders searched for cache files. The other workstation below
  // has no option that tells it the folder, so it depends on this row.
  server->Execute("INSERT INTO Paths (Type,Path,SeasonID) VALUES (0,'" + dir.str() + "'," + Id(season) + ")");
  CNewJobOptions options = ScopedOptions();
  options[u"AuxiliaryName"] = _variant_t(Wide("cache" + tag).GetString());
  options[u"AuxiliaryPath"] = _variant_t(folder.GetString());
  ASSERT_TRUE(backEnd->NewDocument(JobName("File").GetString(), 0, options, false));
  const auto file = dir / ("cache" + tag + ".auxiliary");
  ASSERT_TRUE(std::filesystem::exists(file));
  const int32_t firstJob = backEnd->GetJobID();
  {
    auto cache = backEnd->GetAuxiliary(true, false);
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->IsEmbedded());
    // The row is written through the first back end, and the scope then drops the cache object
    // before the other back end reads the same file.
    auto insert = cache->Prepare("INSERT INTO Backgrounds (ExtBackgroundID,Filename,Image) VALUES (?,?,?)");
    insert->Bind(0, sql::Value(int32_t(11)));
    insert->Bind(1, sql::Value(u"bg.png"));
    insert->Bind(2, sql::Value::FromBytes(QByteArray("bg")));
    insert->Execute();
  }

  // Another workstation opens the job and finds the file through the job's paths.
  auto otherServer = Connect();
  CTheDocumentSQL other(otherServer, nullptr);
  ASSERT_TRUE(other.OpenJobById(firstJob, 0));
  EXPECT_TRUE(other.GetAuxiliaryFlag());
  EXPECT_EQ(other.GetAuxiliaryPath(), AddTrailingBackslash(folder) + u"cache" + Wide(tag) + u".auxiliary");
  {
    auto cache = other.GetAuxiliary(false, false);
    ASSERT_TRUE(cache);
    auto select = cache->Prepare("SELECT Image FROM Backgrounds WHERE ExtBackgroundID=?");
    select->Bind(0, sql::Value(int32_t(11)));
    sql::Value image;
    select->Execute()->GetScalar(image);
    EXPECT_EQ(image.m_bytes, QByteArray("bg"));
  }
  other.CloseDocument();

  // A second job on the same file name: the file goes only with the last of them.
  backEnd->CloseDocument();
  // The twin is inserted directly with the same Auxiliary name, so two jobs now refer to one file.
  server->Execute("INSERT INTO Jobs (JobKey,Name,SeasonID,Auxiliary) VALUES (RandomUserKey(),'Twin " + tag +
                  "'," + Id(season) + ",'cache" + tag + "')");
  const int32_t twin = int32_t(server->LastInsertId());
  ASSERT_TRUE(backEnd->OpenJobById(firstJob, 0));
  EXPECT_TRUE(backEnd->DeleteJob());
  // The twin still names this file, so deleting the first job must leave it in place.
  EXPECT_TRUE(std::filesystem::exists(file));
  ASSERT_TRUE(backEnd->OpenJobById(twin, 0));
  EXPECT_TRUE(backEnd->DeleteJob());
  EXPECT_FALSE(std::filesystem::exists(file));

  // A job whose file is missing asks before it opens without its cache.
  server->Execute("INSERT INTO Jobs (JobKey,Name,SeasonID,Auxiliary) VALUES (RandomUserKey(),'Lost " + tag +
                  "'," + Id(season) + ",'missing" + tag + "')");
  const int32_t lost = int32_t(server->LastInsertId());
  dialogs.answer = IDNO;
  // The answer No makes opening fail. With Yes the same job opens below, but it has no cache and
  // GetAuxiliary returns null.
  EXPECT_FALSE(backEnd->OpenJobById(lost, 0));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(CString(dialogs.messages[0].c_str()), CString(u"Cannot find auxiliary file: missing") +
                                                      Wide(tag) +
                                                      u".auxiliary\n\nDo you want to continue without it?");
  dialogs.answer = IDYES;
  EXPECT_TRUE(backEnd->OpenJobById(lost, 0));
  EXPECT_FALSE(backEnd->GetAuxiliaryFlag());
  EXPECT_EQ(backEnd->GetAuxiliary(true, true), nullptr);

  // A file that holds no cache (here an empty one) is told and then asked about like one that
  // cannot be opened; the job opens without it and the file is left alone.
  const auto damagedFile = dir / ("damaged" + tag + ".auxiliary");
  velmora::test::WriteFileBytes(damagedFile, "");
  server->Execute("INSERT INTO Jobs (JobKey,Name,SeasonID,Auxiliary) VALUES (RandomUserKey(),'Damaged " +
                  tag + "'," + Id(season) + ",'damaged" + tag + "')");
  const int32_t damaged = int32_t(server->LastInsertId());
  // The answer is still Yes from the step above. Only the messages are cleared, so that the count
  // below covers this job alone.
  dialogs.messages.clear();
  EXPECT_TRUE(backEnd->OpenJobById(damaged, 0));
  EXPECT_FALSE(backEnd->GetAuxiliaryFlag());
  EXPECT_TRUE(backEnd->GetImageSizes().empty());
  // Two boxes appear: the first reports the failure, the second asks whether to go on. The
  // question is the one compared.
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(CString(dialogs.messages[1].c_str()), CString(u"Cannot open auxiliary file: damaged") +
                                                      Wide(tag) +
                                                      u".auxiliary\n\nDo you want to continue without it?");
  EXPECT_TRUE(backEnd->DeleteJob());
  // This was the only job naming the file, yet the file stays because it never served as a cache.
  EXPECT_TRUE(std::filesystem::exists(damagedFile));
}

TEST_F(DocumentSqlTest, AJobWhoseCacheCannotBeMadeLeavesNoRowBehind) {
  velmora::test::TempDir dir;
  // A regular file stands where a folder would be needed, so the path "plainfile/sub" cannot be
  // created and making the cache must fail.
  velmora::test::WriteFileBytes(dir / "plainfile", "x");
  CNewJobOptions options = ScopedOptions();
  options[u"AuxiliaryName"] = _variant_t(u"cache");
  options[u"AuxiliaryPath"] = _variant_t(Wide((dir / "plainfile" / "sub").string()).GetString());
  try {
    backEnd->NewDocument(JobName("Broken").GetString(), 0, options, false);
    ADD_FAILURE() << "no exception";
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), HRESULT(0x8004020E));
    EXPECT_NE(std::string(e.what()).find("Cannot create auxiliary file: "), std::string::npos);
  }
  // The failure comes from the cache and not from the job's own data, so this shows that the job's
  // row is taken back as well.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jobs WHERE Name='Broken " + tag + "'"), "0");
  EXPECT_FALSE(backEnd->IsOpen());
}

TEST_F(DocumentSqlTest, CompanionCacheIsFilledAndReadBackThroughTheRewrite) {
  ASSERT_TRUE(backEnd->NewDocument(JobName("Companion").GetString(), 0, ScopedOptions(), false));
  const int32_t imageId =
      Insert("INSERT INTO Images (JobID,Type) VALUES (" + Id(backEnd->GetJobID()) + ",-2)");
  {
    auto cache = backEnd->GetAuxiliary(true, false);
    ASSERT_TRUE(cache);
    // False tells the companion database from a SQLite file. No AuxiliaryName was given, so the
    // job uses the companion.
    EXPECT_FALSE(cache->IsEmbedded());
    // The statement names ExtImageID and a bare Images table, as for a SQLite file. The
    // companion's column is ImageID, so the insert works only if Prepare rewrites the text.
    auto insert =
        cache->Prepare("INSERT INTO Images (ExtImageID,Filename,Size,Quality,Image) VALUES (?,?,?,?,?)");
    insert->Bind(0, sql::Value(imageId));
    insert->Bind(1, sql::Value(u"a.jpg"));
    insert->Bind(2, sql::Value(int32_t(640)));
    insert->Bind(3, sql::Value(int32_t(80)));
    insert->Bind(4, sql::Value::FromBytes(QByteArray("jpeg")));
    insert->Execute();
  }
  // Reopening makes the next GetAuxiliary start from the job as stored, so the picture must have
  // reached the database.
  ASSERT_TRUE(backEnd->Reopen(0));
  auto cache = backEnd->GetAuxiliary(false, false);
  ASSERT_TRUE(cache);
  auto select =
      cache->Prepare("SELECT Image FROM Images WHERE ExtImageID=? AND Size<=? ORDER BY Size DESC LIMIT 1");
  select->Bind(0, sql::Value(imageId));
  select->Bind(1, sql::Value(int32_t(1000)));
  sql::Value image;
  select->Execute()->GetScalar(image);
  EXPECT_EQ(image.m_bytes, QByteArray("jpeg"));

  // Deleting the job takes its pictures out of the companion, and only its own.
  server->Execute("INSERT INTO Jobs (JobKey,Name) VALUES (RandomUserKey(),'Keep " + tag + "')");
  // The argument is evaluated before Insert runs its statement, so LastInsertId still gives the id
  // of the 'Keep' job, and the new image belongs to that job.
  const int32_t keptImage =
      Insert("INSERT INTO Images (JobID,Type) VALUES (" + Id(int32_t(server->LastInsertId())) + ",-2)");
  const std::string companion = "`" + conn.database + "_aux`.Images";
  // Written past the rewrite, with the companion's real column name, to place a picture of another
  // job beside the deleted one's.
  server->Execute("INSERT INTO " + companion + " (ImageID,Filename,Size,Quality,Image) VALUES (" +
                  Id(keptImage) + ",'b.jpg',640,80,'jpeg')");
  EXPECT_TRUE(backEnd->DeleteJob());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + companion + " WHERE ImageID=" + Id(imageId)), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + companion + " WHERE ImageID=" + Id(keptImage)), "1");
}

TEST_F(DocumentSqlTest, SelectionSwitchesJobsAndFiresItsNumbers) {
  ASSERT_TRUE(backEnd->NewDocument(JobName("Other").GetString(), 0, ScopedOptions(), false));
  const int32_t otherJob = backEnd->GetJobID();
  ASSERT_TRUE(backEnd->NewDocument(JobName("Target").GetString(), 0, ScopedOptions(), false));
  const int32_t target = backEnd->GetJobID();
  const std::string t = Id(target);
  // Type -2 is a single image, for which the lookup below finds a subject. Type -1 is a group, for
  // which it returns an empty id.
  const int32_t single =
      Insert("INSERT INTO Images (JobID,Type,ImageKey) VALUES (" + t + ",-2,'I" + tag + "')");
  const int32_t group = Insert("INSERT INTO Images (JobID,Type) VALUES (" + t + ",-1)");
  const int32_t subject = Insert("INSERT INTO Subjects (JobID,SubjectKey) VALUES (" + t + ",'K" + tag + "')");
  Insert("INSERT INTO Orders (JobID,OrderKey) VALUES (" + t + ",'O" + tag + "')");
  // The lookups are static and capture locals of this test by reference, so they must be cleared
  // before the test ends.
  CTheDocumentSQL::SelectionLookups lookups;
  lookups.subjectOfIndividualImage = [&](CTheDocumentSQL&, const CString& image) {
    return image == Wide(Id(single)) ? Wide(Id(subject)) : CString();
  };
  lookups.imageOfSubject = [&](CTheDocumentSQL&, const CString&) { return Wide(Id(single)); };
  CTheDocumentSQL::SetSelectionLookups(lookups);

  // Leaves the target job, so that selecting a subject by id has to find the subject's job and
  // switch to it.
  ASSERT_TRUE(backEnd->SwitchToJob(otherJob));
  recorder.Take();
  EXPECT_TRUE(backEnd->SelectSubjectById(Wide(Id(subject))));
  EXPECT_EQ(backEnd->GetJobID(), target);
  // The numbers depend on what was selected. Selecting a subject sends the item with 2 and then
  // its image with 1; selecting an image, as below, sends the image with 1 and then its subject
  // with 3.
  EXPECT_EQ(recorder.Take(), (Lines{"freeze", "closing", "close", "unfreeze", "open", "queues",
                                    "item " + Id(subject) + " 2", "image " + Id(single) + " 1"}));
  // Already the open job: no reopening, the events all the same.
  EXPECT_TRUE(backEnd->SelectImageById(Wide(Id(single))));
  EXPECT_EQ(recorder.Take(), (Lines{"image " + Id(single) + " 1", "item " + Id(subject) + " 3"}));
  EXPECT_TRUE(backEnd->SelectImageById(Wide(Id(group))));
  // A group has no subject, so no item event follows.
  EXPECT_EQ(recorder.Take(), (Lines{"image " + Id(group) + " 1"}));
  EXPECT_TRUE(backEnd->SelectOrderByKey(Wide("O" + tag)));
  EXPECT_EQ(recorder.Take(), (Lines{"order O" + tag + " 2"}));
  // An unknown image and job id 0 both return false, and the empty recording below shows that the
  // open job was not closed for them.
  EXPECT_FALSE(backEnd->SelectImageById(u"999999999"));
  EXPECT_FALSE(backEnd->SwitchToJob(0));
  EXPECT_TRUE(recorder.Take().empty());

  // Scanned keys reach the back end through the program's source; a subject key wins.
  EventSource global;
  // The source is set only while scanner is constructed. Scans still reach scanner after it has
  // been set back to null, so the connection is made during construction. Since global is declared
  // first, it outlives scanner.
  CTheDocumentSQL::SetGlobalEventSource(&global);
  CTheDocumentSQL scanner(server, document.get());
  CTheDocumentSQL::SetGlobalEventSource(nullptr);
  ASSERT_TRUE(scanner.SwitchToJob(otherJob));
  recorder.Take();
  BCKeyEvent subjectKey(Wide("K" + tag));
  global.Fire(subjectKey);
  EXPECT_TRUE(subjectKey.m_handled);
  EXPECT_EQ(scanner.GetJobID(), target);
  // The switch of jobs puts its own events first, so only the last two lines are examined; the
  // first of them must be the item.
  Lines heard = recorder.Take();
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[heard.size() - 2], "item " + Id(subject) + " 2");
  BCKeyEvent imageKey(Wide("I" + tag));
  global.Fire(imageKey);
  EXPECT_EQ(recorder.Take(), (Lines{"image " + Id(single) + " 1", "item " + Id(subject) + " 3"}));
  BCKeyEvent nothing(u"NOSUCHKEY");
  global.Fire(nothing);
  // An unmatched key stays unhandled and changes no selection.
  EXPECT_FALSE(nothing.m_handled);
  EXPECT_TRUE(recorder.Take().empty());
  CTheDocumentSQL::SetSelectionLookups({});
}

TEST_F(DocumentSqlTest, JobFoldersComeFromTheScopedPaths) {
  velmora::test::TempDir dir;
  const std::string base = dir.str();
  std::filesystem::create_directories(dir / "img");
  // A sibling whose name is the folder's plus "#images" must be found without a Paths row of its
  // own.
  std::filesystem::create_directories(dir / "img#images");
  const std::string job = "Folders " + tag;
  // Sub-folders of each kind, beside the path and in the job's own folder below it.
  for (const char* kind : {"#graphics", "#images"}) {
    std::filesystem::create_directories(dir / (job + kind));
    std::filesystem::create_directories(dir / job / (job + kind));
  }
  std::filesystem::create_directories(dir / "tpl");
  const std::string s = Id(season);
  // Rows of Type 1 feed GetJobFolders(0), Type 2 feeds 1 and Type 3 feeds 3. The template @+
  // becomes the job's name. The row ending in @<account> has no value for this job and must add no
  // folder.
  server->Execute("INSERT INTO Paths (Type,Path,Sequence,SeasonID) VALUES (1,'" + base + "/img/',1," + s +
                  "),(2,'@" + base + "/@+',1," + s + "),(2,'" + base + "/@+',2," + s + "),(3,'" + base +
                  "/tpl',1," + s + "),(1,'" + base + "/@<account>',3," + s + ")");
  ASSERT_TRUE(backEnd->NewDocument(JobName("Folders").GetString(), 0, ScopedOptions(), true));
  // The slash at the end of the stored path is dropped, and the "#images" sibling follows its
  // folder.
  EXPECT_EQ(backEnd->GetJobFolders(0),
            (std::vector<CString>{Wide(base + "/img"), Wide(base + "/img#images")}));
  const std::string graphics = base + "/" + job;
  // The job's folder comes first, then for graphics and for images the folder beside it and the
  // one inside it. Folders that the two Type 2 rows could both supply are expected once.
  EXPECT_EQ(backEnd->GetJobFolders(1),
            (std::vector<CString>{Wide(graphics), Wide(graphics + "#graphics"),
                                  Wide(graphics + "\\" + job + "#graphics"), Wide(graphics + "#images"),
                                  Wide(graphics + "\\" + job + "#images")}));
  EXPECT_EQ(backEnd->GetJobFolders(3), (std::vector<CString>{Wide(base + "/tpl")}));
  backEnd->CloseDocument();
  // Without an open job there is no scope to take folders from.
  EXPECT_TRUE(backEnd->GetJobFolders(0).empty());
}

TEST_F(DocumentSqlTest, PathTemplatesAndTheCacheFolderSearch) {
  // The description contains a slash and two dots, which would lead out of the folder if a
  // template inserted them unchanged.
  const int32_t account = Insert("INSERT INTO Accounts (Code,Description) VALUES ('A" + tag + "','Acme/..')");
  CNewJobOptions options = ScopedOptions();
  options[u"Account"] = _variant_t(long(account));
  // The name holds three characters that are unfit for a file name. The slash, the colon and the
  // question mark each become an underscore, while the spaces stay.
  ASSERT_TRUE(backEnd->NewDocument(Wide("2024/25: Smith? " + tag).GetString(), 0, options, false));
  const std::string safe = "2024_25_ Smith_ " + tag;
  EXPECT_EQ(backEnd->MakeFileSafeName(), Wide(safe));

  struct Case {
    const char* in;
    bool complete;
    std::string out;
  };
  // The flag is false when a field has no value or is unknown; the text is still returned with
  // nothing in that place. A field without its closing bracket is dropped and does not count as
  // incomplete. Field names are given here in different letter cases.
  const Case cases[] = {
      {"/d/@+/x", true, "/d/" + safe + "/x"},
      {"/d/@<JobName>/@<seasoncode>", true, "/d/" + safe + "/S" + tag},
      // A field value never climbs out of or splits the folder it names.
      {"/d/@<account>", true, "/d/Acme_.."},
      {"/d/@<offer>/x", false, "/d//x"},
      {"/d/@<nosuchfield>", false, "/d/"},
      {"/d/@<season", true, "/d/"},
  };
  for (const Case& c : cases) {
    auto [complete, text] = backEnd->ExpandPathTemplate(Wide(c.in));
    EXPECT_EQ(complete, c.complete) << c.in;
    EXPECT_EQ(Utf8(text), c.out) << c.in;
  }
  // Every field the job's templates know, not only the scope's codes: the job file name is its key.
  ASSERT_FALSE(backEnd->GetJobKey().IsEmpty());
  const auto [keyComplete, keyText] = backEnd->ExpandPathTemplate(u"/d/@<FileName>");
  EXPECT_TRUE(keyComplete);
  EXPECT_EQ(keyText, CString(u"/d/") + backEnd->GetJobKey());

  // Account rows before season rows, then Sequence; the first existing file wins.
  velmora::test::TempDir dir;
  for (const char* sub : {"general", "season", "account", "seq1", "seq2"})
    std::filesystem::create_directories(dir / sub);
  const std::string s = Id(season), a = Id(account), d = dir.str();
  // The rows are inserted out of order on purpose. The account row has Sequence 9 and must still
  // come before the season row with Sequence 0, so the scope is compared first and Sequence only
  // sorts within it.
  server->Execute("INSERT INTO Paths (Type,Path,Sequence,SeasonID,AccountID) VALUES (0,'" + d + "/seq2',2," +
                  s + ",NULL),(0,'" + d + "/seq1',1," + s + ",NULL),(0,'" + d + "/account',9,NULL," + a +
                  "),(0,'" + d + "/season',0," + s + ",NULL)");
  for (const char* sub : {"seq2", "seq1", "season", "account"})
    velmora::test::WriteFileBytes(dir / sub / "f.auxiliary", "x");
  // Removing the winner uncovers the next folder: account, then season (0), then seq1 (1). A file
  // found nowhere gives an empty string.
  EXPECT_EQ(Utf8(backEnd->FindPathFile(u"f.auxiliary")), d + "/account\\f.auxiliary");
  std::filesystem::remove(dir / "account" / "f.auxiliary");
  EXPECT_EQ(Utf8(backEnd->FindPathFile(u"f.auxiliary")), d + "/season\\f.auxiliary");
  std::filesystem::remove(dir / "season" / "f.auxiliary");
  EXPECT_EQ(Utf8(backEnd->FindPathFile(u"f.auxiliary")), d + "/seq1\\f.auxiliary");
  EXPECT_EQ(backEnd->FindPathFile(u"none.auxiliary"), CString());
}

TEST_F(DocumentSqlTest, GlobalIdentifierOfAnotherFormIsDigestedAndTemplateFolderFiresOnChange) {
  ASSERT_TRUE(backEnd->NewDocument(JobName("Form").GetString(), 0, ScopedOptions(), false));
  // Differs in length from the 22-character form, so GetJobGID returns the URL-safe Base64 of its
  // MD5 digest instead of the text itself. The stored value must stay unchanged.
  const std::string stored = "short" + tag;
  server->Execute("UPDATE Jobs SET JobGID='" + stored + "' WHERE JobID=" + Id(backEnd->GetJobID()));
  BYTE digest[16];
  MD5Digest(digest, stored.data(), stored.size());
  EXPECT_EQ(backEnd->GetJobGID(), Base64UrlEncode16(digest));
  EXPECT_EQ(Scalar("SELECT JobGID FROM Jobs WHERE JobID=" + Id(backEnd->GetJobID())), stored);

  struct FolderSink : EventSink {
    void OnEvent(EventSource*, const Event& e) override {
      if (auto* f = dynamic_cast<const TemplateFolderEvent*>(&e)) folders.push_back(f->Folder);
    }
    std::vector<CString> folders;
  } sink;
  document->AddSink(&sink);
  // Setting the same folder twice fires one event. The third call differs only in letter case and
  // fires again, so the comparison respects case.
  backEnd->SetTemplateFolder(u"/t/a");
  backEnd->SetTemplateFolder(u"/t/a");
  backEnd->SetTemplateFolder(u"/t/A");
  document->RemoveSink(&sink);
  EXPECT_EQ(sink.folders, (std::vector<CString>{u"/t/a", u"/t/A"}));
  EXPECT_EQ(backEnd->GetSecondFolder(), CString(u"/t/A"));
}

TEST_F(DocumentSqlTest, TheDocumentOpensDatabasePathsThroughTheInstalledBackEnd) {
  ASSERT_TRUE(backEnd->NewDocument(JobName("Factory").GetString(), 0, ScopedOptions(), false));
  const CString path = backEnd->GetPathName();
  const int32_t jobId = backEnd->GetJobID();
  EXPECT_EQ(backEnd->GetDefaultSubSampleType(), -2);
  backEnd->CloseDocument();

  int resets = 0;
  // The handler captures a local by reference and is registered globally, so it is removed by its
  // number at the end.
  const int handler = CTheDocumentSQL::AddJobStateResetHandler([&resets](CTheDocumentSQL&) { ++resets; });
  std::shared_ptr<sql::MySql> saved = GetServer();
  // GetServer returns a reference to the program-wide connection. The test puts its own there,
  // because the factory receives none, and restores the old one afterwards.
  GetServer() = server;
  CTheDocumentSQL::InstallFactory();
  {
    // The document starts as another type; opening a path that begins with "SQL:" must replace its
    // back end and change its type.
    CTheDocument viaDocument(DOCUMENT_TYPE_VOJ);
    EXPECT_TRUE(viaDocument.OpenDocument(path, 9));
    EXPECT_EQ(viaDocument.GetDocumentType(), DOCUMENT_TYPE_SQL);
    EXPECT_EQ(viaDocument.GetPathName(), path);
    EXPECT_EQ(viaDocument.GetJobName(), JobName("Factory"));
    auto* opened = dynamic_cast<CTheDocumentSQL*>(viaDocument.GetImpl().get());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetJobID(), jobId);
    EXPECT_GT(resets, 0);
    EXPECT_TRUE(viaDocument.CloseDocument());
  }
  // Removes the factory again, so later tests do not open database paths through it.
  CTheDocument::SetSqlFactory(nullptr);
  GetServer() = saved;
  CTheDocumentSQL::RemoveJobStateResetHandler(handler);
}

TEST_F(DocumentSqlTest, ChoosingAJobFillsThePathAndTheNewJobOptions) {
  std::shared_ptr<sql::MySql> saved = GetServer();
  GetServer() = server;
  int mode = -1, flags = -1;
  CDatabaseJobChoice answer;
  answer.jobName = u"Chosen";
  answer.jobKey = u"ABCDEFGH";
  answer.seasonId = 4;
  answer.subSampleId = 9;
  answer.auxiliaryName = u"cache";
  answer.auxiliaryPath = u"/srv/cache";
  int button = IDOK;
  // Replaces the dialog with a function that records the mode and flags it was called with and
  // returns the prepared choice. It captures locals, so it has to be removed before the test ends.
  CTheDocumentSQL::SetJobSelectionDialog([&](HWND, const CString&, const CString&,
                                             const std::shared_ptr<sql::MySql>&, int m, int f,
                                             CDatabaseJobChoice& choice) {
    mode = m;
    flags = f;
    choice = answer;
    return button;
  });

  CString path;
  EXPECT_TRUE(CTheDocumentSQL::ChooseDatabaseJob(nullptr, u"Open", false, path, nullptr));
  // For opening, the path carries the name and the key, and the mode is 1. For a new job, further
  // down, the key is left out even though the choice contains one, and the mode is 0.
  EXPECT_EQ(path, CString(u"SQL:Chosen:ABCDEFGH"));
  EXPECT_EQ(mode, 1);

  CNewJobOptions options;
  options[u"NoOffer"] = _variant_t(true);
  EXPECT_TRUE(CTheDocumentSQL::ChooseDatabaseJob(nullptr, u"New", true, path, &options));
  EXPECT_EQ(path, CString(u"SQL:Chosen"));
  EXPECT_EQ(mode, 0);
  // The NoOffer option given by the caller reaches the dialog as flag 1.
  EXPECT_EQ(flags, 1);
  EXPECT_EQ(long(options[u"Season"]), 4);
  EXPECT_EQ(long(options[u"SubSample"]), 9);
  // The choice sets no workspace, so no option is added for it.
  EXPECT_EQ(options.count(u"Workspace"), 0u);
  // The choice names a cache, but its box is not checked, so the option is present and empty.
  // Checking the box below lets the path through.
  EXPECT_EQ(CString(static_cast<const WCHAR*>(_bstr_t(options[u"AuxiliaryName"]))), CString());

  answer.auxiliaryChecked = true;
  EXPECT_TRUE(CTheDocumentSQL::ChooseDatabaseJob(nullptr, u"New", true, path, &options));
  EXPECT_EQ(CString(static_cast<const WCHAR*>(_bstr_t(options[u"AuxiliaryPath"]))), CString(u"/srv/cache"));

  button = IDCANCEL;
  EXPECT_FALSE(CTheDocumentSQL::ChooseDatabaseJob(nullptr, u"Open", false, path, nullptr));
  CTheDocumentSQL::SetJobSelectionDialog(nullptr);
  GetServer() = saved;
}

TEST_F(DocumentSqlTest, DefaultColourSpacesOfNewAndExistingJobs) {
  std::map<int, int> spaces;
  bool failReads = false;
  CTheDocumentSQL::SetColourSpaceAccess(
      {[&](CTheDocumentSQL&, int type) {
         if (failReads) throw std::runtime_error("unreadable");
         return spaces[type];
       },
       [&](CTheDocumentSQL&, int type, int space) { spaces[type] = space; }});
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  ASSERT_TRUE(backEnd->NewDocument(JobName("Colour").GetString(), 0, ScopedOptions(), false));
  EXPECT_EQ(spaces, (std::map<int, int>{{-2, 1}, {-1, 1}}));

  WriteProfileInt(u"Color Management", u"Enabled", 1);
  // Type -2 already has space 3 and must keep it; type -1 has none and gets the default 1.
  spaces = {{-2, 3}};
  backEnd->EnsureDefaultColourSpaces(false);
  EXPECT_EQ(spaces, (std::map<int, int>{{-2, 3}, {-1, 1}}));

  // A read that throws must end in one message to the user and not in an exception.
  failReads = true;
  backEnd->EnsureDefaultColourSpaces(false);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].substr(0, 50), u"Unable to read the color space information from th");

  WriteProfileInt(u"Color Management", u"Enabled", 0);
  spaces.clear();
  failReads = false;
  backEnd->EnsureDefaultColourSpaces(false);
  // An empty map shows more than that nothing was written: a mere read would have added an entry,
  // so with colour management off the spaces are not even looked at.
  EXPECT_TRUE(spaces.empty());
  CTheDocumentSQL::SetColourSpaceAccess({});
}

TEST_F(DocumentSqlTest, NewJobTakesTheDefaultValuesOfItsJobFields) {
  CDetailFields fields;
  CDetailField count;
  count.ID = u"1";
  count.Name = u"Count";
  count.Type = DETAIL_TYPE_INTEGER;
  // The default is stored as text, but the field is an integer, so the job's value must convert to
  // the number 42.
  count.Value = u"42";
  fields.Add(count);
  CDetailField empty;
  empty.ID = u"2";
  empty.Name = u"Empty";
  fields.Add(empty);
  backEnd->SetJobFieldSet(fields);
  ASSERT_TRUE(backEnd->NewDocument(JobName("Fields").GetString(), 0, ScopedOptions(), false));
  const CDetailValues values = backEnd->GetJobDetails();
  EXPECT_EQ(long(_variant_t(values.GetValue(u"1"))), 42);
  // A field without a default yields an empty variant, not an empty string.
  EXPECT_EQ(values.GetValue(u"2").vt, VT_EMPTY);
}

// A workstation creating a job at the same moment holds a lock the new job's row needs; the
// first attempt gives up, is rolled back whole and runs again, and the job still takes the
// defaults of the fields the caller gave before the attempt.
TEST_F(DocumentSqlTest, ACreationRunAgainAfterALockTimeoutKeepsItsJobFields) {
  CDetailFields fields;
  CDetailField count;
  count.ID = u"1";
  count.Name = u"Count";
  count.Type = DETAIL_TYPE_INTEGER;
  count.Value = u"7";
  fields.Add(count);
  backEnd->SetJobFieldSet(fields);

  const std::string key = Utf8(MakeRandomCode());
  std::shared_ptr<sql::MySql> other = Connect();
  ASSERT_TRUE(other);
  other->BeginTransaction();
  // The row is inserted but not committed, so its key stays locked. The new job asks for the same
  // key and has to wait for this transaction.
  other->Execute("INSERT INTO Jobs (JobKey,JobGID,Name) VALUES ('" + key + "','" + key + "','Holder " + tag +
                 "')");
  // With a limit of 1 second and the lock held for about 1.6, the first attempt times out at about
  // 1.0. The second would wait until about 2.0 and so gets the lock when it is released at 1.6.
  server->Execute("SET SESSION innodb_lock_wait_timeout=1");
  // While the thread runs, only it uses the second connection; the main thread works on the
  // fixture's own.
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    other->Rollback();
  });
  CNewJobOptions options = ScopedOptions();
  options[u"FileKey"] = _variant_t(Wide(key).GetString());
  bool created = false;
  // The exception is caught so that join is reached in any case: destroying a thread that is still
  // joinable ends the program. A failure shows up in the check of created.
  try {
    created = backEnd->NewDocument(JobName("Retried").GetString(), 0, options, false);
  } catch (...) {
  }
  holder.join();
  server->Execute("SET SESSION innodb_lock_wait_timeout=DEFAULT");
  ASSERT_TRUE(created);
  // The holder's row was rolled back, so the single row with this key is the new job's, and the
  // failed first attempt left none.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Jobs WHERE JobKey='" + key + "'"), "1");
  EXPECT_EQ(long(_variant_t(backEnd->GetJobDetails().GetValue(u"1"))), 7);
}

}  // namespace
