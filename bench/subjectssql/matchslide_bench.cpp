// Sliding the matches of a 5,000-image database job down and up again and flushing the queued
// rows, against writing the same rows one prepared statement at a time through the client
// library. Reports the ratio of the two as "vs_plain".
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "registry/profile.h"

namespace {

constexpr int kImages = 5000;

std::map<std::string, std::string> ServerSettings() {
  std::map<std::string, std::string> settings;
  const char* text = getenv("VELMORA_TEST_MYSQL");
  std::string all = text ? text : "";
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

CString Wide(const std::string& s) { return CStringFromUtf8(s); }

struct BenchJob {
  std::map<std::string, std::string> settings = ServerSettings();
  std::shared_ptr<sql::MySql> server;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
  std::vector<CObjectID> images;
  CString subject;

  bool Open() {
    if (settings.empty()) return false;
    InitMySqlLibrary();
    server = std::make_shared<sql::MySql>();
    if (!server->Connect(Wide(settings["host"]), unsigned(atoi(settings["port"].c_str())),
                         Wide(settings["user"]), Wide(settings["password"]), Wide(settings["database"])))
      return false;
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
    document->SetImpl(backEnd);
    if (!backEnd->NewDocument(Wide("Slide bench " + CStringToUtf8(MakeRandomCode())).GetString(), 0,
                              CNewJobOptions(), false))
      return false;
    const std::string job = std::to_string(backEnd->GetJobID());
    subject = backEnd->AddNewItem(CString(), 0);
    // Set-up only: the job's rows in a few plain statements.
    for (int first = 0; first < kImages; first += 500) {
      std::string rows;
      for (int i = first; i < first + 500; ++i)
        rows += std::string(i > first ? "," : "") + "(" + job + ",-2)";
      server->Execute("INSERT INTO Images (JobID,Type) VALUES " + rows);
    }
    server->Execute("INSERT INTO ImageMatches (ImageID,SubjectID) SELECT ImageID," + CStringToUtf8(subject) +
                    " FROM Images WHERE JobID=" + job + " ORDER BY ImageID LIMIT " +
                    std::to_string(kImages - 1));
    backEnd->DropMatchCache();
    const CIdList all = backEnd->GetAllMatches();
    images.assign(all.begin(), all.end());
    return int(images.size()) == kImages;
  }
};

// Down from the first image and up again: 10,000 queued rows per round.
double SlideRound(BenchJob& job) {
  const auto start = std::chrono::steady_clock::now();
  job.backEnd->ShiftMatchesDown(job.images[0]);
  while (job.backEnd->FlushMatchWrites()) {
  }
  job.backEnd->ShiftMatchesUpFromNext(job.images[1]);
  while (job.backEnd->FlushMatchWrites()) {
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same 10,000 rows, one prepared statement per row through the client library.
double PlainRound(BenchJob& job, MYSQL* plain) {
  MYSQL_STMT* statement = mysql_stmt_init(plain);
  const std::string text =
      "INSERT INTO ImageMatches (ImageID,IsLocked,IsPrimary,SubjectID) VALUES (?,0,0,?) ON DUPLICATE KEY "
      "UPDATE "
      "SubjectID=VALUES(SubjectID)";
  mysql_stmt_prepare(statement, text.c_str(), text.size());
  int image = 0, subject = atoi(CStringToUtf8(job.subject).c_str());
  MYSQL_BIND binds[2] = {};
  binds[0].buffer_type = MYSQL_TYPE_LONG;
  binds[0].buffer = &image;
  binds[1].buffer_type = MYSQL_TYPE_LONG;
  binds[1].buffer = &subject;
  mysql_stmt_bind_param(statement, binds);
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 2; ++round)
    for (const CObjectID& id : job.images) {
      image = atoi(CStringToUtf8(id).c_str());
      mysql_stmt_execute(statement);
    }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  mysql_stmt_close(statement);
  return seconds;
}

void BM_SlideFiveThousandImages(benchmark::State& state) {
  static BenchJob job;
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
  double slides = 0, plainTime = 0;
  for (auto _ : state) {
    const double seconds = SlideRound(job);
    slides += seconds;
    state.SetIterationTime(seconds);
    state.PauseTiming();
    plainTime += PlainRound(job, plain);
    state.ResumeTiming();
  }
  mysql_close(plain);
  state.counters["vs_plain"] = plainTime > 0 ? slides / plainTime : 0;
}
BENCHMARK(BM_SlideFiveThousandImages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
