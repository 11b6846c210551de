#include "core/sql/retry.h"

#include <exception>

#include "core/sql/mysql.h"
#include "core/sql/server.h"

namespace sql {

void RunTransaction(Server& server, const std::function<void()>& work,
                    const std::function<void(bool retrying)>& rolledBack) {
  // Inside another transaction a conflict has rolled the outer one back too: only the outermost
  // unit of work can run again.
  const bool outermost = server.TransactionDepth() == 0;
  for (int attempt = 1;; ++attempt) {
    server.BeginTransaction();
    try {
      work();
      server.Commit();
      return;
    } catch (...) {
      try {
        server.Rollback();
      } catch (...) {
      }
      const bool retrying =
          outermost && attempt < kTransactionAttempts && IsTransactionConflict(std::current_exception());
      if (rolledBack) rolledBack(retrying);
      if (!retrying) throw;
      WaitBeforeRetry(attempt);
    }
  }
}

}  // namespace sql
