/*
 * Pins a Base64 encoder and decoder to fixed vectors, then runs them against each other. The
 * tables fix the alphabets, the padding and the inputs the decoder refuses. The round trip feeds
 * encoder output straight back to the decoder for lengths 0 to 39.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes, bool urlSafe) {
  return Base64Encode(bytes.data(), bytes.size(), urlSafe).GetStdString();
}

TEST(Base64, EncodesBothAlphabetsWithPadding) {
  const struct {
    std::string bytes;
    const char* standard;
    const char* urlSafe;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg=="},
      {"fo", "Zm8=", "Zm8="},
      {"foo", "Zm9v", "Zm9v"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFF", "/w==", "_w=="},
      {"\xFB\xEF\xFF", "++//", "--__"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.bytes, false), c.standard);
    EXPECT_EQ(Encode(c.bytes, true), c.urlSafe);
  }
}

// 16 bytes are 128 bits, so 21 characters carry 126 and the last carries two bits plus four zero
// bits. With all bits set that is 110000, or 48, which is "w".
TEST(Base64, GlobalIdentifierIs22UnpaddedCharacters) {
  BYTE zero[16] = {};
  EXPECT_EQ(Base64UrlEncode16(zero).GetStdString(), std::string(22, 'A'));
  BYTE ones[16];
  for (BYTE& b : ones) b = 0xFF;
  EXPECT_EQ(Base64UrlEncode16(ones).GetStdString(), std::string(21, '_') + "w");
}

// Padding may be missing or surplus, but "====" alone fails, as do whitespace and a single
// leftover character. "-_" is 62 and 63, bits 111110 111111: the first eight give 0xFB and the
// four left over are dropped although they are not zero.
TEST(Base64, Decodes) {
  const struct {
    const char* text;
    bool ok;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"Zm9v", true, {'f', 'o', 'o'}},
      {"Zm9v=", true, {'f', 'o', 'o'}},
      {"Zm9v==", true, {'f', 'o', 'o'}},
      {"Zg", true, {'f'}},
      {"Zg==", true, {'f'}},
      {"Zm8", true, {'f', 'o'}},
      {"-_", true, {0xFB}},
      {"+/", true, {0xFB}},
      {"", true, {}},
      {"Z", false, {}},
      {"====", false, {}},
      {"Zm9vY", false, {}},
      {"Zm 9v", false, {}},
      {"Zm9v\n", false, {}},
      {"Zm9v\t", false, {}},
  };
  for (const auto& c : cases) {
    // Starts filled, so a successful decode has to replace the old contents and not append to
    // them.
    std::vector<BYTE> out{1, 2, 3};
    const bool ok = Base64Decode(c.text, std::strlen(c.text), out);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << c.text;
    }
  }
}

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  for (int n = 0; n < 40; ++n) {
    const CStringA text = Base64Encode(bytes.data(), bytes.size(), n % 2 == 1);
    std::vector<BYTE> back;
    ASSERT_TRUE(Base64Decode(text.GetString(), size_t(text.GetLength()), back)) << n;
    EXPECT_EQ(std::string(back.begin(), back.end()), bytes) << n;
    // Appending last keeps the length equal to n. The alphabet alternates with n, so six
    // successive lengths pair each remainder modulo 3 with both alphabets.
    bytes += char(n * 37 + 200);
  }
}

}  // namespace
