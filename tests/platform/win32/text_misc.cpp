/*
 * Checks small Win32 and Microsoft runtime functions: the random sequence, MulDiv, the user and
 * computer names, and the local heap. The name functions are also called with too little room, to
 * check both the error and the size they report back.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/misc.h"

namespace {

TEST(TextMisc, MsvcRandomSequence) {
  ms_srand(1);
  EXPECT_EQ(ms_rand(), 41);
  EXPECT_EQ(ms_rand(), 18467);
  EXPECT_EQ(ms_rand(), 6334);
  ms_srand(12345);
  int first = ms_rand();
  ms_srand(12345);
  EXPECT_EQ(ms_rand(), first);

  // Each thread starts at seed 1 and keeps its own state.
  std::vector<int> other;
  std::thread([&] {
    for (int i = 0; i < 3; ++i) other.push_back(ms_rand());
  }).join();
  EXPECT_EQ(other, (std::vector<int>{41, 18467, 6334}));
  // 41 is the first number after seed 1, so this thread must be continuing its own sequence from
  // seed 12345.
  EXPECT_NE(ms_rand(), 41);

  for (int i = 0; i < 1000; ++i) {
    int r = ms_rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, RAND_MAX_MSVC);
  }
}

// 5/-2 is -2.5 and gives -3, while 9/4 is 2.25 and gives 2. INT_MAX*2/2 needs a product wider than
// 32 bits. A zero divisor or a result out of range gives -1, which a valid division can also
// return.
TEST(TextMisc, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {1, 1, 2, 1},
      {-1, 1, 2, -1},
      {3, 1, 2, 2},
      {5, 1, -2, -3},
      {-5, -1, 2, 3},
      {2, 3, 4, 2},
      {-2, 3, 4, -2},
      {7, 1, 3, 2},
      {10, 1, 4, 3},
      {9, 1, 4, 2},
      {65536, 65536, 65536, 65536},
      {INT_MAX, 2, 2, INT_MAX},
      {2147483647, 2147483647, 2147483647, 2147483647},
      {1, 1, 0, -1},
      {INT_MAX, 2, 1, -1},
      {INT_MIN, 2, 1, -1},
      {0, 5, 7, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(TextMisc, UserAndComputerNames) {
  DWORD size = 0;
  SetLastError(0);
  EXPECT_FALSE(GetUserNameW(nullptr, &size));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(size, 1u);
  // The size includes the terminator, which the resize below drops before comparing.
  std::u16string name(size, u'\0');
  DWORD written = size;
  ASSERT_TRUE(GetUserNameW(name.data(), &written));
  EXPECT_EQ(written, size);
  name.resize(size - 1);
  struct passwd* pw = getpwuid(geteuid());
  // A user id may have no account entry; then there is nothing to compare.
  if (pw) {
    EXPECT_EQ(name, win32::Utf8ToUtf16(pw->pw_name));
  }

  WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &length));
  std::u16string host(computer, length);
  EXPECT_FALSE(host.empty());
  EXPECT_LE(host.size(), (size_t)MAX_COMPUTERNAME_LENGTH);
  EXPECT_EQ(host.find(u'.'), std::u16string::npos);
  for (char16_t c : host) EXPECT_EQ(win32::ToUpper(c), c);
  // On failure the size needed includes the terminator, while the length from the successful call
  // does not.
  DWORD tooSmall = 1;
  SetLastError(0);
  EXPECT_FALSE(GetComputerNameW(computer, &tooSmall));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(tooSmall, length + 1);
}

TEST(TextMisc, LocalHeap) {
  auto p = (unsigned char*)LocalAlloc(LPTR, 32);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(LocalSize(p), 32u);
  p[0] = 7;
  // Zeroing applies to the added bytes only: p[0] keeps its 7 and p[63] reads 0.
  p = (unsigned char*)LocalReAlloc(p, 64, LMEM_ZEROINIT);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[63], 0);
  EXPECT_EQ(LocalSize(p), 64u);
  EXPECT_EQ(LocalFree(p), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace
