// A fresh database job on the test server, for the tests of the database back end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/sql/mysql.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "support/testsupport.h"

class EventSink;

class SqlSubjectsJob {
 public:
  // False (with the test failed or skipped by the caller) when no server is configured.
  bool Open(const velmora::test::MariaDbConnection& conn, const char* what,
            const CNewJobOptions& options = {});
  // The two steps of Open, for tests that prepare rows the new job refers to.
  bool Attach(const velmora::test::MariaDbConnection& conn);
  bool NewJob(const CString& name, const CNewJobOptions& options = {}, EventSink* sink = nullptr);
  // A season of the test's own, after Attach. Every job sees the rows of no season (folders,
  // fields) of all tests running at once: a test that adds such rows keeps them in its own season.
  int32_t NewSeason();
  // Ends the job and the connections before members of a derived fixture that they use go away.
  void Close();
  std::shared_ptr<sql::MySql> Connect() const;
  std::string Job() const { return std::to_string(backEnd->GetJobID()); }

  // Server-side executions of prepared statements on the back end's connection so far.
  int64_t Executions();
  // Column 0 of the first row of a plain statement on a second connection, "NULL" for NULL.
  std::string Probe(const std::string& text);
  // A new individual image row of the job.
  CObjectID AddImage(const CString& name);

  velmora::test::MariaDbConnection conn;
  std::shared_ptr<sql::MySql> server;
  std::shared_ptr<sql::MySql> probe;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
};
