// A fresh database job on the test server with image rows written straight into its tables.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "imaging/yvoimage.h"
#include "support/testsupport.h"

class ImagesSqlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CTheDocumentSQL& Impl() { return *backEnd; }
  std::string Job() const { return std::to_string(backEnd->GetJobID()); }
  // A new Images row of the job with the given further columns and their SQL values.
  CObjectID AddImage(const std::string& columns = "Type", const std::string& values = "-2");
  void Exec(const std::string& text);
  // Column 0 of the first row on a second connection; "NULL" for NULL and for no row.
  std::string Probe(const std::string& text);
  // Server-side executions of prepared statements on the back end's connection so far.
  int64_t Executions();
  static CComPtr<yvoImage::IRaster> Picture(LONG width, LONG height);
  static std::pair<LONG, LONG> SizeOf(yvoImage::IRaster* raster);

  velmora::test::MariaDbConnection conn;
  std::shared_ptr<sql::MySql> server;
  std::shared_ptr<sql::MySql> probe;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
};
