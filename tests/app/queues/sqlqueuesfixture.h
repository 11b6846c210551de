// A fresh database job on the test server for the queue tests, with helpers that write and read
// rows directly.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/sql/mysql.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "queueeventlog.h"
#include "queuescontract.h"
#include "support/testsupport.h"

class SqlQueueJob : public QueueContractJob {
 public:
  ~SqlQueueJob() override;
  bool Open(const velmora::test::MariaDbConnection& conn, const char* what);
  std::shared_ptr<sql::MySql> Connect() const;
  CTheDocument& Document() override { return *document; }
  CString Id(int n) override {
    return CStringFromUtf8(std::to_string(int64_t(backEnd->GetJobID()) * 1000 + n));
  }

  // Runs a plain statement on the back end's connection; returns the last insert id.
  int64_t Exec(const std::string& text);
  // Column 0 of the first row of a plain statement on a second connection, "NULL" for NULL.
  std::string Probe(const std::string& text);
  // Every row of a plain statement on the second connection: cells joined by ",", NULL as "-".
  std::string Rows(const std::string& text);
  // Statements the server has seen on the back end's connection.
  int64_t Statements();
  std::string Job() const { return std::to_string(backEnd->GetJobID()); }
  // A new page row of the job in the default queue, straight into the table.
  std::string NewPageRow(const std::string& columns = "", const std::string& values = "");

  velmora::test::MariaDbConnection conn;
  std::shared_ptr<sql::MySql> server;
  std::shared_ptr<sql::MySql> probe;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
  QueueEventLog log;
};

// A test of the job database's queue topic on a fresh job.
class SqlQueueTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CTheDocumentSQL& BackEnd() { return *job.backEnd; }
  CString Id(int n) { return job.Id(n); }

  SqlQueueJob job;
};
