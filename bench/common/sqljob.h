// What the database benchmarks share: a fresh job on the test server of VELMORA_TEST_MYSQL, opened
// through the program's back end, and the plain client-library yardstick timed beside it.
#pragma once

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

namespace benchcommon {

// The key=value pairs of VELMORA_TEST_MYSQL; empty when no test server is set.
inline std::map<std::string, std::string> TestServerSettings() {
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

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct SqlBenchJob {
  std::map<std::string, std::string> settings = TestServerSettings();
  std::shared_ptr<sql::MySql> server;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;

  // Connects and creates a job named namePrefix plus a random code; false without a test server.
  bool OpenJob(const std::string& namePrefix) {
    if (settings.empty()) return false;
    InitMySqlLibrary();
    server = std::make_shared<sql::MySql>();
    if (!server->Connect(CStringFromUtf8(settings["host"]), unsigned(atoi(settings["port"].c_str())),
                         CStringFromUtf8(settings["user"]), CStringFromUtf8(settings["password"]),
                         CStringFromUtf8(settings["database"])))
      return false;
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
    document->SetImpl(backEnd);
    return backEnd->NewDocument(CStringFromUtf8(namePrefix + CStringToUtf8(MakeRandomCode())).GetString(), 0,
                                CNewJobOptions(), false);
  }

  // A second connection of the bare client library to the same server; null when refused.
  MYSQL* ConnectPlain() {
    MYSQL* plain = mysql_init(nullptr);
    if (mysql_real_connect(plain, settings["host"].c_str(), settings["user"].c_str(),
                           settings["password"].c_str(), settings["database"].c_str(),
                           unsigned(atoi(settings["port"].c_str())), nullptr, 0))
      return plain;
    mysql_close(plain);
    return nullptr;
  }
};

// Each statement prepared once and run for every id bound as its one integer parameter, every row
// fetched; the seconds of the runs alone.
inline double RunPerId(MYSQL* plain, const std::vector<std::string>& texts,
                       const std::vector<CObjectID>& ids) {
  std::vector<MYSQL_STMT*> statements(texts.size());
  int id = 0;
  MYSQL_BIND bind = {};
  bind.buffer_type = MYSQL_TYPE_LONG;
  bind.buffer = &id;
  for (size_t i = 0; i < texts.size(); ++i) {
    statements[i] = mysql_stmt_init(plain);
    mysql_stmt_prepare(statements[i], texts[i].c_str(), texts[i].size());
    mysql_stmt_bind_param(statements[i], &bind);
  }
  const auto start = std::chrono::steady_clock::now();
  for (const CObjectID& each : ids) {
    id = atoi(CStringToUtf8(each).c_str());
    for (MYSQL_STMT* statement : statements) {
      mysql_stmt_execute(statement);
      mysql_stmt_store_result(statement);
      while (mysql_stmt_fetch(statement) == 0) {
      }
      mysql_stmt_free_result(statement);
    }
  }
  const double seconds = SecondsSince(start);
  for (MYSQL_STMT* statement : statements) mysql_stmt_close(statement);
  return seconds;
}

// Times ours() (seconds) as the benchmark's figure and plainRound(MYSQL*) beside it, outside the
// timing, and reports the ratio of the two as "vs_plain".
template <class Ours, class Plain>
void RunBesidePlain(benchmark::State& state, SqlBenchJob& job, bool opened, Ours ours, Plain plainRound) {
  if (!opened) {
    state.SkipWithError("no job database (set VELMORA_TEST_MYSQL)");
    return;
  }
  MYSQL* plain = job.ConnectPlain();
  if (!plain) {
    state.SkipWithError("no plain connection");
    return;
  }
  double oursTime = 0, plainTime = 0;
  for (auto _ : state) {
    const double seconds = ours();
    oursTime += seconds;
    state.SetIterationTime(seconds);
    state.PauseTiming();
    plainTime += plainRound(plain);
    state.ResumeTiming();
  }
  mysql_close(plain);
  state.counters["vs_plain"] = plainTime > 0 ? oursTime / plainTime : 0;
}

}  // namespace benchcommon
