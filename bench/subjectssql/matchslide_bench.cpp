// Sliding the matches of a 5,000-image database job down and up again and flushing the queued
// rows, against writing the same rows one prepared statement at a time through the client
// library. Reports the ratio of the two as "vs_plain".
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <string>

#include "../common/sqljob.h"
#include "registry/profile.h"

namespace {

constexpr int kImages = 5000;

struct BenchJob : benchcommon::SqlBenchJob {
  std::vector<CObjectID> images;
  CString subject;

  bool Open() {
    if (!OpenJob("Slide bench ")) return false;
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
  return benchcommon::SecondsSince(start);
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
  const double seconds = benchcommon::SecondsSince(start);
  mysql_stmt_close(statement);
  return seconds;
}

void BM_SlideFiveThousandImages(benchmark::State& state) {
  static BenchJob job;
  static bool opened = job.Open();
  benchcommon::RunBesidePlain(
      state, job, opened, [] { return SlideRound(job); },
      [](MYSQL* plain) { return PlainRound(job, plain); });
}
BENCHMARK(BM_SlideFiveThousandImages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
