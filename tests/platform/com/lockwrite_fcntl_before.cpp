// glibc's file-lock headers first, the COM headers after: LOCK_WRITE keeps the COM value.
// clang-format off
#include <fcntl.h>
#include <sys/file.h>
#include "com/com.h"
// clang-format on

#include <gtest/gtest.h>

static_assert(LOCK_WRITE == 1 && LOCK_EXCLUSIVE == 2 && LOCK_ONLYONCE == 4);

TEST(LockType, WindowsValuesWithFcntlIncludedBefore) {
  const LOCKTYPE type = LOCK_WRITE;
  EXPECT_EQ(1, type);
  EXPECT_EQ(LOCK_EX, 2);
}
