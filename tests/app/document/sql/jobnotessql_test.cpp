// A database job's notes (the Notes column of its row, the notes command, the notes carried
// through an export to a job file and an import from one) and its own job fields.
#include <gtest/gtest.h>

#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/documentcommands.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/jobtransfer.h"
#include "document/subjects/documentnotesvoj.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

// Host, user, password and names arrive as UTF-8 std::string values, while Connect and NewDocument
// are given wide text, so they pass through here.
CString NotesWide(const std::string& s) { return CStringFromUtf8(s); }

// Every test works on a real database session through a document and its SQL back end, and reads
// the Jobs row directly to see what was stored.
class JobNotesSqlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitMySqlLibrary(); }
  void SetUp() override {
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    WriteProfileInt(u"Settings", u"FileOnNew", 0);
    VELMORA_REQUIRE_MARIADB(found);
    conn = found;
    server = Connect();
    // A fatal failure here keeps the test body from running, so the tests use server without
    // checking it again.
    ASSERT_TRUE(server);
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    // The back end takes the raw document pointer, so the document has to exist first; SetImpl
    // then closes the link the other way.
    backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
    document->SetImpl(backEnd);
    // The random tag goes into job and season names, which keeps rows from repeated runs apart;
    // nothing here deletes them.
    tag = CStringToUtf8(MakeRandomCode());
  }

  // Each call opens a session of its own, which lets a test look at the database as another client
  // would; a failed connection gives null.
  std::shared_ptr<sql::MySql> Connect() {
    auto s = std::make_shared<sql::MySql>();
    if (!s->Connect(NotesWide(conn.host), conn.port, NotesWide(conn.user), NotesWide(conn.password),
                    NotesWide(conn.database)))
      return nullptr;
    return s;
  }

  // Reads the column past the back end, so a value it merely holds in memory cannot pass for a
  // stored one. SQL NULL comes back as the text NULL, which tells it apart from an empty string.
  CString NotesColumn(int32_t job) {
    sql::Value v;
    server->Execute("SELECT Notes FROM Jobs WHERE JobID=" + std::to_string(job))->GetScalar(v);
    return v.IsNull() ? CString(u"NULL") : v.ToString();
  }

  CString JobName(const char* what) { return NotesWide(what + std::string(" ") + tag); }

  velmora::test::MariaDbConnection conn;
  std::shared_ptr<sql::MySql> server;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
  std::string tag;
  velmora::test::TempDir dir;
};

TEST_F(JobNotesSqlTest, NotesLiveInTheJobRowAndEmptyIsNull) {
  ASSERT_TRUE(backEnd->NewDocument(JobName("Notes").GetString(), 0, CNewJobOptions(), false));
  const int32_t job = backEnd->GetJobID();
  EXPECT_EQ(NotesColumn(job), CString(u"NULL"));
  EXPECT_TRUE(backEnd->GetJobNotes().IsEmpty());
  // The line break and the non-ASCII letter must survive both the trip into the column and the
  // trip back through GetJobNotes.
  backEnd->SetJobNotes(u"Two classes\r\n\u00fcber alles");
  EXPECT_EQ(NotesColumn(job), CString(u"Two classes\r\n\u00fcber alles"));
  EXPECT_EQ(backEnd->GetJobNotes(), CString(u"Two classes\r\n\u00fcber alles"));
  // Clearing the notes must store NULL and not an empty string, the same state a new job starts
  // in.
  backEnd->SetJobNotes(CString());
  EXPECT_EQ(NotesColumn(job), CString(u"NULL"));
  EXPECT_TRUE(backEnd->GetJobNotes().IsEmpty());
}

TEST_F(JobNotesSqlTest, TheNotesCommandStoresTheDialogTextInTheDatabase) {
  ASSERT_TRUE(backEnd->NewDocument(JobName("Dialog").GetString(), 0, CNewJobOptions(), false));
  // The hook takes the dialog's place: it replaces the text by reference and returns true. The
  // previous hook is kept and put back after the command, since the setting outlives this test.
  NotesDialogHook old = SetNotesDialogHook([](CString& notes, bool) {
    notes = u"Bring the green backdrop";
    return true;
  });
  document->OnNotes();
  SetNotesDialogHook(old);
  EXPECT_EQ(NotesColumn(backEnd->GetJobID()), CString(u"Bring the green backdrop"));
  // A second workstation reads them.
  CTheDocumentSQL other(Connect(), nullptr);
  // This back end has its own connection, so the notes it returns must have come from the database
  // and not from the first back end's memory.
  ASSERT_TRUE(other.OpenDocument(backEnd->GetPathName(), 9));
  EXPECT_EQ(other.GetJobNotes(), CString(u"Bring the green backdrop"));
}

TEST_F(JobNotesSqlTest, ExportAndImportCarryTheNotes) {
  ASSERT_TRUE(backEnd->NewDocument(JobName("Export").GetString(), 0, CNewJobOptions(), false));
  backEnd->SetJobNotes(u"Retake row 3");
  const CString file = CString((dir / "export.voj").u16string().c_str());
  CJobTransfer::ExportToJobFile(*backEnd, file, CJobFileExportOptions());
  {
    // The block closes the exported job and destroys its document before the import below opens
    // the same file.
    CTheDocumentVOJ exported(nullptr);
    ASSERT_TRUE(exported.OpenDocument(file, 0));
    EXPECT_EQ(exported.GetJobNotes(), CString(u"Retake row 3"));
    exported.CloseDocument();
  }
  CTheDocument target(DOCUMENT_TYPE_NONE);
  auto imported = std::make_shared<CTheDocumentSQL>(Connect(), &target);
  target.SetImpl(imported);
  ASSERT_TRUE(CJobTransfer::ImportJobFile(*imported, file, true));
  // The import has to create a second job; if it reused the exported one, the notes checks below
  // would pass without anything being carried over.
  EXPECT_NE(imported->GetJobID(), backEnd->GetJobID());
  EXPECT_EQ(imported->GetJobNotes(), CString(u"Retake row 3"));
  EXPECT_EQ(NotesColumn(imported->GetJobID()), CString(u"Retake row 3"));
}

TEST_F(JobNotesSqlTest, TemplatesAskTheSeasonBeforeTheSharedJobFields) {
  // Code and description get different texts, S and Spring before the tag, so each answer below
  // shows which column it came from.
  server->Execute("INSERT INTO Seasons (Code,Description) VALUES ('S" + tag + "','Spring " + tag + "')");
  CNewJobOptions options;
  // The id belongs to the latest insert on this connection, so it is read before NewDocument runs.
  options[u"Season"] = _variant_t(long(server->LastInsertId()));
  ASSERT_TRUE(backEnd->NewDocument(JobName("Fields").GetString(), 0, options, false));
  auto ask = [&](const char16_t* scope, const char16_t* name, int mode) {
    _variant_t value;
    if (!document->LookupField(scope, name, 0, &value, mode)) return CString(u"<none>");
    return CString(value.bstrVal);
  };
  EXPECT_EQ(ask(nullptr, u"seasoncode", 0), NotesWide("S" + tag));
  EXPECT_EQ(ask(u"file", u"Season", 0), NotesWide("Spring " + tag));
  EXPECT_EQ(ask(nullptr, u"jobname", 0), JobName("Fields"));
  // The same name that answered in mode 0 must be refused in mode 1, and below under the scope *.
  EXPECT_EQ(ask(nullptr, u"seasoncode", 1), CString(u"<none>")) << "an object request";
  EXPECT_EQ(ask(u"*", u"seasoncode", 0), CString(u"<none>"));
}

}  // namespace
