// What the source files of the job-database back end share; not for use outside them.
#pragma once

#include <cstdint>
#include <functional>

#include "core/sql/server.h"
#include "win32/cstring.h"

class CTheDocumentSQL;

namespace docsql {

// Column 0 of the statement's first row; empty or 0 for NULL and when there is no row.
inline CString ScalarText(sql::PreparedStmt& statement) {
  sql::Value v;
  statement.Execute()->GetScalar(v);
  return v.IsNull() ? CString() : v.ToString();
}

inline int32_t ScalarInt(sql::PreparedStmt& statement) {
  sql::Value v;
  statement.Execute()->GetScalar(v);
  return v.IsNull() ? 0 : v.ToInt();
}

// Forgets the back end's queued writes and stops the timer once no back end has any left.
void DropDeferredWrites(CTheDocumentSQL* backEnd);

// One topic's batch writer as the deferred-write timer runs it: a failing batch stays queued, is
// reported once per run of failures and is tried again after a pause that doubles from 100 ms
// to 5 s. Answers true while the topic has work left, also while it waits.
class RetryingBatch {
 public:
  bool Run(const char* failureText, const std::function<bool()>& write,
           const std::function<void(const CString&)>& report);

 private:
  uint32_t m_retryAt = 0;
  uint32_t m_retryDelay = 0;
  int m_idleCalls = 0;
  bool m_reported = false;
};

}  // namespace docsql
