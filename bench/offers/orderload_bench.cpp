// Loading 2,000 orders of 3 items, each with 2 components of 2 images, into the order cache,
// against running the load's statements through the client library and reading every column of
// every row. Reports the ratio of the two as "vs_plain".
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <string>
#include <vector>

#include "../common/sqljob.h"
#include "document/offers/ordercachessql.h"

namespace {

// Fills a job with orders, items, components and images, then times one load of the order cache
// against the same load statements run by hand on a second connection. Open creates the rows level
// by level, each insert selecting from the level above, so its statements cannot change places.
// OrderLoadRound and OrderPlainRound return the seconds of their own timed part, and
// RunBesidePlain receives both.
constexpr int kOrders = 2000;

struct OrderBenchJob : benchcommon::SqlBenchJob {
  // Key of the first order; asking for it is what sets off the load in each round.
  CString firstKey;

  bool Open() {
    if (!OpenJob("Order load bench ")) return false;
    const std::string job = std::to_string(backEnd->GetJobID());
    const std::string tag = CStringToUtf8(MakeRandomCode());
    // Set-up only: the rows in a few plain statements.
    server->Execute("INSERT INTO Products (ProductKey,Code,Description) VALUES ('" + tag + "','P','Print')");
    // A single product and a single image serve all components, so only their two ids are kept.
    const std::string product = std::to_string(server->LastInsertId());
    server->Execute("INSERT INTO Images (JobID,ImageKey,Type) VALUES (" + job + ",'" + tag + "',-2)");
    const std::string image = std::to_string(server->LastInsertId());
    std::string rows;
    // Starting at 10000 keeps every number at five digits, from the tag with 10000 to the tag with
    // 11999.
    for (int i = 0; i < kOrders; ++i)
      rows += std::string(i ? "," : "") + "(" + job + ",'" + tag + std::to_string(10000 + i) +
              "',1,'Lee','Ann','Main Street 1',12.5)";
    server->Execute(
        "INSERT INTO Orders (JobID,OrderKey,Source,Lastname,Firstname,Address,ProductsCost) VALUES " + rows);
    // Small number tables whose cross joins multiply the rows: 2,000 orders give 6,000 items,
    // 12,000 components and 24,000 component images.
    const std::string three = "(SELECT 1 n UNION SELECT 2 UNION SELECT 3)";
    const std::string two = "(SELECT 1 n UNION SELECT 2)";
    server->Execute(
        "INSERT INTO OrderItems (OrderID,OrderItemKey,Copies,Cost,PackageOptions) SELECT o.OrderID,"
        "CONCAT(o.OrderKey,'-',n.n),1,4.5,'<portrait>a=1</portrait>' FROM Orders o CROSS JOIN " +
        three + " n WHERE o.JobID=" + job);
    server->Execute(
        "INSERT INTO OrderComponents (OrderItemID,ProductID,ProductOptions,Copies) SELECT "
        "i.OrderItemID," +
        product + ",'x',n.n FROM OrderItems i JOIN Orders o USING (OrderID) CROSS JOIN " + two +
        " n WHERE o.JobID=" + job);
    server->Execute(
        "INSERT INTO OrderComponentImages (OrderComponentID,Sequence,ImageID) SELECT "
        "c.OrderComponentID,n.n," +
        image +
        " FROM OrderComponents c JOIN OrderItems i USING (OrderItemID) JOIN Orders o USING "
        "(OrderID) CROSS JOIN " +
        two + " n WHERE o.JobID=" + job);
    firstKey = CStringFromUtf8(tag + "10000");
    return true;
  }
};

double OrderLoadRound(OrderBenchJob& job) {
  auto& caches = job.backEnd->OrderCaches();
  // Asks for a fresh load; otherwise later rounds could be answered from what the first one
  // cached.
  caches.ordersReload = true;
  const auto start = std::chrono::steady_clock::now();
  const int32_t items = job.backEnd->GetCachedOrder(job.firstKey).m_items.Count();
  const double seconds = benchcommon::SecondsSince(start);
  // A load that brought the wrong number of items or orders returns -1 in place of a time.
  if (items != 3 || caches.orders.Orders().size() != size_t(kOrders)) return -1;
  return seconds;
}

// The load's statements, each prepared once, run with the job's id and every column of every row
// fetched as text.
double OrderPlainRound(OrderBenchJob& job, MYSQL* plain) {
  int jobId = job.backEnd->GetJobID();
  // One zeroed bind serves all the statements, as the job id is their only parameter. Its buffer
  // is read at execution, so jobId has to outlive the loop below.
  MYSQL_BIND parameter = {};
  parameter.buffer_type = MYSQL_TYPE_LONG;
  parameter.buffer = &jobId;
  std::vector<MYSQL_STMT*> statements;
  for (const char* text : docoffers::OrderLoadStatements()) {
    MYSQL_STMT* statement = mysql_stmt_init(plain);
    mysql_stmt_prepare(statement, text, strlen(text));
    mysql_stmt_bind_param(statement, &parameter);
    statements.push_back(statement);
  }
  // Preparing is finished by now, so only running, fetching and freeing are timed.
  const auto start = std::chrono::steady_clock::now();
  for (MYSQL_STMT* statement : statements) {
    const unsigned columns = mysql_stmt_field_count(statement);
    // Each value must fit in 1,024 bytes: a longer one makes the fetch return MYSQL_DATA_TRUNCATED
    // instead of 0, which ends the row loop.
    std::vector<std::vector<char>> buffers(columns, std::vector<char>(1024));
    std::vector<unsigned long> lengths(columns);
    // Chars rather than bools, because vector<bool> has no elements whose address could be bound.
    std::vector<char> nulls(columns);
    std::vector<MYSQL_BIND> binds(columns);
    for (unsigned c = 0; c < columns; ++c) {
      binds[c].buffer_type = MYSQL_TYPE_STRING;
      binds[c].buffer = buffers[c].data();
      binds[c].buffer_length = buffers[c].size();
      binds[c].length = &lengths[c];
      binds[c].is_null = reinterpret_cast<my_bool*>(&nulls[c]);
    }
    mysql_stmt_execute(statement);
    mysql_stmt_bind_result(statement, binds.data());
    mysql_stmt_store_result(statement);
    // The fetch itself converts the row into the bound buffers, so the body has nothing to do.
    while (mysql_stmt_fetch(statement) == 0) {
    }
    mysql_stmt_free_result(statement);
  }
  const double seconds = benchcommon::SecondsSince(start);
  for (MYSQL_STMT* statement : statements) mysql_stmt_close(statement);
  return seconds;
}

void BM_LoadTwoThousandOrders(benchmark::State& state) {
  // Static, so the rows are created once and the lambdas can use the job without capturing it.
  static OrderBenchJob job;
  static bool opened = job.Open();
  benchcommon::RunBesidePlain(
      state, job, opened, [] { return OrderLoadRound(job); },
      [](MYSQL* plain) { return OrderPlainRound(job, plain); });
}
BENCHMARK(BM_LoadTwoThousandOrders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
