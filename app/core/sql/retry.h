// A transaction run again when the server gives it up for a conflict with another client.
#pragma once

#include <functional>

namespace sql {

class Server;

// How often a conflicted transaction is tried in all before its error is let through.
constexpr int kTransactionAttempts = 10;

// Runs `work` in a transaction of `server` and commits it. When `work` or the commit throws, the
// transaction is rolled back (a failing rollback is ignored) and `rolledBack` tidies up what
// `work` left outside the database; it is told whether another attempt follows. A conflict
// (IsTransactionConflict) is run again after WaitBeforeRetry, up to kTransactionAttempts attempts
// in all; every other error, and the last conflict, is rethrown.
// An error of BeginTransaction itself escapes at once, with nothing rolled back.
void RunTransaction(Server& server, const std::function<void()>& work,
                    const std::function<void(bool retrying)>& rolledBack = {});

}  // namespace sql
