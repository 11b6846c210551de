/*
 * Turns bytes into Base64 text and back. The encoder packs three bytes into 24 bits and emits four
 * 6-bit characters, padding the last group with "="; the decoder reverses this, takes both
 * alphabets, even mixed, and does not need the padding. The 16-byte form runs the encoder and
 * drops the padding.
 */
#include "core/base64.h"

#include <string>

namespace {

const char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// -1 for a character neither alphabet has; a "=" that is not trailing counts as 0.
int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  if (c == '=') return 0;
  return -1;
}

}  // namespace

void Base64Encode(CStringA& output, const void* data, size_t length, bool urlSafe) {
  const char* alphabet = urlSafe ? kUrlSafe : kStandard;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  std::string text;
  // Enough for the padded result: 1 byte gives 12 / 3 = 4 characters, 4 bytes give 24 / 3 = 8.
  text.reserve((length * 4 + 8) / 3);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    text += alphabet[(v >> 18) & 63];
    text += alphabet[(v >> 12) & 63];
    text += alphabet[(v >> 6) & 63];
    text += alphabet[v & 63];
  }
  // One leftover byte fills two characters, the second ending in four zero bits: 0x4D gives 19 and
  // 16, so "TQ==".
  if (length - i == 1) {
    const uint32_t v = uint32_t(bytes[i]) << 16;
    text += alphabet[(v >> 18) & 63];
    text += alphabet[(v >> 12) & 63];
    text += "==";
  } else if (length - i == 2) {
    const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
    text += alphabet[(v >> 18) & 63];
    text += alphabet[(v >> 12) & 63];
    text += alphabet[(v >> 6) & 63];
    text += '=';
  }
  output = CStringA(std::move(text));
}

CStringA Base64Encode(const void* data, size_t length, bool urlSafe) {
  CStringA text;
  Base64Encode(text, data, length, urlSafe);
  return text;
}

bool Base64Decode(const char* text, size_t length, std::vector<BYTE>& output) {
  output.clear();
  if (length == 0) return true;
  size_t n = length;
  while (n > 0 && text[n - 1] == '=') --n;
  for (size_t i = 0; i < n; ++i)
    if (DecodeChar(text[i]) < 0) return false;
  // Bytes held by n characters: 6 give 6 - 2 = 4. A single leftover character has too few bits for
  // a byte and is refused: n = 1 gives count 0, and n = 5 gives count 3, whose limit is 4 * (5 /
  // 3) = 4.
  const size_t count = n - (n + 3) / 4;
  if (count == 0 || n > 4 * ((count + 2) / 3)) return false;
  output.reserve(count + 2);
  for (size_t i = 0; i < n; i += 4) {
    uint32_t v = 0;
    const size_t group = n - i < 4 ? n - i : 4;
    for (size_t k = 0; k < 4; ++k) v = (v << 6) | uint32_t(k < group ? DecodeChar(text[i + k]) : 0);
    output.push_back(BYTE(v >> 16));
    if (group > 2) output.push_back(BYTE(v >> 8));
    if (group > 3) output.push_back(BYTE(v));
  }
  output.resize(count);
  return true;
}

void Base64UrlEncode16(CStringA& output, const BYTE bytes[16]) {
  Base64Encode(output, bytes, 16, true);
  // 16 bytes encode to 24 characters ending in "==", so 22 remain.
  const int pad = output.Find('=');
  if (pad >= 0) output.Truncate(pad);
}

CStringA Base64UrlEncode16(const BYTE bytes[16]) {
  CStringA text;
  Base64UrlEncode16(text, bytes);
  return text;
}
