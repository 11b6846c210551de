// The candidates of a subject identification among 5,000 subjects with 10,000 retouch requests, and
// the job's retouch list, each against the same statement run and read through the client library
// on a second connection. Reports the ratio of the two as "vs_plain".
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "../common/sqljob.h"
#include "document/offers/retouchrequest.h"
#include "orders/orderitemidentify.h"

namespace {

// Two benchmarks share one database job, which Open fills once and Job hands out. Each gives
// RunBesidePlain two rounds that return their own seconds: one goes through the back end, the
// other through PlainRound on a second connection. Open has to keep its order: columns before the
// details that fill them, folders before subjects, subjects before details and retouches, because
// the later rows use the ids of the earlier ones.
constexpr int kSubjects = 5000;
constexpr int kRetouches = 10000;
constexpr int kFolders = 50;

// The statement the back end builds for a last-name search, as the client library runs it.
const char* const kCandidateStatement =
    "SELECT SubjectID,details.`IdbLast`,details.`IdbFirst`,details.`IdbNumber`,Folders.Name FROM "
    "SubjectDetails "
    "AS details LEFT JOIN Subjects USING (SubjectID) LEFT JOIN Folders ON Subjects.FolderID=Folders.FolderID "
    "WHERE Subjects.JobID=? AND details.`IdbLast` LIKE ? ORDER BY "
    "details.`IdbLast`,details.`IdbFirst`,details.`IdbNumber`,Folders.Name,SubjectID";

struct IdentifyBenchJob : benchcommon::SqlBenchJob {
  std::string job;
  std::vector<std::string> subjects;

  // Sends the rows as multi-row inserts of at most 500, so 5,000 subjects take 10 statements and
  // 10,000 retouches take 20. The head must end where the first value list can follow. An empty
  // list sends nothing.
  void InsertRows(const std::string& head, const std::vector<std::string>& rows) {
    for (size_t at = 0; at < rows.size(); at += 500) {
      std::string text = head;
      for (size_t i = at; i < rows.size() && i < at + 500; ++i) text += (i == at ? "" : ",") + rows[i];
      server->Execute(text);
    }
  }

