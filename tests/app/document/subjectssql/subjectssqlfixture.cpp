/*
 * Sets up a database job for the tests and offers ways to look at it from outside. Attach opens
 * two connections: the back end works on one, and Probe reads through the other, so it sees what
 * was really written. Open attaches and then lets NewJob build the document and its back end.
 * Close takes everything down in the reverse order.
 */
#include "subjectssqlfixture.h"

#include "document/documentruntime.h"
#include "registry/profile.h"

namespace {
CString FixtureWide(const std::string& s) { return CStringFromUtf8(s); }
}  // namespace

std::shared_ptr<sql::MySql> SqlSubjectsJob::Connect() const {
  auto s = std::make_shared<sql::MySql>();
  if (!s->Connect(FixtureWide(conn.host), conn.port, FixtureWide(conn.user), FixtureWide(conn.password),
                  FixtureWide(conn.database)))
    return nullptr;
  return s;
}

bool SqlSubjectsJob::Attach(const velmora::test::MariaDbConnection& found) {
  InitMySqlLibrary();
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  conn = found;
  server = Connect();
  probe = Connect();
  return server && probe;
}

bool SqlSubjectsJob::NewJob(const CString& name, const CNewJobOptions& options, EventSink* sink) {
  document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
  // The sink is added before NewDocument runs, so that it also hears the events of creating the
  // job.
  if (sink) document->AddSink(sink);
  backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
  document->SetImpl(backEnd);
  return backEnd->NewDocument(name.GetString(), 0, options, false);
}

bool SqlSubjectsJob::Open(const velmora::test::MariaDbConnection& found, const char* what,
                          const CNewJobOptions& options) {
  return Attach(found) &&
         NewJob(FixtureWide(std::string(what) + " " + CStringToUtf8(MakeRandomCode())), options);
}

int32_t SqlSubjectsJob::NewSeason() {
  server->Execute("INSERT INTO Seasons (Code,Description) VALUES ('T" + CStringToUtf8(MakeRandomCode()) +
                  "','Test season')");
  return int32_t(server->LastInsertId());
}

void SqlSubjectsJob::Close() {
  // The document holds the back end too, so both references must go before the connections.
  backEnd.reset();
  document.reset();
  probe.reset();
  server.reset();
}

// Counts prepared statements executed on the back end's own connection. The total covers the whole
// session, so callers compare two readings.
int64_t SqlSubjectsJob::Executions() {
  auto result = server->Execute("SHOW SESSION STATUS LIKE 'Com_stmt_execute'");
  if (!result->Next()) return -1;
  sql::Value v;
  result->GetValue(1, &v);
  return v.ToInt64();
}

std::string SqlSubjectsJob::Probe(const std::string& text) {
  sql::Value v;
  probe->Execute(text)->GetScalar(v);
  return v.IsNull() ? "NULL" : v.ToStdString();
}

CObjectID SqlSubjectsJob::AddImage(const CString& name) {
  auto statement = server->Prepare("INSERT INTO Images (JobID,Type,Path) VALUES (?,-2,?)", 2);
  statement->Bind(0, sql::Value(backEnd->GetJobID()));
  statement->Bind(1, sql::Value(name));
  statement->Execute();
  const CObjectID id(backEnd->GetLastInsertIdText());
  // The image was inserted past the match cache, which would otherwise not know it.
  backEnd->DropMatchCache();
  return id;
}
