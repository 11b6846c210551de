// Processing 500 orders of 4 items, each with 2 components of 2 images, into the order tables,
// against as many single-row inserts (one per stored row: 29 an order) through one prepared
// statement of the client library on a second connection, committed once an order as processing
// does. Reports the ratio
// of the two as "vs_plain".
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "../common/sqljob.h"
#include "orders/order.h"

namespace {

constexpr int kOrders = 500;
constexpr int kItems = 4;
constexpr int kComponents = 2;
constexpr int kImages = 2;
constexpr int kRowsPerOrder = 1 + kItems * (1 + kComponents * (1 + kImages));

struct ProcessBenchJob : benchcommon::SqlBenchJob {
  std::string tag;
  int round = 0;

  bool Open() {
    if (!OpenJob("Order processing bench ")) return false;
    const std::string job = std::to_string(backEnd->GetJobID());
    tag = CStringToUtf8(MakeRandomCode());
    // Set-up only: the rows the orders refer to, in plain statements.
    for (int i = 0; i < kItems; ++i)
      server->Execute("INSERT INTO Subjects (JobID,SubjectKey) VALUES (" + job + ",'" + tag + "s" +
                      std::to_string(i) + "')");
    server->Execute("INSERT INTO Products (ProductKey,Code,Description,Type) VALUES ('" + tag +
                    "p','P','Print',1)");
    server->Execute("INSERT INTO Images (JobID,ImageKey,Type) VALUES (" + job + ",'" + tag + "i',-2)");
    return true;
  }

  // New keys every round, so that no order replaces an earlier one.
  std::vector<COrder> MakeOrders() {
    ++round;
    std::vector<COrder> orders;
    orders.reserve(kOrders);
    for (int o = 0; o < kOrders; ++o) {
      const std::string key = tag + "r" + std::to_string(round) + "o" + std::to_string(o);
      COrder order;
      order.OrderKey = CStringFromUtf8(key);
      order.Source = ORDER_SOURCE_ONLINE_PREORDER;
      order.OrderDate = 45292.5;
      order.Lastname = u"Lee";
      order.ProductsCost = 12.5;
      for (int i = 0; i < kItems; ++i) {
        COrderItem item(CStringFromUtf8(key + "-" + std::to_string(i)), order.OrderKey, ORDER_OWNER_SUBJECT,
                        CStringFromUtf8(tag + "s" + std::to_string(i)), u"", u"", u"", u"", u"", u"", 1);
        CSharedList<COrderComponentImage> images;
        for (int n = 0; n < kImages; ++n)
          images.Append(COrderComponentImage(n, CStringFromUtf8(tag + "i"), u""));
        for (int c = 0; c < kComponents; ++c)
          item.m_components.Append(
              COrderComponent(CStringFromUtf8(tag + "p"), u"", u"", u"", u"", images, 1, 0));
        order.m_items.Append(item);
      }
      orders.push_back(std::move(order));
    }
    return orders;
  }
};

double ProcessRound(ProcessBenchJob& job) {
  const std::vector<COrder> orders = job.MakeOrders();
  const auto start = std::chrono::steady_clock::now();
  for (const COrder& order : orders) job.backEnd->ProcessOrders(order);
  return benchcommon::SecondsSince(start);
}

// The same number of rows, each its own execution of one prepared insert into a table of the job
// database, a transaction an order.
double PlainInsertRound(MYSQL* plain, int32_t jobId) {
  const char* text = "INSERT INTO PreOrderSets (JobID,Name) VALUES (?,?)";
  MYSQL_STMT* statement = mysql_stmt_init(plain);
  mysql_stmt_prepare(statement, text, strlen(text));
  char name[32] = "bench row";
  unsigned long nameLength = strlen(name);
  MYSQL_BIND binds[2] = {};
  binds[0].buffer_type = MYSQL_TYPE_LONG;
  binds[0].buffer = &jobId;
  binds[1].buffer_type = MYSQL_TYPE_STRING;
  binds[1].buffer = name;
  binds[1].buffer_length = sizeof name;
  binds[1].length = &nameLength;
  mysql_stmt_bind_param(statement, binds);
  const auto start = std::chrono::steady_clock::now();
  for (int o = 0; o < kOrders; ++o) {
    mysql_query(plain, "START TRANSACTION");
    for (int r = 0; r < kRowsPerOrder; ++r) mysql_stmt_execute(statement);
    mysql_query(plain, "COMMIT");
  }
  const double seconds = benchcommon::SecondsSince(start);
  mysql_stmt_close(statement);
  return seconds;
}

void BM_ProcessFiveHundredOrders(benchmark::State& state) {
  static ProcessBenchJob job;
  static bool opened = job.Open();
  benchcommon::RunBesidePlain(
      state, job, opened, [] { return ProcessRound(job); },
      [](MYSQL* plain) { return PlainInsertRound(plain, job.backEnd->GetJobID()); });
}
BENCHMARK(BM_ProcessFiveHundredOrders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
