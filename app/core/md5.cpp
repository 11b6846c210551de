/*
 * Computes MD5 digests. Update gathers input in a 64-byte buffer and runs Transform on each full
 * block, which folds it into the four state words; Final pads, appends the length and writes the
 * state out. The bit count also tells how full the buffer is, so the two must advance together.
 * Final resets nothing, so each digest needs a fresh object, as in MD5Digest.
 */
#include "core/md5.h"

#include <algorithm>
#include <cstring>

namespace {

// Needs n from 1 to 31, since a shift by 32 is undefined; the steps use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One constant per step, picked by the last argument of MD5_STEP, so the order of the table
// matters.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

CMD5::CMD5() : buffer_{}, bits_{0, 0}, state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// The 64 steps written out, each with its own word and shift: digests are taken per element of a
// page, and a loop that works out each step's function, word and shift costs several times as much.
#define MD5_STEP(f, a, b, c, d, k, s, i) a = b + Rotl(a + f(b, c, d) + kSine[i] + x[k], s)
// Bitwise choice: c where b has a one, d where it has a zero. MD5_G chooses the same way with d as
// the selector, between b and c.
#define MD5_F(b, c, d) (((b) & (c)) | (~(b) & (d)))
#define MD5_G(b, c, d) (((b) & (d)) | ((c) & ~(d)))
#define MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))

void CMD5::Transform(const uint8_t block[64]) {
  uint32_t x[16];
  // Words are built low byte first, so 01 02 03 04 becomes 0x04030201 whatever the byte order of
  // the machine.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
           uint32_t(block[i * 4 + 3]) << 24;
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // Each step overwrites its first variable and the next step reads the result, so the lines
  // cannot be reordered. The names rotate instead of the values: after four steps each of a, b, c
  // and d has changed once.
  MD5_STEP(MD5_F, a, b, c, d, 0, 7, 0);
  MD5_STEP(MD5_F, d, a, b, c, 1, 12, 1);
  MD5_STEP(MD5_F, c, d, a, b, 2, 17, 2);
  MD5_STEP(MD5_F, b, c, d, a, 3, 22, 3);
  MD5_STEP(MD5_F, a, b, c, d, 4, 7, 4);
  MD5_STEP(MD5_F, d, a, b, c, 5, 12, 5);
  MD5_STEP(MD5_F, c, d, a, b, 6, 17, 6);
  MD5_STEP(MD5_F, b, c, d, a, 7, 22, 7);
  MD5_STEP(MD5_F, a, b, c, d, 8, 7, 8);
  MD5_STEP(MD5_F, d, a, b, c, 9, 12, 9);
  MD5_STEP(MD5_F, c, d, a, b, 10, 17, 10);
  MD5_STEP(MD5_F, b, c, d, a, 11, 22, 11);
  MD5_STEP(MD5_F, a, b, c, d, 12, 7, 12);
  MD5_STEP(MD5_F, d, a, b, c, 13, 12, 13);
  MD5_STEP(MD5_F, c, d, a, b, 14, 17, 14);
  MD5_STEP(MD5_F, b, c, d, a, 15, 22, 15);

  // From here the words are taken five apart, modulo 16: 1, 6, 11, 0. The next group goes three
  // apart from 5, the last seven apart from 0.
  MD5_STEP(MD5_G, a, b, c, d, 1, 5, 16);
  MD5_STEP(MD5_G, d, a, b, c, 6, 9, 17);
  MD5_STEP(MD5_G, c, d, a, b, 11, 14, 18);
  MD5_STEP(MD5_G, b, c, d, a, 0, 20, 19);
  MD5_STEP(MD5_G, a, b, c, d, 5, 5, 20);
  MD5_STEP(MD5_G, d, a, b, c, 10, 9, 21);
  MD5_STEP(MD5_G, c, d, a, b, 15, 14, 22);
  MD5_STEP(MD5_G, b, c, d, a, 4, 20, 23);
  MD5_STEP(MD5_G, a, b, c, d, 9, 5, 24);
  MD5_STEP(MD5_G, d, a, b, c, 14, 9, 25);
  MD5_STEP(MD5_G, c, d, a, b, 3, 14, 26);
  MD5_STEP(MD5_G, b, c, d, a, 8, 20, 27);
  MD5_STEP(MD5_G, a, b, c, d, 13, 5, 28);
  MD5_STEP(MD5_G, d, a, b, c, 2, 9, 29);
  MD5_STEP(MD5_G, c, d, a, b, 7, 14, 30);
  MD5_STEP(MD5_G, b, c, d, a, 12, 20, 31);

  MD5_STEP(MD5_H, a, b, c, d, 5, 4, 32);
  MD5_STEP(MD5_H, d, a, b, c, 8, 11, 33);
  MD5_STEP(MD5_H, c, d, a, b, 11, 16, 34);
  MD5_STEP(MD5_H, b, c, d, a, 14, 23, 35);
  MD5_STEP(MD5_H, a, b, c, d, 1, 4, 36);
  MD5_STEP(MD5_H, d, a, b, c, 4, 11, 37);
  MD5_STEP(MD5_H, c, d, a, b, 7, 16, 38);
  MD5_STEP(MD5_H, b, c, d, a, 10, 23, 39);
  MD5_STEP(MD5_H, a, b, c, d, 13, 4, 40);
  MD5_STEP(MD5_H, d, a, b, c, 0, 11, 41);
  MD5_STEP(MD5_H, c, d, a, b, 3, 16, 42);
  MD5_STEP(MD5_H, b, c, d, a, 6, 23, 43);
  MD5_STEP(MD5_H, a, b, c, d, 9, 4, 44);
  MD5_STEP(MD5_H, d, a, b, c, 12, 11, 45);
  MD5_STEP(MD5_H, c, d, a, b, 15, 16, 46);
  MD5_STEP(MD5_H, b, c, d, a, 2, 23, 47);

  MD5_STEP(MD5_I, a, b, c, d, 0, 6, 48);
  MD5_STEP(MD5_I, d, a, b, c, 7, 10, 49);
  MD5_STEP(MD5_I, c, d, a, b, 14, 15, 50);
  MD5_STEP(MD5_I, b, c, d, a, 5, 21, 51);
  MD5_STEP(MD5_I, a, b, c, d, 12, 6, 52);
  MD5_STEP(MD5_I, d, a, b, c, 3, 10, 53);
  MD5_STEP(MD5_I, c, d, a, b, 10, 15, 54);
  MD5_STEP(MD5_I, b, c, d, a, 1, 21, 55);
  MD5_STEP(MD5_I, a, b, c, d, 8, 6, 56);
  MD5_STEP(MD5_I, d, a, b, c, 15, 10, 57);
  MD5_STEP(MD5_I, c, d, a, b, 6, 15, 58);
  MD5_STEP(MD5_I, b, c, d, a, 13, 21, 59);
  MD5_STEP(MD5_I, a, b, c, d, 4, 6, 60);
  MD5_STEP(MD5_I, d, a, b, c, 11, 10, 61);
  MD5_STEP(MD5_I, c, d, a, b, 2, 15, 62);
  MD5_STEP(MD5_I, b, c, d, a, 9, 21, 63);
  // Adding to the old state, not replacing it, chains this block to the ones before.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

void CMD5::Update(const void* data, size_t length) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  // Bytes waiting in the buffer: after 70 bytes the count is 560 bits, 560 >> 3 is 70, and the
  // mask leaves 6.
  size_t used = (bits_[0] >> 3) & 0x3F;
  // Added as one 64-bit number so that a carry out of the low word reaches the high one.
  const uint64_t total = ((uint64_t(bits_[1]) << 32) | bits_[0]) + (uint64_t(length) << 3);
  bits_[0] = uint32_t(total);
  bits_[1] = uint32_t(total >> 32);
  // Identities are digested a few bytes at a time: what still leaves the block unfilled is only
  // appended.
  if (length < 64 - used) {
    // A zero length always ends up here and copies nothing, so data may then be null.
    if (length) std::memcpy(buffer_ + used, in, length);
    return;
  }
  while (length > 0) {
    // With 60 bytes waiting and 10 coming in, 4 fill the block and are transformed with it, and
    // the other 6 start the next one.
    const size_t take = std::min<size_t>(64 - used, length);
    std::memcpy(buffer_ + used, in, take);
    used += take;
    in += take;
    length -= take;
    if (used == 64) {
      Transform(buffer_);
      used = 0;
    }
  }
}

void CMD5::Final(uint8_t digest[16]) {
  // The length is saved first because the padding goes through Update, which would count it as
  // input.
  uint8_t length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = uint8_t(bits_[0] >> (8 * i));
    length[4 + i] = uint8_t(bits_[1] >> (8 * i));
  }
  const size_t used = (bits_[0] >> 3) & 0x3F;
  static const uint8_t kPadding[64] = {0x80};
  // Pads to 56 bytes modulo 64, so that the 8 length bytes complete a block and trigger the last
  // Transform. With 3 bytes waiting 53 are added; with 60 the length no longer fits, and 60 more
  // run into a second block.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  Update(length, 8);
  // Written low byte first, the way Transform reads its words.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = uint8_t(state_[i] >> (8 * j));
}

void MD5Digest(uint8_t digest[16], const void* data, size_t length) {
  CMD5 md5;
  md5.Update(data, length);
  md5.Final(digest);
}
