/*
 * Checks how the error policies turn an operator's answer into a retry decision. Retry gives true
 * and Ignore gives false, while Abort either sets the caller's flag or, without one, raises
 * E_ABORT as a _com_error.
 */
#include "document/onerror.h"

#include <gtest/gtest.h>

#include "com/comdef.h"
#include "fakepagedocument.h"

namespace onerror_test {

TEST(OnErrorAbortRetryIgnore, AnswersFollowTheOperatorsChoice) {
  struct Case {
    int answer;
    bool withFlag;
    bool retry;
    bool aborted;
  } cases[] = {
      {IDRETRY, true, true, false},
      {IDIGNORE, true, false, false},
      {IDABORT, true, false, true},
      {IDIGNORE, false, false, false},
  };
  for (const Case& c : cases) {
    pagetest::ScriptedDialogs dialogs({c.answer});
    bool aborted = false;
    // Without a flag only Ignore is tried here, since Abort would then throw; the next test covers
    // that.
    OnErrorAbortRetryIgnore ask(c.withFlag ? &aborted : nullptr);
    EXPECT_EQ(c.retry, ask.AskRetry(u"Cannot find bitmap image file a.jpg"));
    EXPECT_EQ(c.aborted, aborted);
    ASSERT_EQ(1u, dialogs.texts.size());
    EXPECT_EQ(u"Cannot find bitmap image file a.jpg", dialogs.texts[0]);
  }
}

TEST(OnErrorAbortRetryIgnore, AbortWithoutFlagRaisesEAbort) {
  pagetest::ScriptedDialogs dialogs({IDABORT});
  OnErrorAbortRetryIgnore ask;
  try {
    ask.AskRetry(u"text");
    ADD_FAILURE() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(E_ABORT, e.Error());
  }
}

// Policies written against the question's older name keep answering.
TEST(OnError, OlderNameStillAnswers) {
  // Overrides just OnErrorMessage, so a true answer shows that AskRetry forwards to it. The plain
  // base answers false.
  struct Legacy : OnError {
    bool OnErrorMessage(const CString&) override { return true; }
  } legacy;
  EXPECT_TRUE(legacy.AskRetry(u"x"));
  EXPECT_FALSE(OnError().AskRetry(u"x"));
}

}  // namespace onerror_test
