/*
 * Checks the rules callers of CBinaryBuffer depend on: the byte layout of typed values, the steps
 * in which storage grows, and what copying and comparing mean. Each test builds its own buffers,
 * so their order doesn't matter. A refused append, read or replace returns false and leaves size
 * and read position as they were. GetAsString differs in that a failure empties the output string.
 */
#include "trelby/binarybuffer.h"

#include <gtest/gtest.h>

#include <cstring>

using qel::CBinaryBuffer;

TEST(BinaryBuffer, AppendsLittleEndianAndReadsBack) {
  CBinaryBuffer b;
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetCapacity(), 0u);
  ASSERT_TRUE(b.Append(static_cast<unsigned short>(0x1234)));
  EXPECT_EQ(b.GetSize(), 2u);
  EXPECT_EQ(b.GetCapacity(), 32u);
  EXPECT_EQ(b.GetData()[0], 0x34);
  EXPECT_EQ(b.GetData()[1], 0x12);

  CBinaryBuffer c;
  // Four bytes for the int and two for the short make 6. After the first read pos is 4, so another
  // int would need bytes 4 to 7 and is refused, while the short fits exactly.
  ASSERT_TRUE(c.Append(1));
  ASSERT_TRUE(c.Append(static_cast<short>(-2)));
  unsigned int pos = 0;
  int i = 0;
  EXPECT_TRUE(c.Get(pos, &i, 1));
  EXPECT_EQ(i, 1);
  EXPECT_EQ(pos, 4u);
  EXPECT_FALSE(c.Get(pos, &i, 1));  // two bytes left
  EXPECT_EQ(pos, 4u);
  short s = 0;
  EXPECT_TRUE(c.Get(pos, &s, 1));
  EXPECT_EQ(s, -2);
  // A count of zero and a null target are both failures, even with the position at the end.
  EXPECT_FALSE(c.Get(pos, &s, 0));
  EXPECT_FALSE(c.Get(pos, static_cast<short*>(nullptr), 1));
  pos = 7;
  EXPECT_FALSE(c.Get(pos, &s, 1));
  EXPECT_EQ(pos, 7u);
}

TEST(BinaryBuffer, EmptyAppendsChangeNothing) {
  CBinaryBuffer b, empty;
  // False here means that nothing was added; no storage is allocated either.
  EXPECT_FALSE(b.Append(""));
  EXPECT_FALSE(b.Append(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(b.Append("x", 0));
  EXPECT_FALSE(b.Append(empty));
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetSize(), 0u);
}

TEST(BinaryBuffer, CapacityGranules) {
  struct Case {
    unsigned int request, capacity;
  };
  // Capacity rounds up to a multiple of a step that grows with the request. It isn't simply the
  // next power of two: 1025 gives 2048, but 3000 gives 3072 in the large-buffer test below.
  const Case cases[] = {{1, 32},      {33, 64},     {64, 64},     {65, 128},    {129, 256},  {257, 512},
                        {1000, 1024}, {1025, 2048}, {4096, 4096}, {4097, 8192}, {5000, 8192}};
  for (const Case& c : cases) {
    CBinaryBuffer b;
    EXPECT_TRUE(b.SetCapacity(c.request, true));
    EXPECT_EQ(b.GetCapacity(), c.capacity) << c.request;
  }
  // Growth one byte at a time reallocates at the granule edges only.
  CBinaryBuffer b;
  for (int k = 0; k < 300; ++k) b.Append('x');
  EXPECT_EQ(b.GetCapacity(), 512u);
}

TEST(BinaryBuffer, SizeAndCapacityRules) {
  CBinaryBuffer b;
  EXPECT_TRUE(b.SetSize(100));
  EXPECT_EQ(b.GetCapacity(), 128u);
  EXPECT_EQ(b.GetSize(), 100u);
  // Shrinking the size keeps the storage.
  EXPECT_TRUE(b.SetSize(5));
  EXPECT_EQ(b.GetCapacity(), 128u);

  CBinaryBuffer c;
  c.SetSize(20);
  // With true the content must survive, so a capacity below the size of 20 is refused. With false
  // the content is dropped, the size becomes 0, and a capacity of 0 frees the storage.
  EXPECT_FALSE(c.SetCapacity(10, true));
  EXPECT_EQ(c.GetSize(), 20u);
  EXPECT_TRUE(c.SetCapacity(10, false));
  EXPECT_EQ(c.GetCapacity(), 32u);
  EXPECT_EQ(c.GetSize(), 0u);
  EXPECT_TRUE(c.SetCapacity(0, false));
  EXPECT_EQ(c.GetData(), nullptr);
}

// Large buffers live in mappings of their own; crossing to and from the heap, growing and
// reusing a released one keep every byte.
TEST(BinaryBuffer, LargeBuffersKeepTheirBytesAcrossEveryMove) {
  // i * 7 alone repeats every 256 bytes, so swapped 4096-byte blocks would look alike; adding i /
  // 4096 makes neighbouring blocks differ.
  auto pattern = [](unsigned int i) { return static_cast<unsigned char>(i * 7 + i / 4096); };
  auto holds = [&](const CBinaryBuffer& b, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i)
      if (b.GetData()[i] != pattern(i)) return false;
    return true;
  };
  // The second round runs after the first has released its buffers, which gives it storage to
  // reuse.
  for (int round = 0; round < 2; ++round) {
    CBinaryBuffer b;
    unsigned int n = 0;
    unsigned char chunk[65536];
    while (n < (9u << 20)) {
      for (unsigned int i = 0; i < sizeof chunk; ++i) chunk[i] = pattern(n + i);
      ASSERT_TRUE(b.Append(chunk, sizeof chunk));
      n += sizeof chunk;
    }
    EXPECT_GE(b.GetCapacity(), n);
    EXPECT_TRUE(holds(b, n));
    CBinaryBuffer copy(b);
    EXPECT_TRUE(copy == b);
    // The size has to go down first, since SetCapacity with true refuses to cut into the content.
    ASSERT_TRUE(b.SetSize(3000));
    ASSERT_TRUE(b.SetCapacity(3000, true));
    EXPECT_EQ(b.GetCapacity(), 3072u);
    EXPECT_TRUE(holds(b, 3000));
    // Only the first 3000 bytes are compared after growing to 5 MiB; the new ones were never
    // written here.
    ASSERT_TRUE(b.SetSize(5u << 20));
    EXPECT_TRUE(holds(b, 3000));
  }
}