  bool Open() {
    if (!OpenJob("Identify bench ")) return false;
    job = std::to_string(backEnd->GetJobID());
    const std::string tag = CStringToUtf8(MakeRandomCode());
    // IF NOT EXISTS lets a later run pass over columns that an earlier one has already added to
    // the table.
    server->Execute(
        "ALTER TABLE SubjectDetails ADD COLUMN IF NOT EXISTS IdbLast VARCHAR(64) NULL, ADD COLUMN IF NOT "
        "EXISTS "
        "IdbFirst VARCHAR(64) NULL, ADD COLUMN IF NOT EXISTS IdbNumber VARCHAR(64) NULL");
    server->Execute("INSERT INTO Fields (JobID,FieldSet,Name,Type,Special) VALUES (" + job +
                    ",3,'IdbLast',0,3),(" + job + ",3,'IdbFirst',0,2),(" + job + ",3,'IdbNumber',0,6)");
    std::vector<std::string> folders;
    for (int f = 0; f < kFolders; ++f) {
      // Five letters to a number: f = 0 gives 1A, f = 7 gives 2C and f = 49 gives 10E.
      server->Execute("INSERT INTO Folders (JobID,Name) VALUES (" + job + ",'" + std::to_string(f / 5 + 1) +
                      char('A' + f % 5) + "')");
      // The id has to be read before the next insert replaces it.
      folders.push_back(std::to_string(server->LastInsertId()));
    }
    std::vector<std::string> rows;
    // The remainder spreads the subjects evenly, 100 to a folder.
    for (int s = 0; s < kSubjects; ++s)
      rows.push_back("(" + job + ",'" + tag + std::to_string(s) + "'," + folders[size_t(s % kFolders)] + ")");
    InsertRows("INSERT INTO Subjects (JobID,SubjectKey,FolderID) VALUES ", rows);
    // ELT counts from 1, hence the 1+ before the remainder. Subject 1000 gets remainder 0 and so
    // Smith, and 1000 MOD 97 = 30 makes the first name First30. Only Smith begins with "Sm", so
    // the search finds about one subject in eight.
    server->Execute(
        "INSERT INTO SubjectDetails (SubjectID,IdbLast,IdbFirst,IdbNumber) SELECT SubjectID,ELT(1+"
        "SubjectID MOD 8,'Smith','Jones','Brown','Taylor','Wilson','Evans','Thomas','Roberts'),"
        "CONCAT('First',SubjectID MOD 97),SubjectID FROM Subjects WHERE JobID=" +
        job);
    // The list is used again for the retouches; left uncleared, it would send the subject rows
    // into the wrong table.
    rows.clear();
    // The bulk inserts leave the new ids unknown here, so they are read back for the retouches to
    // refer to.
    auto ids = server->Execute("SELECT SubjectID FROM Subjects WHERE JobID=" + job);
    while (ids->Next()) subjects.push_back(CStringToUtf8(ids->GetText(0)));
    // Each subject gets two requests, r and r + 5000, and every third request is pending. For r =
    // 5001 that is day offset 201, the subject at index 1, and pending.
    for (int r = 0; r < kRetouches; ++r)
      rows.push_back("('2024-01-01'+INTERVAL " + std::to_string(r % 300) + " DAY," +
                     subjects[size_t(r % kSubjects)] + "," + std::to_string(r % 3 == 0 ? 1 : 0) + ")");
    InsertRows("INSERT INTO Retouches (RetouchDate,SubjectID,IsPending) VALUES ", rows);
    return true;
  }
};

// Prepares, binds, runs and reads every row of the statement, as a caller of the library would.
double PlainRound(MYSQL* plain, const char* text, const std::vector<std::string>& parameters, int32_t jobId) {
  // The clock starts before the prepare, so preparing and closing the statement count towards the
  // round.
  const auto start = std::chrono::steady_clock::now();
  MYSQL_STMT* statement = mysql_stmt_init(plain);
  mysql_stmt_prepare(statement, text, strlen(text));
  // The vector zeroes the binds, which leaves every member not set below at its default. The job
  // id takes the first place, so the text parameters are shifted by one.
  std::vector<MYSQL_BIND> binds(parameters.size() + 1);
  // Sized in advance, because the binds keep pointers to these elements until the statement has
  // run.
  std::vector<unsigned long> lengths(parameters.size());
  binds[0].buffer_type = MYSQL_TYPE_LONG;
  binds[0].buffer = &jobId;
  for (size_t i = 0; i < parameters.size(); ++i) {
    lengths[i] = parameters[i].size();
    binds[i + 1].buffer_type = MYSQL_TYPE_STRING;
    binds[i + 1].buffer = const_cast<char*>(parameters[i].data());
    binds[i + 1].buffer_length = lengths[i];
    binds[i + 1].length = &lengths[i];
  }
  mysql_stmt_bind_param(statement, binds.data());
  mysql_stmt_execute(statement);
  // Brings the whole result to the client before the rows are walked. No result buffers are bound,
  // so the fetches step over rows without converting columns.
  mysql_stmt_store_result(statement);
  int rows = 0;
  while (mysql_stmt_fetch(statement) == 0) ++rows;
  benchmark::DoNotOptimize(rows);
  mysql_stmt_close(statement);
  return benchcommon::SecondsSince(start);
}

// Both statics are set up on the first call only, so the benchmarks share one set of rows, and a
// failed Open is remembered instead of being tried again.
IdentifyBenchJob& Job(bool& opened) {
  static IdentifyBenchJob job;
  static bool wasOpened = job.Open();
  opened = wasOpened;
  return job;
}

void BM_SubjectCandidates(benchmark::State& state) {
  bool opened = false;
  IdentifyBenchJob& job = Job(opened);
  // Declared outside the rounds so that the count of the last one can be reported as a counter.
  int listed = 0;
  benchcommon::RunBesidePlain(
      state, job, opened,
      [&] {
        // Creating the iterator is inside the timed span, to match the prepare in the plain round.
        const auto start = std::chrono::steady_clock::now();
        auto candidates = job.backEnd->CreateOrderItemIdentifyIterator(
            COrderItemIdentifiySubject(u"Sm", u"", u"", u"", u""));
        listed = 0;
        while (candidates->Next()) {
          benchmark::DoNotOptimize(candidates->Current());
          benchmark::DoNotOptimize(candidates->Description());
          ++listed;
        }
        return benchcommon::SecondsSince(start);
      },
      [&](MYSQL* plain) { return PlainRound(plain, kCandidateStatement, {"Sm%"}, job.backEnd->GetJobID()); });
  state.counters["candidates"] = listed;
}
BENCHMARK(BM_SubjectCandidates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RetouchList(benchmark::State& state) {
  bool opened = false;
  IdentifyBenchJob& job = Job(opened);
  // The retouches made here name only a subject, so s.JobID alone can match; the other four
  // comparisons yield NULL, which does not spoil an OR with one true side.
  const std::string text =
      "SELECT r.RetouchID,r.RetouchDate,o.OrderKey,p.ProductKey,r.ImageID,r.SubjectID,r.FamilyID,r.FolderID,"
      "r.Status,r.LockedAt,r.LockedBy,r.CompletedAt,r.CompletedBy,o.JobID,i.JobID,s.JobID,f.JobID,g.JobID "
      "FROM "
      "Retouches r LEFT JOIN Orders o USING (OrderID) LEFT JOIN Products p ON r.ProductID=p.ProductID LEFT "
      "JOIN "
      "Images i ON r.ImageID=i.ImageID LEFT JOIN Subjects s ON r.SubjectID=s.SubjectID LEFT JOIN Families f "
      "ON "
      "r.FamilyID=f.FamilyID LEFT JOIN Folders g ON r.FolderID=g.FolderID WHERE (o.JobID=? OR i.JobID=? OR "
      "s.JobID=? OR f.JobID=? OR g.JobID=?) ORDER BY RetouchDate,RetouchID";
  size_t listed = 0;
  benchcommon::RunBesidePlain(
      state, job, opened,
      [&] {
        const auto start = std::chrono::steady_clock::now();
        listed = job.backEnd->GetRetouches(0).size();
        return benchcommon::SecondsSince(start);
      },
      [&](MYSQL* plain) {
        // The job id stands in each of the five places as the back end writes it.
        std::string inline_ = text;
        // The search restarts from the front each time and ends because the digits put in hold no
        // question mark. The statement then has no parameters left, so the 0 passed as job id goes
        // unused.
        for (size_t at; (at = inline_.find('?')) != std::string::npos;) inline_.replace(at, 1, job.job);
        return PlainRound(plain, inline_.c_str(), {}, 0);
      });
  state.counters["requests"] = double(listed);
}
BENCHMARK(BM_RetouchList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
BENCHMARK_MAIN();
