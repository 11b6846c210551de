// Pack pages of mixed kinds loaded into an empty entry cache, beside the same statement run for
// each page through the client library with every column read and no entry built; needs the
// test server of VELMORA_TEST_MYSQL.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <array>
#include <string>
#include <vector>

#include "../common/sqljob.h"
#include "document/queues/queuesstatesql.h"

namespace {

constexpr int kQueueBenchPages = 5000;

benchcommon::SqlBenchJob g_queueJob;
// Stays false when preparation fails, and is handed to the runner so that it knows whether the job
// is there.
bool g_queueOpened = false;
// Keys in the order the pages were added; both timed loops walk this list, so they load the same
// pages in the same order.
std::vector<CObjectID> g_queuePages;

// Object pages, list pages of three subjects, group pages and sized digital pages, with texts and
// printer pages, in a queue of their own.
bool QueueBenchPrepare() {
  if (!g_queueJob.OpenJob("Queue bench ")) return false;
  CTheDocumentSQL& backEnd = *g_queueJob.backEnd;
  const CString queue = backEnd.AddQueue(u"Bench", CString());
  for (int i = 0; i < kQueueBenchPages; ++i) {
    CQueueEntry entry;
    entry.QueueKey = queue;
    entry.Layout = u"8x10";
    entry.Copies = 1 + i % 3;
    // The four kinds take turns, which gives 1250 pages of each.
    switch (i % 4) {
      case 0:
        entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, CStringFromUtf8(std::to_string(100000 + i)));
        entry.Pose = u"A";
        break;
      case 1:
        entry.PageKind = QUEUE_PAGE_LIST;
        // Page 1 lists subjects 100001 to 100003, page 5 lists 100005 to 100007.
        entry.Objects.kind = OBJECT_KIND_SUBJECT;
        for (int k = 0; k < 3; ++k)
          entry.Objects.ids.push_back(CStringFromUtf8(std::to_string(100000 + i + k)));
        break;
      case 2:
        entry.PageKind = QUEUE_PAGE_GROUP;
        entry.GroupPageID = CStringFromUtf8(std::to_string(i));
        entry.Featured = CTypedObjectID(OBJECT_KIND_SUBJECT, CStringFromUtf8(std::to_string(100000 + i)));
        break;
      default:
        entry.PageKind = QUEUE_PAGE_DIGITAL;
        entry.Object = CTypedObjectID(OBJECT_KIND_IMAGE, CStringFromUtf8(std::to_string(200000 + i)));
        entry.Digital = CDigitalPart{2, 0, 1024, 768, u"bench@example.org"};
        break;
    }
    const CString page = backEnd.AddQueuePage(entry);
    g_queuePages.emplace_back(page);
    // One caption per page, so that loading has a text row to read for each of them.
    g_queueJob.server->Execute("INSERT INTO PackPageText (PackPageID,Name,Value) VALUES (" +
                               CStringToUtf8(page) + ",'Caption','Page " + std::to_string(i) + "')");
  }
  return true;
}

double QueueBenchOurs() {
  CTheDocumentSQL& backEnd = *g_queueJob.backEnd;
  // Runs before the clock starts, so the reset is not part of the time.
  backEnd.ResetJobState();
  const auto start = std::chrono::steady_clock::now();
  // Summing a field of each loaded entry gives the loads a result that is used.
  int64_t copies = 0;
  for (const CObjectID& page : g_queuePages) copies += backEnd.LoadQueueEntry(page).Copies;
  benchmark::DoNotOptimize(copies);
  return benchcommon::SecondsSince(start);
}

// The same statement and parameter, every cell of every row copied out as text.
double QueueBenchPlain(MYSQL* plain) {
  const std::string text = QueueLoadStatement();
  MYSQL_STMT* statement = mysql_stmt_init(plain);
  mysql_stmt_prepare(statement, text.c_str(), text.size());
  const unsigned columns = mysql_stmt_field_count(statement);
  std::string id;
  // The parameter points at this length and at the text of id, so both are declared outside the
  // loop and outlive each execution.
  unsigned long idLength = 0;
  MYSQL_BIND parameter = {};
  parameter.buffer_type = MYSQL_TYPE_STRING;
  // The result bindings keep raw pointers into these vectors, so they get their full size here and
  // must not grow afterwards. A value has to fit the 512 bytes of its cell, as the fetch loop goes
  // on only while the call returns 0.
  std::vector<std::array<char, 512>> cells(columns);
  std::vector<unsigned long> lengths(columns);
  std::vector<my_bool> nulls(columns);
  std::vector<MYSQL_BIND> results(columns);
  for (unsigned c = 0; c < columns; ++c) {
    results[c] = {};
    results[c].buffer_type = MYSQL_TYPE_STRING;
    results[c].buffer = cells[c].data();
    results[c].buffer_length = cells[c].size();
    results[c].length = &lengths[c];
    results[c].is_null = &nulls[c];
  }
  // One binding serves all executions. Preparing and binding results come before the clock starts,
  // so only the work per page is timed.
  mysql_stmt_bind_result(statement, results.data());
  const auto start = std::chrono::steady_clock::now();
  size_t bytes = 0;
  for (const CObjectID& page : g_queuePages) {
    id = CStringToUtf8(page);
    idLength = id.size();
    // Assigning id may move its buffer, so the pointer and length are set and bound again for each
    // page.
    parameter.buffer = id.data();
    parameter.buffer_length = id.size();
    parameter.length = &idLength;
    mysql_stmt_bind_param(statement, &parameter);
    mysql_stmt_execute(statement);
    // Brings the whole result to the client before the first row is fetched.
    mysql_stmt_store_result(statement);
    // Each cell becomes a string of its own, to stand for the copying a reader would do; a NULL
    // cell adds nothing, whatever its length says.
    while (mysql_stmt_fetch(statement) == 0)
      for (unsigned c = 0; c < columns; ++c)
        bytes += nulls[c] ? 0 : std::string(cells[c].data(), lengths[c]).size();
    // Releases the stored rows before the statement is executed again for the next page.
    mysql_stmt_free_result(statement);
  }
  benchmark::DoNotOptimize(bytes);
  const double seconds = benchcommon::SecondsSince(start);
  mysql_stmt_close(statement);
  return seconds;
}

void BM_QueueLoadMixedPages(benchmark::State& state) {
  // The library may call this function more than once; pages already added keep the queue from
  // being filled again, while a job that failed to open is tried again.
  if (!g_queueOpened && g_queuePages.empty()) g_queueOpened = QueueBenchPrepare();
  benchcommon::RunBesidePlain(state, g_queueJob, g_queueOpened, QueueBenchOurs, QueueBenchPlain);
  state.counters["pages"] = kQueueBenchPages;
}
// With manual time the library reports the seconds it is given instead of its own clock, and the
// fixed count keeps it from choosing more iterations.
BENCHMARK(BM_QueueLoadMixedPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