TEST(BinaryBuffer, GetAsString) {
  CBinaryBuffer empty;
  std::string s = "x";
  EXPECT_FALSE(empty.GetAsString(s, 0, 0));
  EXPECT_EQ(s, "");

  CBinaryBuffer b;
  b.Append("abc");
  // The arguments are start and count. The largest unsigned value means everything when starting
  // at 0, but fails from 1. The start must lie below the size even for a count of 0, so 2 works
  // and 3 doesn't.
  EXPECT_TRUE(b.GetAsString(s, 0, 0xFFFFFFFFu));
  EXPECT_EQ(s, "abc");
  EXPECT_FALSE(b.GetAsString(s, 1, 0xFFFFFFFFu));
  EXPECT_EQ(s, "");
  EXPECT_TRUE(b.GetAsString(s, 1, 2));
  EXPECT_EQ(s, "bc");
  EXPECT_TRUE(b.GetAsString(s, 2, 0));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(b.GetAsString(s, 3, 0));

  // Puts a zero behind the last byte without counting it in the size.
  EXPECT_TRUE(b.TreatAsString());
  EXPECT_EQ(b.GetSize(), 3u);
  EXPECT_EQ(b.GetData()[3], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.GetData()), "abc");
  EXPECT_FALSE(empty.TreatAsString());
}

TEST(BinaryBuffer, EqualityAssignmentAndSwap) {
  CBinaryBuffer a, b;
  EXPECT_EQ(a, b);
  CBinaryBuffer once;
  once.Append('x');
  once.SetSize(0);
  EXPECT_NE(once, a);  // has storage, even with size 0

  a.Append("hello");
  b = a;
  EXPECT_EQ(a, b);
  EXPECT_NE(a.GetData(), b.GetData());
  b.Replace(0, 'j');
  EXPECT_NE(a, b);

  CBinaryBuffer copy(a);
  EXPECT_EQ(copy, a);
  CBinaryBuffer cleared;
  cleared.Append('z');
  cleared = CBinaryBuffer();
  EXPECT_EQ(cleared.GetSize(), 0u);

  a.Swap(b);
  std::string s;
  a.GetAsString(s, 0, 0xFFFFFFFFu);
  EXPECT_EQ(s, "jello");

  // Source and target are the same buffer: exactly the five old bytes must be added, though the
  // size changes during the call.
  a.Append(a);
  a.GetAsString(s, 0, 0xFFFFFFFFu);
  EXPECT_EQ(s, "jellojello");
}

TEST(BinaryBuffer, ReplaceNeverGrows) {
  CBinaryBuffer b;
  b.SetSize(5);
  // Four bytes from offset 2 end at 6, one past a size of 5; with size 6 they fit exactly.
  EXPECT_FALSE(b.Replace(2, 0x04030201));
  b.SetSize(6);
  std::memset(b.GetData(), 0, 6);
  EXPECT_TRUE(b.Replace(2, 0x04030201));
  const unsigned char expected[6] = {0, 0, 1, 2, 3, 4};
  EXPECT_EQ(0, std::memcmp(b.GetData(), expected, 6));
  EXPECT_FALSE(b.Replace(5, static_cast<unsigned short>(1)));
  EXPECT_TRUE(b.Replace(4, "xy", 2));
  EXPECT_FALSE(b.Replace(5, "xy", 2));
  EXPECT_FALSE(b.Replace(0, static_cast<const void*>(nullptr), 1));
  EXPECT_EQ(b.GetSize(), 6u);
}
