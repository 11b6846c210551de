// The candidates of an order-item identification in the job database, walked row by row over
// the one query that found them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/sql/server.h"
#include "document/thedocumentsql.h"

class CTheDocumentSQL::CMyOrderItemIdentifyIterator : public COrderItemIdentifyIterator {
 public:
  // Without a result: the first Next answers false.
  CMyOrderItemIdentifyIterator() = default;
  // Column 0 of the rows is the candidate's id; columns 1 onward are described with one format
  // each, "%" standing for the value. The statement is kept while its result is read.
  CMyOrderItemIdentifyIterator(int32_t kind, std::unique_ptr<sql::Result> result,
                               const std::vector<CString>& formats,
                               std::shared_ptr<sql::PreparedStmt> statement = nullptr);

  // Ends at the first row that repeats the previous candidate.
  bool Next() override;
  CTypedObjectID Current() const override;
  CString Description() const override;

 private:
  void Release();

  int32_t m_kind = OBJECT_KIND_NONE;
  std::shared_ptr<sql::PreparedStmt> m_statement;
  std::unique_ptr<sql::Result> m_result;
  std::vector<CString> m_formats;
  CTypedObjectID m_current;
};
