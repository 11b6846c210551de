/*
 * Checks the MD5 code against published digests, then checks that feeding CMD5 in pieces gives the
 * same digest as hashing all at once.
 */
#include "core/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Hex(const uint8_t d[16]) {
  std::string s;
  // Two hex digits and the terminating zero.
  char buf[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", d[i]);
    s += buf;
  }
  return s;
}

TEST(MD5, Rfc1321Suite) {
  const struct {
    std::string in;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    uint8_t d[16];
    MD5Digest(d, c.in.data(), c.in.size());
    EXPECT_EQ(Hex(d), c.digest) << c.in;
  }
}

TEST(MD5, PiecewiseUpdateAcrossBlockBoundaries) {
  std::string text(200, 'x');
  uint8_t whole[16], pieces[16];
  MD5Digest(whole, text.data(), text.size());
  CMD5 md5;
  // The pieces are 1, 3, 7, 15, 31 and 63 bytes long, then the remaining 80. They start at 0, 1,
  // 4, 11, 26, 57 and 120, so the last two cross the 64-byte block boundaries at 64, 128 and 192
  // with data already buffered.
  for (size_t at = 0, step = 1; at < text.size(); at += step, step = step * 2 + 1)
    md5.Update(text.data() + at, std::min(step, text.size() - at));
  md5.Final(pieces);
  EXPECT_EQ(Hex(pieces), Hex(whole));
}

}  // namespace
