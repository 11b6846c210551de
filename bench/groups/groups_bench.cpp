// Loading 1,000 group pages of a database job, each with 5 rows of 20 names, into an empty record
// cache, against running the loader's four statements per page through the client library
// ("vs_plain").
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <string>
#include <vector>

#include "../common/sqljob.h"

namespace {

// Together these make 1000 x 5 x 20 = 100,000 names.
constexpr int kPages = 1000;
constexpr int kRows = 5;
constexpr int kNames = 20;

// Holds the job and the ids of its pages, which both rounds walk in the same order.
struct GroupJob : benchcommon::SqlBenchJob {
  CIdList ids;

  // Fails if the job can't be opened or if the back end doesn't list exactly kPages groups
  // afterwards.
  bool Open() {
    if (!OpenJob("Group bench ")) return false;
    const std::string job = std::to_string(backEnd->GetJobID());
    // Set-up only: the rows are made by a few plain statements.
    std::string rows;
    // The comma goes before every entry but the first, so one INSERT carries all 1,000 pages.
    for (int i = 0; i < kPages; ++i)
      rows += std::string(i ? "," : "") + "(RandomUserKey()," + job + ",'Class " + std::to_string(i) + "')";
    server->Execute("INSERT INTO GroupPages (GroupPageKey,JobID,Description) VALUES " + rows);
    // Selecting from GroupPages gives each page its version without the program knowing the new
    // ids; the JobID condition leaves the pages of other jobs alone.
    server->Execute(
        "INSERT INTO GroupPageVersions (GroupPageID,Sequence,PageLayout,NameFormat) SELECT "
        "GroupPageID,0,'Main',"
        "'%F %L' FROM GroupPages WHERE JobID=" +
        job);
    // Builds a small table of the numbers 1 to 20 in a column n: SELECT 1 n UNION ALL SELECT 2 n
    // and so on.
    std::string numbers;
    for (int n = 1; n <= kNames; ++n)
      numbers += std::string(n > 1 ? " UNION ALL " : "") + "SELECT " + std::to_string(n) + " n";
    for (int r = 1; r <= kRows; ++r) {
      server->Execute(
          "INSERT INTO GroupPageRows (GroupPageID,RowNumber,Type,Description) SELECT GroupPageID," +
          std::to_string(r) + ",0,'Row' FROM GroupPages WHERE JobID=" + job);
      // The join has no condition, so every page meets every number: 1000 x 20 = 20,000 names for
      // each row number. n serves as both position and text, so position 7 holds Name 7.
      server->Execute(
          "INSERT INTO GroupPageRowNames (GroupPageID,RowNumber,RowPosition,Type,Text,Prefix) SELECT "
          "GroupPageID," +
          std::to_string(r) + ",n,1,CONCAT('Name ',n),'' FROM GroupPages JOIN (" + numbers +
          ") k WHERE JobID=" + job);
    }
    // Read only after the inserts, so that the list includes the new pages.
    ids = backEnd->GetAllGroups();
    return int(ids.size()) == kPages;
  }
};

double GroupLoadRound(GroupJob& job) {
  // Drops the records of the round before, outside the timed part; otherwise later rounds would
  // find them in the cache.
  job.backEnd->ResetJobState();
  const auto start = std::chrono::steady_clock::now();
  // Passing the address keeps the call alive without copying the record.
  for (const CObjectID& id : job.ids) benchmark::DoNotOptimize(&job.backEnd->GetGroupRecord(id));
  return benchcommon::SecondsSince(start);
}

// The loader's four statements per page, prepared once, every row fetched.
double GroupPlainRound(GroupJob& job, MYSQL* plain) {
  // Each text takes the page id as its only parameter. The LEFT JOIN still returns a page that has
  // no version, and the image query finds no rows here because Open adds none.
  const std::vector<std::string> texts = {
      "SELECT GroupPageKey,g.Description,SubType,CopiesFrom,ExplicitCopies,ExtraCopies,Code,v.Description,"
      "ExcludeOnline,PageLayout,NameFormat FROM GroupPages g LEFT JOIN GroupPageVersions v USING "
      "(GroupPageID) "
      "WHERE GroupPageID=? ORDER BY Sequence",
      "SELECT Sequence,ImageID,Description FROM GroupPageImages WHERE GroupPageID=? ORDER BY Sequence",
      "SELECT RowNumber,Type,Description FROM GroupPageRows WHERE GroupPageID=? ORDER BY RowNumber",
      "SELECT RowNumber,RowPosition,Type,Text,SubjectID,Prefix,Suffix FROM GroupPageRowNames WHERE "
      "GroupPageID=? "
      "ORDER BY RowNumber,RowPosition"};
  return benchcommon::RunPerId(plain, texts, job.ids);
}

void BM_LoadThousandGroupPages(benchmark::State& state) {
  // Static because the library may call this function more than once: the rows are inserted only
  // the first time. It also lets the lambdas below use job without capturing it. job must come
  // before opened, whose initializer uses it.
  static GroupJob job;
  static bool opened = job.Open();
  benchcommon::RunBesidePlain(
      state, job, opened, [] { return GroupLoadRound(job); },
      [](MYSQL* plain) { return GroupPlainRound(job, plain); });
}
// The iteration count is fixed, so the library doesn't repeat these long rounds to reach a minimum
// time.
BENCHMARK(BM_LoadThousandGroupPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
