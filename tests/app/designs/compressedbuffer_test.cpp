/*
 * Packs byte buffers into zlib data with DeflateToVector and expands them again with
 * InflateToVector, checking both the bytes and the way failure is told. A result is tested for
 * success before its bytes are read, so empty data and an error stay apart. The caller's size
 * limit for the expansion is checked on both sides.
 */
#include "designs/compressedbuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr size_t kLimit = size_t(64) << 20;

TEST(CompressedBuffer, RoundTripsAndTellsFailureFromEmptyData) {
  const std::string abc = "abc";
  auto packed = DeflateToVector(abc.data(), DWORD(abc.size()), -1);
  ASSERT_TRUE(packed);
  EXPECT_EQ((*packed)[0], 0x78);  // zlib header
  auto unpacked = InflateToVector(packed->data(), DWORD(packed->size()), kLimit);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(std::string(unpacked->begin(), unpacked->end()), abc);

  auto packedEmpty = DeflateToVector(nullptr, 0, -1);
  ASSERT_TRUE(packedEmpty);
  // Empty input still packs to a stream with a header and a trailer, so there are bytes to expand.
  EXPECT_GT(packedEmpty->size(), 0u);
  auto unpackedEmpty = InflateToVector(packedEmpty->data(), DWORD(packedEmpty->size()), kLimit);
  ASSERT_TRUE(unpackedEmpty);
  EXPECT_TRUE(unpackedEmpty->empty());

  const std::string garbage = "not zlib data at all";
  EXPECT_FALSE(InflateToVector(garbage.data(), DWORD(garbage.size()), kLimit));
  // A zlib stream ends in a four byte checksum. Without the last two bytes the stream has no
  // proper end, even if abc itself could be decoded.
  EXPECT_FALSE(InflateToVector(packed->data(), DWORD(packed->size() - 2), kLimit));  // cut short
  EXPECT_FALSE(DeflateToVector(abc.data(), DWORD(abc.size()), 42));          // no such level
}

TEST(CompressedBuffer, ExpandsFarBeyondSixteenTimes) {
  std::vector<BYTE> data(3 << 20, 0);
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = BYTE(i >> 12);
  auto packed = DeflateToVector(data.data(), DWORD(data.size()), 9);
  ASSERT_TRUE(packed);
  // The input is 3145728 bytes, so the packed form must stay below 196608 bytes for the expansion
  // to pass sixteen times.
  ASSERT_LT(packed->size() * 16, data.size());
  auto unpacked = InflateToVector(packed->data(), DWORD(packed->size()), kLimit);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(*unpacked, data);
}

// A few kilobytes of compressed zeros claim 64 MB (a megabyte of them would claim a gigabyte): the limit stops it before the memory is
// taken, and exactly the limit still expands.
TEST(CompressedBuffer, RefusesDataThatExpandsPastTheLimit) {
  std::vector<BYTE> zeros(size_t(64) << 20, 0);
  auto bomb = DeflateToVector(zeros.data(), DWORD(zeros.size()), 1);
  zeros = {};
  ASSERT_TRUE(bomb);
  EXPECT_FALSE(InflateToVector(bomb->data(), DWORD(bomb->size()), size_t(4) << 20));

  const std::string text(1000, 'a');
  auto packed = DeflateToVector(text.data(), DWORD(text.size()), -1);
  ASSERT_TRUE(packed);
  EXPECT_TRUE(InflateToVector(packed->data(), DWORD(packed->size()), 1000));
  EXPECT_FALSE(InflateToVector(packed->data(), DWORD(packed->size()), 999));
}

}  // namespace
