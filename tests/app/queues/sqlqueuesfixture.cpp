/*
 * Connects two sessions to the test database, builds a document with its SQL back end on one of
 * them, and gives the tests raw SQL helpers. Exec and Statements go through server, the session
 * the back end uses too, so the statement count takes in the back end's own work. Probe and Rows
 * read through probe, a separate session, which leaves that count alone. Open fills the members
 * these helpers dereference, so it has to succeed first.
 */
#include "sqlqueuesfixture.h"

#include "document/documentruntime.h"
#include "registry/profile.h"

// The log is declared last and would be destroyed first, so it is taken off the document here,
// while both still live. The document is null if Open could not connect. The back end was built
// with a raw pointer to the document, so this reference to it is dropped first.
SqlQueueJob::~SqlQueueJob() {
  if (document) document->RemoveSink(&log);
  backEnd.reset();
  document.reset();
}

std::shared_ptr<sql::MySql> SqlQueueJob::Connect() const {
  auto s = std::make_shared<sql::MySql>();
  if (!s->Connect(CStringFromUtf8(conn.host), conn.port, CStringFromUtf8(conn.user),
                  CStringFromUtf8(conn.password), CStringFromUtf8(conn.database)))
    return nullptr;
  return s;
}

bool SqlQueueJob::Open(const velmora::test::MariaDbConnection& found, const char* what) {
  InitMySqlLibrary();
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  conn = found;
  server = Connect();
  probe = Connect();
  if (!server || !probe) {
    ADD_FAILURE() << "cannot connect to the test database";
    return false;
  }
  document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
  backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
  document->SetImpl(backEnd);
  const CString name = CStringFromUtf8(std::string(what) + " " + CStringToUtf8(MakeRandomCode()));
  if (!backEnd->NewDocument(name.GetString(), 0, {}, false)) {
    ADD_FAILURE() << "the job database made no job";
    return false;
  }
  document->AddSink(&log);
  return true;
}

int64_t SqlQueueJob::Exec(const std::string& text) {
  server->Execute(text);
  return server->LastInsertId();
}

std::string SqlQueueJob::Probe(const std::string& text) {
  sql::Value v;
  probe->Execute(text)->GetScalar(v);
  return v.IsNull() ? "NULL" : CStringToUtf8(v.ToString());
}

std::string SqlQueueJob::Rows(const std::string& text) {
  auto rows = probe->Execute(text);
  std::string out;
  while (rows->Next()) {
    if (!out.empty()) out += ";";
    for (int c = 0; c < rows->ColumnCount(); ++c) {
      sql::Value v;
      if (c) out += ",";
      out += rows->GetValue(c, &v) && !v.IsNull() ? CStringToUtf8(v.ToString()) : "-";
    }
  }
  return out;
}

// The SHOW counts itself: two calls with nothing between them differ by 1. Returns -1 if no row
// comes back.
int64_t SqlQueueJob::Statements() {
  auto result = server->Execute("SHOW SESSION STATUS LIKE 'Questions'");
  if (!result->Next()) return -1;
  sql::Value v;
  result->GetValue(1, &v);
  return v.ToInt64();
}

// The two lists must match in length, or both be empty: for job 7, "Layout" and "'x'" give
// (JobID,Layout) VALUES (7,'x').
std::string SqlQueueJob::NewPageRow(const std::string& columns, const std::string& values) {
  return std::to_string(Exec("INSERT INTO PackPages (JobID" + (columns.empty() ? "" : "," + columns) +
                             ") VALUES (" + Job() + (values.empty() ? "" : "," + values) + ")"));
}

void SqlQueueTest::SetUp() {
  VELMORA_REQUIRE_MARIADB(found);
  ASSERT_TRUE(job.Open(found, "Queues"));
}

void SqlQueueTest::TearDown() {}
