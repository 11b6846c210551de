// What the source files of the job-database back end share; not for use outside them.
#pragma once

#include <cstdint>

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

}  // namespace docsql
