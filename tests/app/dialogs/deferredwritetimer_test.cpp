// The deferred writes of the job-database back end on the real thread timer of the event loop.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/sql/mysql.h"
#include "dialogstestenv.h"
#include "document/thedocumentsql.h"

TEST(DeferredWriteTimer, AFailedWriteIsReportedAndItsChangesStayQueuedForTheNextTry) {
  EnsureApp();
  ScriptedDialogs dialogs;
  CTheDocumentSQL backEnd(std::make_shared<sql::MySql>(), nullptr);
  int calls = 0;
  bool fail = true;
  CTheDocumentSQL::SetImageMatchBatchWriter([&](CTheDocumentSQL&) -> bool {
    ++calls;
    if (fail) throw std::runtime_error("Lost connection to the job database");
    return false;
  });
  backEnd.ScheduleFlush();
  // The failure must not leave through the event loop.
  EXPECT_TRUE(ProcessUntil([&] { return calls > 0 && !dialogs.texts.empty(); }, 5000));
  ASSERT_EQ(dialogs.texts.size(), 1u);
  EXPECT_EQ(dialogs.texts[0], u"Lost connection to the job database");
  EXPECT_TRUE(CTheDocumentSQL::IsPending(&backEnd));
  EXPECT_EQ(CTheDocumentSQL::GetDeferredTimerId(), 0u);

  fail = false;
  backEnd.ScheduleFlush();
  EXPECT_TRUE(ProcessUntil([&] { return !CTheDocumentSQL::IsPending(&backEnd); }, 5000));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(dialogs.texts.size(), 1u);
  CTheDocumentSQL::SetImageMatchBatchWriter(nullptr);
}
