// Loading 1,000 group pages of a database job, each with 5 rows of 20 names, into an empty record
// cache, against running the loader's four statements per page through the client library
// ("vs_plain").
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"

namespace {

constexpr int kPages = 1000;
constexpr int kRows = 5;
constexpr int kNames = 20;

std::map<std::string, std::string> GroupBenchSettings() {
  std::map<std::string, std::string> settings;
  const char* text = getenv("VELMORA_TEST_MYSQL");
  const std::string all = text ? text : "";
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(at, end - at);
    const size_t eq = item.find('=');
    if (eq != std::string::npos) settings[item.substr(0, eq)] = item.substr(eq + 1);
    at = end + 1;
  }
  return settings;
}

CString GroupBenchWide(const std::string& s) { return CStringFromUtf8(s); }

struct GroupJob {
  std::map<std::string, std::string> settings = GroupBenchSettings();
  std::shared_ptr<sql::MySql> server;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
  CIdList ids;

  bool Open() {
    if (settings.empty()) return false;
    InitMySqlLibrary();
    server = std::make_shared<sql::MySql>();
    if (!server->Connect(GroupBenchWide(settings["host"]), unsigned(atoi(settings["port"].c_str())),
                         GroupBenchWide(settings["user"]), GroupBenchWide(settings["password"]),
                         GroupBenchWide(settings["database"])))
      return false;
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
    document->SetImpl(backEnd);
    if (!backEnd->NewDocument(GroupBenchWide("Group bench " + CStringToUtf8(MakeRandomCode())).GetString(), 0,
                              CNewJobOptions(), false))
      return false;
    const std::string job = std::to_string(backEnd->GetJobID());
    // Set-up only: the rows are made by a few plain statements.
    std::string rows;
    for (int i = 0; i < kPages; ++i)
      rows += std::string(i ? "," : "") + "(RandomUserKey()," + job + ",'Class " + std::to_string(i) + "')";
    server->Execute("INSERT INTO GroupPages (GroupPageKey,JobID,Description) VALUES " + rows);
    server->Execute(
        "INSERT INTO GroupPageVersions (GroupPageID,Sequence,PageLayout,NameFormat) SELECT "
        "GroupPageID,0,'Main',"
        "'%F %L' FROM GroupPages WHERE JobID=" +
        job);
    std::string numbers;
    for (int n = 1; n <= kNames; ++n)
      numbers += std::string(n > 1 ? " UNION ALL " : "") + "SELECT " + std::to_string(n) + " n";
    for (int r = 1; r <= kRows; ++r) {
      server->Execute(
          "INSERT INTO GroupPageRows (GroupPageID,RowNumber,Type,Description) SELECT GroupPageID," +
          std::to_string(r) + ",0,'Row' FROM GroupPages WHERE JobID=" + job);
      server->Execute(
          "INSERT INTO GroupPageRowNames (GroupPageID,RowNumber,RowPosition,Type,Text,Prefix) SELECT "
          "GroupPageID," +
          std::to_string(r) + ",n,1,CONCAT('Name ',n),'' FROM GroupPages JOIN (" + numbers +
          ") k WHERE JobID=" + job);
    }
    ids = backEnd->GetAllGroups();
    return int(ids.size()) == kPages;
  }
};

double GroupLoadRound(GroupJob& job) {
  job.backEnd->ResetJobState();
  const auto start = std::chrono::steady_clock::now();
  for (const CObjectID& id : job.ids) benchmark::DoNotOptimize(&job.backEnd->GetGroupRecord(id));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The loader's four statements per page, prepared once, every row fetched.
double GroupPlainRound(GroupJob& job, MYSQL* plain) {
  const std::string texts[4] = {
      "SELECT GroupPageKey,g.Description,SubType,CopiesFrom,ExplicitCopies,ExtraCopies,Code,v.Description,"
      "ExcludeOnline,PageLayout,NameFormat FROM GroupPages g LEFT JOIN GroupPageVersions v USING "
      "(GroupPageID) "
      "WHERE GroupPageID=? ORDER BY Sequence",
      "SELECT Sequence,ImageID,Description FROM GroupPageImages WHERE GroupPageID=? ORDER BY Sequence",
      "SELECT RowNumber,Type,Description FROM GroupPageRows WHERE GroupPageID=? ORDER BY RowNumber",
      "SELECT RowNumber,RowPosition,Type,Text,SubjectID,Prefix,Suffix FROM GroupPageRowNames WHERE "
      "GroupPageID=? "
      "ORDER BY RowNumber,RowPosition"};
  MYSQL_STMT* statements[4];
  int page = 0;
  MYSQL_BIND bind = {};
  bind.buffer_type = MYSQL_TYPE_LONG;
  bind.buffer = &page;
  for (int i = 0; i < 4; ++i) {
    statements[i] = mysql_stmt_init(plain);
    mysql_stmt_prepare(statements[i], texts[i].c_str(), texts[i].size());
    mysql_stmt_bind_param(statements[i], &bind);
  }
  const auto start = std::chrono::steady_clock::now();
  for (const CObjectID& id : job.ids) {
    page = atoi(CStringToUtf8(id).c_str());
    for (MYSQL_STMT* statement : statements) {
      mysql_stmt_execute(statement);
      mysql_stmt_store_result(statement);
      while (mysql_stmt_fetch(statement) == 0) {
      }
      mysql_stmt_free_result(statement);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (MYSQL_STMT* statement : statements) mysql_stmt_close(statement);
  return seconds;
}

void BM_LoadThousandGroupPages(benchmark::State& state) {
  static GroupJob job;
  static bool opened = job.Open();
  if (!opened) {
    state.SkipWithError("no job database (set VELMORA_TEST_MYSQL)");
    return;
  }
  MYSQL* plain = mysql_init(nullptr);
  if (!mysql_real_connect(plain, job.settings["host"].c_str(), job.settings["user"].c_str(),
                          job.settings["password"].c_str(), job.settings["database"].c_str(),
                          unsigned(atoi(job.settings["port"].c_str())), nullptr, 0)) {
    state.SkipWithError("no plain connection");
    return;
  }
  double loads = 0, plainTime = 0;
  for (auto _ : state) {
    const double seconds = GroupLoadRound(job);
    loads += seconds;
    state.SetIterationTime(seconds);
    state.PauseTiming();
    plainTime += GroupPlainRound(job, plain);
    state.ResumeTiming();
  }
  mysql_close(plain);
  state.counters["vs_plain"] = plainTime > 0 ? loads / plainTime : 0;
}
BENCHMARK(BM_LoadThousandGroupPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
